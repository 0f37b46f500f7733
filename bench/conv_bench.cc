// UTF-8 to Shift_JIS (code page 932) the way download file names are
// converted, Utf8ToJis then JisToSjis, on about 8 MB of mixed Japanese text,
// against:
//   - ICU doing the same two steps (UTF-8 -> ISO-2022-JP -> windows-31j),
//   - ICU converting UTF-8 -> windows-31j directly,
//   - glibc iconv UTF-8 -> CP932.
// Runs are interleaved and timed in thread CPU time; min and median MB/s (of
// UTF-8 input) are reported.
// Goals: at least 4x ICU's two steps, at least 0.6x the faster direct one.
//
//   conv_bench [MEGABYTES] [RUNS]        (defaults 8 and 9)
#include <iconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tmcom/tmconv.h"

namespace {

void AppendUtf8(std::string* s, unsigned unit) {
  if (unit < 0x80) {
    *s += static_cast<char>(unit);
  } else if (unit < 0x800) {
    *s += static_cast<char>(0xC0 | unit >> 6);
    *s += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    *s += static_cast<char>(0xE0 | unit >> 12);
    *s += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
    *s += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

// Text in the proportions of Japanese file names and mail: runs of kanji and
// kana, ASCII words and digits, some half-width katakana, a few NEC and IBM
// extension characters, a line feed every 40 to 80 characters.
std::string MakeText(size_t bytes) {
  std::vector<unsigned> kanji, kana, extension;
  for (unsigned u = 1; u < 0x10000; ++u) {
    unsigned char utf16[2] = {static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    unsigned char jis[2];
    if (LookupDoubleByte(utf16, jis) < 0) continue;
    if (jis[0] == 0x2D || (jis[0] >= 0x79 && jis[0] <= 0x7C)) {
      extension.push_back(u);
    } else if (jis[0] >= 0x30) {
      kanji.push_back(u);
    } else if (jis[0] == 0x24 || jis[0] == 0x25) {
      kana.push_back(u);
    }
  }
  const char* const words[] = {"report", "2024", "_v2", ".txt", " ", "-", "mail", "ID", "(1)"};
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed](unsigned n) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return static_cast<unsigned>(seed % n);
  };
  std::string text;
  text.reserve(bytes + 64);
  unsigned lineLeft = 40 + next(40);
  while (text.size() < bytes) {
    unsigned kind = next(100);
    unsigned run = 1 + next(6);
    for (unsigned i = 0; i < run; ++i) {
      if (kind < 35) {
        AppendUtf8(&text, kanji[next(static_cast<unsigned>(kanji.size()))]);
      } else if (kind < 60) {
        AppendUtf8(&text, kana[next(static_cast<unsigned>(kana.size()))]);
      } else if (kind < 90) {
        text += words[next(sizeof words / sizeof words[0])];
      } else if (kind < 97) {
        AppendUtf8(&text, 0xFF61 + next(63));
      } else {
        AppendUtf8(&text, extension[next(static_cast<unsigned>(extension.size()))]);
      }
    }
    if (run >= lineLeft) {
      text += '\n';
      lineLeft = 40 + next(40);
    } else {
      lineLeft -= run;
    }
  }
  return text;
}

struct Buffers {
  std::vector<char> jis;
  std::vector<char> out;
  size_t outLength = 0;
};

void RunOurs(const std::string& text, Buffers* b) {
  Utf8ToJis(text.c_str(), b->jis.data());
  JisToSjis(b->jis.data(), b->out.data());
  b->outLength = strlen(b->out.data());
}

struct Icu {
  UConverter* utf8 = nullptr;
  UConverter* iso2022jp = nullptr;
  UConverter* iso2022jpIn = nullptr;
  UConverter* cp932 = nullptr;
  std::vector<UChar> pivot = std::vector<UChar>(1 << 16);
};

size_t IcuConvert(Icu* icu, UConverter* to, UConverter* from, const char* src, size_t srcLen,
                  char* dst, size_t dstCap) {
  UErrorCode status = U_ZERO_ERROR;
  char* target = dst;
  const char* source = src;
  UChar* pivotSource = icu->pivot.data();
  UChar* pivotTarget = icu->pivot.data();
  ucnv_convertEx(to, from, &target, dst + dstCap, &source, src + srcLen, icu->pivot.data(),
                 &pivotSource, &pivotTarget, icu->pivot.data() + icu->pivot.size(), true, true,
                 &status);
  if (U_FAILURE(status)) {
    fprintf(stderr, "ICU: %s\n", u_errorName(status));
    exit(1);
  }
  return static_cast<size_t>(target - dst);
}

void RunIcuTwoSteps(Icu* icu, const std::string& text, Buffers* b) {
  size_t n = IcuConvert(icu, icu->iso2022jp, icu->utf8, text.data(), text.size(), b->jis.data(),
                        b->jis.size());
  b->outLength =
      IcuConvert(icu, icu->cp932, icu->iso2022jpIn, b->jis.data(), n, b->out.data(), b->out.size());
}

void RunIcuDirect(Icu* icu, const std::string& text, Buffers* b) {
  b->outLength = IcuConvert(icu, icu->cp932, icu->utf8, text.data(), text.size(), b->out.data(),
                            b->out.size());
}

void RunIconv(iconv_t cd, const std::string& text, Buffers* b) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* out = b->out.data();
  size_t outLeft = b->out.size();
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
    perror("iconv");
    exit(1);
  }
  b->outLength = b->out.size() - outLeft;
}

// CPU time of this thread: the machine is shared, and time spent descheduled
// would only add noise to every method alike.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 8;
  int runs = argc > 2 ? atoi(argv[2]) : 9;
  if (megabytes == 0 || runs <= 0) {
    fprintf(stderr, "usage: conv_bench [MEGABYTES] [RUNS]\n");
    return 2;
  }
  std::string text = MakeText(megabytes << 20);
  double mb = static_cast<double>(text.size()) / (1 << 20);

  Icu icu;
  UErrorCode status = U_ZERO_ERROR;
  icu.utf8 = ucnv_open("UTF-8", &status);
  icu.iso2022jp = ucnv_open("ISO-2022-JP", &status);
  icu.iso2022jpIn = ucnv_open("ISO-2022-JP", &status);
  icu.cp932 = ucnv_open("windows-31j", &status);
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (U_FAILURE(status) || cd == reinterpret_cast<iconv_t>(-1)) {
    fprintf(stderr, "conv_bench: converters not available\n");
    return 1;
  }

  Buffers b;
  b.jis.resize(Utf8ToJisRoom(text.size()));
  b.out.resize(Utf8ToJisRoom(text.size()));

  // The outputs must agree before their speed means anything.
  RunOurs(text, &b);
  std::string ours(b.out.data(), b.outLength);
  RunIcuDirect(&icu, text, &b);
  bool sameAsIcu = ours == std::string(b.out.data(), b.outLength);
  RunIcuTwoSteps(&icu, text, &b);
  bool sameAsIcuTwo = ours == std::string(b.out.data(), b.outLength);
  RunIconv(cd, text, &b);
  bool sameAsIconv = ours == std::string(b.out.data(), b.outLength);

  const char* const names[] = {"Utf8ToJis+JisToSjis", "ICU two steps", "ICU direct",
                               "iconv direct"};
  std::vector<double> rates[4];
  for (int r = 0; r < runs; ++r) {
    for (int m = 0; m < 4; ++m) {
      int which = (m + r) % 4;  // rotate the order so no method always runs first
      double t0 = CpuSeconds();
      switch (which) {
        case 0:
          RunOurs(text, &b);
          break;
        case 1:
          RunIcuTwoSteps(&icu, text, &b);
          break;
        case 2:
          RunIcuDirect(&icu, text, &b);
          break;
        default:
          RunIconv(cd, text, &b);
          break;
      }
      double s = CpuSeconds() - t0;
      rates[which].push_back(mb / s);
    }
  }

  printf("input %.1f MB of UTF-8, %d runs each; output %zu bytes\n", mb, runs, ours.size());
  printf("same bytes as ICU direct: %s, iconv: %s, ICU two steps: %s\n", sameAsIcu ? "yes" : "NO",
         sameAsIconv ? "yes" : "NO", sameAsIcuTwo ? "yes" : "no");
  // Expected: ICU's ISO-2022-JP knows neither the half-width katakana nor the
  // IBM extensions and substitutes them, so its two steps write other bytes.
  if (!sameAsIcuTwo)
    printf("  (ICU's ISO-2022-JP substitutes half-width katakana and IBM extensions)\n");
  for (int m = 0; m < 4; ++m) {
    printf("%-22s min %8.1f MB/s  median %8.1f MB/s\n", names[m],
           *std::min_element(rates[m].begin(), rates[m].end()), Median(rates[m]));
  }
  double ourRate = Median(rates[0]);
  double direct = std::max(Median(rates[2]), Median(rates[3]));
  double vsTwo = ourRate / Median(rates[1]);
  double vsDirect = ourRate / direct;
  printf("ratio vs ICU two steps     %.2fx (goal >= 4)    %s\n", vsTwo,
         vsTwo >= 4 ? "met" : "NOT MET");
  printf("ratio vs faster direct     %.2fx (goal >= 0.6)  %s\n", vsDirect,
         vsDirect >= 0.6 ? "met" : "NOT MET");

  iconv_close(cd);
  ucnv_close(icu.utf8);
  ucnv_close(icu.iso2022jp);
  ucnv_close(icu.iso2022jpIn);
  ucnv_close(icu.cp932);
  return 0;
}
