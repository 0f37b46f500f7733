// CMSApp, part two: the bodies of the database hooks and of the user lookup,
// reached through GetAppDbHooks (cmsapp/cmsappdbhooks.h). Programs that keep
// the general request flow open the connection in Main (CMSAppCgi's calls
// CMSApp::Main), find the session's user, attach the user's private
// database and create table objects through the factories; Terminate
// commits or rolls back. Nothing outside this file refers to anything in
// it but GetAppDbHooks: a program built CMSAPP_WITHOUT_DATABASE links none
// of it.
#include "cmsapp/cmsappdbhooks.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsapp/cmsapp.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbuser.h"
#include "cmsdb/cmsdbviewcolumn.h"

namespace {

int OpenDatabase(CMSdb** out) {
  CMSdbSqlite* db = new (std::nothrow) CMSdbSqlite(CMSioObjApp::GetRetryCount(), CMSioObjApp::GetRetryWait());
  if (!db) return kErrNoMemory;
  *out = db;
  db->SetTraceFile(OrEmpty(CMSioObjApp::GetSqlLogName()));
  int rc = db->Open(CMSioObjApp::GetDbDir(), CMSioObjApp::GetFileDir(), CMSioObjApp::GetCommonTableMap(), nullptr,
                    CMSioObjApp::GetDbTimeout());
  if (rc == 0) return 0;
  CMS_ERROR_LOG(" iret=[%d] open=[%s:%s] db=[%d:%s]", rc, OrEmpty(CMSioObjApp::GetDbDir()),
                OrEmpty(CMSioObjApp::GetFileDir()), db->GetErrorCode(), db->GetErrorMessage());
  return rc == kDbOpenPath ? kErrDbOpen1002 : kErrDbOpen;
}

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

int AttachPrivateDatabase(CMSdb* db, bool anonymous) {
  CMSdbSqlite* sqlite = dynamic_cast<CMSdbSqlite*>(db);
  if (!sqlite) {
    CMS_LOG_RET_DB(kDbNotReady, db);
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
    int created = CMSdbUser::CreatePrivateDatabase(db, nullptr);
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
  CMS_LOG_RET_DB(rc, db);
  return rc == kDbOpenPath ? kErrDbOpen1002 : kErrDbOpen;
}

int CreateViewObjects(CMSdb* db, const char* viewId, CMSdbData** tableData, CMSdbViewColumn** viewColumns,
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
    if (!db) {
      CMS_ERROR_LOG("");
    } else if ((rc = columns->LoadViewColumns(db, condition)) != 0) {
      CMS_ERROR_LOG(" ret=[%d] vid=[%s] db=[%d:%s]", rc, OrEmpty(viewId), DbErrorCodeOf(db), DbErrorMessageOf(db));
      delete columns;
      delete data;
      return kErrTableLoad;
    }
  }
  if (tableData) *tableData = data;
  if (viewColumns) *viewColumns = columns;
  return 0;
}

int CreateTableObjects(CMSdb* db, const char* tableId, CMSdbData** tableData, CMSdbColumn** columns, int flags) {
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
    if (!db) {
      CMS_ERROR_LOG("");
    } else if ((rc = definitions->LoadTableColumns(db, tableId, nullptr)) != 0) {
      CMS_ERROR_LOG(" ret=[%d] tid=[%s] db=[%d:%s]", rc, OrEmpty(tableId), DbErrorCodeOf(db), DbErrorMessageOf(db));
      delete definitions;
      delete data;
      return kErrTableLoad;
    }
  }
  if (tableData) *tableData = data;
  if (columns) *columns = definitions;
  return 0;
}

int OpenTable(CMSdb* db, const char* tableId, CMSdbData** tableData, const char* order, int flags) {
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
  rc = data->LoadAll(db, order);
  if (rc != 0) {
    CMS_ERROR_LOG(" iret=[%d] tid=[%s] db=[%d:%s]", rc, tableId, DbErrorCodeOf(db), DbErrorMessageOf(db));
    delete data;
    return kErrTableLoad;
  }
  *tableData = data;
  return 0;
}

// The current user's record: the found user's values (row 1 of the grid of
// LoadById) under their column names, the id first, into *out: 0, or the
// failure (logged).
int UserRecordOf(CMSdbUser* user, CMSList** out) {
  static const char* const kColumns[] = {kDbUserIdColumn, kDbUserNameColumn, kDbUserMailColumn,
                                         kDbUserLoginColumn};
  CMSList* record = new (std::nothrow) CMSList(8);
  int rc = record ? 0 : kErrNoMemory;
  for (const char* column : kColumns) {
    const char* value = nullptr;
    const int found = rc == 0 ? user->GetValueByName(1, column, &value) : 1;
    if (found != 1) rc = found == 0 ? kDbNoColumn : found;
    if (rc == 0 && record->AddText(column, value) != 0) rc = kErrNoMemory;
  }
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d]", rc);
    delete record;
    return rc;
  }
  *out = record;
  return 0;
}

int FindUser(CMSdb* db, const char* userId, CMSList** record) {
  CMSdbUser user;
  int rc = user.LoadById(db, userId);
  if (rc != 0) {
    CMS_LOG_RET_DB(rc, db);
    return kErrTableLoad;
  }
  if (user.GetRowCount() == 0) {
    CMS_ERROR_LOG("");
    return kErrNotAuth;
  }
  return UserRecordOf(&user, record);
}

}  // namespace

const CMSAppDbHooks* GetAppDbHooks() {
  static const CMSAppDbHooks kHooks = {OpenDatabase, AttachPrivateDatabase, CreateViewObjects, CreateTableObjects,
                                       OpenTable,    FindUser,              CMSdbTable::ForgetClockId};
  return &kHooks;
}
