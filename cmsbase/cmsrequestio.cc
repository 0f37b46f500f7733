// Sections: the standard streams; the current streams; the request's
// environment.
#include "cmsbase/cmsrequestio.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsplatform.h"

// ---------------------------------------------------------------- the standard streams

namespace {

constexpr size_t kErrorLineBuffer = 8192;  // a longer line is cut

ssize_t StandardRead(void* /*context*/, void* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(0, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

int StandardWrite(void* /*context*/, const char* data, size_t length) {
  // The process has one thread (and signal handlers write no output): the
  // stream's lock would only cost time on every piece of a page.
  return fwrite_unlocked(data, 1, length, stdout) == length ? 0 : -1;
}

int StandardPrint(void* /*context*/, const char* format, va_list args) {
  return vfprintf(stdout, format, args) < 0 ? -1 : 0;
}

int StandardFlush(void* /*context*/) { return fflush(stdout) == 0 && !ferror(stdout) ? 0 : -1; }

void StandardWriteError(void* /*context*/, const char* data, size_t length) {
  (void)fwrite(data, 1, length, stderr);
  (void)fflush(stderr);
}

const RequestStreams kStandardStreams = {nullptr, StandardRead, StandardWrite, StandardPrint, StandardFlush,
                                         StandardWriteError};

const RequestStreams* g_streams = &kStandardStreams;

}  // namespace

// ---------------------------------------------------------------- the current streams

void RequestSetStreams(const RequestStreams* streams) { g_streams = streams ? streams : &kStandardStreams; }

ssize_t RequestRead(void* buffer, size_t size) { return g_streams->read(g_streams->context, buffer, size); }

int RequestWrite(const char* data, size_t length) {
  return g_streams->write(g_streams->context, data, length);
}

int RequestPrint(const char* format, va_list args) { return g_streams->vprint(g_streams->context, format, args); }

int RequestFlush() { return g_streams->flush(g_streams->context); }

void RequestSayError(const char* format, ...) {
  char line[kErrorLineBuffer];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
  if (length == 0 || line[length - 1] != '\n') line[length++] = '\n';
  g_streams->writeError(g_streams->context, line, length);
}

// ---------------------------------------------------------------- the request's environment

namespace {

// While a request runs, the process environment is a list of our own: a
// copy of the request's (or, first changed outside one, of the process's)
// entries, into which RequestSetEnv puts its entries itself. The C library's
// setenv is never used: it keeps a copy of every value it was ever given, so
// each request would leave its values behind, and it may move the list it
// grew, which a saved environment could still name.
// The one replaced, put back by RequestEnvEnd: always a list of ours. The
// C library's setenv reallocates the list it made last even when another is
// in place, so a list of its own can't be kept aside.
char** g_savedEnvironment = nullptr;
char** g_restored = nullptr;  // the saved list put back by RequestEnvEnd, while it may still be in place
char** g_environment = nullptr;       // ours; null when none is in place
size_t g_environmentCount = 0;
size_t g_environmentCapacity = 0;
char** g_entries = nullptr;  // made by RequestSetEnv; they go with the request
size_t g_entryCount = 0;
size_t g_entryCapacity = 0;

// Room for count entries and the null that ends them in our list.
bool ReserveEnvironment(size_t count) {
  if (count + 1 <= g_environmentCapacity) return true;
  size_t capacity = g_environmentCapacity ? g_environmentCapacity : 16;
  while (capacity < count + 1) capacity *= 2;
  void* grown = realloc(g_environment, capacity * sizeof(char*));
  if (!grown) return false;
  g_environment = static_cast<char**>(grown);
  g_environmentCapacity = capacity;
  return true;
}

// Our list holding env's entries becomes the process environment: false
// (out of memory) leaves everything as it was.
// A copy of env's list of entries, and its length in *count; null when out
// of memory.
char** CopyList(char* const* env, size_t* count) {
  size_t n = 0;
  while (env && env[n]) ++n;
  char** list = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i) list[i] = env[i];
  list[n] = nullptr;
  *count = n;
  return list;
}

// list (count entries, ours) becomes the process environment.
void InstallList(char** list, size_t count) {
  g_environment = list;
  g_environmentCount = count;
  g_environmentCapacity = count + 1;
  (void)PlatformSwapEnvironment(list);
}

bool TakeOverEnvironment(char* const* env) {
  size_t count = 0;
  char** list = CopyList(env, &count);
  if (!list) return false;
  // The list to put back: the one RequestEnvEnd put back, when it is still
  // the process's; else a copy of the process's.
  char** saved = g_restored;
  if (PlatformEnvironment() != g_restored) {
    size_t ignored = 0;
    saved = CopyList(PlatformEnvironment(), &ignored);
    if (!saved) {
      free(list);
      return false;
    }
    free(g_restored);  // the C library took its entries into a list of its own
  }
  g_restored = nullptr;
  InstallList(list, count);
  g_savedEnvironment = saved;
  return true;
}

// The index of the entry for name (nameLength bytes) in our list, or -1.
long FindEntry(const char* name, size_t nameLength) {
  for (size_t i = 0; i < g_environmentCount; ++i) {
    const char* entry = g_environment[i];
    if (strncmp(entry, name, nameLength) == 0 && entry[nameLength] == '=') return static_cast<long>(i);
  }
  return -1;
}

bool IsName(const char* name) { return name && *name && !strchr(name, '='); }

// Code outside this module may still call the C library's setenv or
// unsetenv while our list is in place: setenv then puts a new list of its
// own in place, unsetenv moves entries within ours. Our list follows: false
// (out of memory) when the process's new list can't be taken over.
bool FollowEnvironment() {
  if (!g_environment) return true;
  char** current = PlatformEnvironment();
  if (current != g_environment) {
    size_t count = 0;
    char** list = CopyList(current, &count);
    if (!list) return false;
    free(g_environment);
    InstallList(list, count);
    return true;
  }
  size_t count = 0;
  while (count < g_environmentCount && g_environment[count]) ++count;
  g_environmentCount = count;
  return true;
}

}  // namespace

int RequestEnvBegin(char* const* env) {
  RequestEnvEnd();
  return TakeOverEnvironment(env) ? 0 : -1;
}

void RequestEnvEnd() {
  if (g_environment) {
    (void)PlatformSwapEnvironment(g_savedEnvironment);
    g_restored = g_savedEnvironment;
    free(g_environment);
    g_environment = nullptr;
    g_savedEnvironment = nullptr;
    g_environmentCount = 0;
    g_environmentCapacity = 0;
  }
  for (size_t i = 0; i < g_entryCount; ++i) free(g_entries[i]);
  free(g_entries);
  g_entries = nullptr;
  g_entryCount = 0;
  g_entryCapacity = 0;
}

int RequestSetEnv(const char* name, const char* value) {
  if (!IsName(name)) {
    errno = EINVAL;
    return -1;
  }
  if (!value) value = "";
  if (!FollowEnvironment()) return -1;
  if (!g_environment && !TakeOverEnvironment(PlatformEnvironment())) return -1;
  if (g_entryCount == g_entryCapacity) {
    const size_t capacity = g_entryCapacity ? g_entryCapacity * 2 : 4;
    void* grown = realloc(g_entries, capacity * sizeof(char*));
    if (!grown) return -1;
    g_entries = static_cast<char**>(grown);
    g_entryCapacity = capacity;
  }
  const size_t nameLength = strlen(name);
  const long found = FindEntry(name, nameLength);
  if (found < 0 && !ReserveEnvironment(g_environmentCount + 1)) return -1;
  const size_t valueLength = strlen(value);
  char* entry = static_cast<char*>(malloc(nameLength + valueLength + 2));
  if (!entry) return -1;
  memcpy(entry, name, nameLength);
  entry[nameLength] = '=';
  memcpy(entry + nameLength + 1, value, valueLength + 1);
  g_entries[g_entryCount++] = entry;
  if (found >= 0) {
    g_environment[found] = entry;
  } else {
    g_environment[g_environmentCount++] = entry;
    g_environment[g_environmentCount] = nullptr;
    // The list may have moved while it grew.
    (void)PlatformSwapEnvironment(g_environment);
  }
  return 0;
}

void RequestUnsetEnv(const char* name) {
  if (!IsName(name)) return;
  if (!FollowEnvironment()) {
    PlatformUnsetEnv(name);  // no memory for a list: the C library's own
    return;
  }
  if (!g_environment && !TakeOverEnvironment(PlatformEnvironment())) {
    PlatformUnsetEnv(name);  // no memory for a list: the C library's own
    return;
  }
  const size_t nameLength = strlen(name);
  long found;
  while ((found = FindEntry(name, nameLength)) >= 0) {
    for (size_t i = static_cast<size_t>(found); i < g_environmentCount; ++i) g_environment[i] = g_environment[i + 1];
    --g_environmentCount;
  }
}
