// Response headers, browser tests and file name helpers.
//
// Sections: browser tests; UTF-8 helpers; file name helpers; header writers.
#include "tmcom/cgiresponse.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmslog.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/cmstext.h"
#include "tmcom/cgiorigin.h"
#include "tmcom/tmconv.h"

namespace {

constexpr int kRedirectMax = 2047;     // location bytes, without the NUL
constexpr int kDownloadNameMax = 150;  // file name bytes in Content-Disposition

const char* UserAgent() { return getenv("HTTP_USER_AGENT"); }

bool Contains(const char* text, const char* needle) {
  return text != nullptr && strstr(text, needle) != nullptr;
}

// Header values come partly from the request; a CR or LF in them would let
// it write header lines of its own.
void DropLineBreaks(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in != '\r' && *in != '\n') *out++ = *in;
  }
  *out = '\0';
}

// The lead byte of a character FindText steps over whole.
int SkipLength(unsigned char lead) {
  if (lead >= 0xFC && lead <= 0xFD) return 6;
  if (lead >= 0xF8 && lead <= 0xFB) return 5;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  return 2;
}

}  // namespace

// ---------------------------------------------------------------- browser tests

namespace {

// First version of each engine that counts as current. From these on the
// browser sends an upload's file name as the HTML standard's
// multipart/form-data encoding says (the name in UTF-8 with only '"', CR and
// LF escaped as %22, %0D and %0A) and reads a download's filename* (and a
// UTF-8 filename=):
// - Chromium (Chrome, Edge, Opera, ...): every version. Its multipart
//   escaping is the one the standard adopted, and it has read filename*
//   since long before any version still in use.
// - Firefox: 90. Earlier versions escaped '"' as \" instead; the old rules
//   below still serve them.
// - Safari: 8. Safari 3 to 7 carry a "Safari/5xx" build and have always been
//   treated by the Safari 5 rules; from 8 on the build is 600 and up, which
//   only the Mac Mozilla rule (URL decoding) ever caught, by accident.
constexpr int kChromiumSince = 1;
constexpr int kFirefoxSince = 90;
constexpr int kSafariSince = 8;

// "Firefox/128.0" -> 128: the number right after the first token in agent,
// or -1 when the token is missing or no digit follows it.
int MajorVersion(const char* agent, const char* token) {
  const char* p = strstr(agent, token);
  if (p == nullptr) return -1;
  p += strlen(token);
  if (!IsAsciiDigit(*p)) return -1;
  int major = 0;
  // Capped well below INT_MAX; only the order of small numbers matters.
  for (; IsAsciiDigit(*p); ++p) {
    if (major < 100000) major = major * 10 + (*p - '0');
  }
  return major;
}

}  // namespace

bool IsCurrentBrowser() {
  const char* agent = UserAgent();
  if (agent == nullptr) return false;
  // Edge 12 to 18 (EdgeHTML, "Edge/18.19041") also names "Chrome/70" but
  // is no Chromium; it keeps the rules of its time. Chromium Edge says "Edg/".
  if (strstr(agent, "Edge/") != nullptr) return false;
  // Chrome, Chromium Edge on the desktop and Android ("EdgA/" comes with
  // "Chrome/"), Chrome and Edge on iOS (Safari's engine, Chrome's name).
  static const char* const kChromiumTokens[] = {"Chrome/", "CriOS/", "Edg/", "EdgiOS/"};
  for (const char* token : kChromiumTokens) {
    if (MajorVersion(agent, token) >= kChromiumSince) return true;
  }
  if (MajorVersion(agent, "Firefox/") >= kFirefoxSince) return true;
  // Firefox on iOS runs Safari's engine and has done so since its first version.
  if (MajorVersion(agent, "FxiOS/") >= 1) return true;
  // Safari names its release in "Version/"; so did Opera 10 to 12 and the
  // old Android browser ("Version/4.0"), hence the engine and Safari tokens.
  return strstr(agent, "AppleWebKit/") != nullptr && strstr(agent, "Safari/") != nullptr &&
         MajorVersion(agent, "Version/") >= kSafariSince;
}

bool IsMacIE() {
  const char* agent = UserAgent();
  return FindText(agent, "MSIE") != nullptr && FindText(agent, "Mac") != nullptr;
}

// Safari 5 and earlier and CFNetwork 3 (the Mac OS X 10.4 and 10.5 network
// library) leave out the content type of some uploads and do not read
// non-ASCII names in Content-Disposition, so downloads to them carry no
// name. The words also take Safari 3, 4, 6 and 7 ("Safari/5xx"), which keep
// that treatment; Chromium names "Safari/537.36" as well and is left out.
bool IsSafari5OrCFNetwork3() {
  if (IsCurrentBrowser()) return false;
  const char* agent = UserAgent();
  return FindText(agent, "Safari/5") != nullptr || FindText(agent, "CFNetwork/3") != nullptr;
}

bool IsOldMozilla() {
  const char* agent = UserAgent();
  return Contains(agent, "Mozilla/4") && !Contains(agent, "MSIE");
}

bool IsFirefox() { return Contains(UserAgent(), "Firefox"); }

bool IsOldFirefox() {
  const char* agent = UserAgent();
  if (agent == nullptr) return false;
  // Version 1 only: "Firefox/1" alone would also take 10 to 199, today's
  // versions, whose UTF-8 file names the reference decoding would garble.
  static const char kFirefox1[] = "Firefox/1";
  const size_t major = sizeof kFirefox1 - 1;
  for (const char* p = strstr(agent, kFirefox1); p != nullptr; p = strstr(p + 1, kFirefox1)) {
    if (p[major] == '.' || p[major] == '\0') return true;
  }
  // Only 2.0.0.1 to 2.0.0.3 at the very end: "2.0.0.14" or a comment after
  // the version is a later release.
  static const char kFirefox2[] = "Firefox/2.0.0.";
  const size_t prefix = sizeof kFirefox2 - 1;
  for (const char* p = strstr(agent, kFirefox2); p != nullptr; p = strstr(p + 1, kFirefox2)) {
    if (p[prefix] >= '1' && p[prefix] <= '3' && p[prefix + 1] == '\0') return true;
  }
  return false;
}

// Mozilla-family browsers on the Mac of their time (Mozilla, Camino, Firefox
// before 90) sent upload names URL-encoded. Today's Safari and Firefox on
// macOS match the words too, but send names the standard way.
bool IsMacMozilla() {
  if (IsCurrentBrowser()) return false;
  const char* agent = UserAgent();
  return Contains(agent, "Mozilla") && Contains(agent, "Macintosh") && !Contains(agent, "MSIE");
}

// ---------------------------------------------------------------- UTF-8 helpers

const char* FindText(const char* text, const char* needle) {
  if (text == nullptr || needle == nullptr) return nullptr;
  const size_t needleLength = strlen(needle);
  const char* p = text;
  while (true) {
    if (strncmp(p, needle, needleLength) == 0) return p;
    if (*p == '\0') return nullptr;
    const unsigned char lead = static_cast<unsigned char>(*p);
    int skip = (lead & 0x80) ? SkipLength(lead) : 1;
    // A sequence cut short by the terminator ends the scan there.
    while (skip-- > 0 && *p != '\0') ++p;
  }
}

int Utf8CharLength(unsigned char lead) {
  if (lead <= 0x7F) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xF8 && lead <= 0xFB) return 5;
  if (lead >= 0xFC && lead <= 0xFD) return 6;
  return -1;
}

size_t Utf8SequenceLength(const char* text, size_t remaining) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (bytes[0] < 0x80) return 1;
  int n = Utf8CharLength(bytes[0]);
  if (n <= 1 || static_cast<size_t>(n) > remaining) return 1;
  for (int k = 1; k < n; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return 1;
  }
  return static_cast<size_t>(n);
}

void TruncateUtf8(char* text, int length, bool clamp) {
  if (text == nullptr) return;
  if (length <= 0) {
    text[0] = '\0';
    return;
  }
  const int textLength = static_cast<int>(strlen(text));
  if (length >= textLength) {
    if (!clamp) return;
    length = textLength;
    // Clamped to an empty text there is no byte before the cut to look at.
    if (length == 0) return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if ((bytes[length - 1] & 0x80) == 0) {
    text[length] = '\0';
    return;
  }
  int lead = length - 1;
  while (lead >= 0 && bytes[lead] >= 0x80 && bytes[lead] <= 0xBF) --lead;
  if (lead < 0) {
    text[0] = '\0';
  } else if (bytes[lead] < 0x80) {
    // Stray continuation bytes after a plain character: keep the character.
    text[lead + 1] = '\0';
  } else if (Utf8CharLength(bytes[lead]) == length - lead) {
    text[length] = '\0';
  } else {
    text[lead] = '\0';
  }
}

// ---------------------------------------------------------------- file names

int FileExtension(const char* name, CMSString* out) {
  if (out == nullptr) return 0;
  const char* dot = name != nullptr ? strrchr(name, '.') : nullptr;
  if (dot == nullptr || dot == name) return out->SetText("") < 0 ? -1 : 0;
  return out->SetText(dot) < 0 ? -1 : 0;
}

int FileStem(const char* name, CMSString* out) {
  if (out == nullptr) return 0;
  if (name == nullptr) return out->SetText("") < 0 ? -1 : 0;
  const char* dot = strrchr(name, '.');
  if (dot == nullptr || dot == name) return out->SetText(name) < 0 ? -1 : 0;
  return out->SetTextN(name, static_cast<int>(dot - name)) < 0 ? -1 : 0;
}

void ShortenFileName(int maximum, char* name) {
  if (name == nullptr) return;
  const int length = static_cast<int>(strlen(name));
  if (length <= maximum) return;
  CMSString extension;
  if (FileExtension(name, &extension) != 0) {
    TruncateUtf8(name, maximum, false);
    return;
  }
  const int extensionLength = extension.Length();
  if (extensionLength < maximum) {
    // "<200 bytes>.pdf" -> "<145 bytes>~.pdf": the result never exceeds maximum.
    TruncateUtf8(name, maximum - extensionLength - 1, false);
    strcat(name, "~");
    strcat(name, extension.GetText());
    return;
  }
  // The extension alone is too long: the stem is what is left, and it is cut
  // as well so that the name still fits.
  name[length - extensionLength] = '\0';
  TruncateUtf8(name, maximum, false);
}

void DirectoryPart(const char* path, char* out, int outSize) {
  if (out == nullptr || outSize <= 0) return;
  out[0] = '\0';
  if (path == nullptr) return;
  const char* slash = nullptr;
  const char* colon = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') slash = p;
    if (*p == ':') colon = p;
  }
  // A colon after the last separator leaves a bare drive, which is no
  // directory; so does "C:\prog.exe".
  if (slash == nullptr || (colon != nullptr && colon > slash)) return;
  size_t length = static_cast<size_t>(slash - path);
  if (length > 0 && path[length - 1] == ':') return;
  if (length > static_cast<size_t>(outSize - 1)) length = static_cast<size_t>(outSize - 1);
  memcpy(out, path, length);
  out[length] = '\0';
}

void FileNamePart(const char* path, char* out, int outSize) {
  if (out == nullptr || outSize <= 0) return;
  out[0] = '\0';
  if (path == nullptr) return;
  const char* start = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
  }
  snprintf(out, static_cast<size_t>(outSize), "%s", start);
}

int GetScriptLocation(bool useProgramPath, const char* programPath, char* directory,
                      int directorySize, char* name, int nameSize) {
  if (name != nullptr && nameSize > 0) name[0] = '\0';
  if (directory != nullptr && directorySize > 0) directory[0] = '\0';
  const char* scriptFile = getenv("SCRIPT_FILENAME");
  if (scriptFile != nullptr) {
    DirectoryPart(scriptFile, directory, directorySize - 1);
    if (name != nullptr) FileNamePart(scriptFile, name, nameSize);
    return 0;
  }
  if (!useProgramPath) {
    if (directory != nullptr && directorySize > 0) snprintf(directory, directorySize, "%s", ".");
    return 0;
  }
  DirectoryPart(programPath, directory, directorySize);
  if (directory != nullptr && directorySize > 0 && directory[0] == '\0') {
    snprintf(directory, directorySize, "%s", ".");
  }
  if (name != nullptr) FileNamePart(programPath, name, nameSize);
  return 0;
}

// ---------------------------------------------------------------- header writers

int WriteNoCacheHeaders() {
  WriteOut("Expires: 0\nPragma: no-cache\nChache-Control: no-store\n");
  return 0;
}

int WriteHtmlHeader() {
  const char* agent = UserAgent();
  if (Contains(agent, "MSIE 3")) WriteNoCacheHeaders();
  if (Contains(agent, "MSIE 4") && Contains(agent, "Mac")) WriteNoCacheHeaders();
  WriteOut("Content-Type: %s\n", "text/html\n");
  SetResponseKind(kResponseHtml);
  return 0;
}

int WriteNoStoreHeader() {
  WriteOut("Cache-Control: no-store\n");
  return 0;
}

namespace {

constexpr size_t kCookieNameMax = 64;
// Browsers that read only Expires take a date long past as "end it now".
constexpr char kCookieEnded[] = "Thu, 01 Jan 1970 00:00:00 GMT";

bool IsCookieName(const char* name) {
  const size_t length = strlen(name);
  if (length == 0 || length > kCookieNameMax) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (!IsAsciiAlnum(*p) && *p != '-' && *p != '_') return false;
  }
  return true;
}

// cookie-octet = %x21 / %x23-2B / %x2D-3A / %x3C-5B / %x5D-7E
bool IsCookieValue(const char* value) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != '\0'; ++p) {
    if (*p < 0x21 || *p > 0x7E || *p == '"' || *p == ',' || *p == ';' || *p == '\\') return false;
  }
  return true;
}

}  // namespace

int WriteCookieHeader(const char* name, const char* value, int maxAgeSeconds) {
  if (name == nullptr || value == nullptr || !IsCookieName(name) || !IsCookieValue(value)) return -1;
  WriteOut("Set-Cookie: %s=%s; Path=/; HttpOnly; SameSite=Lax", name, value);
  if (strcmp(cgiRequestScheme(), "https") == 0) WriteOut("; Secure");
  if (maxAgeSeconds == 0) {
    WriteOut("; Max-Age=0; Expires=%s", kCookieEnded);
  } else if (maxAgeSeconds > 0) {
    WriteOut("; Max-Age=%d", maxAgeSeconds);
  }
  WriteOut("\n");
  return 0;
}

int WriteXmlHeader() {
  WriteOut("Content-Type: %s\n", "text/xml");
  WriteOut("\n");
  SetResponseKind(kResponseXml);
  return 0;
}

int WriteRedirect(const char* format, ...) {
  char location[kRedirectMax + 1] = "";
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    vsnprintf(location, sizeof location, format, args);
    va_end(args);
  }
  DropLineBreaks(location);
  WriteOut("Status: 302 Moved Temporarily\n");
  WriteOut("Location: %s\n\n", location);
  SetResponseKind(kResponseOther);
  return 0;
}

namespace {

// The name as older browsers read it in Content-Disposition: Shift_JIS. The
// result is malloc'ed; null when there is no memory (the caller then sends
// the UTF-8 name).
char* ShiftJisName(const char* name) {
  const size_t room = Utf8ToJisRoom(strlen(name));
  char* jis = static_cast<char*>(malloc(room));
  char* sjis = static_cast<char*>(malloc(room));
  if (jis == nullptr || sjis == nullptr) {
    free(jis);
    free(sjis);
    return nullptr;
  }
  (void)Utf8ToJis(name, jis);
  (void)JisToSjis(jis, sjis);
  free(jis);
  DropLineBreaks(sjis);
  return sjis;
}

// Bytes that some older browser takes for the end of the filename= value or
// the start of another parameter even inside double quotes: the quote and
// the backslash (Internet Explorer reads a quoted string without escapes,
// Firefox with them), ";" (Safari before 8 splits the header at every ";"
// before it looks at quotes) and control characters. Blanks and "," are
// safe inside the quotes, which every one of these browsers reads.
bool EndsLegacyValue(unsigned char c) {
  return c == '"' || c == '\\' || c == ';' || c < 0x20 || c == 0x7F;
}

// A Shift_JIS lead byte: it and the byte after it are one character, and
// that second byte may be "\" (0x5C) or another ASCII letter.
bool IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The filename= value of the older browsers' headers, malloc'ed (null when
// there is no memory): name in double quotes, every byte of EndsLegacyValue
// replaced by "_", so that the name stays one value and the filename* the
// program appends stays the only one:
//   x.txt; filename*=UTF-8''evil.html -> "x.txt_ filename*=UTF-8''evil.html"
//   a;b=c.txt                         -> "a_b=c.txt"
// With shiftJis the name goes out in Shift_JIS, whose second bytes belong to
// their characters and are kept: U+8868 is 95 5C, one character and no
// backslash.
char* QuotedLegacyName(const char* name, bool shiftJis) {
  char* sjis = shiftJis ? ShiftJisName(name) : nullptr;
  const char* text = sjis != nullptr ? sjis : name;
  const bool doubleBytes = sjis != nullptr;
  const size_t length = strlen(text);
  char* out = static_cast<char*>(malloc(length + 3));
  if (out != nullptr) {
    char* p = out;
    *p++ = '"';
    for (size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (doubleBytes && IsShiftJisLead(byte) && i + 1 < length) {
        *p++ = text[i++];
        *p++ = text[i];
      } else {
        *p++ = EndsLegacyValue(byte) ? '_' : text[i];
      }
    }
    *p++ = '"';
    *p = '\0';
  }
  free(sjis);
  return out;
}

// RFC 3986's unreserved characters: what filename* carries as it is. RFC
// 5987 would allow a few more ("+", "&", ...), but some readers take "+"
// for a blank; encoding them costs nothing.
bool IsUnreserved(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The parameters of a current browser's Content-Disposition for a UTF-8
// name, malloc'ed (null when there is no memory):
//   my "x" 1.txt -> filename="my \"x\" 1.txt"; filename*=UTF-8''my%20%22x%22%201.txt
// The browser takes filename* and never looks at filename=, which stays for
// readers that know no filename*: a quoted string, since the name may hold
// ";", blanks and quotes.
// Writes "filename*=UTF-8''" and the percent-encoded name at p; returns the
// end. Needs 19 + 3 * strlen(name) bytes.
char* PutExtendedName(char* p, const char* name) {
  static const char kHex[] = "0123456789ABCDEF";
  static const char kEncoded[] = "filename*=UTF-8''";
  memcpy(p, kEncoded, sizeof kEncoded - 1);
  p += sizeof kEncoded - 1;
  for (const char* c = name; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (IsUnreserved(*c)) {
      *p++ = *c;
    } else {
      *p++ = '%';
      *p++ = kHex[byte >> 4];
      *p++ = kHex[byte & 0x0F];
    }
  }
  *p = '\0';
  return p;
}

char* NameParameters(const char* name) {
  static const char kQuoted[] = "filename=\"";
  const size_t length = strlen(name);
  // Each byte takes at most 2 bytes quoted and 3 encoded.
  char* out = static_cast<char*>(malloc(sizeof kQuoted + 24 + 5 * length));
  if (out == nullptr) return nullptr;
  char* p = out;
  memcpy(p, kQuoted, sizeof kQuoted - 1);
  p += sizeof kQuoted - 1;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') *p++ = '\\';
    *p++ = *c;
  }
  memcpy(p, "\"; ", 3);
  (void)PutExtendedName(p + 3, name);
  return out;
}

// "; filename*=UTF-8''..." for the legacy headers, malloc'ed; "" (static)
// when there is no name or no memory. Browsers that know the parameter
// prefer it (Internet Explorer 9 and later, Firefox from 8 on); older ones
// skip a parameter they do not know and keep reading filename=.
const char* LegacyExtendedName(const char* name, char** owned) {
  *owned = nullptr;
  if (name[0] == '\0') return "";
  char* out = static_cast<char*>(malloc(24 + 3 * strlen(name)));
  if (out == nullptr) return "";
  memcpy(out, "; ", 2);
  (void)PutExtendedName(out + 2, name);
  *owned = out;
  return out;
}

// Today's browsers: the content type as it is and the UTF-8 name. "inline"
// and "attachment" are written out; a bare "filename=" is what the legacy
// image header below relies on browsers to read as inline.
void WriteCurrentDownloadHeaders(bool image, const char* type, const char* name) {
  const char* disposition = image ? "inline" : "attachment";
  WriteOut("Content-Type: %s\n", image ? type : "application/unknown");
  // Without a name (or without memory for it) the browser takes the URL's.
  char* parameters = name[0] != '\0' ? NameParameters(name) : nullptr;
  if (parameters != nullptr) {
    WriteOut("Content-Disposition: %s; %s\n", disposition, parameters);
  } else {
    WriteOut("Content-Disposition: %s\n", disposition);
  }
  free(parameters);
}

}  // namespace

int WriteDownloadHeaders(const char* contentType, const char* fileName) {
  if (contentType == nullptr) contentType = "";
  if (fileName == nullptr) fileName = "";
  // Shortening happens on a copy: the caller's text stays as it was.
  char* name = strdup(fileName);
  char* type = strdup(contentType);
  if (name != nullptr) {
    DropLineBreaks(name);
    ShortenFileName(kDownloadNameMax, name);
  }
  if (type != nullptr) DropLineBreaks(type);
  const char* shownName = name != nullptr ? name : "";
  const char* shownType = type != nullptr ? type : "";
  const bool image = strncmp(contentType, "image/", 6) == 0;

  if (IsCurrentBrowser()) {
    WriteCurrentDownloadHeaders(image, shownType, shownName);
  } else {
    // The rules of older browsers, each filename= (quoted, see
    // QuotedLegacyName) followed by the UTF-8 filename*, which the later of
    // these browsers read instead.
    char* extended = nullptr;
    const char* extendedText = LegacyExtendedName(shownName, &extended);
    // Firefox before 90 reads the name as UTF-8; Internet Explorer and the
    // other browsers of the time read it in the system's code page,
    // Shift_JIS on Japanese Windows.
    const bool firefox = !image && IsFirefox();
    // Without memory for the quoted name the browser takes the URL's.
    char* quoted = QuotedLegacyName(shownName, !firefox);
    const char* quotedText = quoted != nullptr ? quoted : "\"\"";
    if (!image) {
      // Safari 3 to 7 get no name at all (see IsSafari5OrCFNetwork3).
      WriteOut(firefox ? "Content-Type: application/unknown\n"
                       : "Content-Type: application/unknown; charset=Shift_JIS\n");
      if (firefox || !IsSafari5OrCFNetwork3()) {
        WriteOut("Content-Disposition: attachment; filename=%s%s\n", quotedText, extendedText);
      }
    } else {
      // Images are shown in place: every older browser, Safari 5 too, gets
      // the Shift_JIS name.
      WriteOut("Content-Type: %s; charset=Shift_JIS\n", shownType);
      WriteOut("Content-Disposition: filename=%s%s\n", quotedText, extendedText);
    }
    free(quoted);
    free(extended);
  }
  WriteOut("\n");
  SetResponseKind(kResponseOther);
  free(name);
  free(type);
  return 0;
}
