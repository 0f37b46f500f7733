/*
 * Tests CMSioObjApp through its static operations, which share one process-wide instance; the
 * fixture therefore calls ReleaseConfig before and after each test so that no language, user or
 * setting carries over. SetUp builds a program directory "cgi" with its "zemtadata" below a
 * temporary directory, and WriteConfig fills the "app" file that LoadConfig reads from there.
 * Tests with dated log names pin the clock with ClockPinTime so the day is known. TearDown undoes
 * the pinned clock and the log files that LoadConfig may have switched on.
 */
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmssessiontoken.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "testutil/testutil.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;

// Noon rather than midnight keeps the day unchanged if a daylight-saving shift moves the hour;
// tm_isdst -1 lets mktime decide whether it applies. For example, (2011, 3, 7) fills tm_year 111
// and tm_mon 2.
time_t LocalNoon(int year, int month, int day) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return mktime(&t);
}

// Maps null to "<null>" so a null getter result compares differently from "" and no std::string is
// built from a null pointer.
std::string Text(const char* text) { return text ? text : "<null>"; }

// A user row as the user directory hands it over: first column the id.
CMSList* UserRecord(const char* id) {
  // Allocated with new because SetCurrentUser takes ownership; the EXPECTs record a failed AddText
  // without stopping the caller.
  CMSList* record = new CMSList();
  EXPECT_EQ(record->AddText("USERID", id), 0);
  EXPECT_EQ(record->AddText("NAME", "someone"), 0);
  return record;
}

class AppConfigTest : public ::testing::Test {
 protected:
  // Releasing first drops an instance that an earlier test may have left behind. The "zemtadata"
  // directory must exist before WriteConfig can write "app" into it.
  void SetUp() override {
    CMSioObjApp::ReleaseConfig();
    program_ = dir_.path() + "/cgi";
    mkdir(program_.c_str(), 0777);
    mkdir((program_ + "/zemtadata").c_str(), 0777);
  }
  // Resets the pinned clock with 0 and hands SetTraceLogFile a null name. This keeps a dated trace
  // log set by LoadConfig from reaching the next test.
  void TearDown() override {
    CMSioObjApp::ReleaseConfig();
    ClockPinTime(0);
    SetTraceLogFile(nullptr, nullptr);
    ClearLogFiles();
  }
  // Writes the file whose name GetFileName answers ("app") in the data directory that LoadConfig
  // derives from program_.
  void WriteConfig(const std::string& text) { WriteFile(program_ + "/zemtadata/app", text); }

  TempDir dir_;
  std::string program_;
};

// No earlier call has created an instance here, so each getter gives its fixed fallback.
TEST_F(AppConfigTest, AnswersWithoutAnInstance) {
  EXPECT_EQ(CMSioObjApp::GetRetryCount(), 5);
  EXPECT_EQ(CMSioObjApp::GetRetryWait(), 5);
  EXPECT_EQ(CMSioObjApp::GetDbTimeout(), -1);
  EXPECT_EQ(CMSioObjApp::GetBaseDir(), nullptr);
  EXPECT_EQ(CMSioObjApp::GetDataDir(), nullptr);
  EXPECT_EQ(CMSioObjApp::GetDbDir(), nullptr);
  EXPECT_EQ(CMSioObjApp::GetDocRoot(), nullptr);
  EXPECT_EQ(CMSioObjApp::GetLang(), nullptr);
  EXPECT_EQ(CMSioObjApp::GetResource("a"), nullptr);
  EXPECT_EQ(CMSioObjApp::GetSqlLogName(), nullptr);
  EXPECT_EQ(CMSioObjApp::GetErrorText(), nullptr);
  EXPECT_EQ(CMSioObjApp::GetCommonTableMap(), nullptr);
  EXPECT_EQ(CMSioObjApp::GetPrivateTableMap("1j08d4ucvd69"), nullptr);
  // Seeded with "keep" to prove that none of the five builders below writes into out while there
  // is no instance.
  CMSString out("keep");
  EXPECT_EQ(CMSioObjApp::GetPrivateDbName("1j08d4ucvd69", &out), kErrNoName);
  EXPECT_EQ(CMSioObjApp::GetPrivateDbPath("1j08d4ucvd69", &out), kErrNoName);
  EXPECT_EQ(CMSioObjApp::GetPrivateDbTemplatePath(&out), kErrNoName);
  CMSioObjApp::GetUserShareDir("1j08d4ucvd69", &out, true);
  CMSioObjApp::GetUserTmpDir("1j08d4ucvd69", &out, true);
  EXPECT_STREQ(out.GetText(), "keep");
  CMSList* user = nullptr;
  EXPECT_EQ(CMSioObjApp::GetCurrentUser(&user), kErrNotAuth);
  const char* id = nullptr;
  EXPECT_EQ(CMSioObjApp::GetCurrentUserId(&id), kErrNotAuth);
  // ClearErrorText must not create the instance: GetErrorText still answers null.
  CMSioObjApp::ClearErrorText();
  EXPECT_EQ(CMSioObjApp::GetErrorText(), nullptr);  // no instance was created
}

// With neither "app" nor "zemtasharepath" present, LoadConfig still succeeds. The document root
// defaults to "/zemtaroot/", the language to "ja" and the database time-out to 30, and the SQL log
// is off ("").
TEST_F(AppConfigTest, DefaultsWithoutFiles) {
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  const std::string base = program_ + "/";
  EXPECT_EQ(Text(CMSioObjApp::GetBaseDir()), base);
  EXPECT_EQ(Text(CMSioObjApp::GetDataDir()), base + "zemtadata/");
  EXPECT_EQ(Text(CMSioObjApp::GetShareDir()), base + "zemtadata/share/");
  EXPECT_EQ(Text(CMSioObjApp::GetFileDir()), base + "zemtafile/");
  EXPECT_EQ(Text(CMSioObjApp::GetPageDir()), base + "zemtapage/");
  EXPECT_EQ(Text(CMSioObjApp::GetDbDir()), base + "zemtadata/share/db/");
  EXPECT_EQ(Text(CMSioObjApp::GetDocRoot()), "/zemtaroot/");
  EXPECT_EQ(Text(CMSioObjApp::GetLang()), "ja");
  EXPECT_EQ(Text(CMSioObjApp::GetSqlLogName()), "");
  EXPECT_EQ(CMSioObjApp::GetDbTimeout(), 30);
  EXPECT_EQ(CMSioObjApp::GetRetryCount(), 5);
  EXPECT_EQ(CMSioObjApp::GetRetryWait(), 5);
}

TEST_F(AppConfigTest, ConfigurationKeys) {
  // Lines end in CRLF and the ";" line is a comment. "12abc" yields its leading digits, 12.
  // "retrycnt" appears twice and 7, the later line, wins. "dbdirdata" gains a trailing "/"
  // ("C:\\data/"), while "dbdirfile" and "docroot" are kept exactly as written.
  WriteConfig(
      "; installation settings\r\n"
      "dbdirdata=C:\\data\r\n"
      "docroot=/root2\r\n"
      "dbdirfile=/files\r\n"
      "dbtimeout=12abc\r\n"
      "retrycnt=3\r\n"
      "retrytim=9\r\n"
      "retrycnt=7\r\n"
      "lang=en\r\n"
      "dbuser=admin\r\n");
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  EXPECT_EQ(Text(CMSioObjApp::GetDbDir()), "C:\\data/");
  EXPECT_EQ(Text(CMSioObjApp::GetDocRoot()), "/root2");  // taken as it is
  EXPECT_EQ(Text(CMSioObjApp::GetFileDir()), "/files");
  EXPECT_EQ(CMSioObjApp::GetDbTimeout(), 12);
  EXPECT_EQ(CMSioObjApp::GetRetryCount(), 7);  // the later line wins
  EXPECT_EQ(CMSioObjApp::GetRetryWait(), 9);
  EXPECT_EQ(Text(CMSioObjApp::GetLang()), "en");
}

TEST_F(AppConfigTest, DbDirKeepsItsSeparatorAndIgnoresEmpty) {
  // The value already ends in "/", so none is added. The later empty "dbdirdata" is ignored
  // instead of resetting the directory, even though later lines normally win.
  WriteConfig("dbdirdata=/srv/db/\ndbdirdata=\n");
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  EXPECT_EQ(Text(CMSioObjApp::GetDbDir()), "/srv/db/");
}

// The URL a program is reached at: the configured "cgiurl" with the name
// joined on; names that would change the URL's meaning or leave the
// directory are refused.
TEST_F(AppConfigTest, ProgramUrlJoinsTheConfiguredBaseAndAName) {
  // Both failures give kErrNoName: first there is no instance, then the loaded configuration has
  // no "cgiurl".
  CMSString url;
  EXPECT_EQ(CMSioObjApp::GetProgramUrl("zemtajsxml.exe", &url), kErrNoName);  // no instance
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  EXPECT_EQ(CMSioObjApp::GetProgramUrl("zemtajsxml.exe", &url), kErrNoName);  // no key
  struct Case {
    const char* base;
    const char* program;
    int rc;
    const char* url;
  } cases[] = {
      {"http://127.0.0.1:18080/cgi-bin/", "zemtamemo.exe", 0, "http://127.0.0.1:18080/cgi-bin/zemtamemo.exe"},
      {"https://mail.example.jp/zemta", "zemtajsxml.exe", 0, "https://mail.example.jp/zemta/zemtajsxml.exe"},
      {"http://h/cgi-bin/", "a-b_c~1.EXE", 0, "http://h/cgi-bin/a-b_c~1.EXE"},
      {"", "zemtajsxml.exe", kErrNoName, ""},
      {"http://h/cgi-bin/", "../zemtadata/app", kErrNoArg, ""},
      {"http://h/cgi-bin/", "sub/x.exe", kErrNoArg, ""},
      {"http://h/cgi-bin/", ".hidden.exe", kErrNoArg, ""},
      {"http://h/cgi-bin/", "x.exe?rssid=1", kErrNoArg, ""},
      {"http://h/cgi-bin/", "x.exe#a", kErrNoArg, ""},
      {"http://h/cgi-bin/", "a b.exe", kErrNoArg, ""},
      {"http://h/cgi-bin/", "x%2e.exe", kErrNoArg, ""},
      {"http://h/cgi-bin/", "\xe3\x81\x82.exe", kErrNoArg, ""},
      {"http://h/cgi-bin/", "", kErrNoArg, ""},
      {"http://h/cgi-bin/", nullptr, kErrNoArg, ""},
  };
  for (const Case& c : cases) {
    CMSioObjApp::ReleaseConfig();
    WriteConfig(std::string("docroot=/zemtaroot/\r\ncgiurl=") + c.base + "\r\n");
    ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
    // Emptied so that a successful case shows only the URL built for it.
    url.Clear();
    EXPECT_EQ(CMSioObjApp::GetProgramUrl(c.program, &url), c.rc) << Text(c.program);
    if (c.rc == 0) {
      EXPECT_STREQ(url.GetText(), c.url);
    }
  }
  EXPECT_EQ(CMSioObjApp::GetProgramUrl(std::string(256, 'x').c_str(), &url), kErrNoArg);
  EXPECT_EQ(CMSioObjApp::GetProgramUrl(std::string(255, 'x').c_str(), &url), 0);
}

TEST_F(AppConfigTest, KeyHandlerKeepsEveryRecord) {
  // A stack instance, separate from the process-wide one and never loaded, exercises the key
  // handler directly. Unknown keys stay readable through the inherited GetValue, and a null value
  // for a known key still answers 0.
  CMSioObjApp app;
  EXPECT_EQ(app.PutValue("tempdelday", "7"), 0);
  EXPECT_EQ(app.PutValue("mykey", "x"), 0);
  EXPECT_EQ(app.PutValue("retrycnt", nullptr), 0);
  EXPECT_EQ(Text(app.GetValue("tempdelday")), "7");
  EXPECT_EQ(Text(app.GetValue("mykey")), "x");
  CMSString name;
  EXPECT_EQ(app.GetFileName(&name), 0);
  EXPECT_STREQ(name.GetText(), "app");
  // A record that can't be stored stops the read with one error entry.
  EXPECT_EQ(app.PutValue(nullptr, "v"), kErrConfigStore);
  EXPECT_NE(Text(CMSioObjApp::GetErrorText()), "");
}

TEST_F(AppConfigTest, TraceLogOnlyOnTheDayInItsName) {
  // The trace log only turns on when the date in its name matches the pinned day. Here
  // SetTraceLogFile hands back in previous the name LoadConfig set; the buffer holds kLogPathMax
  // characters plus the terminator.
  const std::string trace = dir_ / "trace20110307.log";
  WriteConfig("errlogfname=" + trace + "\n");

  ClockPinTime(LocalNoon(2011, 3, 7));
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  char previous[kLogPathMax + 1];
  SetTraceLogFile(nullptr, previous);
  EXPECT_EQ(std::string(previous), trace);

  CMSioObjApp::ReleaseConfig();
  // One day later the name no longer matches, so LoadConfig leaves no trace file set and TraceLog
  // writes nothing; the file never appears.
  ClockPinTime(LocalNoon(2011, 3, 8));
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  SetTraceLogFile(nullptr, previous);
  EXPECT_STREQ(previous, "");
  TraceLog("line\n");
  EXPECT_FALSE(testutil::Exists(trace));
}

TEST_F(AppConfigTest, SqlLogGetsTicksAndProcessIdOnItsDay) {
  // On the matching day the name becomes "logfname" followed by ".", a non-empty run of digits,
  // the process id and ".txt". The test splits the name into head, digits and tail to check each
  // part.
  WriteConfig("logfname=/logs/sql20110307\n");
  ClockPinTime(LocalNoon(2011, 3, 7));
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  const std::string name = Text(CMSioObjApp::GetSqlLogName());
  const std::string head = "/logs/sql20110307.";
  const std::string tail = std::to_string(getpid()) + ".txt";
  ASSERT_GT(name.size(), head.size() + tail.size()) << name;
  EXPECT_EQ(name.substr(0, head.size()), head);
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
  const std::string ticks = name.substr(head.size(), name.size() - head.size() - tail.size());
  EXPECT_EQ(ticks.find_first_not_of("0123456789"), std::string::npos) << name;

  CMSioObjApp::ReleaseConfig();
  // On another day the SQL log is off and GetSqlLogName answers "".
  ClockPinTime(LocalNoon(2011, 3, 8));
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  EXPECT_EQ(Text(CMSioObjApp::GetSqlLogName()), "");
}

TEST_F(AppConfigTest, SharePathMovesShareFilesAndDatabases) {
  // "share=" in "zemtasharepath" moves the share directory (a "/" is added), and with it the file
  // and database directories. The data directory stays below the program directory.
  WriteFile(program_ + "/zemtasharepath", "share=D:\\share\r\n");
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  EXPECT_EQ(Text(CMSioObjApp::GetShareDir()), "D:\\share/");
  EXPECT_EQ(Text(CMSioObjApp::GetFileDir()), "D:\\share/zemtafile/");
  EXPECT_EQ(Text(CMSioObjApp::GetDbDir()), "D:\\share/db/");
  EXPECT_EQ(Text(CMSioObjApp::GetDataDir()), program_ + "/zemtadata/");

  CMSioObjApp::ReleaseConfig();
  WriteFile(program_ + "/zemtasharepath", "share=/srv/share/\n");
  // An explicit "dbdirdata" or "dbdirfile" overrides the moved share; "/srv/db" gains its "/", and
  // "/srv/files/" is kept as written.
  WriteConfig("dbdirdata=/srv/db\ndbdirfile=/srv/files/\n");
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  EXPECT_EQ(Text(CMSioObjApp::GetShareDir()), "/srv/share/");
  EXPECT_EQ(Text(CMSioObjApp::GetFileDir()), "/srv/files/");
  EXPECT_EQ(Text(CMSioObjApp::GetDbDir()), "/srv/db/");

  CMSioObjApp::ReleaseConfig();
  // An empty "share" value falls back to the default data + "share/".
  WriteFile(program_ + "/zemtasharepath", "share=\n");
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  EXPECT_EQ(Text(CMSioObjApp::GetShareDir()), program_ + "/zemtadata/share/");
}

TEST_F(AppConfigTest, UnreadableFilesAreErrors) {
  // A directory where the file should be exists but can't be read as one.
  mkdir((program_ + "/zemtasharepath").c_str(), 0777);
  EXPECT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), kErrSharePath);
  rmdir((program_ + "/zemtasharepath").c_str());

  CMSioObjApp::ReleaseConfig();
  // A missing "app" is not an error (see DefaultsWithoutFiles), so an unreadable one must fail
  // with a code other than kFioNoFile.
  mkdir((program_ + "/zemtadata/app").c_str(), 0777);
  int rc = CMSioObjApp::LoadConfig(program_.c_str());
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, kFioNoFile);
}

TEST_F(AppConfigTest, SetLang) {
  // Every case first sets "ko"; a refused text must then leave "ko" in place. Only the first
  // comma-separated entry counts, and within it the part before "-". ",ja" therefore gives an
  // empty language, which GetLang reports as null. "e.n,ja" is refused even though "ja" follows.
  const struct {
    const char* text;
    int rc;
    const char* lang;  // "<null>" when empty
  } cases[] = {
      {"ja-JP,en;q=0.7", 0, "ja"},
      {"en", 0, "en"},
      {"zh-TW", 0, "zh"},
      {"en-US,../../etc", 0, "en"},  // only the first entry counts
      {",ja", 0, "<null>"},
      {"", 0, "ja"},
      {nullptr, 0, "ja"},
      {"*", 0, "*"},
      {"de-DE-1996", kErrLang, "ko"},
      {"abcdef", kErrLang, "ko"},
      // The language becomes a directory name below "zemtalocal/".
      {"..", kErrLang, "ko"},
      {"../x", kErrLang, "ko"},
      {"a/b", kErrLang, "ko"},
      {"a\\b", kErrLang, "ko"},
      {".", kErrLang, "ko"},
      {"e.n,ja", kErrLang, "ko"},
  };
  for (const auto& c : cases) {
    // SetLang creates the instance when none exists, so this loop runs without LoadConfig.
    ASSERT_EQ(CMSioObjApp::SetLang("ko"), 0);
    EXPECT_EQ(CMSioObjApp::SetLang(c.text), c.rc) << Text(c.text);
    EXPECT_EQ(Text(CMSioObjApp::GetLang()), c.lang) << Text(c.text);
  }
}

TEST_F(AppConfigTest, ReadDefaultLang) {
  // LoadConfig does not create the share directory, so the test makes it before writing "deflang".
  // A file without a "lang" value, or a null out, answers -1.
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  CMSString lang;
  EXPECT_EQ(CMSioObjApp::ReadDefaultLang(&lang), -1);  // no file

  const std::string share = program_ + "/zemtadata/share";
  mkdir(share.c_str(), 0777);
  WriteFile(share + "/deflang", "lang=en\r\n");
  EXPECT_EQ(CMSioObjApp::ReadDefaultLang(&lang), 0);
  EXPECT_STREQ(lang.GetText(), "en");

  WriteFile(share + "/deflang", "whatever=\n");
  CMSString empty;
  EXPECT_EQ(CMSioObjApp::ReadDefaultLang(&empty), -1);
  EXPECT_EQ(CMSioObjApp::ReadDefaultLang(nullptr), -1);
}

TEST_F(AppConfigTest, ResourcesFormOneTableFromTheFirstLanguage) {
  // Resources come from zemtalocal/<language>/<name>. The "ja" directory is set by the first
  // LoadResource, so after SetLang("en") "version" is still read from ja and answers "1.2". A
  // missing file adds nothing and answers 0.
  const std::string local = program_ + "/zemtalocal";
  mkdir(local.c_str(), 0777);
  mkdir((local + "/ja").c_str(), 0777);
  mkdir((local + "/en").c_str(), 0777);
  WriteFile(local + "/ja/com", "title=Mail\r\nshared=com\r\n");
  WriteFile(local + "/ja/version", "version=1.2\r\nshared=version\r\n");
  WriteFile(local + "/en/version", "version=en\r\n");

  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  EXPECT_EQ(CMSioObjApp::LoadResource("com"), 0);
  // The directory was fixed by the first load.
  ASSERT_EQ(CMSioObjApp::SetLang("en"), 0);
  EXPECT_EQ(CMSioObjApp::LoadResource("version"), 0);
  EXPECT_EQ(CMSioObjApp::LoadResource("missing"), 0);
  EXPECT_EQ(CMSioObjApp::LoadResource(nullptr), kErrNoArg);
  EXPECT_EQ(Text(CMSioObjApp::GetResource("title")), "Mail");
  EXPECT_EQ(Text(CMSioObjApp::GetResource("version")), "1.2");
  // "shared" appears in both files; the value from "com", loaded first, is kept. Keys are matched
  // case-sensitively, so "TITLE" is missing.
  EXPECT_EQ(Text(CMSioObjApp::GetResource("shared")), "com");  // first record wins
  EXPECT_EQ(CMSioObjApp::GetResource("TITLE"), nullptr);
  EXPECT_EQ(CMSioObjApp::GetResource(nullptr), nullptr);
}

TEST_F(AppConfigTest, UserDirectories) {
  // A null or empty id gives the share's own "tmp". A user id goes below share + "user/" + id, and
  // slash only decides the trailing "/".
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  const std::string share = program_ + "/zemtadata/share/";
  const std::string data = program_ + "/zemtadata/";
  CMSString out;
  CMSioObjApp::GetUserTmpDir("", &out, true);
  EXPECT_EQ(Text(out.GetText()), share + "tmp/");
  CMSioObjApp::GetUserTmpDir(nullptr, &out, false);
  EXPECT_EQ(Text(out.GetText()), share + "tmp");
  CMSioObjApp::GetUserTmpDir("1j08d4ucvd69", &out, false);
  EXPECT_EQ(Text(out.GetText()), share + "user/1j08d4ucvd69/tmp");
  CMSioObjApp::GetUserShareDir("1j08d4ucvd69", &out, false);
  EXPECT_EQ(Text(out.GetText()), share + "user/1j08d4ucvd69");
  CMSioObjApp::GetUserDataDir("1j08d4ucvd69", &out, true);
  EXPECT_EQ(Text(out.GetText()), data + "user/1j08d4ucvd69/");
  // A null id builds nothing, so out still holds the data directory from the previous call.
  CMSioObjApp::GetUserShareDir(nullptr, &out, true);
  EXPECT_EQ(Text(out.GetText()), data + "user/1j08d4ucvd69/");  // unchanged

  // Without a current user the share's "tmp" is used. After SetCurrentUser the current user's own
  // "tmp" below the share is used instead.
  CMSioObjApp::GetCurrentUserTmpDir(&out, false);
  EXPECT_EQ(Text(out.GetText()), share + "tmp");
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(UserRecord("1j08d4ucvd6a")), 0);
  CMSioObjApp::GetCurrentUserTmpDir(&out, true);
  EXPECT_EQ(Text(out.GetText()), share + "user/1j08d4ucvd6a/tmp/");
}

// Regression: user ids were joined into paths unchecked, so an id such as
// "../../x" named directories outside the share.
TEST_F(AppConfigTest, UserIdsThatCouldNameOtherDirectoriesBuildNothing) {
  // For each refused id the share and data builders leave "keep", the tmp builder empties out, the
  // private database calls give kErrBadUserId and the table map is null. Error text is cleared per
  // id, so the check below finds an entry logged for this id alone.
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  // Near misses of a user id too: the user table's record ids are all there is.
  for (const char* id : {"..", "../../x", "a/b", "a\\b", "a.b", "a b", "x;y",
                         "0123456789abcdef0123456789abcdefg", "u1", "taro", "1J08D4UCVD69",
                         "1j08d4ucvd6", "1j08d4ucvd690", "1j08d4ucvd6_", "1j08d4ucvd6-"}) {
    CMSString out("keep");
    CMSioObjApp::ClearErrorText();
    CMSioObjApp::GetUserShareDir(id, &out, true);
    EXPECT_STREQ(out.GetText(), "keep") << id;
    CMSioObjApp::GetUserDataDir(id, &out, true);
    EXPECT_STREQ(out.GetText(), "keep") << id;
    CMSioObjApp::GetUserTmpDir(id, &out, true);
    EXPECT_STREQ(out.GetText(), "") << id;
    EXPECT_EQ(CMSioObjApp::GetPrivateDbName(id, &out), kErrBadUserId) << id;
    EXPECT_EQ(CMSioObjApp::GetPrivateDbPath(id, &out), kErrBadUserId) << id;
    EXPECT_EQ(CMSioObjApp::GetPrivateTableMap(id), nullptr) << id;
    const char* logged = CMSioObjApp::GetErrorText();
    EXPECT_TRUE(logged && *logged) << id;
  }
  CMSString out;
  EXPECT_EQ(CMSioObjApp::GetPrivateDbName("0a1b2c3d4e5f", &out), 0);
  EXPECT_STREQ(out.GetText(), "zemtapri0a1b2c3d4e5f.db");
}

// Regression: a program directory of "" became the file system's root.
TEST_F(AppConfigTest, EmptyProgramDirectoryIsTheCurrentDirectory) {
  // An empty or null program directory maps to "./". The second LoadConfig runs over the existing
  // instance without a release.
  ASSERT_EQ(CMSioObjApp::LoadConfig(""), 0);
  EXPECT_EQ(Text(CMSioObjApp::GetBaseDir()), "./");
  EXPECT_EQ(Text(CMSioObjApp::GetShareDir()), "./zemtadata/share/");
  ASSERT_EQ(CMSioObjApp::LoadConfig(nullptr), 0);
  EXPECT_EQ(Text(CMSioObjApp::GetDataDir()), "./zemtadata/");
}

TEST_F(AppConfigTest, CurrentUserAndLockLog) {
  // The lock log is named "locklog" + user id + ".txt". Replacing the current user moves the log
  // to the new id, so IdLog writes only the second user's file and the first user's file never
  // appears.
  WriteConfig("locklog=" + (dir_ / "lock") + "\n");
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(UserRecord("1j08d4ucvd69")), 0);
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(UserRecord("1j08d4ucvd6c")), 0);  // replaces 1j08d4ucvd69
  CMSList* user = nullptr;
  EXPECT_EQ(CMSioObjApp::GetCurrentUser(&user), 0);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->Count(), 2);
  EXPECT_EQ(CMSioObjApp::GetCurrentUser(nullptr), kErrNoArg);
  const char* id = nullptr;
  EXPECT_EQ(CMSioObjApp::GetCurrentUserId(&id), 0);
  EXPECT_EQ(Text(id), "1j08d4ucvd6c");

  IdLog(kLockLogId, "locked\n");
  EXPECT_FALSE(testutil::Exists(dir_ / "lock1j08d4ucvd69.txt"));
  const std::string log = testutil::ReadFile(dir_ / "lock1j08d4ucvd6c.txt");
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(log.substr(log.size() - 7), "locked\n");

  // A record without columns has no id.
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(new CMSList()), 0);
  EXPECT_EQ(CMSioObjApp::GetCurrentUserId(&id), kErrNotAuth);
}

TEST_F(AppConfigTest, TableMapsAndDatabaseNames) {
  // The second call returns the same list pointer, so a pointer kept from an earlier call sees the
  // rebuilt contents. Entry 1 maps "ZEMTA_TBL00000000001" to "zemtacom.db".
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  const std::string db = program_ + "/zemtadata/share/db/";

  CMSList* common = CMSioObjApp::GetCommonTableMap();
  ASSERT_NE(common, nullptr);
  ASSERT_EQ(CMSioObjApp::GetCommonTableMap(), common);
  ASSERT_EQ(common->Count(), 2);
  const char* key = nullptr;
  void* value = nullptr;
  ASSERT_EQ(common->KeyAt(1, &key), 0);
  ASSERT_EQ(common->DataAt(1, &value), 0);
  EXPECT_EQ(Text(key), "ZEMTA_TBL00000000001");
  EXPECT_EQ(Text(static_cast<const char*>(value)), "zemtacom.db");

  // With a null id and no current user there is no name to build, so the map is null. For an
  // explicit id all five prefixes map to "zemtapri" + id + ".db".
  EXPECT_EQ(CMSioObjApp::GetPrivateTableMap(nullptr), nullptr);  // no current user
  CMSList* priv = CMSioObjApp::GetPrivateTableMap("1j08d4ucvd69");
  ASSERT_NE(priv, nullptr);
  ASSERT_EQ(CMSioObjApp::GetPrivateTableMap("1j08d4ucvd69"), priv);
  ASSERT_EQ(priv->Count(), 5);
  const char* const keys[] = {"ZEMTATMPR_", "ZEMTA_TBL00000000002", "ZEMTA_TBLATT00000000002",
                              "ZEMTA_TBL00000000003", "ZEMTA_TBL00000000004"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(priv->KeyAt(i, &key), 0);
    ASSERT_EQ(priv->DataAt(i, &value), 0);
    EXPECT_EQ(Text(key), keys[i]);
    EXPECT_EQ(Text(static_cast<const char*>(value)), "zemtapri1j08d4ucvd69.db");
  }

  CMSString out;
  // An empty id means the current user: kErrNotAuth before SetCurrentUser, the new user's name
  // after it.
  EXPECT_EQ(CMSioObjApp::GetPrivateDbName("", &out), kErrNotAuth);
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(UserRecord("1j08d4ucvd6d")), 0);
  EXPECT_EQ(CMSioObjApp::GetPrivateDbName("", &out), 0);
  EXPECT_STREQ(out.GetText(), "zemtapri1j08d4ucvd6d.db");
  EXPECT_EQ(CMSioObjApp::GetPrivateDbPath("1j08d4ucvd69", &out), 0);
  EXPECT_EQ(Text(out.GetText()), db + "zemtapri1j08d4ucvd69.db");
  EXPECT_EQ(CMSioObjApp::GetPrivateDbTemplatePath(&out), 0);
  EXPECT_EQ(Text(out.GetText()), db + "zemtapri.db");
  // The map is rebuilt on this call, so entry 0 now names the current user's file instead of the
  // explicit id's.
  priv = CMSioObjApp::GetPrivateTableMap(nullptr);
  ASSERT_NE(priv, nullptr);
  ASSERT_EQ(priv->DataAt(0, &value), 0);
  EXPECT_EQ(Text(static_cast<const char*>(value)), "zemtapri1j08d4ucvd6d.db");
}

TEST_F(AppConfigTest, ReleaseForgetsEverything) {
  // After a release every getter forgets its value, and a second release does nothing. SetLang
  // then creates a fresh instance whose retry count is back at 5 and which has no current user.
  WriteConfig("retrycnt=2\n");
  ASSERT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(UserRecord("1j08d4ucvd69")), 0);
  ASSERT_EQ(CMSioObjApp::GetRetryCount(), 2);
  CMSioObjApp::ReleaseConfig();
  EXPECT_EQ(CMSioObjApp::GetBaseDir(), nullptr);
  CMSioObjApp::ReleaseConfig();  // twice is harmless
  ASSERT_EQ(CMSioObjApp::SetLang("en"), 0);  // a fresh instance with defaults
  EXPECT_EQ(CMSioObjApp::GetRetryCount(), 5);
  CMSList* user = nullptr;
  EXPECT_EQ(CMSioObjApp::GetCurrentUser(&user), kErrNotAuth);
}

}  // namespace

#include "cmsbase/cmssessiontoken.h"
// Outside the fixture, so it relies on the previous test's TearDown having left no instance; it
// releases the instance itself at the end. A text of kTokenScrambledSize characters is too long
// and empties the password, "!!" is malformed, and "" is accepted as an empty password.
TEST(CMSioObjAppTest, SetCurrentPasswordUnscrambles) {
  CMSSessionToken token;
  ASSERT_EQ(token.SetPlain("pa ss\xe3\x81\x82"), 0);
  token.ScrambleToken();
  EXPECT_EQ(CMSioObjApp::GetCurrentPassword(), nullptr);
  EXPECT_EQ(CMSioObjApp::SetCurrentPassword(token.GetScrambled()), 0);  // creates the instance
  EXPECT_STREQ(CMSioObjApp::GetCurrentPassword(), "pa ss\xe3\x81\x82");
  EXPECT_EQ(CMSioObjApp::SetCurrentPassword(std::string(kTokenScrambledSize, 'D').c_str()), kStrTooLong);
  EXPECT_STREQ(CMSioObjApp::GetCurrentPassword(), "");
  EXPECT_EQ(CMSioObjApp::SetCurrentPassword("!!"), kTokenMalformed);
  EXPECT_EQ(CMSioObjApp::SetCurrentPassword(""), 0);
  EXPECT_STREQ(CMSioObjApp::GetCurrentPassword(), "");
  CMSioObjApp::ReleaseConfig();
}
