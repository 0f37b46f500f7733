// File names through real user agents, in both directions: an upload's name
// as each browser writes it into the multipart body, decoded by
// cgiParseInput; a download's name as WriteDownloadHeaders writes it, read
// back the way that browser reads Content-Disposition.
#include "tmcom/cgifilename.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tmcom/cgiparse.h"
#include "tmcom/cgiresponse.h"
#include "testutil/testutil.h"

namespace {

using testutil::ScopedEnv;

// How a browser writes a file name into filename="...".
enum class Sends {
  kStandard,      // the HTML standard: UTF-8, '"' -> %22, CR -> %0D, LF -> %0A
  kBackslash,     // Firefox before 90: '"' -> \", nothing else
  kBackslashNcr,  // Firefox 2.0.0.1-3: as kBackslash, non-ASCII as "&#N;"
  kRaw,           // Internet Explorer: nothing escaped
};

// How a browser reads the name of a download.
enum class Reads {
  kFilenameStar,  // RFC 6266: filename* (UTF-8, percent-encoded) before filename=
  kUtf8,          // old Firefox: filename= as UTF-8
  kShiftJis,      // Internet Explorer on Japanese systems: filename= as Shift_JIS
  kNoName,        // Safari 5: sent no Content-Disposition at all
};

struct Browser {
  const char* label;
  const char* agent;
  Sends sends;
  Reads reads;
  const char* path;  // what the browser puts before the name (old Internet Explorer: the folder)
};

// Current versions on Windows, macOS, Linux, Android and iOS.
const Browser kCurrent[] = {
    {"Chrome 124 / Windows",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/124.0.0.0 Safari/537.36",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Chrome 124 / macOS",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/124.0.0.0 Safari/537.36",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Chrome 124 / Linux",
     "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
     "Safari/537.36",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Chrome 124 / Android",
     "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/124.0.0.0 Mobile Safari/537.36",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Edge 124 / Windows",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Edge 124 / macOS",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Edge 124 / Linux",
     "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
     "Safari/537.36 Edg/124.0.0.0",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Firefox 125 / Windows",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:125.0) Gecko/20100101 Firefox/125.0",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Firefox 125 / macOS",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:125.0) Gecko/20100101 Firefox/125.0",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Firefox 125 / Linux",
     "Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Firefox ESR 115 / macOS",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:115.0) Gecko/20100101 Firefox/115.0",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Safari 17 / macOS",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.4.1 Safari/605.1.15",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Safari 17 / iPhone",
     "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
     "Gecko) Version/17.4.1 Mobile/15E148 Safari/604.1",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Chrome 124 / iPhone",
     "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
     "Gecko) CriOS/124.0.6367.88 Mobile/15E148 Safari/604.1",
     Sends::kStandard, Reads::kFilenameStar, ""},
    {"Firefox 125 / iPhone",
     "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
     "Gecko) FxiOS/125.0 Mobile/15E148 Safari/605.1.15",
     Sends::kStandard, Reads::kFilenameStar, ""},
};

// The browsers the old rules were written for. Their results are the ones
// these rules gave before today's browsers were recognised, and must stay.
const Browser kOld[] = {
    {"Safari 5.1 / Mac",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_6_8) AppleWebKit/534.59.10 (KHTML, like Gecko) "
     "Version/5.1.9 Safari/534.59.10",
     Sends::kStandard, Reads::kNoName, ""},
    {"Firefox 3.6 / Mac",
     "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10.6; ja-JP-mac; rv:1.9.2.28) Gecko/20120306 "
     "Firefox/3.6.28",
     Sends::kBackslash, Reads::kUtf8, ""},
    {"Firefox 2.0.0.3 / Windows",
     "Mozilla/5.0 (Windows; U; Windows NT 5.1; ja; rv:1.8.1.3) Gecko/20070309 Firefox/2.0.0.3",
     Sends::kBackslashNcr, Reads::kUtf8, ""},
    {"IE 6 / Windows", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)", Sends::kRaw,
     Reads::kShiftJis, "C:\\Documents and Settings\\taro\\My Documents\\"},
    {"IE 8 / Windows",
     "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; SLCC2; .NET CLR 2.0.50727)",
     Sends::kRaw, Reads::kShiftJis, ""},
    {"IE 5 / Mac", "Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)", Sends::kRaw,
     Reads::kShiftJis, ""},
};
constexpr size_t kOldCount = sizeof kOld / sizeof kOld[0];

const Browser& kChromeWindows = kCurrent[0];
const Browser& kChromeMac = kCurrent[1];
const Browser& kFirefoxWindows = kCurrent[7];
const Browser& kFirefoxMac = kCurrent[8];
const Browser& kSafariMac = kCurrent[11];
const Browser& kFirefox36Mac = kOld[1];
const Browser& kFirefox2 = kOld[2];

struct Name {
  std::string typed;    // the name the user gave the file (UTF-8)
  std::string current;  // what a current browser's upload decodes to
  std::string sjis;     // the name in Shift_JIS, as the old download rule writes it
  // What the old rules make of each old browser's upload, in kOld's order.
  // A '"' sent as it is or as \" ends the name where the decoder scans it.
  std::string old[kOldCount];
};

const std::string kIe6Path = "C:\\Documents and Settings\\taro\\My Documents\\";
// 見積書 2024年度（最終版）.xlsx: kanji, a blank, full-width brackets.
const std::string kEstimate =
    "\xE8\xA6\x8B\xE7\xA9\x8D\xE6\x9B\xB8 2024\xE5\xB9\xB4\xE5\xBA\xA6\xEF\xBC\x88"
    "\xE6\x9C\x80\xE7\xB5\x82\xE7\x89\x88\xEF\xBC\x89.xlsx";
const std::string kEstimateSjis =
    "\x8C\xA9\x90\xCF\x8F\x91 2024\x94N\x93x\x81i\x8D\xC5\x8FI\x94\xC5\x81j.xlsx";
const std::string kReport = "\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8";  // 報告書
const std::string kDraft = "\xE6\xA1\x88";                           // 案
const std::string kAlpha = "\xCE\xB1";                               // α
const std::string kClip = "\xF0\x9F\x93\x8E";                        // U+1F4CE, not in Shift_JIS
const std::string kAttached = "\xE6\xB7\xBB\xE4\xBB\x98";            // 添付

const Name kNames[] = {
    // The name of the fault report: quotes, "+", a blank and a "%".
    {"my \"quoted\" C++ 100%.png",
     "my \"quoted\" C++ 100%.png",
     "my \"quoted\" C++ 100%.png",
     {"my %22quoted%22 C++ 100%.png", "my \\", "my \\", kIe6Path + "my ", "my ", "my "}},
    // "%" before hexadecimal digits and before a blank.
    {"a+b 100% %41.txt",
     "a+b 100% %41.txt",
     "a+b 100% %41.txt",
     {"a+b 100% %41.txt", "a b 100\xF5" "41.txt", "a+b 100% %41.txt", kIe6Path + "a+b 100% %41.txt",
      "a+b 100% %41.txt", "a+b 100% %41.txt"}},
    // A "%22" typed by the user cannot be told from an escaped quote.
    {"literal %22 typed.txt",
     "literal \" typed.txt",
     "literal %22 typed.txt",
     {"literal %22 typed.txt", "literal \" typed.txt", "literal %22 typed.txt",
      kIe6Path + "literal %22 typed.txt", "literal %22 typed.txt", "literal %22 typed.txt"}},
    {kEstimate,
     kEstimate,
     kEstimateSjis,
     {kEstimate, kEstimate, kEstimate, kIe6Path + kEstimate, kEstimate, kEstimate}},
    // 報告書 "案" +α.docx
    {kReport + " \"" + kDraft + "\" +" + kAlpha + ".docx",
     kReport + " \"" + kDraft + "\" +" + kAlpha + ".docx",
     "\x95\xF1\x8D\x90\x8F\x91 \"\x88\xC4\" +\x83\xBF.docx",
     {kReport + " %22" + kDraft + "%22 +" + kAlpha + ".docx", kReport + " \\", kReport + " \\",
      kIe6Path + kReport + " ", kReport + " ", kReport + " "}},
    // A character beyond Shift_JIS: the old download rule drops it, and the
    // six-digit reference of Firefox 2 is none the decoder knows.
    {kClip + " " + kAttached + ".txt",
     kClip + " " + kAttached + ".txt",
     " \x93Y\x95t.txt",
     {kClip + " " + kAttached + ".txt", kClip + " " + kAttached + ".txt",
      "&#128206; " + kAttached + ".txt", kIe6Path + kClip + " " + kAttached + ".txt",
      kClip + " " + kAttached + ".txt", kClip + " " + kAttached + ".txt"}},
};

// ------------------------------------------------------------------ sending

// The UTF-8 text's code points, for the references of Firefox 2.
std::vector<unsigned> CodePoints(const std::string& text) {
  std::vector<unsigned> points;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned point = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) point = (point << 6) | (text[i + k] & 0x3F);
    points.push_back(point);
    i += length;
  }
  return points;
}

std::string AsSent(const Browser& browser, const std::string& typed) {
  std::string out = browser.path;
  switch (browser.sends) {
    case Sends::kStandard:
      for (char c : typed) {
        out += c == '"' ? "%22" : c == '\r' ? "%0D" : c == '\n' ? "%0A" : std::string(1, c);
      }
      break;
    case Sends::kBackslash:
      for (char c : typed) out += c == '"' ? std::string("\\\"") : std::string(1, c);
      break;
    case Sends::kBackslashNcr:
      for (unsigned point : CodePoints(typed)) {
        if (point == '"') {
          out += "\\\"";
        } else if (point >= 0x80) {
          out += "&#" + std::to_string(point) + ";";
        } else {
          out += static_cast<char>(point);
        }
      }
      break;
    case Sends::kRaw:
      out += typed;
      break;
  }
  return out;
}

// Posts one upload the way the browser builds the body and returns the file
// name the decoder hands the application.
std::string Upload(const Browser& browser, const std::string& typed) {
  const std::string body =
      "------WebKitFormBoundary7MA4YWxkTrZu0gW\r\n"
      "Content-Disposition: form-data; name=\"upfile\"; filename=\"" + AsSent(browser, typed) +
      "\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n"
      "content\r\n"
      "------WebKitFormBoundary7MA4YWxkTrZu0gW--\r\n";
  testutil::TempDir dir;
  const std::string length = std::to_string(body.size());
  ScopedEnv method("REQUEST_METHOD", "POST");
  ScopedEnv type("CONTENT_TYPE",
                 "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW");
  ScopedEnv contentLength("CONTENT_LENGTH", length.c_str());
  ScopedEnv agent("HTTP_USER_AGENT", browser.agent);
  testutil::StdinFeed feed(body);
  char** names = nullptr;
  char** values = nullptr;
  char** fileNames = nullptr;
  char** contentTypes = nullptr;
  const std::string uploadDir = dir.path() + "/";
  const int count = cgiParseInput(&names, &values, &fileNames, &contentTypes, uploadDir.c_str());
  std::string fileName = "(no upload)";
  if (count == 1 && fileNames != nullptr && fileNames[0] != nullptr) {
    fileName = fileNames[0];
    EXPECT_EQ(testutil::ReadFile(values[0]), "content");
  } else {
    ADD_FAILURE() << browser.label << ": decoder returned " << count;
  }
  cgiFreeParams(count > 0 ? count : 0, names, values, fileNames, contentTypes);
  return fileName;
}

// ------------------------------------------------------------------ reading

std::string Download(const Browser& browser, const char* type, const char* name) {
  ScopedEnv agent("HTTP_USER_AGENT", browser.agent);
  testutil::CaptureStdout capture;
  EXPECT_EQ(WriteDownloadHeaders(type, name), 0);
  return capture.Stop();
}

std::string Download(const Browser& browser, const char* type, const std::string& name) {
  return Download(browser, type, name.c_str());
}

std::string HeaderValue(const std::string& headers, const std::string& field) {
  const std::string key = field + ": ";
  for (size_t at = 0; at < headers.size();) {
    const size_t end = headers.find('\n', at);
    const std::string line = headers.substr(at, end - at);
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "(no " + field + ")";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Disposition {
  std::string type;
  bool hasName = false, hasStar = false;
  std::string name;  // filename=, quoted string undone
  std::string star;  // filename*, UTF-8 percent-decoded; "(bad)" when malformed
};

// A Content-Disposition value read as RFC 6266 readers do: parameters are
// split at ";" outside quoted strings, a quoted string's backslash escapes
// are undone, filename* is "UTF-8''" and percent-encoded bytes.
Disposition ReadDisposition(const std::string& value) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '\\' && i + 1 < value.size()) {
      parts.back() += value.substr(i, 2);
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      parts.back() += c;
    } else if (c == ';' && !quoted) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  auto trim = [](std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  Disposition d;
  d.type = trim(parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string part = trim(parts[i]);
    const size_t eq = part.find('=');
    const std::string key = part.substr(0, eq);
    std::string raw = eq == std::string::npos ? "" : part.substr(eq + 1);
    if (key == "filename") {
      d.hasName = true;
      if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        for (size_t k = 1; k + 1 < raw.size(); ++k) {
          if (raw[k] == '\\') ++k;
          d.name += raw[k];
        }
      } else {
        d.name = raw;
      }
    } else if (key == "filename*") {
      d.hasStar = true;
      const std::string prefix = "UTF-8''";
      if (raw.compare(0, prefix.size(), prefix) != 0) {
        d.star = "(bad)";
        continue;
      }
      for (size_t k = prefix.size(); k < raw.size(); ++k) {
        if (raw[k] != '%') {
          d.star += raw[k];
          continue;
        }
        const int high = k + 2 < raw.size() ? HexValue(raw[k + 1]) : -1;
        const int low = k + 2 < raw.size() ? HexValue(raw[k + 2]) : -1;
        if (high < 0 || low < 0) {
          d.star = "(bad)";
          break;
        }
        d.star += static_cast<char>(high * 16 + low);
        k += 2;
      }
    }
  }
  return d;
}

// ------------------------------------------------------------------ tests

TEST(BrowserFileNames, CurrentBrowsersUploadTheNameTheUserGave) {
  for (const Browser& browser : kCurrent) {
    for (const Name& name : kNames) {
      EXPECT_EQ(Upload(browser, name.typed), name.current)
          << browser.label << " sent " << AsSent(browser, name.typed);
    }
  }
}

TEST(BrowserFileNames, CurrentBrowsersDownloadTheNameTheUserGave) {
  for (const Browser& browser : kCurrent) {
    for (const Name& name : kNames) {
      for (const char* type : {"application/pdf", "text/plain", "image/png"}) {
        const std::string headers = Download(browser, type, name.typed);
        const bool image = std::string(type) == "image/png";
        EXPECT_EQ(HeaderValue(headers, "Content-Type"), image ? "image/png" : "application/unknown")
            << browser.label;
        const Disposition d = ReadDisposition(HeaderValue(headers, "Content-Disposition"));
        EXPECT_EQ(d.type, image ? "inline" : "attachment") << browser.label << "\n" << headers;
        // The browser takes filename*; a reader without it has filename=.
        EXPECT_TRUE(d.hasStar) << headers;
        EXPECT_EQ(d.star, name.typed) << browser.label << "\n" << headers;
        EXPECT_EQ(d.name, name.typed) << browser.label << "\n" << headers;
        EXPECT_EQ(headers.substr(headers.size() - 2), "\n\n");
      }
    }
  }
}

// "; filename*=UTF-8''" and the percent-encoded name, as every filename= of
// the old rules is followed by.
std::string Star(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "; filename*=UTF-8''";
  for (unsigned char c : name) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The filename= of the old rules: the name quoted, its quotes as "_" (the
// names here hold no other byte that can end the value).
std::string Legacy(std::string name) {
  for (char& c : name) {
    if (c == '"') c = '_';
  }
  return "\"" + name + "\"";
}

// The old rules stay as they were for the browsers they were made for, with
// the name quoted; only the UTF-8 filename* is added after their filename=,
// which the later ones among them prefer and the earlier ones skip.
TEST(BrowserFileNames, OldBrowsersKeepTheirRules) {
  for (size_t b = 0; b < kOldCount; ++b) {
    const Browser& browser = kOld[b];
    for (const Name& name : kNames) {
      EXPECT_EQ(Upload(browser, name.typed), name.old[b])
          << browser.label << " sent " << AsSent(browser, name.typed);

      std::string expected;
      switch (browser.reads) {
        case Reads::kUtf8:
          expected = "Content-Type: application/unknown\n"
                     "Content-Disposition: attachment; filename=" + Legacy(name.typed) + Star(name.typed) +
                     "\n\n";
          break;
        case Reads::kShiftJis:
          expected = "Content-Type: application/unknown; charset=Shift_JIS\n"
                     "Content-Disposition: attachment; filename=" + Legacy(name.sjis) + Star(name.typed) +
                     "\n\n";
          break;
        case Reads::kNoName:
          expected = "Content-Type: application/unknown; charset=Shift_JIS\n\n";
          break;
        case Reads::kFilenameStar:
          FAIL() << browser.label;
      }
      EXPECT_EQ(Download(browser, "application/pdf", name.typed), expected) << browser.label;
      // Images are shown in place, under the Shift_JIS name, by every old browser.
      EXPECT_EQ(Download(browser, "image/png", name.typed),
                "Content-Type: image/png; charset=Shift_JIS\n"
                "Content-Disposition: filename=" + Legacy(name.sjis) + Star(name.typed) + "\n\n")
          << browser.label;
    }
  }
}

// Regression: Chrome's "Safari/537.36" passed the Safari 5 test, and Safari 17
// and Firefox on macOS the Mac Mozilla test, so the fault report's name came
// back as "my \"quoted\" C   100" + F9 + "ng" from Safari and Firefox and with
// %22 from Chrome, and downloads reached Chrome without a name and Safari in
// Shift_JIS.
TEST(BrowserFileNames, FaultReportName) {
  const std::string sent = "my %22quoted%22 C++ 100%.png";
  for (const Browser* current : {&kChromeWindows, &kChromeMac, &kFirefoxMac, &kSafariMac}) {
    const Browser& browser = *current;
    EXPECT_EQ(AsSent(browser, "my \"quoted\" C++ 100%.png"), sent);
    EXPECT_EQ(Upload(browser, "my \"quoted\" C++ 100%.png"), "my \"quoted\" C++ 100%.png")
        << browser.label;
    EXPECT_EQ(Download(browser, "application/pdf", "my \"quoted\" C++ 100%.png"),
              "Content-Type: application/unknown\n"
              "Content-Disposition: attachment; filename=\"my \\\"quoted\\\" C++ 100%.png\"; "
              "filename*=UTF-8''my%20%22quoted%22%20C%2B%2B%20100%25.png\n\n")
        << browser.label;
  }
}

TEST(BrowserFileNames, LineBreaksInNames) {
  const Browser& chrome = kChromeWindows;
  // The standard's %0D and %0A come back as CR and LF; nothing else is decoded.
  EXPECT_EQ(Upload(chrome, "two\r\nlines %0d.txt"), "two\r\nlines %0d.txt");
  // A download name never carries them into the header, in either parameter.
  EXPECT_EQ(Download(chrome, "text/plain", "a\r\nSet-Cookie: x=1.txt"),
            "Content-Type: application/unknown\n"
            "Content-Disposition: attachment; filename=\"aSet-Cookie: x=1.txt\"; "
            "filename*=UTF-8''aSet-Cookie%3A%20x%3D1.txt\n\n");
  EXPECT_EQ(Download(chrome, "image/gif\r\nX-Evil: 1", "a\n.gif"),
            "Content-Type: image/gifX-Evil: 1\n"
            "Content-Disposition: inline; filename=\"a.gif\"; filename*=UTF-8''a.gif\n\n");
}

TEST(BrowserFileNames, CurrentDownloadEdges) {
  const Browser& firefox = kFirefoxWindows;
  // Without a name the browser takes the URL's.
  EXPECT_EQ(Download(firefox, "application/pdf", ""),
            "Content-Type: application/unknown\nContent-Disposition: attachment\n\n");
  EXPECT_EQ(Download(firefox, nullptr, nullptr),
            "Content-Type: application/unknown\nContent-Disposition: attachment\n\n");
  EXPECT_EQ(Download(firefox, "image/jpeg", ""),
            "Content-Type: image/jpeg\nContent-Disposition: inline\n\n");
  // A backslash is escaped in the quoted string and encoded in filename*.
  EXPECT_EQ(HeaderValue(Download(firefox, "text/plain", "a\\b;c.txt"), "Content-Disposition"),
            "attachment; filename=\"a\\\\b;c.txt\"; filename*=UTF-8''a%5Cb%3Bc.txt");
  // The longest forms: every byte of a 150-byte name escaped and encoded.
  const std::string quotes(150, '"');
  std::string escaped, encoded;
  for (int i = 0; i < 150; ++i) {
    escaped += "\\\"";
    encoded += "%22";
  }
  EXPECT_EQ(HeaderValue(Download(firefox, "text/plain", quotes), "Content-Disposition"),
            "attachment; filename=\"" + escaped + "\"; filename*=UTF-8''" + encoded);
  // Long names are shortened to 150 bytes before either form is made, without
  // splitting a character.
  std::string longName;
  for (int i = 0; i < 60; ++i) longName += kDraft;  // 180 bytes
  longName += ".pdf";
  const Disposition d =
      ReadDisposition(HeaderValue(Download(firefox, "application/pdf", longName), "Content-Disposition"));
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += kDraft;  // 144 bytes: 145 would split a character
  expected += "~.pdf";
  EXPECT_EQ(d.star, expected);
  EXPECT_EQ(d.name, expected);
}

// The conversion on its own, as the decoder calls it for each upload.
TEST(BrowserFileNames, DecodeFileNameDirectly) {
  struct {
    const char* agent;
    bool safari;
    const char* sent;
    const char* expected;
  } cases[] = {
      {kChromeWindows.agent, false, "%22%0D%0A%0d%2%", "\"\r\n%0d%2%"},
      {kChromeWindows.agent, false, "", ""},
      {kSafariMac.agent, false, "a+b%20c", "a+b%20c"},
      {kFirefox36Mac.agent, false, "a+b%20c", "a b c"},
      // The flag the decoder computed once for the body is what counts.
      {kFirefox36Mac.agent, true, "a+b%20c", "a+b%20c"},
      {kFirefox2.agent, false, "&#12354;&#65;", "\xE3\x81\x82" "A"},
      {nullptr, false, "a+b%20c", "a+b%20c"},
  };
  for (const auto& c : cases) {
    ScopedEnv agent("HTTP_USER_AGENT", c.agent);
    char* name = strdup(c.sent);
    ASSERT_EQ(cgiDecodeFileName(&name, c.safari), 0) << c.sent;
    EXPECT_STREQ(name, c.expected) << (c.agent ? c.agent : "(none)");
    free(name);
  }
  EXPECT_EQ(cgiDecodeFileName(nullptr, false), 0);
  char* none = nullptr;
  EXPECT_EQ(cgiDecodeFileName(&none, false), 0);
}

}  // namespace
