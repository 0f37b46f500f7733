/*
 * Tests for the CGI response helpers. Each case sets HTTP_USER_AGENT, HTTPS or another variable
 * through a ScopedEnv, captures what a writer prints to standard output, and compares it byte for
 * byte with the expected header text. The browser tables check every user-agent test against a row
 * of expected answers, and the header tests also check the response state from cmslog.h. A small
 * parameter reader parses the written Content-Disposition value in the three ways browsers read
 * it, to show that a download name stays one parameter. The text tests cover UTF-8 scanning and
 * cutting, file name parts and buffer limits.
 */
#include "tmcom/cgiresponse.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmsbase/cmslog.h"
#include "cmsbase/cmsstring.h"
#include "testutil/testutil.h"

namespace {

using testutil::ScopedEnv;

// Agents shared by the tables below; each one triggers, or narrowly misses, one rule of the
// browser tests.
constexpr const char* kIe4Mac = "Mozilla/4.0 (compatible; MSIE 4.01; Mac_PowerPC)";
constexpr const char* kIe3 = "Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)";
constexpr const char* kIe6 = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
constexpr const char* kNetscape4 = "Mozilla/4.76 [ja] (Win98; U)";
constexpr const char* kFirefox2003 = "Mozilla/5.0 (Windows; U; ja) Gecko/20070309 Firefox/2.0.0.3";
constexpr const char* kFirefox20014 = "Mozilla/5.0 (Windows; U; ja) Gecko/20080404 Firefox/2.0.0.14";
constexpr const char* kFirefox15 = "Mozilla/5.0 (X11; U; Linux) Gecko Firefox/1.5.0.12";
constexpr const char* kSafari5 =
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_6_4; ja-jp) AppleWebKit/533.16 Version/5.0 Safari/533.16";
constexpr const char* kCfNetwork = "Mail/1.0 CFNetwork/342.1 Darwin/9.8.0";
constexpr const char* kCamino = "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; ja-JP) Gecko Camino/1.6";

TEST(CgiBrowser, UserAgentTests) {
  struct {
    const char* agent;
    bool macIE, safari, oldMozilla, firefox, oldFirefox, macMozilla;
  } cases[] = {
      {nullptr, false, false, false, false, false, false},
      {kIe4Mac, true, false, false, false, false, false},
      {kIe6, false, false, false, false, false, false},
      {kNetscape4, false, false, true, false, false, false},
      {kFirefox2003, false, false, false, true, true, false},
      {kFirefox20014, false, false, false, true, false, false},
      {"Mozilla/5.0 Firefox/2.0.0.3 (extra)", false, false, false, true, false, false},
      {"Firefox/2.0.0.1 Firefox/2.0.0.2", false, false, false, true, true, false},
      {kFirefox15, false, false, false, true, true, false},
      // Regression: versions 10 to 199 were taken for version 1.
      {"Mozilla/5.0 (Windows NT 10.0; rv:115.0) Gecko/20100101 Firefox/115.0", false, false, false, true, false, false},
      {"Mozilla/5.0 (X11; rv:10.0) Gecko Firefox/10.0", false, false, false, true, false, false},
      {kSafari5, false, true, false, false, false, true},
      {"Mozilla/5.0 (Macintosh) AppleWebKit/534 Safari/534.1", false, true, false, false, false, true},
      {"Mozilla/5.0 (Macintosh) AppleWebKit/601 Safari/601.1", false, false, false, false, false, true},
      {kCfNetwork, false, true, false, false, false, false},
      {kCamino, false, false, false, false, false, true},
      // Whole-character scan: "MSIE" hidden inside a 3-byte character's tail is no match.
      {"Mac \xE3MSIE", false, false, false, false, false, false},
  };
  // The ScopedEnv is a local of the loop body, so it ends with each iteration before the next case
  // sets its agent; the label names the case in a failure message.
  for (const auto& c : cases) {
    ScopedEnv agent("HTTP_USER_AGENT", c.agent);
    const char* what = c.agent ? c.agent : "(none)";
    EXPECT_EQ(IsMacIE(), c.macIE) << what;
    EXPECT_EQ(IsSafari5OrCFNetwork3(), c.safari) << what;
    EXPECT_EQ(IsOldMozilla(), c.oldMozilla) << what;
    EXPECT_EQ(IsFirefox(), c.firefox) << what;
    EXPECT_EQ(IsOldFirefox(), c.oldFirefox) << what;
    EXPECT_EQ(IsMacMozilla(), c.macMozilla) << what;
  }
}

// Today's engines from their cut-off versions on; the near misses keep the
// old rules. Where a legacy test matched a current browser by its words, it
// no longer does.
TEST(CgiBrowser, CurrentBrowsers) {
  // A current agent must fail both legacy tests. The cut-off pairs: "Firefox/90.0" is current,
  // while "Firefox/89.0" keeps the Mac Mozilla rule. "Version/8.0" is current, while
  // "Version/7.0.6" still passes both legacy tests, because its "Safari/537" begins with
  // "Safari/5". The row of bare tokens without numbers matches none of the tests.
  struct {
    const char* agent;
    bool current, safari, macMozilla;
  } cases[] = {
      // Regression: Chrome's and Edge's "Safari/537.36" passed the Safari 5 test.
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/124.0.0.0 Safari/537.36", true, false, false},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0", true, false, false},
      {"Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
       "Mobile Safari/537.36 EdgA/124.0.0.0", true, false, false},
      // Android's web view names "Version/4.0" but is Chromium.
      {"Mozilla/5.0 (Linux; Android 10; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 "
       "Chrome/124.0.6367.82 Mobile Safari/537.36", true, false, false},
      // Regression: Safari 17 and Firefox on macOS passed the Mac Mozilla test.
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.4.1 Safari/605.1.15", true, false, false},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:125.0) Gecko/20100101 Firefox/125.0",
       true, false, false},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:90.0) Gecko/20100101 Firefox/90.0",
       true, false, false},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:89.0) Gecko/20100101 Firefox/89.0",
       false, false, true},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_10) AppleWebKit/600.1.25 (KHTML, like Gecko) "
       "Version/8.0 Safari/600.1.25", true, false, false},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9_5) AppleWebKit/537.78.2 (KHTML, like Gecko) "
       "Version/7.0.6 Safari/537.78.2", false, true, true},
      {"Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "CriOS/124.0.6367.88 Mobile/15E148 Safari/604.1", true, false, false},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
       "Gecko) FxiOS/125.0 Mobile/15E148 Safari/605.1.15", true, false, false},
      // EdgeHTML names "Chrome/70" too, but is not Chromium.
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/70.0.3538.102 Safari/537.36 Edge/18.19045", false, true, false},
      // The old Android browser and Opera 12 name a "Version/" of their own.
      {"Mozilla/5.0 (Linux; U; Android 4.0.3; ja-jp) AppleWebKit/534.30 (KHTML, like Gecko) "
       "Version/4.0 Mobile Safari/534.30", false, true, false},
      {"Opera/9.80 (Windows NT 6.1; WOW64) Presto/2.12.388 Version/12.16", false, false, false},
      {"Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko", false, false, false},
      {kSafari5, false, true, true},
      {kFirefox2003, false, false, false},
      {kCamino, false, false, true},
      {"Mozilla/5.0 Firefox/ Chrome/x Version/ AppleWebKit/ Safari/", false, false, false},
      {nullptr, false, false, false},
  };
  // IsCurrentBrowser is checked together with the two legacy tests, so a current agent that an old
  // rule also matches fails here.
  for (const auto& c : cases) {
    ScopedEnv agent("HTTP_USER_AGENT", c.agent);
    const char* what = c.agent ? c.agent : "(none)";
    EXPECT_EQ(IsCurrentBrowser(), c.current) << what;
    EXPECT_EQ(IsSafari5OrCFNetwork3(), c.safari) << what;
    EXPECT_EQ(IsMacMozilla(), c.macMozilla) << what;
  }
}

// Runs a writer without arguments while standard output is captured, expects it to return 0, and
// returns what it printed. The captureless lambdas in HeaderWritersNameTheirBody convert to this
// function pointer type.
std::string Captured(int (*writer)()) {
  testutil::CaptureStdout capture;
  EXPECT_EQ(writer(), 0);
  return capture.Stop();
}

// The no-cache lines go before the type line only for the old agents named in the header. The row
// with both old markers expects the lines twice. "MSIE 4.0; Windows" lacks "Mac" and gets the
// plain type.
TEST(CgiHeaders, HtmlHeader) {
  const std::string noCache = "Expires: 0\nPragma: no-cache\nChache-Control: no-store\n";
  const std::string type = "Content-Type: text/html\n\n";
  struct {
    const char* agent;
    std::string expected;
  } cases[] = {
      {nullptr, type},
      {kIe6, type},
      {kIe4Mac, noCache + type},
      {kIe3, noCache + type},
      {"MSIE 3 MSIE 4 Mac", noCache + noCache + type},
      {"MSIE 4.0; Windows", type},
  };
  for (const auto& c : cases) {
    ScopedEnv agent("HTTP_USER_AGENT", c.agent);
    EXPECT_EQ(Captured(WriteHtmlHeader), c.expected) << (c.agent ? c.agent : "(none)");
  }
  // On its own, WriteNoCacheHeaders writes just its lines and no empty line, since a later header
  // writer ends the header.
  EXPECT_EQ(Captured(WriteNoCacheHeaders), noCache);
}

// What each header writer tells the response state about the body after it.
TEST(CgiHeaders, HeaderWritersNameTheirBody) {
  // sent tells whether the writer counts as having ended the header, and kind names the body it
  // announced. The no-cache lines leave both at their reset values.
  struct {
    const char* what;
    int (*writer)();
    bool sent;
    ResponseKind kind;
  } cases[] = {
      {"html", WriteHtmlHeader, true, kResponseHtml},
      {"xml", WriteXmlHeader, true, kResponseXml},
      {"redirect", [] { return WriteRedirect("x"); }, true, kResponseOther},
      {"download", [] { return WriteDownloadHeaders("text/html", "a.html"); }, true, kResponseOther},
      {"no-cache lines: the header goes on", WriteNoCacheHeaders, false, kResponseNone},
  };
  for (const auto& c : cases) {
    // The reset comes first so that one case's recorded kind cannot pass for the next writer's.
    ResetResponse();
    const std::string out = Captured(c.writer);
    EXPECT_EQ(ResponseHeaderSent(), c.sent) << c.what;
    EXPECT_EQ(GetResponseKind(), c.kind) << c.what;
  }
  // Output check for the XML writer. The final reset leaves no recorded header behind for the
  // tests that run after this one.
  EXPECT_EQ(Captured(WriteXmlHeader), "Content-Type: text/xml\n\n");
  ResetResponse();
}

// Cookies of the login: the whole site's, for this host alone, out of
// scripts' reach, not sent by other sites' requests, Secure over HTTPS.
TEST(CgiHeaders, CookiesOfTheSite) {
  // The attributes every accepted cookie carries, in this order, before any Secure, Max-Age or
  // Expires.
  const std::string flags = "; Path=/; HttpOnly; SameSite=Lax";
  // HTTPS "on" or REQUEST_SCHEME "https" adds Secure, and "off" does not. An empty value is
  // accepted, as the maxAge 0 row that ends a cookie shows. A null or empty name, and every byte
  // the header rejects, give -1.
  struct {
    const char* https;
    const char* scheme;
    const char* name;
    const char* value;
    int maxAge;
    int rc;
    std::string line;
  } cases[] = {
      {nullptr, nullptr, "zemtakey", "3f0c", -1, 0, "Set-Cookie: zemtakey=3f0c" + flags + "\n"},
      {"on", nullptr, "zemtakey", "3f0c", -1, 0, "Set-Cookie: zemtakey=3f0c" + flags + "; Secure\n"},
      {"off", nullptr, "zemtakey", "3f0c", -1, 0, "Set-Cookie: zemtakey=3f0c" + flags + "\n"},
      {nullptr, "https", "zemtasid", "Dd%2B", -1, 0, "Set-Cookie: zemtasid=Dd%2B" + flags + "; Secure\n"},
      {nullptr, nullptr, "zemtasid", "", 0, 0,
       "Set-Cookie: zemtasid=" + flags + "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT\n"},
      {nullptr, nullptr, "zemtapre", "ab", 600, 0, "Set-Cookie: zemtapre=ab" + flags + "; Max-Age=600\n"},
      // Nothing from a request ends the line or adds an attribute.
      {nullptr, nullptr, "zemtasid", "a;Domain=evil.example", -1, -1, ""},
      {nullptr, nullptr, "zemtasid", "a\r\nSet-Cookie: x=1", -1, -1, ""},
      {nullptr, nullptr, "zemtasid", "a b", -1, -1, ""},
      {nullptr, nullptr, "zemtasid", "\"a\"", -1, -1, ""},
      {nullptr, nullptr, "zemtasid", "a,b", -1, -1, ""},
      {nullptr, nullptr, "zemtasid", "a\\b", -1, -1, ""},
      {nullptr, nullptr, "zemtasid", "\xE3\x81\x82", -1, -1, ""},
      {nullptr, nullptr, "zemta sid", "a", -1, -1, ""},
      {nullptr, nullptr, "zemta=sid", "a", -1, -1, ""},
      {nullptr, nullptr, "", "a", -1, -1, ""},
      {nullptr, nullptr, nullptr, "a", -1, -1, ""},
      {nullptr, nullptr, "zemtasid", nullptr, -1, -1, ""},
  };
  for (const auto& c : cases) {
    // Each row sets both variables for its own iteration only.
    ScopedEnv https("HTTPS", c.https);
    ScopedEnv scheme("REQUEST_SCHEME", c.scheme);
    // Capture starts before the call, so a rejected cookie must also leave the captured text
    // empty, not only return -1.
    testutil::CaptureStdout capture;
    EXPECT_EQ(WriteCookieHeader(c.name, c.value, c.maxAge), c.rc) << (c.value ? c.value : "null");
    EXPECT_EQ(capture.Stop(), c.line) << (c.value ? c.value : "null");
  }
  {
    testutil::CaptureStdout capture;
    WriteNoStoreHeader();
    EXPECT_EQ(capture.Stop(), "Cache-Control: no-store\n");
  }
  // Neither the cookie nor the no-store line ends the header, so the recorded state still says
  // that no header was sent.
  EXPECT_FALSE(ResponseHeaderSent());  // the header goes on after both
}

TEST(CgiHeaders, Redirect) {
  {
    testutil::CaptureStdout capture;
    // A redirect is a 302 status line, the location, and the empty line that ends the header.
    EXPECT_EQ(WriteRedirect("%s?%s", "prog.exe", "a=1"), 0);
    EXPECT_EQ(capture.Stop(), "Status: 302 Moved Temporarily\nLocation: prog.exe?a=1\n\n");
  }
  {
    // Request data in the location cannot add header lines.
    testutil::CaptureStdout capture;
    // Only CR and LF are dropped, so the injected text stays inside the one Location value.
    WriteRedirect("prog.exe?next=%s", "x\r\nSet-Cookie: zemtasid=evil\n");
    EXPECT_EQ(capture.Stop(),
              "Status: 302 Moved Temporarily\nLocation: prog.exe?next=xSet-Cookie: zemtasid=evil\n\n");
  }
  {
    testutil::CaptureStdout capture;
    // 5,000 bytes go in and the location is cut to 2,047.
    WriteRedirect("%s", std::string(5000, 'u').c_str());
    EXPECT_EQ(capture.Stop(),
              "Status: 302 Moved Temporarily\nLocation: " + std::string(2047, 'u') + "\n\n");
  }
}

// Writes download headers for one agent and returns the captured text; the agent variable lasts
// only for this call.
std::string Download(const char* agent, const char* type, const char* name) {
  ScopedEnv env("HTTP_USER_AGENT", agent);
  testutil::CaptureStdout capture;
  EXPECT_EQ(WriteDownloadHeaders(type, name), 0);
  return capture.Stop();
}

// filename* percent-encodes the UTF-8 bytes and, as the injection row shows, also ":", " " and
// "=".
TEST(CgiHeaders, DownloadHeaders) {
  const char* name = "\xE3\x81\x82.txt";  // U+3042, Shift_JIS 82 A0
  const std::string sjis = "\x82\xA0.txt";
  // Each filename= is followed by the UTF-8 name as filename*.
  const std::string star = "; filename*=UTF-8''%E3%81%82.txt";
  // With kIe6 a non-image type becomes application/unknown with charset=Shift_JIS, and filename=
  // holds the converted name.
  EXPECT_EQ(Download(kIe6, "text/plain", name),
            "Content-Type: application/unknown; charset=Shift_JIS\n"
            "Content-Disposition: attachment; filename=\"" + sjis + "\"" + star + "\n\n");
  // kFirefox20014 is no old Firefox, so it gets the UTF-8 name and no charset.
  EXPECT_EQ(Download(kFirefox20014, "application/pdf", name),
            std::string("Content-Type: application/unknown\n"
                        "Content-Disposition: attachment; filename=\"") + name + "\"" + star + "\n\n");
  // kSafari5 with a non-image type gets no Content-Disposition at all, only the type line.
  EXPECT_EQ(Download(kSafari5, "application/pdf", name),
            "Content-Type: application/unknown; charset=Shift_JIS\n\n");
  // Images are shown, not saved; Safari still gets the converted name.
  EXPECT_EQ(Download(kSafari5, "image/png", name),
            "Content-Type: image/png; charset=Shift_JIS\nContent-Disposition: filename=\"" + sjis + "\"" +
                star + "\n\n");
  // With nothing given, the type falls back to application/unknown and the name is an empty quoted
  // value with no filename* after it.
  EXPECT_EQ(Download(nullptr, nullptr, nullptr),
            "Content-Type: application/unknown; charset=Shift_JIS\n"
            "Content-Disposition: attachment; filename=\"\"\n\n");

  // A name from the request cannot add header lines, nor can an upload's
  // content type.
  EXPECT_EQ(Download(kFirefox20014, "text/plain", "a\r\nSet-Cookie: x=1.txt"),
            "Content-Type: application/unknown\n"
            "Content-Disposition: attachment; filename=\"aSet-Cookie: x=1.txt\"; "
            "filename*=UTF-8''aSet-Cookie%3A%20x%3D1.txt\n\n");
  // The type loses CR and LF too. The joined text still starts with "image/" and gets the image
  // form, a Content-Disposition without "attachment"; the LF in the name is dropped the same way.
  EXPECT_EQ(Download(kIe6, "image/gif\r\nX-Evil: 1", "a\n.gif"),
            "Content-Type: image/gifX-Evil: 1; charset=Shift_JIS\n"
            "Content-Disposition: filename=\"a.gif\"; filename*=UTF-8''a.gif\n\n");

  // Long names are shortened to 150 bytes on a copy; the caller's text stays.
  const std::string longName = std::string(200, 'n') + ".pdf";
  // 200 "n" plus ".pdf" is 204 bytes. 145 "n", then "~" and ".pdf", make exactly 150.
  const std::string out = Download(kFirefox20014, "application/pdf", longName.c_str());
  EXPECT_NE(out.find("filename=\"" + std::string(145, 'n') + "~.pdf\";"), std::string::npos) << out;
}

// A parameter of a Content-Disposition value as a reader takes it.
struct Parameter {
  // The text before "=" as the reader splits it.
  std::string name;
  // The value after the chosen reader has unquoted it.
  std::string value;
  bool operator==(const Parameter& o) const { return name == o.name && value == o.value; }
};

// The three ways older and current browsers read the parameters:
enum class Reader {
  kQuotedPair,     // RFC 2616 quoted strings with "\" escapes (Firefox, Chromium)
  kLiteralQuotes,  // quoted strings taken literally up to the next quote (Internet Explorer)
  kSemicolons,     // split at every ";", then quotes stripped (Safari before 8)
};

// Splits a Content-Disposition value into parameters as the given reader would. A token that
// reaches ";" or the end before any "=" is the disposition type and is skipped. A quoted value
// ends at the first unescaped quote (kQuotedPair) or at the first quote (kLiteralQuotes), and
// scanning goes on at the next ";". kSemicolons ignores quotes while splitting:
// filename="a;b=c.txt" would give filename with '"a' and a second parameter b with 'c.txt"', which
// is why the writer's "_" in place of ";" keeps the name one parameter.
std::vector<Parameter> ReadParameters(const std::string& header, Reader reader) {
  std::vector<Parameter> out;
  size_t i = 0;
  while (i < header.size()) {
    while (i < header.size() && header[i] == ' ') ++i;
    // Whichever of "=" and ";" comes first decides: a ";" first means a bare token.
    size_t nameEnd = header.find_first_of("=;", i);
    if (nameEnd == std::string::npos || header[nameEnd] == ';') {  // the disposition type
      i = nameEnd == std::string::npos ? header.size() : nameEnd + 1;
      continue;
    }
    Parameter p{header.substr(i, nameEnd - i), ""};
    i = nameEnd + 1;
    if (reader != Reader::kSemicolons && i < header.size() && header[i] == '"') {
      // i stops on the closing quote, or at the end when no quote follows.
      for (++i; i < header.size() && header[i] != '"'; ++i) {
        // The escaped byte is taken as it is, so a "\"" inside the quotes does not end the value.
        if (reader == Reader::kQuotedPair && header[i] == '\\' && i + 1 < header.size()) ++i;
        p.value += header[i];
      }
      // Any bytes between the closing quote and the next ";" are dropped.
      i = header.find(';', i);
    } else {
      size_t end = header.find(';', i);
      p.value = header.substr(i, end == std::string::npos ? std::string::npos : end - i);
      // Quotes are stripped only when both ends carry one.
      if (p.value.size() >= 2 && p.value.front() == '"' && p.value.back() == '"')
        p.value = p.value.substr(1, p.value.size() - 2);
      i = end;
    }
    out.push_back(p);
    // No ";" is left, so the last parameter has been read.
    if (i == std::string::npos) break;
    ++i;
  }
  return out;
}

// Turns each "%" and the two hex digits after it into one byte. A "%" with fewer than two bytes
// behind it stays as it is.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Regression: older browsers (no User-Agent, Internet Explorer, Firefox
// before 90) got the stored name unquoted in filename=, so a name
// "x.txt; filename*=UTF-8''evil.html" added a second filename* and
// "a;b=c.txt" a parameter b.
TEST(CgiHeaders, DownloadNamesStayOneParameter) {
  // The expected form of filename= for an agent: kCurrent holds the name unchanged, kUtf8 the
  // UTF-8 name with unsafe bytes as "_", and kShiftJis the converted name with the same
  // replacements.
  enum Form { kCurrent, kUtf8, kShiftJis };
  struct {
    const char* agent;
    const char* type;
    Form form;
  } agents[] = {
      {nullptr, "text/plain", kShiftJis},
      {kIe6, "application/pdf", kShiftJis},
      {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)", "text/plain", kShiftJis},
      {kIe6, "image/gif", kShiftJis},
      {kNetscape4, "text/plain", kShiftJis},
      {kSafari5, "image/png", kShiftJis},
      {kFirefox20014, "text/plain", kUtf8},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:89.0) Gecko/20100101 Firefox/89.0", "text/plain", kUtf8},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:90.0) Gecko/20100101 Firefox/90.0", "image/png",
       kCurrent},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/124.0.0.0 Safari/537.36", "text/plain", kCurrent},
  };
  // In both columns ";", quote, backslash, tab, DEL and the other control bytes each become "_",
  // while blanks and "," stay.
  struct {
    std::string name;
    std::string utf8;  // filename= of the older browsers, between the quotes
    std::string sjis;
  } names[] = {
      {"x.txt; filename*=UTF-8''evil.html", "x.txt_ filename*=UTF-8''evil.html",
       "x.txt_ filename*=UTF-8''evil.html"},
      {"a;b=c.txt", "a_b=c.txt", "a_b=c.txt"},
      {"say \"hi\".txt", "say _hi_.txt", "say _hi_.txt"},
      {"back\\slash\\.txt", "back_slash_.txt", "back_slash_.txt"},
      {"t\tab\x7F\x01.txt", "t_ab__.txt", "t_ab__.txt"},
      // Near misses: blanks and "," are safe inside the quotes, and the
      // second byte 5C of a Shift_JIS character (U+8868) is no backslash.
      {"a b, c.txt", "a b, c.txt", "a b, c.txt"},
      {"\xE8\xA1\xA8 1.txt", "\xE8\xA1\xA8 1.txt", "\x95\x5C 1.txt"},
      // U+00A5 becomes a backslash of its own in Shift_JIS.
      {"\xC2\xA5 1.txt", "\xC2\xA5 1.txt", "_ 1.txt"},
      {"report.pdf", "report.pdf", "report.pdf"},
  };
  // Every agent is paired with every name.
  for (const auto& a : agents) {
    for (const auto& n : names) {
      const std::string out = Download(a.agent, a.type, n.name.c_str());
      const std::string what = std::string(a.agent ? a.agent : "(none)") + " " + n.name;
      static const std::string kField = "Content-Disposition: ";
      const size_t at = out.find(kField);
      ASSERT_NE(at, std::string::npos) << what << "\n" << out;
      // The field must not appear a second time after the first.
      EXPECT_EQ(out.find(kField, at + 1), std::string::npos) << what;
      // The value runs from after the field name to the end of its line.
      const std::string header = out.substr(at + kField.size(), out.find('\n', at) - at - kField.size());
      std::vector<Reader> readers = {Reader::kQuotedPair};
      // Current agents are read only with "\" escapes. Older ones are read with all three readers,
      // since the header may meet any of them.
      if (a.form != kCurrent) readers.insert(readers.end(), {Reader::kLiteralQuotes, Reader::kSemicolons});
      for (Reader reader : readers) {
        const std::vector<Parameter> params = ReadParameters(header, reader);
        // Exactly two parameters, filename then filename*: a third would mean that a byte of the
        // name started a parameter of its own.
        ASSERT_EQ(params.size(), 2u) << what << " reader " << int(reader) << "\n" << header;
        EXPECT_EQ(params[0].name, "filename") << what << "\n" << header;
        EXPECT_EQ(params[1].name, "filename*") << what << "\n" << header;
        // filename* decodes back to "UTF-8''" and the name byte for byte, whatever was replaced in
        // filename=.
        EXPECT_EQ(PercentDecoded(params[1].value), "UTF-8''" + n.name) << what;
        // A reader of "\" escapes takes a Shift_JIS second byte 5C for one.
        if (a.form == kShiftJis && reader == Reader::kQuotedPair) continue;
        const std::string& expected = a.form == kCurrent ? n.name : a.form == kUtf8 ? n.utf8 : n.sjis;
        EXPECT_EQ(params[0].value, expected) << what << " reader " << int(reader) << "\n" << header;
      }
    }
  }
}

TEST(CgiText, FindTextAndCharLength) {
  // "a" is at offset 0, the 3-byte character at offsets 1 to 3, and "bc" starts at offset 4.
  const char* text = "a\xE3\x81\x82" "bc";
  EXPECT_EQ(FindText(text, "bc"), text + 4);
  EXPECT_EQ(FindText(text, "\xE3\x81\x82"), text + 1);
  EXPECT_EQ(FindText(text, "\x81\x82"), nullptr);  // inside a character
  // An empty needle matches at the start of the text.
  EXPECT_EQ(FindText(text, ""), text);
  // A lead byte whose sequence is cut off by the end of the text gives no match.
  EXPECT_EQ(FindText("ab\xF0\x9F", "x"), nullptr);  // cut sequence at the end
  EXPECT_EQ(FindText(nullptr, "a"), nullptr);
  EXPECT_EQ(FindText("a", nullptr), nullptr);

  // Each range of lead bytes is checked at its first and last value against the lengths the header
  // gives.
  struct {
    unsigned char lead;
    int length;
  } lengths[] = {{0x00, 1}, {0x7F, 1}, {0x80, -1}, {0xBF, -1}, {0xC0, -1}, {0xC1, -1},
                 {0xC2, 2}, {0xDF, 2},  {0xE0, 3},  {0xEF, 3},  {0xF0, 4},  {0xF4, 4},
                 {0xF5, -1}, {0xF7, -1}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6},
                 {0xFE, -1}, {0xFF, -1}};
  for (const auto& l : lengths) EXPECT_EQ(Utf8CharLength(l.lead), l.length) << int(l.lead);
}

TEST(CgiText, TruncateUtf8) {
  const std::string a3 = "\xE3\x81\x82";  // one 3-byte character
  // With length 3 the cut would fall inside the character at bytes 1 to 3, so only "x" stays;
  // length 4 keeps the character whole. The clamp rows give length 5 to a 3-byte text whose last
  // character lacks a byte: without clamp the text stays, with clamp the cut moves to byte 3 and
  // the incomplete character goes.
  struct {
    std::string text;
    int length;
    bool clamp;
    std::string expected;
  } cases[] = {
      {"abcdef", 3, false, "abc"},
      {"abc", 5, false, "abc"},
      {"abc", 0, false, ""},
      {"x" + a3 + "y", 4, false, "x" + a3},
      {"x" + a3 + "y", 3, false, "x"},    // would split the character: it goes whole
      {"x" + a3 + "y", 2, false, "x"},
      {a3, 2, false, ""},
      {"x" + a3.substr(0, 2), 5, false, "x" + a3.substr(0, 2)},  // no clamp: untouched
      {"x" + a3.substr(0, 2), 5, true, "x"},                     // clamp drops the cut character
      {"x" + a3, 9, true, "x" + a3},
      {"\x80\x80\x80", 2, false, ""},     // no lead byte at all
      {"ab\x80\x80", 3, false, "ab"},     // stray continuation bytes
  };
  for (const auto& c : cases) {
    std::string buffer = c.text;
    TruncateUtf8(buffer.data(), c.length, c.clamp);
    EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.text << " " << c.length;
  }
  // A null text is accepted.
  TruncateUtf8(nullptr, 3, true);

  // Regression: clamping an empty text to its length of 0 read the byte
  // before the buffer (seen under AddressSanitizer).
  std::unique_ptr<char[]> empty(new char[1]);
  empty[0] = '\0';
  TruncateUtf8(empty.get(), 5, true);
  EXPECT_STREQ(empty.get(), "");
}

TEST(CgiText, FileNameParts) {
  struct {
    const char* name;
    const char* extension;
    const char* stem;
  } cases[] = {{"report.tar.gz", ".gz", "report.tar"}, {"noext", "", "noext"},
               {".profile", "", ".profile"},           {"a.", ".", "a"},
               {"", "", ""},                            {nullptr, "", ""}};
  for (const auto& c : cases) {
    // Both outputs start as "junk", so a CMSString left unchanged would fail the check.
    CMSString extension("junk"), stem("junk");
    EXPECT_EQ(FileExtension(c.name, &extension), 0);
    EXPECT_EQ(FileStem(c.name, &stem), 0);
    EXPECT_STREQ(extension.GetText(), c.extension);
    EXPECT_STREQ(stem.GetText(), c.stem);
  }
  // A null output is accepted and still returns 0.
  EXPECT_EQ(FileStem("a.b", nullptr), 0);

  // The rows mix Windows and POSIX separators. "C:\prog.exe" and "/top" both give "" as the
  // directory, "C:prog.exe" gives the file name after the colon, and a trailing "/" leaves an
  // empty file name.
  struct {
    const char* path;
    const char* directory;
    const char* file;
  } paths[] = {{"C:\\inetpub\\cgi\\prog.exe", "C:\\inetpub\\cgi", "prog.exe"},
               {"C:\\prog.exe", "", "prog.exe"},
               {"prog.exe", "", "prog.exe"},
               {"C:prog.exe", "", "prog.exe"},
               {"/usr/lib/cgi-bin/zemtajsxml", "/usr/lib/cgi-bin", "zemtajsxml"},
               {"dir/sub\\mixed", "dir/sub", "mixed"},
               {"/top", "", "top"},
               {"dir/", "dir", ""},
               {"", "", ""}};
  for (const auto& p : paths) {
    // Both buffers are filled first, so the checks show that each one was overwritten, also where
    // the result is "".
    char directory[64] = "junk";
    char file[64] = "junk";
    DirectoryPart(p.path, directory, sizeof directory);
    FileNamePart(p.path, file, sizeof file);
    EXPECT_STREQ(directory, p.directory) << p.path;
    EXPECT_STREQ(file, p.file) << p.path;
  }
  // A 5-byte buffer takes 4 bytes and the terminator: "/abcdefgh" gives "/abc", and "abcdefgh"
  // gives "abcd".
  char small[5];
  DirectoryPart("/abcdefgh/x", small, sizeof small);
  EXPECT_STREQ(small, "/abc");
  FileNamePart("/x/abcdefgh", small, sizeof small);
  EXPECT_STREQ(small, "abcd");
}

TEST(CgiText, ShortenFileName) {
  const std::string a3 = "\xE3\x81\x82";
  // With a maximum of 10, a name without an extension keeps 9 bytes and adds "~". A 21-byte
  // extension leaves no room, so only the stem is kept, cut to 10 when it is longer. With 6,
  // "abc", "~" and ".x" fill it exactly.
  struct {
    int maximum;
    std::string name;
    std::string expected;
  } cases[] = {
      {150, "short.pdf", "short.pdf"},
      {150, std::string(200, 'n') + ".pdf", std::string(145, 'n') + "~.pdf"},
      // The cut at 145 would split a character: it is dropped whole.
      {150, std::string(144, 'n') + a3 + std::string(60, 'n') + ".pdf", std::string(144, 'n') + "~.pdf"},
      {10, "abcdefghijklmnop", "abcdefghi~"},                 // no extension: "~" all the same
      {10, "abcdefgh." + std::string(20, 'e'), "abcdefgh"},  // extension too long: the stem
      {10, std::string(30, 's') + "." + std::string(20, 'e'), std::string(10, 's')},
      {6, "abcdefgh.x", "abc~.x"},
  };
  for (const auto& c : cases) {
    std::string buffer = c.name;
    ShortenFileName(c.maximum, buffer.data());
    EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.name;
    // Every result fits the maximum, whichever rule produced it.
    EXPECT_LE(strlen(buffer.c_str()), static_cast<size_t>(c.maximum));
  }
}

TEST(CgiText, ScriptLocation) {
  char directory[64];
  char name[16];
  {
    // SCRIPT_FILENAME wins even when useProgramPath is set and a programPath is given. A null name
    // with size 0 still yields the directory.
    ScopedEnv script("SCRIPT_FILENAME", "C:\\inetpub\\cgi\\zemtajsxml.exe");
    EXPECT_EQ(GetScriptLocation(true, "/ignored/prog", directory, sizeof directory, name, sizeof name), 0);
    EXPECT_STREQ(directory, "C:\\inetpub\\cgi");
    EXPECT_STREQ(name, "zemtajsxml.exe");
    EXPECT_EQ(GetScriptLocation(true, nullptr, directory, sizeof directory, nullptr, 0), 0);
    EXPECT_STREQ(directory, "C:\\inetpub\\cgi");
  }
  // Without SCRIPT_FILENAME, useProgramPath false gives ".". With true, programPath is split, and
  // a path without a directory gives "." where DirectoryPart alone gives "".
  ScopedEnv script("SCRIPT_FILENAME", nullptr);
  EXPECT_EQ(GetScriptLocation(false, "/opt/zemta/prog", directory, sizeof directory, name, sizeof name), 0);
  EXPECT_STREQ(directory, ".");
  EXPECT_EQ(GetScriptLocation(true, "/opt/zemta/prog", directory, sizeof directory, name, sizeof name), 0);
  EXPECT_STREQ(directory, "/opt/zemta");
  EXPECT_STREQ(name, "prog");
  EXPECT_EQ(GetScriptLocation(true, "prog", directory, sizeof directory, name, sizeof name), 0);
  EXPECT_STREQ(directory, ".");
  EXPECT_STREQ(name, "prog");
  // name holds 16 bytes, so the 24-byte program name is cut to 15 and terminated.
  EXPECT_EQ(GetScriptLocation(true, "/opt/zemta/a-very-long-program-name", directory, sizeof directory,
                              name, sizeof name), 0);
  EXPECT_STREQ(name, "a-very-long-pro");
}

}  // namespace
