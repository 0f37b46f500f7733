/*
 * Linux implementation of the platform seam: thin wrappers over POSIX calls that retry on EINTR
 * and report either a PlatformOpenResult class or -1 with errno. Every open and socket call asks
 * for close-on-exec. Directory listings grow a malloc'ed array through PlatformAddDirEntry, which
 * the caller releases with PlatformFreeDirList. The only mutable state is the two test hooks;
 * while a hook is set, it replaces the real sleep or random source entirely.
 */
#include "cmsbase/cmsplatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// 64 KiB; PlatformCopyFile keeps its buffer of this size on the stack.
constexpr size_t kCopyChunk = 65536;

// Null means the real behaviour; the Set*Hook functions install or clear these.
void (*g_sleepHook)(int seconds) = nullptr;
int (*g_randomHook)(void* buffer, size_t length) = nullptr;

// Missing paths map to NotFound, and permission or would-block errors to Busy, the class the retry
// loops act on. Anything else, such as EISDIR, is Failed.
PlatformOpenResult ClassifyOpenError(int err) {
  if (err == ENOENT || err == ENOTDIR) return kPlatOpenNotFound;
  if (err == EACCES || err == EPERM || err == EWOULDBLOCK || err == EAGAIN) return kPlatOpenBusy;
  return kPlatOpenFailed;
}

// flock locks belong to the open file description, so a second open of the
// same lock file, even in this process, competes like another process would.
PlatformOpenResult OpenAndLock(const char* path, int flags, int lockOp, int* handle, int* sysErr) {
  *handle = kNoHandle;
  int fd;
  do {
    // The 0666 mode only matters with O_CREAT (the exclusive open) and is reduced by the umask.
    fd = open(path, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *sysErr = errno;
    return ClassifyOpenError(*sysErr);
  }
  int rc;
  do {
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of blocking.
    rc = flock(fd, lockOp | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved before close, which can overwrite errno.
    int lockErrno = errno;
    close(fd);
    *sysErr = lockErrno;
    return lockErrno == EWOULDBLOCK ? kPlatOpenBusy : kPlatOpenFailed;
  }
  *handle = fd;
  *sysErr = 0;
  return kPlatOpenOk;
}

}  // namespace

PlatformOpenResult PlatformOpenLockShared(const char* path, int* handle, int* sysErr) {
  // Read-only and without O_CREAT, so a missing lock file reports NotFound.
  return OpenAndLock(path, O_RDONLY, LOCK_SH, handle, sysErr);
}

PlatformOpenResult PlatformOpenLockExclusive(const char* path, int* handle, int* sysErr) {
  // Creates a missing file, so NotFound here means a missing directory in the path.
  return OpenAndLock(path, O_RDWR | O_CREAT, LOCK_EX, handle, sysErr);
}

// Not retried on EINTR: the descriptor is gone either way on Linux.
void PlatformCloseHandle(int handle) {
  if (handle != kNoHandle) close(handle);
}

int PlatformCreateExclusive(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

bool PlatformAddDirEntry(PlatformDirList* list, const PlatformDirEntry& entry) {
  if (list->count == list->capacity) {
    // Capacity doubles: 0 → 16 → 32 → 64. A failed realloc leaves the old array and count intact.
    int capacity = list->capacity > 0 ? list->capacity * 2 : 16;
    void* grown = realloc(list->entries, sizeof(PlatformDirEntry) * static_cast<size_t>(capacity));
    if (!grown) {
      errno = ENOMEM;
      return false;
    }
    list->entries = static_cast<PlatformDirEntry*>(grown);
    list->capacity = capacity;
  }
  list->entries[list->count++] = entry;
  return true;
}

void PlatformFreeDirList(PlatformDirList* list) {
  // Resets entries to null and count and capacity to 0, so the list can be filled again.
  free(list->entries);
  *list = PlatformDirList();
}

int PlatformCreatePrivate(const char* path) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path, flags, 0600);
  // Success, or any error other than EEXIST, is returned as it is.
  if (fd >= 0 || errno != EEXIST) return fd;
  // unlink removes a link itself, never its target; a directory stays and
  // the second attempt fails with EEXIST.
  (void)unlink(path);
  // Still O_EXCL and O_NOFOLLOW: if something reappears at path in between, this fails rather than
  // reusing it.
  return open(path, flags, 0600);
}

int PlatformListDir(const char* path, PlatformDirList* list) {
  // The old entries and capacity are kept and overwritten, so a list can be reused without
  // freeing.
  list->count = 0;
  DIR* dir = opendir(path);
  if (!dir) return -1;
  // Entries are stat'ed through dirfd, so no path is ever joined here.
  int dirFd = dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on error; only a changed errno tells them apart.
    errno = 0;
    struct dirent* d = readdir(dir);
    if (!d) {
      int listErrno = errno;
      closedir(dir);
      if (listErrno != 0) {
        errno = listErrno;
        return -1;
      }
      return 0;
    }
    PlatformDirEntry entry;
    // A name longer than kDirNameMax is cut, never overflowing the field.
    snprintf(entry.name, sizeof entry.name, "%s", d->d_name);
    entry.isDir = false;
    entry.size = 0;
    struct stat st;
    // With AT_SYMLINK_NOFOLLOW a link to a directory stats as a link, so isDir stays false. When
    // the stat fails, d_type alone decides isDir and size stays 0.
    if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isDir = S_ISDIR(st.st_mode);
      // A directory lists with no bytes of its own, so that a tree's size is
      // the bytes of its files (the file system's block size is no content).
      entry.size = entry.isDir ? 0 : static_cast<int64_t>(st.st_size);
    } else if (d->d_type == DT_DIR) {
      entry.isDir = true;
    }
    if (!PlatformAddDirEntry(list, entry)) {
      // The entries added so far stay in the list for the caller to free.
      closedir(dir);
      errno = ENOMEM;
      return -1;
    }
  }
}

int PlatformCopyFile(const char* source, const char* destination, bool failIfExists) {
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat st;
  if (fstat(in, &st) != 0) {
    int statErrno = errno;
    close(in);
    errno = statErrno;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    close(in);
    errno = EISDIR;
    return -1;
  }
  // Checked before the open so that a failed copy removes only a file this call created.
  bool existed = access(destination, F_OK) == 0;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  // The source's permission bits, setuid, setgid and sticky included, less the umask; they apply
  // only when the file is created.
  int out = open(destination, flags, st.st_mode & 07777);
  if (out < 0) {
    int openErrno = errno;
    close(in);
    errno = openErrno;
    return -1;
  }
  char buffer[kCopyChunk];
  int copyErrno = 0;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      copyErrno = errno;
      break;
    }
    if (n == 0) break;
    if (!PlatformWriteAll(out, buffer, static_cast<size_t>(n))) {
      copyErrno = errno;
      break;
    }
  }
  close(in);
  // A close error, such as a delayed write failure, counts only when nothing failed before it.
  if (close(out) != 0 && copyErrno == 0) copyErrno = errno;
  if (copyErrno != 0) {
    if (!existed) unlink(destination);
    errno = copyErrno;
    return -1;
  }
  return 0;
}

bool PlatformIsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// SOCK_CLOEXEC sets the flag in the same call that creates the socket.
int PlatformOpenSocket(int family, int type, int protocol) { return socket(family, type | SOCK_CLOEXEC, protocol); }

bool PlatformWriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write advances past the bytes written and writes the rest.
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void PlatformSleep(int seconds) {
  if (seconds <= 0) return;
  if (g_sleepHook) {
    g_sleepHook(seconds);
    return;
  }
  struct timespec left = {seconds, 0};
  // nanosleep stores the remaining time in left, so a sleep cut by a signal resumes for what is
  // left; any other error ends it.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void PlatformSetSleepHook(void (*hook)(int seconds)) { g_sleepHook = hook; }

namespace {

// The device the kernel offered before getrandom(2) (Linux 3.17), and the
// one left when a seccomp filter refuses the call. Both draw from the same
// pool once it has been seeded.
int ReadUrandom(unsigned char* buffer, size_t length) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  while (length > 0) {
    ssize_t n = read(fd, buffer, length);
    if (n < 0 && errno == EINTR) continue;
    // End of file before length bytes is reported as EIO.
    if (n <= 0) {
      int readErrno = n < 0 ? errno : EIO;
      close(fd);
      errno = readErrno;
      return -1;
    }
    buffer += n;
    length -= static_cast<size_t>(n);
  }
  close(fd);
  return 0;
}

}  // namespace

int PlatformFileModTime(const char* path, int64_t* seconds) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  *seconds = static_cast<int64_t>(st.st_mtime);
  return 0;
}

int PlatformSetFileTime(const char* path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  // Access and modification time both get seconds, with no fractional part.
  times[1] = times[0];
  return utimensat(AT_FDCWD, path, times, 0);
}

int PlatformRandomBytes(void* buffer, size_t length) {
  if (g_randomHook) return g_randomHook(buffer, length);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    // Blocks only until the pool is first seeded at boot; large requests
    // may come back short.
    ssize_t n = getrandom(out, length, 0);
    if (n < 0 && errno == EINTR) continue;
    // Falls back for the remaining bytes only; bytes getrandom already delivered are kept.
    if (n < 0 && (errno == ENOSYS || errno == EPERM)) return ReadUrandom(out, length);
    if (n <= 0) {
      // A zero-byte result becomes EIO, so the loop can't spin without progress.
      if (n == 0) errno = EIO;
      return -1;
    }
    out += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

void PlatformSetRandomHook(int (*hook)(void* buffer, size_t length)) { g_randomHook = hook; }

// --- Process: environment, worker life ---

extern char** environ;

char** PlatformSwapEnvironment(char** env) {
  // Only the pointer is swapped; the caller keeps ownership of both lists and can restore the
  // previous one.
  char** previous = environ;
  environ = env;
  return previous;
}

char** PlatformEnvironment() { return environ; }

void PlatformUnsetEnv(const char* name) { (void)unsetenv(name); }

bool PlatformIsListeningSocket(int fd) {
  struct sockaddr_storage address;
  socklen_t length = sizeof address;
  // getsockname fails on anything that isn't a socket, such as a pipe or a file, giving false.
  if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) return false;
  length = sizeof address;
  // An unconnected socket has no peer and fails with ENOTCONN; a connected one has a peer, so it
  // gives false.
  return getpeername(fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0 && errno == ENOTCONN;
}

int64_t PlatformResidentBytes() {
  // "size resident shared text lib data dt", in pages.
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  ssize_t n;
  do {
    // One read is enough for the short statm line; one byte is kept for the terminator.
    n = read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  unsigned long long size = 0;
  unsigned long long resident = 0;
  if (sscanf(text, "%llu %llu", &size, &resident) != 2) return -1;
  // The second field is the resident page count: for example, 1000 pages × 4096-byte pages =
  // 4096000 bytes.
  return static_cast<int64_t>(resident) * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

static_assert(sizeof(struct sigaction) <= sizeof(PlatformSignalDisposition::data),
              "a disposition holds a struct sigaction");

void PlatformSetSignal(int signalNumber, void (*handler)(int), bool ignore, PlatformSignalDisposition* previous) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  // A handler wins over ignore. The zeroed sa_flags leave SA_RESTART off.
  action.sa_handler = handler ? handler : (ignore ? SIG_IGN : SIG_DFL);
  sigemptyset(&action.sa_mask);
  struct sigaction before;
  memset(&before, 0, sizeof before);
  (void)sigaction(signalNumber, &action, &before);
  // The old disposition is stored as raw bytes, which the static_assert above guarantees fit.
  if (previous) memcpy(previous->data, &before, sizeof before);
}

void PlatformRestoreSignal(int signalNumber, const PlatformSignalDisposition& previous) {
  struct sigaction action;
  memcpy(&action, previous.data, sizeof action);
  (void)sigaction(signalNumber, &action, nullptr);
}

int PlatformFork(bool dieWithParent) {
  // Taken before the fork, so that the child can tell whether its parent has already changed.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // PR_SET_PDEATHSIG makes the kernel send SIGTERM to this child when the parent ends.
  if (pid == 0 && dieWithParent) {
    (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the call took effect.
    if (getppid() != parent) raise(SIGTERM);
  }
  return static_cast<int>(pid);
}

int PlatformWaitChild(bool wait, int* status) {
  int raw = 0;
  // waitpid(-1) reaps any child; with WNOHANG it returns 0 when none has ended.
  const pid_t pid = waitpid(-1, &raw, wait ? 0 : WNOHANG);
  // status is left untouched when no child was reaped.
  if (pid > 0 && status) *status = raw;
  return static_cast<int>(pid);
}

int PlatformSignalProcess(int pid, int signalNumber) { return kill(static_cast<pid_t>(pid), signalNumber); }
