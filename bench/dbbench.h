// Shared parts of the database benchmarks: timing, the report line (min and
// median of interleaved runs, and the speed of the layer as a fraction of
// its baseline's), and SQLite files in a temporary directory set up with the
// C API, plain or from the schema in cmsdb/schema/. Header-only; benchmarks
// may use the standard library freely.
#ifndef BENCH_DBBENCH_H
#define BENCH_DBBENCH_H

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "testutil/schemasql.h"

namespace dbbench {

using Clock = std::chrono::steady_clock;


// Processor time of this thread, in seconds: what the work itself cost,
// without the time other processes on a busy machine took.
inline double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Prints the times of both sides and the speed of ours relative to the
// baseline (baseline time / our time: 1.0 is as fast, 0.5 half as fast).
// Returns the median speed.
inline double Report(const char* what, const std::vector<double>& ours, const std::vector<double>& base) {
  const benchutil::Stats o = benchutil::Summarize(ours), b = benchutil::Summarize(base);
  printf("%-24s layer min %8.2f ms med %8.2f ms | baseline min %8.2f ms med %8.2f ms | speed (med) %.2f (min) %.2f\n",
         what, o.min * 1e3, o.median * 1e3, b.min * 1e3, b.median * 1e3, b.median / o.median, b.min / o.min);
  return b.median / o.median;
}

// Runs sql on the file with the C API; exits on failure.
inline void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    fprintf(stderr, "sqlite: %s\n", message ? message : "?");
    exit(2);
  }
}

// The installation's files in dir, built from the schema files (the build
// passes the source directory): the common file (with the sample rows) and,
// for user, the private file made from the template. Exits on failure.
inline void MakeSchemaFiles(const std::string& dir, const std::string& user) {
  const std::string commonSql = schemasql::Common(ZEMTA_SOURCE_DIR);
  const std::string privateSql = schemasql::Private(ZEMTA_SOURCE_DIR);
  if (commonSql.empty() || privateSql.empty()) {
    fprintf(stderr, "can't read the schema files of %s/cmsdb/schema/\n", ZEMTA_SOURCE_DIR);
    exit(2);
  }
  std::string common = dir + "zemtacom.db";
  sqlite3* db = nullptr;
  if (sqlite3_open(common.c_str(), &db) != SQLITE_OK) exit(2);
  Exec(db, "BEGIN;" + commonSql + "COMMIT;");
  sqlite3_close(db);
  if (sqlite3_open((dir + "zemtapri" + user + ".db").c_str(), &db) != SQLITE_OK) exit(2);
  Exec(db, "ATTACH DATABASE '" + common + "' AS common; BEGIN;" + privateSql + "COMMIT; DETACH DATABASE common;");
  sqlite3_close(db);
}

// A temporary directory (with a trailing "/") removed with its files. In
// memory when asked and the system has it: the disk's flushes at commit,
// the same on both sides, then no longer hide the difference.
class TempDir {
 public:
  explicit TempDir(bool inMemory = false) {
    std::string pattern = std::string(inMemory && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                          "/zemta-dbbench-XXXXXX";
    if (!mkdtemp(&pattern[0])) exit(2);
    path_ = pattern + "/";
  }
  ~TempDir() {
    for (const std::string& f : files_) unlink((path_ + f).c_str());
    rmdir(path_.c_str());
  }
  // path of a file in the directory, removed at the end (with its journal).
  std::string File(const std::string& name) {
    files_.push_back(name);
    files_.push_back(name + "-journal");
    return path_ + name;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

}  // namespace dbbench

#endif
