// Sections: run sequence; configuration and language resources; messages and
// error reports. The database hooks are in cmsappdbhooks.cc, their bodies in
// cmsappdb.cc.
#include "cmsapp/cmsapp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsclock.h"
#include "cmsbase/cmsio.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmsreport.h"
#include "cmsbase/cmsrequestio.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsbase/nufileio.h"
#include "cmsdb/cmsdb.h"

namespace {

constexpr int kDirBufferSize = 2048;
// Ticks a report name may move on when the names before are taken.
constexpr unsigned kReportNameTries = 1000;
constexpr int kResourceObjectFailed = -1102;  // the resource table could not be made

// The language resource table of the current language ("carddb").
CMSioObj* g_languageResources = nullptr;

void DeleteLanguageResources() {
  delete g_languageResources;
  g_languageResources = nullptr;
}

// The program directory and the configuration file, the first two steps of
// Initialize. Out of line: the directory buffer leaves the stack before
// Configure runs, so the loads after it run on stack pages in use already.
[[gnu::noinline]] int LocateAndLoadConfig(CMSApp* app, int argc, char** argv) {
  char dir[kDirBufferSize] = "";
  int rc = app->GetProgramLocation(argc, argv, dir, kDirBufferSize);
  if (rc != 0) return rc;
  return CMSioObjApp::LoadConfig(dir);
}

}  // namespace

CMSApp::CMSApp() : db_(nullptr), pendingError_(0), messages_(nullptr) {
  (void)reportName_.SetText("err");
}

CMSApp::~CMSApp() {
  delete db_;
  db_ = nullptr;
  delete messages_;
  messages_ = nullptr;
}

const CMSioObj* CMSApp::GetLanguageResources() { return g_languageResources; }

// --- Run sequence ---

int CMSApp::Run(int argc, char** argv) {
  // Each request's response starts with nothing written.
  ResetResponse();
  int status = Initialize(argc, argv);
  if (status == 0) {
    status = Main(argc, argv);
    if (status == 0) status = AfterMain();
  }
  int result = Terminate(status == kFinished ? 0 : status);
  Exit(result);
  return result;
}

int CMSApp::Initialize(int argc, char** argv) {
  int rc = LocateAndLoadConfig(this, argc, argv);
  if (rc != 0) return rc;
  return Configure();
}

int CMSApp::Configure() {
  int rc = CMSioObjApp::LoadResource("com");
  if (rc != 0) return rc;
  (void)CMSioObjApp::LoadResource("version");
  rc = LoadLanguageResources(CMSioObjApp::GetLang());
  if (rc != 0) {
    CMS_ERROR_LOG(" iret=[%d]", rc);
    return rc;
  }
  return 0;
}

int CMSApp::LoadLanguageResources(const char* lang) {
  char dir[kDirBufferSize];
  snprintf(dir, sizeof dir, "%szemtalocal/%s", OrEmpty(CMSioObjApp::GetBaseDir()), OrEmpty(lang));
  DeleteLanguageResources();
  int rc;
  g_languageResources = new (std::nothrow) CMSioObj();
  if (!g_languageResources) {
    rc = kResourceObjectFailed;
  } else {
    rc = g_languageResources->SetPath("carddb", dir);
    if (rc == 0) {
      NUFileIO io;
      io.SetLockHeld(true);
      rc = io.FileInValue(g_languageResources, false);
    }
  }
  if (rc == 0) return 0;
  int savedErrno = errno;
  CMS_ERROR_LOG(" iret=[%d] errno[%d] dir[%s]", rc, savedErrno, dir);
  return kErrResource;
}

void CMSApp::Exit(int /*status*/) {
  CMSioObjApp::ReleaseConfig();
  DeleteLanguageResources();
}

// --- Messages and error reports ---

void CMSApp::LookupMessage(int code, CMSString* text, CMSString* kind, bool* flag) {
  if (!text) return;
  if (!messages_) {
    messages_ = new (std::nothrow) CMSioObjMessage();
    if (!messages_) return;
    NUFileIO io;
    io.SetLockHeld(true);
    (void)io.FileInValue(messages_, false);  // a missing file leaves the table empty
  }
  char key[16];
  snprintf(key, sizeof key, "%d", code);
  const char* value = messages_->GetValue(key);
  if (!value) {
    (void)messages_->PutValue(key, key);
    value = messages_->GetValue(key);
  }
  value = OrEmpty(value);
  if (strlen(value) > 2 && value[1] == ',') {
    (void)text->SetText(value + 2);
    if (kind) (void)kind->SetText(value);
  } else {
    (void)text->SetText(value);
  }
  if (flag) *flag = !messageFlag_.IsEmpty();
}

namespace {

// The report path this process created last: a second report of the same
// request within the same millisecond appends to it instead of replacing it.
char g_lastReport[kLogPathMax + 1] = "";

// Creates the report file owner-only and without following links (reports
// carry request details): 0, or the errno of the failure.
int CreateReportFile(const char* path) {
  if (strcmp(path, g_lastReport) == 0) return 0;
  int fd = PlatformCreatePrivate(path);
  if (fd < 0) return errno;
  close(fd);
  snprintf(g_lastReport, sizeof g_lastReport, "%s", path);
  return 0;
}

// Says a report on standard error, which web servers keep in their error
// log: why it is said there, the code, kind and message, then the
// collected error log entries, hex-encoded as in a report file.
void SayOnStandardError(const char* why, int code, char kind, const char* message) {
  RequestSayError("zemta: %s; %d:%c:%s", why, code, kind ? kind : ' ', message);
  const char* entries = OrEmpty(CMSioObjApp::GetErrorText());
  while (*entries) {
    size_t length = strcspn(entries, "\r\n");
    if (length > 0) RequestSayError("zemta:   %.*s", static_cast<int>(length), entries);
    entries += length;
    entries += strspn(entries, "\r\n");
  }
}

// A report file at path that could not be written (err, an errno value):
// said on standard error instead, with the entries it would have held.
void SayReportNotWritten(const char* path, int err, int code, char kind, const char* message) {
  CMSString why;
  Format(&why, "report [%s] not written: errno=[%d] %s", path, err, strerror(err));
  SayOnStandardError(why.GetText(), code, kind, message);
}

// The budget of the installation's settings, taken for one report into dir.
ReportBudgetAnswer TakeReportBudget(const char* dir) {
  ReportBudget budget;
  budget.perMinute = CMSioObjApp::GetSettingCount("reportperminute", kReportPerMinuteDefault, LONG_MAX);
  budget.dirMaxBytes =
      static_cast<int64_t>(CMSioObjApp::GetSettingCount("reportdirmax", kReportDirMaxKiBDefault, LONG_MAX / 1024)) *
      1024;
  CMSString stateDir;
  CMSioObjApp::GetUserTmpDir("", &stateDir, true);
  return ReportBudgetTake(stateDir.GetText(), dir, budget);
}

}  // namespace

void CMSApp::ResetRequestState() {
  DeleteLanguageResources();
  g_lastReport[0] = '\0';
}

void CMSApp::WriteReport(int code, const char* message, const char* kind) {
  kind = OrEmpty(kind);
  message = OrEmpty(message);
  // What anyone can cause at will writes nothing to disk; an administrator
  // who traces (errlogfname) sees it in the server's error log.
  if (IsClientOutcome(code)) {
    if (CMSioObjApp::IsTraceOn()) SayOnStandardError("refused request", code, *kind, message);
    CMSioObjApp::ClearErrorText();
    return;
  }
  CMSString dir;
  CMSioObjApp::GetCurrentUserTmpDir(&dir, true);
  bool switched = false;
  char previous[kLogPathMax + 1] = "";
  if (!dir.IsEmpty()) {
    if (access(dir.GetText(), F_OK) != 0) (void)MakeParentDirs(dir.GetText());
    ReportBudgetAnswer budget = TakeReportBudget(dir.GetText());
    if (budget != kReportWrite) {
      if (budget == kReportSay) {
        SayOnStandardError("report budget spent (reportperminute, reportdirmax): no report file until the next minute",
                           code, *kind, message);
      } else if (budget == kReportNoBudget) {
        SayOnStandardError("report not written: its budget can't be kept", code, *kind, message);
      }
      CMSioObjApp::ClearErrorText();
      return;
    }
    // The name holds the tick and the process id. A process that serves
    // many requests (FastCGI) may report twice within one tick: a name
    // another request's report took goes on to the next tick's, so no
    // report replaces another; a request's own reports share its file.
    CMSString path;
    const unsigned tick = ClockTickCount();
    for (unsigned next = 0; next < kReportNameTries; ++next) {
      Format(&path, "%s%s.%u%d.txt", dir.GetText(), reportName_.GetText(), tick + next, static_cast<int>(getpid()));
      struct stat taken;
      if (strcmp(path.GetText(), g_lastReport) == 0 || lstat(path.GetText(), &taken) != 0) break;
    }
    // A report path that the trace log can't hold would be cut into another
    // file's name: write no report then.
    int err = path.Length() > kLogPathMax ? ENAMETOOLONG : CreateReportFile(path.GetText());
    if (err != 0) {
      CMS_ERROR_LOG(" errno=[%d] path=[%s]", err, path.GetText());
      SayReportNotWritten(path.GetText(), err, code, *kind, message);
      CMSioObjApp::ClearErrorText();
      return;
    }
    SetTraceLogFile(path.GetText(), previous);
    switched = true;
  }
  (void)TakeTraceLogFailure();
  // An entry without kind letter leaves the kind field empty.
  if (*kind)
    TraceLog("%d:%c:%s\r\n", code, kind[0], message);
  else
    TraceLog("%d::%s\r\n", code, message);
  TraceLog("%s\n", OrEmpty(CMSioObjApp::GetErrorText()));
  const int failure = TakeTraceLogFailure();
  if (switched) {
    char written[kLogPathMax + 1];
    SetTraceLogFile(previous, written);
    // A report the disk cut short is no report: it goes, and is said on
    // standard error instead.
    if (failure != 0) {
      (void)unlink(written);
      g_lastReport[0] = '\0';
      SayReportNotWritten(written, failure, code, *kind, message);
    }
  }
  CMSioObjApp::ClearErrorText();
}
