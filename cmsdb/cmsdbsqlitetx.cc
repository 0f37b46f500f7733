// CMSdbSqlite, part two: this request's transactions on its files, commit and
// rollback of the whole connection, closing, and the attachment trees of
// records (measured, copied, and removed when their file commits, as are the
// other paths scheduled with them).
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"

namespace {

// A table directory as the data tables make it ("000000000011/",
// "base/user/000000000011/"): names joined by "/", ending with "/", none of
// them leading anywhere else.
bool IsSafeRelativeDir(const char* dir) {
  if (!dir || !*dir) return false;
  char name[kFileNameMax + 1];
  while (*dir) {
    const char* slash = strchr(dir, '/');
    if (!slash) return false;
    size_t n = static_cast<size_t>(slash - dir);
    if (n == 0 || n > static_cast<size_t>(kFileNameMax)) return false;
    memcpy(name, dir, n);
    name[n] = '\0';
    if (!IsSafeFileName(name)) return false;
    dir = slash + 1;
  }
  return true;
}

// Takes *list away and removes the tree at each path it holds.
void RemoveListedTrees(CMSList** list) {
  CMSList* taken = *list;
  *list = nullptr;
  for (int k = 0; taken && k < taken->Count(); ++k) {
    const char* dir = nullptr;
    if (taken->KeyAt(k, &dir) == 0 && dir) (void)RemoveTree(dir, nullptr);
  }
  delete taken;
}

}  // namespace

// --- Transactions ---

int CMSdbSqlite::ExecuteSimple(const char* sql) {
  if (!current_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  int code = sqlite3_exec(current_->handle, sql, nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) return 0;
  if (code == SQLITE_BUSY) return kDbBusy;
  RecordSqliteFailure();
  return -1;
}

int CMSdbSqlite::Begin(const char* sql) {
  int rc = ExecuteSimple(sql);
  if (rc != 0) {
    rc = rc == kDbBusy ? kDbBusy : kDbBegin;
    CMS_LOG_RET_DB(rc, this);
    return rc;
  }
  current_->inTransaction = 1;
  return 0;
}

int CMSdbSqlite::BeginTransaction() {
  if (!current_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  return current_->inTransaction ? 0 : Begin("BEGIN");
}

int CMSdbSqlite::BeginImmediate(const char* routingText) {
  int rc = RouteStatement(routingText);
  return rc != 0 ? rc : Begin("BEGIN IMMEDIATE");
}

int CMSdbSqlite::LockForUpdate(const char* routingText) {
  int rc = RouteStatement(routingText);
  if (rc != 0) return rc;
  if (current_->inTransaction) return 0;
  // A pending read of this file would keep its own read lock; the write
  // lock is taken by a fresh transaction.
  EndStatement();
  return BeginImmediate(routingText);
}

int CMSdbSqlite::Commit() {
  if (!routes_) {
    CMS_LOG_RET(kDbCommit);
    return kDbCommit;
  }
  if (SelectTrace()) TraceLog("%s Start\n", "COMMIT");
  EndStatement();
  for (int i = 0; i < files_.Count(); ++i) {
    const char* name = nullptr;
    CMSdbFile* file = files_.FileAt(i, &name);
    if (!file || !file->inTransaction) continue;
    current_ = file;
    if (SelectTrace()) TraceLog("db=[%s]\n", OrEmpty(name));
    // The trees go only once their records are gone for good: a failed
    // COMMIT leaves the transaction and its removals to the rollback.
    if (ExecuteSimple("COMMIT") != 0) {
      CMS_LOG_RET_DB(kDbCommit, this);
      return kDbCommit;
    }
    file->inTransaction = 0;
    RemoveListedTrees(&file->pendingRemovals);
    // What this request made is kept for good now.
    delete file->createdTrees;
    file->createdTrees = nullptr;
  }
  if (SelectTrace()) TraceLog("%s End\n", "COMMIT");
  return 0;
}

// Removals scheduled on a file that has not been written yet go too: a
// rollback keeps every file. The trees this request made go whatever
// happens to the transaction: after a COMMIT that failed for a full disk or
// an I/O error SQLite has already rolled it back itself (a ROLLBACK would
// fail for want of one), and one that a failed ROLLBACK leaves open is never
// committed (the file is out of this request's transaction, so no COMMIT is
// sent for it and a BEGIN fails; closing the handle rolls it back). Either
// way the records of those trees are gone.
int CMSdbSqlite::RollbackFile(CMSdbFile* file) {
  int rc = 0;
  if (file->inTransaction && !sqlite3_get_autocommit(file->handle) && ExecuteSimple("ROLLBACK") != 0) {
    CMS_LOG_RET_DB(kDbRollback, this);
    rc = kDbRollback;
  }
  file->inTransaction = 0;
  delete file->pendingRemovals;
  file->pendingRemovals = nullptr;
  RemoveListedTrees(&file->createdTrees);
  return rc;
}

// Every file is rolled back, also after one of them failed: the first
// failure is the result.
int CMSdbSqlite::Rollback() {
  if (!routes_) {
    CMS_LOG_RET(kDbRollback);
    return kDbRollback;
  }
  if (SelectTrace()) TraceLog("%s Start\n", "ROLLBACK");
  EndStatement();
  int result = 0;
  for (int i = 0; i < files_.Count(); ++i) {
    const char* name = nullptr;
    CMSdbFile* file = files_.FileAt(i, &name);
    if (!file) continue;
    current_ = file;
    if (SelectTrace()) TraceLog("db=[%s]\n", OrEmpty(name));
    int rc = RollbackFile(file);
    if (result == 0) result = rc;
  }
  if (SelectTrace()) TraceLog("%s End\n", "ROLLBACK");
  return result;
}

int CMSdbSqlite::Close() {
  EndStatement();
  if (routes_) (void)Rollback();
  delete routes_;
  routes_ = nullptr;
  current_ = nullptr;
  (void)files_.RemoveAll(nullptr);
  return closeStatus_;
}

// --- Attachment trees ---

int CMSdbSqlite::AttachmentPath(const char* tableDir, const char* recordId, const char* subDir,
                                CMSString* out) {
  if (!tableDir || !recordId) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  // The parts come from table names and record keys; each must stay below
  // the attachment directory.
  bool hasSub = subDir && *subDir;
  if (!IsSafeRelativeDir(tableDir) || !IsSafeFileName(recordId) || (hasSub && !IsSafeFileName(subDir))) {
    CMS_ERROR_LOG(" ret=[%d] dir=[%s] id=[%s] sub=[%s]", kDbBadKey, tableDir, recordId, OrEmpty(subDir));
    return kDbBadKey;
  }
  if (out->SetText(attachmentDir_.GetText()) != 0 || out->Append(tableDir) != 0 ||
      out->Append(recordId) != 0 || (hasSub && (out->Append("/") != 0 || out->Append(subDir) != 0))) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  return 0;
}

int CMSdbSqlite::CopyFilesTo(const char* tableDir, const char* recordId, const char* subDir,
                             const char* destination) {
  CMSString source;
  int rc = AttachmentPath(tableDir, recordId, subDir, &source);
  if (rc != 0) return rc;
  if (CopyTree(source.GetText(), OrEmpty(destination), nullptr, false) != 0) {
    int savedErrno = errno;
    RecordFileFailure(savedErrno);
    CMS_LOG_RET_ERRNO(kDbFilesCopy, savedErrno);
    return kDbFilesCopy;
  }
  return 0;
}

double CMSdbSqlite::GetFilesSize(const char* tableDir, const char* recordId, const char* subDir) {
  CMSString path;
  int rc = AttachmentPath(tableDir, recordId, subDir, &path);
  if (rc != 0) return rc;
  double size = TreeSizeOf(path.GetText(), nullptr);
  if (size < 0) {
    int savedErrno = errno;
    RecordFileFailure(savedErrno);
    CMS_LOG_RET_ERRNO(kDbFilesSize, savedErrno);
    return kDbFilesSize;
  }
  return size;
}

int CMSdbSqlite::AddPendingRemoval(const char* path) { return AddPath(&current_->pendingRemovals, path); }

int CMSdbSqlite::AddPath(CMSList** list, const char* path) {
  if (!*list) *list = new (std::nothrow) CMSList(8);
  if (!*list || (*list)->AddText(path, nullptr) != 0) {
    RecordFileFailure(ENOMEM);
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  return 0;
}

int CMSdbSqlite::NoteCreatedFiles(const char* routingText, const char* tableDir, const char* recordId,
                                   const char* subDir) {
  int rc = RouteStatement(routingText);
  if (rc != 0) return rc;
  CMSString path;
  rc = AttachmentPath(tableDir, recordId, subDir, &path);
  if (rc != 0) return rc;
  return AddPath(&current_->createdTrees, path.GetText());
}

int CMSdbSqlite::ScheduleFilesRemoval(const char* routingText, const char* tableDir, const char* recordId,
                                      const char* subDir) {
  int rc = RouteStatement(routingText);
  if (rc != 0) return rc;
  CMSString path;
  rc = AttachmentPath(tableDir, recordId, subDir, &path);
  return rc != 0 ? rc : AddPendingRemoval(path.GetText());
}

int CMSdbSqlite::SchedulePathRemoval(const char* routingText, const char* path) {
  if (!path || !*path) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  int rc = RouteStatement(routingText);
  return rc != 0 ? rc : AddPendingRemoval(path);
}
