// Sections: the request's FastCGI streams; the worker; the supervisor; the
// entry.
#include "cmsappcgi/cmsappmain.h"

#include <fcgiapp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsappcgi/cmsrequeststate.h"
#include "cmsbase/cmsclock.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmsrequestio.h"

namespace {

constexpr int kDirBufferSize = 2048;
constexpr size_t kPrintBuffer = 4096;  // a longer formatted text is formatted again, allocated
constexpr long kMiB = 1024 * 1024;
constexpr char kWorkersVariable[] = "ZEMTA_FCGI_WORKERS";
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// A worker that ends sooner than this after its start counts as failing to
// start; as many of those in a row as there are workers make the supervisor
// wait a second before the next start.
constexpr unsigned kQuickEndMillis = 1000;

// ---------------------------------------------------------------- the request's FastCGI streams

struct FcgiStreams {
  FCGX_Request* request;
  bool outFailed;  // the response stream failed once: the client is gone
};

ssize_t FcgiRead(void* context, void* buffer, size_t size) {
  FCGX_Stream* in = static_cast<FcgiStreams*>(context)->request->in;
  const int want = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  const int got = FCGX_GetStr(static_cast<char*>(buffer), want, in);
  if (got > 0) return got;
  if (FCGX_GetError(in) != 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int FcgiWrite(void* context, const char* data, size_t length) {
  FcgiStreams* streams = static_cast<FcgiStreams*>(context);
  if (streams->outFailed) return -1;
  while (length > 0) {
    const int piece = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    if (FCGX_PutStr(data, piece, streams->request->out) != piece) {
      streams->outFailed = true;
      return -1;
    }
    data += piece;
    length -= static_cast<size_t>(piece);
  }
  return 0;
}

// Formatted by the C library (libfcgi's own formatter knows fewer
// conversions), then written.
int FcgiPrint(void* context, const char* format, va_list args) {
  char text[kPrintBuffer];
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(text, sizeof text, format, args);
  int rc = -1;
  if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
    rc = FcgiWrite(context, text, static_cast<size_t>(n));
  } else if (n > 0) {
    char* longer = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (longer && vsnprintf(longer, static_cast<size_t>(n) + 1, format, again) == n) {
      rc = FcgiWrite(context, longer, static_cast<size_t>(n));
    }
    free(longer);
  }
  va_end(again);
  return rc;
}

int FcgiFlush(void* context) {
  FcgiStreams* streams = static_cast<FcgiStreams*>(context);
  if (streams->outFailed) return -1;
  if (FCGX_FFlush(streams->request->out) != 0) streams->outFailed = true;
  return streams->outFailed ? -1 : 0;
}

void FcgiWriteError(void* context, const char* data, size_t length) {
  FCGX_Stream* err = static_cast<FcgiStreams*>(context)->request->err;
  (void)FCGX_PutStr(data, length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length), err);
}

// ---------------------------------------------------------------- the worker

struct WorkerLimits {
  long requests;         // 0: no limit
  long long memoryBytes;  // 0: no limit
};

// The worker's settings from the configuration beside the program file it
// was started as.
WorkerLimits ReadWorkerLimits(int argc, char** argv, const CMSProgram& program) {
  WorkerLimits limits = {kWorkerRequestsDefault, kWorkerMemoryMiBDefault * kMiB};
  char dir[kDirBufferSize] = "";
  if (program.locate(argc, argv, dir, kDirBufferSize) == 0 && CMSioObjApp::LoadConfig(dir) == 0) {
    limits.requests = CMSioObjApp::GetSettingCount("fcgimaxrequests", kWorkerRequestsDefault, LONG_MAX);
    limits.memoryBytes =
        static_cast<long long>(CMSioObjApp::GetSettingCount("fcgimaxmemory", kWorkerMemoryMiBDefault, LLONG_MAX / kMiB)) *
        kMiB;
  }
  // Whatever reading it set (the configuration, error log entries) goes.
  ResetRequestState();
  return limits;
}

// One request: its environment and streams in place, a new application
// object, then everything the request set put back.
void ServeRequest(FCGX_Request* request, int argc, char** argv, const CMSProgram& program) {
  FcgiStreams context = {request, false};
  const RequestStreams streams = {&context, FcgiRead, FcgiWrite, FcgiPrint, FcgiFlush, FcgiWriteError};
  if (RequestEnvBegin(request->envp) != 0) {
    (void)FCGX_PutS("Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nout of memory\n",
                    request->out);
    (void)FCGX_PutS("zemta: out of memory for the request's environment\n", request->err);
    return;
  }
  RequestSetStreams(&streams);
  (void)program.run(argc, argv);
  (void)FlushOut();
  ResetRequestState();
}

// Waiting for a request, the worker holds nothing: an end signal ends it
// at once, as a clean exit.
void EndBetweenRequests(int /*signalNumber*/) { _exit(0); }

void SetEndSignals(void (*handler)(int)) {
  for (int signalNumber : kEndSignals) PlatformSetSignal(signalNumber, handler, false, nullptr);
}

// Answers requests on the listening socket (standard input) until the
// limits are reached or the socket fails: the exit status.
int ServeRequests(int argc, char** argv, const CMSProgram& program, const WorkerLimits& limits) {
  FCGX_Request request;
  if (FCGX_Init() != 0 || FCGX_InitRequest(&request, 0, 0) != 0) {
    RequestSayError("zemta: the FastCGI library could not start");
    return 1;
  }
  // Set after libfcgi started, which puts handlers of its own there. A
  // client gone away makes a write fail; the request then ends unanswered
  // instead of the worker ending mid-write.
  PlatformSetSignal(SIGPIPE, nullptr, true, nullptr);
  for (long served = 0; limits.requests == 0 || served < limits.requests; ++served) {
    SetEndSignals(EndBetweenRequests);
    const int accepted = FCGX_Accept_r(&request);
    // During a request an end signal ends the worker as it ends a CGI
    // process: the request's upload files deleted first (tmcom/cgiupload.h).
    SetEndSignals(nullptr);
    if (accepted < 0) break;
    ServeRequest(&request, argc, argv, program);
    FCGX_Finish_r(&request);
    if (limits.memoryBytes > 0 && PlatformResidentBytes() > limits.memoryBytes) break;
  }
  FCGX_Free(&request, 1);
  return 0;
}

// ---------------------------------------------------------------- the supervisor

struct WorkerSlot {
  volatile sig_atomic_t pid;  // 0: none running
  unsigned started;           // ClockTickCount at its start
};

// The supervisor's workers, and the end signal it got. The handler passes
// the signal on to every worker itself, so none is left waiting for a
// request even when the signal comes just before the supervisor waits.
WorkerSlot g_workers[kWorkersMax];
int g_workerCount = 0;
volatile sig_atomic_t g_stopSignal = 0;

void StopWorkers(int signalNumber) {
  g_stopSignal = signalNumber;
  const int savedErrno = errno;
  for (int i = 0; i < g_workerCount; ++i) {
    if (g_workers[i].pid > 0) (void)PlatformSignalProcess(g_workers[i].pid, SIGTERM);
  }
  errno = savedErrno;
}

// The count ZEMTA_FCGI_WORKERS asks for: 0 when unset; 0, said on the error
// stream, when it is no count from 1 to kWorkersMax.
int RequestedWorkers() {
  const char* text = getenv(kWorkersVariable);
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  const long count = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || count < 1 || count > kWorkersMax) {
    RequestSayError("zemta: %s=[%s] is no count from 1 to %d: one worker, without supervisor", kWorkersVariable,
                    text, kWorkersMax);
    return 0;
  }
  return static_cast<int>(count);
}

// Starts the worker of slot: false in the parent when the fork failed. In
// the child it does not return but ends the process once the worker is done.
bool StartWorker(WorkerSlot* slot, int argc, char** argv, const CMSProgram& program, const WorkerLimits& limits) {
  const int pid = PlatformFork(true);
  if (pid == 0) {
    for (int signalNumber : kEndSignals) PlatformSetSignal(signalNumber, nullptr, false, nullptr);
    exit(ServeRequests(argc, argv, program, limits));
  }
  if (pid < 0) {
    const int savedErrno = errno;
    RequestSayError("zemta: a FastCGI worker could not be started: errno=[%d] %s", savedErrno, strerror(savedErrno));
    return false;
  }
  slot->pid = pid;
  slot->started = ClockTickCount();
  return true;
}

int Supervise(int workers, int argc, char** argv, const CMSProgram& program, const WorkerLimits& limits) {
  g_workerCount = workers;
  for (int signalNumber : kEndSignals) PlatformSetSignal(signalNumber, StopWorkers, false, nullptr);
  int quickEnds = 0;
  while (g_stopSignal == 0) {
    bool started = true;
    for (int i = 0; i < workers && g_stopSignal == 0; ++i) {
      if (g_workers[i].pid == 0) started = StartWorker(&g_workers[i], argc, argv, program, limits) && started;
    }
    if (!started || quickEnds >= workers) {
      PlatformSleep(1);
      quickEnds = 0;
    }
    int status = 0;
    const int pid = PlatformWaitChild(true, &status);
    if (pid <= 0) continue;  // a signal: g_stopSignal says which
    for (int i = 0; i < workers; ++i) {
      if (g_workers[i].pid != pid) continue;
      g_workers[i].pid = 0;
      quickEnds = ClockTickCount() - g_workers[i].started < kQuickEndMillis ? quickEnds + 1 : 0;
      if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM) {
        RequestSayError("zemta: FastCGI worker %d ended by signal %d; another is started", pid, WTERMSIG(status));
      }
    }
  }
  // The handler has sent SIGTERM to the workers that ran then; one started
  // since gets it here.
  StopWorkers(g_stopSignal);
  for (;;) {
    const int pid = PlatformWaitChild(true, nullptr);
    if (pid < 0 && errno == ECHILD) break;
  }
  return 0;
}

// ---------------------------------------------------------------- the entry

int ServeFastCgi(int argc, char** argv, const CMSProgram& program) {
  const WorkerLimits limits = ReadWorkerLimits(argc, argv, program);
  const int workers = RequestedWorkers();
  if (workers > 0) return Supervise(workers, argc, argv, program, limits);
  return ServeRequests(argc, argv, program, limits);
}

}  // namespace

int CMSAppMain(int argc, char** argv, const CMSProgram& program) {
  if (PlatformIsListeningSocket(0)) return ServeFastCgi(argc, argv, program);
  // CGI: the client learns everything from standard output, so the exit
  // status is always 0.
  (void)program.run(argc, argv);
  return 0;
}
