// Helpers of the schema tests (schema_test.cc, admin/createdb_test.cc):
// database files built by the administrator's command "zemtaadmin create-db"
// as a separate process, and a database file opened with the SQLite C API
// directly, not through the database layer.
#ifndef CMSDB_SCHEMA_TESTUTIL_H
#define CMSDB_SCHEMA_TESTUTIL_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace schematest {

using Rows = std::vector<std::vector<std::string>>;

// --- Building the files -----------------------------------------------------

inline std::string AdminProgram() { return testutil::BinaryDir() + "/admin/zemtaadmin"; }

// Builds the missing database files in dbDir with the built command, for an
// installation whose configuration names dbDir ("dbdirdata"); options go
// before the program directory ("--empty").
inline testutil::ProgramResult CreateDbFiles(const std::string& dbDir, std::vector<std::string> options = {}) {
  testutil::TempDir program;
  EXPECT_TRUE(testutil::MakeDirs(program / "zemtadata"));
  testutil::WriteFile(program / "zemtadata/app", "dbdirdata=" + dbDir + "\r\n");
  options.insert(options.begin(), "create-db");
  options.push_back(program.path());
  return testutil::RunProgram(AdminProgram(), options);
}

inline std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.insert(e.path().filename().string());
  return names;
}

// --- SQLite ------------------------------------------------------------------

// An existing database file, opened for reading and writing (never created).
class Db {
 public:
  explicit Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  bool ok() const { return db_ != nullptr; }
  std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }
  int Changes() const { return sqlite3_changes(db_); }

  // Runs one statement to its end, binding bind to its only "?" when given;
  // rows go to rows. Returns the SQLite result (SQLITE_DONE on success); a
  // text that is not exactly one statement is SQLITE_MISUSE.
  int Run(const std::string& sql, const char* bind = nullptr, Rows* rows = nullptr) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, &tail);
    if (rc != SQLITE_OK) return rc;
    if (!st || (tail && *tail)) {
      sqlite3_finalize(st);
      return SQLITE_MISUSE;
    }
    if (bind && (rc = sqlite3_bind_text(st, 1, bind, -1, SQLITE_TRANSIENT)) != SQLITE_OK) {
      sqlite3_finalize(st);
      return rc;
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!rows) continue;
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* text = sqlite3_column_text(st, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows->push_back(row);
    }
    sqlite3_finalize(st);
    return rc;
  }
  Rows Query(const std::string& sql, const char* bind = nullptr) {
    Rows rows;
    EXPECT_EQ(Run(sql, bind, &rows), SQLITE_DONE) << sql << ": " << Error();
    return rows;
  }
  void Exec(const std::string& sql) { ASSERT_EQ(Run(sql), SQLITE_DONE) << sql << ": " << Error(); }
  std::set<std::string> Tables() {
    std::set<std::string> names;
    for (const auto& r : Query("select name from sqlite_master where type='table'"))
      names.insert(r[0]);
    return names;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace schematest

#endif
