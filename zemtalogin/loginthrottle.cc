#include "zemtalogin/loginthrottle.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsio.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsbase/nufileio.h"

namespace {

// A count is locked for one small read and one rename; concurrent attempts
// for the same login id queue on it, a second apart.
constexpr int kLockTries = 10;
constexpr int kLockWait = 1;  // seconds
constexpr long kSecondsPerMinute = 60;
// Limits beyond these are taken as mistakes (the default then holds).
constexpr long kFailuresMax = 1000000;
constexpr long kMinutesMax = 527040;  // a leap year
constexpr long kWaitMax = 31622400;   // a leap year, in seconds

long SettingOrDefault(const char* key, long fallback, long maximum) {
  const long value = CMSioObjApp::GetSettingCount(key, fallback, maximum);
  return value > 0 ? value : fallback;
}

// One count file, locked from Open to the object's end.
class Count {
 public:
  Count() = default;
  Count(const Count&) = delete;
  Count& operator=(const Count&) = delete;

  // Locks and reads the count of kind + text in dir: 0 or kErrLoginState.
  int Open(const char* dir, const char* kind, const char* text) {
    CMSString what;
    Format(&what, "%s:%s", kind, text);
    char name[kCryptoSha256HexSize];
    if (what.IsEmpty() || CryptoSha256Hex(what.GetText(), what.Length(), name) != 0) return Failed(kErrNoMemory, 0);
    char path[kIoPathSize];
    if (state_.SetPath(name, dir) != 0 || state_.GetPath(path) != 0) return Failed(kIoBadArg, 0);
    if (access(dir, F_OK) != 0 && MakeParentDirs(path) != 0 && errno != EEXIST) return Failed(kFioOpen, errno);
    io_.SetRetry(kLockTries, kLockWait);
    int rc = io_.LockFileWrite(&state_);
    if (rc != 0) return Failed(rc, errno);
    io_.SetLockHeld(true);
    rc = io_.FileInValue(&state_, false);
    if (rc != 0 && rc != kFioNoFile) return Failed(rc, errno);
    last_ = Number("last");
    count_ = Number("count");
    until_ = Number("until");
    return 0;
  }
  // Forgets a count whose last attempt is older than window.
  void Decay(long long now, long window) {
    if (now - last_ > window && now >= until_) count_ = until_ = 0;
  }
  long Wait(long long now) const { return until_ > now ? static_cast<long>(until_ - now) : 0; }
  // One more attempt at now; past limit, the next one must wait.
  void Take(long long now, long limit, long firstWait, long maxWait) {
    last_ = now;
    ++count_;
    if (count_ < limit) return;
    long long wait = firstWait;
    for (long long past = count_ - limit; past > 0 && wait < maxWait; --past) wait *= 2;
    until_ = now + (wait < maxWait ? wait : maxWait);
  }
  // The attempt taken last succeeded.
  void GiveBack(long limit) {
    if (count_ > 0) --count_;
    if (count_ < limit) until_ = 0;
  }
  void Clear() { count_ = until_ = 0; }
  // Writes the count (its lock still held): 0 or kErrLoginState.
  int Write() {
    state_.ClearRecords();
    int rc = Put("last", last_);
    if (rc == 0) rc = Put("count", count_);
    if (rc == 0) rc = Put("until", until_);
    if (rc == 0) rc = io_.FileOutValue(&state_, true);
    return rc == 0 ? 0 : Failed(rc, errno);
  }

 private:
  int Failed(int rc, int savedErrno) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d] count=[%s]", rc, savedErrno, state_.GetPath(path_) == 0 ? path_ : "");
    return kErrLoginState;
  }
  long long Number(const char* key) const {
    const char* value = state_.GetValue(key);
    return value ? strtoll(value, nullptr, 10) : 0;
  }
  int Put(const char* key, long long number) {
    char text[24];
    snprintf(text, sizeof text, "%lld", number);
    return state_.PutValue(key, text);
  }

  CMSioObj state_;
  NUFileIO io_;
  long long last_ = 0;
  long long count_ = 0;
  long long until_ = 0;
  char path_[kIoPathSize] = "";
};

}  // namespace

LoginThrottleLimits LoginThrottleLimitsOfConfig() {
  LoginThrottleLimits limits;
  limits.idFailures = SettingOrDefault("loginfailmax", kLoginIdFailuresDefault, kFailuresMax);
  limits.addressFailures = SettingOrDefault("loginaddrfailmax", kLoginAddressFailuresDefault, kFailuresMax);
  limits.windowSeconds =
      SettingOrDefault("loginfailminutes", kLoginWindowMinutesDefault, kMinutesMax) * kSecondsPerMinute;
  limits.firstWait = SettingOrDefault("loginwaitfirst", kLoginFirstWaitDefault, kWaitMax);
  limits.maxWait = SettingOrDefault("loginwaitmax", kLoginMaxWaitDefault, kWaitMax);
  return limits;
}

LoginThrottle::LoginThrottle(const char* dir, const LoginThrottleLimits& limits) : limits_(limits) {
  (void)dir_.SetText(dir);
}

int LoginThrottle::Begin(const char* loginId, const char* address, long* wait) {
  *wait = 0;
  // Always the login id's count first, then the address's: no two
  // processes wait on each other's.
  Count id;
  Count from;
  int rc = id.Open(dir_.GetText(), "id", OrEmpty(loginId));
  if (rc == 0) rc = from.Open(dir_.GetText(), "addr", OrEmpty(address));
  if (rc != 0) return rc;
  const long long now = static_cast<long long>(ClockNow());
  id.Decay(now, limits_.windowSeconds);
  from.Decay(now, limits_.windowSeconds);
  const long idWait = id.Wait(now);
  const long addressWait = from.Wait(now);
  if (idWait > 0 || addressWait > 0) {
    *wait = idWait > addressWait ? idWait : addressWait;
    return kErrLoginThrottled;
  }
  id.Take(now, limits_.idFailures, limits_.firstWait, limits_.maxWait);
  from.Take(now, limits_.addressFailures, limits_.firstWait, limits_.maxWait);
  rc = id.Write();
  if (rc == 0) rc = from.Write();
  return rc;
}

int LoginThrottle::Succeeded(const char* loginId, const char* address) {
  Count id;
  Count from;
  int rc = id.Open(dir_.GetText(), "id", OrEmpty(loginId));
  if (rc == 0) rc = from.Open(dir_.GetText(), "addr", OrEmpty(address));
  if (rc != 0) return rc;
  id.Clear();
  from.Decay(static_cast<long long>(ClockNow()), limits_.windowSeconds);
  from.GiveBack(limits_.addressFailures);
  rc = id.Write();
  if (rc == 0) rc = from.Write();
  return rc;
}
