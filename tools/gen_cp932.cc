// Writes tmcom/cp932table.cc: the double-byte and single-byte rows used by the
// Japanese code conversion, enumerated from ICU's Microsoft code page 932
// converter. Usage: gen_cp932 [output file] (standard output without one).
//
// Double-byte row order (a lookup takes the first row with the character):
//   1. JIS X 0208 rows 1-84 in code order, without 0x2140 0x2141 0x2142
//      0x215D 0x2171 0x2172 0x224C (the cells where code page 932 and the
//      JIS standard disagree);
//   2. row 13, the NEC special characters, all 94 cells;
//   3. 0x224C for U+FFE2, then 0x224C for U+00AC: ahead of row 92, so that
//      U+FFE2 takes 0x224C (Shift_JIS 0x81CA, as Windows writes it) and not
//      the NEC-selected copy 0x7C7B;
//   4. rows 89-92 (0x79-0x7C), the NEC-selected IBM extensions, all cells;
//   5. 0x2140 0x2141 0x2142 0x215D 0x2171 0x2172 with their code page 932
//      characters;
//   6. the IBM extensions 0xFA40-0xFC4B once more, as the JIS pairs the
//      Shift_JIS arithmetic gives for them (first bytes 0x93-0x97).
// Cells of rows 13 and 89-92 that hold no character carry U+0000, which no
// lookup matches.
// The converter does not search the rows: it reads the index written after
// them, which holds for every UTF-16 unit what the first-match search finds,
// so the index costs no start-up time and one lookup per character.
#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Row {
  int jis;      // first byte << 8 | second byte
  int unicode;  // 0: the cell holds no character
};

constexpr int kExpectedDoubleRows = 7738;
constexpr int kExpectedSingleRows = 158;
const int kMovedCodes[] = {0x2140, 0x2141, 0x2142, 0x215D, 0x2171, 0x2172, 0x224C};

UConverter* gConverter = nullptr;

// JIS row/cell pair -> Shift_JIS, the arithmetic the converter itself uses.
int JisToSjisCode(int jis) {
  int c1 = jis >> 8;
  int c2 = jis & 0xFF;
  int s1 = ((c1 + 1) >> 1) + (c1 < 0x5F ? 0x70 : 0xB0);
  int s2 = (c1 & 1) ? c2 + (c2 < 0x60 ? 0x1F : 0x20) : c2 + 0x7E;
  return s1 << 8 | s2;
}

int SjisToJisCode(int sjis) {
  int s1 = sjis >> 8;
  int s2 = sjis & 0xFF;
  int c1 = (s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) * 2;
  int c2;
  if (s2 >= 0x9F) {
    c2 = s2 - 0x7E;
  } else {
    c1 -= 1;
    c2 = s2 - (s2 >= 0x80 ? 0x20 : 0x1F);
  }
  return c1 << 8 | c2;
}

// The character code page 932 gives for a Shift_JIS code, 0 when unmapped.
int Decode(int sjis) {
  char in[2] = {static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
  UChar out[4];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(gConverter);
  int32_t n = ucnv_toUChars(gConverter, out, 4, in, 2, &status);
  if (U_FAILURE(status) || n != 1) return 0;
  if (out[0] >= 0xE000 && out[0] < 0xF900) return 0;  // user-defined area
  return out[0];
}

bool IsMoved(int jis) {
  for (int code : kMovedCodes) {
    if (code == jis) return true;
  }
  return false;
}

void AddCells(std::vector<Row>* rows, int firstRow, int lastRow, bool keepEmpty) {
  for (int r = firstRow; r <= lastRow; ++r) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      int jis = r << 8 | cell;
      if (IsMoved(jis)) continue;
      int u = Decode(JisToSjisCode(jis));
      if (u != 0 || keepEmpty) rows->push_back({jis, u});
    }
  }
}

bool Check(bool ok, const char* what) {
  if (!ok) fprintf(stderr, "gen_cp932: check failed: %s\n", what);
  return ok;
}

int Position(const std::vector<Row>& rows, int jis, int unicode) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].jis == jis && rows[i].unicode == unicode) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  UErrorCode status = U_ZERO_ERROR;
  gConverter = ucnv_open("windows-31j", &status);
  if (U_FAILURE(status)) {
    fprintf(stderr, "gen_cp932: ucnv_open: %s\n", u_errorName(status));
    return 1;
  }
  ucnv_setToUCallBack(gConverter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);

  std::vector<Row> rows;
  for (int r = 0x21; r <= 0x74; ++r) {  // JIS X 0208 rows 1-84
    if (r != 0x2D) AddCells(&rows, r, r, false);
  }
  AddCells(&rows, 0x2D, 0x2D, true);
  rows.push_back({0x224C, Decode(JisToSjisCode(0x224C))});
  rows.push_back({0x224C, 0x00AC});
  AddCells(&rows, 0x79, 0x7C, true);
  for (int code : kMovedCodes) {
    if (code != 0x224C) rows.push_back({code, Decode(JisToSjisCode(code))});
  }
  for (int sjis = 0xFA40; sjis <= 0xFC4B; ++sjis) {
    int u = Decode(sjis);
    if (u != 0) rows.push_back({SjisToJisCode(sjis), u});
  }

  // Single-byte rows: JIS X 0201 roman, then the half-width katakana.
  std::vector<Row> single;
  for (int b = 0x20; b <= 0x7E; ++b) {
    single.push_back({b, b == 0x5C ? 0x00A5 : b == 0x7E ? 0x203E : b});
  }
  for (int b = 0xA1; b <= 0xDF; ++b) {
    char in[1] = {static_cast<char>(b)};
    UChar out[2];
    status = U_ZERO_ERROR;
    ucnv_reset(gConverter);
    int32_t n = ucnv_toUChars(gConverter, out, 2, in, 1, &status);
    if (U_FAILURE(status) || n != 1) {
      fprintf(stderr, "gen_cp932: no character for 0x%02X\n", b);
      return 1;
    }
    single.push_back({b - 0x80, out[0]});
  }
  ucnv_close(gConverter);

  // The rows other code relies on, and their order.
  const Row telling[] = {{0x2121, 0x3000}, {0x2122, 0x3001}, {0x2124, 0xFF0C}, {0x213D, 0x2015},
                         {0x2D21, 0x2460}, {0x2D35, 0x2160}, {0x7C71, 0x2170}, {0x2141, 0xFF5E},
                         {0x2142, 0x2225}, {0x215D, 0xFF0D}, {0x2171, 0xFFE0}, {0x2172, 0xFFE1},
                         {0x9321, 0x2170}};
  bool ok = Check(rows.size() == kExpectedDoubleRows, "double-byte row count") &&
            Check(single.size() == kExpectedSingleRows, "single-byte row count");
  int last = -1;
  for (const Row& t : telling) {
    int at = Position(rows, t.jis, t.unicode);
    ok = Check(at > last, "telling row missing or out of order") && ok;
    last = at;
  }
  ok = Check(Position(rows, 0x224C, 0xFFE2) + 1 == Position(rows, 0x224C, 0x00AC), "0x224C rows") &&
       ok;
  ok = Check(Position(rows, 0x2140, 0xFF3C) >= 0, "0x2140 row") && ok;
  if (!ok) return 1;

  // The index: per UTF-16 unit, what a first-match search of the rows finds.
  // Double-byte rows come first, as the converter tries them first.
  std::vector<int> index(0x10000, 0);
  for (const Row& r : rows) {
    if (r.unicode != 0 && index[r.unicode] == 0) index[r.unicode] = r.jis;
  }
  for (const Row& r : single) {
    bool kana = r.unicode >= 0xFF61 && r.unicode <= 0xFF9F;
    if (index[r.unicode] != 0) {
      fprintf(stderr, "gen_cp932: U+%04X has both a double-byte and a single-byte row\n",
              r.unicode);
      return 1;
    }
    index[r.unicode] = (kana ? 0x200 : 0x100) | r.jis;
  }
  // Two stages: a block number per high byte, block 0 being all zeros.
  std::vector<int> blockOf(256, 0);
  std::vector<int> blockHigh;  // high byte of each stored block after block 0
  for (int high = 0; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) {
      if (index[high << 8 | low] != 0) {
        blockHigh.push_back(high);
        blockOf[high] = static_cast<int>(blockHigh.size());
        break;
      }
    }
  }

  FILE* out = stdout;
  if (argc > 1) {
    out = fopen(argv[1], "w");
    if (!out) {
      perror(argv[1]);
      return 1;
    }
  }
  fprintf(out,
          "// Generated by tools/gen_cp932.cc from ICU's windows-31j converter; do not edit.\n"
          "// Regenerate: cmake --build <build> --target gen_cp932 &&\n"
          "//             <build>/tools/gen_cp932 tmcom/cp932table.cc\n"
          "// Row order and the reasons for it are described in the generator.\n"
          "#include \"tmcom/cp932table.h\"\n\n");
  fprintf(out, "// JIS first, JIS second, UTF-16 high, UTF-16 low.\n");
  fprintf(out, "const unsigned char kCp932DoubleByte[%zu][4] = {\n", rows.size() + 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    fprintf(out, "%s{0x%02X,0x%02X,0x%02X,0x%02X},", i % 6 == 0 ? "    " : "", r.jis >> 8,
            r.jis & 0xFF, r.unicode >> 8, r.unicode & 0xFF);
    if (i % 6 == 5 || i + 1 == rows.size()) fputc('\n', out);
  }
  fprintf(out, "    {0x00,0x00,0x00,0x00}};\n\n");
  fprintf(out, "// Output byte, UTF-16 high, UTF-16 low.\n");
  fprintf(out, "const unsigned char kCp932SingleByte[%zu][3] = {\n", single.size() + 1);
  for (size_t i = 0; i < single.size(); ++i) {
    const Row& r = single[i];
    fprintf(out, "%s{0x%02X,0x%02X,0x%02X},", i % 8 == 0 ? "    " : "", r.jis, r.unicode >> 8,
            r.unicode & 0xFF);
    if (i % 8 == 7 || i + 1 == single.size()) fputc('\n', out);
  }
  fprintf(out, "    {0x00,0x00,0x00}};\n\n");
  fprintf(out,
          "// Index over both tables, per UTF-16 unit: the JIS pair of the first\n"
          "// double-byte row with it; else 0x100 | byte or, for the half-width\n"
          "// katakana, 0x200 | byte of its single-byte row; else 0. Stage one gives the\n"
          "// block of 256 units for the high byte; block 0 is all zeros.\n");
  fprintf(out, "const unsigned char kCp932IndexBlock[256] = {\n");
  for (int high = 0; high < 256; ++high) {
    fprintf(out, "%s%d,", high % 16 == 0 ? "    " : "", blockOf[high]);
    if (high % 16 == 15) fputc('\n', out);
  }
  fprintf(out, "};\n\n");
  fprintf(out, "const uint16_t kCp932Index[%zu][256] = {\n    {},\n", blockHigh.size() + 1);
  for (int high : blockHigh) {
    fprintf(out, "    {  // U+%02X00\n", high);
    for (int low = 0; low < 256; ++low) {
      fprintf(out, "%s0x%04X,", low % 12 == 0 ? "        " : "", index[high << 8 | low]);
      if (low % 12 == 11 || low == 255) fputc('\n', out);
    }
    fprintf(out, "    },\n");
  }
  fprintf(out, "};\n");
  if (out != stdout && fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
