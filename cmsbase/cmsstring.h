/// \file
/// CMSString, the text buffer of the framework, and Format.
#ifndef CMSBASE_CMSSTRING_H
#define CMSBASE_CMSSTRING_H

#include <cstdint>

/// The owning text buffer used for every value, path and id.
/// Growable (capacity 0) or fixed (capacity > 0: exactly that many bytes, the
/// NUL included, wiped in place by Clear). GetText never returns null.
/// Bytes pass through unchanged; a null text argument counts as "".
/// Single-threaded: a buffer belongs to one owner.
///
/// Results: 0; kStrNoMemory (-3) out of memory; kStrTooLong (-30) a text that
/// does not fit a fixed buffer, which keeps its old value.
class CMSString {
 public:
  CMSString();                           ///< growable and empty
  explicit CMSString(const char* text);  ///< growable, holding a copy of text
  CMSString(const CMSString&) = delete;
  CMSString& operator=(const CMSString&) = delete;

  /// @name Services (virtual slots 0 to 5, in this order)
  /// Derived value classes (the dates of cmsbase/cmsdate.h) replace SetText.
  ///@{
  virtual ~CMSString();  ///< releases the text (a fixed one is not wiped)
  /// The text held, or "" when none is; never null. Valid until the next change.
  virtual const char* GetText() const;
  /// The first n bytes of text (fewer when text ends first): 0, -3 (the
  /// buffer then holds nothing), -30 when both text and n reach a fixed
  /// capacity (old value kept). A fixed buffer keeps at most capacity - 1
  /// characters.
  [[nodiscard]] virtual int SetTextN(const char* text, int n);
  /// SetTextN(text, strlen(text)): 0, -3 or -30 (a fixed buffer keeps its old value).
  [[nodiscard]] virtual int SetText(const char* text);
  /// true when nothing is held or the text is "".
  virtual bool IsEmpty() const;
  /// Fixed: wipes all capacity bytes in place. Growable: releases the text.
  virtual void Clear();
  ///@}

  /// @name Services
  ///@{

  /// Byte-wise (unsigned) comparison of the text with text: -1, 0 or 1.
  int Compare(const char* text) const;
  /// Appends text (null or "": nothing): 0, or -3 with the text unchanged.
  /// For growable buffers.
  [[nodiscard]] int Append(const char* text);
  /// strlen of the text held.
  int Length() const;
  /// 0 for a growable buffer, else the fixed size in bytes, the NUL included.
  int Capacity() const { return capacity_; }
  ///@}

 protected:
  /// @name Internals
  ///@{

  /// Format fills the block directly.
  friend void Format(CMSString* buffer, const char* format, ...);
  char* text_;       ///< the held block (owned), or null
  int capacity_;     ///< 0 growable, else the fixed block size
  uint32_t empty_;   ///< the zero word GetText returns while nothing is held
  ///@}
};

/// Formats with printf semantics into buffer (Clear first), at most
/// strlen(format) + 8191 characters, longer output cut. On memory
/// exhaustion the buffer is left empty; nothing is reported. For growable
/// buffers.
void Format(CMSString* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#endif
