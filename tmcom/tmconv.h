/// \file
/// Japanese code conversion: UTF-8 to ISO-2022-JP, ISO-2022-JP to Shift_JIS
/// (code page 932 flavour), and text with numeric character references to any
/// character set ICU knows. Plain functions over caller-provided buffers and
/// constant tables (tmcom/cp932table.h); they keep no state between calls.
/// No error log entries: the callers decide what a failed conversion means.
#ifndef TMCOM_TMCONV_H
#define TMCOM_TMCONV_H

#include <cstddef>

class CMSString;

/// Room Utf8ToJis needs for a source of sourceLength bytes, terminator included.
inline size_t Utf8ToJisRoom(size_t sourceLength) { return 4 * sourceLength + 8; }

/// ISO-2022-JP (zero-terminated) to Shift_JIS, terminated. destination must
/// hold strlen(source) + 1 bytes. Never fails: bytes outside any sequence are
/// copied. Returns 0.
int JisToSjis(const char* source, char* destination);

/// UTF-8 (zero-terminated) to ISO-2022-JP, terminated. destination must hold
/// Utf8ToJisRoom(strlen(source)) bytes. Characters without a mapping are
/// dropped. Returns 0.
int Utf8ToJis(const char* source, char* destination);

/// utf16[0] and utf16[1] are the high and low byte of one UTF-16 code unit.
/// LookupDoubleByte: 1 and the JIS pair in out[0], out[1]; -1 and two zero
/// bytes when the unit has no double-byte row.
int LookupDoubleByte(const unsigned char* utf16, unsigned char* out);
/// LookupSingleByte: 2 and the JIS X 0201 kana byte (0x21-0x5F) for U+FF61 to
/// U+FF9F, 1 and the byte for the other single-byte rows, -1 (out = 0) else.
int LookupSingleByte(const unsigned char* utf16, unsigned char* out);

/// Decodes "&#" + 1 to 5 digits + ";" references (every other byte is one
/// unit) and converts the units to charset. result is cleared, and stays empty
/// for an absent or empty text. errorName (may be null) receives ICU's name of
/// a failure, "" otherwise. Returns 0, kConvBadArg, kConvOpen or kConvFailed.
int ConvertToCharset(const char* text, const char* charset, CMSString* result,
                     const char** errorName);

/// UTF-16 units [start, end) to charset with ICU; an input whose first unit is
/// 0 gives 0 and an empty result. Codes as ConvertToCharset. The static
/// programs carry no more of ICU's data than its converter alias table
/// (tmcom/CMakeLists.txt): there only the converters ICU runs by algorithm
/// open (UTF-8, UTF-16, UTF-32, ISO-8859-1, US-ASCII); a table-based one
/// (Shift_JIS, ISO-2022-JP, ...) gives kConvOpen.
int FromUnicode(const char16_t* start, const char16_t* end, const char* charset, CMSString* result,
                const char** errorName);

#endif
