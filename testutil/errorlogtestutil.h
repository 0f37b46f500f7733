// The error log entries a test provoked: the configuration's pending error
// text (hex-encoded entries, one per line) decoded into texts such as
// "[CMSdbUser:120] ret=[-10014] val=[ta ro]".
#ifndef TESTUTIL_ERRORLOGTESTUTIL_H
#define TESTUTIL_ERRORLOGTESTUTIL_H

#include <string>
#include <vector>

#include "cmsbase/cmsioobjapp.h"

namespace testutil {

// The pending error text as entries: "[CMSWn:203]", "[CMSWn:749] ret=[-53]".
inline std::vector<std::string> ErrorLogEntries() {
  std::vector<std::string> entries;
  const char* text = CMSioObjApp::GetErrorText();
  std::string entry;
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\r') continue;
    if (*p == '\n') {
      entries.push_back(entry);
      entry.clear();
    } else if (p[1] && p[1] != '\r' && p[1] != '\n') {
      entry += static_cast<char>(digit(p[0]) * 16 + digit(p[1]));
      ++p;
    }
  }
  return entries;
}

// Entries that begin with lead ("[CMSWn:"), in order.
inline std::vector<std::string> ErrorLogEntries(const std::string& lead) {
  std::vector<std::string> found;
  for (const std::string& e : ErrorLogEntries()) {
    if (e.compare(0, lead.size(), lead) == 0) found.push_back(e);
  }
  return found;
}

}  // namespace testutil

#endif
