// Sections: construction; language selection and program location; request
// input (decoding, session, command, query re-parse); general request flow;
// error output and redirects.
#include "cmsappcgi/cmsappcgi.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsapp/cmsappdbhooks.h"
#include "cmsappcgi/cmswnmessage.h"
#include "cmsappcgi/cmsxmlresult.h"
#include "cmsbase/cmscheck.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsrequestio.h"
#include "cmsbase/cmssession.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdberr.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/htmlconv.h"
#include "tmcom/tmerr.h"

namespace {

constexpr int kAbsPathMax = 1023;
constexpr int kNameBufferSize = 64;
constexpr int kPrefixMax = 511;
constexpr char kMultipartPrefix[] = "multipart/form-data;";

// Maps the decoder's codes to the framework's.
int MapDecodeError(int n) {
  switch (n) {
    case kCgiBodyEnded: return kErrBodyEnded;
    case kCgiNoLength: return kErrNoLength;
    case kCgiReadError: return kErrBodyRead;
    case kCgiShortRead: return kErrShortRead;
    case kCgiMultipart: return kErrMultipart;
    case kCgiDiskFull: return kErrDiskFull;
    case kCgiTooManyParts: return kErrTooManyParts;
    case kCgiTooManyFiles: return kErrTooManyFiles;
    default: return kErrDecode;
  }
}

// Uploads go to the share's "tmp/"; both decoding passes use it.
void UploadDir(CMSString* out) {
  Format(out, "%s%s/", OrEmpty(CMSioObjApp::GetShareDir()), "tmp");
}

// A multipart form is held to the installation's limits ("maxformparts",
// "maxuploadfiles"); they stay set for the second pass as well.
void SetFormLimits() {
  cgiSetFormLimits(static_cast<int>(CMSioObjApp::GetSettingCount("maxformparts", kCgiDefaultMaxParts, INT_MAX)),
                   static_cast<int>(CMSioObjApp::GetSettingCount("maxuploadfiles", kCgiDefaultMaxFiles, INT_MAX)));
}

void FreeCookieValues(int count, char** values) {
  if (count > 0) cgiFreeParams(count, values, nullptr, nullptr, nullptr);
}

// arg0 made absolute from the working directory. Out of line: its path
// buffer takes stack only for a relative arg0 (web servers give an absolute
// one), and what the caller runs next stays on the pages in use already.
[[gnu::noinline]] void AbsoluteFromWorkingDirectory(const char* arg0, CMSString* out) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd))
    Format(out, "%s/%s", cwd, arg0);
  else
    (void)out->SetText(arg0);
}

}  // namespace

CMSAppCgi::CMSAppCgi() : htmlErrors_(false), fallbackLang_("ja"), sessionKeyCount_(0), sessionKeyRead_(false) {
  memset(&params_, 0, sizeof params_);
}

CMSAppCgi::~CMSAppCgi() {
  cgiFreeParams(params_.count, params_.names, params_.values, params_.fileNames,
                params_.contentTypes);
  memset(&params_, 0, sizeof params_);
}

// --- Language selection and program location ---

int CMSAppCgi::AfterMain() { return 0; }

int CMSAppCgi::Configure() {
  char** values = nullptr;
  int count = cgiGetCookie("lang", &values);
  if (count > 0) {
    bool accepted = false;
    for (int i = 0; i < count && !accepted; ++i) {
      if (!values[i] || !*values[i]) continue;
      accepted = CMSioObjApp::SetLang(values[i]) == 0;
    }
    FreeCookieValues(count, values);
    if (!accepted) {
      CMS_ERROR_LOG(" ret=[%d]", kErrLang);
      return kErrLang;
    }
  } else {
    CMSString deflang;
    if (CMSioObjApp::ReadDefaultLang(&deflang) == 0) {
      (void)CMSioObjApp::SetLang(deflang.GetText());
    } else {
      const char* accept = getenv("HTTP_ACCEPT_LANGUAGE");
      int rc = CMSioObjApp::SetLang(accept);
      if (rc != 0) {
        CMS_ERROR_LOG(" ret=[%d] lang=[%s]", rc, OrEmpty(accept));
        return kErrAcceptLang;
      }
    }
  }
  if (CMSApp::Configure() == 0) return 0;
  // Resources of the chosen language can't be loaded: fall back.
  (void)CMSioObjApp::SetLang(fallbackLang_);
  int rc = CMSApp::Configure();
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d]", rc);
    return rc;
  }
  return 0;
}

int CMSAppCgi::GetProgramLocation(int argc, char** argv, char* dir, int size) {
  const char* arg0 = argc > 0 && argv && argv[0] ? argv[0] : "";
  CMSString absolute;
  if (arg0[0] != '/')
    AbsoluteFromWorkingDirectory(arg0, &absolute);
  else
    (void)absolute.SetText(arg0);
  if (absolute.Length() > kAbsPathMax) (void)absolute.SetTextN(absolute.GetText(), kAbsPathMax);
  char name[kNameBufferSize] = "";
  if (dir && size > 1) {
    (void)GetScriptLocation(true, absolute.GetText(), dir, size - 1, name, kNameBufferSize);
  }
  return programName_.SetText(name);
}

// --- Request input ---

int CMSAppCgi::ParseInput(CMSString* userId, CMSString* password) {
  CMSString uploadDir;
  UploadDir(&uploadDir);
  SetFormLimits();
  int n = cgiParseInput(&params_.names, &params_.values, &params_.fileNames,
                        &params_.contentTypes, uploadDir.GetText());
  if (n < 0) {
    int savedErrno = errno;
    params_.count = 0;
    CMS_ERROR_LOG(
        " ret=[%d] errno=[%d] REQUEST_METHOD=[%s] CONTENT_TYPE=[%s] CONTENT_LENGTH=[%s] "
        "QUERY_STRING=[%s]",
        n, savedErrno, EnvOrEmpty("REQUEST_METHOD"), EnvOrEmpty("CONTENT_TYPE"),
        EnvOrEmpty("CONTENT_LENGTH"), EnvOrEmpty("QUERY_STRING"));
    return MapDecodeError(n);
  }
  params_.count = n;
  int r = PrepareRequest(userId, password);
  if (r == 1) return 0;
  if (r == 0) {
    (void)ReparseQueryString(userId, password);
    return 0;
  }
  CMS_ERROR_LOG(" ret=[%d]", r);
  return kErrAfterDecode;
}

int CMSAppCgi::PrepareRequest(CMSString* userId, CMSString* password) {
  // The key of a session is never taken from the URL, only from its cookie,
  // which the header below replaces.
  ReadSessionKeyCookie();
  int i = cgiFindParam("rssid", params_.count, params_.names, params_.values);
  if (i >= 0 && params_.values[i] && *params_.values[i]) {
    // The session id given as parameter replaces the whole cookie header for
    // the rest of the request (cmsbase/cmsrequestio.h keeps the entry).
    Format(&cookieEnv_, "HTTP_COOKIE=zemtasid=%s;", params_.values[i]);
    if (RequestSetEnv("HTTP_COOKIE", cookieEnv_.GetText() + strlen("HTTP_COOKIE=")) != 0) {
      int savedErrno = errno;
      CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoMemory, savedErrno);
      return kErrNoMemory;
    }
  }
  int r = ReadSession(userId, password);
  if (r != 0 && r != 1) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", r, savedErrno);
  }
  int c = SelectCommand();
  return c != 0 ? c : r;
}

int CMSAppCgi::ReadSession(CMSString* userId, CMSString* password) {
  char** values = nullptr;
  int count = cgiGetCookie("zemtasid", &values);
  if (count == 0) return 0;
  if (count < 0) return -1;
  // A page of another port or host of the same site can set a session
  // cookie of its choosing with a narrower path, which the browser then
  // sends before the user's own: with two, neither can be trusted to be the
  // user's, so the request has no session.
  if (count > 1) {
    CMS_ERROR_LOG(" reason=[doubled session cookie] count=[%d]", count);
    FreeCookieValues(count, values);
    return 0;
  }
  const char* sessionId = nullptr;
  for (int i = 0; i < count && !sessionId; ++i) {
    if (values[i] && *values[i]) sessionId = values[i];
  }
  CMSioObjSession session;
  bool opened = sessionId && session.Open(sessionId) == 0;
  FreeCookieValues(count, values);
  if (!opened) return 0;
  if (session.HasKey() && !AcceptKeyedSession(&session)) return 0;
  const char* user = nullptr;
  const char* pwd = nullptr;
  int rc = session.FindValue("userid", &user);
  if (rc != 0) return rc;
  rc = session.FindValue("pwd", &pwd);
  if (rc != 0) return rc;
  // The user id names the user's directories and database file: a session
  // file holding anything else is no session user.
  if (user && *user && !IsUserId(user)) {
    CMS_ERROR_LOG(" ret=[%d] userid=[%s]", kErrBadUserId, user);
    return 0;
  }
  if (userId && (rc = userId->SetText(user)) != 0) return rc;
  if (password && (rc = password->SetText(pwd)) != 0) return rc;
  return user && *user ? 1 : 0;
}

void CMSAppCgi::ReadSessionKeyCookie() {
  if (sessionKeyRead_) return;
  sessionKeyRead_ = true;
  char** values = nullptr;
  const int count = cgiGetCookie(kSessionKeyCookie, &values);
  // Out of memory reads as no key: the keyed session is then refused.
  sessionKeyCount_ = count > 0 ? count : 0;
  if (count == 1 && values[0] && sessionKey_.SetText(values[0]) != 0) sessionKeyCount_ = 0;
  FreeCookieValues(count, values);
}

bool CMSAppCgi::AcceptKeyedSession(CMSioObjSession* session) {
  ReadSessionKeyCookie();
  // Doubled like a doubled session cookie: a page of a sibling origin may
  // have added one of its choosing.
  if (sessionKeyCount_ != 1) {
    CMS_ERROR_LOG(" reason=[session key %s] count=[%d]", sessionKeyCount_ == 0 ? "missing" : "doubled",
                  sessionKeyCount_);
    return false;
  }
  if (!session->KeyMatches(sessionKey_.GetText())) {
    CMS_ERROR_LOG(" reason=[session key wrong]");
    return false;
  }
  const long idleMinutes = CMSioObjApp::GetSettingCount("sessionidle", kSessionIdleMinutesDefault, kSessionIdleMinutesMax);
  if (idleMinutes > 0 && session->IsIdle(static_cast<int64_t>(idleMinutes) * 60)) {
    CMS_ERROR_LOG(" reason=[session idle] minutes=[%ld]", idleMinutes);
    return false;
  }
  // A failed renewal costs the session only time: it ends sooner.
  (void)session->Touch();
  return true;
}

const char* CMSAppCgi::Param(const char* name) const {
  int i = cgiFindParam(name, params_.count, params_.names, params_.values);
  if (i < 0 || (params_.fileNames && params_.fileNames[i])) return "";
  return OrEmpty(params_.values[i]);
}

int CMSAppCgi::SelectCommand() {
  int pg = -1;
  for (int i = 0; i < params_.count; ++i) {
    const char* name = params_.names[i];
    if (!name) continue;
    if (strcasecmp(name, "cmd") == 0) {
      if (!command_.IsEmpty()) continue;
      const char* value = OrEmpty(params_.values[i]);
      int len = static_cast<int>(strnlen(value, kCommandMax));
      int rc = command_.SetTextN(value, len);
      if (rc != 0) {
        int savedErrno = errno;
        CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, savedErrno);
        return kErrNoMemory;
      }
    } else if (strcasecmp(name, "pg") == 0) {
      pg = i;
    }
  }
  if (command_.IsEmpty() && pg >= 0) {
    const char* value = OrEmpty(params_.values[pg]);
    return command_.SetTextN(value, static_cast<int>(strnlen(value, kCommandMax)));
  }
  return 0;
}

// Runs only when the first pass found no session user (ParseInput). With
// the command still empty the whole query is merged, as the form may carry
// its command and session id in the URL. With a command already taken from
// the body, the URL may still carry the session id ("upload.exe?rssid=S"
// with "pg" in the form): then only "rssid" is taken from the query, so that
// neither the command nor any other parameter of the body changes, and
// REQUEST_METHOD is left as it was.
int CMSAppCgi::ReparseQueryString(CMSString* userId, CMSString* password) {
  const char* type = getenv("CONTENT_TYPE");
  if (!type || strncasecmp(type, kMultipartPrefix, strlen(kMultipartPrefix)) != 0) return 0;
  const char* query = getenv("QUERY_STRING");
  if (!query || !*query) return 0;
  const bool sessionOnly = !command_.IsEmpty();
  // The body's method is put back once the query is read.
  const bool hadMethod = getenv("REQUEST_METHOD") != nullptr;
  CMSString method;
  if (sessionOnly && method.SetText(EnvOrEmpty("REQUEST_METHOD")) != 0) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoMemory, savedErrno);
    return kErrNoMemory;
  }
  if (RequestSetEnv("REQUEST_METHOD", "GET") != 0) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoMemory, savedErrno);
    return kErrNoMemory;
  }
  CMSString uploadDir;
  UploadDir(&uploadDir);
  char** names = nullptr;
  char** values = nullptr;
  char** fileNames = nullptr;
  char** contentTypes = nullptr;
  int n = cgiParseInput(&names, &values, &fileNames, &contentTypes, uploadDir.GetText());
  int rc = 0;
  if (sessionOnly) {
    if (!hadMethod) {
      RequestUnsetEnv("REQUEST_METHOD");
    } else if (RequestSetEnv("REQUEST_METHOD", method.GetText()) != 0) {
      int savedErrno = errno;
      CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoMemory, savedErrno);
      if (n > 0) cgiFreeParams(n, names, values, fileNames, contentTypes);
      return kErrNoMemory;
    }
    int i = cgiFindParam("rssid", n, names, values);
    if (i < 0 || !values[i] || !*values[i]) {
      if (n > 0) cgiFreeParams(n, names, values, fileNames, contentTypes);
      return 0;
    }
    rc = cgiSetParam("rssid", values[i], &params_, true);
  } else {
    // One index over the set instead of a search per query name: a large
    // form with a long query stays linear.
    rc = cgiMergeParams(n, names, values, &params_);
  }
  if (rc != 0) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, savedErrno);
    cgiFreeParams(n, names, values, fileNames, contentTypes);
    return kErrNoMemory;
  }
  int r = PrepareRequest(userId, password);
  if (n > 0) cgiFreeParams(n, names, values, fileNames, contentTypes);
  return r;
}

// --- General request flow ---

int CMSAppCgi::Main(int argc, char** argv) {
  CMSString userId;
  CMSString password;
  int r = ParseInput(&userId, &password);
  if (r != 0) return r;
  r = CMSApp::Main(argc, argv);
  if (r != 0) return r;
  bool anonymous = false;
  r = AuthenticateUser(&userId, &password);
  if (r == kErrNotAuth) {
    int c = OnNotAuthenticated();
    if (c == 0) return kFinished;
    if (c != 1) return c;
    anonymous = true;
  } else if (r != 0) {
    return r;
  }
  int c = AttachPrivateDatabase(anonymous);
  if (c != 0) {
    CMS_ERROR_LOG(" ret=[%d]", c);
    return c;
  }
  return Dispatch();
}

int CMSAppCgi::AuthenticateUser(CMSString* userId, CMSString* password) {
  if (!userId || userId->IsEmpty()) {
    CMS_ERROR_LOG("");
    return kErrNotAuth;
  }
  // The id names the user's files from here on: anything but a user id is
  // no user.
  if (!IsUserId(userId->GetText())) {
    CMS_ERROR_LOG(" ret=[%d] userid=[%.64s]", kErrBadUserId, userId->GetText());
    return kErrNotAuth;
  }
  const CMSAppDbHooks* database = GetAppDbHooks();
  if (!database) {
    CMS_ERROR_LOG(" ret=[%d] db=[not linked]", kErrTableLoad);
    return kErrTableLoad;
  }
  CMSList* record = nullptr;
  int rc = database->findUser(db_, userId->GetText(), &record);
  if (rc != 0) return rc;
  rc = CMSioObjApp::SetCurrentUser(record);  // takes the record
  if (rc == 0) rc = CMSioObjApp::SetCurrentPassword(password ? password->GetText() : "");
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d]", rc);
    return rc;
  }
  return 0;
}

int CMSAppCgi::OnNotAuthenticated() { return kErrNotAuth; }

int CMSAppCgi::Dispatch() { return 0; }

// --- Error output and redirects ---

int CMSAppCgi::Terminate(int status) {
  int r = CMSApp::Terminate(status);
  if (r != 0 && status == 0) status = r;
  (void)OutputError(status, 0, nullptr, nullptr);
  pendingError_ = 0;
  SetLastDbError(0);
  return r;
}

namespace {

// The message of the XML result document: "E:text", the kind letter left
// out when there is none, and the error detail on a line of its own.
void ResultMessage(const CMSString& text, const CMSString& kind, const CMSString& detail,
                   CMSString* message) {
  if (!kind.IsEmpty())
    Format(message, "%c:%s", kind.GetText()[0], text.GetText());
  else
    (void)message->SetText(text.GetText());
  if (!detail.IsEmpty()) {
    (void)message->Append("\n");
    (void)message->Append(detail.GetText());
  }
}

// Ends a response whose header (and maybe part of its body) went out before
// the failure, in the markup the header's writer named, on a line of its own:
//   HTML: <p class="zemtaerror" data-errorno="-5">text<br>
//         detail</p>
//   XML:  the result element of the failure document, without header and
//         prolog. A reader then finds a document that is not well-formed (a
//         second root element, or elements left open) and stops, rather than
//         taking the part before for the whole; the element says why.
// A download, a redirect or a header written by hand gets nothing: the
// report keeps the failure.
void EndStartedResponse(int shown, const CMSString& text, const CMSString& kind,
                        const CMSString& detail) {
  switch (GetResponseKind()) {
    case kResponseHtml:
      WriteOut("\n<p class=\"zemtaerror\" data-errorno=\"%d\">", shown);
      (void)HtmlEscape(nullptr, text.GetText(), true, false);
      if (!detail.IsEmpty()) {
        WriteOut("<br>\n");
        (void)HtmlEscape(nullptr, detail.GetText(), true, false);
      }
      WriteOut("</p>\n");
      break;
    case kResponseXml: {
      CMSString message;
      ResultMessage(text, kind, detail, &message);
      WriteOut("\n");
      CMSXmlResult result;
      (void)result.WriteResultElement("ng", shown, message.GetText());
      break;
    }
    case kResponseNone:
    case kResponseOther:
      break;
  }
}

}  // namespace

int CMSAppCgi::OutputError(int code, char pageArg, const char* pageArg1, const char* pageArg2) {
  if (code == 0) return 0;
  int shown = pendingError_ != 0 ? pendingError_ : (GetLastDbError() != 0 ? GetLastDbError() : code);
  CMSString text;
  CMSString kind;
  LookupMessage(shown, &text, &kind, nullptr);
  int rc = 0;
  if (ResponseHeaderSent()) {
    // The header is out: a second one would land in the body.
    EndStartedResponse(shown, text, kind, errorDetail_);
  } else if (htmlErrors_) {
    CMSWnMessage page(this, shown, pageArg1, pageArg2);
    page.SetDownload(pageArg != 0);
    rc = page.Show();
    if (rc != 0 && ResponseHeaderSent()) {
      EndStartedResponse(shown, text, kind, errorDetail_);
    } else if (rc != 0) {
      WriteOut("Content-Type: %s\n", "text/plain\n");
      WriteOut("error [%d]\n", shown);
    }
  } else {
    CMSString message;
    ResultMessage(text, kind, errorDetail_, &message);
    CMSXmlResult result;
    (void)result.WriteResult("utf-8", "ng", shown, message.GetText());
  }
  // HTML programs get the report too: the message page does not show the
  // collected error log entries, so this is the only place they are kept.
  if (shown < 0) {
    // The command comes from the request and becomes part of a file name.
    if (reportName_.IsEmpty()) {
      Format(&reportName_, "err%s", IsSafeFileName(command_.GetText()) ? command_.GetText() : "");
    }
    WriteReport(shown, text.GetText(), kind.GetText());
  }
  return rc;
}

int CMSAppCgi::RedirectToSelf(const char* query, const char* target) {
  const char* software = getenv("SERVER_SOFTWARE");
  const char* scriptName = getenv("SCRIPT_NAME");
  char prefix[kPrefixMax + 1] = "";
  auto has = [software](const char* needle) { return software && strstr(software, needle); };
  if ((has("Netscape") && has("Enterprise")) || (has("Oracle") && has("Web")) || has("iPlanet") ||
      has("Sun ONE Web Server")) {
    if (scriptName) {
      const char* slash = strrchr(scriptName, '/');
      if (slash) {
        size_t len = static_cast<size_t>(slash - scriptName) + 1;
        if (len > kPrefixMax) len = kPrefixMax;
        memcpy(prefix, scriptName, len);
        prefix[len] = '\0';
      }
      if ((has("iPlanet") && has("Enterprise/")) || has("Sun ONE Web Server")) {
        const char* serverUrl = getenv("SERVER_URL");
        if (serverUrl) {
          char joined[kPrefixMax + 1];
          snprintf(joined, sizeof joined, prefix[0] == '/' ? "%s%s" : "%s/%s", serverUrl, prefix);
          memcpy(prefix, joined, sizeof prefix);
        } else {
          prefix[0] = '\0';
        }
      }
    }
  }
  target = OrEmpty(target);
  CMSString location;
  if (query && *query) {
    if (*target) {
      size_t len = strlen(target);
      Format(&location, target[len - 1] == '?' ? "%s%s%s" : "%s%s&%s", prefix, target, query);
    } else {
      Format(&location, "%s?%s", prefix, query);
    }
  } else {
    Format(&location, "%s%s", prefix, target);
  }
  WriteRedirect("%s", location.GetText());
  return 0;
}
