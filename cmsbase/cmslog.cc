#include "cmsbase/cmslog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslogmask.h"
#include "cmsbase/cmsplatform.h"

namespace {

constexpr size_t kTraceBuffer = 8192;
constexpr size_t kIdLogBuffer = 8180;

struct LogEntry {
  int id;
  char path[kLogPathMax + 1];
};

bool g_traceEnabled = false;
char g_tracePath[kLogPathMax + 1] = "";
LogEntry* g_logs = nullptr;
int g_logCount = 0;

void CopyPath(char* out, const char* path) {
  snprintf(out, kLogPathMax + 1, "%s", path ? path : "");
}

// Each line is its own open-append-close, so concurrent processes interleave
// whole writes without further locking. 0, or the errno of the open or write
// that failed.
int AppendLine(const char* path, size_t bufferSize, const char* format, va_list args) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct tm now;
  ClockLocalTime(&now);
  char stamp[64];
  int n = snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d ", now.tm_year + 1900,
                   now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  char raw[kTraceBuffer];
  vsnprintf(raw, bufferSize, format, args);
  // Traces and reports never keep a session token (they may be read by
  // others than the session's user).
  char message[kTraceBuffer];
  (void)MaskSessionTokens(raw, message, bufferSize);
  const bool written = PlatformWriteAll(fd, stamp, static_cast<size_t>(n)) &&
                       PlatformWriteAll(fd, message, strlen(message));
  const int failure = written ? 0 : errno;
  close(fd);
  return failure;
}

// The first trace line since the last TakeTraceLogFailure that could not be
// written whole: its errno, or 0.
int g_traceFailure = 0;

}  // namespace

int WriteOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
  return 0;
}

int WriteOutBytes(const char* data, size_t length) {
  if (length == 0) return 0;
  return fwrite(data, 1, length, stdout) == length ? 0 : -1;
}

int FlushOut() { return fflush(stdout) == 0 && !ferror(stdout) ? 0 : -1; }

void SetTraceLogFile(const char* path, char* previous) {
  if (previous) CopyPath(previous, g_traceEnabled ? g_tracePath : "");
  if (path && *path) {
    CopyPath(g_tracePath, path);
    g_traceEnabled = true;
  } else {
    g_tracePath[0] = '\0';
    g_traceEnabled = false;
  }
}

void TraceLog(const char* format, ...) {
  if (!g_traceEnabled) return;
  va_list args;
  va_start(args, format);
  int failure = AppendLine(g_tracePath, kTraceBuffer, format, args);
  if (g_traceFailure == 0) g_traceFailure = failure;
  va_end(args);
}

int TakeTraceLogFailure() {
  int failure = g_traceFailure;
  g_traceFailure = 0;
  return failure;
}

int RegisterLogFile(const char* path, int id) {
  if (!path) return kLogNoPath;
  for (int i = 0; i < g_logCount; ++i) {
    if (g_logs[i].id == id) {
      CopyPath(g_logs[i].path, path);
      return 0;
    }
  }
  LogEntry* grown =
      static_cast<LogEntry*>(realloc(g_logs, sizeof(LogEntry) * static_cast<size_t>(g_logCount + 1)));
  if (!grown) return kLogNoMemory;
  g_logs = grown;
  g_logs[g_logCount].id = id;
  CopyPath(g_logs[g_logCount].path, path);
  ++g_logCount;
  return 0;
}

void ClearLogFiles() {
  free(g_logs);
  g_logs = nullptr;
  g_logCount = 0;
}

void IdLog(int id, const char* format, ...) {
  for (int i = 0; i < g_logCount; ++i) {
    if (g_logs[i].id != id) continue;
    if (!g_logs[i].path[0]) return;
    va_list args;
    va_start(args, format);
    (void)AppendLine(g_logs[i].path, kIdLogBuffer, format, args);
    va_end(args);
    return;
  }
}

const char* LogSourceName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}
