/// \file
/// The users' login passwords: the table ZEMTATM_PASSWORD of the common file
/// (cmsdb/schema/zemtacom-upgrade.sql), one row per user id with the
/// password's hash in libsodium's text form (cmsbase/cmscrypto.h). The
/// login program reads a user's hash; zemtaadmin set-password stores one
/// and delete-user removes it with the user. Plain functions over the
/// request's connection (their statements join its transaction); a user id
/// enters SQL text only when IsUserId holds. Single-threaded.
#ifndef CMSDB_CMSDBPASSWORD_H
#define CMSDB_CMSDBPASSWORD_H

class CMSdb;
class CMSString;

constexpr char kDbPasswordTable[] = "ZEMTATM_PASSWORD";  ///< the table of the password hashes

/// The hash kept for userId into hash ("" when the user has none): 0,
/// kDbBadKey (no user id), kDbNoMemory, or the connection's code (-1006
/// when the table is missing: the installation was not upgraded). Logged.
[[nodiscard]] int DbLoadPasswordHash(CMSdb* db, const char* userId, CMSString* hash);
/// Keeps hash as userId's, in place of any earlier one, with the time now:
/// 0, kDbBadKey, kDbNoArg (no hash), or the connection's code. Logged.
[[nodiscard]] int DbStorePasswordHash(CMSdb* db, const char* userId, const char* hash);
/// Removes userId's hash, if any: 0, kDbBadKey, or the connection's code.
/// Logged.
[[nodiscard]] int DbDeletePasswordHash(CMSdb* db, const char* userId);

#endif
