// Sorting a loaded grid in memory (CMSdbTable::Sort) against std::sort of
// the same rows with the same comparisons, written by hand: the rows of the
// grid in a vector, ordered by column 0 as text ascending, then column 1 as
// a number descending (strtoll; empty values last), each comparison reading
// the values from the rows. 100,000 rows, two keys, in random order and
// already sorted. Runs are interleaved; every run starts from the same order.
// Goal: the layer at least 0.5 of std::sort's speed, on both inputs.
//
//   dbsort_bench [ROWS] [RUNS]        (defaults 100000 and 11)
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/dbbench.h"
#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"

namespace {

// A table object whose row order the benchmark can save and restore.
class BenchTable : public CMSdbTable {
 public:
  std::vector<CMSList*> Order() const { return std::vector<CMSList*>(rows_ + 1, rows_ + lastRow_ + 1); }
  void Restore(const std::vector<CMSList*>& order) { std::copy(order.begin(), order.end(), rows_ + 1); }
};

const char* Value(CMSList* row, int column) {
  void* data = nullptr;
  return row->DataAt(column, &data) == 0 && data ? static_cast<const char*>(data) : "";
}

// Column 0 text ascending, then column 1 number descending.
bool HandWrittenLess(CMSList* a, CMSList* b) {
  int c = strcmp(Value(a, 0), Value(b, 0));
  if (c != 0) return c < 0;
  const char* x = Value(b, 1);  // descending: operands swapped
  const char* y = Value(a, 1);
  if (!*x || !*y) return !*x && *y;
  return strtoll(x, nullptr, 10) < strtoll(y, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? atoi(argv[1]) : 100000;
  int runs = argc > 2 ? atoi(argv[2]) : 11;
  if (rows <= 1 || runs <= 0) return 1;
  dbbench::TempDir dir;
  std::string path = dir.File("zemtacom.db");
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) return 1;
  dbbench::Exec(raw, "CREATE TABLE ZEMTATM_SORT (N INTEGER, CATEGORY TEXT, AMOUNT TEXT); BEGIN");
  std::mt19937 random(1);
  for (int i = 0; i < rows; ++i) {
    char sql[160];
    unsigned amount = random() % 1000000;
    snprintf(sql, sizeof sql, "INSERT INTO ZEMTATM_SORT VALUES (%d, 'category %03u', '%s')", i,
             static_cast<unsigned>(random() % 300), random() % 20 ? std::to_string(amount).c_str() : "");
    dbbench::Exec(raw, sql);
  }
  dbbench::Exec(raw, "COMMIT");
  sqlite3_close(raw);

  CMSdbSqlite db;
  CMSList routes;
  (void)routes.AddText("ZEMTATM_", "zemtacom.db");
  if (db.Open(dir.path().c_str(), "", &routes, nullptr, 30) != 0) return 1;
  BenchTable table;
  if (table.SetSql("select CATEGORY,AMOUNT from ZEMTATM_SORT order by N") != 0 || table.Load(&db, 0, 0) != 0 ||
      table.GetRowCount() != rows) {
    return 2;
  }
  CMSList sortOrder;
  (void)sortOrder.AddText("0", "1");
  (void)sortOrder.AddText("1", "-2");
  const std::vector<CMSList*> randomOrder = table.Order();
  std::vector<CMSList*> sortedOrder = randomOrder;
  std::sort(sortedOrder.begin(), sortedOrder.end(), HandWrittenLess);
  printf("%d rows, keys: column 0 text ascending, column 1 number descending; %d runs\n", rows, runs);

  bool met = true;
  const std::vector<CMSList*>* inputs[] = {&randomOrder, &sortedOrder};
  for (const std::vector<CMSList*>* input : inputs) {
    std::vector<double> ours, base;
    for (int run = 0; run < runs; ++run) {
      for (int side = 0; side < 2; ++side) {
        if ((run + side) % 2 == 0) {
          table.Restore(*input);
          auto start = dbbench::Clock::now();
          if (table.Sort(&sortOrder) != 0) return 3;
          ours.push_back(benchutil::SecondsSince(start));
          std::vector<CMSList*> result = table.Order();
          if (!std::is_sorted(result.begin(), result.end(), HandWrittenLess)) return 4;
        } else {
          std::vector<CMSList*> order = *input;
          auto start = dbbench::Clock::now();
          std::sort(order.begin(), order.end(), HandWrittenLess);
          base.push_back(benchutil::SecondsSince(start));
        }
      }
    }
    double speed = dbbench::Report(input == &randomOrder ? "Sort, random order" : "Sort, already sorted", ours, base);
    met = met && speed >= 0.5;
  }
  printf("goal: speed >= 0.50 on both -> %s\n", met ? "met" : "MISSED");
  return 0;
}
