// The login page of zemtalogin.exe (see cmsapplogin.h): "zemtalogin.html"
// of the request's language, a CMSWn constructed on the stack for one
// request. Besides the standard variables it sets (all escaped, mode 1):
//   "loginid"     the login id the user typed (refills the field)
//   "logintoken"  the form's token, the value of the cookie "zemtapre"
//   "next"        where the login goes afterwards, when that was given
//   "errorno", "message"   the refusal's code and text
//   "wait"        seconds to wait before the next attempt
// and renders the template's optional sections only when they apply:
//   "<!--error_s-->" ... "<!--error_e-->"    a refusal (code not 0)
//   "<!--wait_s-->" ... "<!--wait_e-->"      a throttled login
//   "<!--out_s-->" ... "<!--out_e-->"        after a logout
// Its header says no cache may keep it, sets the form's cookie when the
// request brought none usable, and after a logout ends the session's
// cookies. The password is never a variable of the page.
#ifndef ZEMTALOGIN_LOGINSCREENS_H
#define ZEMTALOGIN_LOGINSCREENS_H

#include "cmsappcgi/cmswn.h"
#include "zemtalogin/cmsapplogin.h"

class CMSWnLogin : public CMSWn {
 public:
  // code: 0, or the refusal to say (kErrLoginRefused, kErrLoginThrottled
  // with wait seconds, kErrLoginForm, a backend's code); loggedOut: the
  // page follows a logout.
  CMSWnLogin(CMSAppLogin* app, int code, long wait, bool loggedOut);

  // The form's token: the request's own when it brought a usable one,
  // else a new one (CryptoRandomHex).
  [[nodiscard]] int CheckRequest() override;
  [[nodiscard]] int WriteHttpHeader() override;
  [[nodiscard]] int SetScreenVariables() override;
  [[nodiscard]] int WriteBody() override;

 private:
  CMSAppLogin* login_;
  int code_;
  long wait_;
  bool loggedOut_;
  bool newToken_;
  char token_[kLoginFormTokenTextSize];
};

#endif
