// CMSApp, part two: the database hooks. Programs that keep the general
// request flow open the connection in Main (CMSAppCgi's calls CMSApp::Main),
// attach the user's private database, create table objects through the
// factories, and Terminate commits or rolls back.
#include "cmsapp/cmsapp.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbuser.h"
#include "cmsdb/cmsdbviewcolumn.h"

int CMSApp::Main(int /*argc*/, char** /*argv*/) {
  if (db_) (void)CloseDatabase();
  CMSdbSqlite* db = new (std::nothrow) CMSdbSqlite(CMSioObjApp::GetRetryCount(), CMSioObjApp::GetRetryWait());
  if (!db) return kErrNoMemory;
  db_ = db;
  db->SetTraceFile(OrEmpty(CMSioObjApp::GetSqlLogName()));
  int rc = db->Open(CMSioObjApp::GetDbDir(), CMSioObjApp::GetFileDir(), CMSioObjApp::GetCommonTableMap(), nullptr,
                    CMSioObjApp::GetDbTimeout());
  if (rc == 0) return 0;
  CMS_ERROR_LOG(" iret=[%d] open=[%s:%s] db=[%d:%s]", rc, OrEmpty(CMSioObjApp::GetDbDir()),
                OrEmpty(CMSioObjApp::GetFileDir()), db->GetErrorCode(), db->GetErrorMessage());
  // Half opened, it would only give Terminate a rollback to fail.
  (void)CloseDatabase();
  return rc == kDbOpenPath ? kErrDbOpen1002 : kErrDbOpen;
}

int CMSApp::Terminate(int status) {
  if (!db_) return 0;
  int rc = status != 0 ? db_->Rollback() : db_->Commit();
  if (rc != 0) {
    CMS_LOG_RET_DB(rc, db_);
    return kErrCommit;
  }
  return 0;
}

int CMSApp::CloseDatabase() {
  delete db_;
  db_ = nullptr;
  return 0;
}

namespace {

// Whether the current user's private route list sends tableId's table to
// the user's file. Without a current user there is no such list.
bool IsPrivateTable(const char* tableId) {
  return CMSioObjApp::GetPrivateTableMap(nullptr) != nullptr && CMSioObjApp::IsPrivateTable(tableId);
}

// The private id and base directory of a data object for tableId (null for
// a view's): the current user's and kDbUserBaseDir for a private table, none
// for a common one. 0, or -10011 when flags ask for a private object and
// there is no current user.
int PrivateOwnerOf(const char* tableId, int flags, const char** privateId, const char** baseDir) {
  *privateId = nullptr;
  *baseDir = nullptr;
  if (!(flags & kAppObjPrivate) && !IsPrivateTable(tableId)) return 0;
  const char* userId = nullptr;
  if (CMSioObjApp::GetCurrentUserId(&userId) != 0) {
    CMS_ERROR_LOG(" ret=[%d] tid=[%s]", kErrNotAuth, OrEmpty(tableId));
    return kErrNotAuth;
  }
  *privateId = userId;
  *baseDir = kDbUserBaseDir;
  return 0;
}

// A data object of kind "ZEMTA", or null (logged) when out of memory.
CMSdbData* NewData(const char* viewId, const char* tableId, const char* privateId, const char* baseDir) {
  CMSdbData* data = new (std::nothrow) CMSdbData("ZEMTA", viewId, tableId, privateId, baseDir);
  if (!data) CMS_ERROR_LOG(" errno=[%d]", ENOMEM);
  return data;
}

}  // namespace

int CMSApp::AttachPrivateDatabase(bool anonymous) {
  CMSdbSqlite* sqlite = dynamic_cast<CMSdbSqlite*>(db_);
  if (!sqlite) {
    CMS_LOG_RET_DB(kDbNotReady, db_);
    return kErrDbOpen;
  }
  const char* userId = nullptr;
  if (CMSioObjApp::GetCurrentUserId(&userId) != 0) {
    // An anonymous request has nobody's private file to attach.
    if (anonymous) return 0;
    CMS_LOG_RET(kErrNotAuth);
    return kErrNotAuth;
  }
  // A missing file must be reported, not made empty by SQLite: it is copied
  // from the template, then attached.
  int rc = sqlite->AttachDatabases(CMSioObjApp::GetPrivateTableMap(nullptr), true);
  if (rc == kDbMissingFile) {
    int created = CMSdbUser::CreatePrivateDatabase(db_, nullptr);
    // A request of the same user running at the same time may have made it
    // first: the copy appears only whole, so it is attached as it is.
    CMSString path;
    if (created != 0 && !(CMSioObjApp::GetPrivateDbPath(nullptr, &path) == 0 && FileSizeOf(path.GetText()) > 0)) {
      CMS_LOG_RET(created);
      return kErrPrivateCreate;
    }
    rc = sqlite->AttachDatabases(CMSioObjApp::GetPrivateTableMap(nullptr), false);
  }
  if (rc == 0) return 0;
  CMS_LOG_RET_DB(rc, db_);
  return rc == kDbOpenPath ? kErrDbOpen1002 : kErrDbOpen;
}

int CMSApp::CreateViewObjects(const char* viewId, CMSdbData** tableData, CMSdbViewColumn** viewColumns,
                              const char* condition, const char* arrangementOwner, int flags) {
  if (tableData) *tableData = nullptr;
  if (viewColumns) *viewColumns = nullptr;
  const char* privateId = nullptr;
  const char* baseDir = nullptr;
  int rc = PrivateOwnerOf(nullptr, flags, &privateId, &baseDir);
  if (rc != 0) return rc;
  CMSdbData* data = nullptr;
  if (tableData && !(data = NewData(viewId, nullptr, privateId, baseDir))) return kErrNoMemory;
  CMSdbViewColumn* columns = nullptr;
  if (viewColumns) {
    columns = new (std::nothrow) CMSdbViewColumn("ZEMTA", viewId, OrEmpty(CMSioObjApp::GetLang()), arrangementOwner);
    if (!columns) {
      CMS_ERROR_LOG(" errno=[%d]", ENOMEM);
      delete data;
      return kErrNoMemory;
    }
    if (!db_) {
      CMS_ERROR_LOG("");
    } else if ((rc = columns->LoadViewColumns(db_, condition)) != 0) {
      CMS_ERROR_LOG(" ret=[%d] vid=[%s] db=[%d:%s]", rc, OrEmpty(viewId), DbErrorCodeOf(db_), DbErrorMessageOf(db_));
      delete columns;
      delete data;
      return kErrTableLoad;
    }
  }
  if (tableData) *tableData = data;
  if (viewColumns) *viewColumns = columns;
  return 0;
}

int CMSApp::CreateTableObjects(const char* tableId, CMSdbData** tableData, CMSdbColumn** columns, int flags) {
  if (tableData) *tableData = nullptr;
  if (columns) *columns = nullptr;
  const char* privateId = nullptr;
  const char* baseDir = nullptr;
  int rc = PrivateOwnerOf(tableId, flags, &privateId, &baseDir);
  if (rc != 0) return rc;
  CMSdbData* data = nullptr;
  if (tableData && !(data = NewData(nullptr, tableId, privateId, baseDir))) return kErrNoMemory;
  CMSdbColumn* definitions = nullptr;
  if (columns) {
    definitions = new (std::nothrow) CMSdbColumn("ZEMTA", OrEmpty(CMSioObjApp::GetLang()));
    if (!definitions) {
      CMS_ERROR_LOG(" errno=[%d]", ENOMEM);
      delete data;
      return kErrNoMemory;
    }
    if (!db_) {
      CMS_ERROR_LOG("");
    } else if ((rc = definitions->LoadTableColumns(db_, tableId, nullptr)) != 0) {
      CMS_ERROR_LOG(" ret=[%d] tid=[%s] db=[%d:%s]", rc, OrEmpty(tableId), DbErrorCodeOf(db_), DbErrorMessageOf(db_));
      delete definitions;
      delete data;
      return kErrTableLoad;
    }
  }
  if (tableData) *tableData = data;
  if (columns) *columns = definitions;
  return 0;
}

void CMSApp::DeleteObjects(CMSdbTable* a, CMSdbTable* b, CMSdbTable* c) {
  delete a;
  delete b;
  delete c;
}

int CMSApp::OpenTable(const char* tableId, CMSdbData** tableData, const char* order, int flags) {
  if (tableData) *tableData = nullptr;
  if (!tableId || !*tableId || !tableData) {
    CMS_ERROR_LOG(" ret=[%d]", kErrNoArg);
    return kErrNoArg;
  }
  const char* privateId = nullptr;
  const char* baseDir = nullptr;
  int rc = PrivateOwnerOf(tableId, flags, &privateId, &baseDir);
  if (rc != 0) return rc;
  CMSdbData* data = new (std::nothrow) CMSdbData("ZEMTA", nullptr, tableId, privateId, baseDir);
  if (!data) return kErrNoMemory;
  rc = data->LoadAll(db_, order);
  if (rc != 0) {
    CMS_ERROR_LOG(" iret=[%d] tid=[%s] db=[%d:%s]", rc, tableId, DbErrorCodeOf(db_), DbErrorMessageOf(db_));
    delete data;
    return kErrTableLoad;
  }
  *tableData = data;
  return 0;
}
