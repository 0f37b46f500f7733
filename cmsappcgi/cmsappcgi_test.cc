#include "cmsappcgi/cmsappcgi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsdb/cmsdberror.h"
#include "testutil/testutil.h"

namespace {

using testutil::CaptureStdout;
using testutil::ScopedEnv;
using testutil::TempDir;
using testutil::WriteFile;

class TestCgiApp : public CMSAppCgi {
 public:
  int AfterMain() override { return 0; }
  int Main(int, char**) override { return 0; }
  CgiParamSet& MutableParams() { return params_; }
  void SetPending(int code) { pendingError_ = code; }
};

void AddParam(TestCgiApp* app, const char* name, const char* value) {
  ASSERT_EQ(cgiAddParam(name, value, &app->MutableParams(), true), 0);
}

TEST(CMSAppCgiTest, SelectCommandPrefersFirstNonEmptyCmd) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> params;
    const char* command;
  } cases[] = {
      {{{"cmd", ""}, {"cmd", "list"}, {"cmd", "other"}}, "list"},
      {{{"pg", "a"}, {"PG", "b"}}, "b"},
      {{{"pg", "a"}, {"CMD", "save"}}, "save"},
      {{{"cmd", ""}, {"pg", "p"}}, "p"},
      {{{"cmd", "0123456789012345678901234567890123456789"}}, "01234567890123456789012345678901"},
      {{{"x", "y"}}, ""},
  };
  for (const Case& c : cases) {
    TestCgiApp app;
    for (const auto& p : c.params) AddParam(&app, p.first, p.second);
    EXPECT_EQ(app.SelectCommand(), 0);
    EXPECT_STREQ(app.GetCommand(), c.command);
  }
}

TEST(CMSAppCgiTest, RedirectToSelfLocations) {
  struct Case {
    const char* software;
    const char* scriptName;
    const char* serverUrl;
    const char* query;
    const char* target;
    const char* location;
  } cases[] = {
      {"lighttpd/1.4", "/cgi-bin/prog.exe", nullptr, "a=1", "prog.exe?", "prog.exe?a=1"},
      {"lighttpd/1.4", nullptr, nullptr, "a=1", "prog.exe?x=2", "prog.exe?x=2&a=1"},
      {"lighttpd/1.4", nullptr, nullptr, "a=1", "", "?a=1"},
      {"lighttpd/1.4", nullptr, nullptr, nullptr, "next.exe", "next.exe"},
      {"Sun ONE Web Server 6.1", "/cgi-bin/prog.exe", "http://s", "a=1", "prog.exe?",
       "http://s/cgi-bin/prog.exe?a=1"},
      {"Sun ONE Web Server 6.1", "/cgi-bin/prog.exe", nullptr, "a=1", "prog.exe?", "prog.exe?a=1"},
      {"Netscape-Enterprise/3.6", "/cgi/prog.exe", nullptr, "a=1", "p?", "/cgi/p?a=1"},
  };
  for (const Case& c : cases) {
    ScopedEnv software("SERVER_SOFTWARE", c.software);
    ScopedEnv script("SCRIPT_NAME", c.scriptName);
    ScopedEnv url("SERVER_URL", c.serverUrl);
    TestCgiApp app;
    CaptureStdout out;
    EXPECT_EQ(app.RedirectToSelf(c.query, c.target), 0);
    EXPECT_EQ(out.Stop(), std::string("Status: 302 Moved Temporarily\nLocation: ") + c.location +
                              "\n\n")
        << c.software << " " << c.target;
  }
}

class CgiInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"zemtalocal", "zemtalocal/ja", "zemtalocal/en", "zemtadata",
                          "zemtadata/share"})
      mkdir((tmp_ / d).c_str(), 0777);
    WriteFile(tmp_ / "zemtalocal/ja/carddb", "k=ja\r\n");
    WriteFile(tmp_ / "zemtalocal/en/carddb", "k=en\r\n");
    WriteFile(tmp_ / "zemtalocal/en/message", "-20052=E,Bad name\r\n");
    ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }

  // Runs Configure with the given cookie, deflang file and Accept-Language.
  int Configure(const char* cookie, const char* deflang, const char* accept) {
    if (deflang) WriteFile(tmp_ / "zemtadata/share/deflang", deflang);
    ScopedEnv c("HTTP_COOKIE", cookie);
    ScopedEnv a("HTTP_ACCEPT_LANGUAGE", accept);
    TestCgiApp app;
    return app.Configure();
  }
  TempDir tmp_;
};

TEST_F(CgiInstallTest, LanguagePrecedence) {
  EXPECT_EQ(Configure("lang=en", "lang=ja\r\n", "ja"), 0);
  EXPECT_STREQ(CMSioObjApp::GetLang(), "en");
  EXPECT_EQ(Configure(nullptr, "lang=en\r\n", "ja"), 0);
  EXPECT_STREQ(CMSioObjApp::GetLang(), "en");
}

TEST_F(CgiInstallTest, LanguageFromAcceptLanguageAndFallback) {
  EXPECT_EQ(Configure(nullptr, nullptr, "en-US,en;q=0.8"), 0);
  EXPECT_STREQ(CMSioObjApp::GetLang(), "en");
  EXPECT_EQ(Configure("lang=xx", nullptr, nullptr), 0);  // no resources: back to "ja"
  EXPECT_STREQ(CMSioObjApp::GetLang(), "ja");
  EXPECT_EQ(Configure("lang=zh-hant-tw", nullptr, nullptr), kErrLang);
  EXPECT_EQ(Configure("lang=; lang=../x", nullptr, nullptr), kErrLang);
  EXPECT_EQ(Configure(nullptr, nullptr, "toolonglanguage"), kErrAcceptLang);
}

TEST_F(CgiInstallTest, OutputErrorWritesDocumentAndReport) {
  ASSERT_EQ(CMSioObjApp::SetLang("en"), 0);
  TestCgiApp app;
  {
    CaptureStdout out;
    EXPECT_EQ(app.OutputError(0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(out.Stop(), "");
  }
  CaptureStdout out;
  EXPECT_EQ(app.OutputError(kErrXmlName, 0, nullptr, nullptr), 0);
  EXPECT_EQ(out.Stop(),
            "Content-Type: text/xml\n\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n"
            "<status>ng</status>\n<errorno>-20052</errorno>\n"
            "<errormessage>E:Bad name</errormessage>\n</result>\n");
  EXPECT_TRUE(testutil::Exists(tmp_ / "zemtadata/share/tmp"));
}

TEST_F(CgiInstallTest, OutputErrorPrefersPendingThenLastDbError) {
  TestCgiApp app;
  SetLastDbError(-1234);
  {
    CaptureStdout out;
    app.OutputError(-1, 0, nullptr, nullptr);
    EXPECT_NE(out.Stop().find("<errorno>-1234</errorno>\n<errormessage>-1234</errormessage>"),
              std::string::npos);
  }
  app.SetPending(-42);
  CaptureStdout out;
  EXPECT_EQ(app.Terminate(-1), 0);
  EXPECT_NE(out.Stop().find("<errorno>-42</errorno>"), std::string::npos);
  EXPECT_EQ(GetLastDbError(), 0);  // reset by Terminate
}

}  // namespace
