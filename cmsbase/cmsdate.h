/// \file
/// Dates as digit texts in local time: a date is "%04d%02d%02d" (8 digits), a
/// date-time "%04d%02d%02d%02d%02d%02d" (14 digits). Free functions produce,
/// split, check and shift such texts; CMSDate and CMSDateTime are fixed-size
/// strings that only ever hold a valid value (or nothing).
/// "Numeric" below: after trailing blanks the text is not empty and is digits,
/// with a leading "-" allowed when something follows. The checks never write
/// into the texts they are given. Plain data, single-threaded.
#ifndef CMSBASE_CMSDATE_H
#define CMSBASE_CMSDATE_H

#include "cmsbase/cmsstring.h"

constexpr int kDateTextSize = 9;       ///< 8 digits and the NUL
constexpr int kDateTimeTextSize = 15;  ///< 14 digits and the NUL

/// The current local date into out (at least kDateTextSize bytes).
void TodayText(char* out);
/// The current local date-time into out (at least kDateTimeTextSize bytes).
void NowText(char* out);

/// Whether year is a leap year of the Gregorian calendar.
bool IsLeapYear(int year);
/// 0 when the texts (atoi) make a possible month and day (29 February
/// passes); -1 otherwise.
int CheckMonthDay(const char* month, const char* day);
/// As CheckMonthDay, and 29 February only in a leap year: 0 or -1.
int CheckYMD(const char* year, const char* month, const char* day);
/// 0 when the first 8 characters are a valid date; -1 otherwise.
int CheckDate(const char* text);
/// 0 when text is a numeric "hhmm..." with hour 0 to 24 and minute 0 to 59;
/// -1 otherwise.
int CheckTime(const char* text);

/// @name Fields
/// Fields of a date text ("yyyymmdd") and of a time text ("hhmmss"); 0 for a
/// field the text does not reach.
///@{
int YearOf(const char* date);    ///< characters 1 to 4 of a date
int MonthOf(const char* date);   ///< characters 5 and 6 of a date
int DayOf(const char* date);     ///< characters 7 and 8 of a date
int HourOf(const char* time);    ///< characters 1 and 2 of a time
int MinuteOf(const char* time);  ///< characters 3 and 4 of a time
int SecondOf(const char* time);  ///< characters 5 and 6 of a time
///@}

/// Shifts date by days (may be negative). out (at least kDateTextSize bytes,
/// may be null) receives "%d" of year * 10000 + month * 100 + day, weekday
/// (may be null) 0 = Sunday. 0; -99 absent date; -1 shorter than 8; -2 not
/// numeric; -3 not a valid date; -4 the result leaves the years 0 to 9999.
[[nodiscard]] int AddDays(const char* date, int days, char* out, int* weekday);

/// A date "yyyymmdd" or empty. SetText also takes "y/m/d" and "y-m-d".
/// Results: 0; -30 does not fit (old value kept); -32 not a date; -33 a
/// numeric text that is not a valid date, or a missing part. A failed check
/// leaves the value empty.
class CMSDate : public CMSString {
 public:
  CMSDate();  ///< empty, fixed capacity kDateTextSize

  /// @name Services
  ///@{

  /// Hook of CMSString (slot 3), replaced: checks and stores a date, also
  /// written "y/m/d" or "y-m-d"; "" empties. 0, -30, -32, -33.
  [[nodiscard]] int SetText(const char* text) override;
  /// Slot 6: a date from year, month and day texts (at most 4, 2, 2
  /// characters): 0 (all empty: nothing changes); -30 a part too long; -33
  /// a part missing or not numeric; else as SetText.
  [[nodiscard]] virtual int SetParts(const char* year, const char* month, const char* day);

  int GetYear() const;   ///< the year; -1 when empty
  int GetMonth() const;  ///< the month; -1 when empty
  int GetDay() const;    ///< the day; -1 when empty
  ///@}

 protected:
  explicit CMSDate(int capacity);  ///< for CMSDateTime: a fixed capacity of its own
};

/// A date-time "yyyymmddhhmmss" or empty (hour 24 is accepted). SetText: 0;
/// -30 does not fit (old value kept); -31 not a valid value of 14 digits.
class CMSDateTime : public CMSDate {
 public:
  CMSDateTime();  ///< empty, fixed capacity kDateTimeTextSize

  /// @name Services
  ///@{

  /// Checks and stores a date-time of 14 digits; "" empties. 0, -30, -31.
  [[nodiscard]] int SetText(const char* text) override;

  int GetMinute() const;  ///< the minute; -1 when empty
  ///@}
};

#endif
