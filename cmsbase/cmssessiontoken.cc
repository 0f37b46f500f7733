// Sections: the pseudo-random generator; the token scrambler.
#include "cmsbase/cmssessiontoken.h"

#include <cstring>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"

namespace {

constexpr int kTokenPlainMax = kTokenPlainSize - 1;
constexpr int kTokenScrambledMax = kTokenScrambledSize - 1;
// Characters of the second group character: the high nibble, 'a' to 'p'.
constexpr char kTokenHighBase = 'a';
// Fillers: any letter or digit.
constexpr char kTokenFillers[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kTokenFillerCount = sizeof kTokenFillers - 1;
constexpr int kTokenLeadCount = 48;

unsigned g_randomState = 1;

unsigned RotateLeft(unsigned byte, int bits) {
  return ((byte << bits) | (byte >> (8 - bits))) & 0xFFu;
}

unsigned RotateRight(unsigned byte, int bits) {
  return ((byte >> bits) | (byte << (8 - bits))) & 0xFFu;
}

int LeadIndex(char c) {
  if (c == '\0') return -1;
  const char* hit = strchr(kTokenLeadChars, c);
  return hit ? static_cast<int>(hit - kTokenLeadChars) : -1;
}

}  // namespace

// ------------------------------------------------------- random generator

void SessionSeedRandom(unsigned seed) { g_randomState = seed; }

// A linear congruential generator whose upper bits give 0 to 32767.
int SessionRandom() {
  g_randomState = g_randomState * 214013u + 2531011u;
  return static_cast<int>((g_randomState >> 16) & static_cast<unsigned>(kSessionRandomMax));
}

// ------------------------------------------------------- token scrambler

// r = 0: 'B'..'Q', r = 1: 'b'..'q', r = 2: 'r'..'y' then 'R'..'Y'. Every run
// starts on an even character, so the lowest bit follows the index.
const char kTokenLeadChars[] = "BCDEFGHIJKLMNOPQbcdefghijklmnopqrstuvwxyRSTUVWXY";
static_assert(sizeof kTokenLeadChars - 1 == kTokenLeadCount, "lead table size");

CMSSessionToken::CMSSessionToken() {
  memset(plain_, 0, sizeof plain_);
  memset(scrambled_, 0, sizeof scrambled_);
}

// The plain area may hold a password: wipe it.
CMSSessionToken::~CMSSessionToken() {
  memset(plain_, 0, sizeof plain_);
  memset(scrambled_, 0, sizeof scrambled_);
}

int CMSSessionToken::SetPlain(const char* text) {
  memset(plain_, 0, sizeof plain_);
  if (!text) return kOk;
  size_t length = strlen(text);
  if (length > static_cast<size_t>(kTokenPlainMax)) return kStrTooLong;
  memcpy(plain_, text, length);
  return kOk;
}

int CMSSessionToken::SetScrambled(const char* text) {
  memset(scrambled_, 0, sizeof scrambled_);
  if (!text) return kOk;
  size_t length = strlen(text);
  if (length > static_cast<size_t>(kTokenScrambledMax)) return kStrTooLong;
  memcpy(scrambled_, text, length);
  return kOk;
}

void CMSSessionToken::ScrambleToken() {
  memset(scrambled_, 0, sizeof scrambled_);
  SessionSeedRandom(static_cast<unsigned>(ClockNow()));
  size_t out = 0;
  // 255 bytes make at most 765 characters: the area always has room.
  for (size_t i = 0; i < static_cast<size_t>(kTokenPlainMax) && plain_[i] != '\0'; ++i) {
    int r = SessionRandom() % 3;
    unsigned x = RotateLeft(static_cast<unsigned char>(plain_[i]), r);
    scrambled_[out++] = kTokenLeadChars[r * 16 + static_cast<int>(x & 0x0Fu)];
    scrambled_[out++] = static_cast<char>(kTokenHighBase + static_cast<int>(x >> 4));
    if (x & 1u) scrambled_[out++] = kTokenFillers[SessionRandom() % kTokenFillerCount];
  }
  scrambled_[out] = '\0';
}

int CMSSessionToken::UnscrambleToken() {
  memset(plain_, 0, sizeof plain_);
  size_t in = 0;
  int out = 0;
  while (scrambled_[in] != '\0') {
    int lead = LeadIndex(scrambled_[in]);
    char second = scrambled_[in + 1];
    if (lead < 0 || second < kTokenHighBase || second > kTokenHighBase + 15) return kTokenMalformed;
    unsigned x = static_cast<unsigned>(((second - kTokenHighBase) << 4) | (lead & 0x0F));
    in += 2;
    if (x & 1u) {
      if (scrambled_[in] == '\0') return kTokenMalformed;
      ++in;
    }
    unsigned byte = RotateRight(x, lead / 16);
    if (byte == 0 || out >= kTokenPlainMax) return kTokenMalformed;
    plain_[out++] = static_cast<char>(byte);
  }
  return kOk;
}
