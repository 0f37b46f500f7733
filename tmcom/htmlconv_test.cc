/*
 * Checks the text-to-HTML routines case by case against expected output, using small helpers that
 * size buffers with the advertised worst-case lengths and confirm that each returned count matches
 * the written string. Besides the fixed cases, it drives dense inputs such as quotes, ampersands,
 * blanks and repeated scheme prefixes to see that output stays within each routine's stated bound.
 */
#include "tmcom/htmlconv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testutil/testutil.h"
#include "tmcom/tmerr.h"

namespace {

// Sizes the buffer with HtmlEscapeMaxLength of the input length and checks that the returned count
// equals the length actually written.
std::string Escape(const std::string& text, bool lineBreaks, bool xml) {
  std::vector<char> out(HtmlEscapeMaxLength(text.size()));
  size_t n = HtmlEscape(out.data(), text.c_str(), lineBreaks, xml);
  EXPECT_EQ(n, strlen(out.data()));
  return out.data();
}

// Same pattern as Escape, but sized with HtmlLinkifyMaxLength and run through HtmlLinkify.
std::string Linkify(const std::string& text, bool lineBreaks, bool join) {
  std::vector<char> out(HtmlLinkifyMaxLength(text.size()));
  size_t n = HtmlLinkify(out.data(), text.c_str(), lineBreaks, join);
  EXPECT_EQ(n, strlen(out.data()));
  return out.data();
}

// Returns "<null>" when no result was set, so a missing result shows up in the comparison instead
// of crashing on a null pointer.
std::string Convert(const std::string& text, int mode) {
  char* result = nullptr;
  EXPECT_EQ(ConvertText(text.c_str(), nullptr, &result, mode), 0);
  std::string s = result ? result : "<null>";
  free(result);
  return s;
}

// The anchor HtmlLinkify writes for a non-mailto address, with the same text as href and as link
// text; mailto links come out without the target attribute, as a case below shows.
std::string Link(const std::string& href) {
  return "<a href=\"" + href + "\" target=\"new\">" + href + "</a>";
}

TEST(HtmlEscapeTest, EntitySets) {
  struct Case {
    const char* text;
    bool lineBreaks, xml;
    const char* want;
  } cases[] = {
      {"a<b & 'c'", false, false, "a&#60;b &#38; 'c'"},
      {"a<b & 'c'", false, true, "a&lt;b &amp; &apos;c&apos;"},
      {"\"x\">", false, false, "&#34;x&#34;&#62;"},
      {"\"x\">", false, true, "&quot;x&quot;&gt;"},
      {"a\r\nb\rc", false, false, "a\nbc"},
      {"a\r\nb\rc", false, true, "a\nbc"},
      {"a\r\nb", true, false, "a<br>\nb"},
      {"a\nb", true, true, "a<br>\nb"},
      {"a  b", true, false, "a  b"},  // blanks stay in a buffer
      {"\xE3\x81\x82<", false, false, "\xE3\x81\x82&#60;"},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escape(c.text, c.lineBreaks, c.xml), c.want) << c.text;
  }
  // A null text gives a count of 0 and still terminates the buffer.
  char out[8];
  EXPECT_EQ(HtmlEscape(out, nullptr, true, true), 0u);
  EXPECT_STREQ(out, "");
}

// A null buffer sends the output to standard output. With lineBreaks set, a run of n blanks
// becomes n-1 "&#160;" followed by one plain blank; the second call, without lineBreaks, keeps its
// blanks as they are.
TEST(HtmlEscapeTest, StandardOutputKeepsBlankRunsVisible) {
  testutil::CaptureStdout capture;
  HtmlEscape(nullptr, "a  b   c\n", true, false);
  HtmlEscape(nullptr, "x  y", false, true);
  EXPECT_EQ(capture.Stop(), "a&#160; b&#160;&#160; c<br>\nx  y");
}

TEST(HtmlEscapeTest, WorstCaseFitsTheAdvertisedSize) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\"'<>& \n\r";
  for (bool xml : {false, true}) {
    std::string out = Escape(text, true, xml);
    // Every entity-producing character, blank and line break, repeated 200 times, must come out
    // shorter than the advertised size in both entity sets.
    EXPECT_LT(out.size() + 1, HtmlEscapeMaxLength(text.size()) + 1);
  }
  std::string quotes(1000, '\'');
  // In XML mode each quote becomes the six-byte "&apos;", so 1000 quotes give 6000 bytes; the test
  // pins the bound at exactly that plus one terminator byte, 6001.
  EXPECT_EQ(Escape(quotes, false, true).size() + 1, HtmlEscapeMaxLength(quotes.size()));
}

TEST(HtmlLinkifyTest, Conversions) {
  struct Case {
    const char* text;
    bool lineBreaks, join;
    std::string want;
  } cases[] = {
      {"see http://x/a?b=1&c=2 now", false, false,
       "see " + Link("http://x/a?b=1&#38;c=2") + " now"},
      {"mail mailto:a@b.jp.", false, false, "mail <a href=\"mailto:a@b.jp.\">mailto:a@b.jp.</a>"},
      {"HTTP://X", false, false, "HTTP://X"},
      {"(https://h/p)", false, false, "(" + Link("https://h/p") + ")"},
      {"ftp://f/\xE3\x81\x82", false, false, Link("ftp://f/") + "\xE3\x81\x82"},
      {"  ", false, false, "&#160; "},
      {"a'b\"<>&", false, false, "a'b&#34;&#60;&#62;&#38;"},
      {"a\r\nb\rc", false, false, "a\nb\rc"},
      {"a\nb", true, false, "a<br>\nb"},
      // Joining: the next line continues the address...
      {"http://x/a\nbc d", false, true, Link("http://x/a\nbc") + " d"},
      {"http://x/a\r\nbc", true, true, Link("http://x/a\r\nbc")},
      // ...unless it starts with a blank, a new address, or the text ends.
      {"http://x/a\n b", true, true, Link("http://x/a") + "<br>\n b"},
      {"http://x/a\nhttp://y", false, true, Link("http://x/a") + "\n" + Link("http://y")},
      {"http://x/a\n", false, true, Link("http://x/a") + "\n"},
      {"http://x/a\nbc", false, false, Link("http://x/a") + "\nbc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Linkify(c.text, c.lineBreaks, c.join), c.want) << c.text;
  }
}

// Builds an address of 6009 bytes, far over the cut-off, followed by a word.
TEST(HtmlLinkifyTest, LongLinkIsCutAndNothingIsLost) {
  std::string text = "http://h/" + std::string(6000, 'a') + " end";
  std::string out = Linkify(text, false, false);
  size_t close = out.find("</a>");
  ASSERT_NE(close, std::string::npos);
  std::string href = out.substr(9, out.find('"', 9) - 9);
  EXPECT_EQ(href.size(), 5109u);
  // The rest of the address follows as a second piece of text.
  EXPECT_EQ(out.substr(close + 4), std::string(6000 - (5109 - 9), 'a') + " end");
}

// Covers ampersands inside links, a scheme prefix at every line start with joining on, and a run
// of blanks, with and without joining.
TEST(HtmlLinkifyTest, WorstCaseFitsTheAdvertisedSize) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "ftp://&&&&&&&&&&& ftp://\n";
  std::string amps = "http://" + std::string(5000, '&');
  for (const std::string& t : {text, amps, std::string(3000, ' ')}) {
    for (bool join : {false, true}) {
      EXPECT_LE(Linkify(t, true, join).size() + 1, HtmlLinkifyMaxLength(t.size()));
    }
  }
}

// A null text gives null. With the fourth flag set, the converted text goes to standard output and
// the call returns null, as the last case checks.
TEST(HtmlConvertTest, Modes) {
  EXPECT_EQ(HtmlConvert(nullptr, false, false, false, false, true), nullptr);
  char* s = HtmlConvert("a<b 'c'", false, false, false, false, true);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "a&#60;b 'c'");
  free(s);
  s = HtmlConvert("x http://y\nz", true, true, false, false, true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), "x " + Link("http://y\nz"));
  free(s);
  testutil::CaptureStdout capture;
  EXPECT_EQ(HtmlConvert("a&'\r\n", false, false, true, true, true), nullptr);
  EXPECT_EQ(capture.Stop(), "a&amp;&apos;\n");
}

// Mode 1 only escapes. Mode 2 also turns blanks into "&nbsp;" and line breaks into "<BR>". Mode 3
// also links addresses, keeping the raw "&" in HREF while escaping it in the link text.
TEST(ConvertTextTest, Modes) {
  struct Case {
    const char* text;
    int mode;
    const char* want;
  } cases[] = {
      {"a<b>&\"c\" 'd'", 1, "a&lt;b&gt;&amp;&quot;c&quot; 'd'"},
      {"a b\r\nc", 1, "a b\r\nc"},
      {"a b\r\nc", 2, "a&nbsp;b<BR>\nc"},
      {"  ", 2, "&nbsp;&nbsp;"},
      {"HTTP://X/a&b c", 3, "<A HREF=\"HTTP://X/a&b\" target=\"new\">HTTP://X/a&amp;b</A>&nbsp;c"},
      {"go ftp://f/x<y", 3, "go&nbsp;<A HREF=\"ftp://f/x\" target=\"new\">ftp://f/x</A>&lt;y"},
      {"to MailTo:a.b@c-d.jp, ok", 3,
       "to&nbsp;<A HREF=\"MailTo:a.b@c-d.jp\">MailTo:a.b@c-d.jp</A>,&nbsp;ok"},
      {"http://x", 2, "http://x"},
      // Well-formed UTF-8 is copied whole, even in a link's neighbourhood.
      {"\xE3\x81\x82<\xF0\x9F\x98\x80", 1, "\xE3\x81\x82&lt;\xF0\x9F\x98\x80"},
      // A lead byte without its continuation bytes does not swallow markup.
      {"\xC2<b>", 1, "\xC2&lt;b&gt;"},
      {"\xE3\x81", 1, "\xE3\x81"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.text, c.mode), c.want) << c.text << " mode " << c.mode;
  }
}

// The end pointer names the last byte to convert, not the one past it, so text + 1 covers "a<".
TEST(ConvertTextTest, EndPointerAndErrors) {
  const char* text = "a<bcd";
  char* result = nullptr;
  ASSERT_EQ(ConvertText(text, text + 1, &result, 1), 0);  // end is inclusive
  EXPECT_STREQ(result, "a&lt;");
  free(result);
  ASSERT_EQ(ConvertText(text, text, &result, 1), 0);
  EXPECT_STREQ(result, "a");
  free(result);
  EXPECT_EQ(ConvertText(nullptr, nullptr, &result, 1), kHtmlBadArg);
  EXPECT_EQ(ConvertText(text, nullptr, nullptr, 1), kHtmlBadArg);
  // An end before the start, a null text, a null result pointer or mode 0 all give kHtmlBadArg.
  EXPECT_EQ(ConvertText(text + 2, text + 1, &result, 1), kHtmlBadArg);
  EXPECT_EQ(ConvertText(text, nullptr, &result, 0), kHtmlBadArg);
}

// Each dense input must stay within eight bytes per input byte plus 256 in every accepted mode
// from 1 to 3.
TEST(ConvertTextTest, DenseInputStaysWithinTheResultBound) {
  for (const std::string& text : {std::string(500, '"'), std::string(500, ' '),
                                  [] {
                                    std::string t;
                                    for (int i = 0; i < 100; ++i) t += "ftp://";
                                    return t;
                                  }(),
                                  std::string("http://") + std::string(400, '&')}) {
    for (int mode = 1; mode <= 3; ++mode) {
      EXPECT_LE(Convert(text, mode).size(), text.size() * 8 + 256);
    }
  }
}

}  // namespace
