/// \file
/// The session store: a login session is a setting file below the share
/// directory, share + "session/yyyymmdd/mm/nnnnnnnnnn" (creation date, creation
/// minute, ten-digit id), whose location travels in the cookie "zemtasid" as a
/// scrambled, URL-encoded token. Create reserves an id with an exclusive lock
/// file, Open rebuilds the path from a cookie (and accepts only paths Create
/// can make), Purge removes old day directories.
/// Holding a session's cookie is holding its user's identity, so Create draws
/// the id from the system's cryptographic random source (PlatformRandomBytes),
/// uniformly over all ten-digit ids; Open takes any ten digits, as other
/// programs draw theirs from 0 to 32767.
///
/// The ten digits are a little over 33 bits: too few to stop a patient
/// guesser. A session the login program starts also has a key, a second
/// cookie "zemtakey" of 128 random bits (MakeKey); the file keeps only the
/// key's SHA-256, as the record "keyhash", and such a session is opened only
/// with its key (KeyMatches, in constant time). A keyed session also ends
/// when unused for a while: the file's modification time is its last use
/// (IsIdle), renewed at most once a minute (Touch). Sessions without the
/// record (zemtaadmin start-session, other programs) keep neither rule.
/// Objects are local to a request; single-threaded.
#ifndef CMSBASE_CMSSESSION_H
#define CMSBASE_CMSSESSION_H

#include <cstddef>
#include <cstdint>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmsdate.h"
#include "cmsbase/cmsio.h"
#include "cmsbase/cmssessiontoken.h"
#include "cmsbase/cmsstring.h"

constexpr int kSessionIdDigits = kSessionIdLength;   ///< ten digits with leading zeros
constexpr unsigned long long kSessionIdCount = 10000000000ULL;  ///< ids 0000000000 to 9999999999
/// Create gives up (-10004) after this many ids found taken in a row. Drawn
/// from ten thousand million, even a million sessions in one minute directory
/// make a taken id a chance of one in ten thousand: a long run of them means
/// a random source that repeats itself.
constexpr int kSessionCreateAttempts = 256;
/// The smallest days for Create that spares every session younger than a
/// full day. Sessions lie in day directories named by the local date they
/// were made on, and Create(days) removes the directories of the date days
/// before today and earlier. With 2 the youngest session removed was made
/// on the day before yesterday, so a whole calendar day lies between it and
/// now: 24 hours at least (23 across the night the clocks go forward). With
/// 1 a session made a minute before midnight goes a minute after it; with 0
/// today's go as well.
constexpr int kSessionKeepFullDay = 2;

constexpr char kSessionKeyCookie[] = "zemtakey";  ///< the cookie of a session's key
constexpr char kSessionKeyRecord[] = "keyhash";   ///< the record of its SHA-256, 64 hex digits
constexpr size_t kSessionKeyBytes = 16;           ///< 128 bits
constexpr size_t kSessionKeyTextSize = 2 * kSessionKeyBytes + 1;  ///< the key as hex digits, the NUL included
/// A keyed session's file time is renewed when it is this old or older:
/// requests of a minute cost one write, not one each.
constexpr int kSessionTouchSeconds = 60;
/// The setting "sessionidle": minutes a keyed session may go unused (0: no
/// limit but the purge of its day directory).
constexpr long kSessionIdleMinutesDefault = 60;
constexpr long kSessionIdleMinutesMax = 527040;  ///< a leap year

/// A login session: records of the session file; the file name field holds
/// the session id. The general request flow opens the request's session;
/// the login creates one. Objects are local to a request.
///
/// \verbatim
///   CMSioObjSession session;
///   if (session.Open(cookieValue) == 0) {
///     const char* user = session.GetValue("userid");  // a record of the file
///   }
/// \endverbatim
class CMSioObjSession : public CMSioObjData {
 public:
  /// dirName: the session directory below the share; null or "" -> "session".
  explicit CMSioObjSession(const char* dirName = nullptr);
  ~CMSioObjSession() override;

  /// @name Internals (virtual slots 9 and 10)
  /// The session file's place, for NUFileIO.
  ///@{

  /// "%s/%04d%02d%02d/%02d/%s" of directory name, creation date, creation
  /// minute and id: 0, or -10001 without an id or directory name.
  [[nodiscard]] int GetFileName(CMSString* out) override;
  /// The share directory of the configuration, or null.
  const char* GetDirectory() override;
  ///@}

  /// @name Services (virtual slots 11 to 14)
  ///@{

  /// Sets the creation time ("yyyymmddhhmmss") that names the day and
  /// minute directories: 0, -30, -31.
  [[nodiscard]] virtual int SetCreated(const char* text);
  /// Reads the session named by a cookie value: 0; -10001 absent; -10010 "";
  /// -30 longer than the scrambled area; -31 no valid date and minute in the
  /// token; -16 no such session, also for any token Create could not have
  /// made; -10012 no share directory; other FileInValue codes.
  [[nodiscard]] virtual int Open(const char* cookieValue);
  /// Reserves a new session, after purging day directories older than days
  /// (kSessionKeepFullDay spares every session younger than a day); the
  /// cookie value is then GetCookieValue, and the caller writes the records
  /// with NUFileIO::FileOutValue. 0; -10001; -10002; -10003; -10004; -10006
  /// the random source failed (no id is reserved); codes of SetCreated,
  /// Purge, GetPath.
  [[nodiscard]] virtual int Create(int days);
  /// Removes day directories up to and including date ("yyyymmdd") and files
  /// lying directly in the session directory: 0; -10001 invalid date;
  /// -10012 no share directory.
  [[nodiscard]] virtual int Purge(const char* date);
  ///@}

  /// @name Services
  ///@{

  /// Draws a new key for the session into key (kSessionKeyTextSize bytes,
  /// the value of the cookie "zemtakey") and puts its SHA-256 as the record
  /// "keyhash", in place of any earlier one: 0, kErrCrypto (logged), or
  /// PutValue's code. The file is written by the caller.
  [[nodiscard]] int MakeKey(char* key);
  /// Whether the session has a key (the record "keyhash", whatever it holds).
  bool HasKey() const { return GetValue(kSessionKeyRecord) != nullptr; }
  /// Whether cookieValue is the session's key: its SHA-256 compared with the
  /// record in constant time. false without a record, with a record that is
  /// no digest, or with an absent value.
  bool KeyMatches(const char* cookieValue) const;
  /// true when the session file was last used (modified) more than
  /// idleSeconds before now (ClockNow), or its time can't be read.
  bool IsIdle(int64_t idleSeconds);
  /// Marks the session as used now: its file's time becomes now when it is
  /// kSessionTouchSeconds or more older. 0, or -1 with errno (logged).
  int Touch();

  /// The cookie value (scrambled, URL-encoded token) of the session opened
  /// or created; "" before.
  const char* GetCookieValue() const { return cookieValue_.GetText(); }
  /// The creation time "yyyymmddhhmmss"; "" before.
  const char* GetCreated() const { return created_.GetText(); }
  /// The ten-digit session id; "" before.
  const char* GetSessionId() const { return fileName_.GetText(); }
  ///@}

 private:
  /// A new id from the random source into the file name field: 0,
  /// kErrSessionRandom, or the set's code.
  [[nodiscard]] int DrawSessionId();

  CMSString cookieValue_;
  CMSDateTime created_;
  CMSString dirName_;
};

#endif
