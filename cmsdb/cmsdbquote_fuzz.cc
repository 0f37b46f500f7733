// Values from anywhere (form fields, stored rows) quoted into SQL text by the
// table layer: whatever their bytes (quotes, semicolons, comment markers,
// table-name prefixes, invalid UTF-8), every statement built around them
// prepares as exactly one statement, and the value is stored and found again
// byte for byte. The input is the value up to its first NUL (the layer takes
// C texts); the part after a NUL is a second value.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"

namespace {

struct Files {
  std::string dir;
  sqlite3* raw = nullptr;
  CMSdbSqlite db;
};

Files* g_files = nullptr;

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
  if (sqlite3_open(common.c_str(), &files->raw) != SQLITE_OK ||
      sqlite3_exec(files->raw, "CREATE TABLE ZEMTATM_FUZZ (ID INTEGER, V TEXT, W TEXT)", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    abort();
  }
  CMSList common_routes;
  common_routes.AddText("ZEMTATM_", "zemtacom.db");
  CMSList private_routes;
  private_routes.AddText("ZEMTATMPR_", "zemtapri.db");
  private_routes.AddText("ZEMTA_TBL00000000002", "zemtapri.db");
  if (files->db.Open(files->dir.c_str(), "", &common_routes, nullptr, 5) != 0 ||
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
  // Error log entries of refused inputs collect per request; start each input afresh.
  CMSioObjApp::ClearErrorText();
  return 0;
}
