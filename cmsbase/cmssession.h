// The session store: a login session is a setting file below the share
// directory, share + "session/yyyymmdd/mm/nnnnnnnnnn" (creation date, creation
// minute, ten-digit id), whose location travels in the cookie "zemtasid" as a
// scrambled, URL-encoded token. Create reserves an id with an exclusive lock
// file, Open rebuilds the path from a cookie (and accepts only paths Create
// can make), Purge removes old day directories.
// The token scrambler and the session id generator share one process-local
// pseudo-random generator. Objects are local to a request; single-threaded.
#ifndef CMSBASE_CMSSESSION_H
#define CMSBASE_CMSSESSION_H

#include "cmsbase/cmsdate.h"
#include "cmsbase/cmsio.h"
#include "cmsbase/cmsstring.h"

constexpr int kTokenPlainSize = 256;      // plain area, the NUL included
constexpr int kTokenScrambledSize = 768;  // scrambled area, the NUL included
constexpr int kSessionIdDigits = 10;      // "%010d" of a number 0 to 32767
constexpr int kSessionRandomMax = 32767;
// Create gives up (-10004) after this many ids found taken in a row: every
// id of the minute directory several times over.
constexpr int kSessionCreateAttempts = (kSessionRandomMax + 1) * 4;

// The session's pseudo-random generator: range 0 to kSessionRandomMax, the
// same sequence for the same seed in every process. Processes seeded in the
// same second draw the same ids; the exclusive lock file decides who keeps one.
void SessionSeedRandom(unsigned seed);
int SessionRandom();

// Scrambles a plain text of at most 255 bytes (1 to 255) into printable
// letters and digits, which URL encoding leaves as they are. Each plain byte
// b becomes a group: r = random mod 3, x = b rotated left by r bits, then
//   lead   = kTokenLeadChars[r * 16 + (x & 0x0F)]   (its lowest bit is x's)
//   second = 'a' + (x >> 4)                          ('a' to 'p')
//   filler = any letter or digit, only when x's lowest bit is set.
// e.g. b = 0x32, r = 0: x = 0x32 -> "Dd" ; b = 0x31, r = 0: x = 0x31 -> "Cd" + filler.
class CMSSessionToken {
 public:
  CMSSessionToken();  // both areas zero-filled
  CMSSessionToken(const CMSSessionToken&) = delete;
  CMSSessionToken& operator=(const CMSSessionToken&) = delete;
  ~CMSSessionToken();

  // Copy a text into an area: 0, or -30 (too long; the area is left empty).
  [[nodiscard]] int SetPlain(const char* text);
  [[nodiscard]] int SetScrambled(const char* text);
  const char* GetPlain() const { return plain_; }
  const char* GetScrambled() const { return scrambled_; }
  // The scrambled area itself, for decoding a cookie value in place.
  char* ScrambledArea() { return scrambled_; }

  // Plain area -> scrambled area; reseeds the generator with the current time.
  void ScrambleToken();
  // Scrambled area -> plain area: 0, or kTokenMalformed (-1) when the text
  // is not one this scrambler makes (a character outside the ranges, a group
  // cut short, a zero byte, more than 255 bytes); the plain area then holds
  // the bytes decoded before the fault.
  [[nodiscard]] int UnscrambleToken();

 private:
  char plain_[kTokenPlainSize];
  char scrambled_[kTokenScrambledSize];
};

// First characters of the scrambler's groups, indexed by r * 16 + low nibble.
// Each character's lowest bit equals its index's lowest bit, so the decoder
// knows from it whether a filler follows.
extern const char kTokenLeadChars[];

// A login session: records of the session file; the file name field holds
// the session id.
class CMSioObjSession : public CMSioObjData {
 public:
  // dirName: the session directory below the share; null or "" -> "session".
  explicit CMSioObjSession(const char* dirName = nullptr);
  ~CMSioObjSession() override;

  // Virtual slots 9 and 10.
  // "%s/%04d%02d%02d/%02d/%s" of directory name, creation date, creation
  // minute and id: 0, or -10001 without an id or directory name.
  int GetFileName(CMSString* out) override;
  // The share directory of the configuration, or null.
  const char* GetDirectory() override;

  // Virtual slots 11 to 14.
  // The created field's SetText: 0, -30, -31.
  virtual int SetCreated(const char* text);
  // Reads the session named by a cookie value: 0; -10001 absent; -10010 "";
  // -30 longer than the scrambled area; -31 no valid date and minute in the
  // token; -16 no such session, also for any token Create could not have
  // made; -10012 no share directory; other FileInValue codes.
  virtual int Open(const char* cookieValue);
  // Reserves a new session, after purging day directories older than days:
  // 0; -10001; -10002; -10003; -10004; codes of SetCreated, Purge, GetPath.
  virtual int Create(int days);
  // Removes day directories up to and including date ("yyyymmdd") and files
  // lying directly in the session directory: 0; -10001 invalid date;
  // -10012 no share directory.
  virtual int Purge(const char* date);

  const char* GetCookieValue() const { return cookieValue_.GetText(); }
  const char* GetCreated() const { return created_.GetText(); }
  const char* GetSessionId() const { return fileName_.GetText(); }

 private:
  int SetSessionId(int number);

  CMSString cookieValue_;
  CMSDateTime created_;
  CMSString dirName_;
};

#endif
