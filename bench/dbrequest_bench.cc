// One request's database work as the web server runs it, a fresh process per
// request: open the common file, read the user, attach the user's private
// file, load a view's columns and its 100 records, commit. dbrequest_layer
// does it through the layer; dbrequest_floor, a static C program, makes the
// same SQLite calls and nothing else. Both are static programs with SQLite
// linked in, on the same files (built from the schema), run interleaved.
// Goal: the layer's process at most 1.3 times the floor's.
//
//   dbrequest_bench [RUNS]        (default 300 of each)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/dbbench.h"

namespace {

const char kUser[] = "1j0537user01";
const char kMemoView[] = "1j0537difsoy";

void Fill(const std::string& dir) {
  dbbench::MakeSchemaFiles(dir, kUser);
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "zemtacom.db").c_str(), &db) != SQLITE_OK) exit(2);
  dbbench::Exec(db, std::string("INSERT INTO ZEMTA_TBL000000000011 (ID,COL000000001,COL000000002,COL000000004) "
                                "VALUES ('") +
                        kUser + "','Yamada Taro','taro.yamada','taro@example.co.jp')");
  sqlite3_close(db);
  if (sqlite3_open((dir + "zemtapri" + kUser + ".db").c_str(), &db) != SQLITE_OK) exit(2);
  std::string fill = "BEGIN;";
  for (int i = 0; i < 100; ++i) {
    char row[320];
    snprintf(row, sizeof row,
             "INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID,REGIST_DATE,COL000000001,COL000000002,COL000000003) "
             "VALUES ('1j0537m%05d','%s','20110307%06d','memo %d','the text of memo %d, a line or two long, as "
             "memos are','%s');",
             i, kUser, 90000 + i, i, i, i % 3 ? "" : "minutes.pdf");
    fill += row;
  }
  dbbench::Exec(db, fill + "COMMIT;");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 300;
  if (runs < 5) runs = 5;
  const std::string self = benchutil::SelfDir();
  const std::string programs[2] = {self + "/dbrequest_layer", self + "/dbrequest_floor"};
  for (const std::string& p : programs) {
    if (access(p.c_str(), X_OK) != 0) {
      fprintf(stderr, "dbrequest_bench: program not built: %s\n", p.c_str());
      return 1;
    }
  }
  dbbench::TempDir dir;
  dir.File("zemtacom.db");
  dir.File(std::string("zemtapri") + kUser + ".db");
  dir.File("out");
  Fill(dir.path());

  std::string args[5] = {"", dir.path(), kUser, kMemoView, "en"};
  char* argvs[2][6];
  for (int p = 0; p < 2; ++p) {
    argvs[p][0] = const_cast<char*>(programs[p].c_str());
    for (int i = 1; i < 5; ++i) argvs[p][i] = args[i].data();
    argvs[p][5] = nullptr;
  }
  // Both must read the same before their times mean anything.
  std::string out = dir.path() + "out";
  std::string answers[2];
  benchutil::ProcessRun run{};
  for (int p = 0; p < 2; ++p) {
    if (!benchutil::RunProcess(programs[p], argvs[p], nullptr, dir.path(), out, &run)) {
      fprintf(stderr, "dbrequest_bench: %s failed\n", programs[p].c_str());
      return 1;
    }
    FILE* in = fopen(out.c_str(), "r");
    char line[256] = "";
    if (!in || !fgets(line, sizeof line, in)) return 1;
    fclose(in);
    line[strcspn(line, "\n")] = '\0';
    answers[p] = line;
  }
  if (answers[0] != answers[1]) {
    fprintf(stderr, "dbrequest_bench: the programs differ:\n  layer %s\n  floor %s\n", answers[0].c_str(),
            answers[1].c_str());
    return 1;
  }
  printf("one request (%s), %d interleaved runs each, SQLite %s\n", answers[0].c_str(), runs, sqlite3_libversion());

  const char* const names[2] = {"layer", "floor"};
  char* const* const argvp[2] = {argvs[0], argvs[1]};
  return benchutil::CompareWithFloor(names, programs, argvp, nullptr, dir.path(), runs, 1.3) ? 0 : 1;
}

