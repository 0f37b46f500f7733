// Date texts from anywhere (form fields, stored rows): the value classes must
// hold a valid value or nothing, never read or write past a text, and the
// field and shift functions must stay in their texts.
// Input "a|b|c" also feeds SetParts with the three pieces.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmsbase/cmsdate.h"
#include "cmsbase/cmserr.h"

namespace {

bool AllDigits(const char* text, size_t length) {
  if (strlen(text) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

void CheckDateValue(const CMSDate& date) {
  const char* value = date.GetText();
  if (*value && (!AllDigits(value, 8) || CheckDate(value) != 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(strlen(text.c_str()));
  const char* t = text.c_str();

  CMSDate date;
  int rc = date.SetText(t);
  if (rc != 0 && rc != kDateNotDate && rc != kDateInvalid) abort();
  if (rc == 0 && *t && date.IsEmpty()) abort();
  CheckDateValue(date);

  CMSDateTime when;
  if (when.SetText("19991231235959") != 0) abort();
  rc = when.SetText(t);
  const char* value = when.GetText();
  if (rc == kStrTooLong) {
    if (strcmp(value, "19991231235959") != 0) abort();
  } else if (rc == 0) {
    if (*value && (!AllDigits(value, 14) || CheckDate(value) != 0 || CheckTime(value + 8) != 0))
      abort();
  } else if (rc != kDateBadValue || *value) {
    abort();
  }

  (void)CheckTime(t);
  (void)(YearOf(t) + MonthOf(t) + DayOf(t) + HourOf(t) + MinuteOf(t) + SecondOf(t));
  int days = size > 0 ? static_cast<int>(static_cast<int8_t>(data[0])) * 1000 : 0;
  char out[kDateTextSize];
  int weekday = -1;
  if (AddDays(t, days, out, &weekday) == 0 && (weekday < 0 || weekday > 6)) abort();

  std::string pieces[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t bar = i < 2 ? text.find('|', start) : std::string::npos;
    pieces[i] = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  CMSDate parts;
  (void)parts.SetParts(pieces[0].c_str(), pieces[1].c_str(), pieces[2].c_str());
  CheckDateValue(parts);
  return 0;
}
