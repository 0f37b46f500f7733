#include "tmcom/cgisite.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

using testutil::ScopedEnv;

TEST(CgiSiteTest, OriginMatchesHost) {
  struct Case {
    const char* origin;
    const char* host;
    const char* scheme;
    bool match;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", "http", true},
      {"https://Mail.Example.JP", "mail.example.jp", "https", true},
      // A default port is no port, on either side.
      {"https://a.example", "a.example:443", "https", true},
      {"http://a.example:80", "a.example", "http", true},
      {"https://a.example:443", "a.example", nullptr, true},
      {"http://[::1]:8080", "[::1]:8080", "http", true},
      {"HTTP://a.example", "a.example", "http", true},
      // Without a scheme from the server only host and port are compared.
      {"https://a.example:8443", "a.example:8443", nullptr, true},
      // Near misses: another host, port, scheme, or a host that only starts
      // or ends like ours.
      {"http://evil.example", "a.example", "http", false},
      {"http://a.example:8081", "a.example:8080", "http", false},
      {"http://a.example", "a.example:8080", "http", false},
      {"http://a.example", "a.example", "https", false},
      {"https://a.example", "a.example:80", nullptr, false},
      {"http://a.example.evil.example", "a.example", "http", false},
      {"http://xa.example", "a.example", "http", false},
      {"http://a.exampl", "a.example", "http", false},
      {"http://localhost:8080", "127.0.0.1:8080", "http", false},
      // Not an origin a browser sends, or no host to compare with.
      {"null", "a.example", "http", false},
      {"http://a.example/", "a.example", "http", false},
      {"http://user@a.example", "a.example", "http", false},
      {"http://a.example:", "a.example", "http", false},
      {"http://a.example:99999", "a.example:99999", "http", false},
      {"http://a.example:8x", "a.example:8x", "http", false},
      {"http://", "", "http", false},
      {"://a.example", "a.example", "http", false},
      {"a.example", "a.example", "http", false},
      {"http://a.example", "", "http", false},
      {"http://a.example", nullptr, "http", false},
      {nullptr, "a.example", "http", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cgiOriginMatchesHost(c.origin, c.host, c.scheme), c.match)
        << (c.origin ? c.origin : "(null)") << " " << (c.host ? c.host : "(null)") << " "
        << (c.scheme ? c.scheme : "(null)");
  }
}

// Sec-Fetch-Site decides when a browser sends it; Origin only without it;
// a client that sends neither is taken as before.
TEST(CgiSiteTest, CrossSiteRequests) {
  struct Case {
    const char* fetchSite;
    const char* origin;
    const char* host;
    const char* https;
    const char* requestScheme;
    bool crossSite;
  } cases[] = {
      {"same-origin", nullptr, "a.example", nullptr, "http", false},
      {"same-site", "http://b.a.example", "a.example", nullptr, "http", false},
      {"none", nullptr, "a.example", nullptr, "http", false},
      {"cross-site", nullptr, "a.example", nullptr, "http", true},
      {"Cross-Site", nullptr, "a.example", nullptr, "http", true},
      // Sec-Fetch-Site wins over a matching Origin, and a value no browser
      // sends is refused.
      {"cross-site", "http://a.example", "a.example", nullptr, "http", true},
      {"same-origin-ish", nullptr, "a.example", nullptr, "http", true},
      // Older browsers: Origin against the request's own host and scheme.
      {nullptr, "http://a.example", "a.example", nullptr, "http", false},
      {"", "http://a.example", "a.example", nullptr, "http", false},
      {nullptr, "http://evil.example", "a.example", nullptr, "http", true},
      {nullptr, "http://a.example", "a.example", "on", nullptr, true},
      {nullptr, "https://a.example", "a.example", "on", "http", false},
      {nullptr, "https://a.example", "a.example", "off", "https", true},
      {nullptr, "https://a.example", "a.example", nullptr, "https", false},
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
    EXPECT_EQ(cgiIsCrossSiteRequest(), c.crossSite)
        << (c.fetchSite ? c.fetchSite : "-") << " " << (c.origin ? c.origin : "-") << " "
        << (c.https ? c.https : "-") << " " << (c.requestScheme ? c.requestScheme : "-");
  }
}

}  // namespace
