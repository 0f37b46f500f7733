#include "cmsappcgi/cmswnmessage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "testutil/screentestutil.h"
#include "testutil/testutil.h"

namespace {

using testutil::CaptureStdout;
using testutil::ErrorLogEntries;
using testutil::ScreenApp;

using Entries = std::vector<std::string>;

constexpr char kHead[] =
    "Content-Type: text/html\n\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<LINK type=\"text/css\" rel=\"StyleSheet\" href=\"/zemtaroot/css/config/all.css\">\n";
constexpr char kMarkers[] = "<!--meta_s-->\n<!--meta_e-->\n<!--css_s-->\n<!--css_e-->\n";

class CMSWnMessageTest : public testutil::ScreenInstallTest {
 protected:
  void SetUp() override {
    ScreenInstallTest::SetUp();
    Resources("ja", "message",
              "-1=E,Error one\r\n-2=P,Problem\r\n-3=C,Delete it?\r\n-4=c,Leave?\r\n-5=W,Careful\r\n"
              "-6=I,Note\r\n-8=W,line one\r\n\tline  two\r\n");
    Page("zemtamsgwarn.html", std::string(kMarkers) + "W:$msg$|$msgadd$|$cancelhref$\n<!--dmsg_s-->\nDETAIL\n<!--dmsg_e-->\nend\n");
    Page("zemtamsgerr.html", std::string(kMarkers) + "E:$msg$|$msgadd$|$cancelhref$\n<!--dmsg_s-->\nDETAIL\n<!--dmsg_e-->\nend\n");
    Page("zemtamsgconfirm.html", std::string(kMarkers) + "C:$msg$|$msgadd$|$cancelhref$\n<!--input_s-->\nINPUTS\n<!--input_e-->\nend\n");
  }
  // Show of page; what it wrote after the head in out_.
  int Show(CMSWnMessage* page) {
    int rc = ScreenInstallTest::Show(page);
    EXPECT_EQ(out_.compare(0, strlen(kHead), kHead), 0) << out_;
    if (out_.size() >= strlen(kHead)) out_.erase(0, strlen(kHead));
    return rc;
  }
};

// The kind letter chooses the page and whether there is a way back.
TEST_F(CMSWnMessageTest, PageByKind) {
  struct Case {
    int code;
    const char* page;
    const char* out;
  } cases[] = {
      {-1, "zemtamsgerr.html", "E:Error&nbsp;one||$cancelhref$\nend\n"},
      {-2, "zemtamsgerr.html", "E:Problem||$cancelhref$\nend\n"},
      {-3, "zemtamsgconfirm.html", "C:Delete&nbsp;it?||prog.exe?pg=del+memo\nend\n"},
      {-4, "zemtamsgconfirm.html", "C:Leave?||javascript:history.back();\nend\n"},
      {-5, "zemtamsgwarn.html", "W:Careful||$cancelhref$\nend\n"},
      {-6, "zemtamsgwarn.html", "W:Note||$cancelhref$\nend\n"},
      // No entry: the code is the message, without a kind.
      {-7, "zemtamsgwarn.html", "W:-7||$cancelhref$\nend\n"},
      {-8, "zemtamsgwarn.html", "W:line&nbsp;one<BR>\nline&nbsp;&nbsp;two||$cancelhref$\nend\n"},
  };
  for (const Case& c : cases) {
    ScreenApp app;
    app.SetCommand("del memo");
    CMSWnMessage page(&app, c.code, nullptr, nullptr);
    ASSERT_EQ(Show(&page), 0) << c.code;
    EXPECT_STREQ(page.GetPageName(), c.page) << c.code;
    EXPECT_EQ(out_, c.out) << c.code;
  }
}

// Names and values as numeric entities; uploads are left out (their value
// is a temporary file of this request), and so is what the hook excludes.
TEST_F(CMSWnMessageTest, ConfirmationRepostsTheRequest) {
  class HidingPage : public CMSWnMessage {
   public:
    using CMSWnMessage::CMSWnMessage;
    bool IsExcludedParameter(const char* name) override { return strcmp(name, "secret") == 0; }
  };
  ScreenApp app;
  app.SetCommand("del");
  app.AddParam("cmd", "del");
  app.AddParam("a<b", "x\"y&z>'");
  app.AddParam("secret", "s");
  app.AddParam("empty", "");
  app.AddParam("ja", "メモ\r\n2");
  app.AddUpload("attach", "/tmp/zemta-no-such-upload", "a.txt");
  app.AddParam("after", "1");
  HidingPage page(&app, -4, nullptr, nullptr);
  ASSERT_EQ(Show(&page), 0);
  EXPECT_EQ(out_,
            "C:Leave?||javascript:history.back();\n"
            "<INPUT type=\"hidden\" name=\"cmd\" value=\"del\">\n"
            "<INPUT type=\"hidden\" name=\"a&#60;b\" value=\"x&#34;y&#38;z&#62;'\">\n"
            "<INPUT type=\"hidden\" name=\"empty\" value=\"\">\n"
            "<INPUT type=\"hidden\" name=\"ja\" value=\"メモ\n2\">\n"
            "<INPUT type=\"hidden\" name=\"after\" value=\"1\">\n"
            "end\n");
}

// The command comes from the request: on the way back it is one URL-encoded
// value, escaped for the attribute, never an address of its own.
TEST_F(CMSWnMessageTest, CancelAddressKeepsTheCommandInert) {
  Page("zemtamsgconfirm.html",
       std::string(kMarkers) + "<a href=\"$cancelhref$\">$cmd$</a>\n<!--input_s-->\n<!--input_e-->\n");
  ScreenApp app;
  app.SetCommand("javascript:alert(1)\"><x");
  CMSWnMessage page(&app, -3, nullptr, nullptr);
  ASSERT_EQ(Show(&page), 0);
  EXPECT_EQ(out_,
            "<A HREF=\"prog.exe?pg=javascript%3Aalert%281%29%22%3E%3Cx\">"
            "javascript:alert(1)&quot;&gt;&lt;x</A>\n");
}

// The error detail and the message flag are page text (every blank a
// "&nbsp;", as for the message itself); the collected error
// log entries never reach the page.
TEST_F(CMSWnMessageTest, DetailAndErrorLog) {
  ScreenApp app;
  app.SetErrorDetail("<script>alert(\"x\")</script> a&b");
  app.SetMessageFlag("F1");
  ErrorLog("[x.cc:1] path=[/srv/zemta/secret]");
  CMSWnMessage page(&app, -1, nullptr, nullptr);
  ASSERT_EQ(Show(&page), 0);
  EXPECT_EQ(out_,
            "E:Error&nbsp;one|&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&nbsp;a&amp;b[F1]|$cancelhref$\n"
            "end\n");
  EXPECT_STREQ(app.GetErrorDetail()->GetText(), "<script>alert(\"x\")</script> a&b[F1]");
}

// A page the caller names is kept whatever the kind, and keeps its own tag
// case: only upper-case controls are refilled.
TEST_F(CMSWnMessageTest, CallerPageKeepsItsCase) {
  Page("mine.html", std::string(kMarkers) +
                        "<p>$msg$</p><input type=text name=cmd><INPUT TYPE=text NAME=cmd>\n"
                        "<!--input_s-->\n<!--input_e-->\n");
  ScreenApp app;
  app.SetCommand("list");
  app.AddParam("cmd", "list");
  CMSWnMessage page(&app, -3, "mine.html", nullptr);
  ASSERT_EQ(Show(&page), 0);
  EXPECT_STREQ(page.GetPageName(), "mine.html");
  EXPECT_EQ(out_,
            "<p>Delete&nbsp;it?</p><input type=text name=cmd><INPUT VALUE=\"list\"  TYPE=text NAME=cmd>\n"
            "<INPUT type=\"hidden\" name=\"cmd\" value=\"list\">\n");
}

TEST_F(CMSWnMessageTest, StylesheetAsGiven) {
  ScreenApp app;
  CMSWnMessage page(&app, -5, nullptr, "");
  CaptureStdout capture;
  ASSERT_EQ(page.Show(), 0);
  std::string all = capture.Stop();
  EXPECT_EQ(all.find("<LINK type="), std::string::npos) << all;
}

TEST_F(CMSWnMessageTest, FailuresAreLoggedWithTheirLines) {
  ScreenApp app;
  {
    CMSWnMessage page(nullptr, -1, nullptr, nullptr);
    EXPECT_EQ(page.OpenPage(), kErrScreenNoApp);
    EXPECT_EQ(ErrorLogEntries(), Entries{"[CMSWnMessage:126]"});
  }
  struct Case {
    int (CMSWnMessage::*step)();
    const char* entry;
  } cases[] = {
      {&CMSWnMessage::SetScreenVariables, "[CMSWnMessage:278]"},
      {&CMSWnMessage::WriteHiddenInputs, "[CMSWnMessage:435]"},
      {&CMSWnMessage::WriteDetailMessage, "[CMSWnMessage:505]"},
  };
  for (const Case& c : cases) {
    CMSioObjApp::ClearErrorText();
    CMSWnMessage page(&app, -1, nullptr, nullptr);
    EXPECT_EQ((page.*c.step)(), kErrScreenNoApp) << c.entry;
    EXPECT_EQ(ErrorLogEntries(), Entries{c.entry});
  }
  // A page that can't be read: nothing is written, every level says so.
  CMSioObjApp::ClearErrorText();
  CMSWnMessage page(&app, -1, "nosuch.html", nullptr);
  CaptureStdout capture;
  EXPECT_EQ(page.Show(), kErrScreenWrite);
  EXPECT_EQ(capture.Stop(), "");
  Entries entries = ErrorLogEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].compare(0, 11, "[CMSWn:820]"), 0) << entries[0];
  EXPECT_EQ(entries[1], "[CMSWn:203]");
  EXPECT_EQ(entries[2], "[CMSWn:1031]");
}

// ---- The error output of HTML programs, with the sample's pages ----------

class HtmlErrorTest : public testutil::ScreenInstallTest {
 protected:
  void SetUp() override {
    ScreenInstallTest::SetUp();
    for (const char* lang : {"ja", "en"}) {
      SampleFiles(lang);
      // A confirmation for this test, as a program's own message would be.
      std::string message = testutil::ReadFile(tmp_ / "zemtalocal/" + lang + "/message");
      Resources(lang, "message", message + "7=C,Delete?\r\n");
    }
  }
  // OutputError of an HTML program, as a request of its own (nothing
  // written yet); the answer in out_.
  int Output(ScreenApp* app, int code) {
    app->SetHtmlErrorOutput(true);
    ResetResponse();
    CaptureStdout capture;
    int rc = app->OutputError(code, 0, nullptr, nullptr);
    out_ = capture.Stop();
    return rc;
  }
};

TEST_F(HtmlErrorTest, ErrorsShowTheMessagePageAndKeepTheReport) {
  struct Case {
    const char* lang;
    const char* message;
  } cases[] = {
      {"ja", "定義ファイルの名前が正しくありません。"},
      {"en", "The&nbsp;name&nbsp;of&nbsp;the&nbsp;definition&nbsp;file&nbsp;is&nbsp;not&nbsp;valid."},
  };
  for (const Case& c : cases) {
    Load(c.lang);
    ScreenApp app;
    ErrorLog("[x.cc:1] path=[/srv/zemta/x]");
    ASSERT_EQ(Output(&app, kErrXmlName), 0) << c.lang;
    std::string head = std::string("Content-Type: text/html\n\n<!DOCTYPE HTML>\n<HTML LANG=\"") + c.lang + "\">\n";
    EXPECT_EQ(out_.compare(0, head.size(), head), 0) << out_;
    EXPECT_NE(out_.find("<BODY CLASS=\"zemtamsg zemtamsgerr\">"), std::string::npos) << out_;
    EXPECT_NE(out_.find(std::string("<P CLASS=\"msg\" ID=\"msg\">") + c.message + "</P>"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("href=\"/zemtaroot/css/config/all.css\""), std::string::npos);
    EXPECT_EQ(out_.find("2f7372762f"), std::string::npos);  // no error log text, not even encoded
    EXPECT_EQ(out_.find("/srv/zemta"), std::string::npos);
    std::vector<std::string> reports = testutil::FilesStartingWith(tmp_ / "zemtadata/share/tmp", "err.");
    ASSERT_EQ(reports.size(), 1u) << c.lang;
    EXPECT_NE(testutil::ReadFile(reports[0]).find("-20052:E:"), std::string::npos);
    EXPECT_NE(testutil::ReadFile(reports[0]).find(testutil::Hex("path=[/srv/zemta/x]")), std::string::npos);
    std::filesystem::remove(reports[0]);
  }
}

// Markup, quotes and "javascript:" in every value the pages echo (command,
// parameter names and values, error detail) stay text.
TEST_F(HtmlErrorTest, HostileRequestValuesAreInert) {
  const std::string payload = "\"'><script>alert(1)</script><img src=x onerror=alert(2)>javascript:alert(3)";
  for (const char* lang : {"ja", "en"}) {
    for (int code : {7, kErrXmlName}) {
      Load(lang);
      ScreenApp app;
      app.SetCommand(payload.substr(0, CMSAppCgi::kCommandMax).c_str());
      app.AddParam("cmd", payload.c_str());
      app.AddParam(payload.c_str(), payload.c_str());
      app.AddParam("q", "javascript:alert(4)");
      app.SetErrorDetail(payload.c_str());
      ASSERT_EQ(Output(&app, code), 0);
      std::string lower = out_;
      for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      const std::string what = std::string(lang) + " " + std::to_string(code);
      EXPECT_EQ(lower.find("<script"), std::string::npos) << what << out_;
      EXPECT_EQ(lower.find("<img"), std::string::npos) << what;
      EXPECT_EQ(lower.find("\"'>"), std::string::npos) << what;
      EXPECT_EQ(lower.find("href=\"javascript:alert"), std::string::npos) << what;
      if (code == 7) {
        EXPECT_NE(out_.find("<INPUT type=\"hidden\" name=\"&#34;'&#62;&#60;script&#62;alert(1)&#60;/script&#62;"
                            "&#60;img src=x onerror=alert(2)&#62;javascript:alert(3)\" value=\"&#34;'&#62;"),
                  std::string::npos)
            << out_;
        EXPECT_NE(out_.find("<A HREF=\"prog.exe?pg=%22%27%3E%3Cscript%3Ealert%281%29%3C%2Fscript%3E%3Cimg\" "
                            "CLASS=\"msgcancel\""),
                  std::string::npos)
            << out_;
      }
      EXPECT_NE(out_.find("&quot;'&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;img&nbsp;src=x"), std::string::npos)
          << what;
    }
  }
}

}  // namespace
