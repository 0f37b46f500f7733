// zemtaadmin add-user and delete-user. Sections: add-user, delete-user.
#include "admin/adminuser.h"

#include <unicode/utf8.h>

#include <cstring>

#include "admin/admindb.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdbuser.h"

namespace {

// ---------------------------------------------------------------- add-user

constexpr char kAddName[] = "add-user";
// The display name column's width in the sample installation's metadata.
constexpr int kNameMaxCharacters = 64;

struct NewUser {
  const char* name;   // null: none
  const char* login;  // null: none (the directory's placeholder)
  const char* mail;   // null: none
};

// Pages show the display name and logs may carry it: 1 to
// kNameMaxCharacters characters of UTF-8 without a control character (a
// line break would start a line of its own in a setting file or a log).
bool IsDisplayName(const char* name) {
  const int32_t length = static_cast<int32_t>(strlen(name));
  int32_t i = 0;
  int characters = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(name, i, length, c);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;  // negative: not UTF-8
    if (++characters > kNameMaxCharacters) return false;
  }
  return characters > 0;
}

int AddUser(const void* context, FILE* out, FILE* err) {
  const NewUser& given = *static_cast<const NewUser*>(context);
  AdminDatabase database(kAddName, err);
  int status = database.Open();
  if (status != kAdminExitOk) return status;
  CMSdbUser user;
  user.SetCreatePrivateDatabase(true);
  char id[kDbIdSize] = "";
  int rc = 0;
  if (given.name != nullptr && (rc = user.SetColumnQuoted(kDbUserNameColumn, given.name)) != 0) {
    database.SayFailure("the display name was not taken", rc);
  } else if (given.login != nullptr && (rc = user.SetColumnQuoted(kDbUserLoginColumn, given.login)) != 0) {
    database.SayFailure("refused --login", rc);
  } else if (given.mail != nullptr && (rc = user.SetColumnQuoted(kDbUserMailColumn, given.mail)) != 0) {
    database.SayFailure("refused --mail", rc);
  } else if ((rc = user.InsertUser(database.db(), kDbUserTableId, id)) != 0) {
    database.SayFailure("no user was added", rc);
  }
  status = database.Finish(rc == 0 ? kAdminExitOk : kAdminExitFailed);
  // The id alone, for scripts: id=$(zemtaadmin add-user ...)
  if (status == kAdminExitOk) fprintf(out, "%s\n", id);
  return status;
}

// ---------------------------------------------------------------- delete-user

constexpr char kDeleteName[] = "delete-user";

int DeleteUser(const void* context, FILE* out, FILE* err) {
  const char* id = static_cast<const char*>(context);
  AdminDatabase database(kDeleteName, err);
  int status = database.Open();
  if (status != kAdminExitOk) return status;
  CMSdbUser user;
  status = database.FindUser(&user, id);
  int rc = 0;
  if (status == kAdminExitOk && (rc = user.DeleteUser(database.db(), kDbUserIdColumn, id)) != 0) {
    database.SayFailure("the user was not deleted", rc);
    status = kAdminExitFailed;
  }
  status = database.Finish(status);
  if (status != kAdminExitOk) return status;
  fprintf(out, "%s: deleted user %s\n", kDeleteName, id);
  // The files went with the commit, where a failure is no one's to report.
  CMSString path;
  if (CMSioObjApp::GetPrivateDbPath(id, &path) == 0 && FileSizeOf(path.GetText()) >= 0) {
    fprintf(err, "zemtaadmin %s: %s could not be removed\n", kDeleteName, path.GetText());
    return kAdminExitFailed;
  }
  return kAdminExitOk;
}

}  // namespace

int RunAddUser(int argc, char** argv, FILE* out, FILE* err) {
  NewUser given = {nullptr, nullptr, nullptr};
  const AdminOption options[] = {
      {"--name", nullptr, &given.name, "a display name"},
      {"--login", nullptr, &given.login, "a login id"},
      {"--mail", nullptr, &given.mail, "a mail address"},
  };
  const char* programDir = nullptr;
  const int parsed = AdminParseArguments(kAddUserCommand, options, 3, argc, argv, &programDir, out, err);
  if (parsed != kAdminParsed) return parsed;
  if (given.name != nullptr && !IsDisplayName(given.name)) {
    fprintf(err, "zemtaadmin %s: refused --name: a display name is 1 to %d characters of UTF-8 text without control "
            "characters\n", kAddName, kNameMaxCharacters);
    return kAdminExitFailed;
  }
  return AdminRunOnInstallation(kAddName, programDir, AddUser, &given, out, err);
}

int RunDeleteUser(int argc, char** argv, FILE* out, FILE* err) {
  const char* userId = nullptr;
  const char* programDir = nullptr;
  const int parsed =
      AdminParseUserArguments(kDeleteUserCommand, nullptr, 0, argc, argv, &userId, &programDir, out, err);
  if (parsed != kAdminParsed) return parsed;
  return AdminRunOnInstallation(kDeleteName, programDir, DeleteUser, userId, out, err);
}

const AdminCommand kAddUserCommand = {
    kAddName,
    "[--name NAME] [--login ID] [--mail ADDRESS] PROGRAM_DIR",
    "add a user, with the user's private database",
    "Adds a user to the user directory of the installation in PROGRAM_DIR\n"
    "and makes the user's private database (zemtapri<id>.db, a copy of the\n"
    "template zemtapri.db) in the same commit. Says the new user id, alone\n"
    "on its line. Made by create-db, the database files must be there.\n"
    "\n"
    "  --name NAME       the display name, which pages greet the user with:\n"
    "                    1 to 64 characters of UTF-8 text, no control\n"
    "                    characters\n"
    "  --login ID        the login id: letters (stored lower case), digits\n"
    "                    and - . = @ [ ] ^ _ `; unique. Without it the user\n"
    "                    has none.\n"
    "  --mail ADDRESS    the mail address: ASCII, no blank inside, none of\n"
    "                    \" ( ) , : ; < = > [ \\ ] (leading blanks are dropped)\n"
    "\n"
    "Run it as the web server's user; run as root, it acts as the owner of\n"
    "the installation's share directory.\n",
    RunAddUser,
};

const AdminCommand kDeleteUserCommand = {
    kDeleteName,
    "USER_ID PROGRAM_DIR",
    "delete a user with the user's files",
    "Deletes the user USER_ID (12 characters of 0-9 and a-z, as add-user said\n"
    "it) from the installation in PROGRAM_DIR, with the user's private\n"
    "database, the user's directories below the share and the data\n"
    "directory, and the user's attachment files; these go only once the\n"
    "deletion is committed.\n"
    "\n"
    "Run it as the web server's user; run as root, it acts as the owner of\n"
    "the installation's share directory.\n",
    RunDeleteUser,
};
