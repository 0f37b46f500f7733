// CMSString: the owning text buffer used for every value, path and id.
// Growable (capacity 0) or fixed (capacity > 0: exactly that many bytes, the
// NUL included, wiped in place by Clear). GetText never returns null.
// Bytes pass through unchanged; a null text argument counts as "".
// Single-threaded: a buffer belongs to one owner.
#ifndef CMSBASE_CMSSTRING_H
#define CMSBASE_CMSSTRING_H

#include <cstdint>

class CMSString {
 public:
  CMSString();
  explicit CMSString(const char* text);  // growable, holding a copy of text
  CMSString(const CMSString&) = delete;
  CMSString& operator=(const CMSString&) = delete;

  // Virtual slots, in this order: destructor, GetText, SetTextN, SetText,
  // IsEmpty, Clear. Derived value classes (dates) replace SetText.
  virtual ~CMSString();
  virtual const char* GetText() const;
  [[nodiscard]] virtual int SetTextN(const char* text, int n);
  [[nodiscard]] virtual int SetText(const char* text);
  virtual bool IsEmpty() const;
  virtual void Clear();

  int Compare(const char* text) const;
  [[nodiscard]] int Append(const char* text);
  int Length() const;
  int Capacity() const { return capacity_; }

 protected:
  friend void Format(CMSString* buffer, const char* format, ...);
  char* text_;
  int capacity_;
  uint32_t empty_;
};

// Formats with printf semantics into buffer, at most strlen(format) + 8191
// characters; on memory exhaustion the buffer is left empty.
void Format(CMSString* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#endif
