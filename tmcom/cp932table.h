/// \file
/// The code page 932 mapping of the Japanese code conversion, generated into
/// cp932table.cc by tools/gen_cp932.cc: the mapping rows and, derived from
/// them, an index per UTF-16 unit. Constant data.
#ifndef TMCOM_CP932TABLE_H
#define TMCOM_CP932TABLE_H

#include <cstdint>

/// JIS first byte, JIS second byte, UTF-16 high byte, UTF-16 low byte; ends in
/// a row whose first two bytes are 0. A character found in several rows maps
/// to the earliest. A row with U+0000 is a cell without a character.
extern const unsigned char kCp932DoubleByte[7739][4];
/// Output byte, UTF-16 high byte, UTF-16 low byte; ends in a row whose output
/// byte is 0.
extern const unsigned char kCp932SingleByte[159][3];

/// kCp932Index[kCp932IndexBlock[unit >> 8]][unit & 0xFF]: the JIS pair of the
/// first double-byte row for the unit (always >= 0x2121); else 0x100 | byte of
/// its single-byte row, or 0x200 | byte for the half-width katakana (U+FF61 to
/// U+FF9F); else 0.
extern const unsigned char kCp932IndexBlock[256];
/// The index blocks kCp932IndexBlock points into (see there).
extern const uint16_t kCp932Index[][256];

#endif
