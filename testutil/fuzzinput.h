// Shared by the template fuzz targets: the input's variable lines and a
// temporary template file. Header-only; the file is removed at exit, as a
// fuzzing run must leave nothing behind.
#ifndef TESTUTIL_FUZZINPUT_H
#define TESTUTIL_FUZZINPUT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzinput {

// "name=value" lines up to a line "%%" (at most maxVariables are kept; a
// line without "=" is a name with an empty value), then the template in
// *text. Without a line "%%" there are no variables and all of input is the
// template.
inline void SplitVariables(const std::string& input, size_t maxVariables, std::vector<std::string>* names,
                           std::vector<std::string>* values, std::string* text) {
  names->clear();
  values->clear();
  size_t pos = 0;
  for (;;) {
    size_t eol = input.find('\n', pos);
    if (eol == std::string::npos) break;
    std::string line = input.substr(pos, eol - pos);
    pos = eol + 1;
    if (line == "%%") {
      *text = input.substr(pos);
      return;
    }
    if (names->size() == maxVariables) continue;
    size_t eq = line.find('=');
    names->push_back(line.substr(0, eq));
    values->push_back(eq == std::string::npos ? "" : line.substr(eq + 1));
  }
  names->clear();
  values->clear();
  *text = input;
}

// Sends standard output to /dev/null and makes an empty temporary file
// "/tmp/<prefix>-XXXXXX" for the template; its path stays valid to the end.
inline const std::string& OpenTemplateFile(const char* prefix) {
  static std::string path;
  if (!freopen("/dev/null", "w", stdout)) abort();
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) abort();
  close(fd);
  path = buffer.data();
  atexit([] { unlink(path.c_str()); });
  return path;
}

}  // namespace fuzzinput

#endif
