// Helpers of the end-to-end tests that run the built programs as a web
// server runs them: where the programs and the sample installation are, who
// the programs run as (the server user www-data when the tests run as root,
// as under a production server; else whoever runs the tests), a place for
// installations that user reaches, and starting and feeding a program so
// that no failure can leave a test waiting for ever.
#ifndef E2E_E2EUTIL_H
#define E2E_E2EUTIL_H

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "testutil/testutil.h"

namespace e2e {

namespace fs = std::filesystem;

// A program of the build, by its path below the build directory.
inline std::string BuiltProgram(const std::string& relative) { return testutil::BinaryDir() + "/" + relative; }

// The program the web server starts as "zemtajsxml.exe".
inline std::string ProgramPath() { return BuiltProgram("zemtajsxml/zemtajsxml.exe"); }

inline std::string SampleDir() { return testutil::SourceDir() + "/sample"; }

// The unprivileged user web servers run CGI programs as.
constexpr char kServerUser[] = "www-data";

// Exit statuses of the forked child before the program runs.
constexpr int kChildSetupFailed = 120;  // standard streams or working directory
constexpr int kChildExecFailed = 121;   // the program could not be started
constexpr int kChildDropFailed = 122;   // the server user could not be taken on

// Who the program runs as: the server user when the tests run as root and
// that user exists; otherwise (not root) whoever runs the tests.
struct ProgramUser {
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

inline const ProgramUser& TheProgramUser() {
  static const ProgramUser user = [] {
    ProgramUser u;
    const struct passwd* pw = geteuid() == 0 ? getpwnam(kServerUser) : nullptr;
    if (pw != nullptr) {
      u.drop = true;
      u.uid = pw->pw_uid;
      u.gid = pw->pw_gid;
    }
    return u;
  }();
  return user;
}

// In the forked child, before exec: become the server user for good (groups
// first, the user last, as only root may change them).
inline bool DropToProgramUser() {
  const ProgramUser& user = TheProgramUser();
  if (!user.drop) return true;
  return setgroups(1, &user.gid) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0 && setuid(0) != 0;
}

// Hands dir and everything below it to the program's user, links themselves
// included and never followed, as an installation's share belongs to the
// server user.
inline void GiveToProgramUser(const std::string& dir) {
  const ProgramUser& user = TheProgramUser();
  std::error_code ec;
  if (!user.drop || !fs::is_directory(fs::symlink_status(dir, ec))) return;
  EXPECT_EQ(lchown(dir.c_str(), user.uid, user.gid), 0) << dir;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    EXPECT_EQ(lchown(it->path().c_str(), user.uid, user.gid), 0) << it->path();
}

// Who the program runs as, for messages: "www-data", or the test's user.
inline std::string ProgramUserName() {
  if (TheProgramUser().drop) return kServerUser;
  const struct passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : std::to_string(geteuid());
}

// The directory of an installation whose programs run as the program's
// user: a ReachableTempDir (below /tmp, mode 0755), so that the suite runs
// from any checkout, one below /root or in a directory closed to others
// included. Fails when the user can't reach it after all.
inline ::testing::AssertionResult Reachable(const testutil::ReachableTempDir& dir) {
  const std::string closed = dir.ClosedOnTheWay();
  if (closed.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ProgramUserName() << " cannot reach " << dir.path() << ": " << closed
                                       << " is closed to other users";
}

// Copies a built program into an installation (mode 0755), as
// scripts/lay-out.sh installs it: the program's user runs that copy, never
// the build's, which may lie where it can't go.
inline ::testing::AssertionResult InstallProgram(const std::string& built, const std::string& path) {
  std::error_code ec;
  fs::copy_file(built, path, fs::copy_options::overwrite_existing, ec);
  if (ec) return ::testing::AssertionFailure() << "cannot copy " << built << " to " << path << ": " << ec.message();
  if (chmod(path.c_str(), 0755) != 0) {
    return ::testing::AssertionFailure() << "cannot make " << path << " executable: " << strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

// How long a test waits for a program to start, or to take more of what is
// written to it, before it fails.
constexpr int kStartSeconds = 30;
constexpr int kWriteSeconds = 30;

// Starts program with argv and envp in a forked child that runs setup()
// first (standard streams, working directory, limits: async-signal-safe
// calls only; false when one failed, with errno set), then becomes the
// program's user and execs. A child that does not get as far as the
// program says why over a close-on-exec pipe, which closes unread when the
// exec succeeds: the result is then -1, the child is reaped, and *failure
// says "could not start PROGRAM as www-data: REASON" (or why the setup or
// the change of user failed). Otherwise the child's pid.
template <typename Setup>
pid_t StartProgramAs(const std::string& program, char* const argv[], char* const envp[], Setup setup,
                     std::string* failure) {
  const std::string user = ProgramUserName();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *failure = std::string("pipe: ") + strerror(errno);
    return -1;
  }
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    int why[2] = {kChildSetupFailed, 0};
    if (!setup()) {
      why[1] = errno;
    } else if (!DropToProgramUser()) {
      why[0] = kChildDropFailed;
      why[1] = errno;
    } else {
      execve(program.c_str(), argv, envp);
      why[0] = kChildExecFailed;
      why[1] = errno;
    }
    (void)!write(report[1], why, sizeof why);
    _exit(why[0]);
  }
  const int savedErrno = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    *failure = std::string("fork: ") + strerror(savedErrno);
    return -1;
  }
  int why[2] = {0, 0};
  ssize_t n = -1;
  struct pollfd ready = {report[0], POLLIN, 0};
  int polled;
  while ((polled = poll(&ready, 1, kStartSeconds * 1000)) < 0 && errno == EINTR) {
  }
  if (polled > 0) {
    while ((n = read(report[0], why, sizeof why)) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  if (n == 0) return pid;  // closed by the exec
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (n != static_cast<ssize_t>(sizeof why)) {
    *failure = "could not start " + program + " as " + user + ": no word from the child in " +
               std::to_string(kStartSeconds) + " s";
  } else if (why[0] == kChildExecFailed) {
    *failure = "could not start " + program + " as " + user + ": " + strerror(why[1]);
  } else if (why[0] == kChildDropFailed) {
    *failure = "could not become " + user + " to start " + program + ": " + strerror(why[1]);
  } else {
    *failure = "could not prepare the start of " + program + ": " + strerror(why[1]);
  }
  return -1;
}

// True when the child pid has ended (it is left to be reaped).
inline bool ChildEnded(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Writes data to fd, the program pid's standard input, without ever
// blocking: fd is made non-blocking, and the write fails when the program
// has ended before taking everything or has taken nothing for kWriteSeconds
// (a test that keeps the pipe's read end itself gets no EPIPE from a dead
// reader).
inline ::testing::AssertionResult WriteToProgram(int fd, pid_t pid, const std::string& data) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return ::testing::AssertionFailure() << "fcntl: " << strerror(errno);
  }
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(kWriteSeconds);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      deadline = Clock::now() + std::chrono::seconds(kWriteSeconds);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return ::testing::AssertionFailure() << "the program stopped reading after " << done << " of " << data.size()
                                           << " bytes: " << strerror(errno);
    }
    if (ChildEnded(pid)) {
      return ::testing::AssertionFailure() << "the program ended after reading " << done << " of " << data.size()
                                           << " bytes";
    }
    if (Clock::now() > deadline) {
      return ::testing::AssertionFailure() << "the program took nothing for " << kWriteSeconds << " s after "
                                           << done << " of " << data.size() << " bytes";
    }
    struct pollfd writable = {fd, POLLOUT, 0};
    (void)poll(&writable, 1, 100);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace e2e

#endif
