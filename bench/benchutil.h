// Helpers the request decoder's benchmarks share: a wall-clock timer, the
// minimum and median of repeated samples, and standard input from a file.
// Header-only; benchmarks only (they exit on failure).
#ifndef BENCH_BENCHUTIL_H
#define BENCH_BENCHUTIL_H

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace benchutil {

inline double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Stats {
  double min, median;
};

inline Stats Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples.front(), samples[samples.size() / 2]};
}

// Puts the file on descriptor 0, from its start.
inline void StdinFromFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    perror(path.c_str());
    exit(1);
  }
  dup2(fd, 0);
  close(fd);
}

}  // namespace benchutil

#endif
