/*
 * Tests comHtmlTemplate in two ways: converting text held in memory with ConvertPage, and
 * rendering sections of a template file to stdout with Render. The in-memory path covers variable
 * substitution and its modes, language texts, tag upper-casing, form-control refills, escaping of
 * hostile values, UTF-8 handling and buffer growth. Convert and RunCases build a fresh page for
 * every case, so no case sees another's variables. The RenderTest fixture writes files into its
 * own temporary directory and captures the stdout of one Render at a time. RendererSteps exposes
 * protected steps so they can be called directly.
 */
#include "tmcom/comhtmltemplate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "testutil/testutil.h"
#include "tmcom/tmerr.h"

namespace {

// One SetVariable call. Going by the expectations below, mode 0 copies the value, 1 turns markup
// characters into entities, 2 also turns blank runs and line ends into &nbsp; and <BR>, and 3 also
// turns URLs into links.
struct Var {
  const char* name;
  const char* value;
  int mode;
};

// ConvertPage of text with the variables set in order.
std::string Convert(const std::string& text, const std::vector<Var>& vars, bool keepCase = false,
                    const CMSList* languages = nullptr) {
  // A new page on each call: variables from an earlier call never leak into this one.
  comHtmlTemplate page;
  // Variables are set in vector order, so for a duplicated name the first entry is the one a page
  // uses.
  for (const Var& v : vars) EXPECT_EQ(page.SetVariable(v.name, v.value, v.mode), 0) << v.name;
  page.SetKeepCase(keepCase);
  if (languages) page.SetLanguageList(languages);
  HtmlTemplateBuffer out;
  EXPECT_EQ(page.ConvertPage(text.data(), text.size(), &out), 0) << text;
  // An empty conversion leaves out.text null (see Buffers), so the null check keeps std::string
  // from being built from a null pointer.
  std::string s = out.text ? std::string(out.text, out.length) : "";
  free(out.text);
  return s;
}

// One conversion case: 'what' is printed when the case fails, and 'want' is the whole expected
// page.
struct Case {
  const char* what;
  std::string text;
  std::vector<Var> vars;
  std::string want;
};

// The keepCase flag applies to every case in the table, so cases that keep case go in a separate
// call.
void RunCases(const std::vector<Case>& cases, bool keepCase = false) {
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.text, c.vars, keepCase), c.want) << c.what;
  }
}

// Each test gets its own TempDir, so written file names never clash between tests.
class RenderTest : public ::testing::Test {
 protected:
  // Returns the full path so it can go straight into SetFile; tests that need two files pass
  // different names.
  std::string Write(const std::string& text, const char* name = "page.html") {
    std::string path = dir_ / name;
    testutil::WriteFile(path, text);
    return path;
  }
  // One Render, its output in out_.
  int Render(comHtmlTemplate* page) {
    // Render writes to stdout, so output is collected between here and Stop; out_ is replaced on
    // each call, so an expectation sees only the latest section.
    testutil::CaptureStdout capture;
    int rc = page->Render();
    out_ = capture.Stop();
    return rc;
  }

  testutil::TempDir dir_;
  std::string out_;
};

// ---- Sections --------------------------------------------------------------

TEST_F(RenderTest, SectionsByMarkers) {
  // Five lines, two of them marker lines; a section runs from the line after the begin marker to
  // the line before the end marker, so markers never appear in a bounded section.
  const std::string text = "A\n<!--meta_s-->\nB\n<!--meta_e-->\nC\n";
  // A null begin means from the first line, and a null end means to the last line.
  struct {
    const char* begin;
    const char* end;
    const char* want;
  } cases[] = {
      {nullptr, "<!--meta_s-->", "A\n"},
      {"<!--meta_e-->", nullptr, "C\n"},
      {"<!--meta_s-->", "<!--meta_e-->", "B\n"},
      // The whole file, marker lines included (and upper-cased like any tag).
      {nullptr, nullptr, "A\n<!--META_S-->\nB\n<!--META_E-->\nC\n"},
      // Markers that are not in the file leave the start and the end alone.
      {"<!--css_e-->", "<!--css_s-->", "A\n<!--META_S-->\nB\n<!--META_E-->\nC\n"},
      // Exact case, at the line start only.
      {"<!--META_E-->", "<!--Meta_s-->", "A\n<!--META_S-->\nB\n<!--META_E-->\nC\n"},
      {nullptr, "meta_s-->", "A\n<!--META_S-->\nB\n<!--META_E-->\nC\n"},
      // A marker is a prefix of its line; the last begin line before the end wins.
      {"<!--meta", nullptr, "C\n"},
      // Begin and end on the same line: nothing.
      {"<!--meta_s", "<!--meta_s-->", ""},
      {nullptr, "A", ""},
  };
  // One file serves every case, but each case gets a new page, so nothing found for one case
  // carries over to the next.
  std::string path = Write(text);
  for (const auto& c : cases) {
    comHtmlTemplate page;
    ASSERT_EQ(page.SetFile(path.c_str()), 0);
    page.SetBeginMarker(c.begin);
    page.SetEndMarker(c.end);
    EXPECT_EQ(Render(&page), 0);
    // "-" in the message stands for a null marker.
    EXPECT_EQ(out_, c.want) << (c.begin ? c.begin : "-") << " " << (c.end ? c.end : "-");
  }
}

// The begin marker is on the last line and no line follows it, so the section would be empty; the
// expected output is instead the whole file, as if the marker were not found.
TEST_F(RenderTest, BeginMarkerOnTheLastLineWithoutLineFeedKeepsTheStart) {
  comHtmlTemplate page;
  ASSERT_EQ(page.SetFile(Write("A\nB\n[x").c_str()), 0);
  page.SetBeginMarker("[x");
  EXPECT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "A\nB\n[x");
}

// Line numbers count from 1 and are inclusive; from the cases, a last line of 0 or below means the
// end of the file, a first line of 0 acts as 1, and a last line past the end stops at the end.
TEST_F(RenderTest, SectionsByLineNumbers) {
  const std::string text = "1\n2\n3\n4\n5\n6\n7";
  struct {
    int first, last;
    const char* want;
  } cases[] = {
      {3, 5, "3\n4\n5\n"},
      {1, 0, "1\n2\n3\n4\n5\n6\n7"},
      {0, -1, "1\n2\n3\n4\n5\n6\n7"},
      {7, 0, "7"},
      {1, 1, "1\n"},
      {6, 100, "6\n7"},
  };
  std::string path = Write(text);
  for (const auto& c : cases) {
    comHtmlTemplate page;
    ASSERT_EQ(page.SetFile(path.c_str()), 0);
    page.SetFirstLine(c.first);
    page.SetLastLine(c.last);
    EXPECT_EQ(Render(&page), 0);
    EXPECT_EQ(out_, c.want) << c.first << "-" << c.last;
  }
  // A marker takes the place of its line number.
  comHtmlTemplate page;
  ASSERT_EQ(page.SetFile(Write("1\n2\n[b\n4\n[e\n6\n").c_str()), 0);
  page.SetFirstLine(2);
  page.SetBeginMarker("[b");
  EXPECT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "4\n[e\n6\n");
  page.SetLastLine(1);
  page.SetEndMarker("[e");
  EXPECT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "4\n");
}

// The page sequence of a screen: head up to the META marker, the screen's
// META line, up to the stylesheet marker, its LINK line, then the body with
// all variables. The file is read once.
TEST_F(RenderTest, ScreenSequenceOverOneLoadedFile) {
  // Three Renders on one page object give the three parts of a screen; between them only the
  // markers and variables change.
  std::string path = Write(
      "<html><head><title>$aname$ $cmd$</title>\n"
      "<!--meta_s-->\n<meta http-equiv=\"x\">\n<!--meta_e-->\n"
      "<!--css_s-->\n<link rel=x>\n<!--css_e-->\n"
      "</head><body><p>$msg$</p>\n"
      "<form><input type=text name=cmd></form></body></html>\n");
  comHtmlTemplate page;
  ASSERT_EQ(page.SetVariable("aname", "Tolvan", 1), 0);
  ASSERT_EQ(page.SetFile(path.c_str()), 0);
  std::string all;
  page.SetEndMarker("<!--meta_s-->");
  // At this point $cmd$ is not set yet, so the title keeps it literally, while $aname$ is already
  // replaced.
  ASSERT_EQ(Render(&page), 0);
  all += out_ + "[META]\n";
  page.SetBeginMarker("<!--meta_e-->");
  page.SetEndMarker("<!--css_s-->");
  ASSERT_EQ(Render(&page), 0);
  all += out_ + "[LINK]\n";
  // The file may go now: it was loaded by the first section.
  ASSERT_EQ(unlink(path.c_str()), 0);
  page.SetBeginMarker("<!--css_e-->");
  page.SetEndMarker(nullptr);
  // Variables set between Renders affect only later sections: cmd is escaped by mode 1 to
  // "list&amp;sort", and msg in mode 2 becomes "a&nbsp;&nbsp;b<BR>\nc".
  ASSERT_EQ(page.SetVariable("cmd", "list&sort", 1), 0);
  ASSERT_EQ(page.SetVariable("msg", "a  b\nc", 2), 0);
  ASSERT_EQ(Render(&page), 0);
  all += out_;
  EXPECT_EQ(all,
            "<HTML><HEAD><TITLE>Tolvan $cmd$</TITLE>\n[META]\n[LINK]\n"
            "</HEAD><BODY><P>a&nbsp;&nbsp;b<BR>\nc</P>\n"
            "<FORM><INPUT VALUE=\"list&amp;sort\"  TYPE=text NAME=cmd></FORM></BODY></HTML>\n");
}

// A list screen renders the same sections row after row; sections found
// once are found again the same, also with more of them in turn than are
// remembered, after the line numbers change and after another file is set.
TEST_F(RenderTest, SectionsRenderedAgainAndAgainStayTheSame) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "[" + std::to_string(i) + "\n" + std::to_string(i) + "\n";
  text += "[end\n";
  const std::string first = Write(text, "a.html");
  const std::string second = Write("[3\nthree\n[4\nfour\n", "b.html");
  comHtmlTemplate page;
  ASSERT_EQ(page.SetFile(first.c_str()), 0);
  // Three rounds over the same twelve marker pairs check that repeated lookups give the same
  // section each time.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 12; ++i) {
      const std::string begin = "[" + std::to_string(i);
      const std::string end = i < 11 ? "[" + std::to_string(i + 1) : "[end";
      page.SetBeginMarker(begin.c_str());
      page.SetEndMarker(end.c_str());
      ASSERT_EQ(Render(&page), 0);
      EXPECT_EQ(out_, std::to_string(i) + "\n") << begin << " round " << round;
    }
  }
  // The same markers cleared: line numbers choose.
  page.SetBeginMarker(nullptr);
  page.SetEndMarker(nullptr);
  page.SetFirstLine(4);
  page.SetLastLine(4);
  ASSERT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "1\n");
  page.SetLastLine(5);
  ASSERT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "1\n[2\n");
  page.SetFirstLine(1);
  page.SetLastLine(0);
  // Line numbers are reset to the whole file so that only the markers choose the section.
  page.SetBeginMarker("[3");
  page.SetEndMarker("[4");
  ASSERT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "3\n");
  // With the same markers, the new file gives its own section, so positions found in the old file
  // are not reused.
  ASSERT_EQ(page.SetFile(second.c_str()), 0);
  ASSERT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "three\n");
}

// None of the three markers is in "x\n", so each section falls back to the whole file and x is
// printed three times.
TEST_F(RenderTest, WithoutMarkerLinesEverySectionIsTheWholeFile) {
  comHtmlTemplate page;
  ASSERT_EQ(page.SetFile(Write("x\n").c_str()), 0);
  std::string all;
  page.SetEndMarker("<!--meta_s-->");
  ASSERT_EQ(Render(&page), 0);
  all += out_;
  page.SetBeginMarker("<!--meta_e-->");
  page.SetEndMarker("<!--css_s-->");
  ASSERT_EQ(Render(&page), 0);
  all += out_;
  page.SetBeginMarker("<!--css_e-->");
  page.SetEndMarker(nullptr);
  ASSERT_EQ(Render(&page), 0);
  EXPECT_EQ(all + out_, "x\nx\nx\n");
}

// SetFile replaces the loaded content: the second Render prints the new file, not the old one.
TEST_F(RenderTest, SetFileReleasesTheContent) {
  comHtmlTemplate page;
  ASSERT_EQ(page.SetFile(Write("one\n", "a.html").c_str()), 0);
  ASSERT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "one\n");
  std::string b = Write("two\n", "b.html");
  ASSERT_EQ(page.SetFile(b.c_str()), 0);
  ASSERT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "two\n");
  // Reset forgets the file and the variables.
  ASSERT_EQ(page.SetVariable("v", "1", 0), 0);
  // After Reset(0) no variables are left, since RemoveVariables(nullptr) counts 0 removed, and
  // Render has no file.
  ASSERT_EQ(page.Reset(0), 0);
  EXPECT_EQ(page.RemoveVariables(nullptr), 0);
  EXPECT_EQ(Render(&page), kRenderNoFile);
}

TEST_F(RenderTest, MarkersAreCutWithoutSplittingACharacter) {
  // 126 ASCII bytes and a 3-byte character: the cut at 127 bytes drops the
  // whole character.
  std::string marker = std::string(126, 'm') + "\xE3\x81\x82" + "tail";
  comHtmlTemplate page;
  ASSERT_EQ(page.SetFile(Write("a\n" + std::string(126, 'm') + "x\nb\n").c_str()), 0);
  page.SetBeginMarker(marker.c_str());
  EXPECT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, "b\n");
}

// The six-byte template holds a NUL at index 1; conversion goes past it, so $v$ is still replaced
// and the output is the four bytes "a\0x\n".
TEST_F(RenderTest, NulBytesInATemplateAreCopied) {
  comHtmlTemplate page;
  ASSERT_EQ(page.SetVariable("v", "x", 0), 0);
  ASSERT_EQ(page.SetFile(Write(std::string("a\0$v$\n", 6)).c_str()), 0);
  EXPECT_EQ(Render(&page), 0);
  EXPECT_EQ(out_, std::string("a\0x\n", 4));
}

// ---- Variables -------------------------------------------------------------

TEST(ComHtmlTemplateTest, Substitution) {
  // 600 bytes is longer than any name the page accepts, so the whole "$nnn...$" stays as it is.
  std::string longName(600, 'n');
  RunCases({
      {"found", "a $x$ b", {{"x", "1", 0}}, "a 1 b"},
      {"missing stays", "a $missing$ b", {{"x", "1", 0}}, "a $missing$ b"},
      {"lone $ at the end is dropped", "cost 5$", {}, "cost 5"},
      {"lone $ drops, the rest stays", "a $x$ b $ c", {{"x", "1", 0}}, "a 1 b  c"},
      {"not a name between two $", "US$ 5 and $ 6", {}, "US$ 5 and $ 6"},
      {"scan resumes after the pair", "$x$y$", {{"x", "1", 0}}, "1y"},
      {"empty name", "a$$b", {}, "a$$b"},
      {"exact case", "$Name$ $name$ $NAME$", {{"name", "v", 0}}, "$Name$ v $NAME$"},
      {"first entry wins", "$x$", {{"x", "first", 0}, {"x", "second", 0}}, "first"},
      {"values are not scanned again", "$a$$b$", {{"a", "$b$", 0}, {"b", "B", 0}}, "$b$B"},
      {"absent value is empty", "[$x$]", {{"x", nullptr, 1}}, "[]"},
      {"mode 0 unchanged", "$x$", {{"x", "<b>&\"", 0}}, "<B>&\""},
      {"mode 1 markup", "$x$", {{"x", "<b>&\"' \n", 1}}, "&lt;b&gt;&amp;&quot;' \n"},
      {"mode 2 text", "$x$", {{"x", "a  b\r\nc", 2}}, "a&nbsp;&nbsp;b<BR>\nc"},
      {"mode 3 links", "$x$", {{"x", "see http://h/p?a=1&b=2", 3}},
       "see&nbsp;<A HREF=\"http://h/p?a=1&b=2\" TARGET=\"new\">http://h/p?a=1&amp;b=2</A>"},
      {"over-long name is no name", "$" + longName + "$", {}, "$" + longName + "$"},
      {"LL without a language list is a variable", "$LLok$", {{"LLok", "v", 0}}, "v"},
  });
}

// AddText's first argument is the name after "LL", and the second is the text put in the page.
TEST(ComHtmlTemplateTest, LanguageList) {
  CMSList texts;
  ASSERT_EQ(texts.AddText("ok", "OK & go"), 0);
  ASSERT_EQ(texts.AddText("title", "Title"), 0);
  std::vector<Var> vars = {{"LLok", "variable", 0}, {"x", "1", 0}};
  // With a list set, "$LL...$" comes from the list even when a variable LLok exists; text from the
  // list is not escaped ("OK & go"); a name not in the list gives the name itself ("cancel", "x");
  // and "$LL$" gives nothing.
  EXPECT_EQ(Convert("$LLok$|$LLtitle$|$LLcancel$|$LL$|$x$|$LLx$", vars, false, &texts),
                    "OK & go|Title|cancel||1|x");
  // A NAME= names variables only, never language texts.
  EXPECT_EQ(Convert("<INPUT TYPE=text NAME=LLok>", {}, false, &texts), "<INPUT TYPE=text NAME=LLok>");
}

// Null and empty names are refused, and RemoveVariables answers how many entries it removed, which
// counts duplicates.
TEST(ComHtmlTemplateTest, VariablesListOperations) {
  comHtmlTemplate page;
  EXPECT_EQ(page.SetVariable(nullptr, "v", 0), kRenderBadArg);
  EXPECT_EQ(page.SetVariable("", "v", 0), kRenderBadArg);
  ASSERT_EQ(page.SetVariable("a", "1", 0), 0);
  ASSERT_EQ(page.SetVariable("b", "2", 0), 0);
  ASSERT_EQ(page.SetVariable("a", "3", 0), 0);
  // "a" was set twice, so two entries go; a second removal finds none and answers 0.
  EXPECT_EQ(page.RemoveVariables("a"), 2);
  EXPECT_EQ(page.RemoveVariables("a"), 0);
  std::string text = "$a$$b$";
  HtmlTemplateBuffer out;
  ASSERT_EQ(page.ConvertPage(text.data(), text.size(), &out), 0);
  EXPECT_STREQ(out.text, "$a$2");
  free(out.text);
  // A null name removes all entries; only "b" was left, hence 1.
  EXPECT_EQ(page.RemoveVariables(nullptr), 1);

  // Many names, set again after a page was made: the first entry still wins
  // and later names are found.
  std::string many;
  std::string want;
  // 300 names are enough to test that all are still found when set after a page was already made.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(page.SetVariable(("n" + std::to_string(i)).c_str(), std::to_string(i).c_str(), 0), 0);
    many += "$n" + std::to_string(i) + "$,";
    want += std::to_string(i) + ",";
  }
  ASSERT_EQ(page.ConvertPage(many.data(), many.size(), &out), 0);
  EXPECT_EQ(std::string(out.text), want);
  free(out.text);
  ASSERT_EQ(page.SetVariable("n7", "again", 0), 0);
  ASSERT_EQ(page.SetVariable("late", "L", 0), 0);
  EXPECT_EQ(page.RemoveVariables("n8"), 1);
  // The 18 bytes are "$n7$", "$n8$", "$late$" and "$n\0$"; the last holds a NUL, so it matches no
  // variable and stays. The output is 10 bytes: "7", "$n8$" (removed), "L" and "$n\0$".
  text = std::string("$n7$$n8$$late$$n\0$", 18);
  ASSERT_EQ(page.ConvertPage(text.data(), text.size(), &out), 0);
  EXPECT_EQ(std::string(out.text, out.length), std::string("7$n8$L$n\0$", 10));
  free(out.text);
}

// ---- Tag case --------------------------------------------------------------

TEST(ComHtmlTemplateTest, TagCase) {
  // Tag and attribute names are upper-cased; attribute values and text outside tags keep their
  // case.
  RunCases({
      {"names up, values keep", "<input type=text name=q value=Old>", {},
       "<INPUT TYPE=text NAME=q VALUE=Old>"},
      {"quoted values keep", "<a href=\"x.html\" title=\"a b\" class=c>t</a>", {},
       "<A HREF=\"x.html\" TITLE=\"a b\" CLASS=c>t</A>"},
      {"text outside tags keeps", "one <b>two</b> \"three\" x=y", {}, "one <B>two</B> \"three\" x=y"},
      {"a blank ends a value", "<p x=a b>", {}, "<P X=a B>"},
      {"a line feed ends a value", "<p x=a\nb>", {}, "<P X=a\nB>"},
      {"a quote left open ends at the next tag", "<p title=\"x>y\"<b>", {}, "<P TITLE=\"x>y\"<B>"},
  });
  // With keep case, tags are not upper-cased; refills still find NAME, TYPE and VALUE only when
  // written in upper case.
  RunCases({{"keep case", "<input type=text name=q>", {{"q", "v", 0}}, "<input type=text name=q>"},
            {"keep case refills upper-case tags", "<INPUT TYPE=text NAME=q>", {{"q", "v", 0}},
             "<INPUT VALUE=\"v\"  TYPE=text NAME=q>"},
            {"keep case: lower-case attribute names are no match", "<INPUT type=text name=q>",
             {{"q", "v", 0}}, "<INPUT type=text name=q>"}},
           true);
}

// ---- Refills ---------------------------------------------------------------

TEST(ComHtmlTemplateTest, InputRefill) {
  // Mode 1 for every case: as the hostile-value test shows, a refill escapes the same way whatever
  // the mode.
  std::vector<Var> q = {{"q", "new", 1}};
  // A replaced value is written as VALUE="new" followed by a space and then whatever came after
  // the old value. Without an old value, VALUE="new" plus a space goes right after "<INPUT",
  // before the blank that was already there, which gives two spaces.
  RunCases({
      {"unquoted value", "<input type=text name=q value=old>", q, "<INPUT TYPE=text NAME=q VALUE=\"new\" >"},
      {"quoted value with blanks", "<INPUT TYPE=\"text\" NAME=\"q\" VALUE=\"old one\" SIZE=5>", q,
       "<INPUT TYPE=\"text\" NAME=\"q\" VALUE=\"new\"  SIZE=5>"},
      {"no value", "<INPUT TYPE=text NAME=q>", q, "<INPUT VALUE=\"new\"  TYPE=text NAME=q>"},
      {"no type", "<INPUT NAME=q>", q, "<INPUT VALUE=\"new\"  NAME=q>"},
      {"hidden", "<INPUT TYPE=hidden NAME=q VALUE=\"\">", q, "<INPUT TYPE=hidden NAME=q VALUE=\"new\" >"},
      {"unclosed quote: dropped up to the tag's end", "<INPUT TYPE=text NAME=q VALUE=\"old>", q,
       "<INPUT TYPE=text NAME=q VALUE=\"new\" >"},
      {"blanks around =", "<INPUT NAME=q VALUE = 'old' X>", q, "<INPUT NAME=q VALUE = \"new\"  X>"},
      {"a VALUE without = is no value", "<INPUT NAME=q VALUE>", q, "<INPUT VALUE=\"new\"  NAME=q VALUE>"},
      {"not a variable", "<INPUT TYPE=text NAME=x VALUE=\"old\">", q, "<INPUT TYPE=text NAME=x VALUE=\"old\">"},
      {"names compared exactly", "<INPUT TYPE=text NAME=Q>", q, "<INPUT TYPE=text NAME=Q>"},
      // Without ">" the tag ends at the line end (and the case rule runs on).
      {"tag without >", "x <INPUT NAME=q\ny", q, "x <INPUT VALUE=\"new\"  NAME=q\nY"},
      {"checkbox 1 adds CHECKED", "<INPUT TYPE=checkbox NAME=c VALUE=1>", {{"c", "1", 0}},
       "<INPUT CHECKED TYPE=checkbox NAME=c VALUE=1>"},
      {"checkbox 1 keeps CHECKED", "<INPUT TYPE=checkbox NAME=c CHECKED>", {{"c", "1", 0}},
       "<INPUT TYPE=checkbox NAME=c CHECKED>"},
      {"checkbox 0 drops CHECKED", "<INPUT TYPE=checkbox NAME=c CHECKED VALUE=1>", {{"c", "0", 0}},
       "<INPUT TYPE=checkbox NAME=c VALUE=1>"},
      {"checkbox drops CHECKED=value too", "<INPUT TYPE=CheckBox NAME=c CHECKED=\"checked\">", {{"c", "", 0}},
       "<INPUT TYPE=CheckBox NAME=c>"},
      {"checkbox type in any case", "<input type=\"CHECKBOX\" name=c>", {{"c", "1", 0}},
       "<INPUT CHECKED TYPE=\"CHECKBOX\" NAME=c>"},
      {"radio", "<INPUT TYPE=radio NAME=r VALUE=a CHECKED><INPUT TYPE=radio NAME=r VALUE=\"b\">",
       {{"r", "b", 0}}, "<INPUT TYPE=radio NAME=r VALUE=a><INPUT CHECKED TYPE=radio NAME=r VALUE=\"b\">"},
      {"radio compares the whole value", "<INPUT TYPE=radio NAME=r VALUE=ab>", {{"r", "a", 0}},
       "<INPUT TYPE=radio NAME=r VALUE=ab>"},
      {"CHECKED inside a value is no flag", "<INPUT TYPE=checkbox NAME=c TITLE=\" CHECKED\">", {{"c", "1", 0}},
       "<INPUT CHECKED TYPE=checkbox NAME=c TITLE=\" CHECKED\">"},
      // A NAME= inside a longer attribute name or inside a value names nothing.
      {"FILENAME= is not NAME=", "<INPUT TYPE=text FILENAME=q NAME=x>", q, "<INPUT TYPE=text FILENAME=q NAME=x>"},
      {"NAME= inside a value", "<INPUT TYPE=text TITLE=\"NAME=q\" NAME=x>", q,
       "<INPUT TYPE=text TITLE=\"NAME=q\" NAME=x>"},
  });
}

// The variable holds a 1-based option number: "2" marks the second OPTION SELECTED and drops
// SELECTED from the others.
TEST(ComHtmlTemplateTest, SelectAndOptionRefill) {
  const std::string select =
      "<select name=s>\n<option value=a selected>A\n<option value=b>B\n<option value=c>C\n</select>";
  // A value that is not a number, or one too large, matches no option, so every option loses
  // SELECTED; "-" and an unknown name keep what the template marked.
  RunCases({
      {"second option", select, {{"s", "2", 0}},
       "<SELECT NAME=s>\n<OPTION VALUE=a>A\n<OPTION SELECTED VALUE=b>B\n<OPTION VALUE=c>C\n</SELECT>"},
      {"not a variable keeps the template's choice", select, {},
       "<SELECT NAME=s>\n<OPTION VALUE=a SELECTED>A\n<OPTION VALUE=b>B\n<OPTION VALUE=c>C\n</SELECT>"},
      {"\"-\" keeps the template's choice", select, {{"s", "-", 0}},
       "<SELECT NAME=s>\n<OPTION VALUE=a SELECTED>A\n<OPTION VALUE=b>B\n<OPTION VALUE=c>C\n</SELECT>"},
      {"not a number chooses none", select, {{"s", "b", 0}},
       "<SELECT NAME=s>\n<OPTION VALUE=a>A\n<OPTION VALUE=b>B\n<OPTION VALUE=c>C\n</SELECT>"},
      {"a huge number chooses none", select, {{"s", "99999999999999999999999", 0}},
       "<SELECT NAME=s>\n<OPTION VALUE=a>A\n<OPTION VALUE=b>B\n<OPTION VALUE=c>C\n</SELECT>"},
      {"options on one line with end tags", "<SELECT NAME=s><OPTION>A</OPTION><OPTION>B</OPTION></SELECT>",
       {{"s", "2", 0}}, "<SELECT NAME=s><OPTION>A</OPTION><OPTION SELECTED>B</OPTION></SELECT>"},
      {"counting restarts at each SELECT",
       "<SELECT NAME=s><OPTION>A<OPTION>B</SELECT><SELECT NAME=t><OPTION>C<OPTION SELECTED>D</SELECT>",
       {{"s", "1", 0}, {"t", "1", 0}},
       "<SELECT NAME=s><OPTION SELECTED>A<OPTION>B</SELECT><SELECT NAME=t><OPTION SELECTED>C<OPTION>D</SELECT>"},
      {"a SELECT without variable clears the choice",
       "<SELECT NAME=s><OPTION>A</SELECT><SELECT NAME=u><OPTION>B<OPTION SELECTED>C</SELECT>", {{"s", "1", 0}},
       "<SELECT NAME=s><OPTION SELECTED>A</SELECT><SELECT NAME=u><OPTION>B<OPTION SELECTED>C</SELECT>"},
  });
}

TEST(ComHtmlTemplateTest, TextareaRefill) {
  // The refill starts with a line feed before the value, because a browser drops one right after
  // the start tag; everything up to the end tag is replaced, controls included.
  std::vector<Var> t = {{"t", "new\ntext", 1}};
  RunCases({
      {"old content goes", "<textarea name=t rows=3>old\n<b>text</b></textarea>!", t,
       "<TEXTAREA NAME=t ROWS=3>\nnew\ntext</TEXTAREA>!"},
      {"not a variable keeps its content", "<TEXTAREA NAME=u>old</TEXTAREA>", t, "<TEXTAREA NAME=u>old</TEXTAREA>"},
      {"two areas", "<TEXTAREA NAME=t>a</TEXTAREA><TEXTAREA NAME=u>b</TEXTAREA>", t,
       "<TEXTAREA NAME=t>\nnew\ntext</TEXTAREA><TEXTAREA NAME=u>b</TEXTAREA>"},
      {"controls inside the old content go with it", "<TEXTAREA NAME=t><INPUT NAME=q></TEXTAREA>", t,
       "<TEXTAREA NAME=t>\nnew\ntext</TEXTAREA>"},
      // The section ends inside the area: the text after its last "<" stays.
      {"section ends inside", "<TEXTAREA NAME=t>old<b>x", t, "<TEXTAREA NAME=t>\nnew\ntext<B>x"},
  });
}

// ---- Escaping of hostile values ----------------------------------------------

// No value can end the attribute or element it is refilled into, whatever
// mode it was set with: only the mode of "$name$" is the caller's choice.
TEST(ComHtmlTemplateTest, HostileValuesInRefillsStayInert) {
  // Each value is refilled into both an attribute and a TEXTAREA and checked in all four modes:
  // the expected text is the same for every mode, because refills escape the value as it was
  // given.
  const std::string tmpl = "<INPUT TYPE=text NAME=q VALUE=\"\"><TEXTAREA NAME=q>x</TEXTAREA>";
  struct {
    const char* value;
    const char* escaped;
  } values[] = {
      {"\"><script>alert(1)</script>", "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"x\" onfocus=\"alert(1)\" autofocus=\"", "x&quot; onfocus=&quot;alert(1)&quot; autofocus=&quot;"},
      {"</TEXTAREA><script>alert(1)</script>", "&lt;/TEXTAREA&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"a&amp;b", "a&amp;amp;b"},
      {"see http://h/\" x", "see http://h/&quot; x"},
      {"a  b\nc", "a  b\nc"},
      {"\xE3\"\xE3<", "\xE3&quot;\xE3&lt;"},  // a stray lead byte takes no quote along
  };
  // For example, "a  b\nc" stays without &nbsp; or <BR> even in mode 2, and "a&amp;b" is escaped
  // again to "a&amp;amp;b".
  for (const auto& v : values) {
    for (int mode = 0; mode <= 3; ++mode) {
      std::string want = std::string("<INPUT TYPE=text NAME=q VALUE=\"") + v.escaped +
                         "\" ><TEXTAREA NAME=q>\n" + v.escaped + "</TEXTAREA>";
      EXPECT_EQ(Convert(tmpl, {{"q", v.value, mode}}), want) << v.value << " mode " << mode;
    }
  }
}

// Regression: VALUE= found inside another attribute's value let a refill end
// that value and put the request's text among the attributes.
TEST(ComHtmlTemplateTest, RefillIsNotMisledByAttributeLookalikesInValues) {
  // t is substituted into TITLE, so the template ends up with "VALUE=y" inside another attribute's
  // value; the refill must still find q's real VALUE.
  std::vector<Var> vars = {{"t", "x VALUE=y", 1}, {"q", "a onfocus=alert(1) autofocus", 1}};
  EXPECT_EQ(Convert("<INPUT TYPE=text TITLE=\"$t$\" NAME=q VALUE=\"\">", vars),
            "<INPUT TYPE=text TITLE=\"x VALUE=y\" NAME=q VALUE=\"a onfocus=alert(1) autofocus\" >");
  // The same with the value lookalike in single quotes, and after a vertical
  // tab (no attribute separator for a browser).
  EXPECT_EQ(Convert("<INPUT TYPE=text TITLE='$t$' NAME=q>", vars),
            "<INPUT VALUE=\"a onfocus=alert(1) autofocus\"  TYPE=text TITLE='x VALUE=y' NAME=q>");
  // A vertical tab does not split attributes, so "a\vVALUE=b" is all one TITLE value, q has no
  // VALUE, and the refill is inserted after "<INPUT".
  EXPECT_EQ(Convert("<INPUT TYPE=text NAME=q TITLE=a\vVALUE=b>", vars),
            "<INPUT VALUE=\"a onfocus=alert(1) autofocus\"  TYPE=text NAME=q TITLE=a\vVALUE=b>");
}

// ---- UTF-8 -------------------------------------------------------------------

TEST(ComHtmlTemplateTest, Utf8CharactersStayWhole) {
  // Characters whose bytes, read without their high bit, are "<" (ー: E3 83
  // BC), ">" (ｾ: EF BD BE), "$" (¤: C2 A4) or letters (ｚ: EF BD 9A, က: E1 80 80).
  RunCases({
      {"in tags and text", "<p ｚーက>ー¤ｾ</p>", {}, "<P ｚーက>ー¤ｾ</P>"},
      {"in names and values", "$名前$<input type=text name=名 value=ー>", {{"名前", "値¤", 1}, {"名", "ｚ¤ー", 1}},
       "値¤<INPUT TYPE=text NAME=名 VALUE=\"ｚ¤ー\" >"},
      {"in a TEXTAREA value", "<TEXTAREA NAME=t>ｾ</TEXTAREA>", {{"t", "ー<ｾ", 0}},
       "<TEXTAREA NAME=t>\nー&lt;ｾ</TEXTAREA>"},
      {"an incomplete character at the end", "ab\xE3\x81", {}, "ab\xE3\x81"},
      // Regression: a lead byte without its continuation bytes hid the
      // "<", "$" or quote after it, which a browser does see.
      {"stray lead byte before a tag", "\xE3<input type=text name=q>", {{"q", "v", 0}},
       "\xE3<INPUT VALUE=\"v\"  TYPE=text NAME=q>"},
      {"stray lead byte before a variable", "\xF0$q$", {{"q", "v", 0}}, "\xF0v"},
      {"stray lead byte before a closing quote", "<p title=\"\xE3\" class=x>", {}, "<P TITLE=\"\xE3\" CLASS=x>"},
  });
}

// The renderer's steps, which it keeps to itself and derived renderers.
class RendererSteps : public comHtmlTemplate {
 public:
  using comHtmlTemplate::AppendText;
  using comHtmlTemplate::CharLength;
  using comHtmlTemplate::FindChar;
  using comHtmlTemplate::GrowBuffer;
};

// The expected lengths come from the lead byte: continuation bytes, 0xC0 to 0xC1, 0xF5 and 0xFE
// give 1, while 0xF8 and 0xFC give 5 and 6.
TEST(ComHtmlTemplateTest, CharLengthAndFindChar) {
  RendererSteps page;
  struct {
    unsigned char byte;
    int length;
  } lengths[] = {{'a', 1}, {0x7F, 1}, {0x80, 1}, {0xC1, 1}, {0xC2, 2}, {0xDF, 2}, {0xE0, 3},
                 {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 1}, {0xF8, 5}, {0xFC, 6}, {0xFE, 1}};
  for (const auto& l : lengths) EXPECT_EQ(page.CharLength(l.byte), l.length) << int(l.byte);
  // The bytes are "ab" at 0 to 1, a 2-byte character at 2 to 3, a 3-byte character at 4 to 6, and
  // then '$' at 7.
  const std::string text = "ab\xC2\xA4\xE3\x83\xBC$x";
  EXPECT_EQ(page.FindChar(text.data(), text.size(), '$'), text.data() + 7);
  // FindChar steps over whole characters, so a continuation byte is never found, but a lead byte
  // is found where its character starts.
  EXPECT_EQ(page.FindChar(text.data(), text.size(), '\xA4'), nullptr);  // inside a character
  EXPECT_EQ(page.FindChar(text.data(), text.size(), '\xC2'), text.data() + 2);
  // With a length of 7 the search ends before '$'.
  EXPECT_EQ(page.FindChar(text.data(), 7, '$'), nullptr);
}

// ---- Buffers and failures ----------------------------------------------------

TEST(ComHtmlTemplateTest, Buffers) {
  RendererSteps page;
  HtmlTemplateBuffer buffer;
  ASSERT_EQ(page.AppendText(&buffer, "abc", 3), 0);
  // Capacity grows to twice the added length plus the old capacity: 2*(3+0)=6 here. Appending 6
  // more gives 2*(6+6)=24, and GrowBuffer(0) then gives 2*(0+24)=48.
  ASSERT_EQ(buffer.capacity, 6u);  // twice (length + capacity)
  ASSERT_EQ(page.AppendText(&buffer, "defghi", 6), 0);
  EXPECT_STREQ(buffer.text, "abcdefghi");
  EXPECT_EQ(buffer.capacity, 24u);
  ASSERT_EQ(page.GrowBuffer(&buffer, 0), 0);
  EXPECT_EQ(buffer.capacity, 48u);
  EXPECT_EQ(page.GrowBuffer(&buffer, 9), kRenderBadArg);  // would lose the NUL
  // The refused grow leaves both the text and the buffer in place.
  EXPECT_STREQ(buffer.text, "abcdefghi");
  free(buffer.text);
  EXPECT_EQ(page.AppendText(nullptr, "a", 1), kRenderBadArg);
  EXPECT_EQ(page.ConvertPage("a", 1, nullptr), kRenderBadArg);
  HtmlTemplateBuffer empty;
  // Empty input succeeds but allocates nothing, so callers must handle a null text.
  EXPECT_EQ(page.ConvertPage("", 0, &empty), 0);
  EXPECT_EQ(empty.text, nullptr);
}

TEST_F(RenderTest, FileErrors) {
  comHtmlTemplate page;
  // SetFile only records the path: a missing file fails at Render with kRenderOpen, and a
  // directory fails when read with kRenderRead.
  EXPECT_EQ(Render(&page), kRenderNoFile);
  ASSERT_EQ(page.SetFile((dir_ / "missing.html").c_str()), 0);
  EXPECT_EQ(Render(&page), kRenderOpen);
  ASSERT_EQ(page.SetFile(dir_.path().c_str()), 0);
  EXPECT_EQ(Render(&page), kRenderRead);
  // A sparse file of 2147483647 bytes is refused before anything is read.
  std::string huge = dir_ / "huge.html";
  int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // ftruncate makes a sparse file of INT_MAX bytes, so the test costs no disk space; the size
  // check must refuse it before any output.
  ASSERT_EQ(ftruncate(fd, INT_MAX), 0);
  close(fd);
  ASSERT_EQ(page.SetFile(huge.c_str()), 0);
  EXPECT_EQ(Render(&page), kRenderTooLarge);
  EXPECT_EQ(out_, "");
}

// A path longer than the field is refused rather than cut to another file's.
TEST_F(RenderTest, OverlongPathIsRefused) {
  // A valid file is set first, so the following refusal can be seen to clear it (Render answers
  // kRenderNoFile).
  std::string path = Write("x");
  comHtmlTemplate page;
  ASSERT_EQ(page.SetFile(path.c_str()), 0);
  std::string longPath = dir_.path() + "/" + std::string(1100, 'a') + "/../page.html";
  EXPECT_EQ(page.SetFile(longPath.c_str()), kRenderBadArg);
  EXPECT_EQ(Render(&page), kRenderNoFile);
  // A path of exactly kPathMax bytes is still accepted, and SetFile(nullptr) succeeds and clears
  // the file.
  EXPECT_EQ(page.SetFile(std::string(comHtmlTemplate::kPathMax, '/').c_str()), 0);
  EXPECT_EQ(page.SetFile(nullptr), 0);
  EXPECT_EQ(Render(&page), kRenderNoFile);
}

TEST_F(RenderTest, OutputFailureIsReported) {
  comHtmlTemplate page;
  ASSERT_EQ(page.SetFile(Write(std::string(200000, 'x')).c_str()), 0);
  // Flushing before stdout is swapped keeps earlier buffered output from being written to
  // /dev/full.
  fflush(stdout);
  int saved = dup(1);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Every write to /dev/full fails, so Render must report kRenderWrite rather than succeed.
  dup2(full, 1);
  int rc = page.Render();
  fflush(stdout);
  // clearerr and the restored descriptor keep the failure from affecting later tests' output.
  clearerr(stdout);
  dup2(saved, 1);
  close(saved);
  close(full);
  EXPECT_EQ(rc, kRenderWrite);
}

// Out of memory answers a code and writes nothing of the section.
TEST_F(RenderTest, OutOfMemoryAnswersCodes) {
  if (testutil::kUnderSanitizer) GTEST_SKIP() << "address-space limits do not work with ASan";
  // The child runs with 64 MiB of address space; the 40 MiB template must be converted, so the
  // conversion cannot fit.
  constexpr size_t kRoom = 64u << 20;
  std::string big = Write(std::string(40u << 20, '<') + "$v$", "big.html");
  std::string outPath = dir_ / "out";
  // The child returns the negated code, and exit statuses 200 to 202 mark a failed setup;
  // WEXITSTATUS keeps only 0 to 255, so the comparisons hold only while the negated codes fall in
  // that range.
  int status = testutil::RunWithAddressLimit(kRoom, [&] {
    int out = open(outPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0) return 200;
    comHtmlTemplate page;
    if (page.SetVariable("v", "x", 0) != 0 || page.SetFile(big.c_str()) != 0) return 201;
    return -page.Render();
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), -kRenderNoMemory);
  // The out file stays empty: a section that runs out of memory writes nothing at all, not just
  // part of it.
  EXPECT_EQ(testutil::ReadFile(outPath), "");

  status = testutil::RunWithAddressLimit(kRoom, [&] {
    std::string value(20u << 20, ' ');  // mode 2 needs eight times that
    comHtmlTemplate page;
    return -page.SetVariable("v", value.c_str(), 2);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), -kRenderNoMemory);

  // The variables list's own failure is handed on as it is.
  status = testutil::RunWithAddressLimit(kRoom, [&] {
    comHtmlTemplate page;
    // Setup must succeed (a failure shows up as 202), so that the later failure comes from
    // SetVariable itself.
    if (page.Reset(1 << 28) != 0) return 202;
    return -page.SetVariable("v", "x", 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), -kListNoSlots);
}

}  // namespace
