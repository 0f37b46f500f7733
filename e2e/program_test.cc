// End-to-end tests of the built program. Each test lays out a fresh copy of
// the sample installation and runs the program the way a web server runs a
// CGI program: a clean environment made only of CGI variables, the request
// body on standard input, the program's directory as working directory. The
// exact bytes of the answer are compared, the exit status must always be 0,
// and no upload temporary file may be left in the share's tmp/ afterwards.
// Run as root, the tests run the program as a production server does: as
// www-data, in an installation owned by root whose share alone belongs to
// www-data, so that a file the program can't read or write shows. The
// installation, the program copied in, lies where www-data reaches it
// whatever the checkout's place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cmsbase/cmssessiontoken.h"
#include "e2e/e2eutil.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

using Env = std::map<std::string, std::string>;

using e2e::GiveToProgramUser;
using e2e::SampleDir;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

using testutil::Hex;

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\r':
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Message {
  std::string kind;  // the kind letter
  std::string text;
};

// The entry "<code>=<kind>,<text>" of the sample's message file of lang.
Message SampleMessage(const std::string& lang, int code) {
  std::string file = ReadFile(SampleDir() + "/zemtalocal/" + lang + "/message");
  std::string key = std::to_string(code) + "=";
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() + 2 && line[key.size() + 1] == ',')
      return {line.substr(key.size(), 1), line.substr(key.size() + 2)};
    at = end + 1;
  }
  ADD_FAILURE() << "no message " << code << " for " << lang;
  return {};
}

const char kHeader[] = "Content-Type: text/xml\n\n";

// A definition file of the sample as the program must send it.
std::string ExpectedFile(const std::string& name, const std::string& docroot = "/zemtaroot/") {
  std::string text = ReadFile(SampleDir() + "/zemtaxml/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return kHeader + Replace(text, "$docroot$", docroot);
}

// The XML result document for a failed request, message in lang.
std::string ExpectedError(int code, const std::string& lang) {
  Message m = SampleMessage(lang, code);
  return std::string(kHeader) +
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n<status>ng</status>\n"
         "<errorno>" +
         std::to_string(code) +
         "</errorno>\n"
         "<errormessage>" +
         XmlEscape(m.kind + ":" + m.text) + "</errormessage>\n</result>\n";
}

struct Answer {
  std::string out;
  std::string err;
  int status = -1;  // wait status
};

struct Part {
  std::string name;
  std::string value;
  std::string filename;
  std::string type;  // non-empty: a file part (filename may still be "")
};

Part Field(const std::string& name, const std::string& value) { return {name, value, "", ""}; }

Part File(const std::string& name, const std::string& data, const std::string& filename,
          const std::string& type = "application/octet-stream") {
  return {name, data, filename, type};
}

std::string Multipart(const std::string& boundary, const std::vector<Part>& parts, bool finish = true) {
  std::string body;
  for (const Part& p : parts) {
    body += "--" + boundary + "\r\n";
    if (p.type.empty()) {
      body += "Content-Disposition: form-data; name=\"" + p.name + "\"\r\n\r\n";
    } else {
      body += "Content-Disposition: form-data; name=\"" + p.name + "\"; filename=\"" + p.filename + "\"\r\n";
      body += "Content-Type: " + p.type + "\r\n\r\n";
    }
    body += p.value + "\r\n";
  }
  if (finish) body += "--" + boundary + "--\r\n";
  return body;
}

// Upload content that spans several reads of the decoder and holds line
// breaks, binary bytes and lines that nearly start with the boundary line.
std::string Attachment(const std::string& boundary) {
  std::string nearMiss = "--" + boundary.substr(0, boundary.size() - 1) + "\r\n";
  std::string data;
  for (int i = 0; data.size() < 25000; ++i) data += "line " + std::to_string(i) + "\r\n" + nearMiss;
  data += std::string("\0\x01\xff\r\r\n", 6);
  return data;
}

// The cookie value of the session file share/session/20110401/37/<id>, made
// with the product's own token scrambler (letters and digits only, so URL
// encoding leaves it as it is).
std::string SessionCookie(const std::string& id) {
  CMSSessionToken token;
  EXPECT_EQ(token.SetPlain(("2011040137" + id).c_str()), 0);
  token.ScrambleToken();
  return token.GetScrambled();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(e2e::ProgramPath().c_str(), X_OK), 0)
        << "program not built: " << e2e::ProgramPath() << " (build the target zemtajsxml)";
    // The server user reaches the installation but writes only the share,
    // handed over at each run.
    ASSERT_TRUE(e2e::Reachable(root_));
    std::error_code ec;
    fs::copy(SampleDir(), inst_, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directories(ShareTmp(), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(e2e::InstallProgram(e2e::ProgramPath(), Script()));
  }

  void TearDown() override {
    // Upload temporary files ("tmp<n>.<pid>") live only as long as the request.
    for (const std::string& dir : {ShareTmp(), otherShare_ + "/tmp"}) {
      for (const std::string& name : testutil::ListDir(dir))
        EXPECT_NE(name.compare(0, 3, "tmp"), 0) << "upload file left behind: " << dir << "/" << name;
    }
  }

  std::string Script() const { return inst_ + "/zemtajsxml.exe"; }
  std::string ShareTmp() const { return inst_ + "/zemtadata/share/tmp"; }

  static std::vector<std::string> Reports(const std::string& dir) {
    static const std::regex kReportName(R"(err\.[0-9]+\.txt)");
    std::vector<std::string> out;
    for (const std::string& name : testutil::ListDir(dir))
      if (std::regex_match(name, kReportName)) out.push_back(dir + "/" + name);
    return out;
  }

  // The CGI variables a web server sets for a plain GET of the program.
  Env Cgi(const std::string& query = "") const {
    return {{"GATEWAY_INTERFACE", "CGI/1.1"},
            {"SERVER_SOFTWARE", "lighttpd/1.4.69"},
            {"SERVER_PROTOCOL", "HTTP/1.1"},
            {"REQUEST_METHOD", "GET"},
            {"QUERY_STRING", query},
            {"SCRIPT_NAME", "/cgi-bin/zemtajsxml.exe"},
            {"SCRIPT_FILENAME", Script()},
            {"HTTP_USER_AGENT", "Mozilla/5.0 (X11; Linux x86_64; rv:91.0) Gecko/20100101 Firefox/91.0"}};
  }

  Env Post(const std::string& contentType, const std::string& body, const std::string& query = "") const {
    Env env = Cgi(query);
    env["REQUEST_METHOD"] = "POST";
    env["CONTENT_TYPE"] = contentType;
    env["CONTENT_LENGTH"] = std::to_string(body.size());
    return env;
  }

  // Runs the program once: standard input from a file holding body, standard
  // output and error into files, working directory the installation.
  Answer Run(const Env& env, const std::string& body = "") {
    std::string in = io_ / "stdin", out = io_ / "stdout", err = io_ / "stderr";
    WriteFile(in, body);
    std::vector<std::string> entries;
    for (const auto& kv : env) entries.push_back(kv.first + "=" + kv.second);
    // Sanitizer settings of the test run reach the program; a web server
    // would not pass them, but they change no behaviour.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = getenv(name)) entries.push_back(std::string(name) + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    auto found = env.find("SCRIPT_FILENAME");
    std::string arg0 = found != env.end() ? found->second : Script();
    char* argv[] = {arg0.data(), nullptr};

    // Whatever the test put into the share belongs to the server user, as
    // the share of an installation does.
    GiveToProgramUser(inst_ + "/zemtadata/share");
    GiveToProgramUser(otherShare_);
    Answer a;
    std::string failure;
    const size_t addressLimit = addressLimit_;
    const pid_t pid = e2e::StartProgramAs(
        Script(), argv, envp.data(),
        [&] {
          int fin = open(in.c_str(), O_RDONLY);
          int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (fin < 0 || fout < 0 || ferr < 0 || dup2(fin, 0) < 0 || dup2(fout, 1) < 0 || dup2(ferr, 2) < 0 ||
              chdir(inst_.c_str()) != 0)
            return false;
          alarm(60);  // a hung program fails the test instead of hanging it
          if (addressLimit > 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = addressLimit;
            if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
          }
          return true;
        },
        &failure);
    if (pid < 0) {
      ADD_FAILURE() << failure;
      return a;
    }
    waitpid(pid, &a.status, 0);
    a.out = ReadFile(out);
    a.err = ReadFile(err);
    EXPECT_TRUE(WIFEXITED(a.status) && WEXITSTATUS(a.status) == 0) << "wait status " << a.status << "\nstderr:\n"
                                                                   << a.err;
    return a;
  }

  // The answer must be the error document of code in lang, and exactly one
  // report file must have been written for it (in reportDir, default the
  // share's tmp/), starting with the code, the kind letter and the message.
  void ExpectErrorAnswer(const Answer& a, int code, const std::string& lang, std::string reportDir = "") {
    EXPECT_EQ(a.out, ExpectedError(code, lang)) << "stderr:\n" << a.err;
    if (reportDir.empty()) reportDir = ShareTmp();
    std::vector<std::string> reports = Reports(reportDir);
    ASSERT_EQ(reports.size(), 1u) << "report files in " << reportDir;
    std::string report = ReadFile(reports[0]);
    Message m = SampleMessage(lang, code);
    size_t eol = report.find("\r\n");
    ASSERT_NE(eol, std::string::npos) << report;
    std::string first = report.substr(0, eol);
    static const std::regex kStamp(R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )");
    ASSERT_GE(first.size(), 20u) << report;
    EXPECT_TRUE(std::regex_match(first.substr(0, 20), kStamp)) << report;
    EXPECT_EQ(first.substr(20), std::to_string(code) + ":" + m.kind + ":" + m.text);
    fs::remove(reports[0]);
  }

  void ExpectNoReport() { EXPECT_TRUE(Reports(ShareTmp()).empty()); }

  size_t addressLimit_ = 0;  // RLIMIT_AS of the program when not 0
  testutil::ReachableTempDir root_;
  std::string inst_ = root_ / "cgi-bin";
  TempDir io_;
  std::string otherShare_ = root_ / "othershare";
};

// Pins the document format once with literal bytes; the other tests build
// their expectations from the sample files.
TEST_F(ProgramTest, RefusedNameAnswersLiteralErrorDocument) {
  Answer a = Run(Cgi("xml=a..b"));
  EXPECT_EQ(a.out,
            "Content-Type: text/xml\n"
            "\n"
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<result>\n"
            "<status>ng</status>\n"
            "<errorno>-20052</errorno>\n"
            "<errormessage>E:定義ファイルの名前が正しくありません。</errormessage>\n"
            "</result>\n");
  // The report carries the refusal's error log entry with the name asked for
  // (the refusal used to be written to no error log).
  std::vector<std::string> reports = Reports(ShareTmp());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(ReadFile(reports[0]).find(Hex(" ret=[-20052] xml=[a..b]") + "\r\n"), std::string::npos);
  ExpectErrorAnswer(a, -20052, "ja");
}

// Every code the program can answer with has a message with a kind letter in
// both languages of the sample: the decoder's, the configuration's and the
// setting files' codes that reach Initialize, and the service's own.
TEST(SampleMessagesTest, CoverEveryAnswerCode) {
  const int codes[] = {-2,     -3,     -10,    -11,    -10001, -10002, -10012, -10028, -10032, -10100,
                       -10101, -10102, -10111, -10112, -10113, -10114, -10115, -10116, -10117, -10118,
                       -10119, -20052};
  for (const char* lang : {"ja", "en"}) {
    for (int code : codes) {
      SCOPED_TRACE(std::string(lang) + " " + std::to_string(code));
      Message m = SampleMessage(lang, code);
      EXPECT_EQ(m.kind.size(), 1u);
      EXPECT_FALSE(m.text.empty());
    }
  }
}

TEST_F(ProgramTest, SendsNamedFileWithDocrootFilledIn) {
  struct Case {
    const char* query;
    const char* file;
  } cases[] = {
      {"xml=menu.xml", "menu.xml"},
      {"XML=toolbar.xml", "toolbar.xml"},             // name matched ignoring case
      {"xml=%6Dailform.xml", "mailform.xml"},         // URL-decoded
      {"cmd=list&xml=maillist.xml", "maillist.xml"},  // the command changes nothing
      {"xml=menu.xml&xml=toolbar.xml", "menu.xml"},   // first match wins
      {"", "ZTDefault.xml"},
      {"x=menu.xml", "ZTDefault.xml"},
      {"xml=ZTDefault.xml", "ZTDefault.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Answer a = Run(Cgi(c.query));
    EXPECT_EQ(a.out, ExpectedFile(c.file)) << "stderr:\n" << a.err;
  }
  ExpectNoReport();
}

TEST_F(ProgramTest, DocrootComesFromConfiguration) {
  WriteFile(inst_ + "/zemtadata/app", "; moved\r\ndocroot=/mail/web/\r\nretrycnt=3\r\n");
  EXPECT_EQ(Run(Cgi("xml=menu.xml")).out, ExpectedFile("menu.xml", "/mail/web/"));
  // The value is converted to HTML text before it is put in.
  WriteFile(inst_ + "/zemtadata/app", "docroot=/web&mail/\r\n");
  EXPECT_EQ(Run(Cgi("xml=toolbar.xml")).out, ExpectedFile("toolbar.xml", "/web&#38;mail/"));
}

TEST_F(ProgramTest, LongLinesPassWhole) {
  // Lines longer than the engine's line buffer arrive in pieces; no variable
  // straddles a piece boundary here, so every one is filled in.
  std::string line(12000, 'x');
  for (size_t at : {11000u, 6000u, 100u}) line.replace(at, 9, "$docroot$");
  WriteFile(inst_ + "/zemtaxml/long.xml", "<?xml version=\"1.0\"?>\n<long>" + line + "</long>\n");
  EXPECT_EQ(Run(Cgi("xml=long.xml")).out,
            kHeader + Replace("<?xml version=\"1.0\"?>\n<long>" + line + "</long>\n", "$docroot$", "/zemtaroot/"));
}

// Regression: a SCRIPT_FILENAME without directory made the base directory
// "/", so the program read "/zemtadata/app" and wrote its reports below
// "/zemtadata/share/tmp/". It means the current directory (the web server
// starts the program in its own directory).
TEST_F(ProgramTest, ScriptFilenameWithoutDirectoryMeansTheCurrentOne) {
  Env env = Cgi("xml=menu.xml");
  env["SCRIPT_FILENAME"] = "zemtajsxml.exe";
  WriteFile(inst_ + "/zemtadata/app", "docroot=/here/\r\n");
  EXPECT_EQ(Run(env).out, ExpectedFile("menu.xml", "/here/"));
  env["QUERY_STRING"] = "xml=a..b";
  ExpectErrorAnswer(Run(env), -20052, "ja");
  EXPECT_FALSE(fs::exists("/zemtadata"));
}

TEST_F(ProgramTest, ProgramDirectoryFromArgvWithoutScriptFilename) {
  Env env = Cgi("xml=toolbar.xml");
  env.erase("SCRIPT_FILENAME");
  EXPECT_EQ(Run(env).out, ExpectedFile("toolbar.xml"));
}

TEST_F(ProgramTest, NamesWithDotDotAreRefused) {
  for (const char* query : {"xml=../etc/x", "xml=a..b", "xml=..", "xml=..%2Fzemtadata%2Fapp", "xml=%2E%2E/x"}) {
    SCOPED_TRACE(query);
    ExpectErrorAnswer(Run(Cgi(query)), -20052, "ja");
  }
}

TEST_F(ProgramTest, UnsendableFileFallsBackToDefaultWithOneHeader) {
  // "xml=" names the definition directory itself, which is no file to send.
  for (const char* query : {"xml=nosuch.xml", "xml=", "xml=sub/menu.xml", "xml=menu.xml/"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(Run(Cgi(query)).out, ExpectedFile("ZTDefault.xml"));
  }
  ExpectNoReport();
}

TEST_F(ProgramTest, WithoutDefaultFileOnlyTheHeaderIsSent) {
  fs::remove(inst_ + "/zemtaxml/ZTDefault.xml");
  for (const char* query : {"xml=nosuch.xml", ""}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(Run(Cgi(query)).out, kHeader);
  }
  ExpectNoReport();
}

TEST_F(ProgramTest, LanguagePrecedenceAndFallback) {
  struct Case {
    const char* cookie;   // HTTP_COOKIE, "" for none
    const char* deflang;  // the share's "deflang" file, "" for none
    const char* accept;   // HTTP_ACCEPT_LANGUAGE, "" for none
    const char* lang;     // language of the answer
  } cases[] = {
      {"", "", "", "ja"},
      {"", "", "en-US,en;q=0.8", "en"},
      {"", "", "ja-JP,en;q=0.7", "ja"},
      {"", "lang=en\r\n", "ja", "en"},         // default language beats the browser
      {"lang=en", "lang=ja\r\n", "ja", "en"},  // cookie beats both
      {"lang=ja", "lang=en\r\n", "en", "ja"},
      {"zemtasid=x; lang=en", "", "", "en"},       // not the first cookie
      {"lang=; lang=en", "", "", "en"},            // empty values are skipped
      {"lang=zh-hant-tw; lang=en", "", "", "en"},  // a refused value is skipped
      {"lang=xx", "", "en", "ja"},                 // no resources for xx: "ja"
      {"", "", "fr-FR,fr", "ja"},
      {"", "lang=xx\r\n", "en", "ja"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("cookie=") + c.cookie + " deflang=" + c.deflang + " accept=" + c.accept);
    std::string deflang = inst_ + "/zemtadata/share/deflang";
    if (*c.deflang)
      WriteFile(deflang, c.deflang);
    else
      fs::remove(deflang);
    Env env = Cgi("xml=a..b");
    if (*c.cookie) env["HTTP_COOKIE"] = c.cookie;
    if (*c.accept) env["HTTP_ACCEPT_LANGUAGE"] = c.accept;
    ExpectErrorAnswer(Run(env), -20052, c.lang);
    // The language changes nothing in a definition file's answer.
    env["QUERY_STRING"] = "xml=menu.xml";
    EXPECT_EQ(Run(env).out, ExpectedFile("menu.xml"));
  }
}

TEST_F(ProgramTest, RefusedLanguagesAnswerErrors) {
  Env env = Cgi("xml=menu.xml");
  env["HTTP_COOKIE"] = "lang=zh-hant-tw";
  env["HTTP_ACCEPT_LANGUAGE"] = "en";
  Answer a = Run(env);
  std::vector<std::string> reports = Reports(ShareTmp());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(ReadFile(reports[0]).find(Hex(" ret=[-10100]") + "\r\n"), std::string::npos);
  ExpectErrorAnswer(a, -10100, "ja");
  // The language names a directory: one that would leave zemtalocal/ is refused.
  env["HTTP_COOKIE"] = "lang=../en";
  ExpectErrorAnswer(Run(env), -10100, "ja");

  env.erase("HTTP_COOKIE");
  env["HTTP_ACCEPT_LANGUAGE"] = "de-DE-1996";
  ExpectErrorAnswer(Run(env), -10101, "ja");
}

TEST_F(ProgramTest, MissingResourcesOfFallbackLanguage) {
  fs::remove(inst_ + "/zemtalocal/ja/carddb");
  ExpectErrorAnswer(Run(Cgi("xml=menu.xml")), -10028, "ja");
  // Another language with its resources still works.
  Env env = Cgi("xml=menu.xml");
  env["HTTP_COOKIE"] = "lang=en";
  EXPECT_EQ(Run(env).out, ExpectedFile("menu.xml"));
}

TEST_F(ProgramTest, UnreadableSettingFilesAnswerErrors) {
  // A link to itself exists but can't be opened (ELOOP).
  fs::create_symlink("zemtasharepath", inst_ + "/zemtasharepath");
  ExpectErrorAnswer(Run(Cgi("xml=menu.xml")), -10102, "ja");
  fs::remove(inst_ + "/zemtasharepath");

  fs::remove(inst_ + "/zemtadata/app");
  fs::create_symlink("app", inst_ + "/zemtadata/app");
  ExpectErrorAnswer(Run(Cgi("xml=menu.xml")), -10, "ja");
}

// Regression: setting files were read into growing standard strings, so a
// file larger than the memory the program may use aborted it (no answer,
// no report) instead of answering its out-of-memory code.
TEST_F(ProgramTest, OversizedSettingFilesAnswerUnderAMemoryLimit) {
  if (testutil::kUnderSanitizer) GTEST_SKIP() << "address-space limits do not work with ASan";
  addressLimit_ = 256u << 20;
  auto makeHuge = [](const std::string& path) {
    fs::remove(path);
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 300 << 20), 0);  // sparse: costs no disk
    fclose(f);
  };
  std::string app = ReadFile(inst_ + "/zemtadata/app");
  makeHuge(inst_ + "/zemtadata/app");
  ExpectErrorAnswer(Run(Cgi("xml=menu.xml")), -3, "ja");
  WriteFile(inst_ + "/zemtadata/app", app);

  // Without its message file the error document shows the code itself.
  makeHuge(inst_ + "/zemtalocal/ja/message");
  Answer a = Run(Cgi("xml=a..b"));
  EXPECT_NE(a.out.find("<errorno>-20052</errorno>\n<errormessage>-20052</errormessage>"),
            std::string::npos)
      << a.out;
}

TEST_F(ProgramTest, SharePathFileMovesShare) {
  fs::create_directories(otherShare_);
  WriteFile(inst_ + "/zemtasharepath", "share=" + otherShare_ + "\r\n");
  WriteFile(otherShare_ + "/deflang", "lang=en\r\n");
  ExpectErrorAnswer(Run(Cgi("xml=a..b")), -20052, "en", otherShare_ + "/tmp");
  EXPECT_TRUE(Reports(ShareTmp()).empty());
}

TEST_F(ProgramTest, UrlEncodedPost) {
  const std::string form = "application/x-www-form-urlencoded";
  std::string body = "xml=toolbar.xml&note=%E3%81%82";
  EXPECT_EQ(Run(Post(form, body), body).out, ExpectedFile("toolbar.xml"));

  // Over 2,048 bytes the body is read in several reads.
  body = "pad=" + std::string(5000, 'x') + "&xml=maillist.xml";
  EXPECT_EQ(Run(Post(form, body), body).out, ExpectedFile("maillist.xml"));

  // A POST body replaces the query string.
  body = "a=1";
  EXPECT_EQ(Run(Post(form, body, "xml=menu.xml"), body).out, ExpectedFile("ZTDefault.xml"));
  body = "xml=../app";
  ExpectErrorAnswer(Run(Post(form, body), body), -20052, "ja");
  ExpectNoReport();
}

TEST_F(ProgramTest, UndecodablePostsAnswerErrors) {
  const std::string form = "application/x-www-form-urlencoded";
  std::string small = "xml=menu.xml";
  std::string large = "pad=" + std::string(3000, 'y') + "&xml=menu.xml";
  struct Case {
    const char* what;
    const std::string* body;
    const char* length;  // nullptr: CONTENT_LENGTH absent
    int code;
  } cases[] = {
      {"no length", &small, nullptr, -10112},         {"length 0", &small, "0", -10112},
      {"length not a number", &small, "abc", -10112}, {"small body short", &small, "50", -10114},
      {"large body short", &large, "5000", -10111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env env = Post(form, *c.body);
    if (c.length)
      env["CONTENT_LENGTH"] = c.length;
    else
      env.erase("CONTENT_LENGTH");
    Answer a = Run(env, *c.body);
    std::string report;
    std::vector<std::string> reports = Reports(ShareTmp());
    if (reports.size() == 1) report = ReadFile(reports[0]);
    ExpectErrorAnswer(a, c.code, "ja");
    // The report carries the decoder's error log entry with the request.
    EXPECT_NE(report.find(Hex("REQUEST_METHOD=[POST]")), std::string::npos) << report;
  }
  Env env = Post(form, small);
  env["HTTP_COOKIE"] = "lang=en";
  env["CONTENT_LENGTH"] = "0";
  ExpectErrorAnswer(Run(env, small), -10112, "en");
}

// Regression: a failed request's report carried the query string with a
// working session token, in a file anyone could read.
TEST_F(ProgramTest, ReportsKeepNoSessionTokenAndAreOwnerOnly) {
  const std::string token = SessionCookie("0000012345");
  for (const std::string& query : {"xml=menu.xml&rssid=" + token, "RSSID=" + token + "&x=1",
                                   "rs%73id%3D" + token}) {
    SCOPED_TRACE(query);
    Env env = Post("application/x-www-form-urlencoded", "", query);
    env.erase("CONTENT_LENGTH");
    Answer a = Run(env);
    EXPECT_EQ(a.out, ExpectedError(-10112, "ja"));
    std::vector<std::string> reports = Reports(ShareTmp());
    ASSERT_EQ(reports.size(), 1u);
    std::string report = ReadFile(reports[0]);
    EXPECT_NE(report.find(Hex("QUERY_STRING=[")), std::string::npos) << report;
    EXPECT_EQ(report.find(Hex(token)), std::string::npos) << report;
    EXPECT_NE(report.find(Hex("rssid=****")), std::string::npos) << report;
    struct stat st;
    ASSERT_EQ(stat(reports[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::remove(reports[0]);
  }
}

TEST_F(ProgramTest, MultipartPost) {
  const std::string b = "----zemtaBoundary7MA4YWxk";
  const std::string type = "multipart/form-data; boundary=" + b;
  std::string attach = Attachment(b);
  struct Case {
    const char* what;
    std::vector<Part> parts;
    const char* query;
    const char* file;
  } cases[] = {
      {"fields and an upload",
       {Field("xml", "mailform.xml"), File("attach", attach, "a.bin", "application/octet-stream")},
       "",
       "mailform.xml"},
      {"upload first", {File("attach", attach, "報告書.txt", "text/plain"), Field("xml", "menu.xml")}, "", "menu.xml"},
      // Without a command the URL's query is merged, its values winning.
      {"xml in the URL",
       {File("attach", attach, "a.bin", "application/octet-stream")},
       "xml=toolbar.xml",
       "toolbar.xml"},
      {"URL beats body", {Field("xml", "menu.xml")}, "xml=toolbar.xml", "toolbar.xml"},
      {"rssid and cmd in the URL",
       {Field("xml", "menu.xml"), File("attach", "x", "x.txt", "text/plain")},
       "rssid=ABC&cmd=save&xml=maillist.xml",
       "maillist.xml"},
      // A command in the body: the query is not read.
      {"cmd in the body", {Field("cmd", "save"), Field("xml", "menu.xml")}, "xml=toolbar.xml", "menu.xml"},
      {"pg in the body", {Field("pg", "edit"), Field("xml", "menu.xml")}, "xml=toolbar.xml", "menu.xml"},
      {"empty file name is a field",
       {File("attach", "", "", "application/octet-stream"), Field("xml", "maillist.xml")},
       "",
       "maillist.xml"},
      {"no xml", {Field("note", "\r\nhello")}, "", "ZTDefault.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = Multipart(b, c.parts);
    Answer a = Run(Post(type, body, c.query), body);
    EXPECT_EQ(a.out, ExpectedFile(c.file)) << "stderr:\n" << a.err;
  }
  // The content type is recognised ignoring case.
  std::string body = Multipart(b, {Field("xml", "toolbar.xml")});
  EXPECT_EQ(Run(Post("Multipart/Form-Data; boundary=" + b, body), body).out, ExpectedFile("toolbar.xml"));
  // A refused name arriving through the query of a multipart request.
  body = Multipart(b, {Field("xml", "menu.xml")});
  ExpectErrorAnswer(Run(Post(type, body, "xml=../zemtadata/app"), body), -20052, "ja");
}

TEST_F(ProgramTest, UndecodableMultipartAnswersErrorAndLeavesNoUpload) {
  const std::string b = "xYzZY";
  const std::string type = "multipart/form-data; boundary=" + b;
  std::string attach = Attachment(b);
  // A part without a form-data disposition after a received upload.
  std::string bad = Multipart(b, {File("attach", attach, "a.bin", "application/octet-stream")}, false) + "--" + b +
                    "\r\nContent-Disposition: attachment\r\n\r\nx\r\n--" + b + "--\r\n";
  ExpectErrorAnswer(Run(Post(type, bad), bad), -10115, "ja");
  // The body ends inside an upload.
  std::string cut =
      Multipart(b, {Field("xml", "menu.xml"), File("attach", attach, "a.bin", "application/octet-stream")});
  cut.resize(cut.size() - 2000);
  ExpectErrorAnswer(Run(Post(type, cut), cut), -10115, "ja");
}

// Regression: 100,000 one-byte uploads in one body made as many files in the
// share before anything looked at the request, and a report besides. Past
// the part or upload limit (the defaults, or "maxformparts" and
// "maxuploadfiles" of the configuration) the request fails with its own
// code and leaves nothing in tmp/: no upload file, no report. Its error log
// entries reach standard error only while the trace log is on.
TEST_F(ProgramTest, FormsOverTheLimitsFailAndLeaveNothing) {
  const std::string b = "xYzZY";
  const std::string type = "multipart/form-data; boundary=" + b;
  auto parts = [](int fields, int uploads) {
    std::vector<Part> p(static_cast<size_t>(fields), Field("f", "v"));
    p.insert(p.end(), static_cast<size_t>(uploads), File("u", "z", "u.bin"));
    p.push_back(Field("xml", "menu.xml"));
    return p;
  };
  char today[16];
  time_t now = time(nullptr);
  strftime(today, sizeof today, "%Y%m%d", localtime(&now));
  const std::string trace = inst_ + "/zemtadata/share/trace" + today + ".txt";
  struct Case {
    const char* what;
    std::string config;
    std::vector<Part> parts;
    int code;  // 0: the file is sent
  } cases[] = {
      {"100 uploads", "", parts(0, 100), 0},
      {"101 uploads", "", parts(0, 101), -10119},
      {"1,000 parts", "", parts(899, 100), 0},
      {"1,001 parts", "", parts(1000, 0), -10118},
      {"maxuploadfiles=2", "maxuploadfiles=2\r\n", parts(0, 3), -10119},
      {"maxformparts=3", "maxformparts=3\r\n", parts(3, 0), -10118},
      {"maxuploadfiles=200", "maxuploadfiles=200\r\n", parts(0, 150), 0},
      {"traced", "errlogfname=" + trace + "\r\n", parts(0, 101), -10119},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(inst_ + "/zemtadata/app", c.config);
    std::string body = Multipart(b, c.parts);
    Answer a = Run(Post(type, body), body);
    EXPECT_EQ(a.out, c.code ? ExpectedError(c.code, "ja") : ExpectedFile("menu.xml"));
    EXPECT_EQ(testutil::ListDir(ShareTmp()), std::vector<std::string>{});
    if (c.config.compare(0, 11, "errlogfname") == 0) {
      EXPECT_NE(a.err.find("zemta: refused request; -10119:E:"), std::string::npos) << a.err;
      EXPECT_NE(a.err.find("zemta:   " + Hex("[cmsappcgi.cc:")), std::string::npos) << a.err;
    } else {
      EXPECT_EQ(a.err, "");
    }
  }
}

TEST_F(ProgramTest, SessionIdParameterWithoutSession) {
  Env env = Cgi("rssid=ABC&xml=menu.xml");
  env["HTTP_COOKIE"] = "zemtasid=XYZ; lang=en";
  EXPECT_EQ(Run(env).out, ExpectedFile("menu.xml"));
  env["QUERY_STRING"] = "rssid=&xml=toolbar.xml";
  EXPECT_EQ(Run(env).out, ExpectedFile("toolbar.xml"));
  // rssid replaces the cookie header only after the language was chosen, so
  // the error document keeps the cookie's language.
  env["QUERY_STRING"] = "rssid=ABC&xml=a..b";
  ExpectErrorAnswer(Run(env), -20052, "en");
  ExpectNoReport();
}

TEST_F(ProgramTest, SessionFromCookieOrRssid) {
  std::string dir = inst_ + "/zemtadata/share/session/20110401/37";
  fs::create_directories(dir);
  WriteFile(dir + "/0000012345", "userid=1j08d4ucvd69\r\npwd=Dd\r\n");
  WriteFile(dir + "/0000000002", "pwd=Dd\r\n");  // no "userid": reading it fails
  std::string good = SessionCookie("0000012345");
  std::string broken = SessionCookie("0000000002");

  Env env = Cgi("xml=menu.xml");
  env["HTTP_COOKIE"] = "zemtasid=" + good;
  EXPECT_EQ(Run(env).out, ExpectedFile("menu.xml"));
  env["HTTP_COOKIE"] = "zemtasid=" + broken;
  ExpectErrorAnswer(Run(env), -10117, "ja");
  // rssid wins over the cookie, both ways.
  env["QUERY_STRING"] = "rssid=" + good + "&xml=menu.xml";
  EXPECT_EQ(Run(env).out, ExpectedFile("menu.xml"));
  env["HTTP_COOKIE"] = "zemtasid=" + good;
  env["QUERY_STRING"] = "rssid=" + broken + "&xml=menu.xml";
  ExpectErrorAnswer(Run(env), -10117, "ja");

  const std::string b = "sessionBoundary";
  const std::string type = "multipart/form-data; boundary=" + b;
  std::string body = Multipart(b, {Field("xml", "menu.xml"), File("attach", "x", "x.txt", "text/plain")});
  // A session user found in the first pass: the URL's query is not merged.
  env = Post(type, body, "xml=toolbar.xml");
  env["HTTP_COOKIE"] = "zemtasid=" + good;
  EXPECT_EQ(Run(env, body).out, ExpectedFile("menu.xml"));
  // No session in the first pass: the query is merged and its rssid used.
  env.erase("HTTP_COOKIE");
  env["QUERY_STRING"] = "rssid=" + good + "&xml=toolbar.xml";
  EXPECT_EQ(Run(env, body).out, ExpectedFile("toolbar.xml"));
  // The second pass's failure is not reported; the merged query stays.
  env["QUERY_STRING"] = "rssid=" + broken + "&xml=toolbar.xml";
  EXPECT_EQ(Run(env, body).out, ExpectedFile("toolbar.xml"));
}

}  // namespace
