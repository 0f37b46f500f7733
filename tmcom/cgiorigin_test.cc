#include "tmcom/cgiorigin.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

using testutil::ScopedEnv;

TEST(CgiOriginTest, OriginMatchesHost) {
  struct Case {
    const char* origin;
    const char* host;
    const char* scheme;
    bool match;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", "http", true},
      {"https://Mail.Example.JP", "mail.example.jp", "https", true},
      {"HTTP://a.example", "a.example", "http", true},
      {"http://a.example", "a.example", "HTTP", true},
      // A default port is no port, on either side.
      {"https://a.example", "a.example:443", "https", true},
      {"http://a.example:80", "a.example", "http", true},
      {"http://[::1]:8080", "[::1]:8080", "http", true},
      {"http://[::1]", "[::1]:80", "http", true},
      {"http://[FE80::1]", "[fe80::1]", "http", true},
      {"http://a.example.", "a.example.", "http", true},
      // Near misses: another port, scheme or host, or a host that only
      // starts or ends like ours.
      {"http://127.0.0.1:18081", "127.0.0.1:8080", "http", false},
      {"http://a.example:8081", "a.example:8080", "http", false},
      {"http://a.example", "a.example:8080", "http", false},
      {"http://a.example:8080", "a.example", "http", false},
      {"https://a.example", "a.example:80", "https", false},
      {"http://a.example:443", "a.example", "https", false},
      {"http://a.example", "a.example", "https", false},
      {"https://a.example", "a.example", "http", false},
      {"https://a.example:8443", "a.example:8443", "http", false},
      {"http://a.example.evil.example", "a.example", "http", false},
      {"http://xa.example", "a.example", "http", false},
      {"http://a.exampl", "a.example", "http", false},
      {"http://a.example.", "a.example", "http", false},
      {"http://a.example", "a.example.", "http", false},
      {"http://localhost:8080", "127.0.0.1:8080", "http", false},
      {"http://[::1]:8080", "[::2]:8080", "http", false},
      {"http://[::1]:8081", "[::1]:8080", "http", false},
      {"http://a.example:0", "a.example", "http", false},
      {"http://a.example", "a.example:0", "http", false},
      // Not an origin a browser sends, or nothing to compare with.
      {"null", "a.example", "http", false},
      {"http://a.example/", "a.example", "http", false},
      {"http://user@a.example", "a.example", "http", false},
      {"http://a.example:", "a.example", "http", false},
      {"http://a.example:99999", "a.example:99999", "http", false},
      {"http://a.example:8x", "a.example:8x", "http", false},
      {"http://[::1", "[::1", "http", false},
      {"http://", "", "http", false},
      {"://a.example", "a.example", "http", false},
      {"a.example", "a.example", "http", false},
      {"http://a.example", "", "http", false},
      {"http://a.example", nullptr, "http", false},
      {"http://a.example", "a.example", nullptr, false},
      {"http://a.example", "a.example", "", false},
      {nullptr, "a.example", "http", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cgiOriginMatchesHost(c.origin, c.host, c.scheme), c.match)
        << (c.origin ? c.origin : "(null)") << " " << (c.host ? c.host : "(null)") << " "
        << (c.scheme ? c.scheme : "(null)");
  }
}

TEST(CgiOriginTest, RequestScheme) {
  struct Case {
    const char* https;
    const char* requestScheme;
    const char* scheme;
  } cases[] = {
      {"on", nullptr, "https"},  {"ON", "http", "https"},  {"1", nullptr, "https"},
      {"off", "https", "http"},  {"OFF", nullptr, "http"}, {nullptr, "https", "https"},
      {"", "https", "https"},    {nullptr, nullptr, "http"}, {nullptr, "", "http"},
  };
  for (const Case& c : cases) {
    ScopedEnv https("HTTPS", c.https);
    ScopedEnv scheme("REQUEST_SCHEME", c.requestScheme);
    EXPECT_STREQ(cgiRequestScheme(), c.scheme) << (c.https ? c.https : "-") << " "
                                               << (c.requestScheme ? c.requestScheme : "-");
  }
}

// Sec-Fetch-Site must say the own origin (or a user's own navigation) when it
// comes, and Origin must be the request's own scheme, host and port when it
// comes; a client that sends neither is taken as before.
TEST(CgiOriginTest, CrossOriginRequests) {
  struct Case {
    const char* fetchSite;
    const char* origin;
    const char* host;
    const char* https;
    const char* requestScheme;
    bool crossOrigin;
  } cases[] = {
      {"same-origin", nullptr, "a.example", nullptr, "http", false},
      {"Same-Origin", nullptr, "a.example", nullptr, "http", false},
      {"none", nullptr, "a.example", nullptr, "http", false},
      {"same-origin", "http://a.example", "a.example", nullptr, "http", false},
      // Regression: a page of another port of the same host (same site,
      // another origin) posted the program's forms and was obeyed.
      {"same-site", "http://127.0.0.1:18081", "127.0.0.1:8080", nullptr, "http", true},
      {"same-site", nullptr, "a.example", nullptr, "http", true},
      {"same-site", "http://a.example", "a.example", nullptr, "http", true},
      {"cross-site", nullptr, "a.example", nullptr, "http", true},
      {"Cross-Site", "http://a.example", "a.example", nullptr, "http", true},
      {"same-origin-ish", nullptr, "a.example", nullptr, "http", true},
      // A Sec-Fetch-Site of the own origin does not excuse another Origin.
      {"same-origin", "http://127.0.0.1:18081", "127.0.0.1:8080", nullptr, "http", true},
      {"none", "http://evil.example", "a.example", nullptr, "http", true},
      {"same-origin", "null", "a.example", nullptr, "http", true},
      // Origin alone, against the request's own scheme, host and port.
      {nullptr, "http://a.example", "a.example", nullptr, "http", false},
      {"", "http://a.example", "a.example", nullptr, "http", false},
      {nullptr, "http://a.example:8081", "a.example:8080", nullptr, "http", true},
      {nullptr, "http://evil.example", "a.example", nullptr, "http", true},
      {nullptr, "http://a.example", "a.example", "on", nullptr, true},
      {nullptr, "https://a.example", "a.example", "on", "http", false},
      {nullptr, "https://a.example", "a.example:443", "on", nullptr, false},
      {nullptr, "https://a.example", "a.example", "off", "https", true},
      {nullptr, "https://a.example", "a.example", nullptr, "https", false},
      // A server that names no scheme serves plain HTTP.
      {nullptr, "http://a.example", "a.example", nullptr, nullptr, false},
      {nullptr, "https://a.example", "a.example", nullptr, nullptr, true},
      {nullptr, "null", "a.example", nullptr, "http", true},
      {nullptr, "http://a.example", nullptr, nullptr, "http", true},
      // Neither header: a script or an old client, as before.
      {nullptr, nullptr, "a.example", nullptr, "http", false},
      {"", "", nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    ScopedEnv site("HTTP_SEC_FETCH_SITE", c.fetchSite);
    ScopedEnv origin("HTTP_ORIGIN", c.origin);
    ScopedEnv host("HTTP_HOST", c.host);
    ScopedEnv https("HTTPS", c.https);
    ScopedEnv scheme("REQUEST_SCHEME", c.requestScheme);
    EXPECT_EQ(cgiIsCrossOriginRequest(), c.crossOrigin)
        << (c.fetchSite ? c.fetchSite : "-") << " " << (c.origin ? c.origin : "-") << " "
        << (c.host ? c.host : "-") << " " << (c.https ? c.https : "-") << " "
        << (c.requestScheme ? c.requestScheme : "-");
  }
}

}  // namespace
