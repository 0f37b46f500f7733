// HtmlEscape, HtmlLinkify, HtmlConvert and ConvertText on arbitrary text in
// every mode. The first byte picks the flags; the rest is the text. Checks
// that buffer output never exceeds the advertised worst case.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tmcom/htmlconv.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!freopen("/dev/null", "w", stdout)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  bool lineBreaks = flags & 1;
  bool xml = flags & 2;
  bool join = flags & 4;

  size_t length = strlen(text.c_str());  // the routines stop at a NUL
  std::vector<char> out(HtmlEscapeMaxLength(length));
  size_t n = HtmlEscape(out.data(), text.c_str(), lineBreaks, xml);
  if (n + 1 > out.size() || strlen(out.data()) != n) abort();
  out.assign(HtmlLinkifyMaxLength(length), '\0');
  n = HtmlLinkify(out.data(), text.c_str(), lineBreaks, join);
  if (n + 1 > out.size() || strlen(out.data()) != n) abort();
  free(HtmlConvert(text.c_str(), flags & 8, lineBreaks, flags & 16, xml, join));

  int mode = static_cast<int>(flags >> 5);  // 0 (refused) to 7
  char* result = nullptr;
  const char* start = text.data();
  const char* end = text.empty() ? nullptr : start + text.size() - 1;
  if (ConvertText(start, (flags & 16) ? end : nullptr, &result, mode) == 0) {
    size_t input = (flags & 16) && end ? text.size() : strlen(start);
    if (strlen(result) > input * 8 + 256) abort();
    free(result);
  }
  return 0;
}
