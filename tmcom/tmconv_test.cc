/*
 * Tests the two JIS conversions, the two table lookups, the generated code page 932 tables,
 * ConvertToCharset and FromUnicode. Table cases copy their input into heap blocks of exactly its
 * size and prefill outputs with 0x7f, so a read or write past the end shows under ASan and a
 * missing terminator is not hidden by a zero already in the buffer. Two tests check the whole
 * tables rather than samples: the lookups against a first-match search of the rows, and UTF-8 to
 * JIS to Shift_JIS against ICU's windows-31j converter.
 */
#include "tmcom/tmconv.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cmsbase/cmsstring.h"
#include "tmcom/cp932table.h"
#include "tmcom/tmerr.h"

namespace {

// Sizes the output at the input length plus the terminator, on the rule that the Shift_JIS text is
// never longer than its JIS source.
std::string Jis2Sjis(const std::string& in) {
  std::vector<char> out(in.size() + 1, '\x7f');
  EXPECT_EQ(0, JisToSjis(in.c_str(), out.data()));
  return std::string(out.data());
}

// The buffer is exactly Utf8ToJisRoom bytes, and the terminator must land inside it, so a room
// that is too small fails here.
std::string Utf82Jis(const std::string& in) {
  std::vector<char> out(Utf8ToJisRoom(in.size()), '\x7f');
  EXPECT_EQ(0, Utf8ToJis(in.c_str(), out.data()));
  EXPECT_LT(strlen(out.data()), out.size());
  return std::string(out.data());
}

// Encodes one BMP unit as UTF-8 of one to three bytes, e.g. 0x3042 gives 0xE0|0x3 = E3, 0x80|(0xC1
// & 0x3F) = 81, 0x80|0x02 = 82; surrogate units get no special handling.
std::string Utf8Of(unsigned unit) {
  std::string s;
  if (unit < 0x80) {
    s += static_cast<char>(unit);
  } else if (unit < 0x800) {
    s += static_cast<char>(0xC0 | unit >> 6);
    s += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | unit >> 12);
    s += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (unit & 0x3F));
  }
  return s;
}

// Copies the input into a heap block of exactly its length plus the
// terminator, so that a read past the terminator shows under ASan.
std::vector<char> Exact(const std::string& in) {
  return std::vector<char>(in.c_str(), in.c_str() + in.size() + 1);
}

// The name only labels a failing case.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// Double-byte pairs follow the arithmetic in gen_cp932's JisToSjisCode, e.g. 0x3021 gives
// ((0x30+1)>>1)+0x70 = 0x88 and, the row being even, 0x21+0x7E = 0x9F; rows 89-92 instead go to
// the IBM codes 0xFA40-0xFC4B, except 0x7C7B, which keeps its arithmetic code EEF9.
TEST(JisToSjis, Cases) {
  const Case cases[] = {
      {"kanji", "\x1b$B\x30\x21\x1b(B", "\x88\x9f"},
      {"NEC-selected row 92 goes to the IBM code", "\x1b$B\x7c\x71\x1b(B", "\xfa\x40"},
      {"row 89 start", "\x1b$B\x79\x21\x1b(B", "\xfa\x5c"},
      {"row 89 past the gap", "\x1b$B\x79\x44\x79\x7e\x1b(B", "\xfa\x80\xfa\xba"},
      {"row 90", "\x1b$B\x7a\x21\x7a\x62\x7a\x63\x7a\x7e\x1b(B",
       "\xfa\xbb\xfa\xfc\xfb\x40\xfb\x5b"},
      {"row 91", "\x1b$B\x7b\x21\x7b\x43\x7b\x44\x7b\x7e\x1b(B",
       "\xfb\x5c\xfb\x7e\xfb\x80\xfb\xba"},
      {"row 92", "\x1b$B\x7c\x21\x7c\x62\x7c\x63\x7c\x6e\x1b(B",
       "\xfb\xbb\xfb\xfc\xfc\x40\xfc\x4b"},
      {"row 92 symbols", "\x1b$B\x7c\x7a\x7c\x7b\x7c\x7c\x7c\x7e\x1b(B",
       "\xfa\x49\xee\xf9\xfa\x55\xfa\x57"},
      {"even row", "\x1b$B\x24\x22\x1b(B", "\x82\xa0"},
      {"odd row, cell 0x60 and up", "\x1b$B\x21\x60\x21\x5f\x1b(B", "\x81\x80\x81\x7e"},
      {"row 13", "\x1b$B\x2d\x21\x1b(B", "\x87\x40"},
      {"upper half lead", "\x1b$B\x60\x21\x1b(B", "\xe0\x9f"},
      {"IBM copy row 0x93", "\x1b$B\x93\x21\x1b(B", "\xfa\x40"},
      {"ESC $ @ and ESC ( J", "\x1b$@\x30\x21\x1b(Jx", "\x88\x9fx"},
      {"ESC & @ and ESC ( H", "\x1b&@\x30\x21\x1b(Hx", "\x88\x9fx"},
      {"ESC $ ( D", "\x1b$(D\x30\x21\x1b(B", "\x88\x9f"},
      {"kana by SO",
       "\x0e\x31\x0f"
       "A",
       "\xb1"
       "A"},
      {"kana by ESC ( I", "\x1b(I\x31\x5f\x1b(BA",
       "\xb1\xdf"
       "A"},
      {"SI only ends kana entered by SO", "\x1b(I\x31\x0f\x1b(B", "\xb1\x8f"},
      {"ESC ( I SO then SI",
       "\x1b(I\x0e\x31\x0f"
       "A",
       "\xb1"
       "A"},
      {"unknown escape is a byte", "\x1b$Zx", "\x1b$Zx"},
      {"plain text", "file-1.txt", "file-1.txt"},
      {"Shift_JIS passes in single mode", "\x88\x9f", "\x88\x9f"},
      {"half pair at the end", "\x1b$B\x30\x21\x30", "\x88\x9f"},
      {"cut escape", "a\x1b$", "a\x1b$"},
      {"cut escape 2", "a\x1b$(", "a\x1b$("},
      {"cut ESC ( I", "\x1b(I", ""},
      {"lone ESC", "\x1b", "\x1b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    std::vector<char> in = Exact(c.in);
    // Every expected output is no longer than its input, so input length plus one is enough room.
    std::vector<char> out(c.in.size() + 1, '\x7f');
    JisToSjis(in.data(), out.data());
    EXPECT_EQ(c.out, std::string(out.data())) << c.name;
  }
}

// Escapes appear only when the mode changes, and the text ends with ESC ( B only if it left ASCII
// mode; characters without a row and malformed or cut UTF-8 are dropped without a trace.
TEST(Utf8ToJis, Cases) {
  const Case cases[] = {
      {"ASCII around kana",
       "A\xe3\x81\x82"
       "B",
       "A\x1b$B\x24\x22\x1b(BB"},
      {"half-width kana", "\xef\xbd\xb1", "\x1b(I\x31\x1b(B"},
      {"kana then kanji", "\xef\xbd\xb1\xe4\xba\x9c", "\x1b(I\x31\x1b$B\x30\x21\x1b(B"},
      {"fullwidth tilde", "\xef\xbd\x9e", "\x1b$B\x21\x41\x1b(B"},
      {"U+00AC", "\xc2\xac", "\x1b$B\x22\x4c\x1b(B"},
      {"U+FFE2 takes 0x224C, not row 92", "\xef\xbf\xa2", "\x1b$B\x22\x4c\x1b(B"},
      {"small roman one takes row 92", "\xe2\x85\xb0", "\x1b$B\x7c\x71\x1b(B"},
      {"NEC-selected kanji", "\xe7\xba\x8a", "\x1b$B\x79\x21\x1b(B"},
      {"yen sign", "\xc2\xa5", "\x5c"},
      {"overline after kanji", "\xe4\xba\x9c\xe2\x80\xbe", "\x1b$B\x30\x21\x1b(B\x7e"},
      {"emoji dropped",
       "a\xf0\x9f\x98\x80"
       "b",
       "ab"},
      {"wave dash has no row",
       "a\xe3\x80\x9c"
       "b",
       "ab"},
      {"latin-1 without row", "\xc3\xa9", ""},
      {"6-byte form switches mode",
       "a\xfc\x80\x80\x80\x80\x80"
       "b",
       "a\x1b$B\x1b(Bb"},
      {"5-byte form",
       "a\xf8\x80\x80\x80\x80"
       "b",
       "ab"},
      {"0xFE and 0xFF alone",
       "a\xfe\xff"
       "b",
       "ab"},
      {"stray continuation",
       "a\x80\xbf"
       "b",
       "ab"},
      {"overlong NUL is no character",
       "a\xc0\x80"
       "b",
       "ab"},
      {"cut 2-byte", "a\xc2", "a"},
      {"cut 3-byte", "a\xe3\x81", "a"},
      {"cut 3-byte after kanji", "\xe4\xba\x9c\xe3", "\x1b$B\x30\x21\x1b(B"},
      {"cut 4-byte", "a\xf0\x9f\x98", "a"},
      {"cut 6-byte", "a\xfc\x80", "a\x1b$B\x1b(B"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    std::vector<char> in = Exact(c.in);
    // The room is derived from the input length alone, as a caller would have to size it.
    std::vector<char> out(Utf8ToJisRoom(c.in.size()), '\x7f');
    Utf8ToJis(in.data(), out.data());
    EXPECT_EQ(c.out, std::string(out.data())) << c.name;
  }
}

// The worst case per source byte: every character forces a mode change.
TEST(Utf8ToJis, WorstCaseFitsTheRoom) {
  std::string in;
  for (int i = 0; i < 50; ++i) in += "a\xef\xbd\xb1\xe4\xba\x9c\xc2\xa5";
  // The 64 spare bytes let an overshoot be caught by the EXPECT_LE below instead of becoming an
  // overrun.
  std::vector<char> out(Utf8ToJisRoom(in.size()) + 64, '\x7f');
  Utf8ToJis(in.c_str(), out.data());
  // Plus one for the terminator, which must also fit in the room.
  EXPECT_LE(strlen(out.data()) + 1, Utf8ToJisRoom(in.size()));
  std::vector<char> sjis(strlen(out.data()) + 1);
  JisToSjis(out.data(), sjis.data());
  std::string expected;
  // Each round trip gives "a", the kana 0x31 back as 0xB1, the kanji as 889F and the yen sign as
  // 0x5C.
  for (int i = 0; i < 50; ++i) expected += "a\xb1\x88\x9f\x5c";
  EXPECT_EQ(expected, std::string(sjis.data()));
}

// Outputs are prefilled with 0xAA, so a miss must write zeros; a double-byte hit returns 1, a
// single-byte hit 1 for roman and 2 for half-width katakana, with 0xFF61 giving 0x21.
TEST(Lookup, DoubleAndSingleByte) {
  struct {
    unsigned unit;
    int rc;
    unsigned jis;
  } doubles[] = {{0x3000, 1, 0x2121}, {0xFF5E, 1, 0x2141}, {0x2170, 1, 0x7C71}, {0x2160, 1, 0x2D35},
                 {0x2252, 1, 0x2262}, {0xFFE2, 1, 0x224C}, {0x00AC, 1, 0x224C}, {0x301C, -1, 0},
                 {0x0000, -1, 0},     {0x0041, -1, 0},     {0xFF71, -1, 0}};
  for (const auto& c : doubles) {
    unsigned char utf16[2] = {static_cast<unsigned char>(c.unit >> 8),
                              static_cast<unsigned char>(c.unit)};
    unsigned char out[2] = {0xAA, 0xAA};
    EXPECT_EQ(c.rc, LookupDoubleByte(utf16, out)) << std::hex << c.unit;
    EXPECT_EQ(c.jis, static_cast<unsigned>(out[0] << 8 | out[1])) << std::hex << c.unit;
  }
  struct {
    unsigned unit;
    int rc;
    unsigned byte;
  } singles[] = {{0x0041, 1, 0x41}, {0x0020, 1, 0x20}, {0x00A5, 1, 0x5C}, {0x203E, 1, 0x7E},
                 {0x005C, -1, 0},   {0x007E, -1, 0},   {0xFF61, 2, 0x21}, {0xFF9F, 2, 0x5F},
                 {0xFF60, -1, 0},   {0xFFA0, -1, 0},   {0x3042, -1, 0},   {0x0000, -1, 0}};
  for (const auto& c : singles) {
    unsigned char utf16[2] = {static_cast<unsigned char>(c.unit >> 8),
                              static_cast<unsigned char>(c.unit)};
    unsigned char out = 0xAA;
    EXPECT_EQ(c.rc, LookupSingleByte(utf16, &out)) << std::hex << c.unit;
    EXPECT_EQ(c.byte, out) << std::hex << c.unit;
  }
}

// The generated rows: counts, terminators and the order other code relies on.
TEST(Cp932Table, ShapeAndOrder) {
  size_t rows = 0;
  while (kCp932DoubleByte[rows][0] != 0 || kCp932DoubleByte[rows][1] != 0) ++rows;
  EXPECT_EQ(7738u, rows);
  size_t singles = 0;
  while (kCp932SingleByte[singles][0] != 0) ++singles;
  EXPECT_EQ(158u, singles);

  auto position = [&](unsigned jis, unsigned unit) {
    for (size_t i = 0; i < rows; ++i) {
      const unsigned char* r = kCp932DoubleByte[i];
      if ((r[0] << 8 | r[1]) == static_cast<int>(jis) &&
          (r[2] << 8 | r[3]) == static_cast<int>(unit))
        return static_cast<long>(i);
    }
    return -1L;
  };
  const unsigned telling[][2] = {
      {0x2121, 0x3000}, {0x2122, 0x3001}, {0x2124, 0xFF0C}, {0x213D, 0x2015}, {0x2D21, 0x2460},
      {0x2D35, 0x2160}, {0x7C71, 0x2170}, {0x2141, 0xFF5E}, {0x2142, 0x2225}, {0x215D, 0xFF0D},
      {0x2171, 0xFFE0}, {0x2172, 0xFFE1}, {0x9321, 0x2170}};
  // Starting at -1 makes a missing row, whose position is -1, fail the first comparison.
  long last = -1;
  for (const auto& t : telling) {
    long at = position(t[0], t[1]);
    EXPECT_GT(at, last) << std::hex << t[0];
    last = at;
  }
  // U+FFE2 must come right before U+00AC, so it takes 0x224C ahead of its row 92 copy.
  EXPECT_EQ(position(0x224C, 0xFFE2) + 1, position(0x224C, 0x00AC));
  EXPECT_EQ(-1, position(0x2141, 0x301C));
}

// The lookups answer what a search of the rows from the start would find.
TEST(Cp932Table, LookupsAreTheFirstMatchingRow) {
  std::vector<int> firstDouble(0x10000, -1), firstSingle(0x10000, -1);
  for (size_t i = 0; kCp932DoubleByte[i][0] != 0 || kCp932DoubleByte[i][1] != 0; ++i) {
    const unsigned char* r = kCp932DoubleByte[i];
    unsigned unit = r[2] << 8 | r[3];
    if (unit != 0 && firstDouble[unit] < 0) firstDouble[unit] = r[0] << 8 | r[1];
  }
  for (size_t i = 0; kCp932SingleByte[i][0] != 0; ++i) {
    const unsigned char* r = kCp932SingleByte[i];
    unsigned unit = r[1] << 8 | r[2];
    if (firstSingle[unit] < 0) firstSingle[unit] = r[0];
  }
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    unsigned char utf16[2] = {static_cast<unsigned char>(unit >> 8),
                              static_cast<unsigned char>(unit)};
    unsigned char pair[2];
    unsigned char byte;
    int rc = LookupDoubleByte(utf16, pair);
    ASSERT_EQ(firstDouble[unit] < 0 ? -1 : 1, rc) << std::hex << unit;
    ASSERT_EQ(firstDouble[unit] < 0 ? 0 : firstDouble[unit], pair[0] << 8 | pair[1])
        << std::hex << unit;
    rc = LookupSingleByte(utf16, &byte);
    // Half-width katakana U+FF61-U+FF9F are the only single-byte units for which the lookup
    // returns 2.
    int kind = firstSingle[unit] < 0 ? -1 : (unit >= 0xFF61 && unit <= 0xFF9F ? 2 : 1);
    ASSERT_EQ(kind, rc) << std::hex << unit;
    ASSERT_EQ(firstSingle[unit] < 0 ? 0 : firstSingle[unit], byte) << std::hex << unit;
  }
}

// For every character with a row, the two steps give what ICU's code page 932
// converter writes, except the three characters code page 932 only maps one
// way (Windows' best fit), which ICU does not map at all.
TEST(Utf8ToJis, AgreesWithIcuCodePage932) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cp932 = ucnv_open("windows-31j", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // The stop callback makes ICU fail on an unmappable character instead of substituting, so such a
  // character lands in the set of differences.
  ucnv_setFromUCallBack(cp932, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::set<unsigned> differ;
  int compared = 0;
  for (unsigned unit = 1; unit < 0x10000; ++unit) {
    // Surrogate units are skipped, since a lone one is no character to convert.
    if (unit >= 0xD800 && unit < 0xE000) continue;
    unsigned char utf16[2] = {static_cast<unsigned char>(unit >> 8),
                              static_cast<unsigned char>(unit)};
    unsigned char pair[2];
    unsigned char byte;
    // Only characters with a row in one of the tables are compared.
    if (LookupDoubleByte(utf16, pair) < 0 && LookupSingleByte(utf16, &byte) < 0) continue;
    std::string jis = Utf82Jis(Utf8Of(unit));
    std::string ours = Jis2Sjis(jis);

    UChar in[1] = {static_cast<UChar>(unit)};
    char icu[8];
    status = U_ZERO_ERROR;
    // Resetting clears any state left by the previous character.
    ucnv_reset(cp932);
    int32_t n = ucnv_fromUChars(cp932, icu, sizeof icu, in, 1, &status);
    ++compared;
    if (U_FAILURE(status) || ours != std::string(icu, n)) differ.insert(unit);
  }
  ucnv_close(cp932);
  // The 7,326 distinct characters of the double-byte codes, U+00AC, and the
  // single-byte rows.
  EXPECT_EQ(7326 + 1 + 158, compared);
  EXPECT_EQ((std::set<unsigned>{0x00A5, 0x00AC, 0x203E}), differ);
}

// Decimal references such as &#12354; are decoded; hex, empty or unterminated ones stay as text,
// and &#0; ends the text, giving an empty result.
TEST(ConvertToCharset, Cases) {
  struct {
    const char* text;
    const char* charset;
    int rc;
    std::string result;
  } cases[] = {
      {"&#12354;.txt", "UTF-8", 0, "\xe3\x81\x82.txt"},
      {"&#123456;", "UTF-8", 0, "&#123456;"},
      {"&#65;&#066;C", "UTF-8", 0, "ABC"},
      {"a&#;b&#x41;&#12", "UTF-8", 0, "a&#;b&#x41;&#12"},
      {"&&#65;", "UTF-8", 0, "&A"},
      {"&#99999;", "UTF-8", 0, "\xe8\x9a\x9f"},  // 99999 & 0xFFFF = U+869F
      {"&#12354;", "Shift_JIS", 0, "\x82\xa0"},
      // ICU substitutes what the charset lacks (U+301C here) instead of failing.
      {"&#65374;&#12316;", "windows-31j", 0, "\x81\x60\xfc\xfc"},
      {"&#0;abc", "UTF-8", 0, ""},
      {"", "UTF-8", 0, ""},
      {"\xe9", "UTF-8", 0, "\xc3\xa9"},
      {"x", nullptr, kConvBadArg, ""},
      {"x", "", kConvBadArg, ""},
      {"", "", kConvBadArg, ""},
      {"x", "no-such-charset", kConvOpen, ""},
  };
  for (const auto& c : cases) {
    // The "stale" values show that the result and the error name are written on every call: the
    // error name is set to "" unless no converter opens, where it holds ICU's error name.
    CMSString result("stale");
    const char* errorName = "stale";
    EXPECT_EQ(c.rc, ConvertToCharset(c.text, c.charset, &result, &errorName)) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(c.result, result.GetText()) << c.text;
    }
    if (c.rc == kConvOpen) {
      EXPECT_STREQ("U_FILE_ACCESS_ERROR", errorName);
    } else {
      EXPECT_STREQ("", errorName) << c.text;
    }
  }
}

TEST(ConvertToCharset, AbsentTextAndOptionalOutputs) {
  CMSString result("stale");
  // Absent text succeeds with an empty result, and it is the only case in which the result may be
  // absent.
  EXPECT_EQ(0, ConvertToCharset(nullptr, "UTF-8", &result, nullptr));
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(0, ConvertToCharset(nullptr, "UTF-8", nullptr, nullptr));
  EXPECT_EQ(kConvBadArg, ConvertToCharset("x", "UTF-8", nullptr, nullptr));
  EXPECT_EQ(kConvOpen, ConvertToCharset("x", "no-such-charset", &result, nullptr));
}

// The range is [begin, end): an absent begin, end or result, or an end before begin, is
// kConvBadArg, and an empty range gives an empty result.
TEST(FromUnicode, ArgumentsAndRange) {
  const char16_t units[] = {u'a', u'b', u'c', 0};
  CMSString result;
  EXPECT_EQ(kConvBadArg, FromUnicode(nullptr, units + 3, "UTF-8", &result, nullptr));
  EXPECT_EQ(kConvBadArg, FromUnicode(units, nullptr, "UTF-8", &result, nullptr));
  EXPECT_EQ(kConvBadArg, FromUnicode(units + 2, units, "UTF-8", &result, nullptr));
  EXPECT_EQ(kConvBadArg, FromUnicode(units, units + 3, "UTF-8", nullptr, nullptr));
  EXPECT_EQ(0, FromUnicode(units, units + 2, "UTF-8", &result, nullptr));
  EXPECT_STREQ("ab", result.GetText());
  EXPECT_EQ(0, FromUnicode(units, units, "UTF-8", &result, nullptr));
  EXPECT_TRUE(result.IsEmpty());
}

}  // namespace
