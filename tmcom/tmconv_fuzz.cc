// Feeds arbitrary bytes to both JIS conversions (into buffers of exactly the
// documented size, so ASan catches any overrun) and to ConvertToCharset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmsbase/cmsstring.h"
#include "tmcom/tmconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  size_t length = strlen(text.data());
  // The copy ends at the terminator, so a read past it lands outside the block.
  std::vector<char> source(text.data(), text.data() + length + 1);

  std::vector<char> jis(Utf8ToJisRoom(length));
  Utf8ToJis(source.data(), jis.data());
  size_t jisLength = strlen(jis.data());
  if (jisLength >= jis.size()) abort();

  std::vector<char> sjis(jisLength + 1);
  JisToSjis(jis.data(), sjis.data());
  if (strlen(sjis.data()) > jisLength) abort();

  std::vector<char> raw(length + 1);
  JisToSjis(source.data(), raw.data());

  static const char* const kCharsets[] = {"UTF-8", "windows-31j", "ISO-2022-JP", "US-ASCII"};
  CMSString result;
  const char* errorName = nullptr;
  int rc = ConvertToCharset(source.data(), kCharsets[length % 4], &result, &errorName);
  if (rc != 0 && (errorName == nullptr)) abort();
  return 0;
}
