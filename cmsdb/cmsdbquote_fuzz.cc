// Values from anywhere (form fields, stored rows) quoted into SQL text by the
// table layer: whatever their bytes (quotes, semicolons, comment markers,
// table-name prefixes, invalid UTF-8), every statement built around them
// prepares as exactly one statement, and the value is stored and found again
// byte for byte. The input is the value up to its first NUL (the layer takes
// C texts); the part after a NUL is a second value.
//
// The same two values go through the metadata and data tables (on files
// built from the schema) as values, keys, id lists, languages and ORDER BY
// texts: each operation stores and finds them unchanged, or refuses them
// with its key codes before any statement runs; no statement fails to parse
// and none reaches rows it was not meant for.
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"
#include "cmsdb/cmsdbtext.h"
#include "cmsdb/cmsdbview.h"
#include "cmsdb/cmsdbviewcolumn.h"
#include "testutil/schemasql.h"

namespace {

struct Files {
  std::string dir;
  sqlite3* raw = nullptr;
  CMSdbSqlite db;
};

Files* g_files = nullptr;

// The schema's SQL of a common or private file; the run ends when it can't be read.
std::string SchemaSql(bool common) {
  const std::string sql = common ? schemasql::Common(ZEMTA_SOURCE_DIR) : schemasql::Private(ZEMTA_SOURCE_DIR);
  if (sql.empty()) abort();
  return sql;
}

void Exec(sqlite3* raw, const std::string& sql) {
  if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) abort();
}

void RemoveFiles() {
  if (!g_files) return;
  g_files->db.Close();
  sqlite3_close(g_files->raw);
  for (const char* name : {"zemtacom.db", "zemtacom.db-journal", "zemtapri.db", "zemtapri.db-journal"}) {
    unlink((g_files->dir + name).c_str());
  }
  rmdir(g_files->dir.c_str());
}

Files* Setup() {
  if (g_files) return g_files;
  Files* files = g_files = new Files;
  atexit(RemoveFiles);
  // Memory-backed when the system has it: the inputs are many small transactions.
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/cmsdbquote-fuzz-XXXXXX";
  std::vector<char> dirTemplate(pattern.begin(), pattern.end());
  dirTemplate.push_back('\0');
  if (!mkdtemp(dirTemplate.data())) abort();
  files->dir = std::string(dirTemplate.data()) + "/";
  std::string common = files->dir + "zemtacom.db";
  if (sqlite3_open(common.c_str(), &files->raw) != SQLITE_OK) abort();
  Exec(files->raw, "CREATE TABLE ZEMTATM_FUZZ (ID INTEGER, V TEXT, W TEXT);" + SchemaSql(true));
  sqlite3* priv = nullptr;
  if (sqlite3_open((files->dir + "zemtapri.db").c_str(), &priv) != SQLITE_OK) abort();
  Exec(priv, "ATTACH DATABASE '" + common + "' AS common;" + SchemaSql(false) + "DETACH DATABASE common;");
  sqlite3_close(priv);
  CMSList common_routes;
  CMSList private_routes;
  if (common_routes.AddText("ZEMTATM_", "zemtacom.db") != 0 ||
      common_routes.AddText("ZEMTA_TBL00000000001", "zemtacom.db") != 0 ||
      private_routes.AddText("ZEMTATMPR_", "zemtapri.db") != 0 ||
      private_routes.AddText("ZEMTA_TBL00000000002", "zemtapri.db") != 0 ||
      files->db.Open(files->dir.c_str(), "", &common_routes, nullptr, 5) != 0 ||
      files->db.AttachDatabases(&private_routes, false) != 0) {
    abort();
  }
  return files;
}

// The statement prepares, and nothing follows it.
void CheckOneStatement(sqlite3* raw, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(raw, sql, -1, &statement, &tail) != SQLITE_OK || !statement || *tail != '\0') abort();
  sqlite3_finalize(statement);
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// What a read through the connection gives back: text without trailing LF,
// CR and blanks, and "" for a value of ideographic spaces only.
std::string AsRead(std::string value) {
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
  size_t k = 0;
  while (k + 3 <= value.size() && value.compare(k, 3, "\xE3\x80\x80") == 0) k += 3;
  return k == value.size() ? "" : value;
}

void Check(Files* files, const std::string& v, const std::string& w) {
  CMSdbTable insert;
  insert.SetTableName("ZEMTATM_FUZZ");
  if (insert.SetColumn("ID", "1") != 0 || insert.SetColumnQuoted("V", v.c_str()) != 0 ||
      insert.SetColumnQuoted("W", w.c_str()) != 0) {
    abort();
  }
  char* text = nullptr;
  if (insert.BuildInsert(&text) != 0) abort();
  CheckOneStatement(files->raw, text);
  free(text);
  if (insert.BuildUpdate(&text, "ID=1") != 0) abort();
  CheckOneStatement(files->raw, text);
  free(text);
  if (insert.Insert(&files->db) != 0) abort();

  // Found again by a template whose parameters are the escaped values.
  CMSdbTable read;
  read.SetParamEscape(0, true);
  read.SetParamEscape(1, true);
  if (read.SetSql("select hex(V),W from ZEMTATM_FUZZ where V='%s' and W='%s' order by ID") != 0 ||
      read.SetParams(2, v.c_str(), w.c_str()) != 0 || read.BuildSql(&text) != 0) {
    abort();
  }
  CheckOneStatement(files->raw, text + kDbSqlLead);
  free(text);
  if (read.Load(&files->db, 0, 0) != 0 || read.GetRowCount() != 1) abort();
  const char* hex = nullptr;
  const char* back = nullptr;
  if (read.GetValue(1, 0, &hex) != 0 || read.GetValue(1, 1, &back) != 0) abort();
  if (Hex(v) != hex || AsRead(w) != back) abort();
  if (read.Count(&files->db) != 1) abort();
  if (files->db.Rollback() != 0) abort();
}

// --- The metadata and data tables ---

// The single value of sql (with bind) through the layer; aborts unless the
// query gives exactly one row.
std::string One(CMSdb* db, const std::string& sql, const char* bind = nullptr) {
  CMSdbTable t;
  if (t.SetSql(sql.c_str()) != 0 || t.SetBindParam(bind) != 0 || t.Load(db, 0, 0) != 0 || t.GetRowCount() != 1) {
    abort();
  }
  const char* value = nullptr;
  if (t.GetValue(1, 0, &value) != 0 || !value) abort();
  return value;
}

int Count(CMSdb* db, const std::string& table) { return atoi(One(db, "select count(*) from " + table).c_str()); }

// What a key check gives a text that stands quoted in a condition.
int KeyCode(const std::string& key) {
  if (key.empty()) return kDbNoArg;
  if (key.size() > static_cast<size_t>(kDbKeyMax)) return kDbKeyTooLong;
  return key.find('\'') != std::string::npos ? kDbBadKey : 0;
}

bool IsIntegerList(const std::string& list) {
  if (list.empty()) return false;
  std::stringstream items(list + ",");
  std::string item;
  size_t consumed = 0;
  while (std::getline(items, item, ',')) {
    consumed += item.size() + 1;
    if (!IsSqlInteger(item.c_str())) return false;
  }
  return consumed == list.size() + 1;
}

void CheckColumns(CMSdb* db, const std::string& v, const std::string& w) {
  CMSdbColumn columns("ZEMTA", "en");
  char id[kDbColumnIdSize] = "";
  if (columns.AddColumn(db, "000000000031", nullptr, nullptr, v.c_str(), nullptr, nullptr, nullptr, w.c_str(),
                        v.c_str(), w.c_str(), nullptr, v.c_str(), nullptr, id) != 0) {
    abort();
  }
  const std::string where = std::string(" where TABLE_ID='000000000031' and COLUMN_ID=") + id;
  if (One(db, "select hex(NOCHG)||','||hex(PREVAL)||','||hex(NOTE) from ZEMTATM_COLUMN" + where) !=
      Hex(v) + "," + Hex(v) + "," + Hex(v)) {
    abort();
  }
  if (One(db, "select hex(NAME)||','||hex(SELVAL) from ZEMTATM_LCOLUMN" + where) != Hex(w) + "," + Hex(w)) abort();
  if (columns.UpdateColumn(db, "000000000031", id, nullptr, w.c_str(), v.c_str(), nullptr, nullptr, nullptr, w.c_str(),
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
      One(db, "select hex(NOCHG)||','||hex(NOTE) from ZEMTATM_COLUMN" + where) != Hex(w) + "," + Hex(w) ||
      One(db, "select hex(NAME) from ZEMTATM_LCOLUMN" + where) != Hex(v)) {
    abort();
  }

  // As keys and lists: refused before any statement, or run on the table
  // they name only.
  const int all = Count(db, "ZEMTATM_COLUMN");
  int want = KeyCode(v);
  if (want == 0 && !IsIntegerList(w)) want = kDbBadKey;
  int rc = columns.LoadTableColumns(db, v.c_str(), w.c_str());
  if (rc != want) abort();
  if (rc == 0 && columns.GetRowCount() > all) abort();
  const int others = atoi(One(db, "select count(*) from ZEMTATM_COLUMN where TABLE_ID<>?", v.c_str()).c_str());
  if (columns.DeleteColumns(db, v.c_str(), w.c_str()) != want) abort();
  if (atoi(One(db, "select count(*) from ZEMTATM_COLUMN where TABLE_ID<>?", v.c_str()).c_str()) != others) abort();
  CMSdbColumn lang("ZEMTA", v.c_str());
  if (lang.LoadColumns(db, nullptr, 0, 0) != (v.find('\'') != std::string::npos ? kDbBadKey : 0)) abort();
}

void CheckViews(CMSdb* db, const std::string& v, const std::string& w) {
  CMSdbView views("ZEMTA");
  char id[kDbIdSize] = "";
  if (views.AddView(db, w.c_str(), nullptr, v.c_str(), w.c_str(), v.c_str(), id) != 0) abort();
  if (One(db, "select hex(TABLE_ID)||','||hex(SQL_FORM)||','||hex(SQL_REAL)||','||hex(NOTE) from ZEMTATM_VIEW "
              "where VIEW_ID=?",
          id) != Hex(w) + "," + Hex(v) + "," + Hex(w) + "," + Hex(v)) {
    abort();
  }
  if (views.UpdateViews(db, id, nullptr, nullptr, nullptr, w.c_str(), v.c_str(), nullptr) != 0 ||
      One(db, "select hex(NOTE)||','||hex(SEQNO) from ZEMTATM_VIEW where VIEW_ID=?", id) != Hex(w) + "," + Hex(v)) {
    abort();
  }
  // As a view id or a list of them: only the views named go.
  std::set<std::string> named;
  bool refused = v.empty();
  if (v.find(',') == std::string::npos) {
    named.insert(v);
  } else {
    std::stringstream items(v + ",");
    std::string item;
    size_t consumed = 0;
    while (std::getline(items, item, ',')) {
      consumed += item.size() + 1;
      bool word = !item.empty();
      for (char c : item) word = word && isalnum(static_cast<unsigned char>(c));
      refused = refused || !word;
      named.insert(item);
    }
    refused = refused || consumed != v.size() + 1;
  }
  int gone = 0;
  const char* const existing[] = {"1j0537difsox", "1j0537difsoy", id};
  for (const char* view : existing) gone += !refused && named.count(view);
  const int before = Count(db, "ZEMTATM_VIEW");
  int rc = views.DeleteViews(db, v.c_str());
  if (rc != (v.empty() ? kDbNoArg : refused ? kDbBadKey : 0) || Count(db, "ZEMTATM_VIEW") != before - gone) abort();
}

void CheckViewColumns(CMSdb* db, const std::string& v, const std::string& w) {
  CMSdbViewColumn columns("ZEMTA", v.c_str(), "en", nullptr);
  char id[kDbColumnIdSize] = "";
  int rc = columns.AddViewColumn(db, w.empty() ? "x" : w.c_str(), "1", v.c_str(), id);
  if (rc != (v.empty() ? kDbNoArg : 0)) abort();
  if (rc != 0) return;
  const std::string row = std::string(" where VIEW_ID=? and ID=") + id;
  if (One(db, "select hex(TABLE_ID)||','||hex(COLVIEW) from ZEMTATM_VIEWCOLMN" + row, v.c_str()) !=
      Hex(w.empty() ? "x" : w) + "," + Hex(v)) {
    abort();
  }
  rc = columns.UpdateViewColumn(db, v.c_str(), id, nullptr, nullptr, nullptr, w.c_str());
  if (rc != KeyCode(v)) abort();
  if (rc == 0 && One(db, "select hex(COLVIEW) from ZEMTATM_VIEWCOLMN" + row, v.c_str()) != Hex(w)) abort();
  // As a row id of the sample memo view (rows 1 and 2, and the new one when
  // v is that view).
  const long long n = strtoll(w.c_str(), nullptr, 10);
  const bool found = n == 1 || n == 2 || (v == "1j0537difsoy" && n == atoll(id));
  if (columns.UpdateViewColumn(db, "1j0537difsoy", w.c_str(), nullptr, nullptr, "9", nullptr) !=
      (KeyCode(w) != 0 ? KeyCode(w) : !IsSqlInteger(w.c_str()) ? kDbBadKey : found ? 0 : kDbNoUpdate)) {
    abort();
  }
  CMSdbViewColumn lang("ZEMTA", "1j0537difsoy", v.c_str(), nullptr);
  if (lang.LoadViewColumns(db, nullptr) != (v.find('\'') != std::string::npos ? kDbBadKey : 0)) abort();
}

void CheckData(CMSdb* db, const std::string& v, const std::string& w) {
  CMSdbData memos("ZEMTA", nullptr, "000000000021", "1j08d4ucvd69", "user");
  char id[kDbIdSize] = "";
  if (memos.SetColumnQuoted("COL000000001", v.c_str()) != 0 || memos.SetColumnQuoted("COL000000002", w.c_str()) != 0 ||
      memos.InsertNew(db, "000000000021", true, id, nullptr) != 0) {
    abort();
  }
  const int all = Count(db, "ZEMTA_TBL000000000021");
  if (One(db, "select hex(COL000000001)||','||hex(COL000000002) from ZEMTA_TBL000000000021 where ID=?", id) !=
      Hex(v) + "," + Hex(w)) {
    abort();
  }
  // Found by its value, changed and deleted by it; no other record.
  int rc = memos.LoadByKey(db, v.c_str(), "COL000000001", false);
  if (rc != (v.empty() ? kDbNoArg : 0) || (rc == 0 && memos.GetRowCount() != 1)) abort();
  memos.ClearColumns();
  if (memos.SetColumnQuoted("COL000000002", v.c_str()) != 0) abort();
  rc = memos.UpdateByKey(db, "COL000000001", v.c_str());
  if (rc != (v.empty() ? kDbNoArg : 0) || (rc == 0 && db->GetChanges() != 1)) abort();
  if (rc == 0 && One(db, "select hex(COL000000002) from ZEMTA_TBL000000000021 where ID=?", id) != Hex(v)) abort();
  rc = memos.LoadAll(db, w.c_str());
  if (rc == 0 && memos.GetRowCount() != 1) abort();  // the owner's one record
  if (rc != 0 && rc != kDbBadKey && rc != kDbStatement) abort();  // a name that is no column: "no such column"
  if ((rc == kDbBadKey) == (w.empty() || IsSqlOrderList(w.c_str()))) abort();
  rc = memos.DeleteByKey(db, "ID", w.c_str(), nullptr);
  if (rc != KeyCode(w) || Count(db, "ZEMTA_TBL000000000021") != all - (w == id)) abort();
  if (w != id) {
    rc = memos.DeleteByKey(db, "COL000000001", v.c_str(), nullptr);
    const int want = v.empty() ? kDbNoArg : strlen("COL000000001") + v.size() >= 2046 ? kDbKeyTooLong : 0;
    if (rc != want || Count(db, "ZEMTA_TBL000000000021") != all - (rc == 0)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Files* files = Setup();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string v = input.substr(0, nul);
  std::string w = nul == std::string::npos ? "" : input.substr(nul + 1);
  w.resize(strlen(w.c_str()));
  Check(files, v, w);
  CheckColumns(&files->db, v, w);
  CheckViews(&files->db, v, w);
  CheckViewColumns(&files->db, v, w);
  CheckData(&files->db, v, w);
  if (files->db.Rollback() != 0) abort();
  // Error log entries of refused inputs collect per request; start each input afresh.
  CMSioObjApp::ClearErrorText();
  return 0;
}
