// Fuzzes cookie lookup: the input up to the first newline is the cookie
// name, the rest the HTTP_COOKIE header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tmcom/cgiparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string name = input.substr(0, newline);
  const std::string header = newline == std::string::npos ? "" : input.substr(newline + 1);
  setenv("HTTP_COOKIE", header.c_str(), 1);
  char** values = nullptr;
  const int count = cgiGetCookie(name.c_str(), &values);
  if (count < 0) abort();
  // Every value is a piece of the header, and there are no more of them
  // than pieces.
  size_t pieces = 1;
  for (char c : std::string(header.c_str())) pieces += c == ';';
  if (static_cast<size_t>(count) > pieces) abort();
  for (int i = 0; i < count; ++i) {
    if (values[i] == nullptr || strstr(header.c_str(), values[i]) == nullptr) abort();
  }
  cgiFreeParams(count, values, nullptr, nullptr, nullptr);
  return 0;
}
