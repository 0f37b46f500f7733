// zemtaadmin clean-tmp. Sections: file names, one directory, the share, the
// sub-command. Directories below the share are walked as admin/admintree.h
// says: never through a link.
#include "admin/cleantmp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "admin/admintree.h"
#include "cmsbase/cmscheck.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/cmstext.h"

namespace {

constexpr char kName[] = "clean-tmp";
constexpr time_t kSecondsPerDay = 24 * 60 * 60;

// ---------------------------------------------------------------- file names

// text[0..length) is a decimal number as "%d" writes it (no sign, no leading
// zero) of at most max: true and *value.
bool ParsePrintedNumber(const char* text, size_t length, long max, long* value) {
  if (length == 0 || length > 10 || !AllDigits(text, length) || (text[0] == '0' && length > 1)) return false;
  long number = 0;
  for (size_t i = 0; i < length; ++i) number = number * 10 + (text[i] - '0');
  if (number > max) return false;
  *value = number;
  return true;
}

}  // namespace

bool IsUploadFileName(const char* name, pid_t* pid) {
  if (name == nullptr || strncmp(name, "tmp", 3) != 0) return false;
  const char* index = name + 3;
  const char* dot = strchr(index, '.');
  long number = 0;
  long process = 0;
  if (dot == nullptr || !ParsePrintedNumber(index, dot - index, LONG_MAX, &number) ||
      !ParsePrintedNumber(dot + 1, strlen(dot + 1), INT_MAX, &process) || process == 0) {
    return false;
  }
  if (pid != nullptr) *pid = static_cast<pid_t>(process);
  return true;
}

// ---------------------------------------------------------------- one directory

namespace {

struct CleanPass {
  time_t reportCutoff;  // reports last written before this time go
  CleanTmpCounts* counts;
  FILE* out;
  FILE* err;
  bool incomplete;
};

void SayFailure(CleanPass* pass, const char* what, const char* path, const char* name, int error) {
  fprintf(pass->err, "zemtaadmin %s: %s %s%s: %s\n", kName, what, path, name, strerror(error));
  pass->incomplete = true;
}

void SayNoMemory(CleanPass* pass) {
  fprintf(pass->err, "zemtaadmin %s: out of memory\n", kName);
  pass->incomplete = true;
}

// kill(pid, 0) fails with ESRCH only when there is no such process; EPERM
// means one of another user. The kernel hands a process id out again only
// after going round the others, so no new request writes a file whose
// process was found missing a moment before.
bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Opens name below parent for CleanDirectory: the descriptor, or -1 when it
// does not exist (nothing to clean) or can't be opened (said on err).
int OpenForCleaning(int parent, const char* path, const char* name, CleanPass* pass) {
  int fd = AdminOpenDirectoryAt(parent, name);
  if (fd < 0 && errno != ENOENT) {
    const int openErrno = errno;
    SayFailure(pass, openErrno == ELOOP || openErrno == ENOTDIR ? "not a directory (links are not followed):"
                                                                : "cannot open",
               path, name, openErrno);
  }
  return fd;
}

// Cleans the directory open as dirFd, whose path is dirPath (ending with
// "/"): reports always, upload files when uploads is set.
void CleanDirectory(int dirFd, const char* dirPath, bool uploads, CleanPass* pass) {
  DirListing entries;
  if (AdminListSorted(dirPath, &entries.list) != 0) {
    SayFailure(pass, "cannot list", dirPath, "", errno);
    return;
  }
  for (const PlatformDirEntry& entry : entries) {
    const char* name = entry.name;
    pid_t pid = 0;
    const bool upload = uploads && IsUploadFileName(name, &pid);
    if (!upload && !IsReportFileName(name)) continue;
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since the listing: its request removed it.
      if (errno != ENOENT) SayFailure(pass, "cannot examine", dirPath, name, errno);
      continue;
    }
    // A link, directory or other file of such a name is none of ours.
    if (!S_ISREG(st.st_mode)) continue;
    if (upload ? ProcessExists(pid) : st.st_mtime >= pass->reportCutoff) continue;
    if (unlinkat(dirFd, name, 0) != 0) {
      if (errno != ENOENT) SayFailure(pass, "cannot remove", dirPath, name, errno);
      continue;
    }
    fprintf(pass->out, "removed %s%s\n", dirPath, name);
    ++(upload ? pass->counts->uploads : pass->counts->reports);
  }
}

// Reports in share/user/<id>/tmp/ for every directory <id> that is a user id.
void CleanUserDirectories(int shareFd, const char* shareDir, CleanPass* pass) {
  int usersFd = OpenForCleaning(shareFd, shareDir, "user", pass);
  if (usersFd < 0) return;
  CMSString usersPath;
  DirListing users;
  if (AdminJoinDirectory(&usersPath, shareDir, "user") != 0) {
    SayNoMemory(pass);
  } else if (AdminListSorted(usersPath.GetText(), &users.list) != 0) {
    SayFailure(pass, "cannot list", usersPath.GetText(), "", errno);
  }
  for (const PlatformDirEntry& user : users) {
    if (!IsUserId(user.name)) continue;
    int userFd = OpenForCleaning(usersFd, usersPath.GetText(), user.name, pass);
    if (userFd < 0) continue;
    CMSString userPath;
    CMSString tmpPath;
    if (AdminJoinDirectory(&userPath, usersPath.GetText(), user.name) != 0 ||
        AdminJoinDirectory(&tmpPath, userPath.GetText(), "tmp") != 0) {
      SayNoMemory(pass);
    } else {
      int tmpFd = OpenForCleaning(userFd, userPath.GetText(), "tmp", pass);
      if (tmpFd >= 0) {
        CleanDirectory(tmpFd, tmpPath.GetText(), false, pass);
        close(tmpFd);
      }
    }
    close(userFd);
  }
  close(usersFd);
}

}  // namespace

// ---------------------------------------------------------------- the share

int CleanShareTmp(const char* shareDir, int reportDays, time_t now, CleanTmpCounts* counts, FILE* out,
                  FILE* err) {
  CleanPass pass = {now - static_cast<time_t>(reportDays) * kSecondsPerDay, counts, out, err, false};
  // The share itself may be a link: the installation's configuration names it.
  int shareFd = open(shareDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (shareFd < 0) {
    SayFailure(&pass, "cannot open the share directory", shareDir, "", errno);
    return kCleanIncomplete;
  }
  int tmpFd = OpenForCleaning(shareFd, shareDir, "tmp", &pass);
  if (tmpFd >= 0) {
    CMSString tmpPath;
    if (AdminJoinDirectory(&tmpPath, shareDir, "tmp") != 0) {
      SayNoMemory(&pass);
    } else {
      CleanDirectory(tmpFd, tmpPath.GetText(), true, &pass);
    }
    close(tmpFd);
  }
  CleanUserDirectories(shareFd, shareDir, &pass);
  close(shareFd);
  return pass.incomplete ? kCleanIncomplete : 0;
}

// ---------------------------------------------------------------- the sub-command

namespace {

// The installation's "tempdelday": 0 and *days (unchanged when the key is
// missing or empty), or kAdminExitFailed (said on err).
int ConfiguredDays(int* days, FILE* err) {
  const char* value = CMSioObjApp::GetSetting("tempdelday");
  if (value == nullptr || *value == '\0') return 0;
  if (!AdminParseDays(value, kCleanMaxDays, days)) {
    fprintf(err, "zemtaadmin %s: tempdelday=%s in %sapp is not a number of days (0 to %d)\n", kName, value,
            OrEmpty(CMSioObjApp::GetDataDir()), kCleanMaxDays);
    return kAdminExitFailed;
  }
  return 0;
}

// After the configuration is loaded: the days (*context, an int; < 0: none
// given), the share, the cleaning.
int CleanInstallation(const void* context, FILE* out, FILE* err) {
  int days = *static_cast<const int*>(context);
  if (days < 0) {
    days = kCleanDefaultDays;
    const int rc = ConfiguredDays(&days, err);
    if (rc != 0) return rc;
  }
  const char* share = OrEmpty(CMSioObjApp::GetShareDir());
  CleanTmpCounts counts;
  const int rc = CleanShareTmp(share, days, time(nullptr), &counts, out, err);
  fprintf(out, "%s: removed %d upload file(s) of ended processes and %d report(s) older than %d day(s) in %s\n",
          kName, counts.uploads, counts.reports, days, share);
  return rc == 0 ? kAdminExitOk : kAdminExitFailed;
}

}  // namespace

int RunCleanTmp(int argc, char** argv, FILE* out, FILE* err) {
  const char* programDir = nullptr;
  const char* daysText = nullptr;
  const AdminOption options[] = {{"--days", nullptr, &daysText, "a number of days"}};
  const int parsed = AdminParseArguments(kCleanTmpCommand, options, 1, argc, argv, &programDir, out, err);
  if (parsed != kAdminParsed) return parsed;
  int days = -1;
  if (daysText != nullptr && !AdminParseDays(daysText, kCleanMaxDays, &days)) {
    return AdminUsageError(kName, "--days takes a number of days from 0 to 36500, not", daysText, err);
  }
  return AdminRunOnInstallation(kName, programDir, CleanInstallation, &days, out, err);
}

const AdminCommand kCleanTmpCommand = {
    kName,
    "[--days N] PROGRAM_DIR",
    "remove upload files of ended requests and old error reports",
    "Removes from the share directory of the installation in PROGRAM_DIR\n"
    "(zemtadata/share/, or the directory named by PROGRAM_DIR/zemtasharepath):\n"
    "  - upload files tmp<n>.<pid> in tmp/ whose process no longer exists\n"
    "    (left by requests that were killed);\n"
    "  - error reports err*.<digits>.txt older than N days in tmp/ and in\n"
    "    each user's user/<id>/tmp/.\n"
    "Nothing else is removed, and symbolic links are never followed. Each\n"
    "removed file is printed, then a count.\n"
    "\n"
    "  --days N   the age in days (0 to 36500) of the reports to remove;\n"
    "             default: the configuration's tempdelday, else 7\n"
    "\n"
    "Run it as the user the web server runs the programs as, or as root, on\n"
    "the machine of the web server (it asks the kernel for the processes).\n",
    RunCleanTmp,
};
