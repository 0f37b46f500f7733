// Sections: construction and dispatch; the request's values; login;
// logout; sessions.
#include "zemtalogin/cmsapplogin.h"

#include <cerrno>
#include <cstring>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmssession.h"
#include "cmsbase/cmssessiontoken.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/nufileio.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdbloginid.h"
#include "cmsdb/cmsdbpassword.h"
#include "cmsdb/cmsdbuser.h"
#include "tmcom/cgiorigin.h"
#include "tmcom/cgiparse.h"
#include "tmcom/cgiresponse.h"
#include "zemtalogin/imapauth.h"
#include "zemtalogin/loginredirect.h"
#include "zemtalogin/loginscreens.h"
#include "zemtalogin/loginthrottle.h"

namespace {

constexpr char kBackendLocal[] = "local";
constexpr char kBackendImap[] = "imap";

// "http://127.0.0.1:8080/cgi-bin/" -> "/cgi-bin/"; "" when url has no
// path after its host.
const char* PathOfUrl(const char* url) {
  const char* scheme = strstr(url, "://");
  if (scheme == nullptr) return url[0] == '/' ? url : "";
  const char* path = strchr(scheme + 3, '/');
  return path ? path : "";
}

}  // namespace

// ---------------------------------------------------------------- dispatch

CMSAppLogin::CMSAppLogin() : posted_(EqualIgnoringCase(EnvOrEmpty("REQUEST_METHOD"), "POST")) {
  (void)programName_.SetText(kLoginProgram);
  SetHtmlErrorOutput(true);
}

int CMSAppLogin::OnNotAuthenticated() { return 1; }

int CMSAppLogin::Dispatch() {
  const char* command = GetCommand();
  // Only a post logs in or out: a link or an image of another site's page
  // can make a GET with the user's cookies.
  if (posted_ && strcmp(command, "login") == 0) return Login();
  if (posted_ && strcmp(command, "logout") == 0) return Logout();
  return ShowLogin(0, 0, false);
}

int CMSAppLogin::ShowLogin(int code, long wait, bool loggedOut) {
  CMSWnLogin page(this, code, wait, loggedOut);
  return page.Show();
}

// ---------------------------------------------------------------- the request's values

int CMSAppLogin::FormCookie(CMSString* value) const {
  value->Clear();
  char** values = nullptr;
  const int count = cgiGetCookie(kLoginFormCookie, &values);
  // Twice is as good as none: a page of a sibling origin may have added
  // one of its choosing.
  int rc = count == 1 && values[0] ? value->SetText(values[0]) : 0;
  if (count > 0) cgiFreeParams(count, values, nullptr, nullptr, nullptr);
  return rc;
}

void CMSAppLogin::ProgramsPath(CMSString* out) const {
  // The URL the lay-out records for the programs, else the directory the
  // server ran this program from; only the path: the host stays the one
  // the browser used, where its cookies are.
  const char* recorded = PathOfUrl(OrEmpty(CMSioObjApp::GetSetting("cgiurl")));
  if (*recorded == '/') {
    (void)out->SetText(recorded);
  } else {
    const char* script = EnvOrEmpty("SCRIPT_NAME");
    const char* slash = strrchr(script, '/');
    (void)out->SetTextN(script, slash ? static_cast<int>(slash - script) + 1 : 0);
  }
  if (!out->IsEmpty() && out->GetText()[out->Length() - 1] != '/') (void)out->Append("/");
}

int CMSAppLogin::StartPage(CMSString* out) const {
  const char* start = CMSioObjApp::GetSetting("loginstart");
  if (!IsProgramName(start)) start = kLoginStartDefault;
  ProgramsPath(out);
  return out->Append(start);
}

bool CMSAppLogin::IsReturnTarget(const char* target) const {
  CMSString programs;
  ProgramsPath(&programs);
  const char* prefixes[] = {programs.GetText(), CMSioObjApp::GetDocRoot()};
  if (!IsLoginTarget(target, prefixes, sizeof prefixes / sizeof prefixes[0])) return false;
  // Back to the login page is no way on.
  CMSString self;
  Format(&self, "%s%s", programs.GetText(), kLoginProgram);
  const size_t length = strcspn(target, "?#");
  return !(length == static_cast<size_t>(self.Length()) && strncmp(target, self.GetText(), length) == 0);
}

void CMSAppLogin::ReturnTarget(CMSString* out) const {
  out->Clear();
  const char* next = Param("next");
  if (*next != '\0') {
    if (IsReturnTarget(next)) (void)out->SetText(next);
    return;
  }
  // A link to the login page on a page of this site: back there.
  const char* referer = EnvOrEmpty("HTTP_REFERER");
  const char* path = PathOfUrl(referer);
  if (*path != '/' || path == referer) return;
  CMSString origin;
  (void)origin.SetTextN(referer, static_cast<int>(path - referer));
  if (cgiOriginMatchesHost(origin.GetText(), getenv("HTTP_HOST"), cgiRequestScheme()) && IsReturnTarget(path)) {
    (void)out->SetText(path);
  }
}

// ---------------------------------------------------------------- login

int CMSAppLogin::Login() {
  // A page of another origin posting here would log the browser in as
  // whoever it chose.
  if (cgiIsCrossOriginRequest()) {
    CMS_ERROR_LOG(" ret=[%d] site=[%s] origin=[%s] host=[%s]", kErrCrossOrigin, EnvOrEmpty("HTTP_SEC_FETCH_SITE"),
                  EnvOrEmpty("HTTP_ORIGIN"), EnvOrEmpty("HTTP_HOST"));
    return kErrCrossOrigin;
  }
  CMSString cookie;
  int rc = FormCookie(&cookie);
  if (rc != 0) return kErrNoMemory;
  const char* field = Param(kLoginFormField);
  const size_t fieldLength = strlen(field);
  if (cookie.IsEmpty() || fieldLength != static_cast<size_t>(cookie.Length()) ||
      !CryptoEqual(field, cookie.GetText(), fieldLength)) {
    CMS_ERROR_LOG(" ret=[%d] cookie=[%s]", kErrLoginForm, cookie.IsEmpty() ? "missing" : "given");
    return ShowLogin(kErrLoginForm, 0, false);
  }

  // The login id as the directory keeps it; one it can't keep names no
  // user, and is counted all the same.
  const char* typed = Param("loginid");
  const char* password = Param("password");
  CMSdbLoginId loginId;
  const bool usable = strlen(typed) <= static_cast<size_t>(kLoginIdMax) && *typed != '\0' &&
                      loginId.Normalize(typed, nullptr) == 0;
  CMSString counted;
  if (counted.SetTextN(usable ? loginId.GetText() : typed, kLoginIdMax) != 0) return kErrNoMemory;

  CMSString throttleDir;
  Format(&throttleDir, "%s%s", OrEmpty(CMSioObjApp::GetShareDir()), kLoginThrottleDir);
  LoginThrottle throttle(throttleDir.GetText(), LoginThrottleLimitsOfConfig());
  const char* address = EnvOrEmpty("REMOTE_ADDR");
  long wait = 0;
  rc = throttle.Begin(counted.GetText(), address, &wait);
  if (rc == kErrLoginThrottled) {
    CMS_ERROR_LOG(" ret=[%d] wait=[%ld]", rc, wait);
    return ShowLogin(rc, wait, false);
  }
  if (rc != 0) return rc;

  CMSString userId;
  rc = CheckCredentials(usable ? loginId.GetText() : "", password, &userId);
  if (rc != 0 && IsLoginCode(rc)) {
    // A backend that failed (a mail server out of reach) is said on the
    // page, where the user can try again; the administrator finds its
    // report as for any failure.
    int shown = ShowLogin(rc, 0, false);
    if (!IsClientOutcome(rc)) {
      CMSString text;
      CMSString kind;
      LookupMessage(rc, &text, &kind, nullptr);
      WriteReport(rc, text.GetText(), kind.GetText());
    }
    return shown;
  }
  if (rc != 0) return rc;
  rc = throttle.Succeeded(counted.GetText(), address);
  if (rc != 0) return rc;

  CMSString sessionCookie;
  char key[kSessionKeyTextSize];
  const bool keepPassword = EqualIgnoringCase(CMSioObjApp::GetSetting("authbackend"), kBackendImap);
  rc = StartSession(userId.GetText(), keepPassword ? password : nullptr, &sessionCookie, key);
  if (rc != 0) return rc;
  CMSString target;
  ReturnTarget(&target);
  if (target.IsEmpty() && StartPage(&target) != 0) return kErrNoMemory;
  // The session's cookies, the form's cookie done with, and on.
  if (WriteCookieHeader("zemtasid", sessionCookie.GetText(), -1) != 0 ||
      WriteCookieHeader(kSessionKeyCookie, key, -1) != 0) {
    CMS_ERROR_LOG(" ret=[%d] reason=[session cookie]", kErrNoArg);
    return kErrNoArg;
  }
  (void)WriteCookieHeader(kLoginFormCookie, "", 0);
  WriteNoStoreHeader();
  WriteRedirect("%s", target.GetText());
  return kFinished;
}

int CMSAppLogin::CheckCredentials(const char* loginId, const char* password, CMSString* userId) {
  userId->Clear();
  const char* backend = CMSioObjApp::GetSetting("authbackend");
  if (backend == nullptr || *backend == '\0' || EqualIgnoringCase(backend, kBackendLocal)) {
    CMSString hash;
    int rc = *loginId != '\0' ? FindLogin(loginId, userId) : 0;
    if (rc == 0 && !userId->IsEmpty()) rc = DbLoadPasswordHash(GetDatabase(), userId->GetText(), &hash);
    if (rc != 0) return rc;
    // Unknown, or without a password: the dummy hash is verified instead,
    // so the answer takes as long as for a wrong password.
    rc = CryptoPasswordVerify(hash.GetText(), password);
    return rc == 0 && !userId->IsEmpty() ? 0 : kErrLoginRefused;
  }
  if (EqualIgnoringCase(backend, kBackendImap)) {
    // The session keeps it for the programs, in the scrambler's plain area.
    if (strlen(password) > kCryptoPasswordMax) return kErrLoginRefused;
    ImapSettings settings;
    int rc = ImapReadSettings(&settings);
    // The mail server is asked whether the login id exists or not, so that
    // the time says nothing of it.
    if (rc == 0) rc = ImapCheckLogin(settings, loginId, password);
    // Refused by the mail server or by the directory: one answer.
    if (rc == kErrImapRefused) return kErrLoginRefused;
    if (rc != 0) return rc;
    rc = *loginId != '\0' ? FindLogin(loginId, userId) : 0;
    if (rc != 0) return rc;
    return userId->IsEmpty() ? kErrLoginRefused : 0;
  }
  CMS_ERROR_LOG(" ret=[%d] authbackend=[%.32s]", kErrLoginBackend, backend);
  return kErrLoginBackend;
}

int CMSAppLogin::FindLogin(const char* loginId, CMSString* userId) {
  userId->Clear();
  CMSdbUser user;
  int rc = user.LoadByColumn(GetDatabase(), kDbUserLoginColumn, loginId);
  if (rc != 0) {
    CMS_LOG_RET_DB(rc, GetDatabase());
    return rc;
  }
  const char* id = nullptr;
  if (user.GetRowCount() > 0 && user.GetValueByName(1, kDbUserIdColumn, &id) == 1 && IsUserId(id)) {
    return userId->SetText(id);
  }
  return 0;
}

// ---------------------------------------------------------------- logout

int CMSAppLogin::Logout() {
  if (cgiIsCrossOriginRequest()) {
    CMS_ERROR_LOG(" ret=[%d] site=[%s] origin=[%s] host=[%s]", kErrCrossOrigin, EnvOrEmpty("HTTP_SEC_FETCH_SITE"),
                  EnvOrEmpty("HTTP_ORIGIN"), EnvOrEmpty("HTTP_HOST"));
    return kErrCrossOrigin;
  }
  int rc = EndSession();
  if (rc != 0) return rc;
  return ShowLogin(0, 0, true);
}

// ---------------------------------------------------------------- sessions

int CMSAppLogin::StartSession(const char* userId, const char* password, CMSString* sessionCookie, char* key) {
  key[0] = '\0';
  // Create always draws a new id: whatever session the browser brought is
  // not the one it leaves with.
  CMSioObjSession session;
  int rc = session.Create(kSessionKeepFullDay);
  CMSSessionToken scrambler;
  if (rc == 0 && password != nullptr && (rc = scrambler.SetPlain(password)) == 0) scrambler.ScrambleToken();
  if (rc == 0) rc = session.PutValue("userid", userId);
  if (rc == 0) rc = session.PutValue("pwd", password != nullptr ? scrambler.GetScrambled() : "");
  if (rc == 0) rc = session.MakeKey(key);
  NUFileIO writer;
  if (rc == 0) rc = writer.FileOutValue(&session, false);
  if (rc == 0) rc = sessionCookie->SetText(session.GetCookieValue());
  if (rc != 0) {
    int savedErrno = errno;
    CMS_LOG_RET_ERRNO(rc, savedErrno);
  }
  return rc;
}

int CMSAppLogin::EndSession() {
  // Only the session this request was accepted in (a current user): a
  // session cookie without its key ends nobody's session.
  const char* current = nullptr;
  if (CMSioObjApp::GetCurrentUserId(&current) != 0) return 0;
  char** values = nullptr;
  const int count = cgiGetCookie("zemtasid", &values);
  CMSioObjSession session;
  const bool opened = count == 1 && values[0] && session.Open(values[0]) == 0;
  if (count > 0) cgiFreeParams(count, values, nullptr, nullptr, nullptr);
  if (!opened || strcmp(OrEmpty(session.GetValue("userid")), current) != 0) return 0;
  NUFileIO io;
  int rc = io.FileDelete(&session, false);
  if (rc != 0) {
    int savedErrno = errno;
    CMS_LOG_RET_ERRNO(rc, savedErrno);
  }
  return rc;
}
