// Tests of zemtaadmin start-session: the session it starts is one the CGI
// frame opens and authenticates as the user (with the password given on
// standard input or in a file, never on the command line), its token and
// URL are what it says, refused arguments have their exit statuses, and run
// as root it leaves files the web server's user owns.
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
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmssessiontoken.h"
#include "testutil/testutil.h"

namespace {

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
  }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }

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
  EXPECT_EQ(r.out, token + "\nhttp://127.0.0.1:8080/cgi-bin/zemtajsxml.exe?rssid=" + token + "\n");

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

// An earlier day's sessions are purged by a new one, as the store does.
TEST_F(StartSessionTest, KeepDaysPurgesOlderSessions) {
  const std::string old = inst_.share() + "session/20110401/37/0000012345";
  ASSERT_TRUE(testutil::MakeDirs(old.substr(0, old.rfind('/'))));
  WriteFile(old, "userid=" + user_ + "\r\npwd=\r\n");
  ProgramResult r = RunAdmin({"start-session", "--keep-days", "36500", user_, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_TRUE(testutil::Exists(old));
  r = RunAdmin({"start-session", user_, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_FALSE(testutil::Exists(old));
  EXPECT_EQ(SessionFiles().size(), 2u);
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
