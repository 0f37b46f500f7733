// Helpers for the database tests: SQLite files in a temporary directory,
// set up and checked with the C API directly (never through the layer under
// test), route lists as the configuration builds them, an opened connection
// over a common and a private file (with a few plain tables, or built from
// the schema in cmsdb/schema/), and the statements a connection ran, read
// from its SQL trace.
#ifndef TESTUTIL_DBTESTUTIL_H
#define TESTUTIL_DBTESTUTIL_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsdb/cmsdbsqlite.h"
#include "testutil/schemasql.h"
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

constexpr char kSampleUser[] = "1j08d4ucvd69";  // a user id as the counters issue them
constexpr char kCommonFile[] = "zemtacom.db";
constexpr char kPrivateFile[] = "zemtapri1j08d4ucvd69.db";  // kSampleUser's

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
  static void PrivateRoutes(CMSList* list) { PrivateRoutesTo(list, kPrivateFile); }
  // The configuration's private table map, to the private file name.
  static void PrivateRoutesTo(CMSList* list, const std::string& file) {
    FillRoutes(list, {{"ZEMTATMPR_", file},
                      {"ZEMTA_TBL00000000002", file},
                      {"ZEMTA_TBLATT00000000002", file},
                      {"ZEMTA_TBL00000000003", file},
                      {"ZEMTA_TBL00000000004", file}});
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

// The common file at path built from the schema files, with the sample
// rows: "" or SQLite's message.
inline std::string BuildCommonFile(const std::string& path) {
  return SqlExec(path, "BEGIN;" + schemasql::Common(SourceDir()) + "COMMIT;");
}

// A private file at path (a user's, or the template "zemtapri.db") as the
// template is built: the structure and the column metadata of the common
// file. "" or SQLite's message.
inline std::string BuildPrivateFile(const std::string& path, const std::string& common) {
  return SqlExec(path, "ATTACH DATABASE '" + common + "' AS common; BEGIN;" + schemasql::Private(SourceDir()) +
                           "COMMIT; DETACH DATABASE common;");
}

// The database directory of an installation built from the schema files:
// the common file with the sample rows, and the private file of user (a copy
// of the template: the column metadata, no rows of the user's own). error()
// is "" when both were built.
class SchemaDbFiles {
 public:
  explicit SchemaDbFiles(const std::string& user = kSampleUser) : user_(user) {
    dbDir_ = dir_ / "db/";
    fileDir_ = dir_ / "files/";
    MakeDirs(dbDir_);
    MakeDirs(fileDir_);
    error_ = BuildCommonFile(common());
    if (error_.empty()) error_ = BuildPrivateFile(priv(), common());
  }
  const std::string& error() const { return error_; }
  const std::string& user() const { return user_; }
  std::string privateFile() const { return "zemtapri" + user_ + ".db"; }
  std::string common() const { return dbDir_ + kCommonFile; }
  std::string priv() const { return dbDir_ + privateFile(); }
  const std::string& dbDir() const { return dbDir_; }
  const std::string& fileDir() const { return fileDir_; }
  const std::string& root() const { return dir_.path(); }

  // Opens db over the common file and attaches the user's: 0 or the first
  // failure.
  int Open(CMSdbSqlite* db, int timeoutSeconds = 10) const {
    CMSList common;
    CMSList priv;
    DbFiles::CommonRoutes(&common);
    DbFiles::PrivateRoutesTo(&priv, privateFile());
    int rc = db->Open(dbDir_.c_str(), fileDir_.c_str(), &common, nullptr, timeoutSeconds);
    return rc != 0 ? rc : db->AttachDatabases(&priv, true);
  }

 private:
  TempDir dir_;
  std::string user_;
  std::string dbDir_;
  std::string fileDir_;
  std::string error_;
};

// An installation in a temporary directory as the frame and the
// administrator's command find it: PROGRAM_DIR with the configuration file
// "zemtadata/app" (config, CR LF lines), the language resources of "ja",
// and in the share's "db/" the common file and the private template
// "zemtapri.db" built from the schema; no user has a private file yet.
// Load() makes it the configuration (CMSioObjApp). error() is "" when the
// files were built.
class SchemaInstallation {
 public:
  explicit SchemaInstallation(const std::string& config = "") {
    program_ = dir_ / "cgi";
    MakeDirs(program_ + "/zemtalocal/ja");
    MakeDirs(dbDir());
    MakeDirs(fileDir());
    WriteFile(program_ + "/zemtadata/app", config);
    WriteFile(program_ + "/zemtalocal/ja/carddb", "card=1\r\n");
    error_ = BuildCommonFile(common());
    if (error_.empty()) error_ = BuildPrivateFile(templateFile(), common());
  }
  const std::string& error() const { return error_; }
  const std::string& program() const { return program_; }
  const std::string& root() const { return dir_.path(); }
  std::string shareDir() const { return program_ + "/zemtadata/share/"; }
  std::string dataDir() const { return program_ + "/zemtadata/"; }
  std::string dbDir() const { return shareDir() + "db/"; }
  std::string fileDir() const { return program_ + "/zemtafile/"; }
  std::string common() const { return dbDir() + kCommonFile; }
  std::string templateFile() const { return dbDir() + "zemtapri.db"; }
  std::string privateFile(const std::string& user) const { return dbDir() + "zemtapri" + user + ".db"; }

  // Loads the configuration of the installation: 0 or LoadConfig's code.
  int Load() const { return CMSioObjApp::LoadConfig(program_.c_str()); }
  // A user row written directly (login "" stores the placeholder): "" or
  // SQLite's message.
  std::string AddUser(const std::string& id, const std::string& login, const std::string& name = "") const {
    return SqlExec(common(), "INSERT INTO ZEMTA_TBL000000000011 (ID, COL000000001, COL000000002)"
                             " VALUES ('" + id + "', '" + name + "', '" + (login.empty() ? "*" + id : login) + "')");
  }
  // Runs app (an application object) as the web server starts it for a GET
  // of the program in this installation, with query and cookie (null: none):
  // what it wrote. *status (may be null) receives Run's result.
  template <typename App>
  std::string RunGet(App* app, const char* query, const char* cookie, int* status = nullptr) const {
    std::string script = program_ + "/prog.exe";
    ScopedEnv filename("SCRIPT_FILENAME", script.c_str());
    ScopedEnv method("REQUEST_METHOD", "GET");
    ScopedEnv queryString("QUERY_STRING", query);
    ScopedEnv header("HTTP_COOKIE", cookie);
    CaptureStdout out;
    int rc = app->Run(0, nullptr);
    if (status) *status = rc;
    return out.Stop();
  }
  // The connection as the frame opens it on the loaded configuration: 0 or
  // Open's code.
  static int Open(CMSdbSqlite* db, int timeoutSeconds = 10) {
    return db->Open(CMSioObjApp::GetDbDir(), CMSioObjApp::GetFileDir(), CMSioObjApp::GetCommonTableMap(), nullptr,
                    timeoutSeconds);
  }

 private:
  TempDir dir_;
  std::string program_;
  std::string error_;
};

// The statements (and their "param=[...]" lines) a connection runs from
// Start on, read from its SQL trace; the lines naming files and times are
// left out.
class StatementTrace {
 public:
  explicit StatementTrace(const std::string& path) : path_(path) {}
  ~StatementTrace() { SetTraceLogFile(nullptr, nullptr); }
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  void Start(CMSdb* db) {
    db->SetTraceFile(path_.c_str());
    WriteFile(path_, "");
  }
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path_));
    for (std::string line; std::getline(in, line);) {
      line = line.size() > 20 ? line.substr(20) : "";  // the time stamp
      if (line.empty() || line.compare(0, 4, "db=[") == 0 || line.compare(0, 9, "open db=[") == 0 ||
          (line.size() > 5 && line.compare(line.size() - 5, 5, " msec") == 0)) {
        continue;
      }
      lines.push_back(line);
    }
    WriteFile(path_, "");
    return lines;
  }

 private:
  std::string path_;
};

// A request's connection over the files of a SchemaDbFiles, with its
// statements traced and the clock pinned at 2011-12-31 23:59:59.
// ready() is "" when the files were built and opened.
class SchemaSession {
 public:
  explicit SchemaSession(const std::string& user = kSampleUser)
      : files_(user), trace_(files_.root() + "/sql.txt") {
    ClockPinTime(LocalTime(2011, 12, 31, 23, 59, 59));
    if (files_.error().empty()) openRc_ = files_.Open(&db_);
  }
  ~SchemaSession() {
    db_.Close();  // its rollback still writes to the trace
    SetTraceLogFile(nullptr, nullptr);
    ClockPinTime(0);
  }
  SchemaSession(const SchemaSession&) = delete;
  SchemaSession& operator=(const SchemaSession&) = delete;

  std::string ready() const {
    return !files_.error().empty() ? files_.error() : openRc_ != 0 ? "open: " + std::to_string(openRc_) : "";
  }
  CMSdbSqlite* db() { return &db_; }
  const SchemaDbFiles& files() const { return files_; }
  // Statements from now on; Statements() returns those run since.
  void Trace() { trace_.Start(&db_); }
  std::vector<std::string> Statements() { return trace_.Take(); }

 private:
  SchemaDbFiles files_;
  CMSdbSqlite db_;
  StatementTrace trace_;
  int openRc_ = -1;
};

}  // namespace testutil

#endif
