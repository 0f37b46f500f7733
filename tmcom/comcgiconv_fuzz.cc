// OutputTemplateFile over a template and variables taken from the input:
//   byte 0: flags (verbatim list, editable list, old browser, callbacks' answer)
//   byte 1, 2: first and last line (as signed bytes)
//   then "name=value" lines up to a line "%%" (at most 8 variables; names
//   beginning with "func" become callbacks, a value "!" is absent), then the
//   template. The template goes to a temporary file; output to /dev/null.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testutil/fuzzinput.h"
#include "tmcom/comcgiconv.h"

namespace {
std::string g_path;
int g_answer = 0;
int Callback(int arg) { return arg == 7 ? 0 : g_answer; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = fuzzinput::OpenTemplateFile("comcgiconv-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  unsigned flags = data[0];
  int firstLine = static_cast<int8_t>(data[1]);
  int lastLine = static_cast<int8_t>(data[2]);
  std::vector<std::string> names, texts;
  std::string text;
  fuzzinput::SplitVariables(std::string(reinterpret_cast<const char*>(data + 3), size - 3), 8, &names, &texts,
                            &text);

  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);

  std::vector<const char*> namePtrs;
  std::vector<TemplateValue> values;
  std::vector<int> verbatim, editable;
  for (size_t i = 0; i < names.size(); ++i) {
    namePtrs.push_back(names[i].c_str());
    bool func = strncasecmp(names[i].c_str(), "func", 4) == 0;
    bool absent = texts[i] == "!";
    values.push_back(TemplateValue{absent || func ? nullptr : texts[i].c_str(),
                                   func && !absent ? &Callback : nullptr});
    verbatim.push_back(func ? static_cast<int>(i) + 1 : static_cast<int>((flags >> i) & 1));
    editable.push_back(static_cast<int>((flags >> (i + 1)) & 1));
  }
  g_answer = (flags & 0x80) ? 3 : 0;
  if (flags & 0x40) {
    setenv("HTTP_USER_AGENT", "Mozilla/4.7 (X11)", 1);
  } else {
    unsetenv("HTTP_USER_AGENT");
  }
  ResetTemplateState();
  int rc = OutputTemplateFile(g_path.c_str(), namePtrs.data(), values.data(),
                              (flags & 1) ? verbatim.data() : nullptr, static_cast<int>(names.size()),
                              firstLine, lastLine, (flags & 2) ? editable.data() : nullptr);
  (void)rc;
  fflush(stdout);
  return 0;
}
