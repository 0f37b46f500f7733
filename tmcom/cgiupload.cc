// The upload file list and its signal cleanup.
//
// The list is an open-addressing table of path copies that the handler walks
// whole. Every change the handler could see is one atomic store: a slot
// receives a finished copy, or the tombstone that marks a left-out path
// (before the copy is freed); a grown table is filled completely before the
// one pointer that publishes it is stored, and the old table is freed only
// after that. The handler never returns into the code it interrupted (it
// ends the process), so nothing it read can be freed under it.
//
// Entering and leaving out are O(1) on average in any order: cgiFreeParams
// leaves paths out first to last, a failed decode last first, a merged query
// parameter anywhere.
#include "tmcom/cgiupload.h"

#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"

namespace {

static_assert(std::atomic<char*>::is_always_lock_free,
              "the signal handler reads the list through lock-free atomics only");
static_assert(std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads the owner through lock-free atomics only");

constexpr size_t kMinTableCapacity = 64;
constexpr int kCleanupSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGPIPE};

struct UploadTable {
  size_t capacity;  // a power of two
  std::atomic<char*>* slots;
};

// A slot holds null (never used), a path copy, or this address (left out).
char gTombstone;
std::atomic<UploadTable*> gTable{nullptr};
// The process the entries belong to: a forked child inherits the list but
// not the files' ownership.
std::atomic<pid_t> gOwner{0};
// Only the main code reads these.
size_t gLive = 0;  // path copies in the table
size_t gUsed = 0;  // slots not null: copies and tombstones
bool gHandlersInstalled = false;
// The dispositions the handlers replaced, put back at the end of a request.
struct sigaction gReplaced[sizeof kCleanupSignals / sizeof kCleanupSignals[0]];
bool gReplacedSet[sizeof kCleanupSignals / sizeof kCleanupSignals[0]];

UploadTable* NewTable(size_t capacity) {
  UploadTable* table = static_cast<UploadTable*>(malloc(sizeof(UploadTable)));
  void* slots = malloc(capacity * sizeof(std::atomic<char*>));
  if (table == nullptr || slots == nullptr) {
    free(table);
    free(slots);
    return nullptr;
  }
  table->capacity = capacity;
  table->slots = static_cast<std::atomic<char*>*>(slots);
  for (size_t i = 0; i < capacity; ++i) new (&table->slots[i]) std::atomic<char*>(nullptr);
  return table;
}

void FreeTable(UploadTable* table) {
  if (table == nullptr) return;
  free(table->slots);
  free(table);
}

// The first slot for copy that holds null or a tombstone.
size_t FreeSlot(const UploadTable* table, const char* copy) {
  const size_t mask = table->capacity - 1;
  size_t i = TextHash(copy, false) & mask;
  while (true) {
    char* held = table->slots[i].load(std::memory_order_relaxed);
    if (held == nullptr || held == &gTombstone) return i;
    i = (i + 1) & mask;
  }
}

// Room for one more entry with the load (tombstones included) at most 3/4:
// a full table is rebuilt from its live entries alone, at most half full.
bool EnsureTableRoom() {
  UploadTable* table = gTable.load(std::memory_order_relaxed);
  if (table != nullptr && (gUsed + 1) * 4 <= table->capacity * 3) return true;
  size_t capacity = kMinTableCapacity;
  while (capacity < (gLive + 1) * 2) capacity *= 2;
  UploadTable* grown = NewTable(capacity);
  if (grown == nullptr) return false;
  if (table != nullptr) {
    for (size_t i = 0; i < table->capacity; ++i) {
      char* held = table->slots[i].load(std::memory_order_relaxed);
      if (held == nullptr || held == &gTombstone) continue;
      grown->slots[FreeSlot(grown, held)].store(held, std::memory_order_relaxed);
    }
  }
  gTable.store(grown, std::memory_order_release);
  FreeTable(table);
  gUsed = gLive;
  return true;
}

// Runs in the signal handler: async-signal-safe calls only.
void RemoveUploadsAndEnd(int signalNumber) {
  const int savedErrno = errno;
  if (getpid() == gOwner.load(std::memory_order_relaxed)) {
    const UploadTable* table = gTable.load(std::memory_order_acquire);
    if (table != nullptr) {
      for (size_t i = 0; i < table->capacity; ++i) {
        const char* path = table->slots[i].load(std::memory_order_acquire);
        if (path != nullptr && path != &gTombstone) (void)unlink(path);
      }
    }
  }
  // End by the same signal, so that whoever waits for the process sees why
  // it ended.
  struct sigaction byDefault;
  memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  (void)sigaction(signalNumber, &byDefault, nullptr);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, signalNumber);
  (void)sigprocmask(SIG_UNBLOCK, &pending, nullptr);
  (void)raise(signalNumber);
  errno = savedErrno;
}

void InstallHandlers() {
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = RemoveUploadsAndEnd;
  // One cleanup at a time: the other signals wait until the process ends.
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kCleanupSignals) sigaddset(&action.sa_mask, signalNumber);
  for (size_t i = 0; i < sizeof kCleanupSignals / sizeof kCleanupSignals[0]; ++i) {
    struct sigaction current;
    gReplacedSet[i] = false;
    if (sigaction(kCleanupSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    gReplaced[i] = current;
    gReplacedSet[i] = sigaction(kCleanupSignals[i], &action, nullptr) == 0;
  }
}

// A forked child starts its own list; the inherited one names the parent's
// files, which the child must neither delete nor keep track of.
void ForgetInheritedList() {
  const pid_t self = getpid();
  if (gOwner.load(std::memory_order_relaxed) == self) return;
  UploadTable* table = gTable.load(std::memory_order_relaxed);
  gTable.store(nullptr, std::memory_order_release);
  if (table != nullptr) {
    for (size_t i = 0; i < table->capacity; ++i) {
      char* held = table->slots[i].load(std::memory_order_relaxed);
      if (held != nullptr && held != &gTombstone) free(held);
    }
    FreeTable(table);
  }
  gLive = gUsed = 0;
  gOwner.store(self, std::memory_order_relaxed);
}

}  // namespace

int cgiUploadRegister(const char* path) {
  if (path == nullptr) return -1;
  ForgetInheritedList();
  const size_t length = strlen(path);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return -1;
  memcpy(copy, path, length + 1);
  if (!EnsureTableRoom()) {
    free(copy);
    return -1;
  }
  InstallHandlers();
  UploadTable* table = gTable.load(std::memory_order_relaxed);
  const size_t slot = FreeSlot(table, copy);
  if (table->slots[slot].load(std::memory_order_relaxed) == nullptr) ++gUsed;
  table->slots[slot].store(copy, std::memory_order_release);
  ++gLive;
  return 0;
}

void cgiUploadRemove(const char* path) {
  if (path == nullptr) return;
  (void)remove(path);
  UploadTable* table = gTable.load(std::memory_order_relaxed);
  if (table == nullptr || gLive == 0 || gOwner.load(std::memory_order_relaxed) != getpid()) return;
  const size_t mask = table->capacity - 1;
  for (size_t i = TextHash(path, false) & mask;; i = (i + 1) & mask) {
    char* held = table->slots[i].load(std::memory_order_relaxed);
    if (held == nullptr) return;  // never entered
    if (held != &gTombstone && strcmp(held, path) == 0) {
      table->slots[i].store(&gTombstone, std::memory_order_release);
      free(held);
      --gLive;
      return;
    }
  }
}

int cgiUploadCreate(const char* path) {
  int fd = PlatformCreatePrivate(path);
  if (fd < 0 && errno == ENOENT) {
    (void)MakeParentDirs(path);
    fd = PlatformCreatePrivate(path);
  }
  return fd;
}

int cgiUploadCount() { return static_cast<int>(gLive); }

void cgiUploadEndRequest() {
  ForgetInheritedList();
  UploadTable* table = gTable.load(std::memory_order_relaxed);
  if (table != nullptr) {
    for (size_t i = 0; i < table->capacity; ++i) {
      char* held = table->slots[i].load(std::memory_order_relaxed);
      if (held == nullptr || held == &gTombstone) continue;
      (void)remove(held);
      table->slots[i].store(&gTombstone, std::memory_order_release);
      free(held);
    }
  }
  // Nothing is listed now: a signal between requests meets the process's
  // own dispositions again.
  if (gHandlersInstalled) {
    for (size_t i = 0; i < sizeof kCleanupSignals / sizeof kCleanupSignals[0]; ++i) {
      if (gReplacedSet[i]) (void)sigaction(kCleanupSignals[i], &gReplaced[i], nullptr);
      gReplacedSet[i] = false;
    }
    gHandlersInstalled = false;
  }
  gTable.store(nullptr, std::memory_order_release);
  FreeTable(table);
  gLive = gUsed = 0;
}
