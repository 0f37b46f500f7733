/// \file
/// The framework's cryptography, one seam over libsodium (Debian's, linked
/// statically): SHA-256, comparison in constant time, hexadecimal texts,
/// random keys from the system's source (PlatformRandomBytes), and login
/// password hashes with Argon2id (crypto_pwhash_str at the interactive
/// limits: 2 passes over 64 MiB, about 0.2 s on one core of today).
///
/// \verbatim
///   CryptoRandomHex(16, out)          -> 0, out "3f0c...e1" (32 hex digits)
///   CryptoSha256Hex("abc", 3, out)    -> out "ba7816bf...15ad"
///   CryptoPasswordHash("s3cret", out) -> 0, out "$argon2id$v=19$m=65536,t=2,p=1$..."
///   CryptoPasswordVerify(out, "s3cret") -> 0; ("guess") -> kErrLoginRefused
/// \endverbatim
///
/// Plain functions; libsodium is started once per process, on first use
/// (sodium_init is idempotent and keeps no request's state). Single-threaded.
#ifndef CMSBASE_CMSCRYPTO_H
#define CMSBASE_CMSCRYPTO_H

#include <cstddef>

constexpr size_t kCryptoSha256Bytes = 32;                          ///< bytes of a SHA-256 digest
constexpr size_t kCryptoSha256HexSize = 2 * kCryptoSha256Bytes + 1;  ///< the digits and the NUL
constexpr size_t kCryptoRandomMaxBytes = 64;                        ///< what CryptoRandomHex draws at most
constexpr size_t kCryptoPasswordHashSize = 128;                     ///< crypto_pwhash_STRBYTES, the NUL included
/// Bytes of a password the hash takes; longer ones are refused before any
/// work (they would only cost the server time).
constexpr size_t kCryptoPasswordMax = 255;

/// A hash of a password nobody knows, made with the parameters of
/// CryptoPasswordHash: verified in place of a missing one, so that an unknown
/// login id costs the same time as a wrong password.
extern const char kCryptoDummyPasswordHash[];

/// Starts libsodium: 0, or kErrCrypto (logged).
[[nodiscard]] int CryptoInit();

/// bytes (1 to kCryptoRandomMaxBytes) random bytes from the system's source
/// as lower-case hexadecimal digits into out (2 * bytes + 1 bytes): 0, or
/// kErrCrypto (logged; out is then "").
[[nodiscard]] int CryptoRandomHex(size_t bytes, char* out);
/// SHA-256 of data[0..length) into digest (kCryptoSha256Bytes): 0, or
/// kErrCrypto (logged).
[[nodiscard]] int CryptoSha256(const void* data, size_t length, unsigned char* digest);
/// SHA-256 of data[0..length) as lower-case hexadecimal digits into hex
/// (kCryptoSha256HexSize): 0, or kErrCrypto (logged).
[[nodiscard]] int CryptoSha256Hex(const void* data, size_t length, char* hex);
/// true when hex is exactly 2 * length hexadecimal digits (either case);
/// their bytes into out (length bytes).
bool CryptoHexToBytes(const char* hex, unsigned char* out, size_t length);
/// a[0..length) equal to b[0..length), in a time that depends on length
/// only (sodium_memcmp).
bool CryptoEqual(const void* a, const void* b, size_t length);

/// The Argon2id hash of password (at most kCryptoPasswordMax bytes) with a
/// new random salt, in libsodium's text form, into out
/// (kCryptoPasswordHashSize): 0; kErrNoArg (a longer password or none);
/// kErrCrypto (out of memory: the hash takes 64 MiB; logged).
[[nodiscard]] int CryptoPasswordHash(const char* password, char* out);
/// Whether password is the one hashed into hash (a text of CryptoPasswordHash,
/// or another libsodium password hash): 0; kErrLoginRefused when it is not,
/// when hash is no such text, or when the password is longer than
/// kCryptoPasswordMax (the dummy hash is verified then, for the same time).
/// A failure of the library itself (out of memory) is refused as well, and
/// logged.
[[nodiscard]] int CryptoPasswordVerify(const char* hash, const char* password);

#endif
