#include "cmsbase/cmssession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/nufileio.h"
#include "testutil/testutil.h"
#include "tmcom/cgiparse.h"

namespace {

// 2011-04-01 hh:mm:ss in the local time zone.
time_t LocalTime(int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = 111;
  t.tm_mon = 3;
  t.tm_mday = 1;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

std::string UrlEncode(const std::string& text) {
  char* encoded = cgiUrlEncode(text.c_str());
  std::string out = encoded ? encoded : "<null>";
  free(encoded);
  return out;
}

// The cookie value Create would hand out for a plain token.
std::string CookieFor(const std::string& plain) {
  CMSSessionToken token;
  EXPECT_EQ(token.SetPlain(plain.c_str()), 0);
  token.ScrambleToken();
  return UrlEncode(token.GetScrambled());
}

bool AllAlnum(const char* text) {
  for (; *text; ++text) {
    if (!isalnum(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

// The random source as Create sees it: the numbers in turn, then a failure
// with failErrno, or without one the last number again; every draw is
// counted. Installed for the life of the object.
class ForcedRandom {
 public:
  explicit ForcedRandom(std::vector<uint64_t> numbers, int failErrno = 0) {
    numbers_ = std::move(numbers);
    failErrno_ = failErrno;
    draws_ = 0;
    PlatformSetRandomHook(Serve);
  }
  ~ForcedRandom() { PlatformSetRandomHook(nullptr); }
  ForcedRandom(const ForcedRandom&) = delete;
  ForcedRandom& operator=(const ForcedRandom&) = delete;
  static int draws() { return draws_; }

 private:
  static int Serve(void* buffer, size_t length) {
    ++draws_;
    size_t i = static_cast<size_t>(draws_ - 1);
    if (failErrno_ != 0 && i >= numbers_.size()) {
      errno = failErrno_;
      return -1;
    }
    EXPECT_EQ(length, sizeof(uint64_t));
    i = std::min(i, numbers_.size() - 1);
    memcpy(buffer, &numbers_[i], std::min(length, sizeof(uint64_t)));
    return 0;
  }
  static std::vector<uint64_t> numbers_;
  static int failErrno_;
  static int draws_;
};
std::vector<uint64_t> ForcedRandom::numbers_;
int ForcedRandom::failErrno_ = 0;
int ForcedRandom::draws_ = 0;

// The kernel's source, with every draw counted.
class CountedRandom {
 public:
  CountedRandom() {
    draws_ = 0;
    PlatformSetRandomHook(Serve);
  }
  ~CountedRandom() { PlatformSetRandomHook(nullptr); }
  CountedRandom(const CountedRandom&) = delete;
  CountedRandom& operator=(const CountedRandom&) = delete;
  static int draws() { return draws_; }

 private:
  static int Serve(void* buffer, size_t length) {
    ++draws_;
    PlatformSetRandomHook(nullptr);
    int rc = PlatformRandomBytes(buffer, length);
    PlatformSetRandomHook(Serve);
    return rc;
  }
  static int draws_;
};
int CountedRandom::draws_ = 0;

// The largest 64-bit draw that Create takes: 2^64 less its remainder by 10^10, less one.
constexpr uint64_t kLastUnbiased = UINT64_MAX - UINT64_MAX % kSessionIdCount - 1;

// ------------------------------------------------------------ token

TEST(SessionTokenTest, EveryByteRoundTripsAndSurvivesUrlCoding) {
  std::string all;
  for (int b = 1; b <= 255; ++b) all += static_cast<char>(b);
  // Several seeds, so that every byte meets every rotation.
  for (time_t seed = 1; seed <= 40; ++seed) {
    ClockPinTime(1300000000 + seed * 7919);
    CMSSessionToken token;
    ASSERT_EQ(token.SetPlain(all.c_str()), 0);
    token.ScrambleToken();
    const char* scrambled = token.GetScrambled();
    ASSERT_LE(strlen(scrambled), static_cast<size_t>(kTokenScrambledSize - 1));
    ASSERT_TRUE(AllAlnum(scrambled)) << scrambled;
    std::string encoded = UrlEncode(scrambled);
    ASSERT_EQ(encoded, scrambled);
    std::vector<char> decoded(encoded.begin(), encoded.end());
    decoded.push_back('\0');
    cgiUnescape(decoded.data());

    CMSSessionToken back;
    ASSERT_EQ(back.SetScrambled(decoded.data()), 0);
    ASSERT_EQ(back.UnscrambleToken(), 0);
    ASSERT_EQ(std::string(back.GetPlain()), all) << "seed " << seed;
  }
  ClockPinTime(0);
}

TEST(SessionTokenTest, GroupsFollowTheDocumentedLayout) {
  // The lead character's lowest bit tells whether a filler follows.
  for (int i = 0; i < 48; ++i) {
    EXPECT_EQ(kTokenLeadChars[i] & 1, i & 1) << i;
  }
  // Hand-made groups: "Dd" (r 0, x 0x32 -> '2'), "Cd" + filler (r 0, x 0x31 -> '1').
  CMSSessionToken token;
  ASSERT_EQ(token.SetScrambled("DdCdZ"), 0);
  ASSERT_EQ(token.UnscrambleToken(), 0);
  EXPECT_STREQ(token.GetPlain(), "21");
  // 'A' = 0x41 rotated left by 2 is 0x05: lead index 32 + 5 = 'w', second 'a',
  // then a filler.
  ASSERT_EQ(token.SetScrambled("wa9"), 0);
  ASSERT_EQ(token.UnscrambleToken(), 0);
  EXPECT_STREQ(token.GetPlain(), "A");
  ASSERT_EQ(token.SetScrambled(""), 0);
  ASSERT_EQ(token.UnscrambleToken(), 0);
  EXPECT_STREQ(token.GetPlain(), "");
}

TEST(SessionTokenTest, MalformedTextsAreRefusedWithinTheAreas) {
  struct Case {
    const char* scrambled;
    const char* plainBefore;  // what was decoded before the fault
  };
  const Case cases[] = {
      {"D", ""},        // group cut short
      {"DdC", "2"},     // second character missing
      {"DdCd", "2"},    // filler missing
      {"Dz", ""},       // second character out of range
      {"%d", ""},       // lead character out of range
      {"Ba", ""},       // decodes to a zero byte
      {"DdA1", "2"},    // 'A' is no lead character
  };
  for (const Case& c : cases) {
    CMSSessionToken token;
    ASSERT_EQ(token.SetScrambled(c.scrambled), 0);
    EXPECT_EQ(token.UnscrambleToken(), kTokenMalformed) << c.scrambled;
    EXPECT_STREQ(token.GetPlain(), c.plainBefore) << c.scrambled;
  }
  // 383 two-character groups would decode to more than the plain area holds.
  std::string many;
  while (many.size() + 2 <= static_cast<size_t>(kTokenScrambledSize - 1)) many += "Dd";
  CMSSessionToken token;
  ASSERT_EQ(token.SetScrambled(many.c_str()), 0);
  EXPECT_EQ(token.UnscrambleToken(), kTokenMalformed);
  EXPECT_EQ(strlen(token.GetPlain()), static_cast<size_t>(kTokenPlainSize - 1));

  // Texts longer than the areas are refused, and leave the area empty.
  EXPECT_EQ(token.SetScrambled(std::string(kTokenScrambledSize, 'D').c_str()), kStrTooLong);
  EXPECT_STREQ(token.GetScrambled(), "");
  EXPECT_EQ(token.SetScrambled(std::string(kTokenScrambledSize - 1, 'D').c_str()), 0);
  EXPECT_EQ(token.SetPlain(std::string(kTokenPlainSize, 'x').c_str()), kStrTooLong);
  EXPECT_STREQ(token.GetPlain(), "");
}

TEST(SessionTokenTest, GeneratorStaysInRangeAndRepeatsPerSeed) {
  SessionSeedRandom(12345);
  std::vector<int> first;
  for (int i = 0; i < 1000; ++i) {
    int r = SessionRandom();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, kSessionRandomMax);
    first.push_back(r);
  }
  SessionSeedRandom(12345);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(SessionRandom(), first[static_cast<size_t>(i)]);
}

// ------------------------------------------------------------ session store

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
    share_ = CMSioObjApp::GetShareDir();
    ASSERT_EQ(share_, tmp_.path() + "/zemtadata/share/");
    CMSioObjApp::ClearErrorText();
    ClockPinTime(LocalTime(10, 37, 5));
  }
  void TearDown() override {
    ClockPinTime(0);
    CMSioObjApp::ReleaseConfig();
  }

  // Makes the directories above path and writes text there.
  void Plant(const std::string& rel, const std::string& text) {
    std::string path = share_ + rel;
    ASSERT_TRUE(testutil::MakeDirs(path.substr(0, path.rfind('/'))));
    testutil::WriteFile(path, text);
  }
  void MakeDir(const std::string& rel) {
    ASSERT_TRUE(testutil::MakeDirs(share_ + rel));
  }
  bool Exists(const std::string& rel) { return testutil::Exists(share_ + rel); }
  // Every entry of the session store names the class as its source:
  // "[CMSioObjSession:<line>]".
  bool ErrorLogged() {
    const char* text = CMSioObjApp::GetErrorText();
    static const std::string kLead = testutil::Hex("[CMSioObjSession:");
    bool logged = text && *text;
    for (const char* line = text; logged && *line;) {
      EXPECT_EQ(std::string(line).compare(0, kLead.size(), kLead), 0) << line;
      const char* end = strstr(line, "\r\n");
      line = end ? end + 2 : line + strlen(line);
    }
    CMSioObjApp::ClearErrorText();
    return logged;
  }

  testutil::TempDir tmp_;
  std::string share_;
};

TEST_F(SessionTest, OpenReadsTheFileTheTokenNames) {
  Plant("session/20110401/37/0000012345", "userid=1j08d4ucvd69\r\npwd=DdCdZ\r\n");
  std::string cookie = CookieFor("20110401370000012345");
  CMSioObjSession session;
  ASSERT_EQ(session.Open(cookie.c_str()), 0);
  EXPECT_STREQ(session.GetValue("userid"), "1j08d4ucvd69");
  EXPECT_STREQ(session.GetValue("pwd"), "DdCdZ");
  EXPECT_STREQ(session.GetCookieValue(), cookie.c_str());
  EXPECT_STREQ(session.GetCreated(), "20110401003700");
  EXPECT_STREQ(session.GetSessionId(), "0000012345");
  char path[kIoPathSize];
  ASSERT_EQ(session.GetPath(path), 0);
  EXPECT_EQ(std::string(path), share_ + "session/20110401/37/0000012345");
  EXPECT_FALSE(Exists("session/20110401/37/0000012345.lk"));  // read without a lock file

  // A cookie whose every character arrives percent-encoded decodes the same.
  std::string escaped;
  char hex[4];
  for (char c : cookie) {
    snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    escaped += hex;
  }
  CMSioObjSession again;
  ASSERT_EQ(again.Open(escaped.c_str()), 0);
  EXPECT_STREQ(again.GetValue("userid"), "1j08d4ucvd69");

  // Another session directory name, from the constructor.
  Plant("sess2/20110401/37/0000012345", "userid=1j08d4ucvd6a\r\n");
  CMSioObjSession other("sess2");
  ASSERT_EQ(other.Open(cookie.c_str()), 0);
  EXPECT_STREQ(other.GetValue("userid"), "1j08d4ucvd6a");
}

TEST_F(SessionTest, OpenErrorsCarryTheirCodesAndOneLogEntry) {
  struct Case {
    const char* what;
    std::string cookie;
    int expected;
  };
  const std::vector<Case> cases = {
      {"absent", "<null>", kErrNoArg},
      {"empty", "", kErrEmptyCookie},
      {"missing session", CookieFor("20110401370000054321"), kFioNoFile},
      {"month 13", CookieFor("20111301370000012345"), kDateBadValue},
      {"30 February", CookieFor("20110230370000012345"), kDateBadValue},
      {"minute 60", CookieFor("20110401600000012345"), kDateBadValue},
      {"minute not digits", CookieFor("20110401ab0000012345"), kDateBadValue},
      {"minute -1", CookieFor("20110401-10000012345"), kDateBadValue},
      {"too short for a date", CookieFor("201104"), kDateBadValue},
  };
  for (const Case& c : cases) {
    CMSioObjSession session;
    const char* cookie = c.cookie == "<null>" ? nullptr : c.cookie.c_str();
    EXPECT_EQ(session.Open(cookie), c.expected) << c.what;
    EXPECT_TRUE(ErrorLogged()) << c.what;
  }
}

// A cookie is outside input: whatever it names, only a path of the form
// Create makes, inside the session tree, is ever read. Each forged id points
// at a planted file that would open if the id were taken as a path.
TEST_F(SessionTest, ForgedIdsNeverReachAFile) {
  Plant("victim", "userid=evil\r\n");
  Plant("session/20110401/0000012", "userid=evil\r\n");
  Plant("session/20110401/37/000001234", "userid=evil\r\n");
  Plant("session/20110401/37/00000123456", "userid=evil\r\n");
  Plant("session/20110401/37/000001234a", "userid=evil\r\n");
  Plant("session/20110401/37/ 000012345", "userid=evil\r\n");
  struct Case {
    const char* what;
    std::string cookie;
    int expected;
  };
  const std::vector<Case> cases = {
      {"climbs to the share", CookieFor("2011040137/../../../victim"), kFioNoFile},
      {"climbs one level", CookieFor("2011040137../0000012"), kFioNoFile},
      {"nine digits", CookieFor("2011040137000001234"), kFioNoFile},
      {"eleven digits", CookieFor("201104013700000123456"), kFioNoFile},
      {"letter in the id", CookieFor("2011040137000001234a"), kFioNoFile},
      {"blank in the id", CookieFor("2011040137 000012345"), kFioNoFile},
      {"no id", CookieFor("2011040137"), kFioNoFile},
      {"not a token", "!!..%2F..%2Fvictim", kFioNoFile},
      {"overlong cookie", std::string(kTokenScrambledSize, 'D'), kStrTooLong},
      {"overlong before decoding", std::string(kTokenScrambledSize * 3, '%'), kStrTooLong},
  };
  for (const Case& c : cases) {
    CMSioObjSession session;
    EXPECT_EQ(session.Open(c.cookie.c_str()), c.expected) << c.what;
    EXPECT_EQ(session.GetValue("userid"), nullptr) << c.what;
    EXPECT_TRUE(ErrorLogged()) << c.what;
  }
  EXPECT_FALSE(Exists("session/20110401/37/.lk"));
}

TEST_F(SessionTest, PurgeRemovesDaysUpToTheDate) {
  Plant("session/20110331/10/0000000001.lk", "");
  Plant("session/20110401/37/0000000002.lk", "");
  Plant("session/20110402/05/0000000003.lk", "");
  Plant("session/stray", "");
  MakeDir("session/2011040");  // byte order: a prefix sorts first
  CMSioObjSession session;
  ASSERT_EQ(session.Purge("20110401"), 0);
  EXPECT_FALSE(Exists("session/20110331"));
  EXPECT_FALSE(Exists("session/20110401"));
  EXPECT_TRUE(Exists("session/20110402/05/0000000003.lk"));
  EXPECT_FALSE(Exists("session/stray"));  // files lying directly in the tree go
  EXPECT_FALSE(Exists("session/2011040"));
  EXPECT_FALSE(ErrorLogged());

  // Everything purged: the session directory itself goes too.
  ASSERT_EQ(session.Purge("29991231"), 0);
  EXPECT_TRUE(Exists(""));
  EXPECT_FALSE(Exists("session"));
  // Nothing there at all is fine.
  EXPECT_EQ(session.Purge("20110401"), 0);

  for (const char* bad : {"2011041", "201104011", "20111301", "2011040a", ""}) {
    EXPECT_EQ(session.Purge(bad), kErrNoArg) << bad;
    EXPECT_TRUE(ErrorLogged()) << bad;
  }
  EXPECT_EQ(session.Purge(nullptr), kErrNoArg);
  EXPECT_TRUE(ErrorLogged());
}

TEST_F(SessionTest, CreateReservesAnIdAndHandsOutItsCookie) {
  Plant("session/20110320/01/0000000001.lk", "");  // older than 7 days
  Plant("session/20110330/01/0000000002.lk", "");
  const char expected[] = "7340012345";
  ForcedRandom random({7340012345ULL});

  CMSioObjSession session;
  ASSERT_EQ(session.Create(7), 0);
  EXPECT_EQ(ForcedRandom::draws(), 1);
  EXPECT_STREQ(session.GetSessionId(), expected);
  EXPECT_STREQ(session.GetCreated(), "20110401103705");
  std::string rel = std::string("session/20110401/37/") + expected;
  EXPECT_TRUE(Exists(rel + ".lk"));
  EXPECT_FALSE(Exists(rel));  // the session file is not written
  EXPECT_FALSE(Exists("session/20110320"));
  EXPECT_TRUE(Exists("session/20110330"));
  EXPECT_TRUE(AllAlnum(session.GetCookieValue()));
  EXPECT_FALSE(ErrorLogged());

  // The cookie leads back to the same file.
  testutil::WriteFile(share_ + rel, "userid=1j08d4ucvd6d\r\n");
  CMSioObjSession opened;
  ASSERT_EQ(opened.Open(session.GetCookieValue()), 0);
  EXPECT_STREQ(opened.GetValue("userid"), "1j08d4ucvd6d");
  EXPECT_STREQ(opened.GetSessionId(), expected);
}

// The file of a keyed session holds the key's SHA-256 only; the key opens
// it, nothing else does, whatever the record holds.
TEST_F(SessionTest, AKeyedSessionKeepsOnlyItsKeysDigest) {
  CMSioObjSession session;
  ASSERT_EQ(session.Create(7), 0);
  EXPECT_FALSE(session.HasKey());
  char key[kSessionKeyTextSize];
  ASSERT_EQ(session.MakeKey(key), 0);
  ASSERT_EQ(strlen(key), 2 * kSessionKeyBytes);
  char digest[kCryptoSha256HexSize];
  ASSERT_EQ(CryptoSha256Hex(key, strlen(key), digest), 0);
  EXPECT_STREQ(session.GetValue(kSessionKeyRecord), digest);
  EXPECT_TRUE(session.HasKey());
  NUFileIO writer;
  ASSERT_EQ(writer.FileOutValue(&session, false), 0);
  std::string file = testutil::ReadFile(share_ + "session/20110401/37/" + session.GetSessionId());
  EXPECT_EQ(file.find(key), std::string::npos) << file;

  CMSioObjSession opened;
  ASSERT_EQ(opened.Open(session.GetCookieValue()), 0);
  EXPECT_TRUE(opened.KeyMatches(key));
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string flipped = key;
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  for (const std::string& wrong : {std::string(""), upper, flipped, std::string(key) + "0",
                                   std::string(key).substr(1), std::string(digest)}) {
    EXPECT_FALSE(opened.KeyMatches(wrong.c_str())) << wrong;
  }
  EXPECT_FALSE(opened.KeyMatches(nullptr));
  // A second key replaces the first.
  char second[kSessionKeyTextSize];
  ASSERT_EQ(opened.MakeKey(second), 0);
  EXPECT_STRNE(key, second);
  EXPECT_TRUE(opened.KeyMatches(second));
  EXPECT_FALSE(opened.KeyMatches(key));

  // Records no key opens: none, empty, not a digest, a digest's prefix.
  for (const char* record : {"", "xyz", "e3b0c44298fc1c149afbf4c8996fb924"}) {
    Plant("session/20110401/37/0000012345", std::string("userid=1j08d4ucvd69\r\nkeyhash=") + record + "\r\n");
    CMSioObjSession planted;
    ASSERT_EQ(planted.Open(CookieFor("20110401370000012345").c_str()), 0);
    EXPECT_TRUE(planted.HasKey()) << record;
    EXPECT_FALSE(planted.KeyMatches("")) << record;
    EXPECT_FALSE(planted.KeyMatches(record)) << record;
  }
  Plant("session/20110401/37/0000012345", "userid=1j08d4ucvd69\r\n");
  CMSioObjSession plain;
  ASSERT_EQ(plain.Open(CookieFor("20110401370000012345").c_str()), 0);
  EXPECT_FALSE(plain.HasKey());
  EXPECT_FALSE(plain.KeyMatches(key));
  EXPECT_FALSE(ErrorLogged());
}

// A session's last use is its file's time, against the pinned clock; using
// it renews the time once a minute, not at every request.
TEST_F(SessionTest, IdleTimeIsTheFileTimeRenewedOnceAMinute) {
  const time_t now = LocalTime(10, 37, 5);
  Plant("session/20110401/37/0000012345", "userid=1j08d4ucvd69\r\n");
  const std::string path = share_ + "session/20110401/37/0000012345";
  auto fileTime = [&path]() {
    int64_t seconds = 0;
    EXPECT_EQ(PlatformFileModTime(path.c_str(), &seconds), 0);
    return seconds;
  };
  CMSioObjSession session;
  ASSERT_EQ(session.Open(CookieFor("20110401370000012345").c_str()), 0);
  ASSERT_EQ(PlatformSetFileTime(path.c_str(), now - 30 * 60), 0);
  EXPECT_FALSE(session.IsIdle(60 * 60));
  EXPECT_FALSE(session.IsIdle(30 * 60));
  EXPECT_TRUE(session.IsIdle(30 * 60 - 1));
  EXPECT_EQ(session.Touch(), 0);
  EXPECT_EQ(fileTime(), now);
  EXPECT_FALSE(session.IsIdle(0));
  // Within the minute the file is left as it is.
  ClockPinTime(now + kSessionTouchSeconds - 1);
  EXPECT_EQ(session.Touch(), 0);
  EXPECT_EQ(fileTime(), now);
  ClockPinTime(now + kSessionTouchSeconds);
  EXPECT_EQ(session.Touch(), 0);
  EXPECT_EQ(fileTime(), now + kSessionTouchSeconds);
  EXPECT_FALSE(ErrorLogged());
  // A session whose file went (purged, logged out) is idle for ever.
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_TRUE(session.IsIdle(60 * 60));
  EXPECT_EQ(session.Touch(), -1);
  EXPECT_TRUE(ErrorLogged());
}

// Every ten-digit id can be drawn and none more often than another: a 64-bit
// draw is taken modulo 10^10 only below the largest multiple of 10^10, and
// drawn again at or above it.
TEST_F(SessionTest, CreateDrawsIdsOverTheWholeTenDigitRange) {
  struct Case {
    std::vector<uint64_t> draws;
    const char* id;
    int drawsUsed;
  };
  const Case cases[] = {
      {{0}, "0000000000", 1},
      {{32767}, "0000032767", 1},
      {{32768}, "0000032768", 1},
      {{9999999999ULL}, "9999999999", 1},
      {{10000000005ULL}, "0000000005", 1},
      {{kLastUnbiased - 1}, "9999999998", 1},
      {{kLastUnbiased + 1, 42}, "0000000042", 2},  // the first biased draw
      {{UINT64_MAX, UINT64_MAX, 8}, "0000000008", 3},
  };
  for (const Case& c : cases) {
    ForcedRandom random(c.draws);
    CMSioObjSession session;
    ASSERT_EQ(session.Create(1), 0) << c.id;
    EXPECT_STREQ(session.GetSessionId(), c.id);
    EXPECT_EQ(ForcedRandom::draws(), c.drawsUsed) << c.id;
    EXPECT_TRUE(Exists(std::string("session/20110401/37/") + c.id + ".lk")) << c.id;
    // The cookie names the id it reserved.
    CMSioObjSession opened;
    testutil::WriteFile(share_ + "session/20110401/37/" + c.id, "userid=1j08d4ucvd69\r\n");
    ASSERT_EQ(opened.Open(session.GetCookieValue()), 0) << c.id;
    EXPECT_STREQ(opened.GetSessionId(), c.id);
  }
  EXPECT_FALSE(ErrorLogged());
}

// With the kernel's source: every Create draws from it, and the ids spread
// over the ten digits, far beyond the 0 to 32767 of a clock-seeded generator.
TEST_F(SessionTest, CreateDrawsFromTheSystemRandomSource) {
  constexpr int kSessions = 40;
  CountedRandom random;
  std::set<std::string> ids;
  int beyondOldRange = 0;
  for (int i = 0; i < kSessions; ++i) {
    CMSioObjSession session;
    ASSERT_EQ(session.Create(1), 0);
    const std::string id = session.GetSessionId();
    ASSERT_TRUE(IsSessionId(id.c_str())) << id;
    ids.insert(id);
    if (strtoull(id.c_str(), nullptr, 10) > static_cast<unsigned long long>(kSessionRandomMax)) ++beyondOldRange;
  }
  EXPECT_EQ(CountedRandom::draws(), kSessions);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kSessions));
  // All forty at or below 32767 would happen once in 10^218 runs.
  EXPECT_GT(beyondOldRange, 0);
  EXPECT_FALSE(ErrorLogged());
}

TEST_F(SessionTest, CreateMovesOnWhenTheIdIsTaken) {
  Plant("session/20110401/37/0000054321.lk", "");
  ForcedRandom random({54321, 4000000001ULL});

  CMSioObjSession session;
  ASSERT_EQ(session.Create(1), 0);
  EXPECT_STREQ(session.GetSessionId(), "4000000001");
  EXPECT_EQ(ForcedRandom::draws(), 2);
  EXPECT_TRUE(Exists("session/20110401/37/4000000001.lk"));
  EXPECT_EQ(testutil::ReadFile(share_ + "session/20110401/37/0000054321.lk"), "");
  EXPECT_FALSE(ErrorLogged());
}

// Guards against an endless loop, or a reservation, when the random source
// fails or repeats itself: Create ends with its code and one log entry, and
// no lock file is made for an id that was not drawn.
TEST_F(SessionTest, CreateFailsClearlyWhenTheRandomSourceDoes) {
  {
    ForcedRandom random({}, EIO);
    CMSioObjSession session;
    EXPECT_EQ(session.Create(1), kErrSessionRandom);
    EXPECT_EQ(ForcedRandom::draws(), 1);
    EXPECT_STREQ(session.GetCookieValue(), "");
    EXPECT_TRUE(ErrorLogged());
    EXPECT_FALSE(Exists("session/20110401/37"));
  }
  {
    // Only biased draws: drawn again a few times, then given up.
    ForcedRandom random({UINT64_MAX});
    CMSioObjSession session;
    EXPECT_EQ(session.Create(1), kErrSessionRandom);
    EXPECT_LE(ForcedRandom::draws(), 16);
    EXPECT_TRUE(ErrorLogged());
    EXPECT_FALSE(Exists("session/20110401/37"));
  }
  Plant("session/20110401/37/0000000007.lk", "");
  {
    // The id drawn first is taken; the source fails on the next.
    ForcedRandom random({7}, EIO);
    CMSioObjSession session;
    EXPECT_EQ(session.Create(1), kErrSessionRandom);
    EXPECT_EQ(ForcedRandom::draws(), 2);
    EXPECT_TRUE(ErrorLogged());
  }
  {
    // A source stuck on a taken id: the bounded retries end it.
    ForcedRandom random({7});
    CMSioObjSession session;
    EXPECT_EQ(session.Create(1), kErrSessionLock);
    EXPECT_EQ(ForcedRandom::draws(), kSessionCreateAttempts);
    EXPECT_TRUE(ErrorLogged());
  }
  PlatformDirList entries;
  ASSERT_EQ(PlatformListDir((share_ + "session/20110401/37").c_str(), &entries), 0);
  EXPECT_EQ(entries.count, 3);  // ".", ".." and the planted lock file
  PlatformFreeDirList(&entries);
}

TEST_F(SessionTest, CreateFailures) {
  // The minute directory is a file: the lock file can't be made.
  Plant("session/20110401/37", "");
  CMSioObjSession session;
  EXPECT_EQ(session.Create(1), kErrSessionLock);
  EXPECT_TRUE(ErrorLogged());

  // A file where the session directory should be: no directories.
  Plant("sess", "");
  CMSioObjSession blocked("sess/x");
  EXPECT_EQ(blocked.Create(1), kErrSessionDirs);
  EXPECT_TRUE(ErrorLogged());

  // Without a configuration there is no share to put sessions in.
  CMSioObjApp::ReleaseConfig();
  CMSioObjSession lost;
  EXPECT_EQ(lost.Create(1), kErrNoName);
  EXPECT_EQ(lost.Purge("20110401"), kErrNoName);
  EXPECT_EQ(lost.Open(CookieFor("20110401370000012345").c_str()), kErrNoName);
}

// 50 processes creating at once get an id each, while a Purge of older days
// runs beside them and removes none of the new ones: with the kernel's
// source, and with every process drawing the same numbers 0, 1, 2, ... in
// turn, so that the exclusive lock files alone decide who keeps an id.
class ConcurrentSessionTest : public SessionTest, public ::testing::WithParamInterface<bool> {};

int SameSequenceForEveryProcess(void* buffer, size_t length) {
  static uint64_t next = 0;
  uint64_t number = next++;
  memcpy(buffer, &number, std::min(length, sizeof number));
  return 0;
}

TEST_P(ConcurrentSessionTest, CreatesGetDistinctIds) {
  const bool sameSequence = GetParam();
  constexpr int kCreators = 50;
  constexpr int kPurgeRounds = 300;
  Plant("session/20110330/01/0000000001.lk", "");
  int start[2], results[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i <= kCreators; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      close(results[0]);
      char go;
      if (read(start[0], &go, 1) < 0) _exit(3);
      if (i == kCreators) {
        CMSioObjSession purger;
        for (int round = 0; round < kPurgeRounds; ++round) {
          if (purger.Purge("20110331") != 0) _exit(2);
        }
        _exit(0);
      }
      if (sameSequence) PlatformSetRandomHook(SameSequenceForEveryProcess);
      CMSioObjSession session;
      int rc = session.Create(1);
      char record[32] = {};
      snprintf(record, sizeof record, "%d %s", rc, session.GetSessionId());
      ssize_t written = write(results[1], record, sizeof record);
      _exit(written == static_cast<ssize_t>(sizeof record) ? 0 : 4);
    }
    pids.push_back(pid);
  }
  close(start[0]);
  close(results[1]);
  close(start[1]);  // every child reads end-of-file now and starts

  std::set<std::string> ids;
  char record[32];
  int count = 0;
  while (read(results[0], record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
    ++count;
    record[sizeof record - 1] = '\0';
    EXPECT_EQ(atoi(record), 0) << record;
    const char* blank = strchr(record, ' ');
    ids.insert(blank ? std::string(blank + 1) : std::string());
  }
  close(results[0]);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(count, kCreators);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCreators));
  for (const std::string& id : ids) {
    EXPECT_EQ(id.size(), static_cast<size_t>(kSessionIdDigits));
    EXPECT_TRUE(Exists("session/20110401/37/" + id + ".lk")) << id;
  }
  if (sameSequence && ids.size() == static_cast<size_t>(kCreators)) {
    // Every id 0 to 49 was taken by exactly one of them.
    EXPECT_EQ(*ids.begin(), "0000000000");
    EXPECT_EQ(*ids.rbegin(), "0000000049");
  }
  EXPECT_FALSE(Exists("session/20110330"));
}

INSTANTIATE_TEST_SUITE_P(RandomSources, ConcurrentSessionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SameSequence" : "SystemSource";
                         });

}  // namespace
