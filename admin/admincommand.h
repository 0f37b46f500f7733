// zemtaadmin: the administrator's command for an installation, run by hand,
// from cron or from a systemd timer. One executable; the first argument names
// the sub-command, which takes the rest. Adding a sub-command is one entry in
// the table of admincommand.cc and a run function of its own module.
// Messages go to the given streams (out: what was done, err: failures and
// usage errors); nothing is kept between calls. Single-threaded.
#ifndef ADMIN_ADMINCOMMAND_H
#define ADMIN_ADMINCOMMAND_H

#include <cstdio>

// Exit statuses of the command and of every sub-command.
constexpr int kAdminExitOk = 0;
constexpr int kAdminExitFailed = 1;  // the work could not be done (or not all of it)
constexpr int kAdminExitUsage = 2;   // the arguments were not understood

// A sub-command's entry point: argv[0] is the sub-command's name, the rest its
// arguments. Returns one of the exit statuses above.
using AdminRunFunction = int (*)(int argc, char** argv, FILE* out, FILE* err);

struct AdminCommand {
  const char* name;     // "clean-tmp"
  const char* args;     // the synopsis after the name: "[--days N] PROGRAM_DIR"
  const char* summary;  // one line for the command's usage text
  const char* help;     // the sub-command's own usage text, after the synopsis
  AdminRunFunction run;
};

// Runs the command line argv[0..argc): "zemtaadmin COMMAND ARGS...",
// "zemtaadmin --help", "zemtaadmin help COMMAND", "zemtaadmin COMMAND --help".
[[nodiscard]] int AdminMain(int argc, char** argv, FILE* out, FILE* err);

// The sub-command's usage: "usage: zemtaadmin NAME ARGS" and its help text.
void AdminPrintCommandUsage(const AdminCommand& command, FILE* stream);
// For sub-commands: says a usage error on err with the hint to --help and
// returns kAdminExitUsage.
int AdminUsageError(const char* command, const char* message, const char* argument, FILE* err);

// An option of a sub-command: a flag ("--empty") or one with a value
// ("--days N" or "--days=N").
struct AdminOption {
  const char* name;          // "--days"
  bool* flag;                // set when the flag is given; null for an option with a value
  const char** value;        // receives the value; null for a flag
  const char* valueMeaning;  // for the usage error of a missing value: "a number of days"
};
// Result of AdminParseArguments when the sub-command goes on.
constexpr int kAdminParsed = -1;
// For sub-commands "NAME [OPTIONS] PROGRAM_DIR": sets the options given in
// argv[1..argc) and *programDir (null when missing); "--" ends the options,
// "--help" or "-h" prints the usage. kAdminParsed, or an exit status: 0
// after the usage, kAdminExitUsage for an unknown option, a missing value or
// a second directory (said on err).
int AdminParseArguments(const AdminCommand& command, const AdminOption* options, int optionCount, int argc,
                        char** argv, const char** programDir, FILE* out, FILE* err);
// The same for sub-commands "NAME [OPTIONS] ARG... PROGRAM_DIR" with count
// arguments: positional[0..count) receive them in order (null when
// missing); one more is a usage error.
int AdminParsePositionals(const AdminCommand& command, const AdminOption* options, int optionCount, int argc,
                          char** argv, const char** positional, int count, FILE* out, FILE* err);

// The same for sub-commands "NAME [OPTIONS] USER_ID PROGRAM_DIR", which
// also say on err when either is missing or the user id is not one.
int AdminParseUserArguments(const AdminCommand& command, const AdminOption* options, int optionCount, int argc,
                            char** argv, const char** userId, const char** programDir, FILE* out, FILE* err);

// A number of days as options and settings give it, from 0 to maxDays
// decimal digits only: true and *days.
bool AdminParseDays(const char* text, int maxDays, int* days);

// A sub-command's work on a loaded installation: an exit status.
using AdminInstallationWork = int (*)(const void* context, FILE* out, FILE* err);
// For sub-commands: loads the configuration of the installation in
// programDir, runs work(context, out, err) and releases the configuration.
// Returns work's status; kAdminExitUsage when programDir is missing or "";
// kAdminExitFailed (said on err) when it is no directory or its configuration
// can't be read.
int AdminRunOnInstallation(const char* command, const char* programDir, AdminInstallationWork work,
                           const void* context, FILE* out, FILE* err);

// For sub-commands whose files the web server must use (databases,
// sessions), on a loaded installation: run as root, the command becomes the
// owner (user and group) of the share directory before it makes any file,
// so that everything it makes belongs to the server's user as if that user
// had run it. Not root, or a share that root owns: nothing changes. 0, or
// kAdminExitFailed (said on err) when the share can't be examined or the
// switch fails.
int AdminBecomeShareOwner(const char* command, FILE* err);

#endif
