// Sections: characters; construction and settings; variables and their
// index; loading and sections (Render, LoadFile, ExtractSection); buffers;
// substitution and tag case; ConvertPage. The form-control refills are in
// comhtmltemplate_refill.cc.
#include "tmcom/comhtmltemplate.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/htmlconv.h"
#include "tmcom/htmltag.h"
#include "tmcom/tmerr.h"

namespace {

// ---- Characters ------------------------------------------------------------
constexpr char kTextareaEnd[] = "</TEXTAREA>";
constexpr size_t kTextareaEndLength = sizeof kTextareaEnd - 1;
constexpr size_t kReadChunk = 65536;
constexpr int kScanVariables = 32;  // up to this many, lookups scan the list

bool StartsWith(const char* text, const char* end, const char* prefix) {
  size_t n = strlen(prefix);
  return static_cast<size_t>(end - text) >= n && memcmp(text, prefix, n) == 0;
}

}  // namespace

// ---- Construction and settings ---------------------------------------------

// A screen renders the same few sections over and over (a list: the row,
// its cells, the row's end, for every row); each is looked for in the
// content once. Entries are replaced in turn once all are in use.
struct comHtmlTemplate::SectionCache {
  struct Entry {
    char beginMarker[kMarkerMax + 1];
    char endMarker[kMarkerMax + 1];
    int firstLine;
    int lastLine;
    size_t start;
    size_t length;
  };
  static constexpr int kEntries = 8;
  Entry entries[kEntries];
  int used = 0;
  int next = 0;
};

comHtmlTemplate::comHtmlTemplate()
    : content_(nullptr), variables_(nullptr), index_(nullptr), indexSize_(0), indexStale_(true),
      sections_(nullptr) {
  // Without a list every SetVariable answers kRenderNoMemory.
  (void)comHtmlTemplate::Reset(0);
}

comHtmlTemplate::~comHtmlTemplate() {
  ReleaseContent();
  DropIndex();
  delete variables_;
  delete sections_;
}

void comHtmlTemplate::ReleaseContent() {
  free(content_);
  content_ = nullptr;
  contentLength_ = 0;
  if (sections_) *sections_ = SectionCache();
}

int comHtmlTemplate::Reset(int capacity) {
  ReleaseContent();
  path_[0] = '\0';
  firstLine_ = 1;
  lastLine_ = 0;
  beginMarker_[0] = '\0';
  endMarker_[0] = '\0';
  SetSelected(kNoSelection);
  optionCounter_ = 1;
  languages_ = nullptr;
  keepCase_ = false;
  DropIndex();
  delete variables_;
  variables_ = new (std::nothrow) CMSList(capacity <= 0 ? kDefaultVariables : capacity);
  if (!variables_) {
    int savedErrno = errno;
    CMS_LOG_RET_ERRNO(kRenderNoMemory, savedErrno);
    return kRenderNoMemory;
  }
  return 0;
}

int comHtmlTemplate::SetFile(const char* path) {
  ReleaseContent();
  path = OrEmpty(path);
  size_t length = strlen(path);
  if (length > kPathMax) {
    // A shortened path names another file; better none at all.
    path_[0] = '\0';
    CMS_ERROR_LOG(" ret=[%d] length=[%zu]", kRenderBadArg, length);
    return kRenderBadArg;
  }
  memcpy(path_, path, length + 1);
  return 0;
}

int comHtmlTemplate::SetFirstLine(int first) {
  firstLine_ = first;
  return 0;
}

int comHtmlTemplate::SetLastLine(int last) {
  lastLine_ = last;
  return 0;
}

namespace {
// Copies text into a field of max + 1 bytes, cut without splitting a character.
void CopyCut(char* field, size_t max, const char* text) {
  text = OrEmpty(text);
  size_t length = strnlen(text, max);
  memcpy(field, text, length);
  field[length] = '\0';
  if (text[length] != '\0') TruncateUtf8(field, static_cast<int>(length), true);
}
}  // namespace

int comHtmlTemplate::SetBeginMarker(const char* text) {
  CopyCut(beginMarker_, kMarkerMax, text);
  return 0;
}

int comHtmlTemplate::SetEndMarker(const char* text) {
  CopyCut(endMarker_, kMarkerMax, text);
  return 0;
}

int comHtmlTemplate::SetLanguageList(const CMSList* list) {
  languages_ = list;
  return 0;
}

int comHtmlTemplate::CharLength(unsigned char byte) {
  int length = Utf8CharLength(byte);
  return length > 1 ? length : 1;
}

const char* comHtmlTemplate::FindChar(const char* text, size_t length, char byte) {
  if (!text) return nullptr;
  // ASCII never occurs inside a whole sequence, and a stray lead byte is a
  // byte of its own, so an ASCII byte is found wherever it is.
  if (static_cast<unsigned char>(byte) < 0x80) return static_cast<const char*>(memchr(text, byte, length));
  for (size_t i = 0; i < length; i += Utf8SequenceLength(text + i, length - i)) {
    if (text[i] == byte) return text + i;
  }
  return nullptr;
}

int comHtmlTemplate::ConvertText(const char* start, const char* end, char** result, int mode) {
  return ::ConvertText(start, end, result, mode);
}

// ---- Variables ---------------------------------------------------------------

// The data block of a variable: the value as converted by its mode, its NUL,
// the value as given, its NUL. Plain readers of the list see the first text.
const char* comHtmlTemplate::GivenValue(const char* value) { return value + strlen(value) + 1; }

int comHtmlTemplate::SetVariable(const char* name, const char* value, int mode) {
  if (!name || !*name) {
    CMS_ERROR_LOG(" ret=[%d] mode=[%d]", kRenderBadArg, mode);
    return kRenderBadArg;
  }
  if (!variables_) {
    CMS_ERROR_LOG(" ret=[%d] name=[%s]", kRenderNoMemory, name);
    return kRenderNoMemory;
  }
  value = OrEmpty(value);
  char* converted = nullptr;
  if (mode > 0) {
    int rc = ConvertText(value, nullptr, &converted, mode);
    if (rc != 0) return rc;
  }
  const char* shown = converted ? converted : value;
  size_t shownLength = strlen(shown);
  size_t givenLength = strlen(value);
  size_t size = shownLength + givenLength + 2;
  char small[512];  // most values: no allocation besides the list's own
  char* block = size <= sizeof small ? small : size <= INT_MAX ? static_cast<char*>(malloc(size)) : nullptr;
  if (!block) {
    int savedErrno = errno;
    free(converted);
    CMS_ERROR_LOG(" ret=[%d] errno=[%d] size=[%zu]", kRenderNoMemory, savedErrno, size);
    return kRenderNoMemory;
  }
  memcpy(block, shown, shownLength + 1);
  memcpy(block + shownLength + 1, value, givenLength + 1);
  free(converted);
  int rc = variables_->Add(name, block, static_cast<int>(size));
  if (block != small) free(block);
  indexStale_ = true;
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d] name=[%s]", rc, name);
    return rc;
  }
  return 0;
}

int comHtmlTemplate::RemoveVariables(const char* name) {
  indexStale_ = true;
  return variables_ ? variables_->RemoveAll(name) : 0;
}

namespace {
uint32_t HashName(const char* name, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(name[i]);
    hash *= 16777619u;
  }
  return hash;
}

// name[0, length) holds no NUL, so a match leaves key[length] inside key.
bool KeyEquals(const char* key, const char* name, size_t length) {
  return key && strncmp(key, name, length) == 0 && key[length] == '\0';
}
}  // namespace

void comHtmlTemplate::DropIndex() {
  free(index_);
  index_ = nullptr;
  indexSize_ = 0;
  indexStale_ = true;
}

// A page looks up every "$name$" and NAME=; with a thousand variables a scan
// per lookup would cost more than the rest of the page.
bool comHtmlTemplate::BuildIndex() {
  DropIndex();
  int count = variables_ ? variables_->Count() : 0;
  size_t size = 16;
  while (size < static_cast<size_t>(count) * 2) size *= 2;
  index_ = static_cast<int*>(calloc(size, sizeof(int)));
  if (!index_) return false;  // lookups scan the list instead
  indexSize_ = size;
  for (int i = 0; i < count; ++i) {
    const char* key = nullptr;
    if (variables_->KeyAt(i, &key) != 0 || !key) continue;
    size_t length = strlen(key);
    for (size_t slot = HashName(key, length) & (size - 1);; slot = (slot + 1) & (size - 1)) {
      const char* other = nullptr;
      if (index_[slot] == 0) {
        index_[slot] = i + 1;
        break;
      }
      // The first entry of a name wins.
      if (variables_->KeyAt(index_[slot] - 1, &other) == 0 && KeyEquals(other, key, length)) break;
    }
  }
  indexStale_ = false;
  return true;
}

// name[0, length) looked up as a "$name$": a variable's value as converted
// or, for "LL" names while a language list is set, the language text or the
// rest of the name itself. Names longer than kNameMax are never variables.
bool comHtmlTemplate::FindVariable(const char* name, size_t length, bool languages, const char** value,
                                   size_t* valueLength) {
  // Variable names are C texts: a name holding a NUL names none.
  if (length > kNameMax || memchr(name, '\0', length)) return false;
  char key[kNameMax + 1];
  void* data = nullptr;
  if (languages && languages_ && length >= 2 && name[0] == 'L' && name[1] == 'L') {
    memcpy(key, name + 2, length - 2);
    key[length - 2] = '\0';
    if (languages_->Find(key, &data) == 1) {
      *value = data ? static_cast<const char*>(data) : "";
      *valueLength = strlen(*value);
    } else {
      *value = name + 2;
      *valueLength = length - 2;
    }
    return true;
  }
  if (!variables_) return false;
  // A few variables are looked through faster than an index is rebuilt
  // after each change, as a screen changes a variable for every row.
  if (variables_->Count() <= kScanVariables || (indexStale_ && !BuildIndex())) {
    memcpy(key, name, length);
    key[length] = '\0';
    if (variables_->Find(key, &data) != 1) return false;
  } else {
    size_t mask = indexSize_ - 1;
    for (size_t slot = HashName(name, length) & mask;; slot = (slot + 1) & mask) {
      if (index_[slot] == 0) return false;
      const char* other = nullptr;
      if (variables_->KeyAt(index_[slot] - 1, &other) == 0 && KeyEquals(other, name, length)) {
        if (variables_->DataAt(index_[slot] - 1, &data) != 0) return false;
        break;
      }
    }
  }
  static const char kNoData[2] = {'\0', '\0'};  // empty as converted and as given
  *value = data ? static_cast<const char*>(data) : kNoData;
  *valueLength = strlen(*value);
  return true;
}

void comHtmlTemplate::SetSelected(const char* value) { CopyCut(selected_, kSelectedMax, value); }

// ---- Loading and sections --------------------------------------------------

int comHtmlTemplate::Render() {
  if (!content_) {
    if (path_[0] == '\0') {
      CMS_LOG_RET(kRenderNoFile);
      return kRenderNoFile;
    }
    char* content = nullptr;
    int length = LoadFile(path_, &content);
    if (length < 0) return length;
    content_ = content;
    contentLength_ = static_cast<size_t>(length);
  }
  const char* section = nullptr;
  size_t sectionLength = 0;
  int rc = ExtractSection(&section, &sectionLength);
  if (rc != 0) return rc;
  HtmlTemplateBuffer page;
  rc = ConvertPage(section, sectionLength, &page);
  if (rc != 0) return rc;
  // Standard output of a POSIX process is binary already: no line-end mapping.
  if (page.length > 0 && WriteOutBytes(page.text, page.length) != 0) {
    int savedErrno = errno;
    free(page.text);
    CMS_LOG_RET_ERRNO(kRenderWrite, savedErrno);
    return kRenderWrite;
  }
  free(page.text);
  return 0;
}

int comHtmlTemplate::LoadFile(const char* path, char** content) {
  if (!path || !content) {
    CMS_LOG_RET(kRenderBadArg);
    return kRenderBadArg;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int savedErrno = errno;
    CMS_LOG_RET_ERRNO(kRenderOpen, savedErrno);
    return kRenderOpen;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int savedErrno = errno;
    close(fd);
    CMS_LOG_RET_ERRNO(kRenderRead, savedErrno);
    return kRenderRead;
  }
  if (st.st_size >= INT_MAX) {
    close(fd);
    CMS_ERROR_LOG(" ret=[%d] size=[%lld]", kRenderTooLarge, static_cast<long long>(st.st_size));
    return kRenderTooLarge;
  }
  // Sized from fstat, and still read to the end: a file that grows meanwhile
  // (or reports no size) is taken whole, up to the limit.
  size_t capacity = static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 2;
  size_t length = 0;
  char* text = static_cast<char*>(malloc(capacity));
  int rc = text ? 0 : kRenderNoMemory;
  while (rc == 0) {
    if (length + 1 == capacity) {
      if (capacity > static_cast<size_t>(INT_MAX)) {
        rc = kRenderTooLarge;
        break;
      }
      size_t bigger = capacity < kReadChunk ? capacity + kReadChunk : capacity * 2;
      char* grown = static_cast<char*>(realloc(text, bigger));
      if (!grown) {
        rc = kRenderNoMemory;
        break;
      }
      text = grown;
      capacity = bigger;
    }
    ssize_t got = read(fd, text + length, capacity - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      rc = kRenderRead;
    } else if (got == 0) {
      break;
    } else {
      length += static_cast<size_t>(got);
    }
  }
  int savedErrno = errno;
  close(fd);
  if (rc == 0 && length >= static_cast<size_t>(INT_MAX)) rc = kRenderTooLarge;
  if (rc != 0) {
    free(text);
    CMS_LOG_RET_ERRNO(rc, savedErrno);
    return rc;
  }
  text[length] = '\0';
  *content = text;
  return static_cast<int>(length);
}

// Lines are numbered from 1; a marker line is one that begins with the
// marker. The end is found first on each line, so a line that is both ends
// the section before it starts.
int comHtmlTemplate::ExtractSection(const char** section, size_t* length) {
  const char* content = content_ ? content_ : "";
  size_t size = content_ ? contentLength_ : 0;
  if (content_ && sections_) {
    for (int i = 0; i < sections_->used; ++i) {
      const SectionCache::Entry& entry = sections_->entries[i];
      if (entry.firstLine == firstLine_ && entry.lastLine == lastLine_ &&
          strcmp(entry.beginMarker, beginMarker_) == 0 && strcmp(entry.endMarker, endMarker_) == 0) {
        *section = content + entry.start;
        *length = entry.length;
        return 0;
      }
    }
  }
  size_t start = 0;
  size_t end = size;
  size_t beginMarkerLength = strlen(beginMarker_);
  size_t endMarkerLength = strlen(endMarker_);
  long long lineNumber = 1;
  for (size_t lineStart = 0; lineStart < size; ++lineNumber) {
    const char* line = content + lineStart;
    size_t rest = size - lineStart;
    const char* lf = static_cast<const char*>(memchr(line, '\n', rest));
    bool endHere = endMarkerLength > 0
                       ? rest >= endMarkerLength && memcmp(line, endMarker_, endMarkerLength) == 0
                       : lastLine_ > 0 && lineNumber > lastLine_;
    if (endHere) end = lineStart;
    if (beginMarkerLength > 0) {
      if (rest >= beginMarkerLength && memcmp(line, beginMarker_, beginMarkerLength) == 0) {
        if (!lf) break;
        start = static_cast<size_t>(lf - content) + 1;
      }
    } else if (firstLine_ > 0 && lineNumber == firstLine_) {
      start = lineStart;
    }
    if (endHere || !lf) break;
    lineStart = static_cast<size_t>(lf - content) + 1;
  }
  *section = content + start;
  *length = end > start ? end - start : 0;
  if (!content_) return 0;
  // Without memory for the cache the next call looks again.
  if (!sections_) sections_ = new (std::nothrow) SectionCache;
  if (sections_) {
    int slot = sections_->used;
    if (slot < SectionCache::kEntries) {
      ++sections_->used;
    } else {
      slot = sections_->next;
      sections_->next = (slot + 1) % SectionCache::kEntries;
    }
    SectionCache::Entry& entry = sections_->entries[slot];
    memcpy(entry.beginMarker, beginMarker_, beginMarkerLength + 1);
    memcpy(entry.endMarker, endMarker_, endMarkerLength + 1);
    entry.firstLine = firstLine_;
    entry.lastLine = lastLine_;
    entry.start = start;
    entry.length = *length;
  }
  return 0;
}

// ---- Buffers ---------------------------------------------------------------

int comHtmlTemplate::GrowBuffer(HtmlTemplateBuffer* buffer, size_t newSize) {
  if (!buffer) {
    CMS_LOG_RET(kRenderBadArg);
    return kRenderBadArg;
  }
  if (newSize == 0) {
    if (buffer->capacity > SIZE_MAX / 2) {
      CMS_ERROR_LOG(" ret=[%d] size=[%zu]", kRenderNoMemory, buffer->capacity);
      return kRenderNoMemory;
    }
    newSize = buffer->capacity > 0 ? buffer->capacity * 2 : 64;
  }
  if (newSize < buffer->length + 1) {
    CMS_ERROR_LOG(" ret=[%d] size=[%zu] length=[%zu]", kRenderBadArg, newSize, buffer->length);
    return kRenderBadArg;
  }
  char* grown = static_cast<char*>(realloc(buffer->text, newSize));
  if (!grown) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d] size=[%zu]", kRenderNoMemory, savedErrno, newSize);
    return kRenderNoMemory;
  }
  grown[buffer->length] = '\0';
  buffer->text = grown;
  buffer->capacity = newSize;
  return 0;
}

int comHtmlTemplate::AppendText(HtmlTemplateBuffer* buffer, const char* text, size_t length) {
  if (!buffer || (!text && length > 0)) {
    CMS_LOG_RET(kRenderBadArg);
    return kRenderBadArg;
  }
  if (buffer->length + length + 1 > buffer->capacity) {
    if (length > SIZE_MAX / 4 || buffer->capacity > SIZE_MAX / 4) {
      CMS_ERROR_LOG(" ret=[%d] length=[%zu]", kRenderNoMemory, length);
      return kRenderNoMemory;
    }
    int rc = GrowBuffer(buffer, 2 * (length + buffer->capacity));
    if (rc != 0) return rc;
  }
  if (length > 0) memcpy(buffer->text + buffer->length, text, length);
  buffer->length += length;
  buffer->text[buffer->length] = '\0';
  return 0;
}

// ---- Substitution and tag case ---------------------------------------------

int comHtmlTemplate::SubstituteVariables(const char* text, size_t length, HtmlTemplateBuffer* result) {
  if (!result || (!text && length > 0)) {
    CMS_LOG_RET(kRenderBadArg);
    return kRenderBadArg;
  }
  HtmlTemplateBuffer out;
  int rc = GrowBuffer(&out, length + length / 4 + 64);
  const char* end = text + length;
  const char* p = text;
  while (rc == 0 && p < end) {
    const char* open = FindChar(p, static_cast<size_t>(end - p), '$');
    if (!open) break;
    rc = AppendText(&out, p, static_cast<size_t>(open - p));
    const char* close = FindChar(open + 1, static_cast<size_t>(end - open - 1), '$');
    if (!close) {
      p = open + 1;  // a "$" without its pair is dropped
      break;
    }
    size_t nameLength = static_cast<size_t>(close - open - 1);
    const char* value = nullptr;
    size_t valueLength = 0;
    if (rc == 0) {
      rc = FindVariable(open + 1, nameLength, true, &value, &valueLength)
               ? AppendText(&out, value, valueLength)
               : AppendText(&out, open, nameLength + 2);  // kept as it is
    }
    p = close + 1;
  }
  if (rc == 0) rc = AppendText(&out, p, static_cast<size_t>(end - p));
  if (rc != 0) {
    free(out.text);
    return rc;
  }
  *result = out;
  return 0;
}

void comHtmlTemplate::UppercaseTags(char* text, size_t length) {
  if (!text) return;
  bool inQuotes = false;
  bool afterEquals = false;
  // Bytes of multi-byte characters are all 0x80 or above, so looking at the
  // ASCII bytes alone leaves every character whole. Outside tags only "<"
  // matters: it resets the quote and equals states.
  char* end = text + length;
  for (char* p = text; p < end;) {
    char* lt = static_cast<char*>(memchr(p, '<', static_cast<size_t>(end - p)));
    if (!lt) break;
    inQuotes = false;
    afterEquals = false;
    for (p = lt + 1; p < end && *p != '>'; ++p) {
      char c = *p;
      if (c == '<') {
        inQuotes = false;
        afterEquals = false;
      } else if (c == '"') {
        inQuotes = !inQuotes;
      } else if (c == '=') {
        afterEquals = true;
      } else if (IsHtmlSpace(c)) {
        afterEquals = false;
      } else if (c >= 'a' && c <= 'z' && !inQuotes && !afterEquals) {
        *p = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
}

// ---- ConvertPage -------------------------------------------------------------

namespace {
// A tag runs to its ">", or without one to the line end, or to the end.
const char* TagEnd(const char* lt, const char* end) {
  size_t remaining = static_cast<size_t>(end - lt);
  const char* gt = static_cast<const char*>(memchr(lt, '>', remaining));
  if (gt) return gt + 1;
  const char* lf = static_cast<const char*>(memchr(lt, '\n', remaining));
  return lf ? lf : end;
}
}  // namespace

int comHtmlTemplate::ConvertPage(const char* text, size_t length, HtmlTemplateBuffer* result) {
  if (!result) {
    CMS_LOG_RET(kRenderBadArg);
    return kRenderBadArg;
  }
  *result = HtmlTemplateBuffer{};
  if (!text || length == 0) return 0;
  SetSelected(kNoSelection);
  optionCounter_ = 1;
  HtmlTemplateBuffer page;
  int rc = SubstituteVariables(text, length, &page);
  if (rc != 0) return rc;
  if (!keepCase_) UppercaseTags(page.text, page.length);

  HtmlTemplateBuffer out;
  const char* end = page.text + page.length;
  const char* pending = page.text;  // copied up to here
  const char* scan = page.text;
  bool textareaOpen = false;  // a refilled TEXTAREA: its old content goes
  rc = page.length > SIZE_MAX / 4 ? kRenderNoMemory : GrowBuffer(&out, page.length * 2 + 1);
  while (rc == 0) {
    const char* lt = FindChar(scan, static_cast<size_t>(end - scan), '<');
    if (!lt) break;
    if (StartsWith(lt, end, kTextareaEnd)) {
      const char* from = textareaOpen ? lt : pending;
      rc = AppendText(&out, from, static_cast<size_t>(lt - from) + kTextareaEndLength);
      textareaOpen = false;
      pending = scan = lt + kTextareaEndLength;
      continue;
    }
    if (textareaOpen) {
      pending = lt;
      scan = lt + 1;
      continue;
    }
    rc = AppendText(&out, pending, static_cast<size_t>(lt - pending));
    if (rc != 0) break;
    const char* tagEnd = TagEnd(lt, end);
    size_t tagLength = static_cast<size_t>(tagEnd - lt);
    if (StartsWith(lt, tagEnd, "<TEXTAREA")) {
      int r = ConvertTextarea(&out, lt, tagLength);
      textareaOpen = r == 1;
      if (r < 0) rc = r;
    } else if (StartsWith(lt, tagEnd, "<INPUT")) {
      rc = ConvertInput(&out, lt, tagLength);
    } else if (StartsWith(lt, tagEnd, "<SELECT")) {
      rc = ConvertSelect(&out, lt, tagLength);
    } else if (StartsWith(lt, tagEnd, "<OPTION")) {
      rc = ConvertOption(&out, lt, tagLength);
    } else {
      rc = AppendText(&out, lt, tagLength);
    }
    pending = scan = tagEnd;
  }
  if (rc == 0) rc = AppendText(&out, pending, static_cast<size_t>(end - pending));
  free(page.text);
  if (rc != 0) {
    free(out.text);
    return rc;
  }
  *result = out;
  return 0;
}
