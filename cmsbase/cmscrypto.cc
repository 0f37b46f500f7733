#include "cmsbase/cmscrypto.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"

// Made once with crypto_pwhash_str at the interactive limits from 32 random
// bytes that were thrown away. cmscrypto_test checks that its parameters are
// still the ones CryptoPasswordHash uses (crypto_pwhash_str_needs_rehash).
const char kCryptoDummyPasswordHash[] =
    "$argon2id$v=19$m=65536,t=2,p=1$wMTbucU7QnlUsHQsuBpC6g$elv3Ox2Vte2y7XyMmFLEPUdEJxK6FZVGJJKYnA5tEPU";

static_assert(kCryptoPasswordHashSize == crypto_pwhash_STRBYTES, "the hash text's size is libsodium's");
static_assert(kCryptoSha256Bytes == crypto_hash_sha256_BYTES, "SHA-256 digests are 32 bytes");

int CryptoInit() {
  // 0 started now, 1 started before; -1 only when the library can't work
  // (it found no usable random source, for one).
  if (sodium_init() < 0) {
    CMS_LOG_RET(kErrCrypto);
    return kErrCrypto;
  }
  return 0;
}

int CryptoRandomHex(size_t bytes, char* out) {
  unsigned char random[kCryptoRandomMaxBytes];
  out[0] = '\0';
  if (bytes == 0 || bytes > sizeof random) {
    CMS_ERROR_LOG(" ret=[%d] bytes=[%zu]", kErrCrypto, bytes);
    return kErrCrypto;
  }
  if (PlatformRandomBytes(random, bytes) != 0) {
    const int savedErrno = errno;
    CMS_LOG_RET_ERRNO(kErrCrypto, savedErrno);
    return kErrCrypto;
  }
  sodium_bin2hex(out, 2 * bytes + 1, random, bytes);
  sodium_memzero(random, sizeof random);
  return 0;
}

int CryptoSha256(const void* data, size_t length, unsigned char* digest) {
  if (CryptoInit() != 0) return kErrCrypto;
  crypto_hash_sha256(digest, static_cast<const unsigned char*>(data), length);
  return 0;
}

int CryptoSha256Hex(const void* data, size_t length, char* hex) {
  unsigned char digest[kCryptoSha256Bytes];
  hex[0] = '\0';
  if (CryptoSha256(data, length, digest) != 0) return kErrCrypto;
  sodium_bin2hex(hex, kCryptoSha256HexSize, digest, sizeof digest);
  return 0;
}

bool CryptoHexToBytes(const char* hex, unsigned char* out, size_t length) {
  if (hex == nullptr || strlen(hex) != 2 * length) return false;
  size_t decoded = 0;
  const char* end = nullptr;
  return sodium_hex2bin(out, length, hex, 2 * length, nullptr, &decoded, &end) == 0 && decoded == length &&
         *end == '\0';
}

bool CryptoEqual(const void* a, const void* b, size_t length) { return sodium_memcmp(a, b, length) == 0; }

int CryptoPasswordHash(const char* password, char* out) {
  out[0] = '\0';
  if (password == nullptr || strlen(password) > kCryptoPasswordMax) {
    CMS_LOG_RET(kErrNoArg);
    return kErrNoArg;
  }
  if (CryptoInit() != 0) return kErrCrypto;
  if (crypto_pwhash_str(out, password, strlen(password), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    const int savedErrno = errno;
    CMS_LOG_RET_ERRNO(kErrCrypto, savedErrno);
    out[0] = '\0';
    return kErrCrypto;
  }
  return 0;
}

int CryptoPasswordVerify(const char* hash, const char* password) {
  if (CryptoInit() != 0) return kErrLoginRefused;
  const bool usable = password != nullptr && strlen(password) <= kCryptoPasswordMax;
  // Whatever is refused costs one verification: the time says nothing of
  // why.
  const char* against = usable && hash != nullptr && *hash != '\0' ? hash : kCryptoDummyPasswordHash;
  const char* given = usable ? password : "";
  const bool dummy = against == kCryptoDummyPasswordHash;
  errno = 0;
  if (crypto_pwhash_str_verify(against, given, strlen(given)) == 0 && !dummy) return 0;
  // libsodium answers -1 for a wrong password and for its own failures
  // alike; only the latter set errno (ENOMEM for the 64 MiB).
  if (errno == ENOMEM) CMS_LOG_RET_ERRNO(kErrCrypto, ENOMEM);
  return kErrLoginRefused;
}
