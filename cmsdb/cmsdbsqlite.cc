// CMSdbSqlite, part one: opening and attaching files, routing SQL texts to
// them, running statements and reading their rows. Transactions, closing and
// attachment trees are in cmsdbsqlitetx.cc.
//
//   Open / AttachDatabases    routes and files
//   RouteStatement            which file a text belongs to
//   Execute, Step, columns    statements
//   failures                  recording and mapping SQLite's codes
#include "cmsdb/cmsdbsqlite.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmscheck.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbtext.h"

namespace {

constexpr int kIdeographicSpaceLength = 3;  // U+3000 in UTF-8: E3 80 80

bool IsSelect(const char* sql) {
  return strncmp(sql, "select ", 7) == 0 || strncmp(sql, "SELECT ", 7) == 0;
}

bool IsUpdate(const char* sql) {
  return strncmp(sql, "update ", 7) == 0 || strncmp(sql, "UPDATE ", 7) == 0;
}

// The first of two spellings found in text, or null.
const char* FindEither(const char* text, const char* lower, const char* upper) {
  const char* at = strstr(text, lower);
  return at ? at : strstr(text, upper);
}

// Stores a directory with the "/" every path built from it relies on.
int StoreDirectory(CMSString* out, const char* dir) {
  dir = OrEmpty(dir);
  if (out->SetText(dir) != 0) return kDbNoMemory;
  size_t n = strlen(dir);
  if (n > 0 && dir[n - 1] != '/' && dir[n - 1] != '\\' && out->Append("/") != 0) return kDbNoMemory;
  return 0;
}

// Whether the rest of an SQL text after its first statement holds another
// one (blanks, ";" and comments hold none).
bool HasSecondStatement(sqlite3* handle, const char* tail) {
  while (tail && *tail) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(handle, tail, -1, &next, &rest) != SQLITE_OK) return true;
    if (next) {
      sqlite3_finalize(next);
      return true;
    }
    if (rest == tail) return false;
    tail = rest;
  }
  return false;
}

}  // namespace

CMSdbSqlite::CMSdbSqlite(int retryCount, int retryWait)
    : retryCount_(retryCount),
      retryWait_(retryWait),
      busyTimeout_(0),
      statement_(nullptr),
      lastStep_(-1),
      current_(nullptr),
      routes_(nullptr),
      files_(&closeStatus_),
      closeStatus_(0) {}

CMSdbSqlite::~CMSdbSqlite() { (void)Close(); }

// --- Routes and files ---

int CMSdbSqlite::Open(const char* databaseDir, const char* attachmentDir, CMSList* routes,
                      void* /*reserved*/, int busyTimeoutSeconds) {
  if (!routes) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (StoreDirectory(&databaseDir_, databaseDir) != 0 ||
      StoreDirectory(&attachmentDir_, attachmentDir) != 0) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  busyTimeout_ = busyTimeoutSeconds;
  lastStep_ = -1;
  return AttachDatabases(routes, false);
}

int CMSdbSqlite::AttachDatabases(CMSList* routes, bool mustExist) {
  if (!routes) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  for (int i = 0;; ++i) {
    const char* prefix = nullptr;
    void* data = nullptr;
    if (routes->KeyAt(i, &prefix) != 0 || routes->DataAt(i, &data) != 0 || !prefix || !data) return 0;
    const char* fileName = static_cast<const char*>(data);
    if (!routes_) {
      routes_ = new (std::nothrow) CMSList();
      if (!routes_) {
        CMS_LOG_RET(kDbNoMemory);
        return kDbNoMemory;
      }
    }
    if (routes_->AddText(prefix, fileName) != 0) {
      CMS_LOG_RET(kDbNoMemory);
      return kDbNoMemory;
    }
    if (files_.FindFile(fileName)) continue;

    // The name comes from the configuration (a private file carries the
    // user id): it must name a file in the database directory, no other.
    if (!IsSafeFileName(fileName)) {
      CMS_ERROR_LOG(" ret=[%d] file=[%s]", kDbOpen, fileName);
      return kDbOpen;
    }
    CMSString path;
    if (path.SetText(databaseDir_.GetText()) != 0 || path.Append(fileName) != 0) {
      CMS_LOG_RET(kDbNoMemory);
      return kDbNoMemory;
    }
    if (path.Length() > kFilePathMax) {
      CMS_ERROR_LOG(" ret=[%d] path=[%s]", kDbOpen, path.GetText());
      return kDbOpen;
    }
    if (mustExist && FileSizeOf(path.GetText()) <= 0) return kDbMissingFile;

    if (SelectTrace()) TraceLog("open db=[%s]\n", path.GetText());
    CMSdbFile file = {nullptr, nullptr, 0, nullptr};
    // One thread per process: the handle needs no mutex of its own, which
    // saves a lock on every column read.
    if (sqlite3_open_v2(path.GetText(), &file.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      RecordFailure(file.handle ? sqlite3_errcode(file.handle) : SQLITE_NOMEM,
                    file.handle ? sqlite3_errmsg(file.handle) : "out of memory");
      sqlite3_close(file.handle);
      CMS_ERROR_LOG(" ret=[%d] db=[%d:%s] path=[%s]", kDbOpen, errorCode_, errorMessage_, path.GetText());
      return kDbOpen;
    }
    // Seconds beyond what fits in the millisecond count wait as long as SQLite can.
    int timeoutMs = busyTimeout_ <= 0 ? 0 : (busyTimeout_ > INT_MAX / 1000 ? INT_MAX : busyTimeout_ * 1000);
    sqlite3_busy_timeout(file.handle, timeoutMs);
    CMSdbFile* stored = nullptr;
    if (files_.AddFile(fileName, file, &stored) != 0) {
      sqlite3_close(file.handle);
      CMS_LOG_RET(kDbNoMemory);
      return kDbNoMemory;
    }
    current_ = stored;
  }
}

// Which file a text belongs to is decided by the table names the statement
// itself holds: prefixes inside its quoted literals (callers' values) are
// not looked at, so no value can send a statement to another file.
int CMSdbSqlite::RouteStatement(const char* sql) {
  if (!routes_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  current_ = nullptr;
  // A text without literals or comments (a table name, say) is its own mask.
  const bool plain = sql && !strpbrk(sql, "'-/");
  char* mask = plain ? const_cast<char*>(sql) : MaskSqlLiterals(sql);
  if (!mask) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  int rc = 0;
  bool join = false;
  if (IsSelect(mask)) {
    const char* from = FindEither(mask, " from ", " FROM ");
    if (!from) {
      rc = kDbNoFrom;
    } else {
      const char* where = FindEither(mask, " where ", " WHERE ");
      const char* comma = strchr(from, ',');
      join = where && comma && comma < where;
    }
  }
  for (int i = 0; rc == 0 && i < routes_->Count(); ++i) {
    const char* prefix = nullptr;
    void* name = nullptr;
    if (routes_->KeyAt(i, &prefix) != 0 || !prefix || !strstr(mask, prefix)) continue;
    if (routes_->DataAt(i, &name) != 0 || !name) continue;
    CMSdbFile* file = files_.FindFile(static_cast<const char*>(name));
    if (!file) {
      rc = kDbNoRoute;
      break;
    }
    if (SelectTrace()) TraceLog("db=[%s]\n", static_cast<const char*>(name));
    if (current_ && current_ != file && !strstr(mask, "TMPR_VIEWCOLMN")) {
      rc = kDbTwoFiles;
      break;
    }
    current_ = file;
    if (!join) break;
  }
  if (rc == 0 && !current_) rc = kDbNoRoute;
  if (rc != 0) {
    current_ = nullptr;
    CMS_ERROR_LOG(" ret=[%d] sql=[%.200s]", rc, OrEmpty(sql));
  }
  if (!plain) free(mask);
  return rc;
}

// --- Statements ---

int CMSdbSqlite::Execute(const char* sql, const char* param) {
  changes_ = 0;
  if (!sql) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  const bool hasParam = param && *param;
  unsigned start = 0;
  if (SelectTrace()) {
    start = ClockTickCount();
    if (strlen(sql) < static_cast<size_t>(kDbTraceSqlMax)) TraceLog("%s\n", sql);
    if (hasParam) TraceLog("param=[%s]\n", param);
  }
  EndStatement();
  int rc = RouteStatement(sql);
  if (rc != 0) return rc;
  const bool writing = !IsSelect(sql);
  if (writing) {
    rc = BeginTransaction();
    if (rc != 0) return rc;
  }

  const char* tail = nullptr;
  if (sqlite3_prepare_v2(current_->handle, sql, -1, &statement_, &tail) != SQLITE_OK || !statement_) {
    RecordSqliteFailure();
    TraceLog("DB access:sql[%s]sts[%d]err[%s]\n", sql, errorCode_, errorMessage_);
    EndStatement();
    return MapStatementError(sql);
  }
  // Statements are built from parts; a text that holds a second statement
  // has had one pasted into it and is refused whole.
  if (HasSecondStatement(current_->handle, tail)) {
    RecordFailure(SQLITE_ERROR, "more than one statement");
    EndStatement();
    CMS_ERROR_LOG(" ret=[%d] sql=[%.200s]", kDbStatement, sql);
    return kDbStatement;
  }
  if (hasParam && sqlite3_bind_text(statement_, 1, param, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
    RecordSqliteFailure();
    EndStatement();
    CMS_LOG_RET_DB(kDbStatement, this);
    return kDbStatement;
  }
  rc = StepStatement();
  if (rc != 0) {
    if (rc == kDbBusy) {
      CMS_ERROR_LOG(" ret=[%d] sql=[%.200s]", rc, sql);
    } else {
      rc = MapStatementError(sql);
    }
    EndStatement();
    return rc;
  }
  if (writing) {
    changes_ = sqlite3_changes(current_->handle);
    EndStatement();
    if (changes_ == 0 && IsUpdate(sql)) {
      CMS_ERROR_LOG(" ret=[%d] sql=[%.200s]", kDbNoUpdate, sql);
      return kDbNoUpdate;
    }
  }
  if (SelectTrace()) TraceLog("%d msec\n", static_cast<int>(ClockTickCount() - start));
  errorCode_ = 0;
  return 0;
}

int CMSdbSqlite::Step() {
  int rc = StepStatement();
  if (rc == kDbNotReady || rc == kDbColumnValue) CMS_LOG_RET_DB(rc, this);
  return rc;
}

int CMSdbSqlite::StepStatement() {
  lastStep_ = kDbColumnValue;
  if (!statement_) return kDbNotReady;
  lastStep_ = sqlite3_step(statement_);
  if (lastStep_ == SQLITE_ROW || lastStep_ == SQLITE_DONE) return 0;
  if (lastStep_ == SQLITE_BUSY) return kDbBusy;
  RecordSqliteFailure();
  return kDbColumnValue;
}

bool CMSdbSqlite::IsEof() { return lastStep_ != SQLITE_ROW; }

int CMSdbSqlite::EndStatement() {
  if (statement_) sqlite3_finalize(statement_);
  statement_ = nullptr;
  lastStep_ = -1;
  return 0;
}

int CMSdbSqlite::GetColumnCount() { return statement_ ? sqlite3_column_count(statement_) : 0; }

int CMSdbSqlite::GetColumnName(char* out, int index) {
  if (!statement_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  const char* name = (out && index >= 0 && index < sqlite3_column_count(statement_))
                         ? sqlite3_column_name(statement_, index)
                         : nullptr;
  if (!name) {
    CMS_ERROR_LOG(" ret=[%d] index=[%d]", kDbColumnName, index);
    return kDbColumnName;
  }
  size_t n = strlen(name);
  if (n >= static_cast<size_t>(kDbColumnNameSize)) n = kDbColumnNameSize - 1;
  memcpy(out, name, n);
  out[n] = '\0';
  return 0;
}

int CMSdbSqlite::PeekColumnValue(int index, const char** text, int* length) {
  if (!statement_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  if (!text || !length || index < 0 || index >= sqlite3_column_count(statement_)) {
    CMS_ERROR_LOG(" ret=[%d] index=[%d]", kDbColumnValue, index);
    return kDbColumnValue;
  }
  int type = sqlite3_column_type(statement_, index);
  if (type == SQLITE_NULL) {
    *text = nullptr;
    *length = 0;
    return 0;
  }
  const char* value = type == SQLITE_BLOB ? nullptr
                                          : reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  if (!value) {
    CMS_ERROR_LOG(" ret=[%d] index=[%d] type=[%d]", kDbColumnValue, index, type);
    return kDbColumnValue;
  }
  int n = sqlite3_column_bytes(statement_, index);
  if (type == SQLITE_TEXT) {
    while (n > 0 && (value[n - 1] == '\n' || value[n - 1] == '\r' || value[n - 1] == ' ')) --n;
    int k = 0;
    while (k + kIdeographicSpaceLength <= n && memcmp(value + k, "\xE3\x80\x80", kIdeographicSpaceLength) == 0) {
      k += kIdeographicSpaceLength;
    }
    if (k == n) n = 0;
  }
  *text = value;
  *length = n;
  return 0;
}

int CMSdbSqlite::GetColumnValue(char** out, int index) {
  const char* text = nullptr;
  int length = 0;
  int rc = out ? PeekColumnValue(index, &text, &length) : kDbColumnValue;
  if (rc != 0) return rc;
  *out = nullptr;
  if (!text) return 0;
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!copy) {
    CMS_ERROR_LOG(" ret=[%d] index=[%d]", kDbColumnValue, index);
    return kDbColumnValue;
  }
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  *out = copy;
  return 0;
}

// --- Failures ---

namespace {

// Whether the last failure of handle was a write the disk refused: SQLite
// says SQLITE_FULL for ENOSPC, and an I/O error with the system's errno for
// a full quota.
bool IsDiskFull(sqlite3* handle) {
  const int code = sqlite3_errcode(handle);
  return code == SQLITE_FULL || (code == SQLITE_IOERR && PlatformIsDiskFull(sqlite3_system_errno(handle)));
}

}  // namespace

// A full disk is kept aside as the last database error whatever code the
// failure then takes on its way up (a commit's -1004, the frame's -10024),
// so that the user is told what happened.
void CMSdbSqlite::RecordSqliteFailure() {
  if (!current_) return;
  if (IsDiskFull(current_->handle)) SetLastDbError(kErrDiskFull);
  RecordFailure(sqlite3_errcode(current_->handle), sqlite3_errmsg(current_->handle));
}

void CMSdbSqlite::RecordFileFailure(int savedErrno) {
  if (PlatformIsDiskFull(savedErrno)) SetLastDbError(kErrDiskFull);
  RecordFailure(savedErrno, savedErrno != 0 ? strerror(savedErrno) : "");
}

// The code of a failed prepare or step, from the recorded failure. Constraint
// failures that SQLite reports with a generic code are told by their message.
int CMSdbSqlite::MapStatementError(const char* sql) {
  int rc;
  if (errorCode_ == SQLITE_BUSY || errorCode_ == SQLITE_LOCKED) {
    rc = kDbBusy;
  } else if (current_ && IsDiskFull(current_->handle)) {
    rc = kErrDiskFull;
  } else if (errorCode_ == SQLITE_CONSTRAINT) {
    rc = kDbConstraint;
  } else if (strstr(errorMessage_, "violates foreign key")) {
    rc = kDbForeignKey;
  } else if (strstr(errorMessage_, " not unique")) {
    rc = kDbConstraint;
  } else {
    TraceLog("DB access:sql[%.*s]sts[%d]err[%s]\n", kDbTraceSqlMax - 1, sql, errorCode_, errorMessage_);
    rc = kDbStatement;
  }
  CMS_ERROR_LOG(" ret=[%d] db=[%d:%s] sql=[%.200s]", rc, errorCode_, errorMessage_, sql);
  return rc;
}
