/*
 * Exercises the date helpers and the two fixed-buffer value classes through tables of cases, each
 * pairing an input text with the expected status and, for the classes, the stored value. Texts for
 * the free functions go through Exact, so a read past a short text is caught under
 * AddressSanitizer. The clock tests pin the local time and undo the pin in TearDown. The class
 * tests first store a known value, so each row also shows whether a failing call wipes the value
 * or keeps it.
 */
#include "cmsbase/cmsdate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "testutil/testutil.h"

namespace {

using testutil::LocalTime;

// A heap copy of exactly strlen + 1 bytes, so that a read past the NUL shows
// up under AddressSanitizer.
std::unique_ptr<char[]> Exact(const char* text) {
  // The + 1 copies the terminating NUL as well; no spare byte follows it, which is what lets an
  // overread be seen.
  size_t n = strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[n]);
  memcpy(copy.get(), text, n);
  return copy;
}

class ClockTest : public ::testing::Test {
 protected:
  // Runs after every test in this fixture, so a time pinned by one test never reaches the next.
  void TearDown() override { ClockPinTime(0); }
};

TEST_F(ClockTest, TodayAndNowFollowThePinnedLocalTime) {
  // 2011-03-07 09:05:01 gives "20110307" for today and "20110307090501" for now: every field is
  // zero-padded to its fixed width.
  ClockPinTime(LocalTime(2011, 3, 7, 9, 5, 1));
  char today[kDateTextSize];
  char now[kDateTimeTextSize];
  TodayText(today);
  NowText(now);
  EXPECT_STREQ(today, "20110307");
  EXPECT_STREQ(now, "20110307090501");

  // Years since 1900 below 10 are read as 2000 to 2009.
  ClockPinTime(LocalTime(1905, 6, 1, 12, 0, 0));
  TodayText(today);
  EXPECT_STREQ(today, "20050601");
}

TEST(DateTest, IsLeapYear) {
  const struct {
    int year;
    bool leap;
  } cases[] = {{2000, true}, {2400, true}, {1900, false}, {2100, false},
               {2004, true}, {2011, false}, {0, true}};
  // Covers each leap rule: divisible by 400 is leap (2000, 2400), by 100 but not by 400 is not
  // (1900, 2100), and by 4 otherwise is (2004). Year 0 counts as divisible by 400.
  for (const auto& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(DateTest, CheckMonthDayAndYMD) {
  EXPECT_EQ(CheckMonthDay("2", "29"), 0);  // without a year the 29th passes
  EXPECT_EQ(CheckMonthDay("2", "30"), -1);
  EXPECT_EQ(CheckMonthDay("4", "31"), -1);
  EXPECT_EQ(CheckMonthDay("12", "31"), 0);
  EXPECT_EQ(CheckMonthDay("13", "1"), -1);
  EXPECT_EQ(CheckMonthDay("0", "1"), -1);
  EXPECT_EQ(CheckMonthDay("1", "0"), -1);
  // A null month gives -1 instead of being dereferenced.
  EXPECT_EQ(CheckMonthDay(nullptr, "1"), -1);
  // With a year given, February 29 depends on it: 2011 refuses the day and 2012 accepts it.
  EXPECT_EQ(CheckYMD("2011", "2", "29"), -1);
  EXPECT_EQ(CheckYMD("2012", "2", "29"), 0);
  EXPECT_EQ(CheckYMD("2011", "2", "28"), 0);
  EXPECT_EQ(CheckYMD("2011", "11", "31"), -1);
}

TEST(DateTest, CheckDate) {
  const struct {
    const char* text;
    int rc;
  } cases[] = {
      {"20000229", 0},    {"19000229", -1},  {"21000229", -1}, {"20110430", 0},
      {"20110431", -1},   {"20111301", -1},  {"20110100", -1}, {"2011043", -1},
      {"", -1},           {"-0010101", -1},  // negative year
      {"20110401999", 0},                    // only the first 8 characters count
  };
  for (const auto& c : cases) {
    // An exact-size copy means that a check reading past "2011043" or "" would be reported.
    auto text = Exact(c.text);
    EXPECT_EQ(CheckDate(text.get()), c.rc) << c.text;
  }
  EXPECT_EQ(CheckDate(nullptr), -1);
}

// Hour 24 passes ("240000", "2400"), while 25 hours or 60 minutes fail. Texts are checked only as
// far as they reach ("12"). A trailing blank passes, but a blank between digits ("1 2") fails.
TEST(DateTest, CheckTime) {
  const struct {
    const char* text;
    int rc;
  } cases[] = {
      {"240000", 0}, {"2400", 0}, {"2500", -1}, {"1260", -1}, {"1259", 0}, {"12", 0},
      {"12 ", 0},    {"1a", -1},  {"", -1},     {"-1", -1},   {"-", -1},   {"1 2", -1},
  };
  for (const auto& c : cases) {
    auto text = Exact(c.text);
    EXPECT_EQ(CheckTime(text.get()), c.rc) << c.text;
  }
  EXPECT_EQ(CheckTime(nullptr), -1);
}

// Short texts must give 0 for the fields they don't reach, without reading
// past their end.
TEST(DateTest, FieldsOfShortTexts) {
  const struct {
    const char* text;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"", 0, 0, 0, 0, 0, 0},
      {"2", 2, 0, 0, 2, 0, 0},
      {"2011", 2011, 0, 0, 20, 11, 0},
      {"20114", 2011, 4, 0, 20, 11, 4},
      {"201104", 2011, 4, 0, 20, 11, 4},
      {"2011040", 2011, 4, 0, 20, 11, 4},
      {"20110407", 2011, 4, 7, 20, 11, 4},
      {"20110407123456", 2011, 4, 7, 20, 11, 4},
  };
  // The time fields read from the start of the text, at offsets 0, 2 and 4, and not from offset 8.
  // So "20114" gives hour 20, minute 11 and second 4, while its day is 0 because offset 6 lies
  // past the end.
  for (const auto& c : cases) {
    auto text = Exact(c.text);
    EXPECT_EQ(YearOf(text.get()), c.year) << c.text;
    EXPECT_EQ(MonthOf(text.get()), c.month) << c.text;
    EXPECT_EQ(DayOf(text.get()), c.day) << c.text;
    EXPECT_EQ(HourOf(text.get()), c.hour) << c.text;
    EXPECT_EQ(MinuteOf(text.get()), c.minute) << c.text;
    EXPECT_EQ(SecondOf(text.get()), c.second) << c.text;
  }
  // Null behaves like an empty text: 0, with nothing read.
  EXPECT_EQ(YearOf(nullptr), 0);
  EXPECT_EQ(MonthOf(nullptr), 0);
  EXPECT_EQ(SecondOf(nullptr), 0);
}

// The numeric check skips trailing blanks; it must not cut them out of the
// caller's text (a literal here: writing into it would crash).
TEST(DateTest, ChecksLeaveTheirTextUntouched) {
  EXPECT_EQ(CheckTime("1230  "), 0);
  char out[kDateTextSize] = "";
  EXPECT_EQ(AddDays("20110301  ", 1, out, nullptr), 0);
  EXPECT_STREQ(out, "20110302");
  // A tab also counts as a trailing blank. The array is writable, so a write into it would show in
  // the comparison below instead of crashing.
  char text[] = "1230 \t";
  EXPECT_EQ(CheckTime(text), 0);
  EXPECT_STREQ(text, "1230 \t");
}

TEST(DateTest, AddDays) {
  const struct {
    const char* date;
    int days;
    const char* out;
    int weekday;
  } cases[] = {
      {"20110301", -1, "20110228", 1},  {"20101231", 1, "20110101", 6},
      {"20120228", 1, "20120229", 3},   {"20110307", 0, "20110307", 1},
      {"20000101", 36525, "21000101", 5}, {"20110301", -365, "20100301", 1},
      {"00010101", 0, "10101", 1},      // "%d": years below 1000 are shorter
  };
  // Weekdays are numbered as tm_wday, 0 for Sunday, as the mktime test checks: 2011-02-28 gives 1
  // and 2011-01-01 gives 6. The 36525 days from 2000-01-01 are 100 years of 365 days plus 25 leap
  // days (2000 through 2096, not 2100), landing on 2100-01-01.
  for (const auto& c : cases) {
    char out[kDateTextSize] = "";
    int weekday = -1;
    EXPECT_EQ(AddDays(c.date, c.days, out, &weekday), 0) << c.date;
    EXPECT_STREQ(out, c.out) << c.date << " " << c.days;
    EXPECT_EQ(weekday, c.weekday) << c.date << " " << c.days;
  }
  // Both outputs may be null; the call still validates and succeeds.
  EXPECT_EQ(AddDays("20110301", 1, nullptr, nullptr), 0);
}

TEST(DateTest, AddDaysRefusals) {
  // Every call below must fail without touching out, and the check at the end proves it.
  char out[kDateTextSize] = "keep";
  EXPECT_EQ(AddDays(nullptr, 1, out, nullptr), kAddDaysNoDate);
  EXPECT_EQ(AddDays("2011031", 1, out, nullptr), kAddDaysShort);
  EXPECT_EQ(AddDays("2011abcd", 1, out, nullptr), kAddDaysNotNum);
  EXPECT_EQ(AddDays("20110230", 1, out, nullptr), kAddDaysBadDate);
  // Passes the numeric and date checks through its trailing blank, but is
  // no yyyymmdd: it once shifted the year 201 instead.
  EXPECT_EQ(AddDays("2011031 ", 1, out, nullptr), kAddDaysBadDate);
  // Results that would not fit an 8-digit date, and day counts that would
  // overflow a day-of-month field.
  EXPECT_EQ(AddDays("99991231", 1, out, nullptr), kAddDaysRange);
  // Year 0 is the lowest allowed, so one day back from 00000101 is out of range.
  EXPECT_EQ(AddDays("00000101", -1, out, nullptr), kAddDaysRange);
  EXPECT_EQ(AddDays("20110301", INT_MAX, out, nullptr), kAddDaysRange);
  EXPECT_EQ(AddDays("20110301", INT_MIN, out, nullptr), kAddDaysRange);
  EXPECT_STREQ(out, "keep");
}

// The calendar arithmetic must agree with the platform's normalisation.
TEST(DateTest, AddDaysAgreesWithMktime) {
  // The starts cover a century end, the leap February of 2000, a March after a common February,
  // and a later leap year.
  const char* starts[] = {"19991231", "20000228", "20110301", "20241015"};
  for (const char* start : starts) {
    // This gives 82 offsets per start, reaching about four years either way, so each start crosses
    // several year ends and leap days.
    for (int days = -1500; days <= 1500; days += 37) {
      struct tm t = {};
      t.tm_year = YearOf(start) - 1900;
      t.tm_mon = MonthOf(start) - 1;
      // mktime normalises an out-of-range day of month, so the days can be added to the day field
      // directly.
      t.tm_mday = DayOf(start) + days;
      t.tm_hour = 12;  // away from midnight daylight-saving switches
      // -1 leaves the daylight-saving decision to mktime.
      t.tm_isdst = -1;
      ASSERT_NE(mktime(&t), static_cast<time_t>(-1));
      char want[32];
      // %04d matches the 8-digit AddDays output only for years of 1000 and above, which is all
      // these starts reach.
      snprintf(want, sizeof want, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
      char out[kDateTextSize] = "";
      int weekday = -1;
      ASSERT_EQ(AddDays(start, days, out, &weekday), 0);
      EXPECT_STREQ(out, want) << start << " " << days;
      EXPECT_EQ(weekday, t.tm_wday) << start << " " << days;
    }
  }
}

TEST(CMSDateTest, SetText) {
  const struct {
    const char* text;
    int rc;
    const char* value;
  } cases[] = {
      {"2011/4/1", 0, "20110401"},
      {"2011-04-01", 0, "20110401"},
      {"20110401", 0, "20110401"},
      {"", 0, ""},
      {"20110230", kDateInvalid, ""},
      {"2011/2/29", kDateInvalid, ""},
      {"2011/13/1", kDateInvalid, ""},
      {"1234", kDateInvalid, ""},
      {"2011abcd", kDateNotDate, ""},
      {"abc", kDateNotDate, ""},
      {"2011/4", kDateNotDate, ""},      // fewer than three numbers
      {"2011//1", kDateNotDate, ""},
      {"/", kDateNotDate, ""},
      {"2011-4-1-", 0, "20110401"},      // as "%d-%d-%d": the rest is ignored
      {"2011041 ", kDateNotDate, ""},    // a blank must not pass as a digit
      {"99999999999/1/1", kDateNotDate, ""},  // too long for the slash form
  };
  for (const auto& c : cases) {
    CMSDate date;
    // Storing a value first shows that each failing row here empties the value instead of keeping
    // it.
    ASSERT_EQ(date.SetText("19991231"), 0);
    EXPECT_EQ(date.SetText(c.text), c.rc) << c.text;
    EXPECT_STREQ(date.GetText(), c.value) << c.text;
  }
  CMSDate date;
  // Null is taken as an empty text: success, and the value is empty.
  EXPECT_EQ(date.SetText(nullptr), 0);
  EXPECT_TRUE(date.IsEmpty());
}

TEST(CMSDateTest, TooLongKeepsThePreviousValue) {
  CMSDate date;
  ASSERT_EQ(date.SetText("20110401"), 0);
  // A nine-character text fails with the same code as a non-numeric one, yet unlike those rows it
  // leaves the old value in place.
  EXPECT_EQ(date.SetText("20110402x"), kDateNotDate);
  EXPECT_STREQ(date.GetText(), "20110401");
  // The object's own buffer passed back as input must still give the same value.
  EXPECT_EQ(date.SetText(date.GetText()), 0);
  EXPECT_STREQ(date.GetText(), "20110401");
  EXPECT_EQ(date.Capacity(), kDateTextSize);
}

TEST(CMSDateTest, SetParts) {
  const struct {
    const char* year;
    const char* month;
    const char* day;
    int rc;
    const char* value;
  } cases[] = {
      {"2011", "4", "1", 0, "20110401"},
      {"11", "04", "01", 0, "00110401"},
      {"", "", "", 0, "19991231"},            // nothing changes
      {nullptr, nullptr, nullptr, 0, "19991231"},
      {"2011", "4", "", kDateInvalid, "19991231"},
      {"2011", nullptr, "1", kDateInvalid, "19991231"},
      {"20111", "4", "1", kStrTooLong, "19991231"},
      {"2011", "123", "1", kStrTooLong, "19991231"},
      {"2011", "4a", "1", kDateInvalid, "19991231"},
      {"2011", "2", "29", kDateInvalid, ""},  // SetText's result: wiped
  };
  // The rows show the order of outcomes. All parts empty or null changes nothing. One part missing
  // gives kDateInvalid, and the value is kept. A year over 4 digits or a month over 2 gives
  // kStrTooLong, and the value is kept. Only a parsed date that is then refused, such as
  // 2011-02-29, wipes the value. A short year is zero-padded: 11 becomes 00110401.
  for (const auto& c : cases) {
    CMSDate date;
    ASSERT_EQ(date.SetText("19991231"), 0);
    EXPECT_EQ(date.SetParts(c.year, c.month, c.day), c.rc)
        << (c.year ? c.year : "null") << " " << (c.month ? c.month : "null");
    EXPECT_STREQ(date.GetText(), c.value);
  }
}

TEST(CMSDateTest, PartsOfTheValue) {
  CMSDate date;
  // An empty object reports -1 for each part, unlike the 0 that the free field functions give.
  EXPECT_EQ(date.GetYear(), -1);
  EXPECT_EQ(date.GetMonth(), -1);
  EXPECT_EQ(date.GetDay(), -1);
  ASSERT_EQ(date.SetText("20110407"), 0);
  EXPECT_EQ(date.GetYear(), 2011);
  EXPECT_EQ(date.GetMonth(), 4);
  EXPECT_EQ(date.GetDay(), 7);
}

TEST(CMSDateTimeTest, SetText) {
  const struct {
    const char* text;
    int rc;
    const char* value;
  } cases[] = {
      {"20110401240000", 0, "20110401240000"},  // hour 24 is accepted
      {"20110401235959", 0, "20110401235959"},
      {"", 0, ""},
      {"20110401236000", kDateBadValue, ""},
      {"20110401000060", kDateBadValue, ""},
      {"20110401250000", kDateBadValue, ""},
      {"20110230120000", kDateBadValue, ""},
      {"201104011200", kDateBadValue, ""},
      {"2011/4/1", kDateBadValue, ""},
      {"2011040112000 ", kDateBadValue, ""},  // a trailing blank is no digit
      {"-0110401120000", kDateBadValue, ""},
      {"201104011200000", kStrTooLong, "19991231235959"},  // old value kept
  };
  // Only exactly 14 digits forming a valid date and time are stored. A wrong length, a wrong field
  // or a separator gives kDateBadValue and empties the value, while a text too long for the buffer
  // gives kStrTooLong and keeps it.
  for (const auto& c : cases) {
    CMSDateTime when;
    ASSERT_EQ(when.SetText("19991231235959"), 0);
    EXPECT_EQ(when.SetText(c.text), c.rc) << c.text;
    EXPECT_STREQ(when.GetText(), c.value) << c.text;
  }
}

TEST(CMSDateTimeTest, PartsOfTheValue) {
  CMSDateTime when;
  EXPECT_EQ(when.Capacity(), kDateTimeTextSize);
  // Empty gives -1 here as well.
  EXPECT_EQ(when.GetMinute(), -1);
  ASSERT_EQ(when.SetText("20110401003700"), 0);
  EXPECT_EQ(when.GetMinute(), 37);
  EXPECT_EQ(when.GetYear(), 2011);
  EXPECT_EQ(when.GetDay(), 1);
  // The date parts are inherited, the check is not: an 8-digit text is no
  // date-time.
  EXPECT_EQ(when.SetParts("2011", "4", "1"), kDateBadValue);
  // The refused SetParts leaves the value empty.
  EXPECT_TRUE(when.IsEmpty());
}

}  // namespace
