/*
 * Drives CMSAppLogin end to end, one request at a time, as a CGI server would. Request sets the
 * CGI environment, feeds the body on stdin, runs a fresh CMSAppLogin, and parses the captured
 * stdout into an Answer holding the headers, body and Set-Cookie values. SetUp builds an
 * installation with the login page templates, the message file, two users and a password row for
 * one of them, with the clock pinned and sleeping turned off. Login first GETs the page for a
 * fresh form token and its cookie, then posts with both. Sessions and Reports list the files the
 * program leaves in the share directory.
 */
#include "zemtalogin/cmsapplogin.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmssession.h"
#include "cmsbase/cmsplatform.h"
#include "testutil/dbtestutil.h"
#include "testutil/testutil.h"

namespace {

using testutil::ScopedEnv;

// Only kTaro gets a password row in SetUp; kJiro has none, so a login as jiro takes the local
// backend's dummy-hash path.
constexpr char kTaro[] = "1j08d4ucvd69";  // login "taro", password kPassword
constexpr char kJiro[] = "1j08d4ucvd6a";  // login "jiro", no password
constexpr char kPassword[] = "s3cret パス";
constexpr char kScript[] = "/cgi-bin/zemtalogin.exe";
// Pinned by SetUp so the throttle's waits are exact; the throttle test moves it on by 30 seconds.
constexpr time_t kNow = 1300000000;

// One answer of the program: its header lines, cookies set, body.
struct Answer {
  std::string header;
  std::string body;
  // After Parse, each value is the text after "name=", attributes included, e.g. "ab; Path=/;
  // HttpOnly"; a later Set-Cookie of the same name replaces an earlier one.
  std::map<std::string, std::string> cookies;  // name -> the whole Set-Cookie value
  std::string Cookie(const std::string& name) const {
    auto found = cookies.find(name);
    if (found == cookies.end()) return "<none>";
    // Cut at the first ';', keeping only the value; without a ';' find gives npos and the whole
    // string is kept.
    return found->second.substr(0, found->second.find(';'));
  }
  bool Has(const std::string& text) const { return body.find(text) != std::string::npos; }
  std::string Location() const {
    std::smatch m;
    // The pattern needs the line's trailing newline, which Parse keeps on the header's last line.
    return std::regex_search(header, m, std::regex("Location: ([^\n]*)\n")) ? m[1].str() : "<none>";
  }
  // The login page's refusal code, "" without one.
  std::string ErrorNo() const {
    std::smatch m;
    return std::regex_search(body, m, std::regex("ID=\"error\" DATA-ERRORNO=\"(-?[0-9]+)\"")) ? m[1].str() : "";
  }
  std::string Token() const {
    std::smatch m;
    // Only hex digits are taken, so a page whose token has other characters gives "".
    return std::regex_search(body, m, std::regex("NAME=\"logintoken\" VALUE=\"([0-9a-f]*)\"")) ? m[1].str() : "";
  }
};

Answer Parse(const std::string& out) {
  Answer a;
  // A missing blank line makes the whole output the header and leaves the body empty.
  const size_t end = out.find("\n\n");
  // end + 1 keeps the last header line's newline, so the per-line patterns below also match that
  // line.
  a.header = out.substr(0, end == std::string::npos ? out.size() : end + 1);
  a.body = end == std::string::npos ? "" : out.substr(end + 2);
  // Each match stores "name=value" under the name; the next loop strips everything through the
  // first '=', leaving the value with its attributes.
  std::regex line("Set-Cookie: ([A-Za-z0-9_-]+)=([^\n]*)\n");
  for (std::sregex_iterator i(a.header.begin(), a.header.end(), line), e; i != e; ++i) {
    a.cookies[(*i)[1].str()] = (*i)[1].str() + "=" + (*i)[2].str();
  }
  for (auto& c : a.cookies) c.second = c.second.substr(c.second.find('=') + 1);
  return a;
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(inst_.error(), "");
    // ClockPinTime fixes the time every request sees; the sleep hook that returns at once keeps
    // platform sleeps from delaying the tests.
    ClockPinTime(kNow);
    PlatformSetSleepHook([](int) {});
    const std::string sample = testutil::SourceDir() + "/sample/";
    ASSERT_TRUE(testutil::MakeDirs(inst_.program() + "/zemtapage/ja"));
    // These are the templates the login page and the message pages are filled from, copied from
    // the sample tree.
    for (const char* page : {"zemtalogin.html", "zemtamsgwarn.html", "zemtamsgerr.html"}) {
      testutil::WriteFile(inst_.program() + "/zemtapage/ja/" + page,
                          testutil::ReadFile(sample + "zemtapage/ja/" + page));
    }
    testutil::WriteFile(inst_.program() + "/zemtalocal/ja/message", testutil::ReadFile(sample + "zemtalocal/ja/message"));
    ASSERT_EQ(inst_.AddUser(kTaro, "taro", "Taro"), "");
    ASSERT_EQ(inst_.AddUser(kJiro, "jiro", "Jiro"), "");
    // The hash is made here with the same CryptoPasswordHash the program verifies against.
    char hash[kCryptoPasswordHashSize];
    ASSERT_EQ(CryptoPasswordHash(kPassword, hash), 0);
    ASSERT_EQ(testutil::SqlExec(inst_.common(), std::string("INSERT INTO ZEMTATM_PASSWORD VALUES ('") + kTaro +
                                                   "', '" + hash + "', '20110101000000')"),
              "");
  }
  void TearDown() override {
    // Undoes SetUp's hook and clock pin (0), and releases the configuration CMSioObjApp holds.
    PlatformSetSleepHook(nullptr);
    ClockPinTime(0);
    CMSioObjApp::ReleaseConfig();
  }

  // Runs the program for one request as the web server does.
  Answer Request(const char* method, const std::string& query, const std::string& body, const std::string& cookie,
                 const std::vector<std::pair<const char*, const char*>>& more = {}) {
    const std::string filename = inst_.program() + "/zemtalogin.exe";
    const std::string length = std::to_string(body.size());
    ScopedEnv scriptFile("SCRIPT_FILENAME", filename.c_str());
    ScopedEnv scriptName("SCRIPT_NAME", kScript);
    ScopedEnv requestMethod("REQUEST_METHOD", method);
    ScopedEnv queryString("QUERY_STRING", query.c_str());
    // A content type and length are given only for a method beginning with 'P', that is, the
    // POSTs.
    ScopedEnv contentType("CONTENT_TYPE", *method == 'P' ? "application/x-www-form-urlencoded" : nullptr);
    ScopedEnv contentLength("CONTENT_LENGTH", *method == 'P' ? length.c_str() : nullptr);
    ScopedEnv header("HTTP_COOKIE", cookie.empty() ? nullptr : cookie.c_str());
    // One fixed address, so the throttle counts every attempt of a test against the same client.
    ScopedEnv address("REMOTE_ADDR", "192.0.2.10");
    // This host and port are what the Referer and Origin cases compare with.
    ScopedEnv host("HTTP_HOST", "127.0.0.1:8080");
    std::vector<std::unique_ptr<ScopedEnv>> extra;
    // Each extra variable stays set until Request returns, when its ScopedEnv is destroyed.
    for (const auto& e : more) extra.push_back(std::make_unique<ScopedEnv>(e.first, e.second));
    testutil::StdinFeed feed(body);
    testutil::CaptureStdout out;
    // Constructed only after the environment is set: the constructor reads REQUEST_METHOD into
    // posted_.
    CMSAppLogin app;
    (void)app.Run(0, nullptr);
    return Parse(out.Stop());
  }
  // The login page's token and its cookie: "zemtapre=...".
  std::pair<std::string, std::string> Form() {
    // A GET without a cookie, so the page draws a new token and sets it as a cookie.
    Answer page = Request("GET", "", "", "");
    return {page.Token(), "zemtapre=" + page.Cookie("zemtapre")};
  }
  Answer Login(const std::string& login, const std::string& password, const std::string& extra = "",
               const std::vector<std::pair<const char*, const char*>>& more = {}) {
    // Every Login fetches its own form first, so each post carries a matching token and cookie.
    auto form = Form();
    return Request("POST", "", "pg=login&logintoken=" + form.first + "&loginid=" + login + "&password=" + password + extra,
                   form.second, more);
  }
  std::vector<std::string> Sessions() {
    std::vector<std::string> found;
    // Session files are kept three directory levels down; the lock file beside each session file
    // is counted too.
    for (const std::string& day : testutil::ListDir(inst_.shareDir() + "session")) {
      for (const std::string& minute : testutil::ListDir(inst_.shareDir() + "session/" + day)) {
        for (const std::string& f : testutil::ListDir(inst_.shareDir() + "session/" + day + "/" + minute)) {
          found.push_back(day + "/" + minute + "/" + f);
        }
      }
    }
    return found;
  }
  // The error reports in the share's tmp/.
  std::vector<std::string> Reports() {
    std::vector<std::string> found;
    for (const std::string& name : testutil::ListDir(inst_.shareDir() + "tmp")) {
      // Only names beginning with "err" count as reports.
      if (name.compare(0, 3, "err") == 0) found.push_back(name);
    }
    return found;
  }

  testutil::SchemaInstallation inst_;
};

// The text of code's message as the message page shows it.
std::string Message(int code) {
  const std::string file = testutil::ReadFile(testutil::SourceDir() + "/sample/zemtalocal/ja/message");
  const std::string key = "\n" + std::to_string(code) + "=";
  const size_t at = file.find(key);
  // An unknown code gives a text no page contains, so a check with Has fails instead of matching
  // by chance.
  if (at == std::string::npos) return "<no message>";
  // Two more characters after the "=" are skipped before the text is taken, up to the next '\r'.
  std::string text = file.substr(at + key.size() + 2);
  text = text.substr(0, text.find('\r'));
  // Spaces become &nbsp;, as the message page writes them.
  return std::regex_replace(text, std::regex(" "), "&nbsp;");
}

// The password is URL-encoded in the form.
const char kPasswordSent[] = "s3cret+%E3%83%91%E3%82%B9";

TEST_F(LoginTest, TheLoginPageCarriesTheFormsTokenAndItsCookie) {
  Answer page = Request("GET", "", "", "");
  EXPECT_NE(page.header.find("Cache-Control: no-store\n"), std::string::npos) << page.header;
  // 32 hex digits are the 16 bytes of kLoginFormTokenBytes.
  ASSERT_EQ(page.Token().size(), 32u) << page.body;
  EXPECT_EQ(page.cookies["zemtapre"], page.Token() + "; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_EQ(page.ErrorNo(), "");
  EXPECT_TRUE(page.Has("NAME=\"password\""));
  // A browser that has a token keeps it (two login pages side by side).
  Answer again = Request("GET", "", "", "zemtapre=" + page.Token());
  EXPECT_EQ(again.Token(), page.Token());
  EXPECT_EQ(again.Cookie("zemtapre"), "<none>");
  // A value that is no token of ours is replaced.
  Answer other = Request("GET", "", "", "zemtapre=x%3B");
  EXPECT_NE(other.Token(), "x%3B");
  EXPECT_EQ(other.Cookie("zemtapre"), other.Token());
  EXPECT_EQ(Sessions(), std::vector<std::string>{});
}

TEST_F(LoginTest, ALoginStartsANewKeyedSessionAndGoesOn) {
  // Whatever session the browser brings along is not the one it leaves with.
  const std::string offered = "zemtasid=DdbgfgHdvmfgCdOlgrmrmRmvoRndhHdRnrmVnhgbg";
  auto form = Form();
  Answer in = Request("POST", "", std::string("pg=login&logintoken=") + form.first + "&loginid=Taro&password=" +
                                      kPasswordSent,
                      form.second + "; " + offered);
  EXPECT_EQ(in.Location(), "/cgi-bin/zemtamemo.exe") << in.header << in.body;
  EXPECT_NE(in.header.find("Status: 302"), std::string::npos);
  const std::string sid = in.Cookie("zemtasid");
  const std::string key = in.Cookie("zemtakey");
  EXPECT_NE(sid, "DdbgfgHdvmfgCdOlgrmrmRmvoRndhHdRnrmVnhgbg");
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(in.cookies["zemtasid"], sid + "; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_EQ(in.cookies["zemtakey"], key + "; Path=/; HttpOnly; SameSite=Lax");
  // The form's cookie is expired (Max-Age=0) once the login has used it.
  EXPECT_EQ(in.cookies["zemtapre"], "; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_NE(in.header.find("Cache-Control: no-store\n"), std::string::npos);

  // The session file names the user, keeps no password (local backend) and
  // only the key's digest.
  ASSERT_EQ(inst_.Load(), 0);
  CMSioObjSession session;
  ASSERT_EQ(session.Open(sid.c_str()), 0);
  EXPECT_STREQ(session.GetValue("userid"), kTaro);
  EXPECT_STREQ(session.GetValue("pwd"), "");
  EXPECT_TRUE(session.KeyMatches(key.c_str()));
  char path[kIoPathSize];
  ASSERT_EQ(session.GetPath(path), 0);
  const std::string file = testutil::ReadFile(path);
  // The session file holds neither the key's text nor the password.
  EXPECT_EQ(file.find(key), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_EQ(Sessions().size(), 2u);  // the file and its lock file
  EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(LoginTest, WhereTheLoginGoesOn) {
  struct {
    std::string next;
    std::vector<std::pair<const char*, const char*>> env;
    const char* location;
  } cases[] = {
      {"%2Fcgi-bin%2Fzemtamemo.exe%3Fpg%3Dnew", {}, "/cgi-bin/zemtamemo.exe?pg=new"},
      {"%2Fzemtaroot%2Fa.html", {}, "/zemtaroot/a.html"},
      {"%2F%2Fevil.example%2F", {}, "/cgi-bin/zemtamemo.exe"},
      {"%2F%5Cevil.example%2F", {}, "/cgi-bin/zemtamemo.exe"},
      {"http%3A%2F%2Fevil.example%2F", {}, "/cgi-bin/zemtamemo.exe"},
      {"javascript%3Aalert(1)", {}, "/cgi-bin/zemtamemo.exe"},
      {"%2Fcgi-bin%2Fzemtalogin.exe%3Fpg%3Dlogin", {}, "/cgi-bin/zemtamemo.exe"},
      // Without "next", the page the login page was opened from, of this site.
      {"", {{"HTTP_REFERER", "http://127.0.0.1:8080/cgi-bin/zemtamemo.exe?pg=list&sort=3"}},
       "/cgi-bin/zemtamemo.exe?pg=list&sort=3"},
      {"", {{"HTTP_REFERER", "http://evil.example:8080/cgi-bin/zemtamemo.exe?pg=new"}}, "/cgi-bin/zemtamemo.exe"},
      {"", {{"HTTP_REFERER", "http://127.0.0.1:8081/cgi-bin/zemtamemo.exe?pg=new"}}, "/cgi-bin/zemtamemo.exe"},
  };
  for (const auto& c : cases) {
    Answer in = Login("taro", kPasswordSent, c.next.empty() ? "" : "&next=" + c.next, c.env);
    EXPECT_EQ(in.Location(), c.location) << c.next << in.body;
  }
  // The start page is a setting, below the programs' recorded URL.
  testutil::WriteFile(inst_.program() + "/zemtadata/app",
                      "cgiurl=http://127.0.0.1:8080/zemta/cgi/\r\nloginstart=zemtajsxml.exe\r\n");
  EXPECT_EQ(Login("taro", kPasswordSent).Location(), "/zemta/cgi/zemtajsxml.exe");
  // "../x" is no program name, so the default start page is used, below SCRIPT_NAME's directory
  // since no "cgiurl" is set.
  testutil::WriteFile(inst_.program() + "/zemtadata/app", "loginstart=../x\r\n");
  EXPECT_EQ(Login("taro", kPasswordSent).Location(), "/cgi-bin/zemtamemo.exe");
}

// A refused login says the same whether the login id exists or not, and
// starts no session.
TEST_F(LoginTest, RefusalsTellNothingOfTheLoginId) {
  std::string pages[4];
  const std::pair<const char*, const char*> attempts[] = {
      {"taro", "wrong-pw-1"}, {"nobody", "wrong-pw-2"}, {"jiro", "wrong-pw-3"}, {"ta%20ro", "wrong-pw-4"}};
  int i = 0;
  for (const auto& a : attempts) {
    Answer refused = Login(a.first, a.second);
    EXPECT_EQ(refused.ErrorNo(), "-10420") << a.first << refused.body;
    EXPECT_EQ(refused.Cookie("zemtasid"), "<none>");
    EXPECT_EQ(refused.Cookie("zemtakey"), "<none>");
    EXPECT_FALSE(refused.Has(a.second)) << a.first;  // the password is never shown back
    // What differs between the pages is the login id typed back, nothing else.
    std::string page = std::regex_replace(refused.body, std::regex("VALUE=\"[0-9a-f]{32}\""), "TOKEN");
    pages[i++] = std::regex_replace(page, std::regex("NAME=\"loginid\" ID=\"loginid\" VALUE=\"[^\"]*\""), "LOGINID");
  }
  EXPECT_EQ(pages[0], pages[1]);
  EXPECT_EQ(pages[0], pages[2]);
  EXPECT_EQ(pages[0], pages[3]);
  EXPECT_EQ(Sessions(), std::vector<std::string>{});
  // A refusal is the client's outcome, so no error report is written.
  EXPECT_EQ(Reports(), std::vector<std::string>{});  // a client's normal lot
}

// Login CSRF: without the form's token, or with one that is not its
// cookie's, nothing is checked and the page comes again with a new token.
TEST_F(LoginTest, ALoginPostNeedsTheFormsTokenAndComesFromItsOwnOrigin) {
  auto form = Form();
  const std::string good = "&loginid=taro&password=" + std::string(kPasswordSent);
  struct {
    const char* what;
    std::string body;
    std::string cookie;
  } cases[] = {
      {"no token", "pg=login" + good, form.second},
      {"no cookie", "pg=login&logintoken=" + form.first + good, ""},
      {"another token", "pg=login&logintoken=00000000000000000000000000000000" + good, form.second},
      {"a doubled cookie", "pg=login&logintoken=" + form.first + good, form.second + "; " + form.second},
      {"an empty token and cookie", "pg=login&logintoken=" + good, "zemtapre="},
  };
  for (const auto& c : cases) {
    Answer refused = Request("POST", "", c.body, c.cookie);
    EXPECT_EQ(refused.ErrorNo(), "-10422") << c.what << refused.body;
    EXPECT_EQ(refused.Cookie("zemtasid"), "<none>") << c.what;
    EXPECT_EQ(refused.Cookie("zemtapre"), refused.Token()) << c.what;
    // Each refusal page carries a new token, not the one the form had.
    EXPECT_NE(refused.Token(), form.first) << c.what;
  }
  // A page of another origin can't post it either.
  Answer crossed = Request("POST", "", "pg=login&logintoken=" + form.first + good, form.second,
                           {{"HTTP_ORIGIN", "http://127.0.0.1:8081"}});
  EXPECT_TRUE(crossed.Has(Message(-20030))) << crossed.body;
  // A GET logs nobody in.
  Answer got = Request("GET", "pg=login&logintoken=" + form.first + good, "", form.second);
  EXPECT_EQ(got.Cookie("zemtasid"), "<none>");
  EXPECT_EQ(got.ErrorNo(), "");
  EXPECT_EQ(Sessions(), std::vector<std::string>{});
}

TEST_F(LoginTest, FailuresAreThrottledWhateverThePassword) {
  // The throttle is checked before the credentials, so after five failures even the right password
  // is held, with a 30-second wait.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login("taro", "wrong").ErrorNo(), "-10420") << i;
  Answer held = Login("taro", kPasswordSent);
  EXPECT_EQ(held.ErrorNo(), "-10421") << held.body;
  EXPECT_TRUE(held.Has("<SPAN ID=\"waitseconds\">30</SPAN>")) << held.body;
  EXPECT_EQ(held.Cookie("zemtasid"), "<none>");
  // An unknown login id waits the same.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login("nobody", "wrong").ErrorNo(), "-10420") << i;
  EXPECT_TRUE(Login("nobody", "wrong").Has("<SPAN ID=\"waitseconds\">30</SPAN>"));
  // Once the wait is over, the right password gets in, and the count starts again.
  ClockPinTime(kNow + 30);
  EXPECT_EQ(Login("taro", kPasswordSent).Location(), "/cgi-bin/zemtamemo.exe");
  // The success cleared the count, so one more wrong password is a plain refusal (-10420), not a
  // hold (-10421).
  EXPECT_EQ(Login("taro", "wrong").ErrorNo(), "-10420");
  EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(LoginTest, LogoutEndsTheSessionAndItsCookies) {
  Answer in = Login("taro", kPasswordSent);
  const std::string cookies = "zemtasid=" + in.Cookie("zemtasid") + "; zemtakey=" + in.Cookie("zemtakey");
  ASSERT_EQ(Sessions().size(), 2u);
  // The session's cookie without its key ends nothing.
  Answer stolen = Request("POST", "", "pg=logout", "zemtasid=" + in.Cookie("zemtasid"));
  EXPECT_TRUE(stolen.Has("ID=\"loggedout\""));
  EXPECT_EQ(Sessions().size(), 2u);
  // Nor does a GET.
  Request("GET", "pg=logout", "", cookies);
  EXPECT_EQ(Sessions().size(), 2u);
  Answer out = Request("POST", "", "pg=logout", cookies);
  EXPECT_TRUE(out.Has("ID=\"loggedout\"")) << out.body;
  const std::string ended = "; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT";
  EXPECT_EQ(out.cookies["zemtasid"], ended);
  EXPECT_EQ(out.cookies["zemtakey"], ended);
  // The logged-out page sets a new form token cookie, so the next login can be posted.
  EXPECT_EQ(out.Cookie("zemtapre"), out.Token());
  EXPECT_EQ(Sessions(), std::vector<std::string>{});
  // Sec-Fetch-Site "cross-site" alone is enough for the cross-origin refusal.
  Answer crossed = Request("POST", "", "pg=logout", cookies, {{"HTTP_SEC_FETCH_SITE", "cross-site"}});
  EXPECT_TRUE(crossed.Has(Message(-20030)));
}

// A backend the configuration names wrongly is the administrator's to
// mend: said on the page, and in a report.
TEST_F(LoginTest, AnUnknownBackendIsSaidAndReported) {
  // An unknown backend gives kErrLoginBackend (-10423) and, not being the client's outcome, one
  // report.
  testutil::WriteFile(inst_.program() + "/zemtadata/app", "authbackend=ldap\r\n");
  Answer refused = Login("taro", kPasswordSent);
  EXPECT_EQ(refused.ErrorNo(), "-10423") << refused.body;
  EXPECT_EQ(refused.Cookie("zemtasid"), "<none>");
  EXPECT_EQ(Reports().size(), 1u);
}

}  // namespace
