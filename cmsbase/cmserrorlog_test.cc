/*
 * Tests ErrorLog through the configuration's pending error text: every entry must appear
 * hex-encoded and end in CR LF. SetUp and TearDown release the configuration, so each test starts
 * without one and leaves none behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "testutil/testutil.h"

namespace {

std::string Pending() {
  const char* text = CMSioObjApp::GetErrorText();
  return text ? text : "<none>";
}

using testutil::Hex;

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { CMSioObjApp::ReleaseConfig(); }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }
};

TEST_F(ErrorLogTest, CreatesTheConfigurationAndEncodesOneLine) {
  // There is no configuration yet; the first ErrorLog call must create it.
  EXPECT_EQ(CMSioObjApp::GetErrorText(), nullptr);
  EXPECT_EQ(ErrorLog("[%s:%d]", "CMSApp", 580), 0);
  EXPECT_EQ(Pending(), "5b434d534170703a3538305d\r\n");
  EXPECT_EQ(ErrorLog(" ret=[%d]", -3), 0);
  EXPECT_EQ(Pending(), "5b434d534170703a3538305d\r\n" + Hex(" ret=[-3]") + "\r\n");
  CMSioObjApp::ClearErrorText();
  EXPECT_EQ(Pending(), "");
}

TEST_F(ErrorLogTest, LineEnds) {
  const struct {
    const char* message;
    const char* encoded;
  } cases[] = {
      {"a\nb", "61\r\n62\r\n"},
      {"a\r\nb", "61\r\n62\r\n"},
      {"a\rb", "6162\r\n"},
      {"\n", "\r\n\r\n"},
      {"\xe3\x81\x82\t", "e38182" "09\r\n"},
  };
  for (const auto& c : cases) {
    CMSioObjApp::ClearErrorText();
    EXPECT_EQ(ErrorLog("%s", c.message), 0);
    EXPECT_EQ(Pending(), c.encoded) << c.message;
  }
}

TEST_F(ErrorLogTest, EmptyMessageAddsNothing) {
  EXPECT_EQ(ErrorLog("%s", ""), 0);
  EXPECT_EQ(Pending(), "");
  ASSERT_EQ(ErrorLog("x"), 0);
  EXPECT_EQ(ErrorLog("%s", "\r"), 0);
  // A lone CR is dropped, so it adds no entry and not even a line end; only the earlier "x"
  // remains.
  EXPECT_EQ(Pending(), "78\r\n");
}

TEST_F(ErrorLogTest, LongMessageIsCutAt8191Bytes) {
  std::string longText(10000, 'z');
  EXPECT_EQ(ErrorLog("%s", longText.c_str()), 0);
  // The 8192-byte buffer holds 8191 characters plus the NUL, so a longer message is cut instead of
  // refused.
  EXPECT_EQ(Pending(), Hex(std::string(8191, 'z')) + "\r\n");
}

TEST_F(ErrorLogTest, MacroLeadNamesTheSourceFileAndLine) {
  // The macro records the source file's base name and the line of its call, which is the line
  // after this one.
  int line = __LINE__ + 1;
  CMS_ERROR_LOG(" ret=[%d] errno=[%d]", -16, 2);
  std::string want = "[cmserrorlog_test.cc:" + std::to_string(line) + "] ret=[-16] errno=[2]";
  EXPECT_EQ(Pending(), Hex(want) + "\r\n");
}

}  // namespace
