// Sections: entity tables; the one escaper (Sink, EscapeSpan); HtmlEscape;
// HtmlLinkify; HtmlConvert; ConvertText.
#include "tmcom/htmlconv.h"

#include <strings.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "cmsbase/cmslog.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/tmerr.h"

namespace {

// ---- Entity tables ---------------------------------------------------------
// One row per byte: null keeps the byte, "" drops it, any other text replaces it.
using EntityTable = std::array<const char*, 256>;

constexpr EntityTable MakeTable(std::initializer_list<std::pair<unsigned char, const char*>> rows) {
  EntityTable table{};
  for (const auto& row : rows) table[row.first] = row.second;
  return table;
}

// HTML pages of the module routines: numeric entities; the apostrophe stays
// because every attribute value they build is double-quoted.
constexpr EntityTable kHtmlNumeric = MakeTable({
    {'<', "&#60;"},
    {'>', "&#62;"},
    {'&', "&#38;"},
    {'"', "&#34;"},
    {'\r', ""},  // Windows line ends lose their CR
});

// XML documents: the five predefined entities, apostrophe included.
constexpr EntityTable kXmlNamed = MakeTable({
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'&', "&amp;"},
    {'"', "&quot;"},
    {'\'', "&apos;"},
    {'\r', ""},  // Windows line ends lose their CR
});

// The page renderer: named HTML entities; CR is handled by its mode 2.
constexpr EntityTable kHtmlNamed = MakeTable({
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'&', "&amp;"},
    {'"', "&quot;"},
});

constexpr char kBreak[] = "<br>\n";
constexpr char kHardBlank[] = "&#160;";
constexpr size_t kLinkTextLimit = 5109;  // a link is closed once its text reaches this
constexpr size_t kLinkTextBuffer = 5120;

// ---- The one escaper -------------------------------------------------------
// Output into a caller's buffer (sized by the caller for the worst case) or
// to standard output.
struct Sink {
  char* out;
  size_t length;

  void Put(const char* data, size_t n) {
    if (n == 0) return;
    if (out) {
      memcpy(out + length, data, n);
    } else {
      (void)WriteOutBytes(data, n);
    }
    length += n;
  }
  void Put(const char* text) { Put(text, strlen(text)); }
  void Finish() {
    if (out) out[length] = '\0';
  }
};

// What besides the table a caller wants done with line feeds, blanks and CRs.
struct EscapeRules {
  const EntityTable* entities;
  const char* lineFeed;   // replaces LF; null keeps it
  const char* blankPair;  // replaces a blank followed by a blank; null keeps it
  bool crBeforeLfOnly;    // drop CR only right before LF, keep any other CR
};

// Escapes text[begin, end) into sink; text[end] (if end < length) is still
// looked at by the rules that depend on the next byte.
void EscapeSpan(Sink* sink, const char* text, size_t begin, size_t end, size_t length,
                const EscapeRules& rules) {
  size_t span = begin;
  for (size_t i = begin; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const char* replacement = (*rules.entities)[c];
    bool nextIs = i + 1 < length;
    if (c == '\n' && rules.lineFeed) {
      replacement = rules.lineFeed;
    } else if (c == ' ' && rules.blankPair && nextIs && text[i + 1] == ' ') {
      replacement = rules.blankPair;
    } else if (c == '\r' && rules.crBeforeLfOnly) {
      replacement = nextIs && text[i + 1] == '\n' ? "" : nullptr;
    }
    if (!replacement) continue;
    sink->Put(text + span, i - span);
    sink->Put(replacement);
    span = i + 1;
  }
  sink->Put(text + span, end - span);
}

// ---- HtmlLinkify helpers ---------------------------------------------------
size_t SchemeLength(const char* text, size_t remaining, bool* mailto) {
  if (remaining == 0 || (text[0] != 'h' && text[0] != 'm' && text[0] != 'f')) return 0;
  static const char* const kSchemes[] = {"http://", "https://", "mailto:", "ftp://"};
  for (const char* scheme : kSchemes) {
    size_t n = strlen(scheme);
    if (remaining >= n && memcmp(text, scheme, n) == 0) {
      if (mailto) *mailto = scheme[0] == 'm';
      return n;
    }
  }
  return 0;
}

bool EndsLink(unsigned char c) {
  if (c >= 0x80) return true;
  switch (c) {
    case ' ': case '{': case '}': case '|': case '\\': case '^': case '[': case ']':
    case '`': case '(': case ')': case '"': case '\r': case '\n': case '\t': case '>':
    case '<':
      return true;
    default:
      return false;
  }
}

// Takes the link starting at text[begin] into linkText; returns where
// ordinary conversion goes on.
size_t TakeLink(const char* text, size_t begin, size_t length, bool joinLines, char* linkText,
                size_t* linkLength) {
  Sink link{linkText, 0};
  size_t i = begin;
  while (i < length && link.length < kLinkTextLimit) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!EndsLink(c)) {
      const char* entity = kHtmlNumeric[c];
      if (entity) {
        link.Put(entity);
      } else {
        link.Put(text + i, 1);
      }
      ++i;
      continue;
    }
    if (!joinLines || (c != '\r' && c != '\n')) break;
    // "http://host/very/long\npath" keeps going when the next line carries on
    // the address rather than starting a new word or a new address.
    size_t next = i + 1;
    if (c == '\r' && next < length && text[next] == '\n') ++next;
    if (next >= length || EndsLink(static_cast<unsigned char>(text[next])) ||
        SchemeLength(text + next, length - next, nullptr) > 0) {
      break;
    }
    link.Put(text + i, next - i);
    i = next;
  }
  *linkLength = link.length;
  return i;
}

// Writes the link starting at text[begin] as an anchor; returns where
// ordinary conversion goes on. Kept out of line: its link buffer then takes
// stack only when a text holds a link, and the calls below a conversion run
// on the stack pages already in use.
[[gnu::noinline]] size_t PutLink(Sink* sink, const char* text, size_t begin, size_t length, bool joinLines,
                                 bool mailto) {
  char linkText[kLinkTextBuffer];
  size_t linkLength = 0;
  size_t end = TakeLink(text, begin, length, joinLines, linkText, &linkLength);
  sink->Put("<a href=\"");
  sink->Put(linkText, linkLength);
  sink->Put(mailto ? "\">" : "\" target=\"new\">");
  sink->Put(linkText, linkLength);
  sink->Put("</a>");
  return end;
}

}  // namespace

size_t HtmlEscapeMaxLength(size_t length) { return length * 6 + 1; }

// A link costs at most 28 bytes of markup plus its text twice with "&" as
// "&#38;"; its scheme alone is 6 bytes, so 10 bytes per input byte bound it.
size_t HtmlLinkifyMaxLength(size_t length) { return length * 10 + 32; }

size_t HtmlEscape(char* out, const char* text, bool lineBreaks, bool xmlEntities) {
  if (!text) text = "";
  size_t length = strlen(text);
  EscapeRules rules{xmlEntities ? &kXmlNamed : &kHtmlNumeric, lineBreaks ? kBreak : nullptr,
                    !out && lineBreaks ? kHardBlank : nullptr, false};
  Sink sink{out, 0};
  EscapeSpan(&sink, text, 0, length, length, rules);
  sink.Finish();
  return sink.length;
}

size_t HtmlLinkify(char* out, const char* text, bool lineBreaks, bool joinLines) {
  if (!text) text = "";
  size_t length = strlen(text);
  EscapeRules rules{&kHtmlNumeric, lineBreaks ? kBreak : nullptr, kHardBlank, true};
  Sink sink{out, 0};
  size_t span = 0;
  size_t i = 0;
  while (i < length) {
    bool mailto = false;
    // Most bytes can't begin a scheme: looked at here, without a call.
    const char c = text[i];
    if ((c != 'h' && c != 'm' && c != 'f') || SchemeLength(text + i, length - i, &mailto) == 0) {
      ++i;
      continue;
    }
    EscapeSpan(&sink, text, span, i, length, rules);
    i = PutLink(&sink, text, i, length, joinLines, mailto);
    span = i;
  }
  EscapeSpan(&sink, text, span, length, length, rules);
  sink.Finish();
  return sink.length;
}

char* HtmlConvert(const char* text, bool linkMode, bool lineBreaks, bool toStandardOutput,
                  bool xmlEntities, bool joinLines) {
  if (!text) return nullptr;
  if (toStandardOutput) {
    if (linkMode) {
      HtmlLinkify(nullptr, text, lineBreaks, joinLines);
    } else {
      HtmlEscape(nullptr, text, lineBreaks, xmlEntities);
    }
    return nullptr;
  }
  size_t length = strlen(text);
  size_t size = linkMode ? HtmlLinkifyMaxLength(length) : HtmlEscapeMaxLength(length);
  char* result = static_cast<char*>(malloc(size));
  if (!result) {
    CMS_ERROR_LOG(" ret=[%d] size=[%zu]", kHtmlNoMemory, size);
    return nullptr;
  }
  if (linkMode) {
    HtmlLinkify(result, text, lineBreaks, joinLines);
  } else {
    HtmlEscape(result, text, lineBreaks, xmlEntities);
  }
  return result;
}

// ---- ConvertText -----------------------------------------------------------
namespace {

// Output bounded by the result's size: a piece that does not fit whole ends
// the conversion, so no entity or character is ever cut in half.
struct BoundedOut {
  char* text;
  size_t length;
  size_t capacity;  // bytes of text, the NUL not counted
  bool full;

  void Put(const char* data, size_t n) {
    if (full) return;
    if (n > capacity - length) {
      full = true;
      return;
    }
    memcpy(text + length, data, n);
    length += n;
  }
  void Put(const char* data) { Put(data, strlen(data)); }
};

bool StartsNoCase(const char* text, size_t remaining, const char* prefix) {
  size_t n = strlen(prefix);
  return remaining >= n && strncasecmp(text, prefix, n) == 0;
}

bool EndsAddress(unsigned char c) {
  if (c < '!' || c > '~') return true;
  return strchr("<>\"{}|\\^[]`", c) != nullptr;
}

bool MailtoChar(unsigned char c) {
  return c == '.' || c == '-' || c == '_' || c == '@' || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A link at text[i], written to out; returns the bytes of the address (0:
// no link here), or a negative code.
int ConvertLink(const char* text, size_t i, size_t length, BoundedOut* out, size_t* taken) {
  *taken = 0;
  const char* here = text + i;
  size_t remaining = length - i;
  if (StartsNoCase(here, remaining, "http://") || StartsNoCase(here, remaining, "https://") ||
      StartsNoCase(here, remaining, "ftp://")) {
    size_t end = static_cast<size_t>(static_cast<const char*>(memchr(here, '/', remaining)) - here) + 2;
    while (end < remaining && !EndsAddress(static_cast<unsigned char>(here[end]))) ++end;
    char* shown = nullptr;
    int rc = ConvertText(here, here + end - 1, &shown, 1);
    if (rc != 0) return rc;
    out->Put("<A HREF=\"");
    out->Put(here, end);
    out->Put("\" target=\"new\">");
    out->Put(shown);
    out->Put("</A>");
    free(shown);
    *taken = end;
    return 0;
  }
  if (StartsNoCase(here, remaining, "mailto:")) {
    size_t end = strlen("mailto:");
    while (end < remaining && MailtoChar(static_cast<unsigned char>(here[end]))) ++end;
    out->Put("<A HREF=\"");
    out->Put(here, end);
    out->Put("\">");
    out->Put(here, end);
    out->Put("</A>");
    *taken = end;
  }
  return 0;
}

}  // namespace

int ConvertText(const char* start, const char* end, char** result, int mode) {
  if (!start || !result || (end && end < start) || mode <= 0) {
    CMS_ERROR_LOG(" ret=[%d] mode=[%d]", kHtmlBadArg, mode);
    return kHtmlBadArg;
  }
  size_t length = end ? static_cast<size_t>(end - start) + 1 : strlen(start);
  size_t capacity = length * 8 + 256;
  BoundedOut out{static_cast<char*>(malloc(capacity + 1)), 0, capacity, false};
  if (!out.text) {
    CMS_ERROR_LOG(" ret=[%d] size=[%zu]", kHtmlNoMemory, capacity + 1);
    return kHtmlNoMemory;
  }
  size_t i = 0;
  while (i < length && !out.full) {
    // Only a whole, well-formed sequence is copied as one character; a lead
    // byte followed by ASCII must not smuggle "<" or "&" past the escaping.
    const size_t charLength = Utf8SequenceLength(start + i, length - i);
    if (charLength > 1) {
      out.Put(start + i, charLength);
      i += charLength;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(start[i]);
    if (mode >= 3) {
      size_t taken = 0;
      int rc = ConvertLink(start, i, length, &out, &taken);
      if (rc != 0) {
        free(out.text);
        return rc;
      }
      if (taken > 0) {
        i += taken;
        continue;
      }
    }
    if (mode >= 2 && (c == '\n' || c == '\r' || c == ' ')) {
      out.Put(c == '\n' ? "<BR>\n" : c == ' ' ? "&nbsp;" : "");
    } else if (kHtmlNamed[c]) {
      out.Put(kHtmlNamed[c]);
    } else {
      out.Put(start + i, 1);
    }
    ++i;
  }
  out.text[out.length] = '\0';
  *result = out.text;
  return 0;
}
