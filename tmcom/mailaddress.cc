#include "tmcom/mailaddress.h"

#include <cstdlib>
#include <cstring>

#include "cmsbase/cmserr.h"

namespace {

// Characters with a meaning of their own in address syntax. CR and LF are
// refused as well: a stored address ends up in mail headers, where a line
// break would start a header line of the user's choosing.
bool IsSpecial(unsigned char c) {
  return strchr("\"(),:;<=>[\\]\r\n", c) != nullptr && c != '\0';
}

}  // namespace

int CheckAddressToken(const char* text, char** result) {
  if (!text || !result) return kErrNoArg;
  bool leading = text[0] == ' ';
  size_t start = 0;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      if (i > 0 && !leading) return kErrAddrBlank;
      continue;
    }
    if (c >= 0x80) return kErrAddrNonAscii;
    if (leading) {
      start = i;
      leading = false;
    }
    if (IsSpecial(c)) return kErrAddrSpecial;
  }
  char* copy = strdup(text + start);
  if (!copy) return kErrNoMemory;
  *result = copy;
  return 0;
}
