// Fuzzes the origin check: the input's lines are the Origin header, the Host
// header, the server's scheme (REQUEST_SCHEME; empty: none) and
// Sec-Fetch-Site (empty: none); missing lines are empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmsbase/cmstext.h"
#include "tmcom/cgiorigin.h"

namespace {

void SetOrUnset(const char* name, const char* value) {
  if (*value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string lines[4];
  size_t at = 0;
  for (int i = 0; i < 4 && at <= input.size(); ++i) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    lines[i] = input.substr(at, end - at);
    at = end + 1;
  }
  // Texts end at a NUL, as environment values do.
  const char* origin = lines[0].c_str();
  const char* host = lines[1].c_str();
  const char* scheme = lines[2].c_str();
  const char* site = lines[3].c_str();
  unsetenv("HTTPS");
  SetOrUnset("HTTP_ORIGIN", origin);
  SetOrUnset("HTTP_HOST", host);
  SetOrUnset("REQUEST_SCHEME", scheme);
  SetOrUnset("HTTP_SEC_FETCH_SITE", site);
  const char* requestScheme = cgiRequestScheme();
  if (strcmp(requestScheme, *scheme ? scheme : "http") != 0) abort();
  bool match = cgiOriginMatchesHost(origin, host, requestScheme);
  if (match) {
    // Only an origin of the request's scheme, with nothing after its host
    // and port, matches.
    size_t schemeLength = strlen(requestScheme);
    if (!StartsWithIgnoringCase(origin, requestScheme) || strncmp(origin + schemeLength, "://", 3) != 0) abort();
    if (strpbrk(origin + schemeLength + 3, "/?#@\\ ") != nullptr) abort();
  }
  // The request check says the same about the same headers.
  bool foreignSite = *site && !EqualIgnoringCase(site, "same-origin") && !EqualIgnoringCase(site, "none");
  if (cgiIsCrossOriginRequest() != (foreignSite || (*origin != '\0' && !match))) abort();
  return 0;
}
