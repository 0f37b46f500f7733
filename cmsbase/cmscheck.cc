/*
 * Checks texts taken from outside before they are joined into file paths, URLs or SQL. Each check
 * refuses a null text, walks the text once, stops at the first byte it forbids, and only then
 * compares the counted length with its limit. The functions share no state and can be called in
 * any order.
 */
#include "cmsbase/cmscheck.h"

#include <cstring>

#include "cmsbase/cmstext.h"

namespace {

// Bytes 0x00 to 0x1F and DEL; bytes above 0x7F are not control here, so UTF-8 file names pass.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

bool IsSafeFileName(const char* name) {
  if (!name || !*name) return false;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  size_t length = 0;
  for (const char* p = name; *p; ++p, ++length) {
    if (*p == '/' || *p == '\\' || *p == ':' || IsControl(static_cast<unsigned char>(*p))) return false;
  }
  return length <= static_cast<size_t>(kFileNameMax);
}

bool IsProgramName(const char* name) {
  // A leading dot is refused, which also rules out "." and ".."; later dots are allowed.
  if (!name || !*name || *name == '.') return false;
  size_t length = 0;
  for (const char* p = name; *p; ++p, ++length) {
    if (!IsAsciiAlnum(*p) && *p != '-' && *p != '.' && *p != '_' && *p != '~') return false;
  }
  return length <= static_cast<size_t>(kFileNameMax);
}

bool IsSafeLang(const char* lang) {
  if (!lang) return false;
  size_t length = 0;
  for (const char* p = lang; *p; ++p, ++length) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Any byte at or above 0x7F is refused, so a language is ASCII only; "" passes with length 0.
    if (c < 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == '.') return false;
  }
  return length <= static_cast<size_t>(kLangMax);
}

bool IsSessionId(const char* id) {
  return id && strlen(id) == static_cast<size_t>(kSessionIdLength) && AllDigits(id, kSessionIdLength);
}

bool IsUserId(const char* id) {
  static_assert(kUserIdLength == kRecordIdLength, "user ids are the user table's record ids");
  return IsRecordId(id);
}

bool IsTableId(const char* id) {
  return id && strlen(id) == static_cast<size_t>(kTableIdLength) && AllDigits(id, kTableIdLength);
}

bool IsRecordId(const char* id) {
  if (!id || strlen(id) != static_cast<size_t>(kRecordIdLength)) return false;
  for (const char* p = id; *p; ++p) {
    // Upper-case letters fail, so "0A1B2C3D4E5F" is refused.
    if (!IsAsciiDigit(*p) && !(*p >= 'a' && *p <= 'z')) return false;
  }
  return true;
}
