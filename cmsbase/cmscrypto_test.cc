/*
 * Exercises the crypto seam: fixed SHA-256 vectors, hex decoding of an exact length, random hex
 * from the platform source and from a swapped-in hook, Argon2id hashing and verification, the
 * password length bound, and the dummy hash's parameters. The random test replaces the platform
 * source through PlatformSetRandomHook and puts it back with nullptr before its last checks, so
 * the salts of the later tests come from the real source.
 */
#include "cmsbase/cmscrypto.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsplatform.h"

namespace {

TEST(CryptoTest, Sha256OfKnownTexts) {
  struct {
    std::string data;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) {
    char hex[kCryptoSha256HexSize];
    ASSERT_EQ(CryptoSha256Hex(c.data.data(), c.data.size(), hex), 0);
    EXPECT_STREQ(hex, c.hex);
    unsigned char digest[kCryptoSha256Bytes];
    unsigned char expected[kCryptoSha256Bytes];
    ASSERT_EQ(CryptoSha256(c.data.data(), c.data.size(), digest), 0);
    ASSERT_TRUE(CryptoHexToBytes(c.hex, expected, sizeof expected));
    EXPECT_EQ(memcmp(digest, expected, sizeof digest), 0);
  }
}

TEST(CryptoTest, HexTextsOfExactlyTheirLength) {
  unsigned char out[2];
  struct {
    const char* hex;
    bool taken;
  } cases[] = {
      {"0aFf", true}, {"0af", false}, {"0aff0", false}, {"0agf", false}, {"", false}, {nullptr, false},
      {" 0af", false}, {"0a f", false},
  };
  // With a 2-byte output only exactly four hex digits pass; a blank, a non-hex digit or any other
  // length is refused.
  for (const auto& c : cases) EXPECT_EQ(CryptoHexToBytes(c.hex, out, sizeof out), c.taken) << (c.hex ? c.hex : "null");
  ASSERT_TRUE(CryptoHexToBytes("0aFf", out, sizeof out));
  EXPECT_EQ(out[0], 0x0a);
  EXPECT_EQ(out[1], 0xff);
  EXPECT_TRUE(CryptoEqual("abcd", "abcd", 4));
  EXPECT_FALSE(CryptoEqual("abcd", "abce", 4));
}

TEST(CryptoTest, RandomHexComesFromThePlatformSource) {
  char a[2 * 16 + 1];
  char b[2 * 16 + 1];
  ASSERT_EQ(CryptoRandomHex(16, a), 0);
  ASSERT_EQ(CryptoRandomHex(16, b), 0);
  EXPECT_EQ(strlen(a), 32u);
  // Two 16-byte draws from the real source are expected to differ.
  EXPECT_STRNE(a, b);
  PlatformSetRandomHook([](void* buffer, size_t length) {
    memset(buffer, 0xA5, length);
    return 0;
  });
  // The hook fills every byte with 0xA5, so two bytes come out as "a5a5".
  ASSERT_EQ(CryptoRandomHex(2, a), 0);
  EXPECT_STREQ(a, "a5a5");
  // A source that fails gives no key at all.
  PlatformSetRandomHook([](void*, size_t) { return -1; });
  // The output is emptied before the draw, so a failing source leaves "".
  EXPECT_EQ(CryptoRandomHex(16, a), kErrCrypto);
  EXPECT_STREQ(a, "");
  PlatformSetRandomHook(nullptr);
  // Both sizes are refused before any byte is drawn, with the real source back in place.
  EXPECT_EQ(CryptoRandomHex(0, a), kErrCrypto);
  EXPECT_EQ(CryptoRandomHex(kCryptoRandomMaxBytes + 1, a), kErrCrypto);
}

TEST(CryptoTest, PasswordsVerifyOnlyAgainstTheirOwnHash) {
  char hash[kCryptoPasswordHashSize];
  // Non-ASCII bytes are hashed like any others.
  ASSERT_EQ(CryptoPasswordHash("s3cret パス", hash), 0);
  EXPECT_EQ(strncmp(hash, "$argon2id$v=19$m=65536,t=2,p=1$", 31), 0) << hash;
  char again[kCryptoPasswordHashSize];
  ASSERT_EQ(CryptoPasswordHash("s3cret パス", again), 0);
  EXPECT_STRNE(hash, again);  // a new salt each time
  EXPECT_EQ(CryptoPasswordVerify(hash, "s3cret パス"), 0);
  EXPECT_EQ(CryptoPasswordVerify(again, "s3cret パス"), 0);
  for (const char* wrong : {"s3cret", "S3cret パス", "s3cret パス ", ""}) {
    EXPECT_EQ(CryptoPasswordVerify(hash, wrong), kErrLoginRefused) << wrong;
  }
  // No hash, a broken one, the dummy: refused, each after one verification.
  for (const char* none : {"", "$argon2id$v=19$m=65536,t=2,p=1$broken", "plain text", kCryptoDummyPasswordHash}) {
    EXPECT_EQ(CryptoPasswordVerify(none, "s3cret パス"), kErrLoginRefused) << none;
  }
  EXPECT_EQ(CryptoPasswordVerify(nullptr, "x"), kErrLoginRefused);
  EXPECT_EQ(CryptoPasswordVerify(hash, nullptr), kErrLoginRefused);
}

TEST(CryptoTest, PasswordLengthIsBounded) {
  // Exactly kCryptoPasswordMax bytes are accepted; one more byte gives kErrNoArg and an emptied
  // output.
  const std::string longest(kCryptoPasswordMax, 'p');
  char hash[kCryptoPasswordHashSize];
  ASSERT_EQ(CryptoPasswordHash(longest.c_str(), hash), 0);
  EXPECT_EQ(CryptoPasswordVerify(hash, longest.c_str()), 0);
  const std::string longer = longest + "p";
  EXPECT_EQ(CryptoPasswordHash(longer.c_str(), hash), kErrNoArg);
  EXPECT_STREQ(hash, "");
  EXPECT_EQ(CryptoPasswordHash(nullptr, hash), kErrNoArg);
}

// Regression guard: an unknown login id is answered after verifying the
// dummy hash; were its parameters cheaper than a real hash's, the time of
// the answer would tell that the login id does not exist.
TEST(CryptoTest, TheDummyHashCostsWhatARealOneCosts) {
  ASSERT_EQ(CryptoInit(), 0);
  EXPECT_EQ(crypto_pwhash_str_needs_rehash(kCryptoDummyPasswordHash, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE),
            0);
  char hash[kCryptoPasswordHashSize];
  ASSERT_EQ(CryptoPasswordHash("x", hash), 0);
  // The same algorithm and parameters, up to the salt.
  EXPECT_EQ(std::string(hash, 31), std::string(kCryptoDummyPasswordHash, 31));
  EXPECT_EQ(strlen(hash), strlen(kCryptoDummyPasswordHash));
}

}  // namespace
