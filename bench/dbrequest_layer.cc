// One request's database work through the layer, as a program of its own
// (dbrequest_bench runs it as a fresh process per request): open the common
// file, read the user, attach the user's private file, load a view's columns
// and its records, commit. Prints what it read, as dbrequest_floor does.
//
//   dbrequest_layer DBDIR USER VIEW LANG
#include <cstdio>
#include <cstring>
#include <string>

#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbview.h"
#include "cmsdb/cmsdbviewcolumn.h"

namespace {

// Bytes of all values of the grid, names included.
size_t GridBytes(CMSdbTable* t) {
  const char* value = nullptr;
  int columns = 0;
  while (t->GetValue(0, columns, &value) == 0) ++columns;
  size_t bytes = 0;
  for (int row = 0; row <= t->GetLastRowIndex(); ++row) {
    for (int column = 0; column < columns; ++column) {
      if (t->GetValue(row, column, &value) == 0) bytes += strlen(value);
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const char* user = argv[2];
  const char* viewId = argv[3];
  std::string privateFile = std::string("zemtapri") + user + ".db";
  CMSdbSqlite db;
  CMSList common;
  CMSList priv;
  if (common.AddText("ZEMTATM_", "zemtacom.db") != 0 || common.AddText("ZEMTA_TBL00000000001", "zemtacom.db") != 0) {
    return 3;
  }
  for (const char* prefix :
       {"ZEMTATMPR_", "ZEMTA_TBL00000000002", "ZEMTA_TBLATT00000000002", "ZEMTA_TBL00000000003", "ZEMTA_TBL00000000004"}) {
    if (priv.AddText(prefix, privateFile.c_str()) != 0) return 3;
  }
  if (db.Open(argv[1], "", &common, nullptr, 30) != 0) return 4;

  CMSdbTable users;
  if (users.SetSql("select ID,COL000000001,COL000000004,COL000000002 from ZEMTA_TBL000000000011 where ID=?") != 0 ||
      users.SetBindParam(user) != 0 || users.Load(&db, 0, 0) != 0 || users.GetRowCount() != 1) {
    return 5;
  }
  users.ClearBindParam();
  if (db.AttachDatabases(&priv, true) != 0) return 6;

  CMSdbViewColumn columns("ZEMTA", viewId, argv[4], "");
  const char* tableId = nullptr;
  if (columns.LoadViewColumns(&db, nullptr) != 0 || columns.GetValueByName(1, "TABLE_ID", &tableId) != 1) return 7;
  CMSdbView views("ZEMTA");
  const char* sql = nullptr;
  CMSdbData records("ZEMTA", viewId, nullptr, user, nullptr);
  if (records.SetTable("ZEMTA", tableId, nullptr) != 0 || views.GetViewSql(&db, viewId, &sql) != 0 ||
      records.LoadSql(&db, sql, nullptr, 0, 0) != 0) {
    return 8;
  }
  if (db.Commit() != 0) return 9;
  const char* name = nullptr;
  if (users.GetValueByName(1, "COL000000001", &name) != 1) return 10;
  printf("user=%s columns=%d records=%d bytes=%zu\n", name, columns.GetRowCount(), records.GetRowCount(),
         GridBytes(&users) + GridBytes(&columns) + GridBytes(&records));
  return 0;
}
