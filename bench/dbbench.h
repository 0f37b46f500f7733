// Shared parts of the database benchmarks: timing, the report line (min and
// median of interleaved runs, and the speed of the layer as a fraction of
// its baseline's), and SQLite files in a temporary directory set up with the
// C API. Header-only; benchmarks may use the standard library freely.
#ifndef BENCH_DBBENCH_H
#define BENCH_DBBENCH_H

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace dbbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(const Clock::time_point& start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints the times of both sides and the speed of ours relative to the
// baseline (baseline time / our time: 1.0 is as fast, 0.5 half as fast).
// Returns the median speed.
inline double Report(const char* what, std::vector<double> ours, std::vector<double> base) {
  std::sort(ours.begin(), ours.end());
  std::sort(base.begin(), base.end());
  double oursMed = ours[ours.size() / 2], baseMed = base[base.size() / 2];
  printf("%-24s layer min %8.2f ms med %8.2f ms | baseline min %8.2f ms med %8.2f ms | speed (med) %.2f (min) %.2f\n",
         what, ours[0] * 1e3, oursMed * 1e3, base[0] * 1e3, baseMed * 1e3, baseMed / oursMed, base[0] / ours[0]);
  return baseMed / oursMed;
}

// Runs sql on the file with the C API; exits on failure.
inline void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    fprintf(stderr, "sqlite: %s\n", message ? message : "?");
    exit(2);
  }
}

// A temporary directory (with a trailing "/") removed with its files.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/zemta-dbbench-XXXXXX";
    if (!mkdtemp(pattern)) exit(2);
    path_ = std::string(pattern) + "/";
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
