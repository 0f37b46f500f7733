/*
 * Tests CMSWn's page writing and its form flow through the ScreenInstallTest fixture, whose
 * helpers write a template (Page), load the language and installation files (Load, Resources) and
 * capture what Show writes into out_. TestScreen names its page "page.html", sets one page
 * variable and one screen variable, and answers CheckRequest with checkResult, so one template
 * shows which variables each section sees. FormScreen inserts a row in Action and reports a chosen
 * result and query. ProcessFormTest opens a SQLite connection over the fixture's files for the
 * screen's application. It reads the row back through a second connection, so a row is seen only
 * once ProcessForm has committed it.
 */
#include "cmsappcgi/cmswn.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "testutil/dbtestutil.h"
#include "testutil/screentestutil.h"
#include "testutil/testutil.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/comhtmltemplate.h"

namespace {

using testutil::CaptureStdout;
using testutil::ErrorLogEntries;
using testutil::ScopedEnv;
using testutil::ScreenApp;

using Entries = std::vector<std::string>;

// The expected LINK line is the default stylesheet under the fixture's document root "/zemtaroot/"
// and its "css/" folder.
constexpr char kHtmlHeader[] = "Content-Type: text/html\n\n";
constexpr char kMeta[] = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n";
constexpr char kLink[] = "<LINK type=\"text/css\" rel=\"StyleSheet\" href=\"/zemtaroot/css/config/all.css\">\n";

// A screen with a page variable and a screen variable of its own.
class TestScreen : public CMSWn {
 public:
  explicit TestScreen(CMSAppCgi* app) : CMSWn(app) { EXPECT_EQ(SetPageName("page.html"), 0); }
  // Mode 1 escapes markup, so "P<1>" reaches the body as "P&lt;1&gt;".
  int SetPageVariables() override { return renderer_->SetVariable("pagevar", "P<1>", 1); }
  // Mode 2 also turns each space into "&nbsp;", so "a  b" shows as "a&nbsp;&nbsp;b".
  int SetScreenVariables() override { return renderer_->SetVariable("screenvar", "a  b", 2); }
  int CheckRequest() override { return checkResult; }
  int checkResult = 0;
};

using CMSWnTest = testutil::ScreenInstallTest;

// The meta and css sections hold placeholder lines that the generated META and LINK lines replace,
// and the title's "$cmd$" and "$pagevar$" stay unfilled because the head is written before those
// variables are set. The INPUT named "cmd" is filled with a VALUE by the renderer, and "$missing$"
// is an unknown variable that is left as written.
const char kTemplate[] =
    "<html><head><title>$aname$ $cmd$ $pagevar$</title>\n"
    "<!--meta_s-->\n<meta charset=x>\n<!--meta_e-->\n"
    "<!--css_s-->\n<link rel=stylesheet href=x>\n<!--css_e-->\n"
    "</head><body class=\"$lang$\">\n"
    "$form$ $cginm$ $docroot$ $cginmmain$ $ver$ $aname$ $copyright$ $missing$\n"
    "$pagevar$ $screenvar$\n"
    "<p title=\"$cmd$\">$cmd$</p><form><input type=text name=cmd></form>\n"
    "</body></html>\n";

// The head sees only "aname"; the body every standard, page and screen
// variable, the command escaped wherever it goes.
TEST_F(CMSWnTest, PageSequence) {
  Page("page.html", kTemplate);
  ScreenApp app;
  app.SetCommand("a\"<b>&c");
  TestScreen screen(&app);
  ASSERT_EQ(Show(&screen), 0);
  // The renderer writes tag and attribute names in upper case and keeps attribute values as they
  // stand.
  EXPECT_EQ(out_, std::string(kHtmlHeader) +
                      "<HTML><HEAD><TITLE>Tolvan - Group eMail $cmd$ $pagevar$</TITLE>\n" + kMeta + kLink +
                      "</HEAD><BODY CLASS=\"ja\">\n"
                      "prog.exe prog.exe /zemtaroot/ zemtaconfig.exe 3.2.0 Tolvan - Group eMail "
                      "Copyright (C) 2026 zemta project $missing$\n"
                      "P&lt;1&gt; a&nbsp;&nbsp;b\n"
                      "<P TITLE=\"a&quot;&lt;b&gt;&amp;c\">a&quot;&lt;b&gt;&amp;c</P>"
                      "<FORM><INPUT VALUE=\"a&quot;&lt;b&gt;&amp;c\"  TYPE=text NAME=cmd></FORM>\n"
                      "</BODY></HTML>\n");
  // Show always runs ClosePage, so the renderer is released by the time it returns.
  EXPECT_EQ(screen.GetRenderer(), nullptr);
  EXPECT_EQ(ErrorLogEntries(), Entries{});
}

TEST_F(CMSWnTest, TemplateWithoutMarkersIsWrittenOncePerSection) {
  Page("page.html", "x $cmd$\n");
  ScreenApp app;
  app.SetCommand("list");
  TestScreen screen(&app);
  ASSERT_EQ(Show(&screen), 0);
  // Without markers each section runs to the end of the file, so the file is written three times:
  // first with only "aname" set, then still without "cmd", then with every variable.
  EXPECT_EQ(out_, std::string(kHtmlHeader) + "x $cmd$\n" + kMeta + "x $cmd$\n" + kLink + "x list\n");
}

TEST_F(CMSWnTest, EmptyStylesheetWritesNoLinkAndTheBodyFollowsTheMeta) {
  Page("page.html", kTemplate);
  ScreenApp app;
  TestScreen screen(&app);
  ASSERT_EQ(screen.SetStylesheet(""), 0);
  ASSERT_EQ(Show(&screen), 0);
  // With no stylesheet the css markers and the placeholder between them are written as ordinary
  // template text, and no generated LINK line appears.
  const std::string head = std::string(kHtmlHeader) + "<HTML><HEAD><TITLE>Tolvan - Group eMail $cmd$ $pagevar$</TITLE>\n" +
                           kMeta + "<!--CSS_S-->\n<LINK REL=stylesheet HREF=x>\n<!--CSS_E-->\n</HEAD>";
  EXPECT_EQ(out_.substr(0, head.size()), head);
  EXPECT_EQ(out_.find("<LINK type="), std::string::npos);
}

TEST_F(CMSWnTest, OtherStylesheetAndDocumentRoot) {
  // The installation file is rewritten with another document root and reloaded, so both the LINK
  // line and "$docroot$" follow it.
  testutil::WriteFile(tmp_ / "zemtadata/app", "docroot=/root2/\r\n");
  Load("ja");
  Page("page.html", "<!--meta_s-->\n<!--meta_e-->\n<!--css_s-->\n<!--css_e-->\n$docroot$\n");
  ScreenApp app;
  TestScreen screen(&app);
  ASSERT_EQ(screen.SetStylesheet("mail/list.css"), 0);
  ASSERT_EQ(Show(&screen), 0);
  // Sections that are empty between adjacent markers write nothing, so only the header, META, LINK
  // and body remain.
  EXPECT_EQ(out_, std::string(kHtmlHeader) + kMeta +
                      "<LINK type=\"text/css\" rel=\"StyleSheet\" href=\"/root2/css/mail/list.css\">\n/root2/\n");
}

// "ver" falls back when the resource is missing or empty, "aname" only when
// it is missing.
TEST_F(CMSWnTest, VersionAndProductNameFallBack) {
  struct Case {
    const char* version;
    const char* want;
  } cases[] = {
      {"", "V3.0IR1.0|Tolvan - Group eMail"},
      {"version=\r\n", "V3.0IR1.0|Tolvan - Group eMail"},
      {"version=3.2.0\r\nverproduct=ZEMTA Mail\r\n", "3.2.0|ZEMTA Mail"},
      {"version=4<5\r\nverproduct=\r\n", "4&lt;5|"},
  };
  for (const Case& c : cases) {
    Resources("ja", "version", c.version);
    Load("ja");
    Page("page.html", "<!--css_e-->\n$ver$|$aname$\n");
    ScreenApp app;
    TestScreen screen(&app);
    ASSERT_EQ(Show(&screen), 0);
    // The template has no meta or css start markers, so the earlier sections repeat the file, and
    // only what follows the last LINK line is the body.
    std::string body = out_.substr(out_.rfind(kLink) + strlen(kLink));
    EXPECT_EQ(body, std::string(c.want) + "\n") << c.version;
  }
}

// The page is checked before anything is written, so the caller can still
// answer in plain text.
TEST_F(CMSWnTest, MissingTemplateWritesNothing) {
  ScreenApp app;
  TestScreen screen(&app);
  // Without a template file SetTemplate fails before the HTTP header is written.
  EXPECT_EQ(Show(&screen), kErrScreenWrite);
  EXPECT_EQ(out_, "");
  Entries entries = ErrorLogEntries();
  ASSERT_EQ(entries.size(), 3u);
  // The first entry is SetTemplate's, carrying errno 2 (ENOENT). Only its first 38 characters are
  // compared, because the rest of the entry continues past that point.
  EXPECT_EQ(entries[0].substr(0, 38), "[CMSWn:820] ret=[-20023] errno=[2] htm");
  // The next entries come from BuildPage's step and then from Show, each adding its own line.
  EXPECT_EQ(entries[1], "[CMSWn:203]");
  EXPECT_EQ(entries[2], "[CMSWn:1031]");
}

TEST_F(CMSWnTest, FailingCheckBuildsNoPage) {
  Page("page.html", kTemplate);
  ScreenApp app;
  TestScreen screen(&app);
  screen.checkResult = -7;
  EXPECT_EQ(Show(&screen), -7);
  EXPECT_EQ(out_, "");
  // CheckRequest runs before OpenPage, so no renderer is ever created and only BuildPage's check
  // entry and Show's entry are logged.
  EXPECT_EQ(ErrorLogEntries(), (Entries{"[CMSWn:150]", "[CMSWn:1031]"}));
  EXPECT_EQ(screen.GetRenderer(), nullptr);
}

TEST_F(CMSWnTest, StepsWithoutRendererOrApplication) {
  struct Case {
    int (CMSWn::*step)();
    const char* entry;
  } cases[] = {
      {&CMSWn::SetTemplate, "[CMSWn:812]"},       {&CMSWn::WriteMeta, "[CMSWn:356]"},
      {&CMSWn::WriteStylesheet, "[CMSWn:452]"},   {&CMSWn::SetStandardVariables, "[CMSWn:506]"},
      {&CMSWn::RenderSection, "[CMSWn:742]"},
  };
  ScreenApp app;
  for (const Case& c : cases) {
    // The log is cleared before each case, so each step's single entry is checked by itself.
    CMSioObjApp::ClearErrorText();
    TestScreen screen(&app);
    // Each step is called on a fresh screen that was never opened, so it has no renderer even
    // though it has an application.
    EXPECT_EQ((screen.*c.step)(), kErrScreenNoApp) << c.entry;
    EXPECT_EQ(ErrorLogEntries(), Entries{c.entry});
  }
  CMSioObjApp::ClearErrorText();
  TestScreen orphan(nullptr);
  // OpenPage needs no application, but every later step that reads the request still refuses the
  // orphan.
  ASSERT_EQ(orphan.OpenPage(), 0);
  EXPECT_EQ(orphan.SetStandardVariables(), kErrScreenNoApp);
  EXPECT_EQ(orphan.RedirectToPage("a=1"), kErrScreenNoApp);
  EXPECT_EQ(orphan.RedirectToScript("a=1"), kErrScreenNoApp);
}

TEST_F(CMSWnTest, DownloadSendsThePageAsAFile) {
  Page("page.html", "<!--meta_s-->\n<!--meta_e-->\n<!--css_s-->\n<!--css_e-->\nbody\n");
  std::string headers;
  {
    // Captures the download headers for "page.html" so that the screen's output can be compared
    // with them exactly.
    CaptureStdout capture;
    WriteDownloadHeaders("text/html", "page.html");
    headers = capture.Stop();
  }
  ASSERT_EQ(headers.compare(0, 33, "Content-Type: application/unknown"), 0) << headers;
  ScreenApp app;
  TestScreen screen(&app);
  screen.SetDownload(true);
  ASSERT_EQ(Show(&screen), 0);
  // With the download flag set, those headers take the place of the HTML header, and the page
  // follows unchanged.
  EXPECT_EQ(out_, headers + kMeta + kLink + "body\n");
}

TEST_F(CMSWnTest, EmptyOption) {
  ScreenApp app;
  TestScreen screen(&app);
  TestScreen orphan(nullptr);
  CaptureStdout capture;
  EXPECT_EQ(screen.WriteEmptyOption(), 0);
  EXPECT_EQ(orphan.WriteEmptyOption(), 0);
  // The screen writes the "comselect" resource text after the option; the orphan has no resources
  // and ends the line right after the option.
  EXPECT_EQ(capture.Stop(), "<OPTION value=\"\">-select-\n<OPTION value=\"\">\n");
}

// ---- The form flow ---------------------------------------------------------

// A form that inserts a row and answers with result.
class FormScreen : public CMSWn {
 public:
  FormScreen(CMSAppCgi* app, int result, const char* query) : CMSWn(app), result_(result), query_(query) {}
  int Action(char* query, int size) override {
    ++actions;
    // The insert goes through the application's connection, so another connection sees the row
    // only after ProcessForm commits it.
    int rc = GetApp()->GetDatabase()->Execute("INSERT INTO ZEMTA_TBL000000000011 (ID, NAME) VALUES ('1', ?)", "memo");
    if (rc != 0) return rc;
    // The query is copied into the caller's buffer, truncated to size bytes including the NUL.
    snprintf(query, static_cast<size_t>(size), "%s", query_);
    return result_;
  }
  int actions = 0;

 private:
  int result_;
  const char* query_;
};

class ProcessFormTest : public testutil::ScreenInstallTest {
 protected:
  // An application over the test's database files (busy time-out seconds).
  void Open(ScreenApp* app, int timeout = 10) {
    // The connection is handed to the application, and timeout is its busy wait in seconds.
    auto* db = new CMSdbSqlite();
    ASSERT_EQ(files_.Open(db, timeout), 0);
    app->SetDatabase(db);
  }
  int Process(CMSWn* screen) {
    CaptureStdout capture;
    int rc = screen->ProcessForm();
    out_ = capture.Stop();
    return rc;
  }
  // The row as another process sees it.
  std::string Stored() { return testutil::SqlValue(files_.common(), "SELECT NAME FROM ZEMTA_TBL000000000011"); }

  testutil::DbFiles files_;
};

TEST_F(ProcessFormTest, CommitsAndRedirects) {
  struct Case {
    int result;
    const char* command;
    const char* query;
    int rc;
    const char* out;
    const char* stored;
    Entries entries;
  } cases[] = {
      {0, "save", "saved=1", 0, "Status: 302 Moved Temporarily\nLocation: prog.exe?saved=1\n\n", "memo", {}},
      {0, "save", "", 0, "Status: 302 Moved Temporarily\nLocation: prog.exe?\n\n", "memo", {}},
      // The command stays the one value of "pg".
      {1, "list all&x=1", "id=1", 0,
       "Status: 302 Moved Temporarily\nLocation: prog.exe?pg=list+all%26x%3D1&id=1\n\n", "memo", {}},
      {-7, "save", "", -7, "", "<none>", {"[CMSWn:862]"}},
      {2, "save", "", 2, "", "memo", {"[CMSWn:894]"}},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty table, committed through a separate connection.
    testutil::SqlExec(files_.common(), "DELETE FROM ZEMTA_TBL000000000011");
    CMSioObjApp::ClearErrorText();
    ScreenApp app;
    Open(&app);
    app.SetCommand(c.command);
    FormScreen screen(&app, c.result, c.query);
    // The "list all&x=1" case shows the command encoded as "list+all%26x%3D1", so its "&" cannot
    // start a new parameter. The -7 case stops before the commit: no row, no output, and one
    // entry.
    EXPECT_EQ(Process(&screen), c.rc) << c.result;
    EXPECT_EQ(out_, c.out) << c.result;
    EXPECT_EQ(Stored(), c.stored) << c.result;
    EXPECT_EQ(ErrorLogEntries(), c.entries) << c.result;
  }
}

// A reader holding the file makes the commit fail: -10024, no redirect.
TEST_F(ProcessFormTest, FailedCommitIsReported) {
  sqlite3* reader = nullptr;
  // BEGIN alone takes no lock, so the SELECT is what makes the reader hold the file until its
  // COMMIT.
  ASSERT_EQ(sqlite3_open(files_.common().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM ZEMTA_TBL000000000011;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    ScreenApp app;
    // A busy time-out of 0 makes the commit fail at once instead of waiting for the reader.
    Open(&app, 0);
    FormScreen screen(&app, 0, "");
    EXPECT_EQ(Process(&screen), kErrCommit);
    EXPECT_EQ(out_, "");
    // Only CMSWn's entries are counted, since the database layer may log the failure as well.
    Entries entries = ErrorLogEntries("[CMSWn:");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].substr(0, 28), "[CMSWn:875] ret=[-1004] db=[") << entries[0];
  }
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  // After the reader lets go, the uncommitted insert is still absent.
  sqlite3_close(reader);
  EXPECT_EQ(Stored(), "<none>");
}

// A form posted by a page of another origin runs nothing and changes
// nothing; the own origin and clients without either header go through.
TEST_F(ProcessFormTest, CrossOriginFormsAreRefused) {
  struct Case {
    const char* fetchSite;
    const char* origin;
    bool refused;
  } cases[] = {
      {"cross-site", nullptr, true},
      {"cross-site", "http://127.0.0.1:8080", true},
      // Regression: another port of the same host is the same site, and its
      // pages' posts were obeyed.
      {"same-site", "http://127.0.0.1:18081", true},
      {"same-site", nullptr, true},
      {nullptr, "http://127.0.0.1:18081", true},
      {nullptr, "https://127.0.0.1:8080", true},
      {nullptr, "http://evil.example", true},
      {nullptr, "null", true},
      {"same-origin", "http://127.0.0.1:8080", false},
      {"same-origin", nullptr, false},
      {"none", nullptr, false},
      {nullptr, "http://127.0.0.1:8080", false},
      {nullptr, nullptr, false},
  };
  ScopedEnv host("HTTP_HOST", "127.0.0.1:8080");
  ScopedEnv scheme("REQUEST_SCHEME", "http");
  for (const Case& c : cases) {
    testutil::SqlExec(files_.common(), "DELETE FROM ZEMTA_TBL000000000011");
    CMSioObjApp::ClearErrorText();
    // A null value leaves the header out of the environment, and the log shows it as empty
    // brackets.
    ScopedEnv site("HTTP_SEC_FETCH_SITE", c.fetchSite);
    ScopedEnv origin("HTTP_ORIGIN", c.origin);
    ScreenApp app;
    Open(&app);
    FormScreen screen(&app, 0, "saved=1");
    const std::string what = std::string(c.fetchSite ? c.fetchSite : "-") + " " + (c.origin ? c.origin : "-");
    if (c.refused) {
      EXPECT_EQ(Process(&screen), kErrCrossOrigin) << what;
      EXPECT_EQ(screen.actions, 0) << what;
      EXPECT_EQ(out_, "") << what;
      std::string entry = std::string("[CMSWn:850] ret=[-20030] site=[") + (c.fetchSite ? c.fetchSite : "") +
                          "] origin=[" + (c.origin ? c.origin : "") + "] host=[127.0.0.1:8080] scheme=[http]";
      EXPECT_EQ(ErrorLogEntries(), Entries{entry});
      // What the application's end of the request does with a failure.
      EXPECT_EQ(app.GetDatabase()->Rollback(), 0);
      EXPECT_EQ(Stored(), "<none>") << what;
    } else {
      EXPECT_EQ(Process(&screen), 0) << what;
      EXPECT_EQ(screen.actions, 1) << what;
      EXPECT_EQ(out_, "Status: 302 Moved Temporarily\nLocation: prog.exe?saved=1\n\n") << what;
      EXPECT_EQ(Stored(), "memo") << what;
    }
  }
}

}  // namespace
