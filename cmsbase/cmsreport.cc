/*
 * Keeps the installation-wide budget of error report files. IsReportFileName recognises report
 * names, ReportFilesSize adds up the bytes of such files in a directory, and ReportBudgetTake uses
 * both to answer one request. ReportBudgetTake reads the shared state file under NUFileIO's write
 * lock, decides whether to write, say or drop, and rewrites the state while it still holds the
 * lock. Its counters start over whenever the stored minute differs from the current one.
 */
#include "cmsbase/cmsreport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsio.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsbase/nufileio.h"

namespace {

// The lock is held for one small read and one rename, so a second is long
// to wait; a request that can't get it after the tries says its report on
// standard error instead.
constexpr int kBudgetLockTries = 3;
constexpr int kBudgetLockWait = 1;  // seconds
constexpr long long kSecondsPerMinute = 60;

// A missing record reads as 0, so a new state file never matches the current minute and its counts
// start from zero.
long long RecordNumber(const CMSioObj& state, const char* key) {
  const char* value = state.GetValue(key);
  return value ? strtoll(value, nullptr, 10) : 0;
}

int PutNumber(CMSioObj* state, const char* key, long long number) {
  char text[24];
  snprintf(text, sizeof text, "%lld", number);
  return state->PutValue(key, text);
}

}  // namespace

bool IsReportFileName(const char* name) {
  // "err" + command + "." + tick count and process id run together + ".txt"
  static const char kPrefix[] = "err";
  static const char kSuffix[] = ".txt";
  const size_t prefix = sizeof kPrefix - 1;
  const size_t suffix = sizeof kSuffix - 1;
  if (name == nullptr) return false;
  const size_t length = strlen(name);
  if (length < prefix + 2 + suffix || strncmp(name, kPrefix, prefix) != 0 ||
      strcmp(name + length - suffix, kSuffix) != 0) {
    return false;
  }
  const size_t end = length - suffix;
  size_t start = end;
  while (start > prefix + 1 && IsAsciiDigit(name[start - 1])) --start;
  return start < end && name[start - 1] == '.';
}

int64_t ReportFilesSize(const char* dir) {
  DirListing listing;
  if (!dir || PlatformListDir(dir, &listing.list) != 0) return 0;
  int64_t total = 0;
  for (const PlatformDirEntry& entry : listing) {
    if (!entry.isDir && IsReportFileName(entry.name)) total += entry.size;
  }
  return total;
}

ReportBudgetAnswer ReportBudgetTake(const char* stateDir, const char* reportDir, const ReportBudget& budget) {
  CMSioObj state;
  char path[kIoPathSize];
  if (state.SetPath(kReportBudgetFile, stateDir) != 0 || state.GetPath(path) != 0) return kReportNoBudget;
  // A failure here is not checked, because the lock attempt that follows then fails and gives
  // kReportNoBudget.
  if (access(stateDir, F_OK) != 0) (void)MakeParentDirs(path);
  NUFileIO io;
  io.SetRetry(kBudgetLockTries, kBudgetLockWait);
  if (io.LockFileWrite(&state) != 0) return kReportNoBudget;
  io.SetLockHeld(true);
  int rc = io.FileInValue(&state, false);
  // kFioNoFile is the first use, when there is no state file yet, and is treated as an empty
  // state.
  if (rc != 0 && rc != kFioNoFile) return kReportNoBudget;

  const long long minute = static_cast<long long>(ClockNow()) / kSecondsPerMinute;
  const bool sameMinute = RecordNumber(state, "minute") == minute;
  long long count = sameMinute ? RecordNumber(state, "count") : 0;
  bool said = sameMinute && RecordNumber(state, "said") == 1;
  ReportBudgetAnswer answer;
  // With perMinute 60 and count already 60, the report is not written; it is said only if this
  // minute's refusal has not been said yet.
  if (count < budget.perMinute && ReportFilesSize(reportDir) < budget.dirMaxBytes) {
    ++count;
    answer = kReportWrite;
  } else if (!said) {
    said = true;
    answer = kReportSay;
  } else {
    // Nothing changed, so the state is not rewritten.
    return kReportDrop;
  }
  // Old records are cleared so the file holds exactly the three rewritten values.
  state.ClearRecords();
  rc = PutNumber(&state, "minute", minute);
  if (rc == 0) rc = PutNumber(&state, "count", count);
  if (rc == 0) rc = PutNumber(&state, "said", said ? 1 : 0);
  if (rc == 0) rc = io.FileOutValue(&state, true);
  // A report whose count could not be kept is not written.
  return rc == 0 ? answer : kReportNoBudget;
}
