#include "cmsbase/cmslog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslogmask.h"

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
bool g_responseStarted = false;
ResponseKind g_responseKind = kResponseNone;

void CopyPath(char* out, const char* path) {
  snprintf(out, kLogPathMax + 1, "%s", path ? path : "");
}

// Each line is its own open-append-close, so concurrent processes interleave
// whole writes without further locking.
void AppendLine(const char* path, size_t bufferSize, const char* format, va_list args) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct tm now;
  ClockLocalTime(&now);
  char stamp[64];
  int n = snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d ", now.tm_year + 1900,
                   now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  ssize_t ignored = write(fd, stamp, static_cast<size_t>(n));
  char raw[kTraceBuffer];
  vsnprintf(raw, bufferSize, format, args);
  // Traces and reports never keep a session token (they may be read by
  // others than the session's user).
  char message[kTraceBuffer];
  (void)MaskSessionTokens(raw, message, bufferSize);
  ignored = write(fd, message, strlen(message));
  (void)ignored;
  close(fd);
}

}  // namespace

int WriteOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A write that failed part-way may still have sent bytes: any attempt with
  // output to make counts.
  if (vfprintf(stdout, format, args) != 0) g_responseStarted = true;
  va_end(args);
  return 0;
}

int WriteOutBytes(const char* data, size_t length) {
  if (length == 0) return 0;
  g_responseStarted = true;
  return fwrite(data, 1, length, stdout) == length ? 0 : -1;
}

bool ResponseStarted() { return g_responseStarted; }

ResponseKind GetResponseKind() { return g_responseKind; }

void SetResponseKind(ResponseKind kind) { g_responseKind = kind; }

void ResetResponse() {
  g_responseStarted = false;
  g_responseKind = kResponseNone;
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
  AppendLine(g_tracePath, kTraceBuffer, format, args);
  va_end(args);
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
    AppendLine(g_logs[i].path, kIdLogBuffer, format, args);
    va_end(args);
    return;
  }
}

const char* LogSourceName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}
