// zemtaadmin start-session. Sections: the URL, the session,
// the sub-command.
#include "admin/startsession.h"

#include <cerrno>
#include <cstring>

#include "admin/admindb.h"
#include "cmsbase/cmscheck.h"
#include "cmsbase/cmsdate.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmssession.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/cmssessiontoken.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/nufileio.h"
#include "cmsdb/cmsdbuser.h"

namespace {

// Prefixes every message this command writes, and is passed to AdminUsageError, AdminDatabase and
// AdminRunOnInstallation.
constexpr char kName[] = "start-session";
// The upper bound AdminParseDays applies to --keep-days, so the accepted range is 0 to 36500, as
// the usage message says.
constexpr int kMaxKeepDays = 36500;
// Holds base, joint, "rssid=" and the token with its NUL; when they do not fit, SessionUrl returns
// false and WriteSession reports the URL as too long.
constexpr size_t kUrlSize = 4096;

}  // namespace

// ---------------------------------------------------------------- the URL

bool SessionUrl(const char* base, const char* token, char* out, size_t outSize) {
  const char* joint = strchr(base, '?') != nullptr ? "&" : "?";
  const int n = snprintf(out, outSize, "%s%srssid=%s", base, joint, token);
  // snprintf returns the length it would have written, so n equal to outSize means the NUL was cut
  // off; hence the strict comparison, and negative n is an output error.
  return n >= 0 && static_cast<size_t>(n) < outSize;
}

// ---------------------------------------------------------------- the session

namespace {

// Built by RunStartSession once every option is checked, then passed through
// AdminRunOnInstallation as an opaque context to StartSession; password points into
// RunStartSession's stack buffer, which is zeroed after the run.
struct SessionRequest {
  const char* userId;
  const char* password;  // plain, "" for none
  const char* url;       // the program's whole URL, or null: the installation's
  const char* program;   // below the installation's "cgiurl" when url is null
  // 0..kMaxKeepDays; below kSessionKeepFullDay only together with purgeRecent, which
  // RunStartSession enforces both ways.
  int keepDays;
  bool purgeRecent;
};

// The URL the session is handed over with, into url: an exit status.
int ProgramUrl(const SessionRequest& request, CMSString* url, FILE* err) {
  // A given URL is taken whole; otherwise the installation builds the program's URL from its
  // recorded "cgiurl".
  const int rc = request.url != nullptr ? url->SetText(request.url) : CMSioObjApp::GetProgramUrl(request.program, url);
  // kErrNoName means the installation records no URL, so the message points at --url; every other
  // nonzero code is reported as out of memory.
  if (rc == kErrNoName) {
    fprintf(err,
            "zemtaadmin %s: the installation records no URL of its programs (the key cgiurl of %sapp, which "
            "scripts/lay-out.sh writes); give the program's URL with --url\n",
            kName, OrEmpty(CMSioObjApp::GetDataDir()));
    return kAdminExitFailed;
  }
  if (rc != 0) {
    fprintf(err, "zemtaadmin %s: out of memory\n", kName);
    return kAdminExitFailed;
  }
  return kAdminExitOk;
}

// Says what --purge-recent is about to end, before it does.
void WarnRecentPurge(int keepDays, FILE* err) {
  char today[kDateTextSize];
  char limit[kDateTextSize + 8];
  TodayText(today);
  // The shown limit is today minus keepDays, e.g. 20260315 with keepDays 1 gives 20260314; if
  // AddDays fails, today's date is shown instead.
  if (AddDays(today, -keepDays, limit, nullptr) != 0) snprintf(limit, sizeof limit, "%s", today);
  fprintf(err,
          "zemtaadmin %s: warning: ending the sessions of every user made on or before %s (%s), some of them "
          "younger than a full day\n",
          kName, limit, keepDays == 0 ? "today" : "yesterday");
}

// Makes the session of request and says its token and URL: an exit status.
int WriteSession(const SessionRequest& request, const char* programUrl, FILE* out, FILE* err) {
  // The warning comes before Create, which is given keepDays, so it is written before any session
  // is ended.
  if (request.keepDays < kSessionKeepFullDay) WarnRecentPurge(request.keepDays, err);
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
  // The three writes stop at the first nonzero code; that code and errno are reported, and errno
  // is saved first because fprintf may change it.
  if ((rc = session.PutValue("userid", request.userId)) != 0 ||
      (rc = session.PutValue("pwd", scrambler.GetScrambled())) != 0 || (rc = writer.FileOutValue(&session, false)) != 0) {
    const int savedErrno = errno;
    fprintf(err, "zemtaadmin %s: cannot write the session file (code %d): %s\n", kName, rc, strerror(savedErrno));
    return kAdminExitFailed;
  }
  char url[kUrlSize];
  if (!SessionUrl(programUrl, session.GetCookieValue(), url, sizeof url)) {
    fprintf(err, "zemtaadmin %s: the program's URL is too long\n", kName);
    return kAdminExitFailed;
  }
  // Nothing is written to out until every step has succeeded, so a failed run leaves out empty.
  fprintf(out, "%s\n%s\n", session.GetCookieValue(), url);
  return kAdminExitOk;
}

// Runs on the installation through AdminRunOnInstallation. The URL is resolved and the user looked
// up before WriteSession, so a missing "cgiurl" or an unknown user leaves the session store
// untouched.
int StartSession(const void* context, FILE* out, FILE* err) {
  const SessionRequest& request = *static_cast<const SessionRequest*>(context);
  // Everything is checked before a session is made.
  CMSString url;
  int status = ProgramUrl(request, &url, err);
  if (status != kAdminExitOk) return status;
  // The user must be in the directory: the frame would refuse the session.
  AdminDatabase database(kName, err);
  status = database.Open();
  if (status != kAdminExitOk) return status;
  CMSdbUser user;
  // Finish turns FindUser's result into an exit status; only kAdminExitOk goes on to write a
  // session.
  status = database.Finish(database.FindUser(&user, request.userId));
  return status != kAdminExitOk ? status : WriteSession(request, url.GetText(), out, err);
}

}  // namespace

// ---------------------------------------------------------------- the sub-command

int RunStartSession(int argc, char** argv, FILE* out, FILE* err) {
  bool fromStdin = false;
  bool purgeRecent = false;
  const char* passwordFile = nullptr;
  const char* url = nullptr;
  const char* program = nullptr;
  // Kept as text until AdminParseDays checks it against kMaxKeepDays.
  const char* days = nullptr;
  // Flag options point at a bool; valued options point at a const char* and carry a description of
  // their value for messages.
  const AdminOption options[] = {
      {"--password-stdin", &fromStdin, nullptr, nullptr},
      {"--password-file", nullptr, &passwordFile, "a file name"},
      {"--url", nullptr, &url, "a URL"},
      {"--program", nullptr, &program, "a program's file name"},
      {"--keep-days", nullptr, &days, "a number of days"},
      {"--purge-recent", &purgeRecent, nullptr, nullptr},
  };
  const char* userId = nullptr;
  const char* programDir = nullptr;
  const int parsed = AdminParseUserArguments(kStartSessionCommand, options, sizeof options / sizeof options[0], argc,
                                             argv, &userId, &programDir, out, err);
  // Anything other than kAdminParsed, such as help or a usage error, is already the exit status.
  if (parsed != kAdminParsed) return parsed;
  if (fromStdin && passwordFile != nullptr) {
    return AdminUsageError(kName, "--password-stdin and --password-file exclude each other", nullptr, err);
  }
  // The password stays "" unless one is read. program falls back to the default even with --url,
  // so the IsProgramName check below still passes.
  SessionRequest request = {userId, "", url, program != nullptr ? program : kStartSessionDefaultProgram,
                            kStartSessionDefaultDays, purgeRecent};
  // Replaces kStartSessionDefaultDays only when --keep-days was given.
  if (days != nullptr && !AdminParseDays(days, kMaxKeepDays, &request.keepDays)) {
    return AdminUsageError(kName, "--keep-days needs a number of days (0 to 36500)", days, err);
  }
  // Together with the next check, this ties purgeRecent to keepDays below a full day: "--keep-days
  // 1" alone and "--purge-recent" alone are both refused.
  if (request.keepDays < kSessionKeepFullDay && !purgeRecent) {
    return AdminUsageError(kName,
                           "--keep-days 0 or 1 ends sessions younger than a full day, of every user; add "
                           "--purge-recent to mean it",
                           nullptr, err);
  }
  if (purgeRecent && request.keepDays >= kSessionKeepFullDay) {
    return AdminUsageError(kName, "--purge-recent goes with --keep-days 0 or 1", nullptr, err);
  }
  // "--url=" yields an empty string, which is refused instead of falling back to the
  // installation's URL.
  if (url != nullptr && *url == '\0') return AdminUsageError(kName, "--url needs a URL", nullptr, err);
  if (url != nullptr && program != nullptr) {
    return AdminUsageError(kName, "--url is the program's whole URL: give --url or --program, not both", nullptr,
                           err);
  }
  // The tests show names such as "../zemtadata/app" and "x.exe?rssid=1" are refused, so the name
  // cannot leave the program directory or add a query.
  if (!IsProgramName(request.program)) {
    return AdminUsageError(kName, "--program needs a program's file name (letters, digits, - . _ ~)",
                           request.program, err);
  }

  // Read before the command becomes the share's owner: the file may be the
  // administrator's own.
  char password[kPasswordMax + 1] = "";
  // ReadPasswordOption reports its own failure, so only the status is returned here.
  if (ReadPasswordOption(fromStdin, passwordFile, password, kName, err) != 0) return kAdminExitFailed;
  request.password = password;
  const int status = AdminRunOnInstallation(kName, programDir, StartSession, &request, out, err);
  // Clears the plain password whatever the status; request.password points here and is not used
  // afterwards.
  memset(password, 0, sizeof password);
  return status;
}

// The name, usage synopsis, one-line summary, help text and run function of the sub-command.
const AdminCommand kStartSessionCommand = {
    kName,
    "[--password-stdin | --password-file FILE] [--url URL | --program NAME] [--keep-days N [--purge-recent]] "
    "USER_ID PROGRAM_DIR",
    "start a login session for a user without a password (scripts, tests)",
    "Starts a login session for the user USER_ID of the installation in\n"
    "PROGRAM_DIR without asking for the user's password, for scripts and\n"
    "tests (browser users log in at zemtalogin.exe). The session has no\n"
    "key: its token alone opens it. Says two lines: the session\n"
    "token, the value of the cookie zemtasid, and URL?rssid=TOKEN, a URL of\n"
    "the program that carries it. Whoever holds the token acts as the user\n"
    "until the session is purged: hand it over as a password.\n"
    "\n"
    "  --password-stdin      the session's password is the first line of\n"
    "                        standard input (at most 255 bytes)\n"
    "  --password-file FILE  ... the first line of FILE\n"
    "                        (without either, the password is empty; it is\n"
    "                        never taken from the command line)\n"
    "  --program NAME        the program the URL names (default\n"
    "                        zemtajsxml.exe), below the URL the installation\n"
    "                        records for its programs (the key cgiurl of\n"
    "                        zemtadata/app, written by scripts/lay-out.sh,\n"
    "                        e.g. http://127.0.0.1:8080/cgi-bin/)\n"
    "  --url URL             the program's whole URL instead, e.g.\n"
    "                        https://mail.example.jp/cgi-bin/zemtamemo.exe\n"
    "  --keep-days N         first ends the sessions of every user made N or\n"
    "                        more days before today, as every new session\n"
    "                        does (default 2)\n"
    "  --purge-recent        lets N be 0 or 1, which ends sessions younger\n"
    "                        than a full day (said as a warning)\n"
    "\n"
    "Sessions are kept in directories named by the local date they were\n"
    "made on, and purged a whole date at a time. A session is a full day old\n"
    "once a whole calendar day lies between the date it was made on and\n"
    "today: with N = 2 the youngest session ended was made the day before\n"
    "yesterday, 24 hours ago at least (23 across the night the clocks go\n"
    "forward). N = 1 would end yesterday's sessions too, the youngest of\n"
    "them a minute old just after midnight; N = 0 today's as well. Neither\n"
    "is done without --purge-recent.\n"
    "\n"
    "Run it as the web server's user; run as root, it acts as the owner of\n"
    "the installation's share directory, so that the server can read and\n"
    "write the session.\n",
    RunStartSession,
};
