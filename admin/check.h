// zemtaadmin check: compares the attachment files of an installation with
// the records that own them, for an administrator to run beside clean-tmp:
//   - a record directory below the file directory that no row owns is an
//     orphan: a request that was killed (SIGKILL, a crash) between putting
//     an attachment in place and committing its record leaves one, as did a
//     failed commit in older versions;
//   - a row whose file column names a file, while the column's directory of
//     its record is missing or empty, has lost its attachment.
// The data tables with file columns (column types 16 and 17 in
// ZEMTATM_COLUMN) are walked in the common file, and the private ones in
// each user's own file: the users of the user directory and those with a
// directory below the file directory's user/. With repair, orphans last
// written before the grace period are removed; a younger one may belong to a
// request that has not committed yet and is kept. Only directories named as
// record ids are looked at; symbolic links are never followed (see
// admin/admintree.h). What is found and removed is said on out, failures on
// err. Single-threaded; no state between calls.
#ifndef ADMIN_CHECK_H
#define ADMIN_CHECK_H

#include <cstdio>
#include <ctime>

#include "admin/admincommand.h"
#include "cmsdb/cmsdbsqlite.h"

// Exit statuses of check (its own, unlike the other sub-commands').
constexpr int kCheckClean = 0;   // nothing found, or with repair nothing left
constexpr int kCheckFound = 1;   // orphans or missing attachments remain (listed on out)
constexpr int kCheckFailed = 2;  // could not run, or something could not be examined (said on err)

constexpr int kCheckDefaultGraceMinutes = 60;  // orphans younger than this are kept
constexpr int kCheckMaxGraceMinutes = 99999;

extern const AdminCommand kCheckCommand;

struct CheckCounts {
  int orphans = 0;  // record directories no row owns
  int removed = 0;  // of those, removed (repair)
  int kept = 0;     // of those, kept as younger than the grace period (repair)
  int missing = 0;  // rows whose attachment directory is missing or empty
};

// Checks the installation whose configuration is loaded, with db open on
// its common file: with repair, orphans last written at or before
// graceCutoff are removed. kCheckClean, kCheckFound or kCheckFailed; *counts says
// what was found.
[[nodiscard]] int CheckAttachments(CMSdbSqlite* db, bool repair, time_t graceCutoff, CheckCounts* counts, FILE* out,
                                   FILE* err);

// The sub-command: "check [--repair] [--grace MINUTES] PROGRAM_DIR".
int RunCheck(int argc, char** argv, FILE* out, FILE* err);

#endif
