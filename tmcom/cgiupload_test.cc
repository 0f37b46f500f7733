#include "tmcom/cgiupload.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

using testutil::TempDir;
using testutil::ListDir;

// Runs body in a forked child, so that the handlers it installs and the
// signal it may raise stay there; returns the child's wait status.
template <typename Body>
int InChild(Body body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    _exit(body());
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

bool DiedBy(int status, int signalNumber) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status; }

// Registers and creates the file dir/tmp<n>.1; false on any failure.
bool MakeUpload(const std::string& dir, int n) {
  const std::string path = dir + "/tmp" + std::to_string(n) + ".1";
  if (cgiUploadRegister(path.c_str()) != 0) return false;
  const int fd = cgiUploadCreate(path.c_str());
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST(CgiUploadList, HandlerRemovesWhatIsListedInAnyOrder) {
  // Paths are left out first to last (release of a set), last first (a
  // failed decode) and at random (merged query parameters), with the table
  // rebuilt on the way; the signal then finds exactly the rest.
  TempDir dir;
  const int status = InChild([&] {
    std::mt19937 rng(11);
    std::vector<int> listed;
    for (int n = 1; n <= 3000; ++n) {
      if (!MakeUpload(dir.path(), n)) return 1;
      listed.push_back(n);
    }
    auto leaveOut = [&](size_t at) {
      cgiUploadRemove((dir.path() + "/tmp" + std::to_string(listed[at]) + ".1").c_str());
      listed.erase(listed.begin() + static_cast<long>(at));
    };
    for (int i = 0; i < 500; ++i) leaveOut(0);
    for (int i = 0; i < 500; ++i) leaveOut(listed.size() - 1);
    for (int i = 0; i < 1000; ++i) leaveOut(rng() % listed.size());
    for (int n = 3001; n <= 5000; ++n) {
      if (!MakeUpload(dir.path(), n)) return 2;
      listed.push_back(n);
      if (n % 3 == 0) leaveOut(rng() % listed.size());
    }
    if (cgiUploadCount() != static_cast<int>(listed.size())) return 3;
    if (ListDir(dir.path()).size() != listed.size()) return 4;
    // Leaving out what was never listed changes nothing but the file.
    cgiUploadRemove((dir.path() + "/never-listed").c_str());
    if (cgiUploadCount() != static_cast<int>(listed.size())) return 5;
    raise(SIGTERM);
    return 6;
  });
  EXPECT_TRUE(DiedBy(status, SIGTERM)) << "status " << status;
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

TEST(CgiUploadList, ForkedChildLeavesItsParentsFilesAlone) {
  TempDir dir;
  const int status = InChild([&] {
    if (!MakeUpload(dir.path(), 1)) return 1;
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      raise(SIGTERM);
      _exit(2);
    }
    int childStatus = 0;
    waitpid(grandchild, &childStatus, 0);
    if (!DiedBy(childStatus, SIGTERM)) return 3;
    return testutil::Exists(dir / "tmp1.1") ? 0 : 4;
  });
  EXPECT_EQ(ExitCode(status), 0);
}

TEST(CgiUploadList, OnlyDefaultDispositionsAreTaken) {
  TempDir dir;
  const int status = InChild([&] {
    struct sigaction own;
    memset(&own, 0, sizeof own);
    own.sa_handler = [](int) {};
    sigaction(SIGHUP, &own, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, SIG_DFL);
    struct sigaction current;
    sigaction(SIGTERM, nullptr, &current);
    if (current.sa_handler != SIG_DFL) return 1;  // nothing listed yet, nothing caught
    if (!MakeUpload(dir.path(), 1)) return 2;
    sigaction(SIGHUP, nullptr, &current);
    if (current.sa_handler != own.sa_handler) return 3;
    sigaction(SIGPIPE, nullptr, &current);
    if (current.sa_handler != SIG_IGN) return 4;
    for (int s : {SIGTERM, SIGINT}) {
      sigaction(s, nullptr, &current);
      if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) return 5;
    }
    raise(SIGINT);
    return 6;
  });
  EXPECT_TRUE(DiedBy(status, SIGINT)) << "status " << status;
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

// Regression: a symbolic link planted at an upload file's name made the
// upload overwrite the link's target.
TEST(CgiUploadCreate, NeverFollowsLinksNorReusesFiles) {
  TempDir dir;
  const std::string target = dir / "target";
  const std::string path = dir / "up/tmp1.1";
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool created;
  } cases[] = {
      {"missing directory", [&] { TempDir::RemoveAll(dir / "up"); }, true},
      {"free name", [] {}, true},
      {"stale file", [&] { testutil::WriteFile(path, "stale"); }, true},
      {"link to a file", [&] { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }, true},
      {"dangling link", [&] { ASSERT_EQ(symlink((dir / "nowhere").c_str(), path.c_str()), 0); }, true},
      {"directory in the way", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir::RemoveAll(dir / "up");
    ASSERT_TRUE(testutil::MakeDirs(dir / "up"));
    testutil::WriteFile(target, "keep me");
    c.plant();
    const int fd = cgiUploadCreate(path.c_str());
    EXPECT_EQ(fd >= 0, c.created);
    if (fd < 0) continue;
    EXPECT_EQ(write(fd, "new", 3), 3);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testutil::ReadFile(path), "new");
    EXPECT_EQ(testutil::ReadFile(target), "keep me");
  }
}

}  // namespace
