#include "cmsapp/cmsapp.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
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
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(testutil::ReadFile(path).find("-20052:E:Cannot open\r\n"), std::string::npos);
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

// Regression: on a full disk the report was created and left empty (or cut
// short) in the share's tmp/, and nothing said why.
TEST_F(CMSAppTest, AReportTheDiskCutsShortIsRemovedAndSaidOnStandardError) {
  RecordingApp app(tmp_.path());
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  std::string share = CMSioObjApp::GetShareDir();
  ASSERT_TRUE(testutil::MakeDirs(share));
  int status = testutil::RunWithSmallDisk(share, 64 * 1024, [&] {
    EXPECT_TRUE(testutil::MakeDirs(share + "tmp"));
    EXPECT_TRUE(testutil::FillDisk(share, 0));
    ErrorLog("[%s:%d]", "CMSApp", 580);
    testing::internal::CaptureStderr();
    app.Report(-20052, "Cannot open", "E,Cannot open");
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("not written"), std::string::npos) << said;
    EXPECT_NE(said.find(strerror(ENOSPC)), std::string::npos) << said;
    EXPECT_NE(said.find("-20052:E:Cannot open"), std::string::npos) << said;
    EXPECT_EQ(testutil::ListDir(share + "tmp"), std::vector<std::string>{});
    EXPECT_STREQ(CMSioObjApp::GetErrorText(), "");
    // With room again, the next report is written whole.
    EXPECT_EQ(unlink((share + "filler").c_str()), 0);
    app.Report(-20052, "Cannot open", "E,Cannot open");
    std::vector<std::string> reports = testutil::ListDir(share + "tmp");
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

}  // namespace
