/*
 * Finds a named attribute in one start tag by skipping the tag name and then walking name,
 * optional "=" and value pairs until the name matches exactly.
 */
#include "tmcom/htmltag.h"

#include <cstring>

// A length of 1 keeps a lone ">" as content; for "<a>" the end points at its ">".
const char* AttributesEnd(const char* tag, size_t length) {
  return length > 1 && tag[length - 1] == '>' ? tag + length - 1 : tag + length;
}

bool FindTagAttribute(const char* tag, const char* end, const char* name, TagAttribute* found) {
  size_t nameLength = strlen(name);
  // Skips the "<".
  const char* p = tag + 1;
  while (p < end && !IsHtmlSpace(*p) && *p != '/') ++p;  // the tag name
  for (;;) {
    while (p < end && (IsHtmlSpace(*p) || *p == '/')) ++p;
    if (p >= end) return false;
    TagAttribute a{};
    a.name = p++;  // a leading "=" belongs to the name
    while (p < end && !IsHtmlSpace(*p) && *p != '/' && *p != '=') ++p;
    a.nameEnd = p;
    a.end = p;
    const char* q = p;
    while (q < end && IsHtmlSpace(*q)) ++q;
    if (q < end && *q == '=') {
      ++q;
      while (q < end && IsHtmlSpace(*q)) ++q;
      a.valueBegin = q;
      if (q < end && (*q == '"' || *q == '\'')) {
        // A value whose quote never closes runs to the end of the attributes.
        const char* close = static_cast<const char*>(memchr(q + 1, *q, static_cast<size_t>(end - q - 1)));
        a.value = q + 1;
        a.valueEnd = close ? close : end;
        a.end = close ? close + 1 : end;
      } else {
        a.value = q;
        while (q < end && !IsHtmlSpace(*q)) ++q;  // an unquoted value may hold quotes
        a.valueEnd = q;
        a.end = q;
      }
      p = a.end;
    }
    // A byte-for-byte comparison, so "value" does not match "VALUE".
    if (static_cast<size_t>(a.nameEnd - a.name) == nameLength && memcmp(a.name, name, nameLength) == 0) {
      *found = a;
      return true;
    }
  }
}
