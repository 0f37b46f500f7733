// Result grids of any shape and content: Sort ends with the same rows, each
// at or after the one before it by the usable keys of the sort order (or
// refuses a sort order without one and leaves the grid alone); and Count
// of templates whose quoted values hold anything ("from", "order by",
// quotes) counts what Load returns.
//
// Input: lines. The first byte gives the number of columns (1 to 4) and of
// sort order entries (0 to 3); then 2 lines per entry (key, kind), one
// line of the value compared in the templates, and the cells, row by row.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmslist.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"

namespace {

constexpr int kMaxRows = 48;

// A list entry the harness can't do without.
void Add(CMSList* list, const char* key, const char* text) {
  if (list->AddText(key, text) < 0) abort();
}

// A table object whose grid the harness fills directly.
class Grid : public CMSdbTable {
 public:
  void Fill(int nColumns, const std::vector<std::string>& cells) {
    int nRows = static_cast<int>(cells.size()) / nColumns;
    rows_ = static_cast<CMSList**>(calloc(static_cast<size_t>(nRows) + 1, sizeof(CMSList*)));
    rowsCapacity_ = nRows + 1;
    rows_[0] = new CMSList(nColumns);
    for (int c = 0; c < nColumns; ++c) Add(rows_[0], nullptr, ("C" + std::to_string(c)).c_str());
    for (int r = 1; r <= nRows; ++r) {
      rows_[r] = new CMSList(nColumns);
      for (int c = 0; c < nColumns; ++c) Add(rows_[r], nullptr, cells[(r - 1) * nColumns + c].c_str());
    }
    lastRow_ = rowCount_ = nRows;
  }
  CMSList* Row(int r) const { return rows_[r]; }
  const char* Cell(int r, int c) const { return CellAt(r, c); }
};

// "-12  " -> -12; false for anything else. Values beyond int saturate.
bool ParseInt(const std::string& text, long long* out) {
  size_t i = text[0] == '-' ? 1 : 0;
  size_t digits = i;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == i) return false;
  for (size_t j = digits; j < text.size(); ++j) {
    if (text[j] != ' ' && text[j] != '\t') return false;
  }
  long long v = 0;
  for (size_t j = i; j < digits; ++j) v = std::min<long long>(v * 10 + (text[j] - '0'), INT_MAX);
  *out = i ? -v : v;
  return true;
}

int Compare(const char* a, const char* b, int kind) {
  if (kind < 0) std::swap(a, b);
  if (kind == 1 || kind == -1) {
    int c = strcmp(a, b);
    return (c > 0) - (c < 0);
  }
  if (!*a || !*b) return (*a != 0) - (*b != 0);
  long long x = strtoll(a, nullptr, 10), y = strtoll(b, nullptr, 10);
  return (x > y) - (x < y);
}

void CheckSort(int nColumns, const std::vector<std::string>& sortOrder, const std::vector<std::string>& cells) {
  Grid grid;
  grid.Fill(nColumns, cells);
  CMSList list;
  std::vector<std::pair<int, int>> keys;
  for (size_t i = 0; i + 1 < sortOrder.size(); i += 2) {
    Add(&list, sortOrder[i].c_str(), sortOrder[i + 1].c_str());
    long long column = 0, kind = 0;
    if (ParseInt(sortOrder[i], &column) && column >= 0 && column < nColumns && ParseInt(sortOrder[i + 1], &kind) &&
        (kind == 1 || kind == 2 || kind == -1 || kind == -2)) {
      keys.emplace_back(static_cast<int>(column), static_cast<int>(kind));
    }
  }
  const int nRows = grid.GetRowCount();
  std::vector<CMSList*> before;
  for (int r = 1; r <= nRows; ++r) before.push_back(grid.Row(r));
  int rc = grid.Sort(&list);
  std::vector<CMSList*> after;
  for (int r = 1; r <= nRows; ++r) after.push_back(grid.Row(r));
  if (nRows > 1 && keys.empty()) {
    if (rc != kDbNoArg || after != before) abort();
    return;
  }
  if (rc != 0) abort();
  std::sort(before.begin(), before.end());
  std::vector<CMSList*> rows = after;
  std::sort(rows.begin(), rows.end());
  if (rows != before) abort();
  for (int r = 2; r <= nRows; ++r) {
    for (const auto& k : keys) {
      int c = Compare(grid.Cell(r - 1, k.first), grid.Cell(r, k.first), k.second);
      if (c > 0) abort();
      if (c < 0) break;
    }
  }
}

struct Files {
  std::string dir;
  CMSdbSqlite db;
};
Files* g_files = nullptr;

void RemoveFiles() {
  g_files->db.Close();
  for (const char* name : {"zemtacom.db", "zemtacom.db-journal"}) unlink((g_files->dir + name).c_str());
  rmdir(g_files->dir.c_str());
}

Files* Setup() {
  if (g_files) return g_files;
  g_files = new Files;
  // Memory-backed when the system has it: the inputs are many small transactions.
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/cmsdbgrid-fuzz-XXXXXX";
  std::vector<char> dirTemplate(pattern.begin(), pattern.end());
  dirTemplate.push_back('\0');
  if (!mkdtemp(dirTemplate.data())) abort();
  g_files->dir = std::string(dirTemplate.data()) + "/";
  sqlite3* raw = nullptr;
  if (sqlite3_open((g_files->dir + "zemtacom.db").c_str(), &raw) != SQLITE_OK ||
      sqlite3_exec(raw, "CREATE TABLE ZEMTATM_GRID (N INTEGER, C0 TEXT, C1 TEXT, C2 TEXT, C3 TEXT)", nullptr,
                   nullptr, nullptr) != SQLITE_OK) {
    abort();
  }
  sqlite3_close(raw);
  CMSList routes;
  Add(&routes, "ZEMTATM_", "zemtacom.db");
  if (g_files->db.Open(g_files->dir.c_str(), "", &routes, nullptr, 5) != 0) abort();
  atexit(RemoveFiles);
  return g_files;
}

void CheckCount(int nColumns, const std::string& value, const std::vector<std::string>& cells) {
  Files* files = Setup();
  int nRows = static_cast<int>(cells.size()) / nColumns;
  for (int r = 0; r < nRows; ++r) {
    CMSdbTable insert;
    insert.SetTableName("ZEMTATM_GRID");
    if (insert.SetColumn("N", std::to_string(r).c_str()) != 0) abort();
    for (int c = 0; c < nColumns; ++c) {
      std::string name = "C" + std::to_string(c);
      if (insert.SetColumnQuoted(name.c_str(), cells[r * nColumns + c].c_str()) != 0) abort();
    }
    if (insert.Insert(&files->db) != 0) abort();
  }
  static const char* const kTemplates[] = {
      "select C0,C1 from ZEMTATM_GRID where C0<>'%s' order by C1",
      "SELECT 'from %s' AS F,C0 FROM ZEMTATM_GRID WHERE C1='%s' OR C2 LIKE '%%' ORDER BY N",
      "select C0 from ZEMTATM_GRID where C0>='%s' Order By C0 desc",
      "select C0 as FROMX,N from ZEMTATM_GRID where '%s'<>'order by' order by N",
  };
  for (const char* sql : kTemplates) {
    CMSdbTable t;
    t.SetParamEscape(-1, true);
    if (t.SetSql(sql) != 0 || t.SetParams(2, value.c_str(), value.c_str()) != 0) abort();
    if (t.Load(&files->db, 0, 0) != 0) abort();
    int all = t.GetRowCount();
    if (t.Count(&files->db) != all) abort();
    // A window stopped early takes the row count from Count.
    if (t.Load(&files->db, 2, 3) != 0 || t.GetRowCount() != all) abort();
  }
  if (files->db.Rollback() != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const int nColumns = 1 + data[0] % 4;
  const int nEntries = (data[0] >> 2) % 4;
  std::vector<std::string> lines;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(at, end - at);
    line.resize(strlen(line.c_str()));
    lines.push_back(line);
    at = end + 1;
  }
  std::vector<std::string> sortOrder, cells;
  std::string value;
  size_t i = 0;
  for (; i < lines.size() && sortOrder.size() < static_cast<size_t>(2 * nEntries); ++i) sortOrder.push_back(lines[i]);
  if (i < lines.size()) value = lines[i++];
  for (; i < lines.size(); ++i) cells.push_back(lines[i]);
  cells.resize(std::min<size_t>(cells.size() - cells.size() % nColumns, kMaxRows * nColumns));
  CheckSort(nColumns, sortOrder, cells);
  CheckCount(nColumns, value, cells);
  // Error log entries of refused inputs collect per request; start each input afresh.
  CMSioObjApp::ClearErrorText();
  return 0;
}
