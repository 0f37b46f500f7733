// Dates as digit texts in local time: a date is "%04d%02d%02d" (8 digits), a
// date-time "%04d%02d%02d%02d%02d%02d" (14 digits). Free functions produce,
// split, check and shift such texts; CMSDate and CMSDateTime are fixed-size
// strings that only ever hold a valid value (or nothing).
// "Numeric" below: after trailing blanks the text is not empty and is digits,
// with a leading "-" allowed when something follows. The checks never write
// into the texts they are given. Plain data, single-threaded.
#ifndef CMSBASE_CMSDATE_H
#define CMSBASE_CMSDATE_H

#include "cmsbase/cmsstring.h"

constexpr int kDateTextSize = 9;       // 8 digits and the NUL
constexpr int kDateTimeTextSize = 15;  // 14 digits and the NUL

// The current local date / date-time; out holds at least kDateTextSize /
// kDateTimeTextSize bytes.
void TodayText(char* out);
void NowText(char* out);

bool IsLeapYear(int year);
// 0 when the texts (atoi) make a possible month and day (29 February passes).
int CheckMonthDay(const char* month, const char* day);
// As CheckMonthDay, and 29 February only in a leap year: 0 or -1.
int CheckYMD(const char* year, const char* month, const char* day);
// 0 when the first 8 characters are a valid date; -1 otherwise.
int CheckDate(const char* text);
// 0 when text is a numeric "hhmm..." with hour 0 to 24 and minute 0 to 59.
int CheckTime(const char* text);

// Fields of a date text ("yyyymmdd") and of a time text ("hhmmss"); 0 for a
// field the text does not reach.
int YearOf(const char* date);
int MonthOf(const char* date);
int DayOf(const char* date);
int HourOf(const char* time);
int MinuteOf(const char* time);
int SecondOf(const char* time);

// Shifts date by days (may be negative). out (at least kDateTextSize bytes,
// may be null) receives "%d" of year * 10000 + month * 100 + day, weekday
// (may be null) 0 = Sunday. 0; -99 absent date; -1 shorter than 8; -2 not
// numeric; -3 not a valid date; -4 the result leaves the years 0 to 9999.
[[nodiscard]] int AddDays(const char* date, int days, char* out, int* weekday);

// A date "yyyymmdd" or empty. SetText also takes "y/m/d" and "y-m-d".
// Results: 0; -30 does not fit (old value kept); -32 not a date; -33 a
// numeric text that is not a valid date, or a missing part. A failed check
// leaves the value empty.
class CMSDate : public CMSString {
 public:
  CMSDate();

  [[nodiscard]] int SetText(const char* text) override;
  // Year, month and day texts (at most 4, 2, 2 characters); all empty: 0 and
  // nothing changes.
  [[nodiscard]] virtual int SetParts(const char* year, const char* month, const char* day);

  int GetYear() const;   // -1 when empty
  int GetMonth() const;  // -1 when empty
  int GetDay() const;    // -1 when empty

 protected:
  explicit CMSDate(int capacity);
};

// A date-time "yyyymmddhhmmss" or empty (hour 24 is accepted). SetText: 0;
// -30 does not fit (old value kept); -31 not a valid value of 14 digits.
class CMSDateTime : public CMSDate {
 public:
  CMSDateTime();

  [[nodiscard]] int SetText(const char* text) override;

  int GetMinute() const;  // -1 when empty
};

#endif
