// Sections: path, Open, Create, Purge, key and idle time.
#include "cmsbase/cmssession.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmsclock.h"
#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsbase/nufileio.h"
#include "tmcom/cgiparse.h"

// The session store's entries carry its class name as source name.
#define SESSION_LOG(fmt, ...) CMS_ERROR_LOG_AS("CMSioObjSession", fmt, ##__VA_ARGS__)

namespace {

// A concurrent Purge may remove the freshly made, still empty directories
// before the lock file lands in them; that many rebuilds before giving up.
constexpr int kSessionDirAttempts = 16;
// "yyyymmddmm" before the id in a plain token.
constexpr int kTokenStampLength = 10;
// Random draws for one id before the source counts as failed.
constexpr int kSessionRandomDraws = 8;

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

// ------------------------------------------------------- session object

CMSioObjSession::CMSioObjSession(const char* dirName) : CMSioObjData(nullptr) {
  (void)dirName_.SetText(dirName && *dirName ? dirName : "session");
}

CMSioObjSession::~CMSioObjSession() = default;

int CMSioObjSession::GetFileName(CMSString* out) {
  // Without a creation time the date and minute would print as -1.
  if (!out || fileName_.IsEmpty() || dirName_.IsEmpty() || created_.IsEmpty()) {
    SESSION_LOG("");
    return kErrNoArg;
  }
  Format(out, "%s/%04d%02d%02d/%02d/%s", dirName_.GetText(), created_.GetYear(),
         created_.GetMonth(), created_.GetDay(), created_.GetMinute(), fileName_.GetText());
  if (out->IsEmpty()) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d]", kErrNoMemory, savedErrno);
    return kErrNoMemory;
  }
  return kOk;
}

const char* CMSioObjSession::GetDirectory() { return CMSioObjApp::GetShareDir(); }

int CMSioObjSession::SetCreated(const char* text) { return created_.SetText(text); }

int CMSioObjSession::DrawSessionId() {
  // The largest multiple of the id count that 64 bits hold: a draw at or
  // above it is drawn again, so that the remainder favours no id.
  constexpr uint64_t kUnbiasedLimit = UINT64_MAX - UINT64_MAX % kSessionIdCount;
  uint64_t number = 0;
  int draws = 0;
  do {
    // Each draw is rejected with a chance of one in 5,000 million; a source
    // that keeps landing there is broken, not unlucky.
    if (++draws > kSessionRandomDraws) {
      SESSION_LOG(" ret=[%d,%d]", kErrSessionRandom, 0);
      return kErrSessionRandom;
    }
    if (PlatformRandomBytes(&number, sizeof number) != 0) {
      int savedErrno = errno;
      SESSION_LOG(" ret=[%d,%d]", kErrSessionRandom, savedErrno);
      return kErrSessionRandom;
    }
  } while (number >= kUnbiasedLimit);
  char id[kSessionIdDigits + 1 + 16];
  snprintf(id, sizeof id, "%010llu", static_cast<unsigned long long>(number % kSessionIdCount));
  int rc = fileName_.SetText(id);
  if (rc != 0) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d]", rc, savedErrno);
  }
  return rc;
}

int CMSioObjSession::Open(const char* cookieValue) {
  if (!cookieValue) {
    SESSION_LOG("");
    return kErrNoArg;
  }
  if (*cookieValue == '\0') {
    SESSION_LOG("");
    return kErrEmptyCookie;
  }
  CMSSessionToken token;
  int rc = token.SetScrambled(cookieValue);
  if (rc != 0) {
    SESSION_LOG(" ret=[%d,%d]", rc, 0);
    return rc;
  }
  rc = cookieValue_.SetText(cookieValue);
  if (rc != 0) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d]", rc, savedErrno);
    return rc;
  }
  cgiUnescape(token.ScrambledArea());
  // The cookie is outside input and names a path: only a token this store
  // could have made, "yyyymmdd" + "mm" + ten digits, goes any further.
  if (token.UnscrambleToken() != 0) {
    SESSION_LOG(" ret=[%d,%d]", kFioNoFile, 0);
    return kFioNoFile;
  }
  const char* plain = token.GetPlain();
  if (strlen(plain) < static_cast<size_t>(kTokenStampLength) ||
      !AllDigits(plain, kTokenStampLength)) {
    SESSION_LOG(" ret=[%d]", kDateBadValue);
    return kDateBadValue;
  }
  // "20110401" + "37" -> "20110401003700"
  char created[kDateTimeTextSize + 8];
  int minute = (plain[8] - '0') * 10 + (plain[9] - '0');
  snprintf(created, sizeof created, "%.8s%04d00", plain, minute);
  rc = SetCreated(created);
  if (rc != 0) {
    SESSION_LOG(" ret=[%d]", rc);
    return rc;
  }
  const char* id = plain + kTokenStampLength;
  if (!IsSessionId(id)) {
    SESSION_LOG(" ret=[%d,%d]", kFioNoFile, 0);
    return kFioNoFile;
  }
  rc = fileName_.SetText(id);
  if (rc != 0) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d]", rc, savedErrno);
    return rc;
  }
  // Without a share directory the path would be relative to the working one.
  if (!IsShareDirUsable(GetDirectory())) {
    SESSION_LOG(" ret=[%d,%d]", kErrNoName, 0);
    return kErrNoName;
  }
  NUFileIO io;
  io.SetLockHeld(true);
  rc = io.FileInValue(this, false);
  if (rc != 0) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d]", rc, savedErrno);
    return rc;
  }
  return kOk;
}

int CMSioObjSession::Create(int days) {
  if (dirName_.IsEmpty()) {
    SESSION_LOG("");
    return kErrNoArg;
  }
  if (!IsShareDirUsable(GetDirectory())) {
    SESSION_LOG(" ret=[%d,%d]", kErrNoName, 0);
    return kErrNoName;
  }
  char now[kDateTimeTextSize];
  NowText(now);
  int rc = SetCreated(now);
  if (rc != 0) {
    SESSION_LOG(" ret=[%d,%d]", rc, 0);
    return rc;
  }
  char limit[kDateTextSize + 8];
  rc = AddDays(now, -days, limit, nullptr);
  if (rc == 0) rc = Purge(limit);
  if (rc != 0) {
    SESSION_LOG(" ret=[%d,%d]", rc, 0);
    return rc;
  }

  rc = DrawSessionId();
  if (rc != 0) return rc;
  char path[kIoPathSize];
  char lockPath[kIoPathSize + 4];
  int taken = 0;
  int dirAttempts = 0;
  bool dirsPresent = false;
  for (;;) {
    rc = GetPath(path);
    if (rc != 0) {
      SESSION_LOG(" ret=[%d,%d]", rc, 0);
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
        SESSION_LOG(" ret=[%d,%d]", code, savedErrno);
        return code;
      }
      // EEXIST: the directories are there; ENOENT: a Purge removed a parent
      // while they were being made. Both: try the lock file again.
      dirsPresent = false;
      if (MakeParentDirs(lockPath) != 0) {
        savedErrno = errno;
        dirsPresent = savedErrno == EEXIST;
        if (savedErrno != EEXIST && savedErrno != ENOENT) {
          SESSION_LOG(" ret=[%d,%d]", kErrSessionDirs, savedErrno);
          return kErrSessionDirs;
        }
      }
      continue;
    }
    if (savedErrno != EEXIST || ++taken >= kSessionCreateAttempts) {
      SESSION_LOG(" ret=[%d,%d]", kErrSessionLock, savedErrno);
      return kErrSessionLock;
    }
    rc = DrawSessionId();
    if (rc != 0) return rc;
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
    SESSION_LOG(" ret=[%d]", savedErrno);
    return kErrNoMemory;
  }
  rc = cookieValue_.SetText(encoded);
  int savedErrno = errno;
  free(encoded);
  if (rc != 0) {
    SESSION_LOG(" ret=[%d:%d]", rc, savedErrno);
    return rc;
  }
  return kOk;
}

int CMSioObjSession::Purge(const char* date) {
  if (!date || strlen(date) != static_cast<size_t>(kDateTextSize - 1) ||
      !AllDigits(date, kDateTextSize - 1) || CheckDate(date) != 0) {
    SESSION_LOG(" date=[%s]", date ? date : "");
    return kErrNoArg;
  }
  const char* share = GetDirectory();
  if (!IsShareDirUsable(share)) {
    SESSION_LOG(" ret=[%d,%d]", kErrNoName, 0);
    return kErrNoName;
  }
  CMSString tree;
  Format(&tree, "%s%s", share, dirName_.GetText());
  if (tree.IsEmpty()) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d]", kErrNoMemory, savedErrno);
    return kErrNoMemory;
  }
  g_purgeDate = date;
  // Another process may be removing the same directories: what it takes
  // first is gone either way, so the result does not matter.
  (void)RemoveTree(tree.GetText(), PurgeFilter);
  g_purgeDate = "";
  return kOk;
}

// ------------------------------------------------------- key and idle time

int CMSioObjSession::MakeKey(char* key) {
  char hash[kCryptoSha256HexSize];
  int rc = CryptoRandomHex(kSessionKeyBytes, key);
  if (rc == 0) rc = CryptoSha256Hex(key, strlen(key), hash);
  // A key replaces any earlier one.
  if (rc == 0 && records_ != nullptr) (void)records_->RemoveAll(kSessionKeyRecord);
  if (rc == 0) rc = PutValue(kSessionKeyRecord, hash);
  if (rc != 0) {
    key[0] = '\0';
    SESSION_LOG(" ret=[%d]", rc);
  }
  return rc;
}

bool CMSioObjSession::KeyMatches(const char* cookieValue) const {
  unsigned char kept[kCryptoSha256Bytes];
  unsigned char given[kCryptoSha256Bytes];
  if (cookieValue == nullptr || !CryptoHexToBytes(GetValue(kSessionKeyRecord), kept, sizeof kept)) return false;
  // The digest of whatever came, so that every value costs the same.
  if (CryptoSha256(cookieValue, strlen(cookieValue), given) != 0) return false;
  return CryptoEqual(kept, given, sizeof kept);
}

bool CMSioObjSession::IsIdle(int64_t idleSeconds) {
  char path[kIoPathSize];
  int64_t used = 0;
  if (GetPath(path) != 0 || PlatformFileModTime(path, &used) != 0) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d]", kFioNoFile, savedErrno);
    return true;
  }
  return static_cast<int64_t>(ClockNow()) - used > idleSeconds;
}

int CMSioObjSession::Touch() {
  char path[kIoPathSize];
  int64_t used = 0;
  const int64_t now = static_cast<int64_t>(ClockNow());
  if (GetPath(path) != 0 || PlatformFileModTime(path, &used) != 0) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d]", kFioNoFile, savedErrno);
    return -1;
  }
  if (now - used < kSessionTouchSeconds) return 0;
  if (PlatformSetFileTime(path, now) != 0) {
    int savedErrno = errno;
    SESSION_LOG(" ret=[%d,%d] path=[%s]", kFioWrite, savedErrno, path);
    return -1;
  }
  return 0;
}
