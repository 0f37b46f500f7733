// The form-control refills of comHtmlTemplate: INPUT, SELECT/OPTION and
// TEXTAREA tags whose NAME names a variable get the variable's value. Tags
// are read with tmcom/htmltag.h, so values are written only where a browser
// reads an attribute value.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "tmcom/comhtmltemplate.h"
#include "tmcom/htmltag.h"

namespace {

bool EqualsText(const char* start, const char* end, const char* text) {
  size_t n = strlen(text);
  return static_cast<size_t>(end - start) == n && memcmp(start, text, n) == 0;
}

bool EqualsNoCase(const char* start, const char* end, const char* text) {
  size_t n = strlen(text);
  return static_cast<size_t>(end - start) == n && strncasecmp(start, text, n) == 0;
}

}  // namespace

bool comHtmlTemplate::FindAttributeValue(const char* tag, size_t length, const char* name, const char** start,
                                         const char** end) {
  if (!tag || length == 0 || !name) return false;
  TagAttribute a;
  if (!FindTagAttribute(tag, AttributesEnd(tag, length), name, &a) || !a.valueBegin) return false;
  *start = a.value;
  *end = a.valueEnd;
  return true;
}

// Only "$LL...$" reaches the language list; a NAME= names variables alone.
bool comHtmlTemplate::LookupAttribute(const char* tag, size_t length, const char* name, const char** value) {
  const char* start = nullptr;
  const char* end = nullptr;
  size_t valueLength = 0;
  return FindAttributeValue(tag, length, name, &start, &end) &&
         FindVariable(start, static_cast<size_t>(end - start), false, value, &valueLength);
}

// The value of a refill: the text as given to SetVariable, markup characters
// as entities, so it can neither end VALUE="..." nor the TEXTAREA.
int comHtmlTemplate::AppendRefill(HtmlTemplateBuffer* buffer, const char* value) {
  char* escaped = nullptr;
  int rc = ConvertText(GivenValue(value), nullptr, &escaped, 1);
  if (rc != 0) return rc;
  rc = AppendText(buffer, escaped, strlen(escaped));
  free(escaped);
  return rc;
}

// "<INPUT" or "<OPTION" and the rest of the tag from rest, with the flag
// attribute (CHECKED, SELECTED) present when on and absent when not.
int comHtmlTemplate::AppendWithFlag(HtmlTemplateBuffer* buffer, const char* tag, size_t length,
                                    size_t prefixLength, const char* flag, bool on) {
  const char* rest = tag + prefixLength;
  const char* tagEnd = tag + length;
  TagAttribute a;
  bool present = FindTagAttribute(tag, AttributesEnd(tag, length), flag, &a);
  int rc = AppendText(buffer, tag, prefixLength);
  if (rc != 0) return rc;
  if (on) {
    if (!present) {
      rc = AppendText(buffer, " ", 1);
      if (rc == 0) rc = AppendText(buffer, flag, strlen(flag));
    }
    return rc == 0 ? AppendText(buffer, rest, static_cast<size_t>(tagEnd - rest)) : rc;
  }
  if (!present) return AppendText(buffer, rest, static_cast<size_t>(tagEnd - rest));
  const char* cut = a.name > rest && IsHtmlSpace(a.name[-1]) ? a.name - 1 : a.name;
  rc = AppendText(buffer, rest, static_cast<size_t>(cut - rest));
  return rc == 0 ? AppendText(buffer, a.end, static_cast<size_t>(tagEnd - a.end)) : rc;
}

int comHtmlTemplate::ConvertSelect(HtmlTemplateBuffer* buffer, const char* tag, size_t length) {
  optionCounter_ = 1;
  SetSelected(kNoSelection);
  int rc = AppendText(buffer, tag, length);
  const char* value = nullptr;
  if (rc == 0 && LookupAttribute(tag, length, "NAME", &value)) SetSelected(value);
  return rc;
}

int comHtmlTemplate::ConvertTextarea(HtmlTemplateBuffer* buffer, const char* tag, size_t length) {
  int rc = AppendText(buffer, tag, length);
  const char* value = nullptr;
  if (rc != 0 || !LookupAttribute(tag, length, "NAME", &value)) return rc;
  // A browser drops one line feed right after the start tag, so a value
  // that begins with one keeps it.
  rc = AppendText(buffer, "\n", 1);
  if (rc == 0) rc = AppendRefill(buffer, value);
  return rc == 0 ? 1 : rc;
}

int comHtmlTemplate::ConvertOption(HtmlTemplateBuffer* buffer, const char* tag, size_t length) {
  static constexpr size_t kPrefix = sizeof "<OPTION" - 1;
  if (length < kPrefix) return AppendText(buffer, tag, length);
  // strtol rather than atoi: "99999999999" must not be undefined behaviour.
  long chosen = strtol(selected_, nullptr, 10);
  TagAttribute a;
  bool present = FindTagAttribute(tag, AttributesEnd(tag, length), "SELECTED", &a);
  bool on = chosen == optionCounter_ || (selected_[0] == '-' && present);
  ++optionCounter_;
  return AppendWithFlag(buffer, tag, length, kPrefix, "SELECTED", on);
}

int comHtmlTemplate::ConvertInput(HtmlTemplateBuffer* buffer, const char* tag, size_t length) {
  static constexpr size_t kPrefix = sizeof "<INPUT" - 1;
  const char* value = nullptr;
  if (length < kPrefix || !LookupAttribute(tag, length, "NAME", &value)) return AppendText(buffer, tag, length);
  const char* typeStart = nullptr;
  const char* typeEnd = nullptr;
  bool typed = FindAttributeValue(tag, length, "TYPE", &typeStart, &typeEnd);
  if (typed && EqualsNoCase(typeStart, typeEnd, "CHECKBOX")) {
    return AppendWithFlag(buffer, tag, length, kPrefix, "CHECKED", strcmp(value, "1") == 0);
  }
  if (typed && EqualsNoCase(typeStart, typeEnd, "RADIO")) {
    const char* ownStart = nullptr;
    const char* ownEnd = nullptr;
    bool checked = FindAttributeValue(tag, length, "VALUE", &ownStart, &ownEnd) &&
                   EqualsText(ownStart, ownEnd, value);
    return AppendWithFlag(buffer, tag, length, kPrefix, "CHECKED", checked);
  }
  // Any other type: the value goes into VALUE="...", in place of the old one
  // or, without one, right after "<INPUT".
  const char* rest = tag + kPrefix;
  const char* tagEnd = tag + length;
  TagAttribute old;
  bool replace = FindTagAttribute(tag, AttributesEnd(tag, length), "VALUE", &old) && old.valueBegin;
  int rc = AppendText(buffer, tag, kPrefix);
  if (rc == 0 && replace) {
    rc = AppendText(buffer, rest, static_cast<size_t>(old.valueBegin - rest));
    if (rc == 0) rc = AppendText(buffer, "\"", 1);
  } else if (rc == 0) {
    rc = AppendText(buffer, " VALUE=\"", 8);
  }
  if (rc == 0) rc = AppendRefill(buffer, value);
  if (rc == 0) rc = AppendText(buffer, "\" ", 2);
  const char* from = replace ? old.end : rest;
  if (rc == 0) rc = AppendText(buffer, from, static_cast<size_t>(tagEnd - from));
  return rc;
}

