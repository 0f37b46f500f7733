/// \file
/// Response headers of the CGI programs (HTML pages, redirects, downloads,
/// the cookies of the login), recognition of the browsers that need special
/// treatment from HTTP_USER_AGENT, and the file name helpers those headers
/// need. Everything is written through WriteOut. Plain functions without
/// state; single-threaded like the rest of the process.
#ifndef TMCOM_CGIRESPONSE_H
#define TMCOM_CGIRESPONSE_H

#include <cstddef>

class CMSString;

/// @name Browser tests
/// Tests on HTTP_USER_AGENT; each is false when it is absent.
///@{

/// A current browser (Chromium of any version, Firefox 90 and later, Safari 8
/// and later, and the iOS browsers built on Safari's engine; the exact rules
/// are in cgiresponse.cc) sends upload file names as the HTML standard's
/// multipart/form-data encoding says and reads download names as UTF-8,
/// preferring an RFC 6266 filename*. The rules of the tests below were made
/// for older browsers and never apply to a current one.
bool IsCurrentBrowser();
bool IsMacIE();                ///< "MSIE" and "Mac"
bool IsSafari5OrCFNetwork3();  ///< "Safari/5" or "CFNetwork/3", not a current browser
bool IsOldMozilla();           ///< "Mozilla/4" and not "MSIE"
bool IsFirefox();              ///< "Firefox"
bool IsOldFirefox();           ///< "Firefox/1.", or the agent ends in "Firefox/2.0.0.1" to ".3"
bool IsMacMozilla();           ///< "Mozilla" and "Macintosh" and not "MSIE", not a current browser
///@}

/// @name Header writers
/// All return 0 (WriteCookieHeader also -1). A header value never carries CR
/// or LF: those bytes are dropped from redirect locations and download
/// names, as both may come from the request. Each names the body it
/// announces to the response state (SetResponseKind, cmsbase/cmslog.h),
/// which an error after the header has gone out answers in that body's
/// markup.
///@{

/// "Expires: 0", "Pragma: no-cache" and the cache header the old browsers
/// read, before the header writer that ends the header.
int WriteNoCacheHeaders();
/// "Content-Type: text/html" and the empty line (with WriteNoCacheHeaders
/// first for Internet Explorer 3, and 4 on the Mac).
int WriteHtmlHeader();
/// "Content-Type: text/xml" and the empty line.
int WriteXmlHeader();
/// The location is formatted with printf semantics and cut at 2,047 bytes.
int WriteRedirect(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// "Cache-Control: no-store": neither the browser nor a cache between may
/// keep the answer, so the back button after a logout shows none of it.
/// Written before the header writer that ends the header.
int WriteNoStoreHeader();
/// One cookie of the whole site, before the header writer that ends the
/// header:
/// \verbatim
///   Set-Cookie: zemtakey=3f0c...; Path=/; HttpOnly; SameSite=Lax
/// \endverbatim
/// with "; Secure" when the request came over HTTPS (cgiRequestScheme of
/// tmcom/cgiorigin.h), and never a Domain, so that the cookie goes to this
/// host alone. maxAgeSeconds < 0: the browser keeps it until it closes; 0:
/// the cookie ends now ("Max-Age=0" and an Expires long past, for browsers
/// that know only Expires); > 0: it lives that long. name must be 1 to 64
/// letters, digits, "-" or "_", value printable ASCII without blank, '"',
/// ',', ';' or '\' (a cookie-octet of RFC 6265): 0, or -1 and nothing
/// written.
int WriteCookieHeader(const char* name, const char* value, int maxAgeSeconds);
/// Content type and file name (UTF-8) of a file sent to the browser, then the
/// empty line. The name is shortened to 150 bytes on a copy. A current
/// browser gets the name as a quoted UTF-8 filename= and as filename*, for
/// example for "a b.txt":
/// \verbatim
///   Content-Type: application/unknown
///   Content-Disposition: attachment; filename="a b.txt"; filename*=UTF-8''a%20b.txt
/// \endverbatim
/// (images: their own type and "inline"); older browsers get the name in the
/// form each of them reads (see cgiresponse.cc), always as one quoted value
/// in which no byte can end it or start another parameter.
int WriteDownloadHeaders(const char* contentType, const char* fileName);
///@}

/// First occurrence of needle in text, stepping over multi-byte characters
/// whole (a lead byte at or above 0x80 skips its whole sequence); null when
/// there is none or an argument is absent.
const char* FindText(const char* text, const char* needle);
/// Length of the UTF-8 sequence started by lead: 1 to 6, or -1 for a byte
/// that starts none (continuation bytes, C0, C1, F5 to F7, FE, FF).
int Utf8CharLength(unsigned char lead);
/// Bytes of the character at text[0] of remaining bytes (at least 1): a lead
/// byte's whole sequence when all its continuation bytes follow, else 1. A
/// stray lead byte thus never carries the "<", quote or "&" after it, which a
/// browser still sees, out of sight of an escaper or a scanner.
size_t Utf8SequenceLength(const char* text, size_t remaining);
/// Cuts text to at most length bytes without splitting a UTF-8 character.
/// A length not below the text's length leaves the text alone, unless clamp
/// is set: then the cut is at the text's end, which drops an incomplete
/// character there.
void TruncateUtf8(char* text, int length, bool clamp);

/// The extension of file name into out, its last "." included:
/// "report.tar.gz" -> ".gz"; ".profile" has none (""). 0, or -1 when out of
/// memory.
int FileExtension(const char* name, CMSString* out);
/// The name without its extension into out: "report.tar.gz" ->
/// "report.tar"; ".profile" is its own stem. 0, or -1 when out of memory.
int FileStem(const char* name, CMSString* out);
/// Shortens name in place to at most maximum bytes, keeping the extension
/// behind a "~" where it fits.
void ShortenFileName(int maximum, char* name);

/// The directory of path into out: Windows and POSIX separators both
/// count, "C:\cgi\prog.exe" -> "C:\cgi"; a bare drive "C:" as directory
/// becomes "". At most outSize - 1 bytes are copied; the result is always
/// terminated.
void DirectoryPart(const char* path, char* out, int outSize);
/// The file name of path into out, as DirectoryPart: "C:\cgi\prog.exe" ->
/// "prog.exe".
void FileNamePart(const char* path, char* out, int outSize);
/// The program's directory and file name from SCRIPT_FILENAME, else from
/// programPath (when useProgramPath), else "."; name may be null. Always 0.
int GetScriptLocation(bool useProgramPath, const char* programPath, char* directory,
                      int directorySize, char* name, int nameSize);

#endif
