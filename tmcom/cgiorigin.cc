#include "tmcom/cgiorigin.h"

#include <cstdlib>
#include <cstring>

#include "cmsbase/cmstext.h"

namespace {

constexpr long kNoPort = -1;
constexpr long kPortMax = 65535;

// A host and port taken apart: host[0, hostLength) and the port number
// (kNoPort when none, or the scheme's default).
struct Authority {
  const char* host;
  size_t hostLength;
  long port;
};

// The port an origin of this scheme has when it names none.
long DefaultPort(const char* origin) {
  if (StartsWithIgnoringCase(origin, "http://")) return 80;
  if (StartsWithIgnoringCase(origin, "https://")) return 443;
  return kNoPort;
}

// "host", "host:port", "[v6]" or "[v6]:port"; false for anything else (a
// path, user information, an empty host, a port that is no number).
bool ParseAuthority(const char* text, size_t length, long defaultPort, Authority* out) {
  if (length == 0) return false;
  const char* end = text + length;
  const char* portStart = nullptr;
  if (text[0] == '[') {
    const char* close = static_cast<const char*>(memchr(text, ']', length));
    if (!close) return false;
    out->hostLength = static_cast<size_t>(close + 1 - text);
    if (close + 1 < end) {
      if (close[1] != ':') return false;
      portStart = close + 2;
    }
  } else {
    const char* colon = static_cast<const char*>(memchr(text, ':', length));
    out->hostLength = colon ? static_cast<size_t>(colon - text) : length;
    if (colon) portStart = colon + 1;
  }
  out->host = text;
  if (out->hostLength == 0) return false;
  for (size_t i = 0; i < out->hostLength; ++i) {
    char c = text[i];
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || IsAsciiSpace(c)) return false;
  }
  out->port = kNoPort;
  if (portStart) {
    size_t digits = static_cast<size_t>(end - portStart);
    if (digits == 0 || digits > 5 || !AllDigits(portStart, digits)) return false;
    out->port = strtol(portStart, nullptr, 10);
    if (out->port > kPortMax) return false;
  }
  if (out->port == defaultPort) out->port = kNoPort;
  return true;
}

bool SameHost(const Authority& a, const Authority& b) {
  if (a.hostLength != b.hostLength || a.port != b.port) return false;
  for (size_t i = 0; i < a.hostLength; ++i) {
    if (AsciiLower(static_cast<unsigned char>(a.host[i])) != AsciiLower(static_cast<unsigned char>(b.host[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const char* cgiRequestScheme() {
  const char* https = getenv("HTTPS");
  if (https && *https) return EqualIgnoringCase(https, "off") ? "http" : "https";
  const char* scheme = getenv("REQUEST_SCHEME");
  return scheme && *scheme ? scheme : "http";
}

bool cgiOriginMatchesHost(const char* origin, const char* hostHeader, const char* scheme) {
  if (!origin || !hostHeader || !*hostHeader || !scheme || !*scheme) return false;
  const char* separator = strstr(origin, "://");
  if (!separator || separator == origin) return false;  // "null" among others
  size_t schemeLength = static_cast<size_t>(separator - origin);
  if (strlen(scheme) != schemeLength || !StartsWithIgnoringCase(origin, scheme)) return false;
  long defaultPort = DefaultPort(origin);
  const char* authority = separator + 3;
  Authority fromOrigin;
  Authority fromHost;
  return ParseAuthority(authority, strlen(authority), defaultPort, &fromOrigin) &&
         ParseAuthority(hostHeader, strlen(hostHeader), defaultPort, &fromHost) &&
         SameHost(fromOrigin, fromHost);
}

bool cgiIsCrossOriginRequest() {
  const char* site = getenv("HTTP_SEC_FETCH_SITE");
  // A browser sends one of four values. "same-site" is a page of another
  // port or host of the same site, which may set and send this site's
  // cookies as well; a value no browser sends is no browser's request.
  if (site && *site && !EqualIgnoringCase(site, "same-origin") && !EqualIgnoringCase(site, "none")) {
    return true;
  }
  const char* origin = getenv("HTTP_ORIGIN");
  if (!origin || !*origin) return false;
  return !cgiOriginMatchesHost(origin, getenv("HTTP_HOST"), cgiRequestScheme());
}
