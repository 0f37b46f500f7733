// Small helpers shared by the tests: a temporary directory removed at the end,
// capture of standard output, standard input from a string, scoped environment
// variables, file helpers.
#ifndef TESTUTIL_TESTUTIL_H
#define TESTUTIL_TESTUTIL_H

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// A fresh directory under $TMPDIR (or /tmp), or under base, removed with
// everything in it.
class TempDir {
 public:
  TempDir() : TempDir(TmpBase()) {}
  explicit TempDir(const std::string& base) {
    std::string tmpl = base + "/zemta-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data()) ? buf.data() : "";
  }
  static std::string TmpBase() {
    const char* base = getenv("TMPDIR");
    return base && *base ? base : "/tmp";
  }
  ~TempDir() {
    if (!path_.empty()) RemoveAll(path_);
  }
  // Removes path and everything below it, without following symbolic links.
  static void RemoveAll(const std::string& path) {
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) {
          (void)remove(p);
          return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// A TempDir every user can reach, for files that programs running as
// another user (the web server's) must read: made below /tmp, not $TMPDIR
// (which may lie in a directory closed to others, as below /root), with
// mode 0755.
class ReachableTempDir : public TempDir {
 public:
  ReachableTempDir() : TempDir(std::string("/tmp")) {
    if (!path().empty()) chmod(path().c_str(), 0755);
  }
  // The first directory on the way to path() (itself included) that other
  // users can't pass, or "" when there is none.
  std::string ClosedOnTheWay() const {
    if (path().empty()) return "(no directory)";
    for (std::string dir = path(); !dir.empty(); dir.resize(dir.rfind('/'))) {
      struct stat st;
      if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return dir;
    }
    return "";
  }
};

// Redirects file descriptor 1 (and stdout) into a temporary file until Stop.
class CaptureStdout {
 public:
  CaptureStdout() {
    fflush(stdout);
    saved_ = dup(1);
    file_ = tmpfile();
    dup2(fileno(file_), 1);
  }
  ~CaptureStdout() { Stop(); }
  std::string Stop() {
    if (saved_ < 0) return text_;
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    rewind(file_);
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    fclose(file_);
    text_ = out;
    return text_;
  }

 private:
  int saved_ = -1;
  FILE* file_ = nullptr;
  std::string text_;
};

// Sets (or with a null value unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Puts data on descriptor 0 (a temporary file) for the scope, as a web
// server hands a CGI program the request body.
class StdinFeed {
 public:
  explicit StdinFeed(const std::string& data) {
    FILE* file = tmpfile();
    if (!data.empty()) fwrite(data.data(), 1, data.size(), file);
    fflush(file);
    lseek(fileno(file), 0, SEEK_SET);
    saved_ = dup(0);
    dup2(fileno(file), 0);
    fclose(file);
  }
  ~StdinFeed() {
    dup2(saved_, 0);
    close(saved_);
  }
  StdinFeed(const StdinFeed&) = delete;
  StdinFeed& operator=(const StdinFeed&) = delete;

 private:
  int saved_ = -1;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The text of a malloc'ed string ("<null>" for none), which it frees.
inline std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  free(text);
  return s;
}

// The names in directory dir, "." and ".." left out, sorted; none when dir
// can't be read.
inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Lower-case hexadecimal digits of every byte, as the error log encodes text.
inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// mkdir -p, without a shell: true when path is a directory afterwards.
inline bool MakeDirs(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    std::string part = path.substr(0, at);
    if (!part.empty()) (void)mkdir(part.c_str(), 0777);
    if (at == std::string::npos) break;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Address-space limits and the sanitizers' shadow memory do not mix: tests
// that run under a limit skip themselves in sanitizer builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// Bytes of address space this process has mapped now (VmSize).
inline size_t MappedBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "VmSize:") == 0) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

// Runs body in a forked child whose address space may grow by at most
// extraBytes beyond what it has mapped at the fork. The child exits with
// body's result (0 to 255); returns the child's wait status, so a test can
// tell an answer (WIFEXITED) from an abort (WIFSIGNALED, e.g. SIGABRT from an
// uncaught std::bad_alloc).
template <typename Body>
int RunWithAddressLimit(size_t extraBytes, Body body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = MappedBytes() + extraBytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(254);
    int result = body();
    fflush(nullptr);
    _exit(result & 0xFF);
  }
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

constexpr int kNoSmallDisk = 77;  // RunWithSmallDisk: no mount of its own could be made here

// Runs body in a forked child that has a mount namespace of its own with a
// tmpfs of sizeBytes on dir (an existing directory): a real disk that fills
// up, which goes with the child whatever happens to it. The child exits with
// body's result (0 to 255). Returns the child's exit status, kNoSmallDisk
// when the namespace or the mount was refused (not root, or a container
// without the right): the test skips then; -1 when the child did not exit.
template <typename Body>
int RunWithSmallDisk(const std::string& dir, size_t sizeBytes, Body body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    const std::string options = "size=" + std::to_string(sizeBytes);
    // Private, so that the mount never shows in the namespace of the test.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      _exit(kNoSmallDisk);
    }
    int result = body();
    fflush(nullptr);
    _exit(result & 0xFF);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Fills the file system of dir up to about freeBytes (whole pages) with the
// file dir/filler: true when the disk refused more, with that much freed
// again.
inline bool FillDisk(const std::string& dir, size_t freeBytes) {
  const std::string path = dir + "/filler";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char kChunk[65536] = {};
  off_t size = 0;
  bool full = false;
  for (;;) {
    ssize_t n = write(fd, kChunk, sizeof kChunk);
    if (n > 0) {
      size += n;
    } else {
      full = n < 0 && errno == ENOSPC;
      break;
    }
  }
  const off_t kept = size > static_cast<off_t>(freeBytes) ? size - static_cast<off_t>(freeBytes) : 0;
  bool freed = full && ftruncate(fd, kept) == 0;
  close(fd);
  return freed;
}

// The time_t of a local time, for ClockPinTime.
inline time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

// The source tree root, from the environment CTest sets (or the build's define).
inline std::string SourceDir() {
  const char* s = getenv("ZEMTA_SOURCE_DIR");
  return s ? s : ".";
}

// The build tree root, from the environment CTest sets.
inline std::string BinaryDir() {
  const char* b = getenv("ZEMTA_BINARY_DIR");
  return b ? b : ".";
}

// Starts program with args (without argv[0]), its standard output and error
// written to the files outPath and errPath: the child's pid, or -1.
inline pid_t StartProgram(const std::string& program, std::vector<std::string> args, const std::string& outPath,
                          const std::string& errPath) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  return pid;
}

struct ProgramResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args to its end.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  TempDir dir;
  ProgramResult result;
  pid_t pid = StartProgram(program, args, dir / "out", dir / "err");
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadFile(dir / "out");
  result.err = ReadFile(dir / "err");
  return result;
}

}  // namespace testutil

#endif
