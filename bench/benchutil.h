// Helpers the benchmarks share: a wall-clock timer, the minimum and median of
// repeated samples, standard input from a file, one run of a program as a
// web server starts it (a fresh process, timed from fork to exit), shell
// commands and lighttpd on an installation's configuration.
// Header-only; benchmarks only (they exit on failure).
#ifndef BENCH_BENCHUTIL_H
#define BENCH_BENCHUTIL_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The first line a shell command prints ("" when it fails).
inline std::string FirstLine(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "";
  char line[1024] = "";
  if (!fgets(line, sizeof line, p)) line[0] = '\0';
  while (fgetc(p) != EOF) {
  }
  if (pclose(p) != 0) return "";
  line[strcspn(line, "\n")] = '\0';
  return line;
}

// Whether the shell finds tool.
inline bool Have(const char* tool) {
  return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// s as one word of a shell command (s holds no single quote).
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// An installation laid out by scripts/lay-out.sh (with the built programs:
// the XML program, the example program, the administrator's command) in a
// new directory /tmp/zemta-NAME-XXXXXX, for a server on *port: the
// directory, the installation in DIR/run/cgi-bin; "" when it fails (said on
// standard error).
inline std::string LayOut(const char* name, const std::string& program, const std::string& memo,
                          const std::string& admin, int* port) {
  std::string tmpl = std::string("/tmp/zemta-") + name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return "";
  }
  // Started by root, lighttpd runs the programs as the server user, who must
  // reach the installation.
  chmod(tmpl.c_str(), 0755);
  *port = 20000 + static_cast<int>(getpid() % 40000);
  const std::string layout = "ZEMTAADMIN=" + Quote(admin) + " ZEMTAMEMO=" + Quote(memo) + " " +
                             Quote(std::string(ZEMTA_SOURCE_DIR) + "/scripts/lay-out.sh") + " " +
                             Quote(tmpl + "/run") + " " + std::to_string(*port) + " " + Quote(program) + " >/dev/null";
  if (system(layout.c_str()) != 0) {
    fprintf(stderr, "%s: lay-out failed\n", name);
    if (system(("rm -rf " + Quote(tmpl)).c_str()) != 0) fprintf(stderr, "%s: %s left behind\n", name, tmpl.c_str());
    return "";
  }
  return tmpl;
}

// lighttpd serving the configuration conf (an installation laid out by
// scripts/lay-out.sh) on port, its output in outPath, started and answering:
// its pid. 0 when lighttpd, curl or wrk is missing (said on standard output:
// the caller skips its requests per second), -1 when it does not answer.
inline pid_t StartLighttpd(const std::string& conf, int port, const std::string& outPath) {
  for (const char* tool : {"wrk", "curl"}) {
    if (!Have(tool)) {
      printf("lighttpd: skipped (%s not installed)\n", tool);
      return 0;
    }
  }
  const std::string lighttpd =
      access("/usr/sbin/lighttpd", X_OK) == 0 ? "/usr/sbin/lighttpd" : FirstLine("command -v lighttpd");
  if (lighttpd.empty()) {
    printf("lighttpd: skipped (not installed)\n");
    return 0;
  }
  fflush(stdout);
  pid_t server = fork();
  if (server < 0) return -1;
  if (server == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(120);
    execl(lighttpd.c_str(), lighttpd.c_str(), "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  const std::string probe = "curl -s -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/";
  for (int i = 0; i < 100; ++i) {
    if (system(probe.c_str()) == 0) return server;
    usleep(100000);
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fprintf(stderr, "lighttpd did not answer on port %d\n", port);
  return -1;
}

// Ends a server StartLighttpd started.
inline void StopServer(pid_t server) {
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

}  // namespace benchutil

#endif
