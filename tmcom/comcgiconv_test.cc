/*
 * Tests for OutputTemplateFile, each writing a template into a temporary directory, running it
 * with standard output captured, and checking both the return code and the exact bytes written.
 * The fixture resets the module-wide state before every test, because the radio group and the
 * read-only list otherwise carry from one run into the next, which one test relies on within
 * itself. Vars holds the parallel lists of one run, and an empty verbatim or editable list is
 * passed as null, which selects the "no list" behaviour.
 */
#include "tmcom/comcgiconv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmsbase/cmslog.h"
#include "testutil/testutil.h"
#include "tmcom/tmerr.h"

namespace {

// The name and text pointers are not owned; they must outlive the Render call that uses them,
// which string literals and kLongValue do.
struct Vars {
  std::vector<const char*> names;
  std::vector<TemplateValue> values;
  std::vector<int> verbatim;  // empty: no list
  std::vector<int> editable;  // empty: no list
};

// Builds a Vars of text-only variables whose callbacks are all null; a null entry in texts gives
// an absent value, which fails the run when the variable is used.
Vars Text(std::vector<const char*> names, std::vector<const char*> texts, std::vector<int> verbatim = {},
          std::vector<int> editable = {}) {
  Vars v;
  v.names = names;
  for (const char* t : texts) v.values.push_back(TemplateValue{t, nullptr});
  v.verbatim = verbatim;
  v.editable = editable;
  return v;
}

const std::string kOn = "<IMG src=\"/kulimage/common/";
// The image tag a read-only checkbox or radio button is expected to become, e.g. Img("radio_on").
std::string Img(const char* gif) {
  return kOn + gif + ".gif\" width=\"12\" height=\"12\" border=\"0\">";
}
// The hidden input expected beside a read-only control, carrying the control's value as already
// converted.
std::string Hidden(const char* name, const char* value) {
  return std::string("<INPUT type=\"hidden\" name=\"") + name + "\" value=\"" + value + "\">";
}

class TemplateTest : public ::testing::Test {
 protected:
  // Runs inside one test share this state; the radio test calls ResetTemplateState again itself
  // when it needs a fresh group.
  void SetUp() override { ResetTemplateState(); }

  // first and last default to -1, which means the whole file; page.html is overwritten on every
  // call.
  int Render(const std::string& text, const Vars& v, int first = -1, int last = -1) {
    std::string path = dir_ / "page.html";
    testutil::WriteFile(path, text);
    testutil::CaptureStdout capture;
    int rc = OutputTemplateFile(path.c_str(), v.names.data(), v.values.data(),
                                v.verbatim.empty() ? nullptr : v.verbatim.data(),
                                static_cast<int>(v.names.size()), first, last,
                                v.editable.empty() ? nullptr : v.editable.data());
    // Stopping the capture here makes out_ hold exactly this run's output and nothing from earlier
    // runs.
    out_ = capture.Stop();
    return rc;
  }

  testutil::TempDir dir_;
  std::string out_;
};

TEST_F(TemplateTest, Variables) {
  struct Case {
    const char* text;
    Vars vars;
    const char* want;
  } cases[] = {
      {"<a href=\"$docroot$/x\">\n", Text({"docroot"}, {"/zemta"}, {0}), "<a href=\"/zemta/x\">\n"},
      {"$DocRoot$ $docroot$\n", Text({"docroot"}, {"a<b  c"}, {0}), "a&#60;b&#160; c a&#60;b&#160; c\n"},
      {"$docroot$\n", Text({"docroot"}, {"a<b"}, {1}), "a<b\n"},
      {"$docroot$\n", Text({"docroot"}, {"a<b"}), "a<b\n"},  // no verbatim list: unchanged
      {"$d$\n", Text({"d"}, {"see http://x/"}, {0}),
       "see <a href=\"http://x/\" target=\"new\">http://x/</a>\n"},
      {"US$ 5 and $ 6\n", Text({"docroot"}, {"V"}, {1}), "US$ 5 and $ 6\n"},
      {"$x$y$\n", Text({"y"}, {"V"}, {1}), "$x$y$\n"},  // only "x" is tried
      {"$x$y$\n", Text({"x"}, {"V"}, {1}), "Vy$\n"},
      {"a$\n", Text({"a"}, {"V"}, {1}), "a$\n"},
      {"a$", Text({"a"}, {"V"}, {1}), "a$"},
      {"$a$$a$\n\n$a$", Text({"a"}, {"V"}, {1}), "VV\n\nV"},
      {"no tags at all\r\n", Text({}, {}), "no tags at all\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.text, c.vars), 0) << c.text;
    EXPECT_EQ(out_, c.want) << c.text;
  }
}

// Lines are counted from 1 and both ends are inclusive: 3 to 5 writes "3 V", "4", "5".
TEST_F(TemplateTest, FirstAndLastLine) {
  std::string text = "1\n2\n3 $v$\n4\n5\n6\n";
  Vars v = Text({"v"}, {"V"}, {1});
  EXPECT_EQ(Render(text, v, 3, 5), 0);
  EXPECT_EQ(out_, "3 V\n4\n5\n");
  EXPECT_EQ(Render(text, v, -7, 0), 0);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Render(text, v, 6, -1), 0);
  EXPECT_EQ(out_, "6\n");
}

TEST_F(TemplateTest, LongLinesArriveInPiecesAndNothingIsLost) {
  // 5117 a's plus "$v" fill a 5119-byte piece exactly, so the piece ends inside "$v$" and the
  // final "$" opens the next piece.
  std::string line = std::string(5117, 'a') + "$v$" + std::string(6000, 'b') + "\n";
  Vars v = Text({"v"}, {"V"}, {1});
  EXPECT_EQ(Render(line + "$v$\n", v), 0);
  // The variable is cut by the piece boundary, so it stays as text.
  EXPECT_EQ(out_, line + "V\n");
  // lastLine 1 stops after the first 5119-byte piece, which shows that each piece counts as a line
  // for firstLine and lastLine.
  EXPECT_EQ(Render(line, v, 1, 1), 0);
  EXPECT_EQ(out_, line.substr(0, 5119));
}

// Lines are handed out where they lie in the read buffer; a line across the
// end of what one read brought (a template over 64 KB, or a pipe, whose size
// is not known) must come out whole all the same.
TEST_F(TemplateTest, LinesAcrossReadsComeOutWhole) {
  std::string text;
  std::string want;
  // Pads of 0 to 96 x's shift where each line ends relative to the read boundaries, and the loop
  // runs past 70000 bytes so more than one read is needed.
  for (int i = 0; text.size() < 70000; ++i) {
    std::string pad(static_cast<size_t>(i % 97), 'x');
    text += pad + "<b>$v$</b>" + std::to_string(i) + "\n";
    want += pad + "<b>V</b>" + std::to_string(i) + "\n";
  }
  // A line longer than a piece, across the second read, and a last line
  // without its line feed.
  text += std::string(70000, 'y') + "\n$v$";
  want += std::string(70000, 'y') + "\nV";
  Vars v = Text({"v"}, {"V"}, {1});
  EXPECT_EQ(Render(text, v), 0);
  EXPECT_EQ(out_, want);

  // The same text through a FIFO, whose size cannot be known before reading.
  std::string fifo = dir_ / "fifo.html";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The child writes and the parent reads; opening a FIFO blocks until the other end is opened
  // too, so the two meet inside OutputTemplateFile.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);
    // Small writes: the reader sees the template in many short reads.
    for (size_t at = 0; fd >= 0 && at < text.size(); at += 1000) {
      size_t n = text.size() - at < 1000 ? text.size() - at : 1000;
      if (write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) _exit(1);
    }
    // _exit skips the child's copy of the test framework's cleanup; a failed open exits with 1,
    // which the waitpid check below catches.
    _exit(fd >= 0 ? 0 : 1);
  }
  testutil::CaptureStdout capture;
  // v has a verbatim list {1}, so its data pointer is passed directly and the value goes in
  // unchanged.
  EXPECT_EQ(OutputTemplateFile(fifo.c_str(), v.names.data(), v.values.data(), v.verbatim.data(), 1, -1, -1,
                               nullptr),
            0);
  EXPECT_EQ(capture.Stop(), want);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(TemplateTest, UnopenableTemplatesWriteNothing) {
  Vars v = Text({"v"}, {"V"});
  testutil::CaptureStdout capture;
  // A missing file, a directory and a null path all give kTplOpen and write no byte.
  EXPECT_EQ(OutputTemplateFile((dir_ / "missing").c_str(), v.names.data(), v.values.data(), nullptr,
                               1, -1, -1, nullptr),
            kTplOpen);
  // Regression: a directory opens for reading on Linux and used to pass as an empty template.
  EXPECT_EQ(OutputTemplateFile(dir_.path().c_str(), v.names.data(), v.values.data(), nullptr, 1, -1,
                               -1, nullptr),
            kTplOpen);
  EXPECT_EQ(OutputTemplateFile(nullptr, v.names.data(), v.values.data(), nullptr, 1, -1, -1, nullptr),
            kTplOpen);
  EXPECT_EQ(capture.Stop(), "");
}

TEST_F(TemplateTest, OutputFailureIsReported) {
  std::string path = dir_ / "big.xml";
  // 200000 bytes are far more than stdio buffers, so writes to the full device fail while the run
  // is still going rather than only at a later flush.
  testutil::WriteFile(path, std::string(200000, 'x') + "\n");
  const char* names[] = {"docroot"};
  const char* values[] = {"/"};
  // Flushing first keeps output buffered earlier from landing on /dev/full once descriptor 1 is
  // swapped.
  fflush(stdout);
  int saved = dup(1);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, 1);
  int rc = OutputTemplateFile(path.c_str(), names, values, nullptr, 1, -1, -1, nullptr);
  fflush(stdout);
  // Clears the error flag the failed writes left on stdout, so later tests writing through it are
  // unaffected.
  clearerr(stdout);
  dup2(saved, 1);
  close(saved);
  close(full);
  EXPECT_EQ(rc, kTplWrite);
}

TEST_F(TemplateTest, FormFrameAndInputRefill) {
  struct Case {
    const char* text;
    const char* value;
    const char* want;
  } cases[] = {
      {"<FORM NAME=f ACTION=\"old.cgi\" METHOD=post>\n", "new.cgi",
       "<FORM NAME=f ACTION=\"new.cgi\" METHOD=post>\n"},
      {"<form name=\"f\">\n", "new.cgi", "<form name=\"f\" ACTION=\"new.cgi\">\n"},
      {"<FRAME NAME=f SRC=a.html>\n", "b.html", "<FRAME NAME=f SRC=\"b.html\">\n"},
      {"<INPUT type=\"text\" NAME=\"f\" VALUE=\"old\">\n", "a\"b", "<INPUT type=\"text\" NAME=\"f\" VALUE=\"a&#34;b\">\n"},
      {"<INPUT type=hidden NAME=f>x\n", "v", "<INPUT type=hidden NAME=f VALUE=\"v\">x\n"},
      {"<INPUT type=image NAME=f SRC=\"x.gif\">\n", "y.gif", "<INPUT type=image NAME=f SRC=\"y.gif\">\n"},
      // A quoted value is read only up to a blank; the rest of it stays.
      {"<INPUT type=text NAME=f VALUE=\"a b\">\n", "z", "<INPUT type=text NAME=f VALUE=\"z\"b\">\n"},
      // NAME= is a plain substring, so FILENAME= names a variable too.
      {"<INPUT type=file FILENAME=f>\n", "z", "<INPUT type=file FILENAME=f VALUE=\"z\">\n"},
      // Controls named by no variable are copied as they are.
      {"<INPUT type=text NAME=other VALUE=1><INPUT NAME=x>\n", "z", "<INPUT type=text NAME=other VALUE=1><INPUT NAME=x>\n"},
      {"<FORM ACTION=a>\n", "z", "<FORM ACTION=a>\n"},
      {"<INPUT type=text\n", "z", "<INPUT type=text\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.text, Text({"f"}, {c.value}, {0})), 0) << c.text;
    EXPECT_EQ(out_, c.want) << c.text;
  }
}

// With no verbatim list, a value of "1" checks the box and any other value clears it; removing an
// existing CHECKED leaves its blank behind.
TEST_F(TemplateTest, Checkbox) {
  struct Case {
    const char* text;
    const char* value;
    const char* want;
  } cases[] = {
      {"<INPUT type=\"checkbox\" NAME=\"c\" CHECKED>", "1", "<INPUT type=\"checkbox\" NAME=\"c\" CHECKED >"},
      {"<INPUT type=\"checkbox\" NAME=\"c\" CHECKED>", "0", "<INPUT type=\"checkbox\" NAME=\"c\" >"},
      {"<INPUT type=\"checkbox\" NAME=\"c\">", "1", "<INPUT type=\"checkbox\" NAME=\"c\" CHECKED>"},
      {"<INPUT type=\"checkbox\" NAME=\"c\">", "x", "<INPUT type=\"checkbox\" NAME=\"c\" >"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(std::string(c.text) + "\n", Text({"c"}, {c.value})), 0) << c.text;
    EXPECT_EQ(out_, std::string(c.want) + "\n") << c.text;
  }
}

// A radio variable's value is the 1-based position of the checked button within its group, so "2"
// checks the second of three.
TEST_F(TemplateTest, RadioButtonsCountWithinTheirGroup) {
  std::string text =
      "<INPUT type=\"radio\" NAME=\"r\" VALUE=\"a\">\n"
      "<INPUT type=\"radio\" NAME=\"r\" VALUE=\"b\">\n"
      "<INPUT type=\"radio\" NAME=\"r\" VALUE=\"c\" CHECKED>\n";
  EXPECT_EQ(Render(text, Text({"r"}, {"2"})), 0);
  EXPECT_EQ(out_,
            "<INPUT type=\"radio\" NAME=\"r\" VALUE=\"a\" >\n"
            "<INPUT type=\"radio\" NAME=\"r\" VALUE=\"b\" CHECKED>\n"
            "<INPUT type=\"radio\" NAME=\"r\" VALUE=\"c\" >\n");

  // Another group in between restarts the count; buttons of no variable don't count.
  text =
      "<INPUT type=radio NAME=r>\n"
      "<INPUT type=radio NAME=t>\n"
      "<INPUT type=radio NAME=s>\n"
      "<INPUT type=radio NAME=r>\n"
      "<INPUT type=radio NAME=r>\n";
  EXPECT_EQ(Render(text, Text({"r", "s"}, {"2", "1"})), 0);
  EXPECT_EQ(out_,
            "<INPUT type=radio NAME=r >\n"
            "<INPUT type=radio NAME=t>\n"
            "<INPUT type=radio NAME=s CHECKED>\n"
            "<INPUT type=radio NAME=r >\n"
            "<INPUT type=radio NAME=r CHECKED>\n");

  // The group and its count carry over into the next run (a page written in sections).
  EXPECT_EQ(Render("<INPUT type=radio NAME=r>\n", Text({"r"}, {"3"})), 0);
  EXPECT_EQ(out_, "<INPUT type=radio NAME=r CHECKED>\n");

  // A run on one line is one match; the text between the buttons stays.
  ResetTemplateState();
  text = "<INPUT type=radio NAME=r VALUE=1>Yes <INPUT type=radio NAME=r VALUE=2>No <b>x</b>\n";
  EXPECT_EQ(Render(text, Text({"r"}, {"2"})), 0);
  EXPECT_EQ(out_, "<INPUT type=radio NAME=r VALUE=1 >Yes <INPUT type=radio NAME=r VALUE=2 CHECKED>No <b>x</b>\n");
}

// 5200 bytes, a FORM value long enough to fail the run in the last case below.
const std::string kLongValue(5200, 'a');

// On failure the run stops at once: earlier lines are already out, and nothing of the failing line
// is written.
TEST_F(TemplateTest, FailuresEndTheRun) {
  struct Case {
    const char* text;
    Vars vars;
    const char* written;
  } cases[] = {
      {"a\n<INPUT NAME=\"x\">\nb\n", Text({"x"}, {"1"}), "a\n"},  // no TYPE=
      {"a\n$x$\n", Text({"x"}, {nullptr}), "a\n"},                  // no value
      {"<INPUT type=text NAME=x>\n", Text({"x"}, {nullptr}), ""},
      {"<TEXTAREA NAME=x>\n", Text({"x"}, {nullptr}), ""},
      {"<SELECT NAME=x>\n", Text({"x"}, {nullptr}), ""},
      {"<FORM NAME=x>\n", Text({"x"}, {nullptr}), ""},
      {"<!--funcA\n", Text({"funcA"}, {"1"}), ""},  // unclosed comment
      {"<FORM NAME=x>\n", Text({"x"}, {kLongValue.c_str()}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.text, c.vars), kTplFailed) << c.text;
    EXPECT_EQ(out_, c.written) << c.text;
  }
  // A radio group name of 64 characters fails the run while 63 passes, so group names are limited
  // to 63 characters.
  std::string group(64, 'r');
  EXPECT_EQ(Render("<INPUT type=radio NAME=" + group + ">\n", Text({group.c_str()}, {"1"})), kTplFailed);
  std::string group63(63, 'r');
  EXPECT_EQ(Render("<INPUT type=radio NAME=" + group63 + ">\n", Text({group63.c_str()}, {"1"})), 0);
}

// The old content up to the end tag, over several lines here, is dropped; the value follows a line
// feed, then an uppercase end tag, and the rest of that line is processed normally.
TEST_F(TemplateTest, TextareaSkipsItsOldContent) {
  std::string text =
      "<TEXTAREA NAME=body ROWS=3>old\n"
      "more old\n"
      "</textarea>after $v$\n"
      "line4\n";
  Vars v = Text({"body", "v"}, {"x<y", "V"}, {0, 1});
  EXPECT_EQ(Render(text, v), 0);
  EXPECT_EQ(out_, "<TEXTAREA NAME=body ROWS=3>\nx&#60;y</TEXTAREA>after V\nline4\n");
  // The skipped lines count, so lastLine 3 ends after the end tag's line.
  EXPECT_EQ(Render(text, v, 1, 3), 0);
  EXPECT_EQ(out_, "<TEXTAREA NAME=body ROWS=3>\nx&#60;y</TEXTAREA>after V\n");
  // A ">" inside the old content and a missing end tag both fail the run.
  EXPECT_EQ(Render("<TEXTAREA NAME=body>a > b</TEXTAREA>\n", v), kTplFailed);
  EXPECT_EQ(Render("<TEXTAREA NAME=body>a\nb\n", v), kTplFailed);
}

// "3" selects the third option and any SELECTED already in the template is removed.
TEST_F(TemplateTest, SelectMarksTheChosenOption) {
  std::string text =
      "<SELECT NAME=s>\n"
      "<OPTION VALUE=a>A\n"
      "<OPTION VALUE=b SELECTED>B\n"
      "<OPTION VALUE=c>C\n"
      "</SELECT> $v$\n";
  EXPECT_EQ(Render(text, Text({"s", "v"}, {"3", "V"})), 0);
  EXPECT_EQ(out_,
            "<SELECT NAME=s>\n"
            "<OPTION VALUE=a >A\n"
            "<OPTION VALUE=b >B\n"
            "<OPTION VALUE=c SELECTED>C\n"
            "</SELECT> V\n");
  // With end tags on one line, the first end tag's ">" hides the next option.
  text = "x<SELECT NAME=s><OPTION VALUE=a>A</OPTION><OPTION VALUE=b>B</OPTION></SELECT>y\n";
  EXPECT_EQ(Render(text, Text({"s"}, {"2"})), 0);
  EXPECT_EQ(out_, "x<SELECT NAME=s><OPTION VALUE=a ></SELECT>y\n");
  // An OPTION without VALUE= fails the run.
  EXPECT_EQ(Render("<SELECT NAME=s>\n<OPTION>A\n", Text({"s"}, {"1"})), kTplFailed);
}

int g_calls = 0;
int g_lastArg = -1;
// Returns 7, a nonzero result that ends up as the run's return value; the argument is the
// variable's verbatim entry, so funcSeven (entry 3) writes "[cb3]".
int Answer7(int arg) {
  ++g_calls;
  g_lastArg = arg;
  WriteOut("[cb%d]", arg);
  return 7;
}
int Answer0(int arg) {
  ++g_calls;
  WriteOut("[zero%d]", arg);
  return 0;
}

// Callback names match in any case, and a comment naming the callback (<!--funcZero-->) calls it
// as well; a comment naming no variable is copied.
TEST_F(TemplateTest, Callbacks) {
  Vars v;
  v.names = {"funcZero", "funcSeven", "title"};
  v.values = {{nullptr, &Answer0}, {nullptr, &Answer7}, {"T", nullptr}};
  v.verbatim = {4, 3, 1};
  g_calls = 0;
  std::string text =
      "a $FUNCZERO$ b <!--funcZero--> c\n"
      "<!--funcOther--> $title$\n"
      "d $funcSeven$ e\n"
      "f </BODY> $funcSeven$\n"
      "g\n";
  EXPECT_EQ(Render(text, v), 7);
  // After a callback answered, lines holding "</BODY>" are left out.
  EXPECT_EQ(out_, "a [zero4] b [zero4] c\n<!--funcOther--> T\nd [cb3] e\ng\n");
  // funcZero ran twice and funcSeven once; its second use sits on the "</BODY>" line that is left
  // out, while "g" after it is still written.
  EXPECT_EQ(g_calls, 3);
  EXPECT_EQ(g_lastArg, 3);

  // A "func" variable with a null callback is an absent value and fails the run.
  v.values[0].callback = nullptr;  // absent callback
  EXPECT_EQ(Render("$funcZero$\n", v), kTplFailed);
}

// With an MSIE agent and every editable entry 0, text inputs, textareas and lists stay as controls
// marked disabled with a hidden input, while checkboxes and radio buttons become images.
TEST_F(TemplateTest, ReadOnlyDisabledStyle) {
  testutil::ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 6.0)");
  Vars v = Text({"t", "c", "r", "b", "s"}, {"a<b", "1", "2", "v&", "2"}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
  std::string text =
      "<INPUT type=text NAME=t VALUE=\"o\">\n"
      "<INPUT type=checkbox NAME=c VALUE=on>\n"
      "<INPUT type=radio NAME=r VALUE=1>Yes <INPUT type=radio NAME=r VALUE=2>No\n"
      "<TEXTAREA NAME=b>old</TEXTAREA>\n"
      "<SELECT NAME=s>\n"
      "<OPTION VALUE=a>A\n"
      "<OPTION VALUE=b>B\n"
      "</SELECT>\n";
  EXPECT_EQ(Render(text, v), 0);
  EXPECT_EQ(out_, Hidden("t", "a&#60;b") + "\n<INPUT type=text NAME=t VALUE=\"a&#60;b\" disabled>\n" +
                      Img("checkbox_on") + Hidden("c", "on") + "\n" +
                      Img("radio_off") + "Yes " + Img("radio_on") + Hidden("r", "2") + "No\n" +
                      Hidden("b", "v&#38;") + "\n<TEXTAREA NAME=b disabled>\nv&#38;</TEXTAREA>\n" +
                      "<SELECT NAME=s disabled>\n<OPTION VALUE=a >A\n<OPTION VALUE=b SELECTED>B\n"
                      "</SELECT>" + Hidden("s", "b") + "\n");
  // An unchecked read-only checkbox becomes only the off image, with no hidden input.
  v.values[1].text = "0";
  EXPECT_EQ(Render("<INPUT type=checkbox NAME=c VALUE=on>\n", v), 0);
  EXPECT_EQ(out_, Img("checkbox_off") + "\n");
}

// With an old Mozilla agent, a read-only text input or textarea becomes a hidden input followed by
// the converted value as plain text, and a list becomes its chosen option's label "B" with a
// hidden input; "e" has editable 1 and stays a textarea.
TEST_F(TemplateTest, ReadOnlyPlainStyleForOldMozilla) {
  testutil::ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/4.7 [ja] (X11; I; Linux)");
  Vars v = Text({"t", "b", "s", "e"}, {"a<b", "v http://x/", "2", "E"}, {0, 0, 0, 0}, {0, 0, 0, 1});
  std::string text =
      "<INPUT type=text NAME=t VALUE=\"o\">\n"
      "<TEXTAREA NAME=b>old\n"
      "</TEXTAREA>rest\n"
      "<TEXTAREA NAME=e>o</TEXTAREA>\n"
      "<SELECT NAME=s>\n"
      "<OPTION VALUE=a>A\n"
      "<OPTION VALUE=b>B<i>c</i>\n"
      "</SELECT>\n";
  EXPECT_EQ(Render(text, v), 0);
  EXPECT_EQ(out_, Hidden("t", "a&#60;b") + "\na&#60;b\n" +
                      Hidden("b", "v http://x/") + "\nv <a href=\"http://x/\" target=\"new\">http://x/</a>\n\n" +
                      "rest\n<TEXTAREA NAME=e>\nE</TEXTAREA>\n" +
                      "B" + Hidden("s", "b") + "\n");
}

TEST_F(TemplateTest, ReadOnlyListNameEndsWithItsSelect) {
  // Regression: the read-only list's hidden input was repeated after every later list.
  Vars v = Text({"s", "u"}, {"1", "1"}, {}, {0, 1});
  std::string text =
      "<SELECT NAME=s><OPTION VALUE=a>A\n</SELECT>\n"
      "<SELECT NAME=u><OPTION VALUE=x>X\n</SELECT>\n";
  EXPECT_EQ(Render(text, v), 0);
  EXPECT_EQ(out_,
            "<SELECT NAME=s disabled><OPTION VALUE=a SELECTED>A\n</SELECT>" + Hidden("s", "a") + "\n" +
                "<SELECT NAME=u><OPTION VALUE=x SELECTED>X\n</SELECT>\n");
}

// The text-only overload converts in the same way, so "&" becomes &#38; with verbatim 0.
TEST_F(TemplateTest, TextOnlyOverload) {
  std::string path = dir_ / "t.xml";
  testutil::WriteFile(path, "<a>$docroot$</a>\n");
  const char* names[] = {"docroot"};
  const char* values[] = {"/d&"};
  int verbatim[] = {0};
  testutil::CaptureStdout capture;
  EXPECT_EQ(OutputTemplateFile(path.c_str(), names, values, verbatim, 1, -1, -1, nullptr), 0);
  EXPECT_EQ(capture.Stop(), "<a>/d&#38;</a>\n");
}

}  // namespace
