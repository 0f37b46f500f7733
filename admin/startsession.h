// zemtaadmin start-session: a login session for a user without a password,
// for scripts and tests (browser users log in at zemtalogin.exe). It has
// no key (cmsbase/cmssession.h): its token alone opens it. The session is
// made as the session store makes one (CMSioObjSession::Create: an id from
// the system's random source, reserved by its lock file) and written in the
// format the CGI frame reads: "userid" the user id, "pwd" the password in
// the token scrambler's form. The session token (the cookie "zemtasid") and
// a URL that carries it as "rssid" are the two lines said on out; the URL
// is the one given, or the program's below the installation's "cgiurl"
// (CMSioObjApp::GetProgramUrl). Starting a session purges old ones, never
// one younger than a full day (kSessionKeepFullDay) unless asked to with
// --purge-recent. Single-threaded; no state between calls.
#ifndef ADMIN_STARTSESSION_H
#define ADMIN_STARTSESSION_H

#include <cstdio>

#include "admin/admincommand.h"
#include "admin/adminpassword.h"
#include "cmsbase/cmssession.h"

constexpr char kStartSessionDefaultProgram[] = "zemtajsxml.exe";
// Purges the sessions made 2 or more days ago: today's and yesterday's stay.
constexpr int kStartSessionDefaultDays = kSessionKeepFullDay;

extern const AdminCommand kStartSessionCommand;

// The URL of base that carries token as "rssid": base + "?rssid=" + token,
// or "&rssid=" when base has a query already. out: outSize bytes. false
// when it does not fit.
bool SessionUrl(const char* base, const char* token, char* out, size_t outSize);

// "start-session [--password-stdin | --password-file FILE] [--url URL |
// --program NAME] [--keep-days N [--purge-recent]] USER_ID PROGRAM_DIR".
// Returns an exit status of admincommand.h.
int RunStartSession(int argc, char** argv, FILE* out, FILE* err);

#endif
