// zemtaadmin's dispatch: the table of sub-commands and the usage texts.
#include "admin/admincommand.h"

#include <cstring>

#include "admin/cleantmp.h"
#include "admin/createdb.h"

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
