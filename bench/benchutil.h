// Helpers the benchmarks share: a wall-clock timer, the minimum and median of
// repeated samples, standard input from a file, and one run of a program as
// a web server starts it (a fresh process, timed from fork to exit).
// Header-only; benchmarks only (they exit on failure).
#ifndef BENCH_BENCHUTIL_H
#define BENCH_BENCHUTIL_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace benchutil {

inline double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds from start until now.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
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

// The directory of the running program ("." when unknown).
inline std::string SelfDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string path = buf;
  return path.substr(0, path.rfind('/'));
}

struct ProcessRun {
  double ms;    // wall time from fork to the exit collected
  long minflt;  // minor page faults of the child
};

// Runs path with argv (argv[0] first, null-terminated) and envp (null: this
// process's environment) in dir, standard input from the file inPath (a
// request's body) and standard output to outPath. true when it exited with
// status 0.
inline bool RunProcessWithInput(const std::string& path, char* const* argv, char* const* envp,
                                const std::string& dir, const std::string& inPath, const std::string& outPath,
                                ProcessRun* run) {
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(dir.c_str()) != 0) _exit(120);
    if (envp) {
      execve(path.c_str(), argv, envp);
    } else {
      execv(path.c_str(), argv);
    }
    _exit(121);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  run->ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
  run->minflt = ru.ru_minflt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same with standard input from /dev/null.
inline bool RunProcess(const std::string& path, char* const* argv, char* const* envp, const std::string& dir,
                       const std::string& outPath, ProcessRun* run) {
  return RunProcessWithInput(path, argv, envp, dir, "/dev/null", outPath, run);
}

// A whole file as text ("" when it can't be read).
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes text as the whole file: false when it can't.
inline bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Runs a program and its floor (index 0 and 1 of names, paths, argvs) runs
// times each in dir with envp (null: this process's), interleaved, the one
// going first alternating; prints min and median wall time, median minor
// page faults and their ratios against goal (the program's median time at
// most goal times the floor's) and faultGoal (its median faults at most
// faultGoal times the floor's; 0: no goal). false when a run fails.
inline bool CompareWithFloor(const char* const names[2], const std::string paths[2], char* const* const argvs[2],
                             char* const* envp, const std::string& dir, int runs, double goal,
                             double faultGoal = 0) {
  std::vector<double> ms[2];
  std::vector<long> faults[2];
  ProcessRun run{};
  for (int i = 0; i < runs; ++i) {
    for (int side = 0; side < 2; ++side) {
      const int p = (i + side) % 2;
      if (!RunProcess(paths[p], argvs[p], envp, dir, "/dev/null", &run)) return false;
      ms[p].push_back(run.ms);
      faults[p].push_back(run.minflt);
    }
  }
  const Stats stats[2] = {Summarize(ms[0]), Summarize(ms[1])};
  long medianFaults[2];
  printf("%-8s %10s %10s %14s\n", "", "min ms", "median ms", "minor faults");
  for (int p = 0; p < 2; ++p) {
    std::sort(faults[p].begin(), faults[p].end());
    medianFaults[p] = faults[p][runs / 2];
    printf("%-8s %10.3f %10.3f %14ld\n", names[p], stats[p].min, stats[p].median, medianFaults[p]);
  }
  const double ratio = stats[0].median / stats[1].median;
  const double faultRatio = medianFaults[1] > 0 ? static_cast<double>(medianFaults[0]) / medianFaults[1] : 0;
  const bool met = ratio <= goal && (faultGoal <= 0 || faultRatio <= faultGoal);
  printf("ratio    %9.2fx %9.2fx %13.2fx   (goal: at most %.2fx", stats[0].min / stats[1].min, ratio, faultRatio,
         goal);
  if (faultGoal > 0) printf(", faults %.2fx", faultGoal);
  printf(") -> %s\n", met ? "met" : "MISSED");
  return true;
}

}  // namespace benchutil

#endif
