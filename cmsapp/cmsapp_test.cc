#include "cmsapp/cmsapp.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmsreport.h"
#include "testutil/testutil.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;

// Records the run sequence; each step's result is set by the test.
class RecordingApp : public CMSApp {
 public:
  explicit RecordingApp(std::string dir) : dir_(std::move(dir)) {}

  int GetProgramLocation(int, char**, char* dir, int size) override {
    snprintf(dir, static_cast<size_t>(size), "%s", dir_.c_str());
    return 0;
  }
  int Main(int, char**) override {
    calls.push_back("Main");
    return mainResult;
  }
  int AfterMain() override {
    calls.push_back("AfterMain");
    return afterMainResult;
  }
  int Terminate(int status) override {
    calls.push_back("Terminate:" + std::to_string(status));
    return CMSApp::Terminate(status);
  }
  void Exit(int status) override {
    calls.push_back("Exit:" + std::to_string(status));
    configAtExit = CMSioObjApp::GetBaseDir() != nullptr;
    CMSApp::Exit(status);
  }
  void Report(int code, const char* message, const char* kind) { WriteReport(code, message, kind); }

  std::vector<std::string> calls;
  int mainResult = 0;
  int afterMainResult = 0;
  bool configAtExit = false;

 private:
  std::string dir_;
};

class CMSAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((tmp_ / "zemtalocal").c_str(), 0777);
    mkdir((tmp_ / "zemtalocal/ja").c_str(), 0777);
    WriteFile(tmp_ / "zemtalocal/ja/carddb", "card=1\r\n");
    WriteFile(tmp_ / "zemtalocal/ja/message",
              "-20052=E,Cannot open\r\n-5=E,\r\n-6=plain text\r\n");
  }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }
  TempDir tmp_;
};

TEST_F(CMSAppTest, RunSequenceFinishedMeansNoError) {
  RecordingApp app(tmp_.path());
  app.mainResult = kFinished;
  EXPECT_EQ(app.Run(0, nullptr), 0);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"Main", "Terminate:0", "Exit:0"}));
  EXPECT_TRUE(app.configAtExit);
  EXPECT_EQ(CMSioObjApp::GetBaseDir(), nullptr);  // released by Exit
}

TEST_F(CMSAppTest, RunSequencePassesFailuresOn) {
  RecordingApp ok(tmp_.path());
  ok.afterMainResult = -7;
  EXPECT_EQ(ok.Run(0, nullptr), 0);  // no database open: Terminate gives 0
  EXPECT_EQ(ok.calls, (std::vector<std::string>{"Main", "AfterMain", "Terminate:-7", "Exit:0"}));

  // No "carddb" for the language: Initialize fails, Main is skipped.
  unlink((tmp_ / "zemtalocal/ja/carddb").c_str());
  RecordingApp broken(tmp_.path());
  EXPECT_EQ(broken.Run(0, nullptr), 0);
  EXPECT_EQ(broken.calls, (std::vector<std::string>{"Terminate:-10028", "Exit:0"}));
}

TEST_F(CMSAppTest, LookupMessage) {
  RecordingApp app(tmp_.path());
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  struct Case {
    int code;
    const char* text;
    const char* kind;  // "" when left alone
  } cases[] = {
      {-20052, "Cannot open", "E,Cannot open"},
      {-5, "E,", ""},          // two characters: taken whole
      {-6, "plain text", ""},  // no kind letter
      {-99999, "-99999", ""},  // unknown: its own decimal text
  };
  for (const Case& c : cases) {
    CMSString text, kind;
    bool flag = true;
    app.LookupMessage(c.code, &text, &kind, &flag);
    EXPECT_STREQ(text.GetText(), c.text) << c.code;
    EXPECT_STREQ(kind.GetText(), c.kind) << c.code;
    EXPECT_FALSE(flag);
  }
  app.LookupMessage(-20052, nullptr, nullptr, nullptr);  // no output: nothing happens
}

TEST_F(CMSAppTest, WriteReportCollectsErrorEntries) {
  RecordingApp app(tmp_.path());
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  ErrorLog("[%s:%d]", "CMSApp", 580);
  char trace[kLogPathMax + 1];
  std::string before = tmp_ / "trace.txt";
  SetTraceLogFile(before.c_str(), nullptr);
  app.Report(-20052, "Cannot open", "E,Cannot open");
  app.Report(-6, "plain", "");

  std::string dir = std::string(CMSioObjApp::GetShareDir()) + "tmp";
  std::vector<std::string> reports;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("err.", 0) == 0) reports.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  ASSERT_FALSE(reports.empty());
  std::string all;
  for (const std::string& r : reports) all += testutil::ReadFile(r);
  EXPECT_NE(all.find("-20052:E:Cannot open\r\n"), std::string::npos);
  EXPECT_NE(all.find("5b434d534170703a3538305d\r\n"), std::string::npos);
  EXPECT_NE(all.find("-6::plain\r\n"), std::string::npos);
  EXPECT_STREQ(CMSioObjApp::GetErrorText(), "");
  SetTraceLogFile(nullptr, trace);
  EXPECT_EQ(before, trace);  // the previous trace log was restored
  // The previous trace log got only the directory creation traces.
  EXPECT_EQ(testutil::ReadFile(before).find("Cannot open"), std::string::npos);
}

// Regressions: reports were created 0644 by opening the path as it was, so a
// link planted at the next report's name made the report overwrite the
// link's target, and anyone could read the request details in them.
TEST_F(CMSAppTest, ReportFilesAreOwnerOnlyAndNeverFollowALink) {
  RecordingApp app(tmp_.path());
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  std::string dir = std::string(CMSioObjApp::GetShareDir()) + "tmp";
  ASSERT_TRUE(testutil::MakeDirs(dir));
  ClockPinTicks(4242);
  std::string path = dir + "/err.4242" + std::to_string(getpid()) + ".txt";
  std::string target = tmp_ / "target";
  testutil::WriteFile(target, "precious");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  app.Report(-20052, "Cannot open", "E,Cannot open");
  ClockPinTicks(0);
  EXPECT_EQ(testutil::ReadFile(target), "precious");
  // A name that is taken is left as it is: the report takes the next tick's.
  const std::string next = dir + "/err.4243" + std::to_string(getpid()) + ".txt";
  struct stat st;
  ASSERT_EQ(lstat(next.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(testutil::ReadFile(next).find("-20052:E:Cannot open\r\n"), std::string::npos);
}

// Regression: a report that could not be written vanished without a trace.
TEST_F(CMSAppTest, AReportThatCannotBeWrittenIsSaidOnStandardError) {
  RecordingApp app(tmp_.path());
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  // The temporary directory is a file: nothing can be created below it.
  std::string share = CMSioObjApp::GetShareDir();
  ASSERT_TRUE(testutil::MakeDirs(share));
  testutil::WriteFile(share + "tmp", "not a directory");
  ErrorLog("[%s:%d]", "CMSApp", 580);
  testing::internal::CaptureStderr();
  app.Report(-20052, "Cannot open", "E,Cannot open");
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("not written"), std::string::npos) << said;
  EXPECT_NE(said.find("-20052:E:Cannot open"), std::string::npos) << said;
  EXPECT_STREQ(CMSioObjApp::GetErrorText(), "");
}

// The report files in the share's tmp/.
std::vector<std::string> ShareReports() {
  std::vector<std::string> reports;
  for (const std::string& name : testutil::ListDir(std::string(CMSioObjApp::GetShareDir()) + "tmp")) {
    if (IsReportFileName(name.c_str())) reports.push_back(name);
  }
  return reports;
}

// Regression: on a full disk the report was created and left empty (or cut
// short) in the share's tmp/, and nothing said why.
TEST_F(CMSAppTest, AReportTheDiskCutsShortIsRemovedAndSaidOnStandardError) {
  RecordingApp app(tmp_.path());
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  std::string share = CMSioObjApp::GetShareDir();
  ASSERT_TRUE(testutil::MakeDirs(share));
  int status = testutil::RunWithSmallDisk(share, 64 * 1024, [&] {
    EXPECT_TRUE(testutil::MakeDirs(share + "tmp"));
    // The reports' budget keeps its state beside them, rewritten for each
    // report: the disk keeps room for that (a page), and the report, longer
    // than a page, is what it cuts short.
    app.Report(-20052, "Cannot open", "E,Cannot open");
    for (const std::string& name : ShareReports()) EXPECT_EQ(unlink((share + "tmp/" + name).c_str()), 0);
    EXPECT_TRUE(testutil::FillDisk(share, 4096));
    const std::string detail(400, 'x');
    for (int i = 0; i < 20; ++i) ErrorLog("[%s:%d] detail=[%s]", "CMSApp", 580, detail.c_str());
    testing::internal::CaptureStderr();
    app.Report(-20052, "Cannot open", "E,Cannot open");
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("not written"), std::string::npos) << said;
    EXPECT_NE(said.find(strerror(ENOSPC)), std::string::npos) << said;
    EXPECT_NE(said.find("-20052:E:Cannot open"), std::string::npos) << said;
    EXPECT_EQ(ShareReports(), std::vector<std::string>{});
    EXPECT_STREQ(CMSioObjApp::GetErrorText(), "");
    // With room again, the next report is written whole.
    EXPECT_EQ(unlink((share + "filler").c_str()), 0);
    app.Report(-20052, "Cannot open", "E,Cannot open");
    std::vector<std::string> reports = ShareReports();
    EXPECT_EQ(reports.size(), 1u);
    if (reports.size() == 1) {
      EXPECT_NE(testutil::ReadFile(share + "tmp/" + reports[0]).find("-20052:E:Cannot open\r\n"),
                std::string::npos);
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (status == testutil::kNoSmallDisk) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(status, 0);
}

// Regression: every request refused for want of a session left a report
// file, so anyone could fill the disk from outside. A client's normal lot
// writes no file; its entries reach standard error while the trace log is
// on ("errlogfname" holding today's date), and go nowhere otherwise.
TEST_F(CMSAppTest, ClientOutcomesWriteNoReport) {
  struct Case {
    int code;
    bool report;
  } cases[] = {
      {kErrNotAuth, false},      {kErrCrossOrigin, false}, {kErrTooManyParts, false},
      {kErrTooManyFiles, false}, {kErrXmlName, true},      {kErrMultipart, true},
  };
  char today[16];
  time_t now = time(nullptr);
  strftime(today, sizeof today, "%Y%m%d", localtime(&now));
  ASSERT_TRUE(testutil::MakeDirs(tmp_ / "zemtadata"));
  unsigned ticks = 100;  // a report name of its own for each report
  for (bool traced : {false, true}) {
    WriteFile(tmp_ / "zemtadata/app", traced ? "errlogfname=" + (tmp_ / "trace") + today + ".txt\r\n" : "");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.code) + (traced ? " traced" : ""));
      RecordingApp app(tmp_.path());
      ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
      EXPECT_EQ(CMSioObjApp::IsTraceOn(), traced);
      ClockPinTicks(++ticks);
      const size_t before = ShareReports().size();
      ErrorLog("[%s:%d] reason=[%s]", "CMSAppCgi", 7, "test");
      testing::internal::CaptureStderr();
      app.Report(c.code, "Refused", "W,Refused");
      std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(ShareReports().size(), before + (c.report ? 1 : 0));
      EXPECT_STREQ(CMSioObjApp::GetErrorText(), "");
      if (c.report || !traced) {
        EXPECT_EQ(said, "");
      } else {
        EXPECT_EQ(said, "zemta: refused request; " + std::to_string(c.code) + ":W:Refused\nzemta:   " +
                            testutil::Hex("[CMSAppCgi:7] reason=[test]") + "\n");
      }
      CMSioObjApp::ReleaseConfig();
    }
  }
  ClockPinTicks(0);
  SetTraceLogFile(nullptr, nullptr);
}

// Report files have a budget across processes: at most "reportperminute"
// per minute, and none while the directory holds "reportdirmax" KiB of
// them. Past it the report is said on standard error once that minute and
// dropped after that; the next minute has a budget again.
TEST_F(CMSAppTest, ReportsStayWithinTheirBudget) {
  ASSERT_TRUE(testutil::MakeDirs(tmp_ / "zemtadata"));
  WriteFile(tmp_ / "zemtadata/app", "reportperminute=3\r\nreportdirmax=1\r\n");
  const time_t minute = 1700000040;  // the start of a minute
  struct Step {
    time_t at;
    size_t reports;     // report files afterwards
    const char* said;   // what standard error got ("" nothing)
  } steps[] = {
      {minute, 1, ""},
      {minute + 20, 2, ""},
      {minute + 59, 3, ""},
      {minute + 59, 3, "zemta: report budget spent"},
      {minute + 59, 3, ""},
      {minute + 60, 4, ""},                             // the next minute
      {minute + 61, 4, "zemta: report budget spent"},   // 1 KiB of reports now in the directory
      {minute + 62, 4, ""},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n++);
    ClockPinTime(s.at);
    ClockPinTicks(static_cast<unsigned>(1000 + n));  // a name of its own for each report
    RecordingApp app(tmp_.path());
    ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
    if (n == 7) {
      // The reports so far hold a KiB (reportdirmax=1).
      WriteFile(std::string(CMSioObjApp::GetShareDir()) + "tmp/errpad.1.txt", std::string(1024, 'x'));
    }
    ErrorLog("[%s:%d]", "CMSApp", 1);
    testing::internal::CaptureStderr();
    app.Report(-20052, "Cannot open", "E,Cannot open");
    std::string said = testing::internal::GetCapturedStderr();
    size_t padding = n >= 7 ? 1 : 0;
    EXPECT_EQ(ShareReports().size(), s.reports + padding);
    if (*s.said) {
      EXPECT_EQ(said.compare(0, strlen(s.said), s.said), 0) << said;
      EXPECT_NE(said.find("-20052:E:Cannot open\n"), std::string::npos) << said;
      EXPECT_NE(said.find(testutil::Hex("[CMSApp:1]")), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    EXPECT_STREQ(CMSioObjApp::GetErrorText(), "");
    CMSioObjApp::ReleaseConfig();
  }
  ClockPinTime(0);
  ClockPinTicks(0);
  // The budget's own files are no reports.
  std::vector<std::string> kept = testutil::ListDir(tmp_ / "zemtadata/share/tmp");
  EXPECT_NE(std::find(kept.begin(), kept.end(), kReportBudgetFile), kept.end());
}

// Processes that fail at the same moment share one budget: eight at once,
// five reports each, leave at most the minute's ten report files.
TEST_F(CMSAppTest, ConcurrentProcessesShareTheBudget) {
  ASSERT_TRUE(testutil::MakeDirs(tmp_ / "zemtadata"));
  WriteFile(tmp_ / "zemtadata/app", "reportperminute=10\r\n");
  ClockPinTime(1700000040);
  PlatformSetSleepHook([](int) { usleep(2000); });  // lock retries a moment apart, not seconds
  constexpr int kProcesses = 8;
  constexpr int kReportsEach = 5;
  const std::string said = tmp_ / "stderr";
  std::vector<pid_t> children;
  fflush(nullptr);
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    if (child == 0) {
      int fd = open(said.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(2);
      for (int i = 0; i < kReportsEach; ++i) {
        RecordingApp app(tmp_.path());
        if (CMSioObjApp::LoadConfig(tmp_.path().c_str()) != 0) _exit(3);
        ClockPinTicks(static_cast<unsigned>(100 + i));  // the process id makes the names differ
        app.Report(-20052, "Cannot open", "E,Cannot open");
        CMSioObjApp::ReleaseConfig();
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  PlatformSetSleepHook(nullptr);
  ClockPinTime(0);
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  const size_t reports = ShareReports().size();
  EXPECT_GE(reports, 1u);
  EXPECT_LE(reports, 10u);
  // Over the budget it was said once, whoever said it.
  std::string text = testutil::ReadFile(said);
  size_t spent = 0;
  for (size_t at = text.find("report budget spent"); at != std::string::npos;
       at = text.find("report budget spent", at + 1)) {
    ++spent;
  }
  EXPECT_LE(spent, 1u) << text;
}

}  // namespace
