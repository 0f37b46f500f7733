// zemtaadmin start-session. Sections: the password and the URL, the session,
// the sub-command.
#include "admin/startsession.h"

#include <cerrno>
#include <cstring>

#include "admin/admindb.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmssession.h"
#include "cmsbase/cmssessiontoken.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/nufileio.h"
#include "cmsdb/cmsdbuser.h"

namespace {

constexpr char kName[] = "start-session";
constexpr int kMaxKeepDays = 36500;
constexpr size_t kUrlSize = 4096;

}  // namespace

// ---------------------------------------------------------------- the password and the URL

bool SessionUrl(const char* base, const char* token, char* out, size_t outSize) {
  const char* joint = strchr(base, '?') != nullptr ? "&" : "?";
  const int n = snprintf(out, outSize, "%s%srssid=%s", base, joint, token);
  return n >= 0 && static_cast<size_t>(n) < outSize;
}

int ReadPasswordLine(FILE* in, char* password, const char* command, FILE* err) {
  size_t length = 0;
  int c;
  while ((c = fgetc(in)) != EOF && c != '\n') {
    if (c == '\0' || length == static_cast<size_t>(kPasswordMax)) {
      fprintf(err, "zemtaadmin %s: the password must be at most %d bytes on one line, without NUL bytes\n", command,
              kPasswordMax);
      memset(password, 0, kPasswordMax + 1);
      return -1;
    }
    password[length++] = static_cast<char>(c);
  }
  if (length > 0 && password[length - 1] == '\r') --length;
  password[length] = '\0';
  return 0;
}

// ---------------------------------------------------------------- the session

namespace {

struct SessionRequest {
  const char* userId;
  const char* password;  // plain, "" for none
  const char* baseUrl;
  int keepDays;
};

// Makes the session of request and says its token and URL: an exit status.
int WriteSession(const SessionRequest& request, FILE* out, FILE* err) {
  CMSioObjSession session;
  int rc = session.Create(request.keepDays);
  if (rc != 0) {
    fprintf(err, "zemtaadmin %s: cannot make a session in %ssession/ (code %d)\n", kName,
            OrEmpty(CMSioObjApp::GetShareDir()), rc);
    return kAdminExitFailed;
  }
  CMSSessionToken scrambler;
  if (scrambler.SetPlain(request.password) != 0) return kAdminExitFailed;  // checked when read
  scrambler.ScrambleToken();
  NUFileIO writer;
  if ((rc = session.PutValue("userid", request.userId)) != 0 ||
      (rc = session.PutValue("pwd", scrambler.GetScrambled())) != 0 || (rc = writer.FileOutValue(&session, false)) != 0) {
    const int savedErrno = errno;
    fprintf(err, "zemtaadmin %s: cannot write the session file (code %d): %s\n", kName, rc, strerror(savedErrno));
    return kAdminExitFailed;
  }
  char url[kUrlSize];
  if (!SessionUrl(request.baseUrl, session.GetCookieValue(), url, sizeof url)) {
    fprintf(err, "zemtaadmin %s: --url is too long\n", kName);
    return kAdminExitFailed;
  }
  fprintf(out, "%s\n%s\n", session.GetCookieValue(), url);
  return kAdminExitOk;
}

int StartSession(const void* context, FILE* out, FILE* err) {
  const SessionRequest& request = *static_cast<const SessionRequest*>(context);
  // The user must be in the directory: the frame would refuse the session.
  AdminDatabase database(kName, err);
  int status = database.Open();
  if (status != kAdminExitOk) return status;
  CMSdbUser user;
  status = database.Finish(database.FindUser(&user, request.userId));
  return status != kAdminExitOk ? status : WriteSession(request, out, err);
}

}  // namespace

// ---------------------------------------------------------------- the sub-command

int RunStartSession(int argc, char** argv, FILE* out, FILE* err) {
  bool fromStdin = false;
  const char* passwordFile = nullptr;
  const char* baseUrl = kStartSessionDefaultUrl;
  const char* days = nullptr;
  const AdminOption options[] = {
      {"--password-stdin", &fromStdin, nullptr, nullptr},
      {"--password-file", nullptr, &passwordFile, "a file name"},
      {"--url", nullptr, &baseUrl, "a URL"},
      {"--keep-days", nullptr, &days, "a number of days"},
  };
  const char* userId = nullptr;
  const char* programDir = nullptr;
  const int parsed =
      AdminParseUserArguments(kStartSessionCommand, options, 4, argc, argv, &userId, &programDir, out, err);
  if (parsed != kAdminParsed) return parsed;
  if (fromStdin && passwordFile != nullptr) {
    return AdminUsageError(kName, "--password-stdin and --password-file exclude each other", nullptr, err);
  }
  SessionRequest request = {userId, "", baseUrl, kStartSessionDefaultDays};
  if (days != nullptr && !AdminParseDays(days, kMaxKeepDays, &request.keepDays)) {
    return AdminUsageError(kName, "--keep-days needs a number of days (0 to 36500)", days, err);
  }
  if (*baseUrl == '\0') return AdminUsageError(kName, "--url needs a URL", nullptr, err);

  // Read before the command becomes the share's owner: the file may be the
  // administrator's own.
  char password[kPasswordMax + 1] = "";
  if (passwordFile != nullptr) {
    FILE* in = fopen(passwordFile, "rb");
    if (in == nullptr) {
      fprintf(err, "zemtaadmin %s: cannot read %s: %s\n", kName, passwordFile, strerror(errno));
      return kAdminExitFailed;
    }
    const int rc = ReadPasswordLine(in, password, kName, err);
    fclose(in);
    if (rc != 0) return kAdminExitFailed;
  } else if (fromStdin && ReadPasswordLine(stdin, password, kName, err) != 0) {
    return kAdminExitFailed;
  }
  request.password = password;
  const int status = AdminRunOnInstallation(kName, programDir, StartSession, &request, out, err);
  memset(password, 0, sizeof password);
  return status;
}

const AdminCommand kStartSessionCommand = {
    kName,
    "[--password-stdin | --password-file FILE] [--url BASE] [--keep-days N] USER_ID PROGRAM_DIR",
    "start a login session for a user (there is no login program)",
    "Starts a login session for the user USER_ID of the installation in\n"
    "PROGRAM_DIR, as the product's login program would after checking the\n"
    "user's password; this system has none. Says two lines: the session\n"
    "token, the value of the cookie zemtasid, and BASE?rssid=TOKEN, a URL that\n"
    "carries it. Whoever holds the token acts as the user until the session\n"
    "is purged: hand it over as a password.\n"
    "\n"
    "  --password-stdin      the session's password is the first line of\n"
    "                        standard input (at most 255 bytes)\n"
    "  --password-file FILE  ... the first line of FILE\n"
    "                        (without either, the password is empty; it is\n"
    "                        never taken from the command line)\n"
    "  --url BASE            the program's URL (default\n"
    "                        http://127.0.0.1:8080/cgi-bin/zemtajsxml.exe)\n"
    "  --keep-days N         first purges the sessions made N or more days\n"
    "                        ago (by date), as every new session does\n"
    "                        (default 2: today's and yesterday's stay; 0\n"
    "                        ends every other session)\n"
    "\n"
    "Run it as the web server's user; run as root, it acts as the owner of\n"
    "the installation's share directory, so that the server can read and\n"
    "write the session.\n",
    RunStartSession,
};
