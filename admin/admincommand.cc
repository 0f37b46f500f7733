// zemtaadmin's dispatch: the table of sub-commands and the usage texts.
#include "admin/admincommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "admin/cleantmp.h"
#include "admin/createdb.h"
#include "cmsbase/cmsioobjapp.h"

namespace {

// Every sub-command, in the order the usage text lists them.
const AdminCommand* const kCommands[] = {
    &kCleanTmpCommand,
    &kCreateDbCommand,
};

const AdminCommand* FindCommand(const char* name) {
  for (const AdminCommand* command : kCommands) {
    if (strcmp(command->name, name) == 0) return command;
  }
  return nullptr;
}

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
  for (const AdminCommand* command : kCommands) fprintf(stream, "  %-12s %s\n", command->name, command->summary);
  fputs("\nExit status: 0 done, 1 failed (said on standard error), 2 usage error.\n", stream);
}

}  // namespace

void AdminPrintCommandUsage(const AdminCommand& command, FILE* stream) {
  fprintf(stream, "usage: zemtaadmin %s %s\n\n%s", command.name, command.args, command.help);
}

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
  *programDir = nullptr;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && IsHelpOption(arg)) {
      AdminPrintCommandUsage(command, out);
      return kAdminExitOk;
    }
    if (!optionsEnded && strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      if (*programDir != nullptr) {
        return AdminUsageError(command.name, "one program directory only; also given", arg, err);
      }
      *programDir = arg;
      continue;
    }
    const AdminOption* option = nullptr;
    const char* value = nullptr;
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
  int status = kAdminExitFailed;
  const int rc = CMSioObjApp::LoadConfig(programDir);
  if (rc != 0) {
    fprintf(err, "zemtaadmin %s: cannot read the configuration of %s (code %d)\n", command, programDir, rc);
  } else {
    status = work(context, out, err);
  }
  CMSioObjApp::ReleaseConfig();
  return status;
}

int AdminMain(int argc, char** argv, FILE* out, FILE* err) {
  if (argc < 2) {
    PrintUsage(err);
    return kAdminExitUsage;
  }
  const char* name = argv[1];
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
  return command->run(argc - 1, argv + 1, out, err);
}
