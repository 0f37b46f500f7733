// Inserting records with new ids in one request: CMSdbData::InsertNew (the
// counter read under the write lock, the counter written back, the record
// inserted, each statement built, routed and prepared by the layer) against
// hand-written code that runs the same three statements through the SQLite
// C API, preparing each, in one transaction. Both write memos of one user
// into the private file built from the schema, with the counter of the memo
// table standing ahead of the clock, so that both issue the ids that follow
// it. Runs are interleaved, each a request of ROWS inserts and a commit, on
// files in memory (/dev/shm) when the system has it.
// Goal: the layer at least 0.8 of the hand-written code's speed.
//
//   dbinsert_bench [ROWS] [RUNS]        (defaults 1000 and 15)
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/dbbench.h"
#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdbsqlite.h"

namespace {

const char kUser[] = "1j0537user01";
const char kCounterRead[] = "SELECT LAST_ID FROM ZEMTATMPR_LASTID WHERE TABLE_ID='000000000021' and COLUMN_ID=-1";

// The id after a base-36 id of 12 characters.
std::string Increment(std::string id) {
  for (size_t i = id.size(); i-- > 0;) {
    if (id[i] == 'z') {
      id[i] = '0';
      continue;
    }
    id[i] = id[i] == '9' ? 'a' : static_cast<char>(id[i] + 1);
    break;
  }
  return id;
}

void Run(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK || sqlite3_step(statement) != SQLITE_DONE) {
    fprintf(stderr, "hand-written: %s: %s\n", sql, sqlite3_errmsg(db));
    exit(3);
  }
  sqlite3_finalize(statement);
}

__attribute__((noinline)) void HandWritten(sqlite3* db, int rows) {
  dbbench::Exec(db, "BEGIN IMMEDIATE");
  char sql[512];
  for (int i = 0; i < rows; ++i) {
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(db, kCounterRead, -1, &read, nullptr) != SQLITE_OK || sqlite3_step(read) != SQLITE_ROW) {
      exit(3);
    }
    std::string id = Increment(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
    sqlite3_finalize(read);
    snprintf(sql, sizeof sql,
             "UPDATE ZEMTATMPR_LASTID SET PRIVATE_ID='%s',LAST_ID='%s' WHERE TABLE_ID='000000000021' and COLUMN_ID=-1",
             kUser, id.c_str());
    Run(db, sql);
    snprintf(sql, sizeof sql,
             "INSERT INTO ZEMTA_TBL000000000021 (COL000000001,COL000000002,ID,PRIVATE_ID) VALUES "
             "('memo %d','the text of a memo of some length, number %d','%s','%s')",
             i, i, id.c_str(), kUser);
    Run(db, sql);
  }
  dbbench::Exec(db, "COMMIT");
}

__attribute__((noinline)) void ThroughTheLayer(CMSdbSqlite* db, int rows) {
  CMSdbData memos("ZEMTA", nullptr, "000000000021", kUser, "user");
  char title[32];
  char text[96];
  char id[kDbIdSize];
  for (int i = 0; i < rows; ++i) {
    snprintf(title, sizeof title, "memo %d", i);
    snprintf(text, sizeof text, "the text of a memo of some length, number %d", i);
    if (memos.SetColumnQuoted("COL000000001", title) != 0 || memos.SetColumnQuoted("COL000000002", text) != 0 ||
        memos.InsertNew(db, "000000000021", false, id, nullptr) != 0) {
      fprintf(stderr, "layer: insert %d failed\n", i);
      exit(3);
    }
  }
  if (db->Commit() != 0) exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? atoi(argv[1]) : 1000;
  int runs = argc > 2 ? atoi(argv[2]) : 15;
  if (rows <= 0 || runs <= 0) return 1;
  dbbench::TempDir dir(true);
  dir.File("zemtacom.db");
  std::string path = dir.File(std::string("zemtapri") + kUser + ".db");
  dbbench::MakeSchemaFiles(dir.path(), kUser);

  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(raw, 30000);
  // Ahead of the clock: every id comes from the counter, on both sides.
  dbbench::Exec(raw, std::string("INSERT INTO ZEMTATMPR_LASTID (TABLE_ID,COLUMN_ID,LAST_ID,PRIVATE_ID) VALUES "
                                 "('000000000021',-1,'x00000000000','") +
                         kUser + "')");

  CMSdbSqlite db;
  CMSList common;
  CMSList priv;
  if (common.AddText("ZEMTATM_", "zemtacom.db") != 0 ||
      priv.AddText("ZEMTATMPR_", (std::string("zemtapri") + kUser + ".db").c_str()) != 0 ||
      priv.AddText("ZEMTA_TBL00000000002", (std::string("zemtapri") + kUser + ".db").c_str()) != 0 ||
      db.Open(dir.path().c_str(), dir.path().c_str(), &common, nullptr, 30) != 0 ||
      db.AttachDatabases(&priv, true) != 0) {
    return 1;
  }
  printf("%d inserts with new ids per request, %d runs (SQLite %s)\n", rows, runs, sqlite3_libversion());

  std::vector<double> ours, base, oursCpu, baseCpu;
  for (int run = 0; run < runs; ++run) {
    for (int side = 0; side < 2; ++side) {
      auto start = dbbench::Clock::now();
      double cpu = dbbench::CpuSeconds();
      if ((run + side) % 2 == 0) {
        ThroughTheLayer(&db, rows);
        ours.push_back(benchutil::SecondsSince(start));
        oursCpu.push_back(dbbench::CpuSeconds() - cpu);
      } else {
        HandWritten(raw, rows);
        base.push_back(benchutil::SecondsSince(start));
        baseCpu.push_back(dbbench::CpuSeconds() - cpu);
      }
    }
    // Each run starts from a table of the same size.
    dbbench::Exec(raw, "DELETE FROM ZEMTA_TBL000000000021");
  }
  std::string last = "?";
  sqlite3_stmt* read = nullptr;
  if (sqlite3_prepare_v2(raw, kCounterRead, -1, &read, nullptr) == SQLITE_OK && sqlite3_step(read) == SQLITE_ROW) {
    last = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
  }
  sqlite3_finalize(read);
  printf("ids issued: %d, the last %s\n", 2 * rows * runs, last.c_str());
  double speed = dbbench::Report("InsertNew", ours, base);
  double cpuSpeed = dbbench::Report("  processor time", oursCpu, baseCpu);
  printf("goal: speed >= 0.80 -> %s (processor time: %s)\n", speed >= 0.8 ? "met" : "MISSED",
         cpuSpeed >= 0.8 ? "met" : "MISSED");
  db.Close();
  sqlite3_close(raw);
  return 0;
}
