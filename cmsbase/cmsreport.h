/// \file
/// Error report files ("err" + command + ".<digits>.txt", one per failed
/// request, in the share's "tmp/" or a user's "tmp/"): their names, the size
/// a directory holds of them, and their budget. The budget allows at most a
/// number of reports per minute across all processes of the installation,
/// and none while the report directory already holds a given size of them;
/// past it a report is said once per minute on standard error (the web
/// server's error log) and otherwise dropped, so that no run of failing
/// requests can fill the disk.
///
/// Every request is its own process: the count of the current minute and
/// whether this minute's refusal was said yet live in the setting file
/// "zemtareport" in the share's "tmp/", read and rewritten under the
/// exclusive lock of NUFileIO (its lock file "zemtareport.lk" beside it):
///
/// \verbatim
///   minute=29481234     the minute (ClockNow() / 60)
///   count=17            reports written in that minute
///   said=0              1 once a refusal was said in that minute
/// \endverbatim
///
/// Plain functions; single-threaded.
#ifndef CMSBASE_CMSREPORT_H
#define CMSBASE_CMSREPORT_H

#include <cstdint>

constexpr long kReportPerMinuteDefault = 60;     ///< "reportperminute"
constexpr long kReportDirMaxKiBDefault = 16384;  ///< "reportdirmax": 16 MiB of reports
constexpr char kReportBudgetFile[] = "zemtareport";  ///< the budget's setting file in the share's "tmp/"

/// "err.123456784711.txt", "errsave.12.txt" -> true; "err.txt", "err1.txt" -> false.
bool IsReportFileName(const char* name);

/// The bytes of the report files directly in dir; 0 when it can't be listed.
int64_t ReportFilesSize(const char* dir);

/// What ReportBudgetTake allows.
enum ReportBudgetAnswer {
  kReportWrite = 0,     ///< within the budget: write the report file
  kReportSay = 1,       ///< over it, the first time this minute: say it on standard error
  kReportDrop = 2,      ///< over it, already said this minute: drop it
  kReportNoBudget = 3,  ///< the budget's state can't be locked, read or written: say it
};

/// The budget of report files, from the settings "reportperminute" and
/// "reportdirmax".
struct ReportBudget {
  long perMinute;       ///< report files per minute, all processes together
  int64_t dirMaxBytes;  ///< no report file while the directory holds this many bytes of them
};

/// Takes one report from the budget kept in stateDir (the share's "tmp/",
/// ending in "/", made when missing) for a report into reportDir. When the
/// state can't be locked, read or written (error log entries say why) the
/// answer is kReportNoBudget: no file is written whose count nobody kept,
/// and the report is not lost either.
ReportBudgetAnswer ReportBudgetTake(const char* stateDir, const char* reportDir, const ReportBudget& budget);

#endif
