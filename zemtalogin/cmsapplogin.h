// CMSAppLogin: the login program "zemtalogin.exe". Browser users log in
// and out here; the other programs then find their session as before
// (cookie "zemtasid"), and also its key (cookie "zemtakey": a session that
// can't be guessed, cmsbase/cmssession.h). It keeps the framework's general
// request flow; a request without a session goes on (OnNotAuthenticated),
// as the login page is for those.
//
// Commands ("cmd", else "pg"):
//   (none), login (GET)  the login page: login id, password, and the form's
//                        token (below); "next" is carried to the form
//   login (POST)         the login: the origin check, the form's token,
//                        the throttle (zemtalogin/loginthrottle.h), the
//                        backend; on success a new session (always a new
//                        id), its cookies, and a redirect to "next" when it
//                        is a path of this installation
//                        (zemtalogin/loginredirect.h), else to the start
//                        page; on failure the login page again, saying why
//                        without telling whether the login id exists
//   logout (POST)        the origin check; the request's session file goes
//                        (with its lock file), both cookies expire, and the
//                        login page says so
// Anything else shows the login page.
//
// The login form's token (login CSRF: a page of another site must not be
// able to log the browser in as the attacker): the login page sets the
// cookie "zemtapre", 128 random bits, and carries the same value in the
// form's field "logintoken"; a login post must bring both, equal. A page of
// another origin can neither read the cookie nor the page, so it can't
// fill in the field.
//
// Backends, the setting "authbackend" of "app":
//   local (default)  the user's Argon2id hash (cmsdb/cmsdbpassword.h); a
//                    user without one, and an unknown login id, cost one
//                    verification of a dummy hash all the same
//   imap             a login to the IMAP server of the settings "imaphost",
//                    "imapport", "imapsecurity", "imaptimeout"
//                    (zemtalogin/imapauth.h); the session then keeps the
//                    password, scrambled as the session format does ("pwd"),
//                    for the programs that reach the mail server
// Either way the login id must be a user's of the user directory; the
// session names that user's id.
//
// Other settings: "loginstart" the program the start page is (default
// zemtamemo.exe), below the path of "cgiurl" (else of SCRIPT_NAME); the
// throttle's (loginthrottle.h); "sessionidle" (cmsappcgi.h).
//
// The object lives on the entry point's stack for one request; nothing of
// it outlives the request. Single-threaded.
#ifndef ZEMTALOGIN_CMSAPPLOGIN_H
#define ZEMTALOGIN_CMSAPPLOGIN_H

#include <cstddef>

#include "cmsappcgi/cmsappcgi.h"
#include "cmsbase/cmsstring.h"

constexpr char kLoginProgram[] = "zemtalogin.exe";
constexpr char kLoginStartDefault[] = "zemtamemo.exe";  // "loginstart"
constexpr char kLoginFormCookie[] = "zemtapre";         // the login form's cookie
constexpr char kLoginFormField[] = "logintoken";        // ... and its field
constexpr size_t kLoginFormTokenBytes = 16;
constexpr size_t kLoginFormTokenTextSize = 2 * kLoginFormTokenBytes + 1;
constexpr int kLoginIdMax = 256;  // bytes of a login id taken at all

class CMSAppLogin : public CMSAppCgi {
 public:
  CMSAppLogin();

  // Goes on without a user: the login page is for those.
  [[nodiscard]] int OnNotAuthenticated() override;
  [[nodiscard]] int Dispatch() override;

  // The request's cookie name when it came exactly once ("" otherwise).
  [[nodiscard]] int FormCookie(CMSString* value) const;
  // Where the login sends the browser when no "next" is taken: the start
  // program below the programs' path ("/cgi-bin/zemtamemo.exe").
  [[nodiscard]] int StartPage(CMSString* out) const;
  // Whether target may be sent back to: a path of this installation, not
  // the login program's own (loginredirect.h).
  bool IsReturnTarget(const char* target) const;
  // The page the request came from, when it is a return target: the
  // parameter "next", else the Referer of this site ("" when neither).
  void ReturnTarget(CMSString* out) const;

 private:
  // The login post; the logout post.
  [[nodiscard]] int Login();
  [[nodiscard]] int Logout();
  // Checks loginId (normalised; "" when it is no login id) and password
  // with the configured backend: 0 with the user's id in *userId;
  // kErrLoginRefused; another failure (the backend, the database).
  [[nodiscard]] int CheckCredentials(const char* loginId, const char* password, CMSString* userId);
  // The user id of loginId into *userId ("" when no user has it): 0 or
  // the layer's code.
  [[nodiscard]] int FindLogin(const char* loginId, CMSString* userId);
  // A new session of userId (password kept for the imap backend only), its
  // cookie value into *sessionCookie and its key into key
  // (kSessionKeyTextSize): 0 or the session store's code.
  [[nodiscard]] int StartSession(const char* userId, const char* password, CMSString* sessionCookie, char* key);
  // Removes the session this request was made in, when it is one the
  // request could use: 0, or NUFileIO's code.
  [[nodiscard]] int EndSession();
  // The login page, with code (0: none) and wait (kErrLoginThrottled).
  [[nodiscard]] int ShowLogin(int code, long wait, bool loggedOut);

  // The programs' directory path ("/cgi-bin/"), from "cgiurl" or SCRIPT_NAME.
  void ProgramsPath(CMSString* out) const;

  // Read before the request is decoded (see CMSAppMemo).
  bool posted_;
};

#endif
