#include "cmsbase/cmsdate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmstext.h"

namespace {

constexpr size_t kSlashFormMax = 11;  // "y/m/d" and "y-m-d" forms are shorter than 12

// Numeric as the date checks define it. Trailing blanks are skipped rather
// than cut, so callers' (possibly constant) texts stay untouched.
bool IsNumeric(const char* text) {
  if (!text) return false;
  size_t len = strlen(text);
  while (len > 0 && IsLineBlank(text[len - 1])) --len;
  size_t i = 0;
  if (len > 1 && text[0] == '-') i = 1;
  if (i == len) return false;
  for (; i < len; ++i) {
    if (!IsAsciiDigit(text[i])) return false;
  }
  return true;
}

// Exactly length characters, all digits: what a stored value must be.
bool IsDigits(const char* text, size_t length) {
  return strlen(text) == length && AllDigits(text, length);
}

// atoi of at most width characters from offset; 0 when the text ends before
// offset. Never reads past the text's NUL.
int FieldAt(const char* text, size_t offset, size_t width) {
  if (!text) return 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\0') return 0;
  }
  char field[8] = {};
  for (size_t i = 0; i < width && i < sizeof field - 1 && text[offset + i] != '\0'; ++i) {
    field[i] = text[offset + i];
  }
  return atoi(field);
}

// The outputs are fixed-size: a text that does not fit is cut, never overrun.
void CopyCut(char* out, size_t size, const char* text) {
  size_t len = strlen(text);
  if (len >= size) len = size - 1;
  memcpy(out, text, len);
  out[len] = '\0';
}

int CurrentYear(const struct tm& now) {
  // Years since 1900 below 10 are read as 2000 to 2009.
  int year = now.tm_year;
  if (year < 10) year += 100;
  return year + 1900;
}

int CheckYearMonthDay(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return -1;
  int last = 31;
  if (month == 2) {
    last = IsLeapYear(year) ? 29 : 28;
  } else if (month == 4 || month == 6 || month == 9 || month == 11) {
    last = 30;
  }
  return day <= last ? 0 : -1;
}

// Proleptic Gregorian calendar in 64 bits, so that any int day count shifts
// a date without overflowing the platform's struct tm fields.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

// Reads three numbers separated by sep the way "%d/%d/%d" does (blanks and a
// sign before each number; whatever follows the third is ignored).
bool ReadThreeNumbers(const char* text, char sep, long out[3]) {
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*p != sep) return false;
      ++p;
    }
    char* end = nullptr;
    long value = strtol(p, &end, 10);
    if (end == p) return false;
    out[i] = value;
    p = end;
  }
  return true;
}

}  // namespace

void TodayText(char* out) {
  if (!out) return;
  struct tm now;
  ClockLocalTime(&now);
  char text[64];
  snprintf(text, sizeof text, "%04d%02d%02d", CurrentYear(now), now.tm_mon + 1, now.tm_mday);
  CopyCut(out, kDateTextSize, text);
}

void NowText(char* out) {
  if (!out) return;
  struct tm now;
  ClockLocalTime(&now);
  char text[128];
  snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", CurrentYear(now), now.tm_mon + 1,
           now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  CopyCut(out, kDateTimeTextSize, text);
}

bool IsLeapYear(int year) {
  if (year % 400 == 0) return true;
  return year % 4 == 0 && year % 100 != 0;
}

int CheckMonthDay(const char* month, const char* day) {
  // February is checked against the leap year 2000, so the 29th passes.
  return CheckYearMonthDay(2000, atoi(month ? month : ""), atoi(day ? day : ""));
}

int CheckYMD(const char* year, const char* month, const char* day) {
  if (CheckMonthDay(month, day) != 0) return -1;
  return CheckYearMonthDay(atoi(year ? year : ""), atoi(month ? month : ""),
                           atoi(day ? day : ""));
}

int CheckDate(const char* text) {
  if (!text || strlen(text) < 8) return -1;
  int year = YearOf(text);
  if (year < 0) return -1;
  return CheckYearMonthDay(year, MonthOf(text), DayOf(text));
}

int CheckTime(const char* text) {
  if (!IsNumeric(text)) return -1;
  int hour = HourOf(text);
  int minute = MinuteOf(text);
  return hour >= 0 && hour <= 24 && minute >= 0 && minute <= 59 ? 0 : -1;
}

int YearOf(const char* date) { return FieldAt(date, 0, 4); }
int MonthOf(const char* date) { return FieldAt(date, 4, 2); }
int DayOf(const char* date) { return FieldAt(date, 6, 2); }
int HourOf(const char* time) { return FieldAt(time, 0, 2); }
int MinuteOf(const char* time) { return FieldAt(time, 2, 2); }
int SecondOf(const char* time) { return FieldAt(time, 4, 2); }

int AddDays(const char* date, int days, char* out, int* weekday) {
  if (!date) return kAddDaysNoDate;
  if (strlen(date) < 8) return kAddDaysShort;
  if (!IsNumeric(date)) return kAddDaysNotNum;
  if (CheckDate(date) != 0) return kAddDaysBadDate;
  // "2011031 " passes the checks above (trailing blank) but is no yyyymmdd.
  for (int i = 0; i < 8; ++i) {
    if (!IsAsciiDigit(date[i])) return kAddDaysBadDate;
  }
  long long serial = DaysFromCivil(YearOf(date), static_cast<unsigned>(MonthOf(date)),
                                   static_cast<unsigned>(DayOf(date))) +
                     days;
  long long year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(serial, &year, &month, &day);
  // Outside these years the "%d" text would not fit an 8-digit date.
  if (year < 0 || year > 9999) return kAddDaysRange;
  if (out) {
    char text[32];
    snprintf(text, sizeof text, "%d",
             static_cast<int>(year) * 10000 + static_cast<int>(month) * 100 + static_cast<int>(day));
    CopyCut(out, kDateTextSize, text);
  }
  if (weekday) {
    // 1970-01-01 (serial 0) was a Thursday.
    *weekday = static_cast<int>(((serial % 7) + 7 + 4) % 7);
  }
  return kOk;
}

CMSDate::CMSDate() : CMSDate(kDateTextSize) {}

CMSDate::CMSDate(int capacity) { capacity_ = capacity; }

int CMSDate::SetText(const char* text) {
  if (!text || !*text) {
    Clear();
    return kOk;
  }
  char converted[64];
  if (strlen(text) <= kSlashFormMax) {
    char sep = strchr(text, '/') ? '/' : (strchr(text, '-') ? '-' : '\0');
    if (sep) {
      long parts[3];
      if (!ReadThreeNumbers(text, sep, parts)) {
        Clear();
        return kDateNotDate;
      }
      snprintf(converted, sizeof converted, "%04ld%02ld%02ld", parts[0], parts[1], parts[2]);
      text = converted;
    }
  }
  if (strlen(text) < 8 || CheckDate(text) != 0) {
    // Decide before Clear: text may be our own value.
    bool numeric = IsNumeric(text);
    Clear();
    return numeric ? kDateInvalid : kDateNotDate;
  }
  if (CMSString::SetText(text) != kOk) return kDateNotDate;  // old value kept
  // "2011041 " passes CheckDate (atoi stops at the blank) but is no date.
  if (!IsDigits(GetText(), 8)) {
    Clear();
    return kDateNotDate;
  }
  return kOk;
}

int CMSDate::SetParts(const char* year, const char* month, const char* day) {
  const bool noYear = !year || !*year;
  const bool noMonth = !month || !*month;
  const bool noDay = !day || !*day;
  if (noYear && noMonth && noDay) return kOk;
  if (noYear || noMonth || noDay) return kDateInvalid;
  if (strlen(year) > 4 || strlen(month) > 2 || strlen(day) > 2) return kStrTooLong;
  if (!IsNumeric(year) || !IsNumeric(month) || !IsNumeric(day)) return kDateInvalid;
  char text[32];
  snprintf(text, sizeof text, "%04d%02d%02d", atoi(year), atoi(month), atoi(day));
  return SetText(text);
}

int CMSDate::GetYear() const { return IsEmpty() ? -1 : YearOf(GetText()); }
int CMSDate::GetMonth() const { return IsEmpty() ? -1 : MonthOf(GetText()); }
int CMSDate::GetDay() const { return IsEmpty() ? -1 : DayOf(GetText()); }

CMSDateTime::CMSDateTime() : CMSDate(kDateTimeTextSize) {}

int CMSDateTime::SetText(const char* text) {
  int rc = CMSString::SetText(text);
  if (rc != kOk) return rc;  // too long: the old value stays
  if (IsEmpty()) return kOk;
  const char* value = GetText();
  // Digits only: a trailing blank must not pass as a shorter value.
  if (!IsDigits(value, 14) || CheckDate(value) != 0 || CheckTime(value + 8) != 0 ||
      FieldAt(value, 12, 2) > 59) {
    Clear();
    return kDateBadValue;
  }
  return kOk;
}

int CMSDateTime::GetMinute() const {
  if (IsEmpty()) return -1;
  const char* value = GetText();
  return strlen(value) < 8 ? 0 : MinuteOf(value + 8);
}
