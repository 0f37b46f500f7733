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
#include "cmsbase/cmsrequestio.h"

namespace {

constexpr size_t kTraceBuffer = 8192;
constexpr size_t kIdLogBuffer = 8180;
constexpr size_t kHeaderBuffer = 1024;  // a WriteOut before the header is out, formatted here

struct LogEntry {
  int id;
  char path[kLogPathMax + 1];
};

bool g_traceEnabled = false;
char g_tracePath[kLogPathMax + 1] = "";
LogEntry* g_logs = nullptr;
int g_logCount = 0;
// The response's header: done once an empty line went out. atLineStart
// carries the state of the last byte over from one write to the next.
struct ResponseState {
  bool headerSent = false;
  bool atLineStart = true;
  ResponseKind kind = kResponseNone;
};
ResponseState g_response;

// Follows the header through the bytes written: "Content-Type: text/xml\n"
// then "\n" ends it, as does "...\r\n\r\n" (a CR is no line content).
void FollowHeader(const char* data, size_t length) {
  for (size_t i = 0; i < length && !g_response.headerSent; ++i) {
    if (data[i] == '\r') continue;
    if (data[i] != '\n') {
      g_response.atLineStart = false;
    } else if (g_response.atLineStart) {
      g_response.headerSent = true;
    } else {
      g_response.atLineStart = true;
    }
  }
}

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
  if (g_response.headerSent) {
    (void)RequestPrint(format, args);
    va_end(args);
    return 0;
  }
  // Until the header is out the bytes are looked at; header lines are short.
  char line[kHeaderBuffer];
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(line, sizeof line, format, args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
    (void)WriteOutBytes(line, static_cast<size_t>(n));
  } else {
    char* text = n > 0 ? static_cast<char*>(malloc(static_cast<size_t>(n) + 1)) : nullptr;
    if (text != nullptr && vsnprintf(text, static_cast<size_t>(n) + 1, format, again) == n) {
      (void)WriteOutBytes(text, static_cast<size_t>(n));
    } else if (n > 0) {
      // Without memory the bytes go out unseen; a header is taken to be out,
      // as no second one may follow where it can't be told.
      g_response.headerSent = true;
      (void)RequestPrint(format, again);
    }
    free(text);
  }
  va_end(again);
  va_end(args);
  return 0;
}

int WriteOutBytes(const char* data, size_t length) {
  if (length == 0) return 0;
  if (!g_response.headerSent) FollowHeader(data, length);
  return RequestWrite(data, length);
}

bool ResponseHeaderSent() { return g_response.headerSent; }

ResponseKind GetResponseKind() { return g_response.kind; }

void SetResponseKind(ResponseKind kind) { g_response.kind = kind; }

void ResetResponse() { g_response = ResponseState(); }

int FlushOut() { return RequestFlush(); }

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
