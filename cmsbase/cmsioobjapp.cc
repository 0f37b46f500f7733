// Sections: instance, key handler, loading (configuration, language,
// resources), directories, settings and databases, current user, error text.
#include "cmsbase/cmsioobjapp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmsclock.h"
#include "cmsbase/cmsdate.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmssessiontoken.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/nufileio.h"

namespace {

// The one configuration object of the process: Instance creates it on first use, ReleaseConfig
// deletes it and sets this back to null, and the getters read it through CurrentOrNull without
// creating it, answering null or a default before LoadConfig.
CMSioObjApp* g_app = nullptr;

// Accepts both "/" and "\\" as separator, so "dir\\" needs nothing appended; an empty text has
// none.
bool EndsWithSeparator(const char* text) {
  size_t len = strlen(text);
  return len > 0 && (text[len - 1] == '/' || text[len - 1] == '\\');
}

// out = a + b (+ c); the first failing code.
int Join(CMSString* out, const char* a, const char* b, const char* c = nullptr) {
  int rc = out->SetText(a);
  if (rc == 0) rc = out->Append(b);
  if (rc == 0 && c) rc = out->Append(c);
  return rc;
}

// Removes from the end; a failing removal ends the loop instead of repeating it forever.
void EmptyList(CMSList* list) {
  while (list->Count() > 0) {
    if (list->RemoveAt(list->Count() - 1) != 0) break;
  }
}

// Reads a setting file without lock files, as every reader of this system does.
int ReadUnlocked(CMSio* object) {
  NUFileIO io;
  io.SetLockHeld(true);
  // The NUFileIO code comes back unchanged; callers that accept a missing file compare it with
  // kFioNoFile.
  return io.FileInValue(object, false);
}

}  // namespace

// ---------------------------------------------------------------- instance

CMSioObjApp::CMSioObjApp()
    : CMSioObjData("app"),
      commonDbName_("zemtacom.db"),
      dbTimeout_(30),
      retryCount_(5),
      retryWait_(5),
      currentUser_(nullptr),
      resource_(nullptr),
      docRoot_("/zemtaroot/"),
      lang_("ja") {}

// currentUser_ and resource_ are owned here; the log files registered by SetCurrentUser are
// dropped as well.
CMSioObjApp::~CMSioObjApp() {
  delete currentUser_;
  delete resource_;
  ClearLogFiles();
}

CMSioObjApp* CMSioObjApp::Instance() {
  // nothrow: an allocation failure leaves g_app null, and each caller here turns that null into
  // kErrNoMemory.
  if (!g_app) g_app = new (std::nothrow) CMSioObjApp();
  return g_app;
}

// Never creates the object, so a getter called before LoadConfig does not make an empty
// configuration.
CMSioObjApp* CMSioObjApp::CurrentOrNull() { return g_app; }

void CMSioObjApp::ReleaseConfig() {
  CMSioObjApp* app = g_app;
  // Forget first: the destructor's log calls must not reach a dying object.
  g_app = nullptr;
  delete app;
}

int CMSioObjApp::GetFileName(CMSString* out) {
  if (!out) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoArg, 0);
    return kErrNoArg;
  }
  return out->SetText("app");
}

// ---------------------------------------------------------------- key handler

int CMSioObjApp::PutValue(const char* key, const char* value) {
  // Every record is stored before its key is interpreted, so GetSetting sees interpreted and
  // uninterpreted keys alike; a store failure is handed back as kErrConfigStore.
  int rc = CMSioObj::PutValue(key, value);
  if (rc != 0) {
    int savedErrno = errno;
    // The configuration's documented entry: source "CMSioObjApp", line 224.
    CMS_ERROR_LOG_AT("CMSioObjApp", 224, " ret=[%d] errno=[%d]", rc, savedErrno);
    return kErrConfigStore;
  }
  // A key without value acts as "", which empties a text setting such as docroot.
  if (!value) value = "";
  char today[kDateTextSize];

  if (strcmp(key, "errlogfname") == 0) {
    rc = traceLogName_.SetText(value);
    // An empty name, or a failed copy, leaves tracing off and returns SetText's code.
    if (rc != 0 || traceLogName_.IsEmpty()) return rc;
    // Only a name carrying today's date turns the trace on, so a forgotten
    // setting stops tracing by itself the next day.
    TodayText(today);
    // A name containing today's date text opens the trace log; any other is cleared, so IsTraceOn
    // reports false.
    if (strstr(traceLogName_.GetText(), today)) {
      SetTraceLogFile(traceLogName_.GetText(), nullptr);
    } else {
      traceLogName_.Clear();
    }
    return 0;
  }
  if (strcmp(key, "logfname") == 0) {
    rc = sqlLogName_.SetText(value);
    if (rc != 0 || sqlLogName_.IsEmpty()) return rc;
    TodayText(today);
    // Same date rule as errlogfname: a name without today's date text is cleared.
    if (!strstr(sqlLogName_.GetText(), today)) {
      sqlLogName_.Clear();
      return 0;
    }
    // Each process gets its own SQL trace: "<name>.<ticks><pid>.txt".
    CMSString suffix;
    Format(&suffix, ".%u%d.txt", ClockTickCount(), static_cast<int>(getpid()));
    // Format leaving the suffix empty is taken as an allocation failure.
    if (suffix.IsEmpty()) return kStrNoMemory;
    return sqlLogName_.Append(suffix.GetText());
  }
  if (strcmp(key, "locklog") == 0) {
    (void)lockLogPrefix_.SetText(value);
    return 0;
  }
  if (strcmp(key, "docroot") == 0) return docRoot_.SetText(value);
  if (strcmp(key, "dbdirdata") == 0) {
    // An empty value keeps dbDir_ empty, so GetDbDir later derives share + "db/"; otherwise one
    // "/" is added when missing: "/var/db" -> "/var/db/".
    if (!*value) return 0;
    rc = dbDir_.SetText(value);
    if (rc == 0 && !EndsWithSeparator(value)) rc = dbDir_.Append("/");
    return rc;
  }
  // Replaces, as given and without a separator added, the fileDir_ that LoadConfig set before
  // reading this file.
  if (strcmp(key, "dbdirfile") == 0) return fileDir_.SetText(value);
  if (strcmp(key, "dbtimeout") == 0) {
    // atoi gives 0 for text that does not start with a number.
    dbTimeout_ = atoi(value);
    return 0;
  }
  if (strcmp(key, "retrycnt") == 0) {
    retryCount_ = atoi(value);
    return 0;
  }
  if (strcmp(key, "retrytim") == 0) {
    retryWait_ = atoi(value);
    return 0;
  }
  if (strcmp(key, "lang") == 0) return lang_.SetText(value);
  // "imaplogdir", "dbuser", "dbpwd", "sqltrace", "sqlreadonly", "tempdelday"
  // and unknown keys live only in the record list.
  return 0;
}

// ---------------------------------------------------------------- loading

int CMSioObjApp::LoadConfig(const char* programDir) {
  CMSioObjApp* app = Instance();
  if (!app) return kErrNoMemory;
  // A program found without a directory (SCRIPT_FILENAME "prog.exe") runs
  // from the current one: "" + "/" would be the file system's root.
  int rc = programDir && *programDir ? Join(&app->baseDir_, programDir, "/")
                                     : app->baseDir_.SetText("./");
  // Example: programDir "/srv/cms" gives base "/srv/cms/", data "/srv/cms/zemtadata/", share
  // "/srv/cms/zemtadata/share/" and file "/srv/cms/zemtafile/".
  if (rc == 0) rc = Join(&app->dataDir_, app->baseDir_.GetText(), "zemtadata/");
  if (rc == 0) rc = Join(&app->shareDir_, app->dataDir_.GetText(), "share/");
  if (rc == 0) rc = Join(&app->fileDir_, app->baseDir_.GetText(), "zemtafile/");
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
    return rc;
  }

  // "zemtasharepath" moves the share (and the file directory with it) to
  // another disk or server.
  {
    CMSioObj sharePath;
    // zemtasharepath sits in the base directory and is optional: kFioNoFile keeps the default
    // share, any other read failure ends loading with kErrSharePath. With share "/mnt/s" the share
    // becomes "/mnt/s/" and the file directory "/mnt/s/zemtafile/"; an empty share value changes
    // nothing.
    rc = sharePath.SetPath("zemtasharepath", app->baseDir_.GetText());
    if (rc == 0) rc = ReadUnlocked(&sharePath);
    if (rc == 0) {
      const char* share = sharePath.GetValue("share");
      if (share && *share) {
        rc = app->shareDir_.SetText(share);
        if (rc == 0 && !EndsWithSeparator(share)) rc = app->shareDir_.Append("/");
        if (rc == 0) rc = Join(&app->fileDir_, app->shareDir_.GetText(), "zemtafile/");
        if (rc != 0) {
          CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
          return rc;
        }
      }
    } else if (rc != kFioNoFile) {
      CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
      return kErrSharePath;
    }
  }

  // The page directory stays under the base even when the share moves.
  rc = Join(&app->pageDir_, app->baseDir_.GetText(), "zemtapage/");
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
    return rc;
  }

  // Reads the configuration through this object, so each record passes through the PutValue above;
  // a missing app file leaves every default.
  rc = ReadUnlocked(app);
  return rc == kFioNoFile ? 0 : rc;
}

int CMSioObjApp::SetLang(const char* text) {
  CMSioObjApp* app = Instance();
  if (!app) return kErrNoMemory;
  if (!text || !*text) return app->lang_.SetText("ja");

  // "ja-JP,en;q=0.7" -> "ja-JP" -> "ja"
  size_t length = strcspn(text, ",");
  // More than kLangMax characters before the first comma is refused with kErrLang, and the stored
  // language stays.
  if (length > static_cast<size_t>(kLangMax)) return kErrLang;
  char lang[kLangMax + 1];
  memcpy(lang, text, length);
  lang[length] = '\0';
  // The language names a resource directory ("zemtalocal/" + language), so
  // nothing that could step out of it is taken.
  if (!IsSafeLang(lang)) return kErrLang;
  // Only the primary part is kept: "en-US" becomes "en". Resource objects built earlier keep their
  // directory, since CMSioObjMessage fixes it at construction.
  char* dash = strchr(lang, '-');
  if (dash) *dash = '\0';
  return app->lang_.SetText(lang);
}

const char* CMSioObjApp::GetLang() {
  CMSioObjApp* app = CurrentOrNull();
  // An empty language is reported as null, like a missing configuration.
  if (!app || app->lang_.IsEmpty()) return nullptr;
  return app->lang_.GetText();
}

int CMSioObjApp::ReadDefaultLang(CMSString* lang) {
  CMSioObjApp* app = CurrentOrNull();
  CMSioObj deflang;
  // deflang is read from the share directory, or from the current directory without a
  // configuration.
  int rc = deflang.SetPath("deflang", app ? app->shareDir_.GetText() : "");
  if (rc == 0) rc = ReadUnlocked(&deflang);
  if (rc == 0 && lang) {
    // One line such as "lang=ja"; its key does not matter.
    const char* key = nullptr;
    const char* value = nullptr;
    // The value is copied only when the first record has a key; a read failure leaves lang as it
    // was.
    if (deflang.GetEntry(0, &key, &value) == 0 && key) (void)lang->SetText(value);
  }
  // The result follows lang alone: 0 when it ends non-empty, -1 otherwise, null lang included.
  return lang && !lang->IsEmpty() ? 0 : -1;
}

int CMSioObjApp::LoadResource(const char* name) {
  CMSioObjApp* app = Instance();
  if (!app) return kErrNoMemory;
  // Built once and reused, so its language directory is the one current at the first call.
  if (!app->resource_) {
    // Its directory (base + "zemtalocal/" + language) is fixed from now on.
    app->resource_ = new (std::nothrow) CMSioObjLocal();
    if (!app->resource_) return kErrNoMemory;
  }
  // A refused name (null, or over 63 characters) is returned before any read.
  int rc = app->resource_->SetName(name);
  if (rc != 0) return rc;
  rc = ReadUnlocked(app->resource_);
  return rc == kFioNoFile ? 0 : rc;
}

const char* CMSioObjApp::GetResource(const char* key) {
  CMSioObjApp* app = CurrentOrNull();
  if (!app || !app->resource_ || !key) return nullptr;
  // Null without a configuration, a loaded resource or a key; otherwise the value of the first
  // record with that key.
  return app->resource_->GetValue(key);
}

// ---------------------------------------------------------------- directories

const char* CMSioObjApp::GetBaseDir() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->baseDir_.GetText() : nullptr;
}

const char* CMSioObjApp::GetDataDir() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->dataDir_.GetText() : nullptr;
}

const char* CMSioObjApp::GetShareDir() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->shareDir_.GetText() : nullptr;
}

const char* CMSioObjApp::GetPageDir() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->pageDir_.GetText() : nullptr;
}

const char* CMSioObjApp::GetFileDir() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->fileDir_.GetText() : nullptr;
}

const char* CMSioObjApp::GetDocRoot() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->docRoot_.GetText() : nullptr;
}

const char* CMSioObjApp::GetDbDir() {
  CMSioObjApp* app = CurrentOrNull();
  if (!app) return nullptr;
  // dbdirdata, when set, already filled dbDir_; otherwise it becomes share + "db/", e.g.
  // "/srv/cms/zemtadata/share/db/". A failed Join is logged and whatever dbDir_ holds is returned.
  if (app->dbDir_.IsEmpty()) {
    int rc = Join(&app->dbDir_, app->shareDir_.GetText(), "db/");
    if (rc != 0) CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
  }
  return app->dbDir_.GetText();
}

// A user id becomes a directory name: one that could name another directory
// is refused (logged, nothing built) wherever it comes from.
bool CMSioObjApp::CheckUserId(const char* userId) {
  if (IsUserId(userId)) return true;
  CMS_ERROR_LOG(" ret=[%d] userid=[%s]", kErrBadUserId, OrEmpty(userId));
  return false;
}

void CMSioObjApp::GetUserShareDir(const char* userId, CMSString* out, bool slash) {
  CMSioObjApp* app = CurrentOrNull();
  // On any refusal out is left as it was. Example: share "/s/" and id "u1" give "/s/user/u1", or
  // "/s/user/u1/" with slash; Join and Append failures are ignored.
  if (!app || !userId || !out || !CheckUserId(userId)) return;
  (void)Join(out, app->shareDir_.GetText(), "user/", userId);
  if (slash) (void)out->Append("/");
}

void CMSioObjApp::GetUserDataDir(const char* userId, CMSString* out, bool slash) {
  CMSioObjApp* app = CurrentOrNull();
  if (!app || !userId || !out || !CheckUserId(userId)) return;
  (void)Join(out, app->dataDir_.GetText(), "user/", userId);
  if (slash) (void)out->Append("/");
}

void CMSioObjApp::GetUserTmpDir(const char* userId, CMSString* out, bool slash) {
  CMSioObjApp* app = CurrentOrNull();
  if (!app || !out) return;
  // A rejected id clears out, unlike the two functions above. With id "u1" the result is
  // "/s/user/u1/tmp" (or "tmp/" with slash); without an id it is the shared "/s/tmp".
  if (userId && *userId) {
    if (!CheckUserId(userId)) {
      out->Clear();
      return;
    }
    GetUserShareDir(userId, out, true);
  } else {
    (void)out->SetText(app->shareDir_.GetText());
  }
  (void)out->Append(slash ? "tmp/" : "tmp");
}

void CMSioObjApp::GetCurrentUserTmpDir(CMSString* out, bool slash) {
  const char* userId = nullptr;
  // Without a current user the shared tmp directory is used.
  if (GetCurrentUserId(&userId) != 0) userId = nullptr;
  GetUserTmpDir(userId, out, slash);
}

// ---------------------------------------------------------------- settings and databases

int CMSioObjApp::GetRetryCount() {
  CMSioObjApp* app = CurrentOrNull();
  // Defaults without configuration: 5 for retries and wait, -1 for the timeout.
  return app ? app->retryCount_ : 5;
}

int CMSioObjApp::GetRetryWait() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->retryWait_ : 5;
}

int CMSioObjApp::GetDbTimeout() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->dbTimeout_ : -1;
}

const char* CMSioObjApp::GetSqlLogName() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->sqlLogName_.GetText() : nullptr;
}

const char* CMSioObjApp::GetSetting(const char* key) {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->GetValue(key) : nullptr;
}

int CMSioObjApp::GetProgramUrl(const char* program, CMSString* out) {
  if (!out || !IsProgramName(program)) {
    CMS_ERROR_LOG(" ret=[%d] program=[%.64s]", kErrNoArg, OrEmpty(program));
    return kErrNoArg;
  }
  // Example: cgiurl "/cgi-bin" and program "list" give "/cgi-bin/list"; a trailing "/" is not
  // doubled. base is non-empty here, so base[length - 1] is in range.
  const char* base = GetSetting("cgiurl");
  if (!base || !*base) {
    CMS_LOG_RET(kErrNoName);
    return kErrNoName;
  }
  const size_t length = strlen(base);
  int rc = out->SetText(base);
  if (rc == 0 && base[length - 1] != '/') rc = out->Append("/");
  if (rc == 0) rc = out->Append(program);
  if (rc != 0) {
    int savedErrno = errno;
    CMS_LOG_RET_ERRNO(rc, savedErrno);
  }
  return rc;
}

long CMSioObjApp::GetSettingCount(const char* key, long fallback, long maximum) {
  const char* value = GetSetting(key);
  if (!value || !*value) return fallback;
  // "100" is a count; "-1", "1e3", "100 files" and counts beyond maximum are
  // not (at most 18 digits, so the value can't overflow).
  size_t length = strlen(value);
  // Example: "100" with maximum 50 returns fallback, as do "" and a missing key.
  if (length > 18 || !AllDigits(value, length)) return fallback;
  long count = strtol(value, nullptr, 10);
  return count <= maximum ? count : fallback;
}

bool CMSioObjApp::IsTraceOn() {
  CMSioObjApp* app = CurrentOrNull();
  return app && !app->traceLogName_.IsEmpty();
}

const char* CMSioObjApp::GetCommonDbName() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->commonDbName_.GetText() : nullptr;
}

namespace {

// The table-name prefixes of the private table map, the same for every user.
const char* const kPrivateTableKeys[] = {"ZEMTATMPR_", "ZEMTA_TBL00000000002", "ZEMTA_TBLATT00000000002",
                                         "ZEMTA_TBL00000000003", "ZEMTA_TBL00000000004"};

}  // namespace

bool CMSioObjApp::IsPrivateTable(const char* tableId) {
  if (!tableId || !*tableId) return false;
  CMSString name;
  // The id is prefixed with "ZEMTA_TBL" and compared by prefix: "00000000003X" matches
  // "ZEMTA_TBL00000000003"; an empty or null id is never private.
  Format(&name, "ZEMTA_TBL%s", tableId);
  for (const char* key : kPrivateTableKeys) {
    if (strncmp(name.GetText(), key, strlen(key)) == 0) return true;
  }
  return false;
}

CMSList* CMSioObjApp::GetCommonTableMap() {
  CMSioObjApp* app = CurrentOrNull();
  if (!app) return nullptr;
  CMSList* map = &app->commonTableMap_;
  // The map is the app's own list, emptied and refilled on every call: the returned pointer stays
  // valid until the next call or ReleaseConfig, and after a failed AddText it holds only the keys
  // added so far.
  EmptyList(map);
  static const char* const kCommonKeys[] = {"ZEMTATM_", "ZEMTA_TBL00000000001"};
  for (const char* key : kCommonKeys) {
    int rc = map->AddText(key, app->commonDbName_.GetText());
    if (rc != 0) {
      CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
      return nullptr;
    }
  }
  return map;
}

CMSList* CMSioObjApp::GetPrivateTableMap(const char* userId) {
  CMSioObjApp* app = CurrentOrNull();
  if (!app) return nullptr;
  CMSString dbName;
  // Each private key maps to the user's database name, e.g. "zemtapriu1.db"; a rejected or absent
  // user gives null with the previous map untouched.
  if (GetPrivateDbName(userId, &dbName) != 0) return nullptr;
  CMSList* map = &app->privateTableMap_;
  EmptyList(map);
  for (const char* key : kPrivateTableKeys) {
    int rc = map->AddText(key, dbName.GetText());
    if (rc != 0) {
      CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
      return nullptr;
    }
  }
  return map;
}

int CMSioObjApp::GetPrivateDbName(const char* userId, CMSString* out) {
  if (!CurrentOrNull()) return kErrNoName;
  if (!out) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoArg, 0);
    return kErrNoArg;
  }
  // An empty or null id means the current user; without one, GetCurrentUser's code is returned.
  if (!userId || !*userId) {
    int rc = GetCurrentUserId(&userId);
    if (rc != 0) return rc;
  }
  if (!CheckUserId(userId)) return kErrBadUserId;
  int rc = Join(out, "zemtapri", userId, ".db");
  if (rc != 0) CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
  return rc;
}

int CMSioObjApp::GetPrivateDbPath(const char* userId, CMSString* out) {
  if (!CurrentOrNull()) return kErrNoName;
  CMSString dbName;
  int rc = GetPrivateDbName(userId, &dbName);
  if (rc != 0) return rc;
  if (!out) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoArg, 0);
    return kErrNoArg;
  }
  // Example: share "/s/" without dbdirdata and id "u1" give "/s/db/zemtapriu1.db". The name is
  // checked before out, so a bad id is reported ahead of a null out.
  rc = Join(out, GetDbDir(), dbName.GetText());
  if (rc != 0) CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
  return rc;
}

int CMSioObjApp::GetPrivateDbTemplatePath(CMSString* out) {
  if (!CurrentOrNull()) return kErrNoName;
  if (!out) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoArg, 0);
    return kErrNoArg;
  }
  int rc = Join(out, GetDbDir(), "zemtapri.db");
  if (rc != 0) CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
  return rc;
}

// ---------------------------------------------------------------- current user

int CMSioObjApp::SetCurrentUser(CMSList* record) {
  CMSioObjApp* app = Instance();
  if (!app) {
    delete record;  // ownership passed to us
    return kErrNoMemory;
  }
  // The record is owned from here on; comparing pointers keeps a record passed twice from being
  // deleted while in use. A null record logs the user out.
  if (app->currentUser_ != record) delete app->currentUser_;
  app->currentUser_ = record;
  if (app->lockLogPrefix_.IsEmpty()) return 0;

  // The previous user's log files are dropped before the new one is registered: prefix
  // "/log/lock_" and id "u1" give "/log/lock_u1.txt". Without a current id nothing is registered.
  ClearLogFiles();
  const char* userId = nullptr;
  if (GetCurrentUserId(&userId) == 0) {
    CMSString path;
    Format(&path, "%s%s.txt", app->lockLogPrefix_.GetText(), userId);
    if (!path.IsEmpty()) (void)RegisterLogFile(path.GetText(), kLockLogId);
  }
  return 0;
}

int CMSioObjApp::GetCurrentUser(CMSList** out) {
  CMSioObjApp* app = CurrentOrNull();
  if (!app || !app->currentUser_) return kErrNotAuth;
  if (!out) return kErrNoArg;
  *out = app->currentUser_;
  return 0;
}

int CMSioObjApp::GetCurrentUserId(const char** out) {
  CMSList* record = nullptr;
  int rc = GetCurrentUser(&record);
  if (rc != 0) return rc;
  if (!out) return kErrNoArg;
  void* data = nullptr;
  // The id is the value of the row's first column.
  if (record->DataAt(0, &data) != 0 || !data) return kErrNotAuth;
  *out = static_cast<const char*>(data);
  return 0;
}

// ---------------------------------------------------------------- error text

const char* CMSioObjApp::GetErrorText() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->errorText_.GetText() : nullptr;
}

void CMSioObjApp::ClearErrorText() {
  CMSioObjApp* app = CurrentOrNull();
  if (app) app->errorText_.Clear();
}

int CMSioObjApp::AppendErrorText(const char* text) {
  CMSioObjApp* app = Instance();
  if (!app) return kErrNoMemory;
  return app->errorText_.Append(text);
}

int CMSioObjApp::SetCurrentPassword(const char* text) {
  CMSioObjApp* app = Instance();
  if (!app) return kErrNoMemory;
  CMSSessionToken token;
  int rc = token.SetScrambled(text);  // null counts as ""
  if (rc == 0) rc = token.UnscrambleToken();
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
    // A failed unscramble leaves no password rather than the previous one.
    app->currentPassword_.Clear();
    return rc;
  }
  return app->currentPassword_.SetText(token.GetPlain());
}

const char* CMSioObjApp::GetCurrentPassword() {
  CMSioObjApp* app = CurrentOrNull();
  return app ? app->currentPassword_.GetText() : nullptr;
}
