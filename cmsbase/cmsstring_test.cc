#include "cmsbase/cmsstring.h"

#include <gtest/gtest.h>

#include <string>

#include "cmsbase/cmserr.h"

namespace {

class Fixed : public CMSString {
 public:
  explicit Fixed(int capacity) { capacity_ = capacity; }
  const char* Block() const { return text_; }
};

TEST(CMSStringTest, NewBufferIsEmptyNotNull) {
  CMSString s;
  ASSERT_NE(s.GetText(), nullptr);
  EXPECT_STREQ(s.GetText(), "");
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Compare(""), 0);
  EXPECT_EQ(s.Compare("a"), -1);
  EXPECT_EQ(s.Compare(nullptr), 0);
}

TEST(CMSStringTest, GrowableSetTextN) {
  CMSString s;
  EXPECT_EQ(s.SetTextN("abcdef", 3), 0);
  EXPECT_STREQ(s.GetText(), "abc");
  EXPECT_EQ(s.SetTextN("ab", 5), 0);  // shorter source: zero-filled
  EXPECT_STREQ(s.GetText(), "ab");
  EXPECT_EQ(s.SetText(nullptr), 0);
  EXPECT_STREQ(s.GetText(), "");
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.SetText("hello"), 0);
  EXPECT_EQ(s.SetText(s.GetText() + 1), 0);  // overlapping source
  EXPECT_STREQ(s.GetText(), "ello");
}

TEST(CMSStringTest, FixedCapacity) {
  Fixed d(9);
  EXPECT_EQ(d.SetText("20110401"), 0);
  EXPECT_EQ(d.SetText("201104011"), kStrTooLong);
  EXPECT_STREQ(d.GetText(), "20110401");
  const char* block = d.Block();
  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
  ASSERT_EQ(d.Block(), block);  // wiped in place, block kept
  for (int i = 0; i < 9; ++i) EXPECT_EQ(block[i], 0) << i;
  // A long text with a short n is cut to capacity - 1.
  EXPECT_EQ(d.SetTextN("123456789012", 3), 0);
  EXPECT_STREQ(d.GetText(), "12345678");
  EXPECT_EQ(d.Append("x"), kStrTooLong);  // never past the capacity
}

TEST(CMSStringTest, AppendAndCompare) {
  CMSString s;
  EXPECT_EQ(s.Append(""), 0);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Append("x"), 0);
  EXPECT_EQ(s.Append("yz"), 0);
  EXPECT_STREQ(s.GetText(), "xyz");
  EXPECT_EQ(s.Append(s.GetText()), 0);  // appending itself
  EXPECT_STREQ(s.GetText(), "xyzxyz");
  EXPECT_EQ(s.Compare("xyzxyz"), 0);
  EXPECT_EQ(s.Compare("\xff"), -1);  // unsigned byte order
  EXPECT_EQ(s.Compare("a"), 1);
}

TEST(CMSStringTest, FormatCutsAtReserve) {
  CMSString s;
  Format(&s, "%s-%d", "ab", 7);
  EXPECT_STREQ(s.GetText(), "ab-7");
  std::string big(20000, 'q');
  Format(&s, "%s", big.c_str());
  EXPECT_EQ(s.Length(), 2 + 8191);
}

// Regression: the old text was released before formatting, so an argument
// taken from the buffer itself was read after free.
TEST(CMSStringTest, FormatMayUseItsOwnText) {
  CMSString s;
  ASSERT_EQ(s.SetText("dir"), 0);
  Format(&s, "%s/%s", s.GetText(), "name");
  EXPECT_STREQ(s.GetText(), "dir/name");
  Fixed d(9);
  ASSERT_EQ(d.SetText("2011"), 0);
  Format(&d, "%s0401", d.GetText());
  EXPECT_STREQ(d.GetText(), "20110401");
}

}  // namespace
