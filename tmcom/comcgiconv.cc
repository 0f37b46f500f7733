// Sections: limits and module state; line reader; text buffer; line helpers
// (TagEnd, FindAttribute, ReplaceAttribute, FindName); read-only renderings;
// handlers (FORM/FRAME, INPUT with radio runs, TEXTAREA, SELECT, variables);
// continuations (SkipTextarea, ConvertOptions); the run.
#include "tmcom/comcgiconv.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmslog.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/htmlconv.h"
#include "tmcom/tmerr.h"

namespace {

// ---- Limits and module state -----------------------------------------------
constexpr size_t kLineBufferSize = 5120;  // a longer physical line arrives in pieces
constexpr size_t kValueMax = 5120;        // attribute values and new attribute texts
constexpr size_t kListNameMax = 31;
constexpr size_t kRadioNameMax = 63;
constexpr size_t kReadChunk = 65536;

constexpr char kModuleName[] = "comCgiConv";
constexpr char kHidden[] = "hidden";
constexpr char kCheckboxOn[] = "/kulimage/common/checkbox_on.gif";
constexpr char kCheckboxOff[] = "/kulimage/common/checkbox_off.gif";
constexpr char kRadioOn[] = "/kulimage/common/radio_on.gif";
constexpr char kRadioOff[] = "/kulimage/common/radio_off.gif";

struct ModuleState {
  bool disabledStyle = true;  // off: read-only controls shown as text and images
  bool echo = true;           // off: TEXTAREA and SELECT continuations write nothing
  char listName[kListNameMax + 1] = "";
  char radioGroup[kRadioNameMax + 1] = "";
  int radioCounter = 0;
  int lineNumber = 0;
};

ModuleState g_state;

// ---- Line reader -------------------------------------------------------------
// Lines keep their line end; a line is cut after kLineBufferSize - 1 bytes.
// Bytes are handled by length, so a NUL in a template is copied like any byte.
// A line is handed out where it lies in the read buffer, not copied: a line
// that goes on past the bytes read so far moves to the buffer's start and
// the rest is read after it.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { free(buffer_); }
  // Reads in pieces of size bytes, at most kReadChunk: a template of a few
  // KB takes a buffer of its own size. false when out of memory.
  bool Reserve(size_t size) {
    bufferSize_ = size == 0 ? 1 : (size < kReadChunk ? size : kReadChunk);
    buffer_ = static_cast<char*>(malloc(bufferSize_));
    return buffer_ != nullptr;
  }
  // 1: a line in line/length, valid until the next call; 0: end of file;
  // -1: read error (errno kept); -2: out of memory.
  int Next(const char** line, size_t* length) {
    constexpr size_t kPiece = kLineBufferSize - 1;
    size_t scanned = 0;  // bytes from pos_ on known to hold no line feed
    for (;;) {
      const size_t avail = end_ - pos_;
      const size_t limit = avail < kPiece ? avail : kPiece;
      const void* lf = memchr(buffer_ + pos_ + scanned, '\n', limit - scanned);
      if (lf || limit == kPiece || (eof_ && avail > 0)) {
        const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - (buffer_ + pos_)) + 1 : limit;
        *line = buffer_ + pos_;
        *length = take;
        pos_ += take;
        return 1;
      }
      if (eof_) return 0;
      scanned = avail;
      if (pos_ > 0) {
        memmove(buffer_, buffer_ + pos_, avail);
        pos_ = 0;
        end_ = avail;
      }
      if (end_ == bufferSize_) {
        // Only a file larger than its size said (or of no size, a pipe) gets
        // here: the buffer grows to hold a whole piece.
        char* grown = static_cast<char*>(realloc(buffer_, kLineBufferSize));
        if (!grown) return -2;
        buffer_ = grown;
        bufferSize_ = kLineBufferSize;
      }
      ssize_t got;
      do {
        got = read(fd_, buffer_ + end_, bufferSize_ - end_);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return -1;
      if (got == 0) {
        eof_ = true;
      } else {
        end_ += static_cast<size_t>(got);
      }
    }
  }

 private:
  int fd_;
  bool eof_ = false;
  size_t pos_ = 0;
  size_t end_ = 0;
  char* buffer_ = nullptr;
  size_t bufferSize_ = 0;
};

// ---- Text buffer -------------------------------------------------------------
// Grows as needed and is reused for every match of a run; the first failed
// allocation sticks, so a handler checks once at its end.
struct TextBuffer {
  char* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  bool failed = false;

  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { free(data); }

  bool Reserve(size_t extra) {
    if (failed) return false;
    if (length + extra + 1 <= capacity) return true;
    size_t want = capacity ? capacity * 2 : 1024;
    while (want < length + extra + 1) want *= 2;
    char* grown = static_cast<char*>(realloc(data, want));
    if (!grown) {
      failed = true;
      return false;
    }
    data = grown;
    capacity = want;
    return true;
  }
  void Append(const char* text, size_t n) {
    if (!Reserve(n)) return;
    if (n) memcpy(data + length, text, n);
    length += n;
    data[length] = '\0';
  }
  void Append(const char* text) { Append(text, strlen(text)); }
  void Escaped(const char* text) {  // HTML entities, no line breaks
    if (!Reserve(HtmlEscapeMaxLength(strlen(text)))) return;
    length += HtmlEscape(data + length, text, false, false);
  }
  void Linkified(const char* text) {  // line breaks and link joining on
    if (!Reserve(HtmlLinkifyMaxLength(strlen(text)))) return;
    length += HtmlLinkify(data + length, text, true, true);
  }
  void Clear() {
    length = 0;
    failed = false;
  }
};

// ---- Line helpers ------------------------------------------------------------
// The current line, in the reader's buffer: text[length] is not a NUL.
struct Line {
  const char* text = "";
  size_t length = 0;
};

// The integer a value stands for, as atoi reads it, without its undefined
// behaviour on overflow: "2" -> 2, "x" -> 0.
int IntValue(const char* text) {
  long n = strtol(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

bool EqualsNoCase(const char* a, size_t aLength, const char* b) {
  return strlen(b) == aLength && strncasecmp(a, b, aLength) == 0;
}

// Index just past the first ">" at or after pos; the line's end without one.
size_t TagEnd(const Line& line, size_t pos) {
  if (pos >= line.length) return line.length;
  const void* gt = memchr(line.text + pos, '>', line.length - pos);
  return gt ? static_cast<size_t>(static_cast<const char*>(gt) - line.text) + 1 : line.length;
}

// First occurrence of text (ignoring case) at or after pos, or -1.
long FindNoCase(const Line& line, size_t pos, const char* text) {
  size_t n = strlen(text);
  for (size_t i = pos; i + n <= line.length; ++i) {
    if (strncasecmp(line.text + i, text, n) == 0) return static_cast<long>(i);
  }
  return -1;
}

// Like FindNoCase, but a ">" before the text ends the search: returns the
// position, -1 when stopped at ">", -2 at the end of the line.
long FindBeforeGt(const Line& line, size_t pos, const char* text) {
  size_t n = strlen(text);
  for (size_t i = pos; i < line.length; ++i) {
    if (i + n <= line.length && strncasecmp(line.text + i, text, n) == 0) return static_cast<long>(i);
    if (line.text[i] == '>') return -1;
  }
  return -2;
}

struct AttributeMatch {
  size_t pos = 0;         // where the attribute name starts
  size_t valueStart = 0;  // the value, quotes excluded
  size_t valueLength = 0;
  bool quoted = false;
};

// Looks for attr ("NAME=", "CHECKED") from pos up to the first ">": a match
// not preceded by "=" or "=\"" (so NAME= also matches FILENAME=, but the text
// of a value does not). Returns 1 with the match, 0 without, -10 when the
// value is longer than kValueMax.
int FindAttribute(const Line& line, size_t pos, const char* attr, bool stopAtBlank,
                  AttributeMatch* match) {
  size_t attrLength = strlen(attr);
  const char* text = line.text;
  for (size_t i = pos; i < line.length; ++i) {
    if (line.length - i > attrLength && strncasecmp(text + i, attr, attrLength) == 0 &&
        !(i >= 1 && text[i - 1] == '=') && !(i >= 3 && text[i - 2] == '=' && text[i - 1] == '"')) {
      size_t v = i + attrLength;
      match->pos = i;
      match->quoted = text[v] == '"';
      if (match->quoted) ++v;
      size_t e = v;
      while (e < line.length && text[e] != '"' && text[e] != '>' && !(stopAtBlank && text[e] == ' ')) {
        ++e;
      }
      if (e - v > kValueMax) return kTplFailed;
      match->valueStart = v;
      match->valueLength = e - v;
      return 1;
    }
    if (text[i] == '>') return 0;
  }
  return 0;
}

// Appends text[tagStart, tagEnd) rebuilt with newText: with no match the
// tag's last character (its ">") becomes " newText>"; with a match the old
// attribute (name, value and, when quoted, two more characters) gives way.
void ReplaceAttribute(const Line& line, size_t tagStart, size_t tagEnd, const char* attr,
                      const AttributeMatch* match, const char* newText, TextBuffer* out) {
  const char* text = line.text;
  if (!match) {
    out->Append(text + tagStart, tagEnd - tagStart - 1);
    out->Append(" ");
    out->Append(newText);
    out->Append(">");
    return;
  }
  out->Append(text + tagStart, match->pos - tagStart);
  out->Append(newText);
  size_t rest = match->pos + strlen(attr) + match->valueLength + (match->quoted ? 2 : 0);
  if (rest < tagEnd) out->Append(text + rest, tagEnd - rest);
}

// The last character of a rebuilt tag (its ">") becomes " disabled>".
void AppendDisabled(const char* tag, size_t length, TextBuffer* out) {
  if (length > 0) out->Append(tag, length - 1);
  out->Append(" disabled>");
}

// CHECKED or SELECTED in text[start, end): kept (a blank added before ">"),
// removed, or added, so that the control shows checked.
int SetFlag(const Line& line, size_t start, size_t end, const char* flag, bool checked,
            TextBuffer* out) {
  AttributeMatch match;
  int rc = FindAttribute(line, start, flag, true, &match);
  if (rc < 0) return rc;
  bool present = rc == 1;
  if (present && !checked) {
    ReplaceAttribute(line, start, end, flag, &match, "", out);
  } else {
    ReplaceAttribute(line, start, end, flag, nullptr, present || !checked ? "" : flag, out);
  }
  return 0;
}

// The value of VALUE= in the tag at pos, or "".
void TagValue(const Line& line, size_t pos, TextBuffer* out) {
  AttributeMatch match;
  if (FindAttribute(line, pos, "VALUE=", true, &match) == 1) {
    out->Append(line.text + match.valueStart, match.valueLength);
  }
}

// ---- One run -----------------------------------------------------------------
enum Row { kRowForm, kRowInput, kRowTextarea, kRowSelect, kRowFrame, kRowVariable, kRowComment, kRowNone };

struct TagRow {
  const char* text;
  size_t length;
};

// Tried in this order at every position; the first match wins.
constexpr TagRow kTagRows[] = {
    {"<FORM ", 6}, {"<INPUT ", 7}, {"<TEXTAREA ", 10}, {"<SELECT ", 8},
    {"<FRAME ", 7}, {"$", 1},       {"<!--func", 8},
};

class TemplateRun {
 public:
  TemplateRun(int fd, const char* const* names, const TemplateValue* values, const int* verbatim,
              int count, const int* editable)
      : reader_(fd), names_(names), values_(values), verbatim_(verbatim), count_(count),
        editable_(editable) {}

  // Sizes the read buffer for a file of fileSize bytes: false when out of
  // memory.
  bool Reserve(size_t fileSize) { return reader_.Reserve(fileSize + 1); }
  int Run(int firstLine, int lastLine);

 private:
  // Reads the next line into line_, counting it: 1, 0 at the end, or (its
  // error log entry written) kTplOpen for a read error, kTplFailed when out
  // of memory.
  int ReadLine();
  void Write(const char* data, size_t n) {
    if (n > 0 && WriteOutBytes(data, n) != 0) writeFailed_ = true;
  }
  void Write(const char* text) { Write(text, strlen(text)); }
  Row FindTag(size_t pos, size_t* tagStart) const;
  int FindName(const char* name, size_t length) const;
  bool ReadOnly(int index) const { return editable_ && editable_[index] == 0; }
  bool Verbatim(int index) const { return !verbatim_ || verbatim_[index] != 0; }
  int LookupName(size_t tagStart, int* index) const;
  int TagVariable(size_t tagStart, size_t* tagEnd, int* index, size_t* scan) const;
  void AppendHidden(const char* name, const char* value, size_t valueLength, bool escape,
                    TextBuffer* out);

  int HandleTarget(size_t tagStart, const char* attr, size_t* scan);
  int HandleInput(size_t tagStart, size_t* scan);
  int HandleRadioRun(size_t tagStart, int index, size_t* scan);
  int RadioButton(size_t tagStart, size_t tagEnd, int index, TextBuffer* out);
  int HandleTextarea(size_t tagStart, size_t* scan);
  int HandleSelect(size_t tagStart, size_t* scan, int* selected);
  int HandleVariable(size_t tagStart, size_t* scan);
  int HandleComment(size_t tagStart, size_t* scan);
  int ReadContinuation();
  int SkipTextarea(size_t* scan);
  int ConvertOptions(int selected, size_t* scan);

  LineReader reader_;
  const char* const* names_;
  const TemplateValue* values_;
  const int* verbatim_;
  int count_;
  const int* editable_;
  Line line_;
  TextBuffer out_;      // the rewritten tag or value of the current match
  TextBuffer scratch_;  // pieces built while rewriting
  bool writeFailed_ = false;
};

int TemplateRun::ReadLine() {
  int rc = reader_.Next(&line_.text, &line_.length);
  if (rc > 0) ++g_state.lineNumber;
  if (rc >= 0) return rc;
  int savedErrno = errno;
  line_ = Line();
  if (rc == -2) {
    CMS_ERROR_LOG(" ret=[%d] line=[%d]", kTplFailed, g_state.lineNumber);
    return kTplFailed;
  }
  CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kTplOpen, savedErrno);
  return kTplOpen;
}

Row TemplateRun::FindTag(size_t pos, size_t* tagStart) const {
  const char* text = line_.text;
  const size_t length = line_.length;
  // Every row begins with "<" or "$": only those bytes are looked at, found
  // with memchr. Then only the rows that can match the bytes there are
  // compared; the others could not match, so the table's order still holds.
  size_t dollar = pos;  // the first "$" at or after the scan, once looked for
  bool dollarKnown = false;
  size_t i = pos;
  while (i < length) {
    if (!dollarKnown || dollar < i) {
      const void* found = memchr(text + i, '$', length - i);
      dollar = found ? static_cast<size_t>(static_cast<const char*>(found) - text) : length;
      dollarKnown = true;
    }
    const size_t limit = dollar < length ? dollar : length;
    const void* lt = memchr(text + i, '<', limit - i);
    i = lt ? static_cast<size_t>(static_cast<const char*>(lt) - text) : limit;
    // A tag needs at least one more byte after it.
    if (i + 1 >= length) break;
    int rows[2] = {kRowNone, kRowNone};
    if (text[i] == '$') {
      rows[0] = kRowVariable;
    } else {
      switch (text[i + 1] | 0x20) {
        case 'f': rows[0] = kRowForm; rows[1] = kRowFrame; break;
        case 'i': rows[0] = kRowInput; break;
        case 't': rows[0] = kRowTextarea; break;
        case 's': rows[0] = kRowSelect; break;
        case '!': rows[0] = kRowComment; break;
        default: break;
      }
    }
    for (int row : rows) {
      if (row == kRowNone) break;
      const TagRow& tag = kTagRows[row];
      if (i + tag.length < length && strncasecmp(text + i, tag.text, tag.length) == 0) {
        *tagStart = i;
        return static_cast<Row>(row);
      }
    }
    ++i;
  }
  return kRowNone;
}

int TemplateRun::FindName(const char* name, size_t length) const {
  for (int i = 0; i < count_; ++i) {
    if (names_[i] && EqualsNoCase(name, length, names_[i])) return i;
  }
  return -1;
}

// 1 with the variable named by the tag's NAME=, 0 when it names none.
int TemplateRun::LookupName(size_t tagStart, int* index) const {
  AttributeMatch match;
  int rc = FindAttribute(line_, tagStart, "NAME=", true, &match);
  if (rc <= 0) return rc;
  *index = FindName(line_.text + match.valueStart, match.valueLength);
  return *index >= 0 ? 1 : 0;
}

// The variable a FORM, INPUT, TEXTAREA, SELECT or FRAME tag names: 1 with
// its index and a value, 0 (scan at the tag end) when it names none,
// kTplNoValue when the value is absent, -10 for an overlong NAME=.
int TemplateRun::TagVariable(size_t tagStart, size_t* tagEnd, int* index, size_t* scan) const {
  *tagEnd = TagEnd(line_, tagStart);
  int rc = LookupName(tagStart, index);
  if (rc <= 0) {
    *scan = *tagEnd;
    return rc;
  }
  return values_[*index].text ? 1 : kTplNoValue;
}

void TemplateRun::AppendHidden(const char* name, const char* value, size_t valueLength,
                               bool escape, TextBuffer* out) {
  out->Append("<INPUT type=\"");
  out->Append(kHidden);
  out->Append("\" name=\"");
  out->Append(name);
  out->Append("\" value=\"");
  if (escape) {
    out->Escaped(value);
  } else {
    out->Append(value, valueLength);
  }
  out->Append("\">");
}

// FORM (ACTION=) and FRAME (SRC=): the target is replaced by the value.
int TemplateRun::HandleTarget(size_t tagStart, const char* attr, size_t* scan) {
  size_t tagEnd = 0;
  int index = -1;
  int rc = TagVariable(tagStart, &tagEnd, &index, scan);
  if (rc != 1) return rc;
  const char* value = values_[index].text;
  AttributeMatch match;
  rc = FindAttribute(line_, tagStart, attr, true, &match);
  if (rc < 0) return rc;
  if (strlen(attr) + strlen(value) + 2 >= kValueMax) return kTplFailed;
  scratch_.Clear();
  scratch_.Append(attr);
  scratch_.Append("\"");
  scratch_.Append(value);
  scratch_.Append("\"");
  if (scratch_.failed) return kTplNoMemory;
  ReplaceAttribute(line_, tagStart, tagEnd, attr, rc == 1 ? &match : nullptr, scratch_.data, &out_);
  *scan = tagEnd;
  return out_.failed ? kTplNoMemory : 1;
}

int TemplateRun::HandleInput(size_t tagStart, size_t* scan) {
  size_t tagEnd = 0;
  int index = -1;
  int rc = TagVariable(tagStart, &tagEnd, &index, scan);
  if (rc == kTplNoValue) TraceLog("input value is null [%s]\n", kModuleName);
  if (rc != 1) return rc;
  const char* value = values_[index].text;
  AttributeMatch type;
  rc = FindAttribute(line_, tagStart, "TYPE=", true, &type);
  if (rc <= 0) return kTplFailed;
  const char* typeText = line_.text + type.valueStart;
  if (EqualsNoCase(typeText, type.valueLength, "radio")) return HandleRadioRun(tagStart, index, scan);

  if (EqualsNoCase(typeText, type.valueLength, "checkbox")) {
    bool checked = IntValue(value) == 1;
    if (ReadOnly(index)) {
      out_.Append("<IMG src=\"");
      out_.Append(checked ? kCheckboxOn : kCheckboxOff);
      out_.Append("\" width=\"12\" height=\"12\" border=\"0\">");
      if (checked) {
        scratch_.Clear();
        TagValue(line_, tagStart, &scratch_);
        AppendHidden(names_[index], scratch_.data ? scratch_.data : "", scratch_.length, false, &out_);
      }
    } else {
      rc = SetFlag(line_, tagStart, tagEnd, "CHECKED", checked, &out_);
      if (rc < 0) return rc;
    }
    *scan = tagEnd;
    return out_.failed || scratch_.failed ? kTplNoMemory : 1;
  }

  bool image = EqualsNoCase(typeText, type.valueLength, "image");
  const char* attr = image ? "SRC=" : "VALUE=";
  AttributeMatch old;
  rc = FindAttribute(line_, tagStart, attr, true, &old);
  if (rc < 0) return rc;
  scratch_.Clear();
  scratch_.Append(attr);
  scratch_.Append("\"");
  if (Verbatim(index)) {
    scratch_.Append(value);
  } else {
    scratch_.Escaped(value);
  }
  scratch_.Append("\"");
  if (scratch_.failed) return kTplNoMemory;
  if (scratch_.length >= kValueMax) return kTplFailed;
  if (EqualsNoCase(typeText, type.valueLength, "text") && ReadOnly(index)) {
    AppendHidden(names_[index], value, 0, true, &out_);
    out_.Append("\n");
    if (g_state.disabledStyle) {
      size_t start = out_.length;
      ReplaceAttribute(line_, tagStart, tagEnd, attr, rc == 1 ? &old : nullptr, scratch_.data, &out_);
      // The refilled tag is rebuilt in place with " disabled" before its ">".
      scratch_.Clear();
      if (!out_.failed) scratch_.Append(out_.data + start, out_.length - start);
      out_.length = start;
      if (!scratch_.failed) AppendDisabled(scratch_.data, scratch_.length, &out_);
    } else {
      out_.Escaped(value);
    }
  } else {
    ReplaceAttribute(line_, tagStart, tagEnd, attr, rc == 1 ? &old : nullptr, scratch_.data, &out_);
  }
  *scan = tagEnd;
  return out_.failed || scratch_.failed ? kTplNoMemory : 1;
}

// One radio button: the group counting, then CHECKED or the read-only image.
int TemplateRun::RadioButton(size_t tagStart, size_t tagEnd, int index, TextBuffer* out) {
  const char* name = names_[index];
  if (strcasecmp(name, g_state.radioGroup) != 0) {
    if (strlen(name) > kRadioNameMax) return kTplFailed;
    snprintf(g_state.radioGroup, sizeof g_state.radioGroup, "%s", name);
    g_state.radioCounter = 1;
  } else {
    ++g_state.radioCounter;
  }
  bool checked = IntValue(values_[index].text) == g_state.radioCounter;
  if (!ReadOnly(index)) return SetFlag(line_, tagStart, tagEnd, "CHECKED", checked, out);
  out->Append("<IMG src=\"");
  out->Append(checked ? kRadioOn : kRadioOff);
  out->Append("\" width=\"12\" height=\"12\" border=\"0\">");
  if (checked) {
    scratch_.Clear();
    TagValue(line_, tagStart, &scratch_);
    AppendHidden(name, scratch_.data ? scratch_.data : "", scratch_.length, false, out);
  }
  return 0;
}

// A run of buttons of one group on one line is handled by one call:
//   <INPUT type=radio NAME=r>Yes <INPUT type=radio NAME=r>No
// gives both rewritten buttons with the text between them.
int TemplateRun::HandleRadioRun(size_t tagStart, int index, size_t* scan) {
  size_t start = tagStart;
  for (;;) {
    size_t tagEnd = TagEnd(line_, start);
    int rc = RadioButton(start, tagEnd, index, &out_);
    if (rc < 0) return rc;
    *scan = tagEnd;
    AttributeMatch name;
    rc = FindAttribute(line_, tagEnd, "NAME=", true, &name);
    if (rc < 0) return rc;
    if (rc == 0 || !EqualsNoCase(line_.text + name.valueStart, name.valueLength, names_[index])) break;
    size_t next = name.pos;
    while (next > tagEnd && line_.text[next] != '<') --next;
    if (line_.text[next] != '<') break;
    AttributeMatch type;
    rc = FindAttribute(line_, next, "TYPE=", true, &type);
    if (rc < 0) return rc;
    if (rc == 0) return kTplFailed;
    if (!EqualsNoCase(line_.text + type.valueStart, type.valueLength, "radio")) break;
    out_.Append(line_.text + tagEnd, next - tagEnd);
    start = next;
  }
  return out_.failed || scratch_.failed ? kTplNoMemory : 1;
}

int TemplateRun::HandleTextarea(size_t tagStart, size_t* scan) {
  size_t tagEnd = 0;
  int index = -1;
  int rc = TagVariable(tagStart, &tagEnd, &index, scan);
  if (rc != 1) return rc;
  const char* value = values_[index].text;
  bool plain = false;
  if (ReadOnly(index)) {
    AppendHidden(names_[index], value, 0, true, &out_);
    out_.Append("\n");
    if (g_state.disabledStyle) {
      AppendDisabled(line_.text + tagStart, tagEnd - tagStart, &out_);
    } else {
      // Shown as text; the old content and the end tag are left out.
      out_.Linkified(value);
      out_.Append("\n");
      g_state.echo = false;
      plain = true;
    }
  } else {
    out_.Append(line_.text + tagStart, tagEnd - tagStart);
  }
  out_.Append("\n");
  if (!plain) {
    if (Verbatim(index)) {
      out_.Append(value);
    } else {
      out_.Escaped(value);
    }
  }
  *scan = tagEnd;
  return out_.failed ? kTplNoMemory : 1;
}

// Writes the SELECT tag itself (its options follow in ConvertOptions).
int TemplateRun::HandleSelect(size_t tagStart, size_t* scan, int* selected) {
  size_t tagEnd = 0;
  int index = -1;
  int rc = TagVariable(tagStart, &tagEnd, &index, scan);
  if (rc != 1) return rc;
  const char* value = values_[index].text;
  if (ReadOnly(index)) {
    snprintf(g_state.listName, sizeof g_state.listName, "%s", names_[index]);
    if (g_state.disabledStyle) {
      scratch_.Clear();
      AppendDisabled(line_.text + tagStart, tagEnd - tagStart, &scratch_);
      if (scratch_.failed) return kTplNoMemory;
      Write(scratch_.data, scratch_.length);
    } else {
      g_state.echo = false;
    }
  } else {
    Write(line_.text + tagStart, tagEnd - tagStart);
  }
  *selected = IntValue(value);
  *scan = tagEnd;
  return 1;
}

// "$name$": a value, a callback (result index + 5) or, for other names, text.
int TemplateRun::HandleVariable(size_t tagStart, size_t* scan) {
  size_t nameStart = tagStart + 1;
  const void* close = memchr(line_.text + nameStart, '$', line_.length - nameStart);
  if (!close) {
    *scan = line_.length;
    return 0;
  }
  size_t nameEnd = static_cast<size_t>(static_cast<const char*>(close) - line_.text);
  *scan = nameEnd + 1;
  int index = FindName(line_.text + nameStart, nameEnd - nameStart);
  if (index < 0) return 0;
  if (strncasecmp(names_[index], "func", 4) == 0) {
    return values_[index].callback ? index + 5 : kTplNoValue;
  }
  const char* value = values_[index].text;
  if (!value) return kTplNoValue;
  if (Verbatim(index)) {
    out_.Append(value);
  } else {
    out_.Linkified(value);
  }
  return out_.failed ? kTplNoMemory : 1;
}

// "<!--funcName-->": always a callback.
int TemplateRun::HandleComment(size_t tagStart, size_t* scan) {
  size_t nameStart = tagStart + 4;
  long close = FindNoCase(line_, nameStart, "-->");
  if (close < 0) return kTplFailed;
  size_t nameEnd = static_cast<size_t>(close);
  int index = FindName(line_.text + nameStart, nameEnd - nameStart);
  if (index < 0) {
    *scan = nameEnd + 1;
    return 0;
  }
  if (!values_[index].callback) return kTplNoValue;
  *scan = nameEnd + 3;
  return index + 5;
}

// The next line of a TEXTAREA or SELECT that goes on past its first line: 0,
// kTplOpen on a read error, kTplFailed when the file ends before the end tag.
int TemplateRun::ReadContinuation() {
  int rc = ReadLine();
  if (rc < 0) return rc;
  if (rc == 0) {
    CMS_ERROR_LOG(" ret=[%d] line=[%d]", kTplFailed, g_state.lineNumber);
    return kTplFailed;
  }
  return 0;
}

// Passes over the old TEXTAREA content up to its end tag.
int TemplateRun::SkipTextarea(size_t* scan) {
  static const char kEndTag[] = "</TEXTAREA>";
  for (;;) {
    long found = FindBeforeGt(line_, *scan, kEndTag);
    if (found >= 0) {
      if (g_state.echo) {
        Write(kEndTag);
      } else {
        g_state.echo = true;
      }
      *scan = static_cast<size_t>(found) + strlen(kEndTag);
      return 0;
    }
    if (found == -1) {
      CMS_ERROR_LOG(" ret=[%d] line=[%d]", kTplFailed, g_state.lineNumber);
      return kTplFailed;
    }
    int rc = ReadContinuation();
    if (rc != 0) return rc;
    *scan = 0;
  }
}

// Marks the selected option and passes over the list up to "</SELECT>".
int TemplateRun::ConvertOptions(int selected, size_t* scan) {
  static const char kEndTag[] = "</SELECT>";
  int counter = 1;
  TextBuffer hidden;
  for (;;) {
    bool selectedLine = false;
    for (;;) {
      long option = FindBeforeGt(line_, *scan, "<OPTION");
      if (option < 0) break;
      size_t segmentEnd = TagEnd(line_, static_cast<size_t>(option));
      scratch_.Clear();
      int rc = SetFlag(line_, *scan, segmentEnd, "SELECTED", counter == selected, &scratch_);
      if (rc < 0) {
        CMS_ERROR_LOG(" ret=[%d] line=[%d]", kTplFailed, g_state.lineNumber);
        return kTplFailed;
      }
      if (counter == selected) {
        selectedLine = true;
        if (g_state.listName[0]) {
          TextBuffer value;
          TagValue(line_, *scan, &value);
          hidden.Clear();
          AppendHidden(g_state.listName, value.data ? value.data : "", value.length, false, &hidden);
          if (value.failed) hidden.failed = true;
        }
      }
      if (scratch_.failed || hidden.failed) {
        CMS_ERROR_LOG(" ret=[%d]", kTplNoMemory);
        return kTplNoMemory;
      }
      if (g_state.echo) Write(scratch_.data, scratch_.length);
      *scan = segmentEnd;
      ++counter;
    }
    long end = FindNoCase(line_, *scan, kEndTag);
    if (end >= 0) {
      if (g_state.echo) {
        Write(kEndTag);
      } else {
        g_state.echo = true;
      }
      if (g_state.listName[0] && hidden.length > 0) Write(hidden.data, hidden.length);
      // The list name belongs to this SELECT only; left set, it would add its
      // hidden input to every later list.
      g_state.listName[0] = '\0';
      *scan = static_cast<size_t>(end) + strlen(kEndTag);
      return 0;
    }
    if (g_state.echo) {
      Write(line_.text + *scan, line_.length - *scan);
    } else if (selectedLine) {
      const void* lt = memchr(line_.text + *scan, '<', line_.length - *scan);
      size_t stop = lt ? static_cast<size_t>(static_cast<const char*>(lt) - line_.text) : line_.length;
      Write(line_.text + *scan, stop - *scan);
    }
    int rc = ReadContinuation();
    if (rc != 0) return rc;
    *scan = 0;
  }
}

int TemplateRun::Run(int firstLine, int lastLine) {
  if (firstLine < 0) firstLine = 1;
  g_state.lineNumber = 0;
  int recorded = 0;
  for (;;) {
    int rc = ReadLine();
    if (rc < 0) return rc;
    if (rc == 0) break;
    if (lastLine >= 0 && g_state.lineNumber > lastLine) break;
    if (g_state.lineNumber < firstLine || line_.length == 0) continue;

    size_t scan = 0;
    size_t pending = 0;
    while (scan < line_.length) {
      // After a callback has answered, the page's own end is left out.
      if (recorded != 0 && FindNoCase(line_, 0, "</BODY>") >= 0) {
        pending = line_.length;
        break;
      }
      size_t tagStart = 0;
      Row row = FindTag(scan, &tagStart);
      if (row == kRowNone) {
        scan = line_.length;
        break;
      }
      if (row == kRowSelect) {
        Write(line_.text + pending, tagStart - pending);
        pending = tagStart;
      }
      out_.Clear();
      size_t next = tagStart + 1;
      int selected = 0;
      switch (row) {
        case kRowForm: rc = HandleTarget(tagStart, "ACTION=", &next); break;
        case kRowFrame: rc = HandleTarget(tagStart, "SRC=", &next); break;
        case kRowInput: rc = HandleInput(tagStart, &next); break;
        case kRowTextarea: rc = HandleTextarea(tagStart, &next); break;
        case kRowSelect: rc = HandleSelect(tagStart, &next, &selected); break;
        case kRowVariable: rc = HandleVariable(tagStart, &next); break;
        default: rc = HandleComment(tagStart, &next); break;
      }
      if (writeFailed_) break;
      if (rc == 0) {
        scan = next > tagStart ? next : tagStart + 1;
        continue;
      }
      if (rc == 1) {
        Write(line_.text + pending, tagStart - pending);
        int more = 0;
        if (row == kRowTextarea) {
          Write(out_.data, out_.length);
          more = SkipTextarea(&next);
        } else if (row == kRowSelect) {
          more = ConvertOptions(selected, &next);
        } else {
          Write(out_.data, out_.length);
        }
        if (more != 0) return more;
        pending = scan = next;
        continue;
      }
      if (rc >= 5 && (row == kRowVariable || row == kRowComment)) {
        Write(line_.text + pending, tagStart - pending);
        int index = rc - 5;
        int answer = values_[index].callback(verbatim_ ? verbatim_[index] : 0);
        if (answer != 0 && recorded == 0) recorded = answer;
        pending = scan = next;
        continue;
      }
      CMS_ERROR_LOG(" ret=[%d] rc=[%d] line=[%d]", kTplFailed, rc, g_state.lineNumber);
      return kTplFailed;
    }
    if (pending < line_.length) Write(line_.text + pending, line_.length - pending);
    if (writeFailed_) {
      int savedErrno = errno;
      CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kTplWrite, savedErrno);
      return kTplWrite;
    }
  }
  return recorded;
}

}  // namespace

int OutputTemplateFile(const char* path, const char* const* names, const TemplateValue* values,
                       const int* verbatim, int count, int firstLine, int lastLine,
                       const int* editable) {
  if (editable) {
    if (IsOldMozilla()) g_state.disabledStyle = false;
    g_state.listName[0] = '\0';
  }
  if (!names || !values || count < 0) count = 0;
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    int savedErrno = path ? errno : 0;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kTplOpen, savedErrno);
    return kTplOpen;
  }
  // A directory opens fine on Linux but is no template.
  struct stat info;
  int statRc = fstat(fd, &info);
  if (statRc != 0 || S_ISDIR(info.st_mode)) {
    int savedErrno = statRc != 0 ? errno : EISDIR;
    close(fd);
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kTplOpen, savedErrno);
    return kTplOpen;
  }
  TemplateRun* run = new (std::nothrow) TemplateRun(fd, names, values, verbatim, count, editable);
  if (!run || !run->Reserve(info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0)) {
    delete run;
    close(fd);
    CMS_ERROR_LOG(" ret=[%d]", kTplFailed);
    return kTplFailed;
  }
  int rc = run->Run(firstLine, lastLine);
  delete run;
  close(fd);
  return rc;
}

int OutputTemplateFile(const char* path, const char* const* names, const char* const* values,
                       const int* verbatim, int count, int firstLine, int lastLine,
                       const int* editable) {
  constexpr int kStackValues = 8;
  TemplateValue stackValues[kStackValues] = {};
  TemplateValue* textValues = stackValues;
  if (!values || count < 0) count = 0;
  if (count > kStackValues) {
    textValues = static_cast<TemplateValue*>(malloc(sizeof(TemplateValue) * static_cast<size_t>(count)));
    if (!textValues) {
      CMS_ERROR_LOG(" ret=[%d] count=[%d]", kTplFailed, count);
      return kTplFailed;
    }
  }
  for (int i = 0; i < count; ++i) textValues[i] = TemplateValue{values[i], nullptr};
  int rc = OutputTemplateFile(path, names, textValues, verbatim, count, firstLine, lastLine, editable);
  if (textValues != stackValues) free(textValues);
  return rc;
}

void ResetTemplateState() { g_state = ModuleState(); }
