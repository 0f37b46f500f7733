/*
 * Checks IsLoginTarget against a table of targets, each paired with whether it must be taken,
 * under two allowed prefixes, "/cgi-bin/" and "/zemtaroot/". Rows cover plain paths, other hosts
 * however written, percent-encoded forms decoded once or twice, paths outside or climbing out of
 * the prefixes, and bytes outside printable ASCII. Separate checks cover a null target, the
 * longest target taken, and prefix lists that allow nothing.
 */
#include "zemtalogin/loginredirect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LoginTargetTest, OnlyPathsOfThisInstallation) {
  const char* const prefixes[] = {"/cgi-bin/", "/zemtaroot/"};
  struct {
    // A std::string, so a row can be built by concatenation, as the over-long last row is.
    std::string target;
    bool taken;
  } cases[] = {
      {"/cgi-bin/zemtamemo.exe", true},
      {"/cgi-bin/zemtamemo.exe?pg=list&sort=2", true},
      {"/cgi-bin/zemtamemo.exe?pg=new#top", true},
      {"/cgi-bin/zemtamemo.exe?title=%E3%83%A1%E3%83%A2", true},
      {"/zemtaroot/index.html", true},
      {"/cgi-bin/a%2Bb.exe", true},
      // Another site, however it is written.
      {"http://evil.example/", false},
      {"https://127.0.0.1:8080/cgi-bin/zemtamemo.exe", false},
      {"//evil.example/cgi-bin/", false},
      {"///evil.example/", false},
      {"\\\\evil.example/", false},
      {"/\\evil.example/", false},
      {"\\/evil.example/", false},
      {"/cgi-bin/\\..\\x", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"/cgi-bin/javascript:alert(1)", false},
      {"data:text/html,<script>", false},
      {"cgi-bin/zemtamemo.exe", false},
      {"zemtamemo.exe", false},
      {"", false},
      // Encoded: as the server or a browser decodes it, once or twice.
      {"/%2F/evil.example/", false},
      {"/%2f%2fevil.example/", false},
      {"/%5Cevil.example/", false},
      {"/%5cevil.example/", false},
      {"/%252F/evil.example/", false},
      {"/cgi-bin/%2e%2e/etc/passwd", false},
      {"/cgi-bin/%252e%252e/x", false},
      {"/cgi-bin/%6A%61vascript:alert(1)", false},
      {"/cgi-bin/a%0d%0aSet-Cookie:x=1", false},
      {"/cgi-bin/a%250a", false},
      {"/cgi-bin/a%00/../../x", false},
      {"/cgi-bin/a?x=%0a", false},
      // Outside the prefixes, or climbing out of them.
      {"/etc/passwd", false},
      {"/cgi-bin", false},
      {"/cgi-binx/a", false},
      {"/cgi-bin/../etc/passwd", false},
      {"/cgi-bin/./a", false},
      {"/cgi-bin/a/..", false},
      {"/zemtaroot/../cgi-bin/x", false},
      // Bytes a header or a browser would take otherwise.
      {"/cgi-bin/a b", false},
      {"/cgi-bin/a\tb", false},
      {"/cgi-bin/a\r\nSet-Cookie: x=1", false},
      {"/cgi-bin/\xE3\x83\xA1", false},
      {"/cgi-bin/" + std::string(kLoginTargetMax, 'a'), false},
  };
  for (const auto& c : cases) {
    // Streaming the target names the failing row in the message.
    EXPECT_EQ(IsLoginTarget(c.target.c_str(), prefixes, 2), c.taken) << c.target;
  }
  EXPECT_FALSE(IsLoginTarget(nullptr, prefixes, 2));
  // "/cgi-bin/" is 9 bytes, so this target is exactly kLoginTargetMax bytes and is taken. The
  // table's row of 9 + kLoginTargetMax bytes is refused.
  EXPECT_TRUE(IsLoginTarget(("/cgi-bin/" + std::string(kLoginTargetMax - 9, 'a')).c_str(), prefixes, 2));
  // No prefix, no target.
  const char* const none[] = {nullptr, ""};
  // A null prefix and an empty one each allow nothing, so even a plain program path is refused.
  EXPECT_FALSE(IsLoginTarget("/cgi-bin/zemtamemo.exe", none, 2));
  // A count of 0 looks at no prefix at all.
  EXPECT_FALSE(IsLoginTarget("/cgi-bin/zemtamemo.exe", prefixes, 0));
}

}  // namespace
