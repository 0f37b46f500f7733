// Failed logins, counted per login id and per client address, so that a
// guesser gets a handful of tries and then waits longer and longer: after
// idFailures attempts for one login id (or addressFailures from one
// address, which an office's users share) within the window, each further
// attempt must wait firstWait seconds, doubled for every attempt past the
// limit, at most maxWait; the wait is the same whether the login id exists
// or not. An attempt is counted when it begins, before its password is
// looked at, so that attempts sent all at once get no more tries than
// attempts sent one by one; a success takes it back (the login id's count
// starts again, the address's loses the attempt).
//
// Each count is a small setting file in the share's "throttle/" directory,
// named by the SHA-256 of what it counts ("id:" + login id, "addr:" +
// address: never the text itself, which would become part of a path), and
// read and rewritten under the exclusive lock of NUFileIO (the lock file
// NAME.lk beside it), so that all processes share it:
//
//   last=1767225600     the time of the last counted attempt (ClockNow)
//   count=6             attempts counted since the count started
//   until=1767225660    attempts before this time are refused unchecked
//
// A count starts again once window seconds pass without an attempt.
//   limit 5, first 30 s: attempts 1 to 4 go on; the 5th goes on and makes
//   the next wait 30 s; the 6th (after the wait) 60 s; the 7th 120 s ...
//
// The object lives for one request; single-threaded (processes coordinate
// through the lock files).
#ifndef ZEMTALOGIN_LOGINTHROTTLE_H
#define ZEMTALOGIN_LOGINTHROTTLE_H

#include "cmsbase/cmsstring.h"

// The defaults of the settings of "app" that LoginThrottleLimits reads.
constexpr long kLoginIdFailuresDefault = 5;          // "loginfailmax"
constexpr long kLoginAddressFailuresDefault = 50;    // "loginaddrfailmax"
constexpr long kLoginWindowMinutesDefault = 15;      // "loginfailminutes"
constexpr long kLoginFirstWaitDefault = 30;          // "loginwaitfirst", seconds
constexpr long kLoginMaxWaitDefault = 900;           // "loginwaitmax", seconds
constexpr char kLoginThrottleDir[] = "throttle/";    // below the share

struct LoginThrottleLimits {
  long idFailures;
  long addressFailures;
  long windowSeconds;
  long firstWait;
  long maxWait;
};

// The limits of the configuration's settings (whole numbers; a missing or
// unusable one, and a limit of 0, take the default).
LoginThrottleLimits LoginThrottleLimitsOfConfig();

class LoginThrottle {
 public:
  // dir: where the count files live (ending with "/"; made when missing).
  LoginThrottle(const char* dir, const LoginThrottleLimits& limits);
  LoginThrottle(const LoginThrottle&) = delete;
  LoginThrottle& operator=(const LoginThrottle&) = delete;

  // Begins an attempt to log in as loginId from address: 0, counted (the
  // attempt may look at the password); kErrLoginThrottled, counted nowhere,
  // with *wait the seconds before the next attempt may begin; kErrLoginState
  // (logged) when a count can't be locked, read or written.
  [[nodiscard]] int Begin(const char* loginId, const char* address, long* wait);
  // The attempt begun succeeded: 0 or kErrLoginState (logged).
  [[nodiscard]] int Succeeded(const char* loginId, const char* address);

 private:
  CMSString dir_;
  LoginThrottleLimits limits_;
};

#endif
