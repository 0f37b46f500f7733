// Helpers for the database tests: SQLite files in a temporary directory,
// set up and checked with the C API directly (never through the layer under
// test), route lists as the configuration builds them, and an opened
// connection over a common and a private file.
#ifndef TESTUTIL_DBTESTUTIL_H
#define TESTUTIL_DBTESTUTIL_H

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdbsqlite.h"
#include "testutil/testutil.h"

namespace testutil {

using Rows = std::vector<std::vector<std::string>>;

// Runs sql (one or more statements) on the file; "" or SQLite's message.
inline std::string SqlExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "open";
  } else {
    sqlite3_busy_timeout(db, 10000);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      error = message ? message : "exec";
    }
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return error;
}

// The rows of a query on the file; NULL reads as "<null>".
inline Rows SqlRows(const std::string& path, const std::string& sql) {
  Rows rows;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const unsigned char* t = sqlite3_column_text(st, i);
          row.push_back(t ? std::string(reinterpret_cast<const char*>(t),
                                        static_cast<size_t>(sqlite3_column_bytes(st, i)))
                          : "<null>");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

// The single value of a query, or "<none>".
inline std::string SqlValue(const std::string& path, const std::string& sql) {
  Rows rows = SqlRows(path, sql);
  return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

// prefix -> file name, in order, as the configuration's table maps.
inline void FillRoutes(CMSList* list, const std::vector<std::pair<std::string, std::string>>& routes) {
  for (const auto& r : routes) EXPECT_EQ(list->AddText(r.first.c_str(), r.second.c_str()), 0);
}

constexpr char kCommonFile[] = "zemtacom.db";
constexpr char kPrivateFile[] = "zemtapriu1.db";

// The counter tables and a few data tables in a common and a private file,
// created with plain SQL.
inline const char* CommonSchema() {
  return "CREATE TABLE ZEMTATM_LASTID (TABLE_ID TEXT, COLUMN_ID INTEGER, LAST_ID TEXT,"
         " PRIMARY KEY (TABLE_ID, COLUMN_ID));"
         "CREATE TABLE ZEMTATM_LASTID_SYS (TABLE_KIND TEXT PRIMARY KEY, LAST_ID TEXT);"
         "CREATE TABLE ZEMTA_TBL000000000011 (ID TEXT PRIMARY KEY, NAME TEXT, AGE INTEGER, SEQNO TEXT);";
}

inline const char* PrivateSchema() {
  return "CREATE TABLE ZEMTATMPR_LASTID (TABLE_ID TEXT, COLUMN_ID INTEGER, LAST_ID TEXT, PRIVATE_ID TEXT,"
         " PRIMARY KEY (TABLE_ID, COLUMN_ID));"
         "CREATE TABLE ZEMTA_TBL000000000021 (ID TEXT PRIMARY KEY, NOTE TEXT, PRIVATE_ID TEXT);";
}

// A database directory with the two files, and connections over them.
class DbFiles {
 public:
  DbFiles() {
    dbDir_ = dir_ / "db/";
    fileDir_ = dir_ / "files/";
    MakeDirs(dbDir_);
    MakeDirs(fileDir_);
    SqlExec(common(), CommonSchema());
    SqlExec(priv(), PrivateSchema());
  }
  std::string common() const { return dbDir_ + kCommonFile; }
  std::string priv() const { return dbDir_ + kPrivateFile; }
  const std::string& dbDir() const { return dbDir_; }
  const std::string& fileDir() const { return fileDir_; }
  const std::string& root() const { return dir_.path(); }

  static void CommonRoutes(CMSList* list) {
    FillRoutes(list, {{"ZEMTATM_", kCommonFile}, {"ZEMTA_TBL00000000001", kCommonFile}});
  }
  static void PrivateRoutes(CMSList* list) {
    FillRoutes(list, {{"ZEMTATMPR_", kPrivateFile},
                      {"ZEMTA_TBL00000000002", kPrivateFile},
                      {"ZEMTA_TBLATT00000000002", kPrivateFile},
                      {"ZEMTA_TBL00000000003", kPrivateFile},
                      {"ZEMTA_TBL00000000004", kPrivateFile}});
  }
  // Opens db over the common file and attaches the private one: 0 or the
  // first failure.
  int Open(CMSdbSqlite* db, int timeoutSeconds = 10) const {
    CMSList common;
    CMSList priv;
    CommonRoutes(&common);
    PrivateRoutes(&priv);
    int rc = db->Open(dbDir_.c_str(), fileDir_.c_str(), &common, nullptr, timeoutSeconds);
    return rc != 0 ? rc : db->AttachDatabases(&priv, true);
  }

 private:
  TempDir dir_;
  std::string dbDir_;
  std::string fileDir_;
};

}  // namespace testutil

#endif
