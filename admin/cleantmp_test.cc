// Tests of zemtaadmin clean-tmp: which names are upload files and reports, a
// cleaning pass over a real share in a temporary directory (live and ended
// processes, old and new reports, planted links), failures, and the
// sub-command on a laid-out installation with its configuration.
#include "admin/cleantmp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "admin/admin_testutil.h"
#include "testutil/testutil.h"

namespace {

using testutil::Exists;
using testutil::MakeDirs;
using admintest::Captured;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// The id of a process that has ended and been reaped.
pid_t EndedProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  EXPECT_GT(pid, 0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A child process that lives until the object is destroyed.
class LiveChild {
 public:
  LiveChild() {
    EXPECT_EQ(pipe(fds_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds_[1]);
      char c;
      while (read(fds_[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(fds_[0]);
  }
  ~LiveChild() {
    close(fds_[1]);  // the child reads the end of the pipe and ends
    waitpid(pid_, nullptr, 0);
  }
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;
  pid_t pid() const { return pid_; }

 private:
  int fds_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// Makes path (a link itself, not its target) last written days and a minute ago.
void Age(const std::string& path, int days) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - days * 86400L - 60;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void Put(const std::string& path, int days = -1) {
  WriteFile(path, "x");
  ASSERT_TRUE(Exists(path)) << path;
  if (days >= 0) Age(path, days);
}

std::string Upload(int n, pid_t pid) { return "tmp" + std::to_string(n) + "." + std::to_string(pid); }

TEST(CleanTmpNamesTest, UploadAndReportNames) {
  struct UploadCase {
    const char* name;
    pid_t pid;  // 0: not an upload file name
  } uploads[] = {
      {"tmp1.4711", 4711},
      {"tmp12.1", 1},
      {"tmp3.2147483647", INT_MAX},
      {"tmp.4711", 0},              // no index
      {"tmp1.", 0},                 // no process
      {"tmp1", 0},
      {"tmpa.1", 0},
      {"tmp1.47x", 0},
      {"tmp1.0", 0},                // no process 0 (kill would signal the group)
      {"tmp1.2147483648", 0},       // beyond any process id
      {"tmp1.04711", 0},            // the decoder writes no leading zero
      {"tmp01.4711", 0},
      {"tmp1.4711.txt", 0},
      {"tmp1.-1", 0},
      {"tmp1.+1", 0},
      {"Tmp1.4711", 0},
      {" tmp1.4711", 0},
      {"xtmp1.4711", 0},
  };
  for (const UploadCase& c : uploads) {
    pid_t pid = 0;
    EXPECT_EQ(IsUploadFileName(c.name, &pid), c.pid != 0) << c.name;
    if (c.pid != 0) {
      EXPECT_EQ(pid, c.pid) << c.name;
    }
  }
  EXPECT_FALSE(IsUploadFileName(nullptr, nullptr));

  struct ReportCase {
    const char* name;
    bool report;
  } reports[] = {
      {"err.123456784711.txt", true},
      {"err.12.txt", true},
      {"errsave.12.txt", true},      // "err" + the command
      {"errx.y.5.txt", true},
      {"err.txt", false},
      {"err..txt", false},
      {"err1.txt", false},
      {"err.12.TXT", false},
      {"err.12.txt.bak", false},
      {"err.1a.txt", false},
      {"er.12.txt", false},
      {"xerr.12.txt", false},
      {"Err.12.txt", false},
      {"tmp1.4711", false},
  };
  for (const ReportCase& c : reports) EXPECT_EQ(IsReportFileName(c.name), c.report) << c.name;
  EXPECT_FALSE(IsReportFileName(nullptr));
}

class CleanShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeDirs(Tmp()));
    ASSERT_TRUE(MakeDirs(outside_.path()));
  }

  std::string Share() const { return root_ / "share/"; }
  std::string Tmp() const { return Share() + "tmp/"; }

  int Clean(int days) { return CleanShareTmp(Share().c_str(), days, time(nullptr), &counts_, out_.stream(), err_.stream()); }

  testutil::ReachableTempDir root_;  // a user other than root works in it
  TempDir outside_;  // what links point to: must stay untouched
  CleanTmpCounts counts_;
  Captured out_;
  Captured err_;
};

TEST_F(CleanShareTest, RemovesUploadsOfEndedProcessesAndOldReports) {
  LiveChild child;
  const pid_t ended = EndedProcess();
  const pid_t self = getpid();
  const std::string user = Share() + "user/1j08d4ucvd69/tmp/";
  ASSERT_TRUE(MakeDirs(user));
  ASSERT_TRUE(MakeDirs(Tmp() + Upload(5, ended)));  // a directory of such a name
  WriteFile(outside_ / "target", "keep");
  ASSERT_EQ(symlink((outside_ / "target").c_str(), (Tmp() + Upload(4, ended)).c_str()), 0);
  ASSERT_EQ(symlink((outside_ / "target").c_str(), (Tmp() + "err.44.txt").c_str()), 0);
  Age(Tmp() + "err.44.txt", 30);

  struct Case {
    std::string path;
    int days;  // age; -1: now
    bool removed;
  } cases[] = {
      {Tmp() + Upload(1, ended), -1, true},
      {Tmp() + Upload(2, ended), 30, true},
      {Tmp() + Upload(1, self), 30, false},         // the test itself lives
      {Tmp() + Upload(3, child.pid()), 30, false},  // so does its child
      {Tmp() + Upload(1, ended) + ".bak", 30, false},
      {Tmp() + "err.1.txt", 8, true},
      {Tmp() + "errsave.22.txt", 8, true},
      {Tmp() + "err.3.txt", 6, false},  // younger than the days
      {Tmp() + "err.4.txt", -1, false},
      {Tmp() + "notes.txt", 30, false},
      {Share() + "err.5.txt", 30, false},  // not in a tmp/
      {user + "err.6.txt", 8, true},
      {user + "err.7.txt", 1, false},
      {user + Upload(1, ended), 30, false},  // uploads are written to the share's tmp/ only
  };
  for (const Case& c : cases) Put(c.path, c.days);

  EXPECT_EQ(Clean(7), 0) << err_.Text();
  for (const Case& c : cases) EXPECT_EQ(Exists(c.path), !c.removed) << c.path;
  EXPECT_EQ(counts_.uploads, 2);
  EXPECT_EQ(counts_.reports, 3);
  // Links and directories of such names are neither removed nor followed.
  struct stat st;
  EXPECT_EQ(lstat((Tmp() + Upload(4, ended)).c_str(), &st), 0);
  EXPECT_EQ(lstat((Tmp() + "err.44.txt").c_str(), &st), 0);
  EXPECT_EQ(ReadFile(outside_ / "target"), "keep");
  EXPECT_TRUE(Exists(Tmp() + Upload(5, ended)));

  const std::string out = out_.Text();
  EXPECT_NE(out.find("removed " + Tmp() + Upload(1, ended) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("removed " + user + "err.6.txt\n"), std::string::npos) << out;
  EXPECT_EQ(err_.Text(), "");

  // Days 0: every report written before now.
  EXPECT_EQ(Clean(0), 0);
  EXPECT_FALSE(Exists(Tmp() + "err.3.txt"));
  EXPECT_FALSE(Exists(user + "err.7.txt"));
}

TEST_F(CleanShareTest, DirectoryLinksAreNotFollowedAndSaid) {
  const pid_t ended = EndedProcess();
  // Links in place of the user directories lead outside the share.
  ASSERT_TRUE(MakeDirs(outside_ / "1j08d4ucvd6a/tmp"));
  Put(outside_ / "1j08d4ucvd6a/tmp/err.1.txt", 30);
  Put(outside_ / ("1j08d4ucvd6a/tmp/" + Upload(1, ended)), 30);
  ASSERT_TRUE(MakeDirs(Share() + "user/1j08d4ucvd6b"));
  ASSERT_EQ(symlink((outside_ / "1j08d4ucvd6a").c_str(), (Share() + "user/1j08d4ucvd6a").c_str()), 0);
  ASSERT_EQ(symlink((outside_ / "1j08d4ucvd6a/tmp").c_str(), (Share() + "user/1j08d4ucvd6b/tmp").c_str()), 0);
  // Names that are no user id are not looked into.
  ASSERT_TRUE(MakeDirs(Share() + "user/a.b/tmp"));
  Put(Share() + "user/a.b/tmp/err.1.txt", 30);
  // What is not behind a link is still cleaned.
  ASSERT_TRUE(MakeDirs(Share() + "user/1j08d4ucvd6e/tmp"));
  Put(Share() + "user/1j08d4ucvd6e/tmp/err.1.txt", 30);
  Put(Tmp() + Upload(1, ended));

  EXPECT_EQ(Clean(7), kCleanIncomplete);
  EXPECT_TRUE(Exists(outside_ / "1j08d4ucvd6a/tmp/err.1.txt"));
  EXPECT_TRUE(Exists(outside_ / ("1j08d4ucvd6a/tmp/" + Upload(1, ended))));
  EXPECT_TRUE(Exists(Share() + "user/a.b/tmp/err.1.txt"));
  EXPECT_FALSE(Exists(Share() + "user/1j08d4ucvd6e/tmp/err.1.txt"));
  EXPECT_FALSE(Exists(Tmp() + Upload(1, ended)));
  const std::string err = err_.Text();
  EXPECT_NE(err.find("not a directory (links are not followed): " + Share() + "user/1j08d4ucvd6a:"), std::string::npos) << err;
  EXPECT_NE(err.find("not a directory (links are not followed): " + Share() + "user/1j08d4ucvd6b/tmp:"), std::string::npos)
      << err;

  // The share's own tmp/ as a link.
  TempDir other;
  ASSERT_TRUE(MakeDirs(other / "share"));
  ASSERT_EQ(symlink((outside_ / "1j08d4ucvd6a/tmp").c_str(), (other / "share/tmp").c_str()), 0);
  CleanTmpCounts counts;
  Captured out, errors;
  EXPECT_EQ(CleanShareTmp((other / "share/").c_str(), 7, time(nullptr), &counts, out.stream(), errors.stream()),
            kCleanIncomplete);
  EXPECT_TRUE(Exists(outside_ / ("1j08d4ucvd6a/tmp/" + Upload(1, ended))));
  EXPECT_NE(errors.Text().find(other / "share/tmp:"), std::string::npos) << errors.Text();
}

TEST_F(CleanShareTest, FailuresAreSaidAndTheRestIsDone) {
  const pid_t ended = EndedProcess();
  Put(Tmp() + Upload(1, ended));
  Put(Tmp() + "err.1.txt", 30);
  ASSERT_TRUE(MakeDirs(Share() + "user/1j08d4ucvd69/tmp"));
  Put(Share() + "user/1j08d4ucvd69/tmp/err.2.txt", 30);
  // The share's tmp/ can be read but not written. Root may write anyway:
  // the cleaning then runs in a child as an unprivileged user.
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Tmp().c_str(), 0555), 0);
  FILE* errFile = tmpfile();
  ASSERT_NE(errFile, nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    const uid_t nobody = 65534;
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
    CleanTmpCounts counts;
    FILE* devNull = fopen("/dev/null", "w");
    int rc = CleanShareTmp(Share().c_str(), 7, time(nullptr), &counts, devNull, errFile);
    fflush(errFile);
    _exit(rc == kCleanIncomplete && counts.uploads == 0 && counts.reports == 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  rewind(errFile);
  std::string err;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, errFile)) > 0) err.append(buffer, n);
  fclose(errFile);
  EXPECT_NE(err.find("cannot remove " + Tmp() + Upload(1, ended) + ": Permission denied"), std::string::npos)
      << err;
  EXPECT_NE(err.find("cannot remove " + Tmp() + "err.1.txt: Permission denied"), std::string::npos) << err;
  EXPECT_TRUE(Exists(Tmp() + Upload(1, ended)));
  ASSERT_EQ(chmod(Tmp().c_str(), 0755), 0);

  // A share that is not there.
  EXPECT_EQ(CleanShareTmp((root_ / "nosuch/").c_str(), 7, time(nullptr), &counts_, out_.stream(), err_.stream()),
            kCleanIncomplete);
  EXPECT_NE(err_.Text().find("cannot open the share directory " + (root_ / "nosuch/")), std::string::npos);
}

// The sub-command on an installation: PROGRAM_DIR/zemtadata/app and the share.
class CleanTmpCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeDirs(Tmp())); }

  std::string Share() const { return inst_.path() + "/zemtadata/share/"; }
  std::string Tmp() const { return Share() + "tmp/"; }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "clean-tmp");
    const testutil::ProgramResult r = admintest::RunAdmin(args);
    out_ = r.out;
    err_ = r.err;
    return r.status;
  }

  TempDir inst_;
  std::string out_, err_;
};

TEST_F(CleanTmpCommandTest, DaysFromOptionConfigurationOrDefault) {
  const pid_t ended = EndedProcess();
  WriteFile(inst_ / "zemtadata/app", "docroot=/zemtaroot/\r\ntempdelday=3\r\n");
  Put(Tmp() + Upload(1, ended));
  Put(Tmp() + "err.2.txt", 2);
  Put(Tmp() + "err.4.txt", 4);
  EXPECT_EQ(Run({inst_.path()}), kAdminExitOk) << err_;
  EXPECT_FALSE(Exists(Tmp() + Upload(1, ended)));
  EXPECT_TRUE(Exists(Tmp() + "err.2.txt"));
  EXPECT_FALSE(Exists(Tmp() + "err.4.txt"));
  EXPECT_EQ(out_, "removed " + Tmp() + "err.4.txt\nremoved " + Tmp() + Upload(1, ended) +
                      "\nclean-tmp: removed 1 upload file(s) of ended processes and 1 report(s) older "
                      "than 3 day(s) in " +
                      Share() + "\n")
      << out_;

  // The option wins over the configuration.
  EXPECT_EQ(Run({"--days", "1", inst_.path()}), kAdminExitOk) << err_;
  EXPECT_FALSE(Exists(Tmp() + "err.2.txt"));

  // Neither: a week. An empty value counts as none.
  for (const char* config : {"docroot=/zemtaroot/\r\n", "tempdelday=\r\n"}) {
    SCOPED_TRACE(config);
    WriteFile(inst_ / "zemtadata/app", config);
    Put(Tmp() + "err.6.txt", 6);
    Put(Tmp() + "err.8.txt", 8);
    EXPECT_EQ(Run({"--", inst_.path()}), kAdminExitOk) << err_;
    EXPECT_TRUE(Exists(Tmp() + "err.6.txt"));
    EXPECT_FALSE(Exists(Tmp() + "err.8.txt"));
    EXPECT_NE(out_.find("older than 7 day(s)"), std::string::npos) << out_;
  }

  // A configured age that is no number of days is an error, not a guess.
  WriteFile(inst_ / "zemtadata/app", "tempdelday=7d\r\n");
  Put(Tmp() + "err.30.txt", 30);
  EXPECT_EQ(Run({inst_.path()}), kAdminExitFailed);
  EXPECT_NE(err_.find("tempdelday=7d in " + inst_.path() + "/zemtadata/app is not a number of days"),
            std::string::npos)
      << err_;
  EXPECT_TRUE(Exists(Tmp() + "err.30.txt"));
  // Without any configuration file: the default.
  ASSERT_EQ(remove((inst_ / "zemtadata/app").c_str()), 0);
  EXPECT_EQ(Run({"--days=10", inst_.path()}), kAdminExitOk) << err_;
  EXPECT_FALSE(Exists(Tmp() + "err.30.txt"));
}

TEST_F(CleanTmpCommandTest, SharePathFileMovesTheShare) {
  const pid_t ended = EndedProcess();
  TempDir other;
  ASSERT_TRUE(MakeDirs(other / "tmp"));
  WriteFile(inst_ / "zemtasharepath", "share=" + other.path() + "\r\n");
  Put(other / ("tmp/" + Upload(1, ended)));
  Put(Tmp() + Upload(2, ended));
  EXPECT_EQ(Run({inst_.path()}), kAdminExitOk) << err_;
  EXPECT_FALSE(Exists(other / ("tmp/" + Upload(1, ended))));
  EXPECT_TRUE(Exists(Tmp() + Upload(2, ended)));
  EXPECT_NE(out_.find(" in " + other.path() + "/\n"), std::string::npos) << out_;
}

TEST_F(CleanTmpCommandTest, ArgumentErrors) {
  WriteFile(inst_ / "file", "x");
  TempDir empty;  // a directory without an installation: no share
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // on standard error
  } cases[] = {
      {{}, kAdminExitUsage, "the program directory is missing"},
      {{""}, kAdminExitUsage, "the program directory is missing"},
      {{"--days"}, kAdminExitUsage, "--days needs a number of days"},
      {{"--days", "x", inst_.path()}, kAdminExitUsage, "not: x"},
      {{"--days", "36501", inst_.path()}, kAdminExitUsage, "not: 36501"},
      {{"--days", "-1", inst_.path()}, kAdminExitUsage, "not: -1"},
      {{"--days=", inst_.path()}, kAdminExitUsage, "--days takes"},
      {{"--bogus", inst_.path()}, kAdminExitUsage, "unknown option: --bogus"},
      {{inst_.path(), inst_.path()}, kAdminExitUsage, "one program directory only"},
      {{inst_ / "nosuch"}, kAdminExitFailed, "no program directory"},
      {{inst_ / "file"}, kAdminExitFailed, "is not a directory"},
      {{empty.path()}, kAdminExitFailed, "cannot open the share directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(Run(c.args), c.status);
    EXPECT_NE(err_.find(c.said), std::string::npos) << err_;
  }
  EXPECT_EQ(Run({"--help"}), kAdminExitOk);
  EXPECT_EQ(out_.rfind("usage: zemtaadmin clean-tmp [--days N] PROGRAM_DIR\n", 0), 0u) << out_;
}

}  // namespace
