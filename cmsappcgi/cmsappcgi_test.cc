#include "cmsappcgi/cmsappcgi.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmssessiontoken.h"
#include "cmsbase/ztrcom.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdberr.h"
#include "testutil/dbtestutil.h"
#include "testutil/errorlogtestutil.h"
#include "testutil/testutil.h"
#include "tmcom/cgiresponse.h"

namespace {

using testutil::CaptureStdout;
using testutil::ScopedEnv;
using testutil::TempDir;
using testutil::WriteFile;

class TestCgiApp : public CMSAppCgi {
 public:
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

// A program overrides only the hooks it needs: CMSAppCgi leaves none
// abstract (AfterMain was), and AfterMain's default lets the run go on.
TEST(CMSAppCgiTest, EveryHookHasADefault) {
  static_assert(!std::is_abstract<CMSAppCgi>::value, "a hook of CMSAppCgi without a body");
  TestCgiApp app;
  EXPECT_EQ(app.AfterMain(), 0);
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
    ResetResponse();  // earlier tests of this process wrote to standard output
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
  // Writes records as the session file of session 0000012345, made on
  // 2011-04-01 in minute 37; the cookie value that names it.
  std::string WriteSession(const std::string& records) {
    std::string dir = tmp_ / "zemtadata/share/session/20110401/37";
    EXPECT_TRUE(testutil::MakeDirs(dir));
    WriteFile(dir + "/0000012345", records);
    CMSSessionToken token;
    EXPECT_EQ(token.SetPlain("20110401370000012345"), 0);
    token.ScrambleToken();
    return token.GetScrambled();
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

// A refused "lang" cookie used to return -10100 without an error log entry.
TEST_F(CgiInstallTest, RefusedLanguagesWriteOneErrorLogEntry) {
  struct Case {
    const char* cookie;
    const char* accept;
    int code;
    const char* entry;  // hex of the entry's text after "[file:line]"
  } cases[] = {
      // " ret=[-10100]"
      {"lang=zh-hant-tw", "en", kErrLang, "207265743d5b2d31303130305d"},
      // " ret=[-10100] lang=[de-DE-1996]": the refusal's own code
      {nullptr, "de-DE-1996", kErrAcceptLang, "207265743d5b2d31303130305d206c616e673d5b64652d44452d313939365d"},
  };
  for (const Case& c : cases) {
    CMSioObjApp::ClearErrorText();
    EXPECT_EQ(Configure(c.cookie, nullptr, c.accept), c.code);
    std::string text = CMSioObjApp::GetErrorText();
    EXPECT_NE(text.find(std::string(c.entry) + "\r\n"), std::string::npos) << text;
    size_t entries = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++entries;
    EXPECT_EQ(entries, 1u) << text;
  }
}

// HTML programs without a message page answer in plain text.
TEST_F(CgiInstallTest, OutputErrorHtmlFallsBackToPlainText) {
  TestCgiApp app;
  app.SetHtmlErrorOutput(true);
  CaptureStdout out;
  EXPECT_EQ(app.OutputError(-20052, 0, nullptr, nullptr), kErrScreenWrite);
  EXPECT_EQ(out.Stop(), "Content-Type: text/plain\n\nerror [-20052]\n");
}

// A session file's user id becomes a directory name later: anything but a
// user table's record id (one that could name another directory, or a name
// of another system's making) is no session user.
TEST_F(CgiInstallTest, SessionUserIdsAreChecked) {
  for (const char* user : {"../../x", "a/b", "taro", "1J08D4UCVD69", "1j08d4ucvd6", "1j08d4ucvd69"}) {
    std::string cookie = "zemtasid=" + WriteSession(std::string("userid=") + user + "\r\npwd=Dd\r\n");
    ScopedEnv header("HTTP_COOKIE", cookie.c_str());
    TestCgiApp app;
    CMSString userId, password;
    CMSioObjApp::ClearErrorText();
    int rc = app.ReadSession(&userId, &password);
    bool good = strcmp(user, "1j08d4ucvd69") == 0;
    EXPECT_EQ(rc, good ? 1 : 0) << user;
    EXPECT_STREQ(userId.GetText(), good ? "1j08d4ucvd69" : "") << user;
    const char* logged = CMSioObjApp::GetErrorText();
    EXPECT_EQ(logged && *logged, !good) << user;
  }
}

// Regression: a page of another port of the same host planted its own
// session cookie with a narrower path, which the browser sent first, and
// the user worked in that session. A session cookie given twice (whatever
// the values) is no session; "rssid" still replaces the whole header.
TEST_F(CgiInstallTest, DoubledSessionCookieIsNoSession) {
  const std::string t = WriteSession("userid=1j08d4ucvd69\r\npwd=Dd\r\n");
  struct Case {
    std::string cookie;
    const char* rssid;
    int session;  // ReadSession's (PrepareRequest's) answer
  } cases[] = {
      {"zemtasid=" + t, nullptr, 1},
      {"lang=ja; zemtasid=" + t + "; zemtasidx=a", nullptr, 1},
      {"zemtasid=" + t + "; zemtasid=" + t, nullptr, 0},
      {"zemtasid=attacker; zemtasid=" + t, nullptr, 0},
      {"zemtasid=" + t + "; lang=ja; zemtasid=attacker", nullptr, 0},
      {"zemtasid=; zemtasid=" + t, nullptr, 0},
      {"zemtasid=attacker; zemtasid=" + t, t.c_str(), 1},
  };
  for (const Case& c : cases) {
    ScopedEnv header("HTTP_COOKIE", c.cookie.c_str());
    TestCgiApp app;
    if (c.rssid) AddParam(&app, "rssid", c.rssid);
    CMSString userId, password;
    CMSioObjApp::ClearErrorText();
    EXPECT_EQ(app.PrepareRequest(&userId, &password), c.session) << c.cookie;
    EXPECT_STREQ(userId.GetText(), c.session ? "1j08d4ucvd69" : "") << c.cookie;
    std::vector<std::string> entries = testutil::ErrorLogEntries();
    if (c.session) {
      EXPECT_EQ(entries, std::vector<std::string>{}) << c.cookie;
    } else {
      ASSERT_EQ(entries.size(), 1u) << c.cookie;
      EXPECT_NE(entries[0].find("] reason=[doubled session cookie] count=[2]"), std::string::npos) << entries[0];
    }
  }
}

// A session the login program made carries the digest of its key: it is
// the request's only with the key's cookie, given once, and while it was
// used within "sessionidle" minutes; reading it renews its time. "rssid"
// alone (a token in a URL) is no longer enough. Sessions without the key
// keep the old rules, whatever their age.
TEST_F(CgiInstallTest, AKeyedSessionNeedsItsKeyAndRecentUse) {
  const char key[] = "00112233445566778899aabbccddeeff";
  char digest[kCryptoSha256HexSize];
  ASSERT_EQ(CryptoSha256Hex(key, strlen(key), digest), 0);
  const time_t now = 1300000000;
  ClockPinTime(now);
  const std::string file = tmp_ / "zemtadata/share/session/20110401/37/0000012345";
  auto fileTime = [&file]() {
    int64_t seconds = 0;
    EXPECT_EQ(PlatformFileModTime(file.c_str(), &seconds), 0);
    return seconds;
  };
  struct Case {
    const char* what;
    bool keyed;
    const char* idleSetting;  // null: the default, 60 minutes
    int usedMinutesAgo;
    std::string cookie;  // after "zemtasid=T"; "rssid": T only as the parameter, with this cookie header
    bool rssid;
    int session;
    const char* reason;  // of the error log entry when refused
  } cases[] = {
      {"key", true, nullptr, 5, std::string("; zemtakey=") + key, false, 1, nullptr},
      {"no key", true, nullptr, 5, "", false, 0, "session key missing"},
      {"wrong key", true, nullptr, 5, "; zemtakey=00112233445566778899aabbccddeefe", false, 0, "session key wrong"},
      {"digest as key", true, nullptr, 5, std::string("; zemtakey=") + digest, false, 0, "session key wrong"},
      {"doubled key", true, nullptr, 5, std::string("; zemtakey=") + key + "; zemtakey=" + key, false, 0,
       "session key doubled"},
      {"rssid alone", true, nullptr, 5, "", true, 0, "session key missing"},
      {"rssid and key", true, nullptr, 5, std::string("zemtakey=") + key, true, 1, nullptr},
      {"idle", true, nullptr, 61, std::string("; zemtakey=") + key, false, 0, "session idle"},
      {"idle within a longer setting", true, "sessionidle=120\r\n", 61, std::string("; zemtakey=") + key, false, 1,
       nullptr},
      {"no idle limit", true, "sessionidle=0\r\n", 60 * 24, std::string("; zemtakey=") + key, false, 1, nullptr},
      {"unkeyed and old", false, nullptr, 60 * 24, "", false, 1, nullptr},
      {"unkeyed by rssid", false, nullptr, 60 * 24, "", true, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(tmp_ / "zemtadata/app", c.idleSetting ? c.idleSetting : "");
    CMSioObjApp::ReleaseConfig();
    ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
    const std::string t = WriteSession(std::string("userid=1j08d4ucvd69\r\npwd=\r\n") +
                                       (c.keyed ? std::string("keyhash=") + digest + "\r\n" : ""));
    ASSERT_EQ(PlatformSetFileTime(file.c_str(), now - c.usedMinutesAgo * 60), 0);
    const std::string header = c.rssid ? c.cookie : "zemtasid=" + t + c.cookie;
    ScopedEnv cookie("HTTP_COOKIE", header.c_str());
    TestCgiApp app;
    if (c.rssid) AddParam(&app, "rssid", t.c_str());
    CMSString userId, password;
    CMSioObjApp::ClearErrorText();
    EXPECT_EQ(app.PrepareRequest(&userId, &password), c.session);
    EXPECT_STREQ(userId.GetText(), c.session ? "1j08d4ucvd69" : "");
    std::vector<std::string> entries = testutil::ErrorLogEntries();
    if (c.reason) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_NE(entries[0].find(std::string("] reason=[") + c.reason + "]"), std::string::npos) << entries[0];
      EXPECT_EQ(entries[0].find(key), std::string::npos) << entries[0];  // the key is never logged
      EXPECT_EQ(fileTime(), now - c.usedMinutesAgo * 60);                  // a refused request renews nothing
    } else {
      EXPECT_EQ(entries, std::vector<std::string>{});
      EXPECT_EQ(fileTime(), c.keyed ? now : now - c.usedMinutesAgo * 60);
    }
  }
  ClockPinTime(0);
}

// Runs app's ParseInput on a multipart POST of the fields with query in the
// URL and no session cookie of its own.
int ParseMultipart(const std::string& root, const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::string& query, TestCgiApp* app, CMSString* userId, CMSString* password) {
  std::string body;
  for (const auto& f : fields)
    body += "--B\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" + f.second + "\r\n";
  body += "--B--\r\n";
  std::string in = root + "/body";
  WriteFile(in, body);
  std::string length = std::to_string(body.size());
  ScopedEnv type("CONTENT_TYPE", "multipart/form-data; boundary=B");
  ScopedEnv contentLength("CONTENT_LENGTH", length.c_str());
  ScopedEnv queryString("QUERY_STRING", query.c_str());
  ScopedEnv cookie("HTTP_COOKIE", "zemtasid=nosuch");
  int savedStdin = dup(0);
  int fd = open(in.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  dup2(fd, 0);
  close(fd);
  int rc = app->ParseInput(userId, password);
  dup2(savedStdin, 0);
  close(savedStdin);
  return rc;
}

const char* ParamValue(const TestCgiApp& app, const char* name) {
  int i = cgiFindParam(name, app.Params().count, app.Params().names, app.Params().values);
  return i >= 0 ? app.Params().values[i] : nullptr;
}

// A multipart form whose URL carries the session id and the command: the
// first pass finds neither, the query is merged and the second pass reads
// the session and takes the command.
TEST_F(CgiInstallTest, MultipartQueryIsMergedAndReadAgain) {
  std::string query = "rssid=" + WriteSession("userid=1j08d4ucvd69\r\npwd=Dd\r\n") + "&cmd=save&xml=toolbar.xml";
  ScopedEnv method("REQUEST_METHOD", "POST");
  TestCgiApp app;
  CMSString userId, password;
  EXPECT_EQ(ParseMultipart(tmp_.path(), {{"xml", "menu.xml"}}, query, &app, &userId, &password), 0);
  EXPECT_STREQ(app.GetCommand(), "save");
  EXPECT_STREQ(userId.GetText(), "1j08d4ucvd69");
  EXPECT_STREQ(password.GetText(), "Dd");
  EXPECT_STREQ(ParamValue(app, "xml"), "toolbar.xml");
  EXPECT_STREQ(getenv("REQUEST_METHOD"), "GET");
}

// Regression: with the command ("pg") in the body, the URL's rssid was never
// read (the query pass returned as soon as a command was set), so the post
// answered "not logged in". Now the URL's rssid alone is taken: the body's
// command and fields stay, and so does REQUEST_METHOD.
TEST_F(CgiInstallTest, UrlSessionIdCarriesAMultipartPostWithItsCommandInTheBody) {
  const std::string session = WriteSession("userid=1j08d4ucvd69\r\npwd=Dd\r\n");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string query;
    const char* user;
    const char* command;
    const char* title;  // the field "title" afterwards
  } cases[] = {
      {"pg in the body", {{"pg", "add"}, {"title", "x"}}, "rssid=" + session, "1j08d4ucvd69", "add", "x"},
      {"the URL's other parameters stay out", {{"pg", "add"}, {"title", "x"}},
       "pg=list&title=y&rssid=" + session + "&cmd=del", "1j08d4ucvd69", "add", "x"},
      {"cmd in the body", {{"cmd", "save"}}, "cmd=other&rssid=" + session, "1j08d4ucvd69", "save", nullptr},
      {"an empty rssid in the body", {{"rssid", ""}, {"pg", "add"}}, "rssid=" + session, "1j08d4ucvd69",
       "add", nullptr},
      {"no rssid in the URL", {{"pg", "add"}, {"title", "x"}}, "pg=list&title=y", "", "add", "x"},
      {"no such session", {{"pg", "add"}}, "rssid=nosuch", "", "add", nullptr},
  };
  for (const Case& c : cases) {
    ScopedEnv method("REQUEST_METHOD", "POST");
    TestCgiApp app;
    CMSString userId, password;
    EXPECT_EQ(ParseMultipart(tmp_.path(), c.fields, c.query, &app, &userId, &password), 0) << c.what;
    EXPECT_STREQ(userId.GetText(), c.user) << c.what;
    EXPECT_STREQ(app.GetCommand(), c.command) << c.what;
    const char* title = ParamValue(app, "title");
    EXPECT_STREQ(title, c.title) << c.what;
    EXPECT_EQ(ParamValue(app, "cmd") != nullptr, c.fields[0].first == "cmd") << c.what;
    EXPECT_STREQ(getenv("REQUEST_METHOD"), "POST") << c.what;
  }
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
    EXPECT_EQ(app.OutputError(-1, 0, nullptr, nullptr), 0);
    EXPECT_NE(out.Stop().find("<errorno>-1234</errorno>\n<errormessage>-1234</errormessage>"),
              std::string::npos);
  }
  app.SetPending(-42);
  CaptureStdout out;
  EXPECT_EQ(app.Terminate(-1), 0);
  EXPECT_NE(out.Stop().find("<errorno>-42</errorno>"), std::string::npos);
  EXPECT_EQ(GetLastDbError(), 0);  // reset by Terminate
}

// --- Login and the general request flow, on an installation built from the schema ---

constexpr char kUser[] = "1j08d4ucvd6a";

// A program that keeps the general request flow and records what it got.
class FlowApp : public CMSAppCgi {
 public:
  int OnNotAuthenticated() override {
    calls.push_back("OnNotAuthenticated");
    return notAuthenticated;
  }
  int Dispatch() override {
    const char* id = nullptr;
    user = CMSioObjApp::GetCurrentUserId(&id) == 0 ? id : "";
    calls.push_back("Dispatch");
    return dispatch ? dispatch(this) : 0;
  }
  CMSdb* db() const { return db_; }

  int notAuthenticated = kErrNotAuth;
  std::function<int(FlowApp*)> dispatch;
  std::vector<std::string> calls;
  std::string user;
};

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(inst_.error(), "");
    ASSERT_EQ(inst_.AddUser(kUser, "", "Taro"), "");
  }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }

  // A session of userId in the share; the cookie header that names it.
  std::string Session(const std::string& userId, const char* id = "0000012345") {
    std::string dir = inst_.shareDir() + "session/20110401/37";
    EXPECT_TRUE(testutil::MakeDirs(dir));
    WriteFile(dir + "/" + id, "userid=" + userId + "\r\npwd=Dd\r\n");
    CMSSessionToken token;
    EXPECT_EQ(token.SetPlain((std::string("2011040137") + id).c_str()), 0);
    token.ScrambleToken();
    return std::string("zemtasid=") + token.GetScrambled();
  }
  // Runs app as the web server starts it; what it wrote.
  // One request, as a worker serves it: what it set is reset after it.
  std::string Run(FlowApp* app, const char* cookie) {
    int status = -1;
    std::string out = inst_.RunGet(app, "cmd=list", cookie, &status);
    EXPECT_EQ(status, 0);
    CMSApp::ResetRequestState();
    return out;
  }
  std::string Users() { return testutil::SqlValue(inst_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"); }

  testutil::SchemaInstallation inst_;
};

TEST_F(FlowTest, AuthenticateUserMakesTheSessionUserCurrent) {
  ASSERT_EQ(inst_.Load(), 0);
  FlowApp app;
  CMSString none;
  CMSString password("Dd");
  EXPECT_EQ(app.AuthenticateUser(&none, &password), kErrNotAuth);
  // Without a connection the lookup (the frame's database part) fails.
  CMSString user(kUser);
  CMSioObjApp::ClearErrorText();
  EXPECT_EQ(app.AuthenticateUser(&user, &password), kErrTableLoad);
  EXPECT_FALSE(testutil::ErrorLogEntries("[cmsappdb.cc:").empty());

  ASSERT_EQ(app.CMSApp::Main(0, nullptr), 0);
  for (const char* id : {"1j08d4ucvd6z", "taro", "../../x", "1J08D4UCVD6A"}) {
    CMSString unknown(id);
    EXPECT_EQ(app.AuthenticateUser(&unknown, &password), kErrNotAuth) << id;
    CMSList* current = nullptr;
    EXPECT_EQ(CMSioObjApp::GetCurrentUser(&current), kErrNotAuth) << id;
  }
  ASSERT_EQ(app.AuthenticateUser(&user, &password), 0);
  CMSList* record = nullptr;
  ASSERT_EQ(CMSioObjApp::GetCurrentUser(&record), 0);
  std::vector<std::pair<std::string, std::string>> fields;
  for (int i = 0; i < record->Count(); ++i) {
    const char* key = nullptr;
    void* value = nullptr;
    ASSERT_EQ(record->KeyAt(i, &key), 0);
    ASSERT_EQ(record->DataAt(i, &value), 0);
    fields.emplace_back(key, static_cast<const char*>(value));
  }
  // The placeholder login id reads as none.
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                        {"ID", kUser}, {"COL000000001", "Taro"}, {"COL000000004", ""}, {"COL000000002", ""}}));
  EXPECT_STREQ(CMSioObjApp::GetCurrentPassword(), "2");
}

TEST_F(FlowTest, ASessionUserIsAuthenticatedAndGetsThePrivateDatabase) {
  FlowApp app;
  app.dispatch = [](FlowApp* self) {
    return self->db()->Execute("select ID from ZEMTA_TBL000000000021", nullptr);
  };
  EXPECT_EQ(Run(&app, Session(kUser).c_str()), "");
  EXPECT_EQ(app.calls, std::vector<std::string>{"Dispatch"});
  EXPECT_EQ(app.user, kUser);
  EXPECT_EQ(testutil::ReadFile(inst_.privateFile(kUser)), testutil::ReadFile(inst_.templateFile()));
}

TEST_F(FlowTest, RequestsWithoutAKnownUserAnswerNotAuthenticated) {
  struct Case {
    const char* what;
    std::string cookie;
  } cases[] = {
      {"no session", ""},
      {"no such session", "zemtasid=nosuch"},
      {"a user not in the directory", Session("1j08d4ucvd6z", "0000000001")},
      {"a user id of another making", Session("taro", "0000000002")},
      {"a forged user id", Session("../../x", "0000000003")},
  };
  for (const Case& c : cases) {
    FlowApp app;
    std::string out = Run(&app, c.cookie.c_str());
    EXPECT_NE(out.find("<errorno>-10011</errorno>"), std::string::npos) << c.what << out;
    EXPECT_EQ(app.calls, std::vector<std::string>{"OnNotAuthenticated"}) << c.what;
  }
  EXPECT_FALSE(testutil::Exists(inst_.dbDir() + "zemtapri1j08d4ucvd6z.db"));
}

TEST_F(FlowTest, OnNotAuthenticatedGoesOnAnonymouslyOrEndsTheRequest) {
  FlowApp anonymous;
  anonymous.notAuthenticated = 1;
  anonymous.dispatch = [](FlowApp* self) {
    // No private file is attached for nobody.
    return self->db()->Execute("select ID from ZEMTA_TBL000000000021", nullptr) == kDbNoRoute ? 0 : -1;
  };
  EXPECT_EQ(Run(&anonymous, ""), "");
  EXPECT_EQ(anonymous.calls, (std::vector<std::string>{"OnNotAuthenticated", "Dispatch"}));
  EXPECT_EQ(anonymous.user, "");

  FlowApp finished;
  finished.notAuthenticated = 0;
  EXPECT_EQ(Run(&finished, ""), "");
  EXPECT_EQ(finished.calls, std::vector<std::string>{"OnNotAuthenticated"});
}

TEST_F(FlowTest, DispatchFinishingCommitsAndFailingRollsBack) {
  auto addUser = [](const char* id, int result) {
    return [id, result](FlowApp* self) {
      std::string sql = std::string("INSERT INTO ZEMTA_TBL000000000011 (ID, COL000000002) VALUES ('") + id +
                        "', '*" + id + "')";
      return self->db()->Execute(sql.c_str(), nullptr) == 0 ? result : -1;
    };
  };
  FlowApp finished;
  finished.dispatch = addUser("1j08d4ucvd6b", kFinished);
  EXPECT_EQ(Run(&finished, Session(kUser).c_str()), "");
  EXPECT_EQ(Users(), "2");

  FlowApp failing;
  failing.dispatch = addUser("1j08d4ucvd6c", -5);
  std::string out = Run(&failing, Session(kUser).c_str());
  EXPECT_NE(out.find("<errorno>-5</errorno>"), std::string::npos) << out;
  EXPECT_EQ(Users(), "2");
}

// The report files under dir (err*.txt), their contents.
std::vector<std::string> Reports(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("err", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt")
      out.push_back(testutil::ReadFile(entry.path().string()));
  }
  return out;
}

// Regression: a failure after the page had begun made OutputError write a
// second Content-Type header (and a whole message page) into the body.
TEST_F(FlowTest, AFailureAfterThePageBeganEndsItInItsOwnMarkup) {
  FlowApp html;
  html.SetHtmlErrorOutput(true);
  html.dispatch = [](FlowApp* self) {
    (void)self->GetErrorDetail()->SetText("row <2> & \"3\"\nstopped");
    WriteHtmlHeader();
    WriteOut("<html><body><table><tr><td>half");
    return -5;
  };
  EXPECT_EQ(Run(&html, Session(kUser).c_str()),
            "Content-Type: text/html\n\n<html><body><table><tr><td>half\n"
            "<p class=\"zemtaerror\" data-errorno=\"-5\">-5<br>\n"
            "row &#60;2&#62; &#38; &#34;3&#34;<br>\nstopped</p>\n");

  std::string file = inst_.root() + "/menu.xml";
  WriteFile(file, "<menu>\n<item name=\"a\"/>\n");
  FlowApp xml;
  xml.dispatch = [&file](FlowApp*) { return SendXmlFile(file.c_str()) == 0 ? -7 : -1; };
  EXPECT_EQ(Run(&xml, Session(kUser).c_str()),
            "Content-Type: text/xml\n\n<menu>\n<item name=\"a\"/>\n"
            "\n<result>\n<status>ng</status>\n<errorno>-7</errorno>\n<errormessage>-7</errormessage>\n"
            "</result>\n");

  // Downloads get nothing added; every failure keeps its report.
  FlowApp download;
  download.SetHtmlErrorOutput(true);
  download.dispatch = [](FlowApp*) {
    WriteDownloadHeaders("application/pdf", "a.pdf");
    WriteOut("%%PDF-1.4");
    return -9;
  };
  std::string out = Run(&download, Session(kUser).c_str());
  EXPECT_EQ(out.substr(out.find("\n\n") + 2), "%PDF-1.4");

  // Header lines without the empty line that ends the header: the answer
  // still has its own.
  FlowApp lines;
  lines.dispatch = [](FlowApp*) {
    WriteOut("X-Content-Type-Options: nosniff\n");
    return -11;
  };
  EXPECT_EQ(Run(&lines, Session(kUser).c_str()),
            "X-Content-Type-Options: nosniff\nContent-Type: text/xml\n\n"
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n<status>ng</status>\n"
            "<errorno>-11</errorno>\n<errormessage>-11</errormessage>\n</result>\n");

  // Fault: with the clock's tick pinned, as when requests of one worker fail
  // within one millisecond, a report replaced the one before of its name.
  ClockPinTicks(777);
  for (int i = 0; i < 2; ++i) {
    FlowApp again;
    again.dispatch = [](FlowApp*) { return -13; };
    (void)Run(&again, Session(kUser).c_str());
  }
  ClockPinTicks(0);

  std::vector<std::string> reports = Reports(inst_.root());
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                          [](const std::string& r) { return r.find("-13:") != std::string::npos; }),
            2);
  for (const char* code : {"-5:", "-7:", "-9:", "-11:"}) {
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [code](const std::string& r) { return r.find(code) != std::string::npos; }),
              1)
        << code;
  }
}

}  // namespace
