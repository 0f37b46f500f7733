/// \file
/// Small text helpers every layer shares: the empty-text fallback for absent
/// arguments, ASCII classes and case-insensitive comparison. They never look
/// at the locale (the program never sets one), so "I" and "i" compare equal
/// and no other letters do. Header-only; no state.
#ifndef CMSBASE_CMSTEXT_H
#define CMSBASE_CMSTEXT_H

#include <cstddef>
#include <cstdlib>

/// An absent text counts as "".
inline const char* OrEmpty(const char* text) { return text ? text : ""; }
/// The value of an environment variable, "" when it is not set.
inline const char* EnvOrEmpty(const char* name) { return OrEmpty(getenv(name)); }

/// Blank, CR and LF: what the setting files and dates trim.
inline bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
/// isspace() in the C locale: also vertical tab and form feed.
inline bool IsAsciiSpace(char c) { return IsLineBlank(c) || c == '\v' || c == '\f'; }
/// "0" to "9".
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
/// "A" to "Z" and "a" to "z".
inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
/// A digit or an ASCII letter.
inline bool IsAsciiAlnum(char c) { return IsAsciiDigit(c) || IsAsciiLetter(c); }
/// c with "A" to "Z" lower-cased; every other byte unchanged.
inline unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

/// true when text[0..length) is made of decimal digits only (length 0: true).
inline bool AllDigits(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (!IsAsciiDigit(text[i])) return false;
  }
  return true;
}

/// FNV-1a over the bytes of text, ASCII letters lower-cased when folded, with
/// the high bits folded into the low ones: a hash for tables indexed by its
/// low bits.
inline size_t TextHash(const char* text, bool folded) {
  unsigned long long hash = 14695981039346656037ull;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    hash = (hash ^ (folded ? AsciiLower(*p) : *p)) * 1099511628211ull;
  }
  return static_cast<size_t>(hash ^ (hash >> 29));
}

/// Equal ignoring ASCII case; absent texts count as "".
inline bool EqualIgnoringCase(const char* a, const char* b) {
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (;; ++a, ++b) {
    if (AsciiLower(static_cast<unsigned char>(*a)) != AsciiLower(static_cast<unsigned char>(*b))) {
      return false;
    }
    if (*a == '\0') return true;
  }
}

/// true when text starts with prefix, ignoring ASCII case.
inline bool StartsWithIgnoringCase(const char* text, const char* prefix) {
  text = OrEmpty(text);
  for (prefix = OrEmpty(prefix); *prefix != '\0'; ++prefix, ++text) {
    if (AsciiLower(static_cast<unsigned char>(*text)) !=
        AsciiLower(static_cast<unsigned char>(*prefix))) {
      return false;
    }
  }
  return true;
}

#endif
