// zemtaadmin's dispatch: the table of sub-commands and the usage texts.
#include "admin/admincommand.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "admin/adminuser.h"
#include "admin/check.h"
#include "admin/cleantmp.h"
#include "admin/createdb.h"
#include "admin/startsession.h"
#include "cmsbase/cmscheck.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmstext.h"

namespace {

// Every sub-command, in the order the usage text lists them.
const AdminCommand* const kCommands[] = {
    &kCleanTmpCommand,   &kCheckCommand,       &kCreateDbCommand,
    &kAddUserCommand,    &kDeleteUserCommand,  &kSetPasswordCommand, &kStartSessionCommand,
};

// Looks the name up by exact, case-sensitive comparison in table order; nullptr for any name not
// in the table, including option-like ones such as "--clean-tmp", which AdminMain then reports as
// an unknown command.
const AdminCommand* FindCommand(const char* name) {
  for (const AdminCommand* command : kCommands) {
    if (strcmp(command->name, name) == 0) return command;
  }
  return nullptr;
}

// Only these two exact spellings count; anything else starting with '-' is left to the caller's
// option or command lookup.
bool IsHelpOption(const char* arg) { return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0; }

void PrintUsage(FILE* stream) {
  fputs("usage: zemtaadmin COMMAND [ARGS...]\n"
        "       zemtaadmin help COMMAND\n"
        "\n"
        "Maintains an installation of the product; PROGRAM_DIR is the directory\n"
        "of the installed programs (the one holding zemtadata/).\n"
        "\n"
        "Commands:\n",
        stream);
  // %-14s pads each name to 14 columns, so with the two leading spaces and the separating space
  // every summary starts in column 18; "clean-tmp" (9 characters) gets 6 spaces before its
  // summary, which the tests look for.
  for (const AdminCommand* command : kCommands) fprintf(stream, "  %-14s %s\n", command->name, command->summary);
  fputs("\nExit status: 0 done, 1 failed (said on standard error), 2 usage error;\n"
        "check has its own (zemtaadmin help check).\n",
        stream);
}

}  // namespace

void AdminPrintCommandUsage(const AdminCommand& command, FILE* stream) {
  // help is printed as given after a blank line, with no newline added, so each help text carries
  // its own line endings.
  fprintf(stream, "usage: zemtaadmin %s %s\n\n%s", command.name, command.args, command.help);
}

// Every usage error ends with the --help hint and returns kAdminExitUsage, so a sub-command can
// return this call directly.
int AdminUsageError(const char* command, const char* message, const char* argument, FILE* err) {
  if (argument != nullptr)
    fprintf(err, "zemtaadmin %s: %s: %s\n", command, message, argument);
  else
    fprintf(err, "zemtaadmin %s: %s\n", command, message);
  fprintf(err, "Try 'zemtaadmin %s --help'.\n", command);
  return kAdminExitUsage;
}

int AdminParseArguments(const AdminCommand& command, const AdminOption* options, int optionCount, int argc,
                        char** argv, const char** programDir, FILE* out, FILE* err) {
  return AdminParsePositionals(command, options, optionCount, argc, argv, programDir, 1, out, err);
}

int AdminParseUserArguments(const AdminCommand& command, const AdminOption* options, int optionCount, int argc,
                            char** argv, const char** userId, const char** programDir, FILE* out, FILE* err) {
  const char* arguments[2];
  const int parsed = AdminParsePositionals(command, options, optionCount, argc, argv, arguments, 2, out, err);
  if (parsed != kAdminParsed) return parsed;
  // Positionals are filled in order, so a null second slot covers both nothing given and only one
  // argument given; the user id is checked only once both are there.
  if (arguments[1] == nullptr) {
    return AdminUsageError(command.name, "a user id and the program directory are needed", nullptr, err);
  }
  if (!IsUserId(arguments[0])) return AdminUsageError(command.name, "not a user id", arguments[0], err);
  *userId = arguments[0];
  *programDir = arguments[1];
  return kAdminParsed;
}

int AdminParsePositionals(const AdminCommand& command, const AdminOption* options, int optionCount, int argc,
                          char** argv, const char** positional, int count, FILE* out, FILE* err) {
  // Slots not reached stay null, which is how callers see a missing argument.
  for (int p = 0; p < count; ++p) positional[p] = nullptr;
  int given = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Help is honoured wherever it appears before "--", before later words are examined: "-h
    // --bogus" prints the usage and exits 0 rather than reporting the unknown option.
    if (!optionsEnded && IsHelpOption(arg)) {
      AdminPrintCommandUsage(command, out);
      return kAdminExitOk;
    }
    if (!optionsEnded && strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // After "--", and for any word not starting with '-' or the lone "-", the word is positional.
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      if (given == count) {
        return AdminUsageError(command.name, count == 1 ? "one program directory only; also given"
                                                         : "too many arguments; also given",
                               arg, err);
      }
      positional[given++] = arg;
      continue;
    }
    const AdminOption* option = nullptr;
    const char* value = nullptr;
    // A value option matches "--days" exactly or "--days=3"; a flag matches only its exact name,
    // so "--empty=1" is reported as an unknown option.
    for (int o = 0; o < optionCount && option == nullptr; ++o) {
      const size_t length = strlen(options[o].name);
      if (strcmp(arg, options[o].name) == 0) {
        option = &options[o];
      } else if (options[o].value != nullptr && strncmp(arg, options[o].name, length) == 0 && arg[length] == '=') {
        option = &options[o];
        value = arg + length + 1;  // "--days=3"
      }
    }
    if (option == nullptr) return AdminUsageError(command.name, "unknown option", arg, err);
    if (option->value == nullptr) {
      *option->flag = true;
      continue;
    }
    // Without "=", the next word is the value whatever it looks like: "--days -h" takes "-h" as
    // the value instead of printing help.
    if (value == nullptr) {
      if (i + 1 == argc) {
        char message[128];
        snprintf(message, sizeof message, "%s needs %s", option->name, option->valueMeaning);
        return AdminUsageError(command.name, message, nullptr, err);
      }
      value = argv[++i];
    }
    *option->value = value;
  }
  return kAdminParsed;
}

int AdminRunOnInstallation(const char* command, const char* programDir, AdminInstallationWork work,
                           const void* context, FILE* out, FILE* err) {
  if (programDir == nullptr || *programDir == '\0') {
    return AdminUsageError(command, "the program directory is missing", nullptr, err);
  }
  // LoadConfig takes any directory (a missing configuration is no error): a
  // mistyped one would be worked on as an empty installation without a word.
  struct stat st;
  if (stat(programDir, &st) != 0) {
    fprintf(err, "zemtaadmin %s: no program directory %s: %s\n", command, programDir, strerror(errno));
    return kAdminExitFailed;
  }
  if (!S_ISDIR(st.st_mode)) {
    fprintf(err, "zemtaadmin %s: %s is not a directory\n", command, programDir);
    return kAdminExitFailed;
  }
  // Starts as a failure so that a configuration that cannot be read returns kAdminExitFailed
  // without running work.
  int status = kAdminExitFailed;
  const int rc = CMSioObjApp::LoadConfig(programDir);
  if (rc != 0) {
    fprintf(err, "zemtaadmin %s: cannot read the configuration of %s (code %d)\n", command, programDir, rc);
  } else {
    status = work(context, out, err);
  }
  // The configuration is released on both paths, after a failed load as after the work.
  CMSioObjApp::ReleaseConfig();
  return status;
}

bool AdminParseDays(const char* text, int maxDays, int* days) {
  const size_t length = strlen(text);
  // Up to five digits, so atoi stays within 99999 and cannot overflow; a sign, a blank or an empty
  // text is rejected before the bound is checked.
  if (length == 0 || length > 5 || !AllDigits(text, length)) return false;
  const int value = atoi(text);
  if (value > maxDays) return false;
  *days = value;
  return true;
}

int AdminBecomeShareOwner(const char* command, FILE* err) {
  // A caller that is not root keeps its identity; the files it makes are then its own.
  if (geteuid() != 0) return 0;
  const char* share = CMSioObjApp::GetShareDir();
  struct stat st;
  if (share == nullptr || stat(share, &st) != 0) {
    fprintf(err, "zemtaadmin %s: cannot examine the share directory %s: %s (run the command as the web server's user)\n",
            command, share != nullptr ? share : "", strerror(errno));
    return kAdminExitFailed;
  }
  if (st.st_uid == 0) return 0;
  // The server user's own groups too, as a login of that user would have.
  const struct passwd* user = getpwuid(st.st_uid);
  // Supplementary groups and the group must be set while still root, before setuid gives root up;
  // when the owner has no passwd entry the supplementary groups are cleared instead.
  const int groups = user != nullptr ? initgroups(user->pw_name, st.st_gid) : setgroups(0, nullptr);
  // The last test checks that the switch took effect, not only that setuid returned 0.
  if (groups != 0 || setgid(st.st_gid) != 0 || setuid(st.st_uid) != 0 || geteuid() != st.st_uid) {
    fprintf(err, "zemtaadmin %s: cannot act as the owner of %s (user %u): %s\n", command, share,
            static_cast<unsigned>(st.st_uid), strerror(errno));
    return kAdminExitFailed;
  }
  return 0;
}

int AdminMain(int argc, char** argv, FILE* out, FILE* err) {
  if (argc < 2) {
    PrintUsage(err);
    return kAdminExitUsage;
  }
  const char* name = argv[1];
  // "help" alone behaves like --help; with a following word it names the sub-command whose usage
  // to print.
  if (IsHelpOption(name) || (strcmp(name, "help") == 0 && argc == 2)) {
    PrintUsage(out);
    return kAdminExitOk;
  }
  if (strcmp(name, "help") == 0) {
    const AdminCommand* command = FindCommand(argv[2]);
    if (command == nullptr) {
      fprintf(err, "zemtaadmin: unknown command: %s\nTry 'zemtaadmin --help'.\n", argv[2]);
      return kAdminExitUsage;
    }
    AdminPrintCommandUsage(*command, out);
    return kAdminExitOk;
  }
  const AdminCommand* command = FindCommand(name);
  if (command == nullptr) {
    fprintf(err, "zemtaadmin: unknown command: %s\nTry 'zemtaadmin --help'.\n", name);
    return kAdminExitUsage;
  }
  // The sub-command gets argv shifted by one, so its argv[0] is its own name, which
  // AdminParsePositionals skips.
  return command->run(argc - 1, argv + 1, out, err);
}
