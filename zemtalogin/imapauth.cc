#include "zemtalogin/imapauth.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmstext.h"

namespace {

constexpr int kPortMax = 65535;
constexpr int kImapsPort = 993;
constexpr int kImapPort = 143;

const char* SecurityName(ImapSecurity security) {
  switch (security) {
    case kImapSecurityImaps:
      return "imaps";
    case kImapSecurityStarttls:
      return "starttls";
    case kImapSecurityNone:
      return "none";
  }
  return "?";
}

// A host name ("mail.example.jp"), an IPv4 address, or an IPv6 address
// without its brackets: nothing else can reach the URL libcurl is given
// ("imaps://" host ":" port "/"), so no user, path or second host.
bool IsImapHost(const char* host) {
  const size_t length = strlen(host);
  if (length == 0 || length > static_cast<size_t>(kImapHostMax)) return false;
  if (strchr(host, ':') != nullptr) {
    unsigned char address[sizeof(struct in6_addr)];
    return inet_pton(AF_INET6, host, address) == 1;
  }
  if (host[0] == '-' || host[0] == '.') return false;
  for (const char* p = host; *p != '\0'; ++p) {
    if (!IsAsciiAlnum(*p) && *p != '-' && *p != '.') return false;
  }
  return true;
}

// What libcurl may send as the login id or the password: not empty, not
// long, no CR or LF (in an IMAP LOGIN command they would end it and start
// another).
bool IsSendable(const char* text) {
  const size_t length = strlen(text);
  return length > 0 && length <= static_cast<size_t>(kImapTextMax) && strpbrk(text, "\r\n") == nullptr;
}

// A value of the settings: its number when it is one from minimum to
// maximum; missing or empty: fallback; else -1.
long SettingNumber(const char* key, long fallback, long minimum, long maximum) {
  const char* value = CMSioObjApp::GetSetting(key);
  if (value == nullptr || *value == '\0') return fallback;
  const long number = CMSioObjApp::GetSettingCount(key, -1, maximum);
  return number >= minimum ? number : -1;
}

int BadSetting(const char* key, const char* value) {
  CMS_ERROR_LOG(" ret=[%d] %s=[%.64s]", kErrImapSettings, key, OrEmpty(value));
  return kErrImapSettings;
}

// libcurl's global state is made once and kept for the life of the
// process: curl_global_init must not run while a handle exists, and a
// process that serves many requests makes it once, not once per login.
bool CurlReady() {
  static bool ready = false;
  if (!ready) ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// What the callbacks of one check learn.
struct ImapCall {
  bool loopbackOnly;    // security "none": connect to loopback addresses only
  bool refusedAddress;  // a connection was refused for its address
  bool firstLine;       // the next server line is the greeting
  bool preauth;         // the greeting was PREAUTH
};

// libcurl opens every connection here, with the address it resolved:
// for "none" an address off loopback gets no socket, so no byte (no
// password) leaves for it, whatever the name resolved to.
curl_socket_t OpenSocket(void* data, curlsocktype purpose, struct curl_sockaddr* address) {
  ImapCall* call = static_cast<ImapCall*>(data);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  if (call->loopbackOnly && !ImapIsLoopbackAddress(&address->addr, address->addrlen)) {
    call->refusedAddress = true;
    return CURL_SOCKET_BAD;
  }
  return PlatformOpenSocket(address->family, address->socktype, address->protocol);
}

// libcurl hands the server's lines to the header callback: the greeting
// tells whether the server logged the connection in before any password.
size_t ServerLine(char* line, size_t size, size_t count, void* data) {
  ImapCall* call = static_cast<ImapCall*>(data);
  const size_t length = size * count;
  if (call->firstLine) {
    call->firstLine = false;
    constexpr char kPreauth[] = "* PREAUTH";
    call->preauth = length >= sizeof kPreauth - 1 && strncasecmp(line, kPreauth, sizeof kPreauth - 1) == 0;
  }
  return length;
}

// The check's code for libcurl's result.
int CodeOf(CURLcode code, const ImapCall& call) {
  switch (code) {
    case CURLE_OK:
      return call.preauth ? kErrImapFailed : 0;
    case CURLE_LOGIN_DENIED:
      return kErrImapRefused;
    case CURLE_COULDNT_CONNECT:
      return call.refusedAddress ? kErrImapSettings : kErrImapUnreachable;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return kErrImapUnreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return kErrImapTimeout;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return kErrImapTls;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
      return kErrImapSettings;
    default:
      return kErrImapFailed;
  }
}

// The options of one check; the first option libcurl refuses stops it (a
// libcurl without one of them must not check with less).
CURLcode SetOptions(CURL* curl, const ImapSettings& settings, const char* url, const char* loginId,
                    const char* password, ImapCall* call, char* errorText) {
  const long timeout = settings.timeout;
  const bool tls = settings.security != kImapSecurityNone;
  CURLcode code = curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_URL, url);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "imap,imaps");
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // The environment's proxy settings and ~/.netrc are not the server's.
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  // Connected and logged in is all a check needs; no mailbox is opened.
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_USERNAME, loginId);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_PASSWORD, password);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
  if (code == CURLE_OK) {
    code = curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  }
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (code == CURLE_OK && !settings.caFile.IsEmpty()) {
    code = curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.GetText());
  }
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
  // libcurl keeps SIGPIPE ignored while it writes: a server that closes the
  // connection must not end the process without an answer.
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 0L);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, call);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ServerLine);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_HEADERDATA, call);
  return code;
}

}  // namespace

bool ImapIsLoopbackAddress(const struct sockaddr* address, size_t length) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
    struct sockaddr_in in;
    memcpy(&in, address, sizeof in);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(struct sockaddr_in6)) {
    struct sockaddr_in6 in6;
    memcpy(&in6, address, sizeof in6);
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

int ImapReadSettings(ImapSettings* out) {
  if (out == nullptr) {
    CMS_LOG_RET(kErrNoArg);
    return kErrNoArg;
  }
  // "[::1]" as a URL writes it; the brackets are added back there.
  const char* host = OrEmpty(CMSioObjApp::GetSetting("imaphost"));
  const size_t hostLength = strlen(host);
  int rc = 0;
  if (hostLength > 2 && host[0] == '[' && host[hostLength - 1] == ']') {
    rc = out->host.SetTextN(host + 1, static_cast<int>(hostLength - 2));
  } else {
    rc = out->host.SetText(host);
  }
  if (rc != 0) {
    CMS_LOG_RET(rc);
    return rc;
  }
  if (!IsImapHost(out->host.GetText())) return BadSetting("imaphost", host);

  const char* security = CMSioObjApp::GetSetting("imapsecurity");
  if (security == nullptr || *security == '\0' || EqualIgnoringCase(security, "imaps")) {
    out->security = kImapSecurityImaps;
  } else if (EqualIgnoringCase(security, "starttls")) {
    out->security = kImapSecurityStarttls;
  } else if (EqualIgnoringCase(security, "none")) {
    out->security = kImapSecurityNone;
  } else {
    return BadSetting("imapsecurity", security);
  }

  const long port = SettingNumber("imapport", out->security == kImapSecurityImaps ? kImapsPort : kImapPort, 1,
                                  kPortMax);
  if (port < 0) return BadSetting("imapport", CMSioObjApp::GetSetting("imapport"));
  out->port = static_cast<int>(port);
  const long timeout = SettingNumber("imaptimeout", kImapTimeoutDefault, 1, kImapTimeoutMax);
  if (timeout < 0) return BadSetting("imaptimeout", CMSioObjApp::GetSetting("imaptimeout"));
  out->timeout = static_cast<int>(timeout);

  const char* caFile = OrEmpty(CMSioObjApp::GetSetting("imapcafile"));
  if (*caFile != '\0' && *caFile != '/') return BadSetting("imapcafile", caFile);
  rc = out->caFile.SetText(caFile);
  if (rc != 0) CMS_LOG_RET(rc);
  return rc;
}

int ImapCheckLogin(const ImapSettings& settings, const char* loginId, const char* password) {
  loginId = OrEmpty(loginId);
  password = OrEmpty(password);
  const char* host = settings.host.GetText();
  const char* security = SecurityName(settings.security);
  if (!IsImapHost(host) || settings.port < 1 || settings.port > kPortMax || settings.timeout < 1 ||
      settings.timeout > kImapTimeoutMax) {
    CMS_ERROR_LOG(" ret=[%d] host=[%.64s] port=[%d] timeout=[%d]", kErrImapSettings, host, settings.port,
                  settings.timeout);
    return kErrImapSettings;
  }
  if (!IsSendable(loginId) || !IsSendable(password)) {
    CMS_ERROR_LOG(" ret=[%d] host=[%.64s] reason=[login id or password empty, too long, or with CR or LF]",
                  kErrImapRefused, host);
    return kErrImapRefused;
  }
  if (!CurlReady()) {
    CMS_ERROR_LOG(" ret=[%d] reason=[curl_global_init]", kErrImapFailed);
    return kErrImapFailed;
  }
  CMSString url;
  const bool ipv6 = strchr(host, ':') != nullptr;
  Format(&url, "%s://%s%s%s:%d/", settings.security == kImapSecurityImaps ? "imaps" : "imap", ipv6 ? "[" : "",
         host, ipv6 ? "]" : "", settings.port);
  if (url.IsEmpty()) {
    CMS_LOG_RET(kErrNoMemory);
    return kErrNoMemory;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    CMS_ERROR_LOG(" ret=[%d] reason=[curl_easy_init]", kErrImapFailed);
    return kErrImapFailed;
  }
  ImapCall call = {settings.security == kImapSecurityNone, false, true, false};
  char errorText[CURL_ERROR_SIZE] = "";
  CURLcode code = SetOptions(curl, settings, url.GetText(), loginId, password, &call, errorText);
  const bool optionsSet = code == CURLE_OK;
  if (optionsSet) code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  const int rc = optionsSet ? CodeOf(code, call) : kErrImapFailed;
  if (rc != 0) {
    // libcurl's own text says most (which certificate, which answer); a
    // server that echoed the password into it gets the plain code's text.
    const char* reason = errorText[0] != '\0' && strstr(errorText, password) == nullptr ? errorText
                                                                                      : curl_easy_strerror(code);
    if (call.preauth) reason = "PREAUTH greeting: logged in without a password";
    if (call.refusedAddress) reason = "security none for an address off loopback";
    CMS_ERROR_LOG(" ret=[%d] curl=[%d:%.200s] host=[%.64s] port=[%d] security=[%s]", rc, static_cast<int>(code),
                  reason, host, settings.port, security);
  }
  return rc;
}
