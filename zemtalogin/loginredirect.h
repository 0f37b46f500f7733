// Where a login sends the browser: back to the page the user came from
// only when that is a path of this installation's own site, so that the
// login page can't be made to forward a fresh session's browser to another
// site (an open redirect: a link to the real login page that ends on a
// look-alike). A target is taken only when, as sent and once or twice
// percent-decoded (as a browser or a server may decode it), it
//   - starts with "/" and not "//" (another host, for a browser),
//   - holds no "\" (a browser reads "/\host" as "//host"), no control
//     character, no blank and no byte beyond ASCII,
//   - has no "." or ".." path segment and no "javascript:", and
//   - lies below one of the allowed prefixes (the programs' directory, the
//     document root of the client's files).
// Everything else goes to the start page.
//
//   "/cgi-bin/zemtamemo.exe?pg=list&sort=2"    -> taken (prefix "/cgi-bin/")
//   "//evil.example/", "/\evil.example", "\\evil.example",
//   "http://evil.example/", "javascript:alert(1)", "/cgi-bin/../x",
//   "/%2F/evil.example", "/cgi-bin/%2e%2e/x", "/%5Cevil.example",
//   "/cgi-bin/a%250a" (a line break once decoded twice), "/etc/passwd"
//                                              -> refused
// Plain functions without state.
#ifndef ZEMTALOGIN_LOGINREDIRECT_H
#define ZEMTALOGIN_LOGINREDIRECT_H

#include <cstddef>

constexpr size_t kLoginTargetMax = 2047;  // bytes of a target, as WriteRedirect takes it

// Whether target may be sent back to after the login, for the allowed path
// prefixes prefixes[0..count) (each starting and ending with "/"; null or
// "" ones allow nothing).
bool IsLoginTarget(const char* target, const char* const* prefixes, int count);

#endif
