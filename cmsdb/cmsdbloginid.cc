/*
 * Normalizes a login id for storage: an empty value becomes "*" plus the user id, and any other
 * value is checked and lower-cased in place; DisplayFormOf shows such placeholders as empty.
 */
#include "cmsdb/cmsdbloginid.h"

#include <cstring>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmstext.h"

namespace {

bool IsLoginIdChar(char c) {
  // strchr also matches the terminating NUL, hence the separate check.
  return IsAsciiAlnum(c) || (c != '\0' && strchr("-.=@[]^_`", c) != nullptr);
}

}  // namespace

int CMSdbLoginId::Normalize(const char* value, const char* userId) {
  int rc = SetText(value);
  if (rc != 0) return rc;
  if (IsEmpty()) {
    if (!userId || !*userId) return kErrNoArg;
    if (strlen(userId) > static_cast<size_t>(kLoginIdUserIdMax)) return kErrUserIdLong;
    Format(this, "%c%s", '*', userId);
    // Still empty after Format means the text could not be allocated.
    return IsEmpty() ? kStrNoMemory : 0;
  }
  for (char* p = text_; *p; ++p) {
    if (!IsLoginIdChar(*p)) return kErrLoginChar;
    *p = static_cast<char>(AsciiLower(static_cast<unsigned char>(*p)));
  }
  return 0;
}

const char* CMSdbLoginId::DisplayFormOf(const char* stored) {
  return IsPlaceholder(stored) ? "" : OrEmpty(stored);
}
