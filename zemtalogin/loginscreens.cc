#include "zemtalogin/loginscreens.h"

#include <cstdio>
#include <cstring>

#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmssession.h"
#include "cmsbase/cmstext.h"
#include "tmcom/cgiresponse.h"

namespace {

constexpr char kLoginPage[] = "zemtalogin.html";

}  // namespace

CMSWnLogin::CMSWnLogin(CMSAppLogin* app, int code, long wait, bool loggedOut)
    : CMSWn(app), login_(app), code_(code), wait_(wait), loggedOut_(loggedOut), newToken_(false) {
  token_[0] = '\0';
  (void)SetPageName(kLoginPage);
}

int CMSWnLogin::CheckRequest() {
  // The browser's token stays while it is one of ours, so that two login
  // pages open side by side both work; a refused token is replaced.
  CMSString cookie;
  unsigned char bytes[kLoginFormTokenBytes];
  if (code_ != kErrLoginForm && login_->FormCookie(&cookie) == 0 &&
      CryptoHexToBytes(cookie.GetText(), bytes, sizeof bytes)) {
    snprintf(token_, sizeof token_, "%s", cookie.GetText());
    return 0;
  }
  newToken_ = true;
  return CryptoRandomHex(kLoginFormTokenBytes, token_);
}

int CMSWnLogin::WriteHttpHeader() {
  // The page carries the form's token; none of it may be kept.
  WriteNoStoreHeader();
  if (newToken_) (void)WriteCookieHeader(kLoginFormCookie, token_, -1);
  if (loggedOut_) {
    (void)WriteCookieHeader("zemtasid", "", 0);
    (void)WriteCookieHeader(kSessionKeyCookie, "", 0);
  }
  return WriteHtmlHeader();
}

int CMSWnLogin::SetScreenVariables() {
  CMSString next;
  login_->ReturnTarget(&next);
  // What the user typed, shown back only after a refusal; never the password.
  const char* typed = code_ != 0 ? login_->Param("loginid") : "";
  char errorNo[16];
  char wait[24];
  snprintf(errorNo, sizeof errorNo, "%d", code_);
  snprintf(wait, sizeof wait, "%ld", wait_);
  CMSString message;
  CMSString kind;
  if (code_ != 0) login_->LookupMessage(code_, &message, &kind, nullptr);
  int rc = SetEscapedVariable("loginid", strlen(typed) <= static_cast<size_t>(kLoginIdMax) ? typed : "");
  if (rc == 0) rc = SetEscapedVariable(kLoginFormField, token_);
  if (rc == 0) rc = SetEscapedVariable("next", next.GetText());
  if (rc == 0) rc = SetEscapedVariable("errorno", errorNo);
  if (rc == 0) rc = SetEscapedVariable("message", message.GetText());
  if (rc == 0) rc = SetEscapedVariable("wait", wait);
  return rc;
}

int CMSWnLogin::WriteBody() {
  int rc = RenderBetween(nullptr, "<!--error_s-->");
  if (rc == 0 && code_ != 0) rc = RenderBetween("<!--error_s-->", "<!--error_e-->");
  if (rc == 0) rc = RenderBetween("<!--error_e-->", "<!--wait_s-->");
  if (rc == 0 && code_ == kErrLoginThrottled) rc = RenderBetween("<!--wait_s-->", "<!--wait_e-->");
  if (rc == 0) rc = RenderBetween("<!--wait_e-->", "<!--out_s-->");
  if (rc == 0 && loggedOut_) rc = RenderBetween("<!--out_s-->", "<!--out_e-->");
  if (rc == 0) rc = RenderBetween("<!--out_e-->", nullptr);
  return rc;
}
