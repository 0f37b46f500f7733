// Fuzzes the origin check: the input's first line is the Origin header, the
// second the Host header, the third (optional) the server's scheme.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tmcom/cgisite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string lines[3];
  size_t at = 0;
  for (int i = 0; i < 3 && at <= input.size(); ++i) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    lines[i] = input.substr(at, end - at);
    at = end + 1;
  }
  const char* origin = lines[0].c_str();
  const char* host = lines[1].c_str();
  // Texts end at a NUL, as environment values do; an empty scheme is none.
  const char* scheme = lines[2].c_str()[0] != '\0' ? lines[2].c_str() : nullptr;
  bool match = cgiOriginMatchesHost(origin, host, scheme);
  // Leaving the scheme out only compares less.
  if (match && !cgiOriginMatchesHost(origin, host, nullptr)) abort();
  // The request check says the same about the same headers.
  unsetenv("HTTP_SEC_FETCH_SITE");
  unsetenv("HTTPS");
  setenv("HTTP_ORIGIN", origin, 1);
  setenv("HTTP_HOST", host, 1);
  if (scheme)
    setenv("REQUEST_SCHEME", scheme, 1);
  else
    unsetenv("REQUEST_SCHEME");
  if (cgiIsCrossSiteRequest() != (*origin != '\0' && !match)) abort();
  return 0;
}
