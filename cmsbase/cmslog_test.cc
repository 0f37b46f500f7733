/*
 * Tests the trace log, the per-id logs and the response-header state. The fixture pins the clock
 * so that every log line carries the same stamp, which Stamp() rebuilds for the expected file
 * contents. TearDown turns the trace log off, drops the id registrations and unpins the clock, so
 * no test sees what an earlier one left.
 */
#include "cmsbase/cmslog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "testutil/testutil.h"

namespace {

using testutil::Exists;
using testutil::ReadFile;
using testutil::TempDir;

class LogTest : public ::testing::Test {
 protected:
  // Each log write in a test then gets the stamp that Stamp() computes.
  void SetUp() override { ClockPinTime(1299456301); }  // 2011-03-07 local, whatever the zone
  // Turns the trace log off, drops every registered id log and passes 0 to the clock pin.
  void TearDown() override {
    SetTraceLogFile(nullptr, nullptr);
    ClearLogFiles();
    ClockPinTime(0);
  }
  // Builds the "YYYY/MM/DD HH:MM:SS " prefix of a log line from the pinned local time; tm_year
  // counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  std::string Stamp() {
    struct tm now;
    ClockLocalTime(&now);
    char buf[96];
    snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", now.tm_year + 1900, now.tm_mon + 1,
             now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    return buf;
  }
  TempDir tmp_;
};

TEST_F(LogTest, TraceLogOnlyWhenEnabled) {
  std::string path = tmp_ / "trace.txt";
  // No trace file is set yet, so this line goes nowhere; the final file contents show it was never
  // written.
  TraceLog("dropped\n");
  // Prefilled with "x" so the check below proves SetTraceLogFile overwrote it with the empty
  // previous path.
  char previous[kLogPathMax + 1] = "x";
  SetTraceLogFile(path.c_str(), previous);
  EXPECT_STREQ(previous, "");
  TraceLog("a=%d\n", 1);
  TraceLog("%s", "b\n");
  // An empty path turns the trace log off and hands back the path it replaced, so "after" is
  // dropped.
  SetTraceLogFile("", previous);
  EXPECT_EQ(std::string(previous), path);
  TraceLog("after\n");
  // Each TraceLog call gets its own stamp, including the one whose whole text comes from a %s
  // argument.
  EXPECT_EQ(ReadFile(path), Stamp() + "a=1\n" + Stamp() + "b\n");
}

TEST_F(LogTest, LongMessagesAndPathsAreCut) {
  std::string path = tmp_ / "t.txt";
  SetTraceLogFile(path.c_str(), nullptr);
  TraceLog("%s", std::string(10000, 'x').c_str());
  // The 10000-character message is cut to 8191 characters after the stamp.
  EXPECT_EQ(ReadFile(path).size(), Stamp().size() + 8191);
  // A path over 511 characters is cut, never written past its storage.
  std::string longPath = tmp_.path() + "/" + std::string(600, 'p');
  SetTraceLogFile(longPath.c_str(), nullptr);
  char previous[kLogPathMax + 1];
  // A null path reads back the stored path, which kept only its first kLogPathMax characters.
  SetTraceLogFile(nullptr, previous);
  EXPECT_EQ(std::string(previous), longPath.substr(0, kLogPathMax));
}

TEST_F(LogTest, IdLogs) {
  std::string first = tmp_ / "lock1.txt";
  std::string second = tmp_ / "lock2.txt";
  // A null path is refused with kLogNoPath.
  EXPECT_EQ(RegisterLogFile(nullptr, 1), kLogNoPath);
  EXPECT_EQ(RegisterLogFile(first.c_str(), 1), 0);
  EXPECT_EQ(RegisterLogFile(second.c_str(), 1), 0);  // same id: path replaced
  IdLog(1, "RETRY[%d]\n", 3);
  IdLog(2, "never registered\n");
  // The first file was never created because the second registration replaced it; id 2 has no
  // file, so its line is dropped.
  EXPECT_FALSE(Exists(first));
  EXPECT_EQ(ReadFile(second), Stamp() + "RETRY[3]\n");
  ClearLogFiles();
  // After ClearLogFiles, id 1 maps to no file, so the second file keeps its single line.
  IdLog(1, "after clear\n");
  EXPECT_EQ(ReadFile(second), Stamp() + "RETRY[3]\n");
}

// The header is out once an empty line went out, through either writer and
// however the lines were cut into writes; ResetResponse starts afresh.
TEST(ResponseState, TheHeaderEndsAtTheFirstEmptyLine) {
  // Writes at even indexes go through WriteOut and those at odd indexes through WriteOutBytes;
  // sent is the expected ResponseHeaderSent() after all of them.
  struct {
    const char* what;
    std::vector<std::string> writes;  // alternately WriteOut and WriteOutBytes
    bool sent;
  } cases[] = {
      {"nothing", {}, false},
      {"empty writes", {"", ""}, false},
      {"header lines", {"Content-Type: text/xml\n", "X-A: 1\n"}, false},
      {"empty line in its own write", {"Content-Type: text/xml\n", "\n"}, true},
      {"one write", {"Status: 302 Moved\nLocation: x\n\n"}, true},
      {"CR LF", {"Content-Type: text/html\r\n", "\r", "\n"}, true},
      {"a CR alone is no line end", {"A: 1\r\rB: 2\n"}, false},
      {"split inside a line", {"Content-", "Type: a\n", "\nbody"}, true},
      {"a line longer than a header buffer", {std::string(5000, 'x') + "\n\n"}, true},
      {"an empty first line", {"\n"}, true},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh response, so a header ended by one case doesn't carry into the
    // next.
    ResetResponse();
    testutil::CaptureStdout out;
    std::string all;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      if (i % 2 == 0)
        WriteOut("%s", c.writes[i].c_str());
      else
        EXPECT_EQ(WriteOutBytes(c.writes[i].data(), c.writes[i].size()), 0);
      all += c.writes[i];
    }
    EXPECT_EQ(ResponseHeaderSent(), c.sent) << c.what;
    // Either writer passes the bytes to stdout unchanged, so the capture equals the concatenated
    // writes.
    EXPECT_EQ(out.Stop(), all) << c.what;
  }
  SetResponseKind(kResponseXml);
  EXPECT_EQ(GetResponseKind(), kResponseXml);
  // ResetResponse also puts the response kind back to kResponseNone.
  ResetResponse();
  EXPECT_FALSE(ResponseHeaderSent());
  EXPECT_EQ(GetResponseKind(), kResponseNone);
}

}  // namespace
