// zemtaadmin clean-tmp: removes what ended requests leave in an installation's
// share, for an administrator to run from cron or a systemd timer:
//   - upload files "tmp<n>.<pid>" in the share's tmp/ whose process no longer
//     exists (a request ended by SIGKILL could not remove its own);
//   - report files "err" + command + ".<digits>.txt" older than a number of
//     days, in the share's tmp/ and in each user's tmp/ (share/user/<id>/tmp/).
// Only regular files of exactly those names are removed; symbolic links are
// never followed, neither to a file nor to a directory. Each removal is said
// on out, each failure on err. Single-threaded; no state between calls.
#ifndef ADMIN_CLEANTMP_H
#define ADMIN_CLEANTMP_H

#include <sys/types.h>

#include <cstdio>
#include <ctime>

#include "admin/admincommand.h"
#include "cmsbase/cmsreport.h"  // IsReportFileName

constexpr int kCleanDefaultDays = 7;     // report age without --days and "tempdelday"
constexpr int kCleanMaxDays = 36500;     // the largest age taken, a hundred years
constexpr int kCleanIncomplete = -1;     // something could not be listed or removed (said on err)

extern const AdminCommand kCleanTmpCommand;

// "tmp3.4711" -> true, *pid 4711 (pid may be null). The numbers are written as
// the decoder writes them: decimal without leading zeros, the process id from
// 1 to INT_MAX.
bool IsUploadFileName(const char* name, pid_t* pid);

struct CleanTmpCounts {
  int uploads = 0;  // upload files removed
  int reports = 0;  // report files removed
};

// Cleans the share directory shareDir (ending with "/"): upload files of
// processes that no longer exist, and reports last written before now minus
// reportDays days. 0, or kCleanIncomplete when the share could not be opened
// or something in it could not be listed or removed; the rest is still done.
[[nodiscard]] int CleanShareTmp(const char* shareDir, int reportDays, time_t now, CleanTmpCounts* counts,
                                FILE* out, FILE* err);

// The sub-command: "clean-tmp [--days N] PROGRAM_DIR". The installation's
// configuration decides the share ("zemtasharepath") and the default age
// ("tempdelday"). Returns an exit status of admincommand.h.
int RunCleanTmp(int argc, char** argv, FILE* out, FILE* err);

#endif
