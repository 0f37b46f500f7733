#include "cmsbase/cmsstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmstext.h"

namespace {
constexpr size_t kFormatReserve = 8192;
constexpr size_t kFormatShort = 512;  // outputs up to this size are formatted once
}  // namespace

CMSString::CMSString() : text_(nullptr), capacity_(0), empty_(0) {}

CMSString::CMSString(const char* text) : CMSString() { (void)SetText(text); }

CMSString::~CMSString() { free(text_); }

const char* CMSString::GetText() const {
  return text_ ? text_ : reinterpret_cast<const char*>(&empty_);
}

int CMSString::SetTextN(const char* text, int n) {
  text = OrEmpty(text);
  if (n < 0) n = 0;
  size_t len = strlen(text);
  if (capacity_ > 0) {
    size_t cap = static_cast<size_t>(capacity_);
    if (len >= cap && static_cast<size_t>(n) >= cap) return kStrTooLong;
    if (!text_) {
      text_ = static_cast<char*>(malloc(cap));
      if (!text_) return kStrNoMemory;
    }
    // The source may be our own text: move, then wipe the tail.
    size_t copy = len < cap - 1 ? len : cap - 1;
    memmove(text_, text, copy);
    memset(text_ + copy, 0, cap - copy);
    return kOk;
  }
  size_t want = static_cast<size_t>(n);
  size_t copy = len < want ? len : want;
  if (text_ && strlen(text_) < want) {
    if (text >= text_ && text < text_ + strlen(text_) + 1) {
      // Copying from our own block that is about to be released.
      char* block = static_cast<char*>(malloc(want + 1));
      if (!block) return kStrNoMemory;
      memcpy(block, text, copy);
      memset(block + copy, 0, want + 1 - copy);
      free(text_);
      text_ = block;
      return kOk;
    }
    free(text_);
    text_ = nullptr;
  }
  if (!text_) {
    text_ = static_cast<char*>(malloc(want + 1));
    if (!text_) return kStrNoMemory;
  }
  memmove(text_, text, copy);
  memset(text_ + copy, 0, want + 1 - copy);
  return kOk;
}

int CMSString::SetText(const char* text) {
  text = OrEmpty(text);
  size_t len = strlen(text);
  if (len > 0x7fffffff) return kStrTooLong;
  return SetTextN(text, static_cast<int>(len));
}

bool CMSString::IsEmpty() const { return !text_ || text_[0] == '\0'; }

void CMSString::Clear() {
  if (capacity_ > 0) {
    if (text_) memset(text_, 0, static_cast<size_t>(capacity_));
    return;
  }
  free(text_);
  text_ = nullptr;
}

int CMSString::Compare(const char* text) const {
  int c = strcmp(GetText(), OrEmpty(text));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CMSString::Length() const { return static_cast<int>(strlen(GetText())); }

int CMSString::Append(const char* text) {
  if (!text || !*text) return kOk;
  size_t add = strlen(text);
  size_t held = text_ ? strlen(text_) : 0;
  if (capacity_ > 0) {
    // A fixed buffer never grows past its capacity.
    if (held + add >= static_cast<size_t>(capacity_)) return kStrTooLong;
    if (!text_) {
      text_ = static_cast<char*>(calloc(1, static_cast<size_t>(capacity_)));
      if (!text_) return kStrNoMemory;
    }
    memmove(text_ + held, text, add + 1);
    return kOk;
  }
  const bool own = text_ && text >= text_ && text <= text_ + held;
  size_t offset = own ? static_cast<size_t>(text - text_) : 0;
  char* block = static_cast<char*>(realloc(text_, held + add + 1));
  if (!block) return kStrNoMemory;
  if (own) text = block + offset;
  memmove(block + held, text, add);
  block[held + add] = '\0';
  text_ = block;
  return kOk;
}

void Format(CMSString* buffer, const char* format, ...) {
  if (!buffer) return;
  format = OrEmpty(format);
  // The output is cut at the format's length plus kFormatReserve - 1. The
  // block is only as long as the output, so that a path or an id does not
  // hold a reserve's worth of heap for its whole life; a short output is
  // formatted once, on the stack, and copied.
  const size_t limit = strlen(format) + kFormatReserve;
  char shortText[kFormatShort];
  va_list args;
  va_start(args, format);
  va_list first;
  va_copy(first, args);
  // Formatted before the old text is released: an argument may be the
  // buffer's own text ("%s/name" from its current value).
  const int length = vsnprintf(shortText, sizeof shortText, format, first);
  va_end(first);
  size_t size = length < 0 ? 1 : static_cast<size_t>(length) + 1;
  if (size > limit) size = limit;
  char* block = static_cast<char*>(malloc(size));
  if (block) {
    if (length < 0) {
      block[0] = '\0';
    } else if (size <= sizeof shortText) {
      memcpy(block, shortText, size);
    } else if (vsnprintf(block, size, format, args) < 0) {
      block[0] = '\0';
    }
    block[size - 1] = '\0';
  }
  va_end(args);
  buffer->Clear();
  if (!block) return;
  if (buffer->capacity_ > 0) {
    // Fixed buffers keep their block and capacity.
    (void)buffer->SetText(block);
    free(block);
    return;
  }
  buffer->text_ = block;
}
