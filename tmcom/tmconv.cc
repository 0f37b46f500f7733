// Japanese code conversion. Sections: lookup in the generated code page 932
// index; JisToSjis helpers; Utf8ToJis helpers; the public functions, ending
// with FromUnicode and ConvertToCharset (the only ICU calls of the system).
#include "tmcom/tmconv.h"

#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "cmsbase/cmsstring.h"
#include "tmcom/cp932table.h"
#include "tmcom/tmerr.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kSo = 0x0E;
constexpr unsigned char kSi = 0x0F;

// ---------------------------------------------------------------------------
// Lookup. The rows are searched "first row wins"; the generated index holds,
// per UTF-16 unit, what that search finds, so a lookup costs two loads and no
// start-up work.

inline unsigned IndexOf(unsigned unit) {
  return kCp932Index[kCp932IndexBlock[unit >> 8]][unit & 0xFF];
}

constexpr unsigned kFirstPair = 0x2121;  // below: a single-byte entry or none

// ---------------------------------------------------------------------------
// JisToSjis helpers.

// The NEC-selected IBM extensions (rows 89-92) go out as the IBM extension
// codes 0xFA40-0xFC4B, which is how Windows writes those characters.
// Returns false for a pair outside those ranges.
inline bool ExtensionToSjis(unsigned c1, unsigned c2, unsigned char* out) {
  unsigned s1 = 0;
  unsigned s2 = 0;
  if (c1 == 0x7C && c2 >= 0x71 && c2 <= 0x7A) {
    s1 = 0xFA, s2 = c2 - 0x31;
  } else if (c1 == 0x7C && c2 >= 0x7C && c2 <= 0x7E) {
    s1 = 0xFA, s2 = c2 - 0x27;
  } else if (c1 == 0x79 && c2 >= 0x21 && c2 <= 0x43) {
    s1 = 0xFA, s2 = c2 + 0x3B;
  } else if (c1 == 0x79 && c2 >= 0x44 && c2 <= 0x7E) {
    s1 = 0xFA, s2 = c2 + 0x3C;
  } else if (c1 == 0x7A && c2 >= 0x21 && c2 <= 0x62) {
    s1 = 0xFA, s2 = c2 + 0x9A;
  } else if (c1 == 0x7A && c2 >= 0x63 && c2 <= 0x7E) {
    s1 = 0xFB, s2 = c2 - 0x23;
  } else if (c1 == 0x7B && c2 >= 0x21 && c2 <= 0x43) {
    s1 = 0xFB, s2 = c2 + 0x3B;
  } else if (c1 == 0x7B && c2 >= 0x44 && c2 <= 0x7E) {
    s1 = 0xFB, s2 = c2 + 0x3C;
  } else if (c1 == 0x7C && c2 >= 0x21 && c2 <= 0x62) {
    s1 = 0xFB, s2 = c2 + 0x9A;
  } else if (c1 == 0x7C && c2 >= 0x63 && c2 <= 0x6E) {
    s1 = 0xFC, s2 = c2 - 0x23;
  } else {
    return false;
  }
  out[0] = static_cast<unsigned char>(s1);
  out[1] = static_cast<unsigned char>(s2);
  return true;
}

// The standard arithmetic as byte tables: the row parity and range tests it
// makes are random in real text, and mispredicted branches cost more than the
// arithmetic itself. lead[c1]; trail[c1 & 1][c2].
struct SjisBytes {
  unsigned char lead[256];
  unsigned char trail[2][256];
};

constexpr SjisBytes MakeSjisBytes() {
  SjisBytes t{};
  for (unsigned c = 0; c < 256; ++c) {
    t.lead[c] = static_cast<unsigned char>(((c + 1) >> 1) + (c < 0x5F ? 0x70 : 0xB0));
    t.trail[0][c] = static_cast<unsigned char>(c + 0x7E);
    t.trail[1][c] = static_cast<unsigned char>(c + (c < 0x60 ? 0x1F : 0x20));
  }
  return t;
}

constexpr SjisBytes kSjisBytes = MakeSjisBytes();

inline void PairToSjis(unsigned c1, unsigned c2, unsigned char* out) {
  if (c1 - 0x79 <= 0x7C - 0x79 && ExtensionToSjis(c1, c2, out)) return;
  out[0] = kSjisBytes.lead[c1];
  out[1] = kSjisBytes.trail[c1 & 1][c2];
}

enum JisMode { kJisSingle, kJisDouble, kJisKana };

// Consumes the escape sequence at s, if it is one the converter knows.
// Returns its length (0: an ordinary ESC byte). Every byte is compared before
// the next is read, so a sequence cut by the terminator is never overread.
inline int JisEscape(const unsigned char* s, JisMode* mode, bool* kanaBySo) {
  if (s[1] == '$') {
    if (s[2] == 'B' || s[2] == '@') {
      *mode = kJisDouble;
      return 3;
    }
    if (s[2] == '(' && s[3] == 'D') {  // JIS X 0212 goes through the same arithmetic
      *mode = kJisDouble;
      return 4;
    }
  } else if (s[1] == '&') {
    if (s[2] == '@') {
      *mode = kJisDouble;
      return 3;
    }
  } else if (s[1] == '(') {
    if (s[2] == 'I') {
      *mode = kJisKana;
      *kanaBySo = false;
      // "ESC ( I SO": the SO makes a later SI the end of the kana run.
      if (s[3] == kSo) {
        *kanaBySo = true;
        return 4;
      }
      return 3;
    }
    if (s[2] == 'B' || s[2] == 'J' || s[2] == 'H') {
      *mode = kJisSingle;
      return 3;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Utf8ToJis helpers.

enum Utf8Mode { kOutAscii, kOutDouble, kOutKana };

inline unsigned char* SwitchTo(Utf8Mode want, Utf8Mode* mode, unsigned char* d) {
  if (*mode == want) return d;
  *mode = want;
  d[0] = kEsc;
  if (want == kOutDouble) {
    d[1] = '$';
    d[2] = 'B';
  } else {
    d[1] = '(';
    d[2] = want == kOutKana ? 'I' : 'B';
  }
  return d + 3;
}

inline unsigned char* WriteUnit(unsigned unit, Utf8Mode* mode, unsigned char* d) {
  unsigned entry = IndexOf(unit);
  if (entry >= kFirstPair) {
    d = SwitchTo(kOutDouble, mode, d);
    d[0] = static_cast<unsigned char>(entry >> 8);
    d[1] = static_cast<unsigned char>(entry);
    return d + 2;
  }
  if (entry != 0) {
    d = SwitchTo(entry >> 8 == 2 ? kOutKana : kOutAscii, mode, d);
    *d++ = static_cast<unsigned char>(entry);
  }
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------

int LookupDoubleByte(const unsigned char* utf16, unsigned char* out) {
  unsigned pair = utf16 ? IndexOf(utf16[0] << 8 | utf16[1]) : 0;
  if (pair < kFirstPair) pair = 0;
  if (out) {
    out[0] = static_cast<unsigned char>(pair >> 8);
    out[1] = static_cast<unsigned char>(pair);
  }
  return pair != 0 ? 1 : -1;
}

int LookupSingleByte(const unsigned char* utf16, unsigned char* out) {
  unsigned entry = utf16 ? IndexOf(utf16[0] << 8 | utf16[1]) : 0;
  if (entry >= kFirstPair) entry = 0;
  if (out) *out = static_cast<unsigned char>(entry);
  return entry == 0 ? -1 : static_cast<int>(entry >> 8);
}

int JisToSjis(const char* source, char* destination) {
  if (!destination) return 0;
  unsigned char* d = reinterpret_cast<unsigned char*>(destination);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(source ? source : "");
  JisMode mode = kJisSingle;
  bool kanaBySo = false;
  for (;;) {
    unsigned c = *s;
    if (c == 0) break;
    if (c == kEsc) {
      int n = JisEscape(s, &mode, &kanaBySo);
      if (n > 0) {
        s += n;
        continue;
      }
    }
    if (mode == kJisDouble) {
      // Pairs come in runs: stay here until an escape or the end.
      do {
        unsigned c2 = s[1];
        if (c2 == 0) {  // half a pair at the end: no character to write
          *d = 0;
          return 0;
        }
        PairToSjis(c, c2, d);
        d += 2;
        s += 2;
        c = *s;
      } while (c != 0 && c != kEsc);
    } else if (mode == kJisKana) {
      if (c == kSi && kanaBySo) {
        mode = kJisSingle;
        kanaBySo = false;
      } else {
        *d++ = static_cast<unsigned char>(c + 0x80);
      }
      ++s;
    } else if (c == kSo) {
      mode = kJisKana;
      kanaBySo = true;
      ++s;
    } else {
      // Plain text runs are the bulk of most names: copy them in one go.
      do {
        *d++ = static_cast<unsigned char>(c);
        c = *++s;
      } while (c != 0 && c != kEsc && c != kSo);
    }
  }
  *d = 0;
  return 0;
}

int Utf8ToJis(const char* source, char* destination) {
  if (!destination) return 0;
  unsigned char* d = reinterpret_cast<unsigned char*>(destination);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(source ? source : "");
  Utf8Mode mode = kOutAscii;
  for (;;) {
    unsigned c = *s;
    if (c < 0x80) {
      if (c == 0) break;
      d = SwitchTo(kOutAscii, &mode, d);
      do {
        *d++ = static_cast<unsigned char>(c);
        c = *++s;
      } while (c - 1 < 0x7F);  // 0x01-0x7F
      continue;
    }
    if (c >= 0xC0 && c < 0xE0) {
      if (s[1] == 0) break;  // cut short by the terminator: nothing written
      unsigned unit = (c & 0x1F) << 6 | (s[1] & 0x3F);
      s += 2;
      d = WriteUnit(unit, &mode, d);
    } else if (c >= 0xE0 && c < 0xF0) {
      if (s[1] == 0 || s[2] == 0) break;
      unsigned unit = (c & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
      s += 3;
      d = WriteUnit(unit, &mode, d);
      // Kanji and kana come in runs: take the rest of the run here.
      while (mode == kOutDouble && (s[0] & 0xF0) == 0xE0 && s[1] != 0 && s[2] != 0) {
        unsigned pair = IndexOf((s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
        if (pair < kFirstPair) break;
        d[0] = static_cast<unsigned char>(pair >> 8);
        d[1] = static_cast<unsigned char>(pair);
        d += 2;
        s += 3;
      }
    } else if (c >= 0xF0 && c < 0xFE) {
      // Beyond the BMP: no row can match, the sequence is only skipped.
      int length = c < 0xF8 ? 4 : (c < 0xFC ? 5 : 6);
      if (length == 6) d = SwitchTo(kOutDouble, &mode, d);
      ++s;
      for (int i = 1; i < length && *s != 0; ++i) ++s;
    } else {
      ++s;  // a stray continuation byte, 0xFE or 0xFF
    }
  }
  d = SwitchTo(kOutAscii, &mode, d);
  *d = 0;
  return 0;
}

int FromUnicode(const char16_t* start, const char16_t* end, const char* charset, CMSString* result,
                const char** errorName) {
  if (errorName) *errorName = "";
  if (!start || !end || end < start || !result || !charset || !*charset) return kConvBadArg;
  result->Clear();
  if (start == end || *start == 0) return 0;

  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset, &status);
  if (U_FAILURE(status)) {
    if (errorName) *errorName = u_errorName(status);
    return kConvOpen;
  }
  size_t units = static_cast<size_t>(end - start);
  size_t room = static_cast<size_t>(ucnv_getMaxCharSize(converter)) * units + 8;
  char* text = new (std::nothrow) char[room + 1];
  if (!text) {
    ucnv_close(converter);
    return kConvFailed;
  }
  char* target = text;
  const UChar* in = start;
  ucnv_fromUnicode(converter, &target, text + room, &in, end, nullptr, true, &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) {
    if (errorName) *errorName = u_errorName(status);
    delete[] text;
    return kConvFailed;
  }
  *target = '\0';
  size_t length = static_cast<size_t>(target - text);
  int rc = length <= INT_MAX ? result->SetTextN(text, static_cast<int>(length)) : kConvFailed;
  delete[] text;
  return rc == 0 ? 0 : kConvFailed;
}

int ConvertToCharset(const char* text, const char* charset, CMSString* result,
                     const char** errorName) {
  if (errorName) *errorName = "";
  if (!text) {
    if (result) result->Clear();
    return 0;
  }
  size_t length = strlen(text);
  char16_t* units = new (std::nothrow) char16_t[length + 1];
  if (!units) return kConvFailed;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  while (*s != 0) {
    if (s[0] == '&' && s[1] == '#') {
      // "&#12354;" -> U+3042; at most five digits, kept to 16 bits.
      unsigned value = 0;
      int digits = 0;
      while (digits < 5 && s[2 + digits] >= '0' && s[2 + digits] <= '9') {
        value = value * 10 + (s[2 + digits] - '0');
        ++digits;
      }
      if (digits > 0 && s[2 + digits] == ';') {
        units[n++] = static_cast<char16_t>(value & 0xFFFF);
        s += 3 + digits;
        continue;
      }
    }
    // Other bytes are widened as they are: 0x80-0xFF become U+0080-U+00FF.
    units[n++] = static_cast<char16_t>(*s++);
  }
  units[n] = 0;
  int rc = FromUnicode(units, units + n, charset, result, errorName);
  delete[] units;
  return rc;
}
