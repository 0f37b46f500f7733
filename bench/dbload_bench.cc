// Loading a result through a table object (CMSdbTable::Load over the
// connection: SQL built from the template, routed, prepared, every row kept
// as texts) against a hand-written step loop with the SQLite C API on the
// same file in the same process: prepare, step, copy every column's text into
// a vector of strings per row, finalize. Both read 10,000 rows of 10 columns
// (ids, names, dates, numbers, some NULLs). Runs are interleaved. The
// hand-written loop runs twice: on a handle opened with sqlite3_open (the
// goal's baseline) and on one opened, as the layer opens its files, without
// a mutex of its own.
// Goal: the layer at least 0.8 of the hand-written loop's speed.
//
//   dbload_bench [ROWS] [RUNS]        (defaults 10000 and 15)
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/dbbench.h"
#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"

namespace {

constexpr char kSelect[] =
    "select ID,NAME,KANA,MAIL,REGIST_DATE,UPDATE_DATE,SEQNO,AGE,NOTE,FLAG from ZEMTATM_BENCH order by SEQNO";

void Fill(sqlite3* db, int rows) {
  dbbench::Exec(db,
                "CREATE TABLE ZEMTATM_BENCH (ID TEXT PRIMARY KEY, NAME TEXT, KANA TEXT, MAIL TEXT,"
                " REGIST_DATE TEXT, UPDATE_DATE TEXT, SEQNO INTEGER, AGE INTEGER, NOTE TEXT, FLAG TEXT)");
  dbbench::Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO ZEMTATM_BENCH VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  for (int i = 0; i < rows; ++i) {
    char id[16], name[32], kana[48], mail[48], date[16], note[64];
    snprintf(id, sizeof id, "1j08d4u%05x", i);
    snprintf(name, sizeof name, "Name %d", i * 7919 % 100000);
    snprintf(kana, sizeof kana, "\xe3\x81\x82\xe3\x81\x84 %d", i % 977);
    snprintf(mail, sizeof mail, "user%d@example.co.jp", i);
    snprintf(date, sizeof date, "2011%02d%02d%06d", 1 + i % 12, 1 + i % 28, i % 235959);
    snprintf(note, sizeof note, "a note of some length for record %d", i);
    sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, kana, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, mail, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 6, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 7, i);
    sqlite3_bind_int(insert, 8, 20 + i % 50);
    if (i % 3) sqlite3_bind_text(insert, 9, note, -1, SQLITE_TRANSIENT);
    else sqlite3_bind_null(insert, 9);
    sqlite3_bind_text(insert, 10, i % 2 ? "1" : "0", -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) exit(2);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
  sqlite3_finalize(insert);
  dbbench::Exec(db, "COMMIT");
}

using Grid = std::vector<std::vector<std::string>>;

Grid HandWritten(sqlite3* db) {
  Grid rows;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr) != SQLITE_OK) exit(3);
  const int n = sqlite3_column_count(select);
  while (sqlite3_step(select) == SQLITE_ROW) {
    std::vector<std::string> row;
    row.reserve(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
      const unsigned char* text = sqlite3_column_text(select, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                       static_cast<size_t>(sqlite3_column_bytes(select, c)));
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(select);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? atoi(argv[1]) : 10000;
  int runs = argc > 2 ? atoi(argv[2]) : 15;
  if (rows <= 0 || runs <= 0) return 1;
  dbbench::TempDir dir;
  std::string path = dir.File("zemtacom.db");
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) return 1;
  Fill(raw, rows);
  sqlite3* rawNoMutex = nullptr;
  if (sqlite3_open_v2(path.c_str(), &rawNoMutex, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    return 1;
  }

  CMSdbSqlite db;
  CMSList routes;
  (void)routes.AddText("ZEMTATM_", "zemtacom.db");
  if (db.Open(dir.path().c_str(), "", &routes, nullptr, 30) != 0) return 1;
  printf("%d rows of 10 columns, %d runs (SQLite %s)\n", rows, runs, sqlite3_libversion());

  std::vector<double> ours, base, baseNoMutex;
  for (int run = 0; run < runs; ++run) {
    // Rotate which side goes first, so none always finds the cache warm.
    for (int side = 0; side < 3; ++side) {
      int which = (run + side) % 3;
      auto start = dbbench::Clock::now();
      if (which == 0) {
        CMSdbTable table;
        if (table.SetSql(kSelect) != 0 || table.Load(&db, 0, 0) != 0 || table.GetRowCount() != rows) return 2;
        ours.push_back(benchutil::SecondsSince(start));
      } else {
        Grid grid = HandWritten(which == 1 ? raw : rawNoMutex);
        if (static_cast<int>(grid.size()) != rows) return 2;
        (which == 1 ? base : baseNoMutex).push_back(benchutil::SecondsSince(start));
      }
    }
  }
  double speed = dbbench::Report("Load 10 columns", ours, base);
  dbbench::Report("  vs handle w/o mutex", ours, baseNoMutex);
  printf("goal: speed >= 0.80 -> %s\n", speed >= 0.8 ? "met" : "MISSED");
  db.Close();
  sqlite3_close(raw);
  sqlite3_close(rawNoMutex);
  return 0;
}
