// Sections: the pseudo-random generator; the token scrambler; the session
// object (path, Open, Create, Purge).
#include "cmsbase/cmssession.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/fileutil.h"
#include "cmsbase/nufileio.h"
#include "tmcom/cgiparse.h"

namespace {

constexpr int kTokenPlainMax = kTokenPlainSize - 1;
constexpr int kTokenScrambledMax = kTokenScrambledSize - 1;
// Characters of the second group character: the high nibble, 'a' to 'p'.
constexpr char kTokenHighBase = 'a';
// Fillers: any letter or digit.
constexpr char kTokenFillers[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kTokenFillerCount = sizeof kTokenFillers - 1;
constexpr int kTokenLeadCount = 48;
// A concurrent Purge may remove the freshly made, still empty directories
// before the lock file lands in them; that many rebuilds before giving up.
constexpr int kSessionDirAttempts = 16;
// "yyyymmddmm" before the id in a plain token.
constexpr int kTokenStampLength = 10;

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

bool AllDigits(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool IsShareDirUsable(const char* dir) { return dir && *dir; }

// The date of the current Purge: RemoveTree's filter takes no context, and
// one process runs one Purge at a time.
const char* g_purgeDate = "";

// Files are always removed; a day directory up to and including the date.
bool PurgeFilter(const char* name, bool isFile, const PlatformDirEntry* /*entry*/) {
  if (isFile) return true;
  return strcmp(name, g_purgeDate) <= 0;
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

// ------------------------------------------------------- session object

CMSioObjSession::CMSioObjSession(const char* dirName) : CMSioObjData(nullptr) {
  (void)dirName_.SetText(dirName && *dirName ? dirName : "session");
}

CMSioObjSession::~CMSioObjSession() = default;

int CMSioObjSession::GetFileName(CMSString* out) {
  // Without a creation time the date and minute would print as -1.
  if (!out || fileName_.IsEmpty() || dirName_.IsEmpty() || created_.IsEmpty()) {
    CMS_ERROR_LOG("");
    return kErrNoArg;
  }
  Format(out, "%s/%04d%02d%02d/%02d/%s", dirName_.GetText(), created_.GetYear(),
         created_.GetMonth(), created_.GetDay(), created_.GetMinute(), fileName_.GetText());
  if (out->IsEmpty()) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d,%d]", kErrNoMemory, savedErrno);
    return kErrNoMemory;
  }
  return kOk;
}

const char* CMSioObjSession::GetDirectory() { return CMSioObjApp::GetShareDir(); }

int CMSioObjSession::SetCreated(const char* text) { return created_.SetText(text); }

int CMSioObjSession::SetSessionId(int number) {
  char id[kSessionIdDigits + 1 + 16];
  snprintf(id, sizeof id, "%010d", number);
  return fileName_.SetText(id);
}

int CMSioObjSession::Open(const char* cookieValue) {
  if (!cookieValue) {
    CMS_ERROR_LOG("");
    return kErrNoArg;
  }
  if (*cookieValue == '\0') {
    CMS_ERROR_LOG("");
    return kErrEmptyCookie;
  }
  CMSSessionToken token;
  int rc = token.SetScrambled(cookieValue);
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d,%d]", rc, 0);
    return rc;
  }
  rc = cookieValue_.SetText(cookieValue);
  if (rc != 0) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d,%d]", rc, savedErrno);
    return rc;
  }
  cgiUnescape(token.ScrambledArea());
  // The cookie is outside input and names a path: only a token this store
  // could have made, "yyyymmdd" + "mm" + ten digits, goes any further.
  if (token.UnscrambleToken() != 0) {
    CMS_ERROR_LOG(" ret=[%d,%d]", kFioNoFile, 0);
    return kFioNoFile;
  }
  const char* plain = token.GetPlain();
  if (strlen(plain) < static_cast<size_t>(kTokenStampLength) ||
      !AllDigits(plain, kTokenStampLength)) {
    CMS_ERROR_LOG(" ret=[%d]", kDateBadValue);
    return kDateBadValue;
  }
  // "20110401" + "37" -> "20110401003700"
  char created[kDateTimeTextSize + 8];
  int minute = (plain[8] - '0') * 10 + (plain[9] - '0');
  snprintf(created, sizeof created, "%.8s%04d00", plain, minute);
  rc = SetCreated(created);
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d]", rc);
    return rc;
  }
  const char* id = plain + kTokenStampLength;
  if (strlen(id) != static_cast<size_t>(kSessionIdDigits) || !AllDigits(id, kSessionIdDigits)) {
    CMS_ERROR_LOG(" ret=[%d,%d]", kFioNoFile, 0);
    return kFioNoFile;
  }
  rc = fileName_.SetText(id);
  if (rc != 0) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d,%d]", rc, savedErrno);
    return rc;
  }
  // Without a share directory the path would be relative to the working one.
  if (!IsShareDirUsable(GetDirectory())) {
    CMS_ERROR_LOG(" ret=[%d,%d]", kErrNoName, 0);
    return kErrNoName;
  }
  NUFileIO io;
  io.SetLockHeld(true);
  rc = io.FileInValue(this, false);
  if (rc != 0) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d,%d]", rc, savedErrno);
    return rc;
  }
  return kOk;
}

int CMSioObjSession::Create(int days) {
  if (dirName_.IsEmpty()) {
    CMS_ERROR_LOG("");
    return kErrNoArg;
  }
  if (!IsShareDirUsable(GetDirectory())) {
    CMS_ERROR_LOG(" ret=[%d,%d]", kErrNoName, 0);
    return kErrNoName;
  }
  char now[kDateTimeTextSize];
  NowText(now);
  int rc = SetCreated(now);
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d,%d]", rc, 0);
    return rc;
  }
  char limit[kDateTextSize + 8];
  rc = AddDays(now, -days, limit, nullptr);
  if (rc == 0) rc = Purge(limit);
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d,%d]", rc, 0);
    return rc;
  }

  SessionSeedRandom(static_cast<unsigned>(ClockNow()));
  rc = SetSessionId(SessionRandom());
  if (rc != 0) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d,%d]", rc, savedErrno);
    return rc;
  }
  char path[kIoPathSize];
  char lockPath[kIoPathSize + 4];
  int taken = 0;
  int dirAttempts = 0;
  bool dirsPresent = false;
  for (;;) {
    rc = GetPath(path);
    if (rc != 0) {
      CMS_ERROR_LOG(" ret=[%d,%d]", rc, 0);
      return rc;
    }
    snprintf(lockPath, sizeof lockPath, "%s.lk", path);
    if (CreateNewFile(lockPath) == 0) break;
    int savedErrno = errno;
    if (savedErrno == ENOENT) {
      if (++dirAttempts > kSessionDirAttempts) {
        // Directories that are there and still take no lock file are the
        // lock file's failure; directories that keep vanishing are theirs.
        int code = dirsPresent ? kErrSessionLock : kErrSessionDirs;
        CMS_ERROR_LOG(" ret=[%d,%d]", code, savedErrno);
        return code;
      }
      // EEXIST: the directories are there; ENOENT: a Purge removed a parent
      // while they were being made. Both: try the lock file again.
      dirsPresent = false;
      if (MakeParentDirs(lockPath) != 0) {
        savedErrno = errno;
        dirsPresent = savedErrno == EEXIST;
        if (savedErrno != EEXIST && savedErrno != ENOENT) {
          CMS_ERROR_LOG(" ret=[%d,%d]", kErrSessionDirs, savedErrno);
          return kErrSessionDirs;
        }
      }
      continue;
    }
    if (savedErrno != EEXIST || ++taken >= kSessionCreateAttempts) {
      CMS_ERROR_LOG(" ret=[%d,%d]", kErrSessionLock, savedErrno);
      return kErrSessionLock;
    }
    rc = SetSessionId(SessionRandom());
    if (rc != 0) {
      savedErrno = errno;
      CMS_ERROR_LOG(" ret=[%d,%d]", rc, savedErrno);
      return rc;
    }
  }
  ClearRecords();

  CMSSessionToken token;
  char plain[kTokenPlainSize];
  snprintf(plain, sizeof plain, "%04d%02d%02d%02d%s", created_.GetYear(), created_.GetMonth(),
           created_.GetDay(), created_.GetMinute(), fileName_.GetText());
  (void)token.SetPlain(plain);  // 20 characters
  token.ScrambleToken();
  char* encoded = cgiUrlEncode(token.GetScrambled());
  if (!encoded) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d]", savedErrno);
    return kErrNoMemory;
  }
  rc = cookieValue_.SetText(encoded);
  int savedErrno = errno;
  free(encoded);
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d:%d]", rc, savedErrno);
    return rc;
  }
  return kOk;
}

int CMSioObjSession::Purge(const char* date) {
  if (!date || strlen(date) != static_cast<size_t>(kDateTextSize - 1) ||
      !AllDigits(date, kDateTextSize - 1) || CheckDate(date) != 0) {
    CMS_ERROR_LOG(" date=[%s]", date ? date : "");
    return kErrNoArg;
  }
  const char* share = GetDirectory();
  if (!IsShareDirUsable(share)) {
    CMS_ERROR_LOG(" ret=[%d,%d]", kErrNoName, 0);
    return kErrNoName;
  }
  CMSString tree;
  Format(&tree, "%s%s", share, dirName_.GetText());
  if (tree.IsEmpty()) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d,%d]", kErrNoMemory, savedErrno);
    return kErrNoMemory;
  }
  g_purgeDate = date;
  // Another process may be removing the same directories: what it takes
  // first is gone either way, so the result does not matter.
  (void)RemoveTree(tree.GetText(), PurgeFilter);
  g_purgeDate = "";
  return kOk;
}
