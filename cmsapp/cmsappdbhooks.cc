// CMSApp's database hooks as the virtual operations programs see: each one
// hands over to the program's database part (cmsapp/cmsappdbhooks.h), and
// without it fails as a database that can't be opened does. What needs no
// more than the connection's own interface (commit, rollback, close, delete)
// is done here.
#include "cmsapp/cmsappdbhooks.h"

#include "cmsapp/cmsapp.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdbtable.h"

namespace {

// The program's database part; null (logged with code) when it was built
// without one.
const CMSAppDbHooks* DatabaseOr(int code) {
  const CMSAppDbHooks* hooks = GetAppDbHooks();
  if (!hooks) CMS_ERROR_LOG(" ret=[%d] db=[not linked]", code);
  return hooks;
}

}  // namespace

int CMSApp::Main(int /*argc*/, char** /*argv*/) {
  if (db_) (void)CloseDatabase();
  const CMSAppDbHooks* hooks = DatabaseOr(kErrDbOpen);
  if (!hooks) return kErrDbOpen;
  int rc = hooks->open(&db_);
  // Half opened, it would only give Terminate a rollback to fail.
  if (rc != 0 && db_) (void)CloseDatabase();
  return rc;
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

int CMSApp::AttachPrivateDatabase(bool anonymous) {
  const CMSAppDbHooks* hooks = DatabaseOr(kErrDbOpen);
  return hooks ? hooks->attachPrivateDatabase(db_, anonymous) : kErrDbOpen;
}

int CMSApp::CreateViewObjects(const char* viewId, CMSdbData** tableData, CMSdbViewColumn** viewColumns,
                              const char* condition, const char* arrangementOwner, int flags) {
  const CMSAppDbHooks* hooks = DatabaseOr(kErrTableLoad);
  if (hooks) return hooks->createViewObjects(db_, viewId, tableData, viewColumns, condition, arrangementOwner, flags);
  if (tableData) *tableData = nullptr;
  if (viewColumns) *viewColumns = nullptr;
  return kErrTableLoad;
}

int CMSApp::CreateTableObjects(const char* tableId, CMSdbData** tableData, CMSdbColumn** columns, int flags) {
  const CMSAppDbHooks* hooks = DatabaseOr(kErrTableLoad);
  if (hooks) return hooks->createTableObjects(db_, tableId, tableData, columns, flags);
  if (tableData) *tableData = nullptr;
  if (columns) *columns = nullptr;
  return kErrTableLoad;
}

void CMSApp::DeleteObjects(CMSdbTable* a, CMSdbTable* b, CMSdbTable* c) {
  delete a;
  delete b;
  delete c;
}

int CMSApp::OpenTable(const char* tableId, CMSdbData** tableData, const char* order, int flags) {
  const CMSAppDbHooks* hooks = DatabaseOr(kErrTableLoad);
  if (hooks) return hooks->openTable(db_, tableId, tableData, order, flags);
  if (tableData) *tableData = nullptr;
  return kErrTableLoad;
}
