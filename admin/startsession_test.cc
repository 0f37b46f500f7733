// Tests of zemtaadmin start-session: the session it starts is one the CGI
// frame opens and authenticates as the user (with the password given on
// standard input or in a file, never on the command line), its token and
// URL are what it says (the installation's URL of the program, or the one
// given), refused arguments have their exit statuses, purging spares the
// sessions younger than a full day unless asked, and run as root it leaves
// files the web server's user owns.
#include "admin/startsession.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "admin/admin_testutil.h"
#include "cmsappcgi/cmsappcgi.h"
#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmssessiontoken.h"
#include "testutil/testutil.h"

namespace {

constexpr char kBaseUrl[] = "http://127.0.0.1:18080/cgi-bin/";

using admintest::AdminExecutable;
using admintest::Installation;
using admintest::RunAdmin;
using testutil::ProgramResult;
using testutil::ReadFile;
using testutil::ScopedEnv;
using testutil::WriteFile;

class SessionApp : public CMSAppCgi {
 public:
  int AfterMain() override { return 0; }
};

class StartSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(inst_.Create(), kAdminExitOk);
    user_ = inst_.AddUser({"--login", "taro"});
    ASSERT_NE(user_, "");
    // As scripts/lay-out.sh records it.
    WriteFile(inst_.program() + "/zemtadata/app", "; laid out\r\ncgiurl=" + std::string(kBaseUrl) + "\r\n");
  }
  void TearDown() override {
    CMSioObjApp::ReleaseConfig();
    ClockPinTime(0);
  }

  // The session files below the share (lock files left out).
  std::vector<std::string> SessionFiles() {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(inst_.share() + "session", error)) {
      std::string path = entry.path().string();
      if (entry.is_regular_file() && path.compare(path.size() - 3, 3, ".lk") != 0) found.push_back(path);
    }
    return found;
  }
  // What the frame makes of the token, as the cookie "zemtasid": the user
  // and password it authenticates, or the failure.
  std::string Authenticate(const std::string& token) {
    EXPECT_EQ(CMSioObjApp::LoadConfig(inst_.program().c_str()), 0);
    ScopedEnv cookie("HTTP_COOKIE", ("zemtasid=" + token).c_str());
    SessionApp app;
    CMSString userId, password;
    std::string result;
    if (app.ReadSession(&userId, &password) != 1) {
      result = "no session user";
    } else if (app.CMSApp::Main(0, nullptr) != 0) {
      result = "no database";
    } else if (int rc = app.AuthenticateUser(&userId, &password); rc != 0) {
      result = "not authenticated: " + std::to_string(rc);
    } else {
      const char* current = nullptr;
      EXPECT_EQ(CMSioObjApp::GetCurrentUserId(&current), 0);
      result = std::string(current) + " password=[" + CMSioObjApp::GetCurrentPassword() + "]";
    }
    CMSioObjApp::ReleaseConfig();
    return result;
  }

  Installation inst_;
  std::string user_;
};

TEST_F(StartSessionTest, TheSessionAuthenticatesAsTheUser) {
  ProgramResult r = RunAdmin({"start-session", user_, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  const size_t newline = r.out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string token = r.out.substr(0, newline);
  EXPECT_EQ(r.out, token + "\n" + kBaseUrl + "zemtajsxml.exe?rssid=" + token + "\n");

  std::vector<std::string> files = SessionFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string file = ReadFile(files[0]);
  EXPECT_EQ(file.rfind("userid=" + user_ + "\r\npwd=", 0), 0u) << file;
  EXPECT_EQ(Authenticate(token), user_ + " password=[]");

  // Each start is a session of its own, with an id of the system's random source.
  ProgramResult again = RunAdmin({"start-session", "--url", "http://h/cgi-bin/p.exe?cmd=list", user_, inst_.program()});
  ASSERT_EQ(again.status, kAdminExitOk) << again.err;
  const std::string other = again.out.substr(0, again.out.find('\n'));
  EXPECT_NE(other, token);
  EXPECT_EQ(again.out, other + "\nhttp://h/cgi-bin/p.exe?cmd=list&rssid=" + other + "\n");
  EXPECT_EQ(SessionFiles().size(), 2u);
  EXPECT_EQ(Authenticate(token), user_ + " password=[]");
}

// Regression: the URL named port 8080 and zemtajsxml.exe whatever the
// installation; it is the program's below the URL the lay-out recorded.
TEST_F(StartSessionTest, TheUrlNamesTheGivenProgramBelowTheInstallationsUrl) {
  ProgramResult r = RunAdmin({"start-session", "--program", "zemtamemo.exe", user_, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  const std::string token = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(r.out, token + "\n" + kBaseUrl + "zemtamemo.exe?rssid=" + token + "\n");

  // Without a recorded URL nothing is guessed, and no session is made.
  WriteFile(inst_.program() + "/zemtadata/app", "docroot=/zemtaroot/\r\n");
  r = RunAdmin({"start-session", user_, inst_.program()});
  EXPECT_EQ(r.status, kAdminExitFailed);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("records no URL of its programs (the key cgiurl of"), std::string::npos) << r.err;
  EXPECT_EQ(SessionFiles().size(), 1u);
  // --url is the program's whole URL.
  r = RunAdmin({"start-session", "--url", "https://mail.example.jp/zemta/zemtamemo.exe", user_, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "https://mail.example.jp/zemta/zemtamemo.exe?rssid=" + r.out.substr(0, r.out.find('\n')) + "\n");
}

TEST_F(StartSessionTest, ThePasswordComesFromAFileOrStandardInputScrambled) {
  const std::string passwordFile = inst_.root() + "/password";
  WriteFile(passwordFile, "s3cret pass\r\nsecond line\n");
  ProgramResult r = RunAdmin({"start-session", "--password-file", passwordFile, user_, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  const std::string token = r.out.substr(0, r.out.find('\n'));
  // Stored in the scrambler's form, not as it was given.
  std::vector<std::string> files = SessionFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadFile(files[0]).find("s3cret"), std::string::npos);
  EXPECT_EQ(Authenticate(token), user_ + " password=[s3cret pass]");

  // The built command reads standard input.
  ProgramResult fed;
  {
    testutil::StdinFeed input("from stdin\n");
    fed = testutil::RunProgram(AdminExecutable(), {"start-session", "--password-stdin", user_, inst_.program()});
  }
  ASSERT_EQ(fed.status, kAdminExitOk) << fed.err;
  EXPECT_EQ(Authenticate(fed.out.substr(0, fed.out.find('\n'))), user_ + " password=[from stdin]");

  WriteFile(passwordFile, std::string(kPasswordMax + 1, 'x') + "\n");
  r = RunAdmin({"start-session", "--password-file", passwordFile, user_, inst_.program()});
  EXPECT_EQ(r.status, kAdminExitFailed);
  EXPECT_NE(r.err.find("at most 255 bytes"), std::string::npos) << r.err;
  WriteFile(passwordFile, std::string(kPasswordMax, 'x'));
  EXPECT_EQ(RunAdmin({"start-session", "--password-file", passwordFile, user_, inst_.program()}).status,
            kAdminExitOk);
}

TEST_F(StartSessionTest, RefusedArgumentsAndUnknownUsers) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{user_}, kAdminExitUsage, "a user id and the program directory are needed"},
      {{"taro", inst_.program()}, kAdminExitUsage, "not a user id: taro"},
      {{"--password", "x", user_, inst_.program()}, kAdminExitUsage, "unknown option: --password"},
      {{"--password-stdin", "--password-file", "f", user_, inst_.program()}, kAdminExitUsage, "exclude each other"},
      {{"--keep-days", "x", user_, inst_.program()}, kAdminExitUsage, "--keep-days needs a number of days"},
      {{"--url=", user_, inst_.program()}, kAdminExitUsage, "--url needs a URL"},
      {{"--url", "http://h/x.exe", "--program", "x.exe", user_, inst_.program()}, kAdminExitUsage, "not both"},
      {{"--program", "../zemtadata/app", user_, inst_.program()}, kAdminExitUsage, "a program's file name"},
      {{"--program", "x.exe?rssid=1", user_, inst_.program()}, kAdminExitUsage, "a program's file name"},
      {{"--program=", user_, inst_.program()}, kAdminExitUsage, "a program's file name"},
      {{"--keep-days", "0", user_, inst_.program()}, kAdminExitUsage, "add --purge-recent to mean it"},
      {{"--keep-days", "1", user_, inst_.program()}, kAdminExitUsage, "add --purge-recent to mean it"},
      {{"--purge-recent", user_, inst_.program()}, kAdminExitUsage, "goes with --keep-days 0 or 1"},
      {{"--keep-days", "2", "--purge-recent", user_, inst_.program()}, kAdminExitUsage, "goes with"},
      {{"--password-file", inst_.root() + "/none", user_, inst_.program()}, kAdminExitFailed, "cannot read"},
      {{"1j08d4ucvd6z", inst_.program()}, kAdminExitFailed, "no user 1j08d4ucvd6z"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "start-session");
    ProgramResult r = RunAdmin(args);
    EXPECT_EQ(r.status, c.status) << c.err << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_TRUE(SessionFiles().empty());
  ProgramResult r = testutil::RunProgram(AdminExecutable(), {"start-session", "1j08d4ucvd6z", inst_.program()});
  EXPECT_EQ(r.status, kAdminExitFailed);
  r = testutil::RunProgram(AdminExecutable(), {"start-session", "x", inst_.program()});
  EXPECT_EQ(r.status, kAdminExitUsage);
}

// Sessions are purged a whole day directory at a time, and none younger
// than a full day unless --purge-recent asks for it. Regression: --keep-days
// 0 ended every session made today, of every user.
TEST_F(StartSessionTest, PurgingSparesSessionsYoungerThanAFullDay) {
  // Half past midnight: the session made at 23:59 yesterday is 31 minutes
  // old, the one made at 23:59 the day before yesterday a day and 31 minutes.
  ClockPinTime(testutil::LocalTime(2026, 3, 15, 0, 30, 0));
  const std::vector<std::string> made = {"20260312/59", "20260313/59", "20260314/59", "20260315/05"};
  const std::vector<std::string> all = made;
  struct Case {
    std::vector<std::string> options;
    int status;
    std::vector<std::string> left;  // of made
    std::string warning;
  } cases[] = {
      {{}, kAdminExitOk, {"20260314/59", "20260315/05"}, ""},
      {{"--keep-days", "2"}, kAdminExitOk, {"20260314/59", "20260315/05"}, ""},
      {{"--keep-days", "3"}, kAdminExitOk, {"20260313/59", "20260314/59", "20260315/05"}, ""},
      {{"--keep-days", "36500"}, kAdminExitOk, all, ""},
      {{"--keep-days", "1"}, kAdminExitUsage, all, ""},
      {{"--keep-days", "0"}, kAdminExitUsage, all, ""},
      {{"--keep-days", "1", "--purge-recent"}, kAdminExitOk, {"20260315/05"},
       "warning: ending the sessions of every user made on or before 20260314 (yesterday)"},
      {{"--purge-recent", "--keep-days", "0"}, kAdminExitOk, {},
       "warning: ending the sessions of every user made on or before 20260315 (today)"},
  };
  const std::string sessions = inst_.share() + "session/";
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& o : c.options) what += o + " ";
    testutil::TempDir::RemoveAll(sessions);
    for (const std::string& dayMinute : made) {
      ASSERT_TRUE(testutil::MakeDirs(sessions + dayMinute));
      WriteFile(sessions + dayMinute + "/0000000001", "userid=" + user_ + "\r\npwd=\r\n");
    }
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "start-session");
    args.push_back(user_);
    args.push_back(inst_.program());
    ProgramResult r = RunAdmin(args);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    std::vector<std::string> left;
    for (const std::string& dayMinute : made) {
      if (testutil::Exists(sessions + dayMinute + "/0000000001")) left.push_back(dayMinute);
    }
    EXPECT_EQ(left, c.left) << what;
    // The new session, made at 00:30, is there whatever was purged.
    EXPECT_EQ(SessionFiles().size(), c.left.size() + (c.status == kAdminExitOk ? 1 : 0)) << what;
    if (c.warning.empty()) {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << what << r.err;
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << what << r.err;
    }
  }
}

// Regression: run as root, the command left root's files in the share,
// which the web server's user could neither read nor write.
TEST_F(StartSessionTest, RunAsRootTheFilesBelongToTheSharesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const struct passwd* server = getpwnam("nobody");
  if (server == nullptr) GTEST_SKIP() << "no user nobody";
  // The share as the lay-out hands it over; the way to it open to all.
  for (const std::string& dir : {inst_.root(), inst_.program(), inst_.program() + "/zemtadata"}) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  std::error_code error;
  std::filesystem::path share(inst_.share());
  ASSERT_EQ(chown(share.c_str(), server->pw_uid, server->pw_gid), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(share, error)) {
    ASSERT_EQ(lchown(entry.path().c_str(), server->pw_uid, server->pw_gid), 0);
  }
  ProgramResult r = testutil::RunProgram(AdminExecutable(), {"start-session", user_, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  r = testutil::RunProgram(AdminExecutable(), {"add-user", "--login", "jiro", inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  std::vector<std::string> made = {inst_.privateFile(r.out.substr(0, 12)), inst_.share() + "session"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(inst_.share() + "session", error)) {
    made.push_back(entry.path().string());
  }
  EXPECT_GE(made.size(), 5u);  // the day and minute directories, the session file and its lock file
  for (const std::string& path : made) {
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, server->pw_uid) << path;
  }
}

}  // namespace
