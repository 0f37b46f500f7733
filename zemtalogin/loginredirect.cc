#include "zemtalogin/loginredirect.h"

#include <cstring>

#include "cmsbase/cmstext.h"
#include "tmcom/cgiparse.h"

namespace {

// Rounds of percent-decoding looked at: the text as sent, as the server
// decodes it, and once more as a careless program would.
constexpr int kDecodeRounds = 3;

// The bytes a target may hold at all: printable ASCII, no blank, no "\".
bool PrintableWithoutBackslash(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p <= 0x20 || *p >= 0x7F || *p == '\\') return false;
  }
  return true;
}

// A decoded path: no "\" or control character, not "//", no dot segment,
// no "javascript:".
bool IsSafePath(const char* path) {
  if (path[0] != '/' || path[1] == '/') return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != '\0'; ++p) {
    if (*p < 0x20 || *p == 0x7F || *p == '\\') return false;
  }
  for (const char* segment = path; segment != nullptr; segment = strchr(segment + 1, '/')) {
    const char* start = segment + 1;
    size_t length = strcspn(start, "/");
    if ((length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.')) return false;
  }
  for (const char* p = path; *p != '\0'; ++p) {
    if (StartsWithIgnoringCase(p, "javascript:")) return false;
  }
  return true;
}

// Whether cgiUnescape of text gives no control character (a "%00" would
// end the text early, out of sight of the checks after it). Walks text as
// cgiUnescape does.
bool DecodesToText(const char* text) {
  for (const char* in = text; *in != '\0';) {
    unsigned char byte = static_cast<unsigned char>(*in);
    if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
      byte = cgiHexByte(in + 1);
      in += 3;
    } else {
      ++in;
    }
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool UnderPrefix(const char* path, const char* const* prefixes, int count) {
  for (int i = 0; i < count; ++i) {
    const char* prefix = prefixes[i];
    if (prefix != nullptr && prefix[0] == '/' && strncmp(path, prefix, strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

bool IsLoginTarget(const char* target, const char* const* prefixes, int count) {
  if (target == nullptr || target[0] != '/' || strlen(target) > kLoginTargetMax) return false;
  if (!PrintableWithoutBackslash(target)) return false;
  // The path is what a browser resolves; the query and fragment after it
  // only have to survive the decodings without a control character.
  char path[kLoginTargetMax + 1];
  char whole[kLoginTargetMax + 1];
  const size_t pathLength = strcspn(target, "?#");
  memcpy(path, target, pathLength);
  path[pathLength] = '\0';
  strcpy(whole, target);
  for (int round = 0; round < kDecodeRounds; ++round) {
    if (!IsSafePath(path) || !UnderPrefix(path, prefixes, count)) return false;
    if (round + 1 < kDecodeRounds) {
      if (!DecodesToText(whole)) return false;
      cgiUnescape(path);
      cgiUnescape(whole);
    }
  }
  return true;
}
