/*
 * Runs CheckAddressToken over table cases and compares each return code with the expected one. On
 * success the returned copy must match the expected text; on failure the result pointer must stay
 * null. The last two calls check that a null text or a null result pointer gives kErrNoArg.
 */
#include "tmcom/mailaddress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cmsbase/cmserr.h"

namespace {

// The blanks-only and empty cases show that the text is copied unchanged when there is no
// non-blank character. A tab passes because only the space counts as a blank.
TEST(CheckAddressTokenTest, Cases) {
  const struct {
    const char* text;
    int code;
    const char* result;
  } cases[] = {
      {"taro@example.jp", 0, "taro@example.jp"},
      {"  taro", 0, "taro"},
      {"a.b?c@d", 0, "a.b?c@d"},
      {"   ", 0, "   "},  // blanks only: unchanged
      {"", 0, ""},
      {"a\tb", 0, "a\tb"},  // only the blank counts as blank
      {"taro ", kErrAddrBlank, nullptr},
      {"ta ro", kErrAddrBlank, nullptr},
      {"  ta ro", kErrAddrBlank, nullptr},
      {"a,b", kErrAddrSpecial, nullptr},
      {"<a>", kErrAddrSpecial, nullptr},
      {"a=b", kErrAddrSpecial, nullptr},
      {"a\\b", kErrAddrSpecial, nullptr},
      {"t\xC3\xA1ro", kErrAddrNonAscii, nullptr},
      {"a,\x80", kErrAddrSpecial, nullptr},   // the first offending byte decides
      {"\x80,a", kErrAddrNonAscii, nullptr},
      // A line break would let a stored address write mail header lines.
      {"a@b\r\nBcc: c@d", kErrAddrSpecial, nullptr},
      {"a@b\nx", kErrAddrSpecial, nullptr},
  };
  for (const auto& c : cases) {
    char* result = nullptr;
    EXPECT_EQ(CheckAddressToken(c.text, &result), c.code) << c.text;
    if (c.result) {
      ASSERT_NE(result, nullptr) << c.text;
      EXPECT_STREQ(result, c.result);
    } else {
      EXPECT_EQ(result, nullptr) << c.text;
    }
    // The copy is freed on every iteration; free on a null pointer does nothing.
    free(result);
  }
  char* result = nullptr;
  EXPECT_EQ(CheckAddressToken(nullptr, &result), kErrNoArg);
  EXPECT_EQ(CheckAddressToken("a", nullptr), kErrNoArg);
}

}  // namespace
