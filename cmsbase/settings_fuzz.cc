// Feeds arbitrary bytes to the setting-file reader as a file's contents.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cmsbase/cmsio.h"
#include "cmsbase/nufileio.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMSioObj obj;
  if (ParseSettingText(&obj, reinterpret_cast<const char*>(data), size) != 0) return 0;
  // A key is what one line holds before its first "=", trimmed at the end.
  const char* key = nullptr;
  const char* value = nullptr;
  for (int i = 0; obj.GetEntry(i, &key, &value) == 0; ++i) {
    if (!key || !value) __builtin_trap();
    size_t length = strlen(key);
    if (strchr(key, '=') || strchr(key, '\n')) __builtin_trap();
    if (length > 0 && IsBlank(key[length - 1])) __builtin_trap();
    if (length >= static_cast<size_t>(kSettingPieceMax)) __builtin_trap();
  }
  return 0;
}
