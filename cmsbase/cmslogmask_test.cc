/*
 * Tests MaskSessionTokens: a table of inputs covering encoded, mixed-case and bracketed names,
 * near misses and empty input; cutting to a small buffer; and that the error log and the trace log
 * both mask before storing. Masked wraps the call with a 512-byte buffer and optionally returns
 * the count of masked tokens.
 */
#include "cmsbase/cmslogmask.h"

#include <gtest/gtest.h>

#include <string>

#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "testutil/testutil.h"

namespace {

// 512 bytes is more than any table case needs, so these cases are never cut; count, when given,
// receives the masked-token count.
std::string Masked(const std::string& text, int* count = nullptr) {
  char out[512];
  int n = MaskSessionTokens(text.c_str(), out, sizeof out);
  if (count) *count = n;
  return out;
}

// A masked name is written in its lowercase form from the name list, so "RsSiD" comes out as
// "rssid". A value runs to the next pair-ending character, so "%26x" stays inside the password and
// is masked with it. An unclosed "[" masks to the end of the text.
TEST(MaskSessionTokensTest, TokensAsTheDecoderAndCookieReaderFindThem) {
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {"QUERY_STRING=[xml=a&rssid=AbCd12]", "QUERY_STRING=[xml=a&rssid=****]"},
      {"rssid=AbCd12", "rssid=****"},
      {"RsSiD=AbCd12&x=1", "rssid=****&x=1"},            // names ignore case
      {"rs%73id=AbCd&x=1", "rssid=****&x=1"},            // encoded name
      {"rssid%3DAbCd&x=1", "rssid=****&x=1"},            // encoded "=" splits the same
      {"a=1&rssid=&b=2", "a=1&rssid=****&b=2"},
      {"HTTP_COOKIE=zemtasid=AbCd; lang=ja", "HTTP_COOKIE=zemtasid=****; lang=ja"},
      {"lang=ja; zemtasid=AbCd", "lang=ja; zemtasid=****"},
      {" rssid=[AbCd] next=[1]", " rssid=[****] next=[1]"},
      {"rssid=[AbCd", "rssid=[****"},
      // Near misses: other names that merely contain the token names.
      {"xrssid=AbCd&rssidx=AbCd", "xrssid=AbCd&rssidx=AbCd"},
      {"rssid =AbCd", "rssid =AbCd"},  // the decoder keeps the blank in the name
      {"myzemtasid=AbCd", "myzemtasid=AbCd"},
      // The login's secrets: the session key, the form's token, a password.
      {"lang=ja; zemtakey=3f0c; zemtapre=ab", "lang=ja; zemtakey=****; zemtapre=****"},
      {"pg=login&logintoken=ab&loginid=taro&password=s3cret", "pg=login&logintoken=****&loginid=taro&password=****"},
      {"QUERY_STRING=[PASSWORD=s3cret%26x]", "QUERY_STRING=[password=****]"},
      {"passwords=x&mypassword=y", "passwords=x&mypassword=y"},
      {"rssid", "rssid"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Masked(c.text), c.masked) << c.text;
  int count = 0;
  // Repeated names are each masked and each counted: three tokens give 3.
  EXPECT_EQ(Masked("rssid=a&zemtasid=b&rssid=c", &count), "rssid=****&zemtasid=****&rssid=****");
  EXPECT_EQ(count, 3);
}

TEST(MaskSessionTokensTest, OutputIsCutToItsBuffer) {
  char out[8];
  // Eight bytes hold seven characters and the terminator: "rssid=" takes six, so one '*' of the
  // mask fits.
  MaskSessionTokens("rssid=AbCdEfGh", out, sizeof out);
  EXPECT_STREQ(out, "rssid=*");
  // A one-byte buffer has room only for the terminator.
  MaskSessionTokens("anything", out, 1);
  EXPECT_STREQ(out, "");
}

// Every writer of the logs masks: the error log (reports) and the trace log.
TEST(MaskSessionTokensTest, LogWritersMask) {
  CMSioObjApp::ReleaseConfig();
  ASSERT_EQ(ErrorLog(" QUERY_STRING=[%s]", "rssid=Secret1"), 0);
  std::string pending = CMSioObjApp::GetErrorText();
  // The pending error text is searched for the secret as testutil::Hex renders it.
  EXPECT_EQ(pending.find(testutil::Hex("Secret1")), std::string::npos);
  CMSioObjApp::ReleaseConfig();

  testutil::TempDir dir;
  std::string path = dir / "trace.txt";
  SetTraceLogFile(path.c_str(), nullptr);
  TraceLog("cookie %s\n", "zemtasid=Secret2; lang=ja");
  SetTraceLogFile(nullptr, nullptr);
  std::string trace = testutil::ReadFile(path);
  // Only the cookie value is masked; the rest of the header stays as written.
  EXPECT_NE(trace.find("zemtasid=****; lang=ja"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Secret2"), std::string::npos) << trace;
}

}  // namespace
