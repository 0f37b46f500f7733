// zemtaadmin add-user, delete-user and set-password. Sections: passwords,
// add-user, delete-user, set-password.
#include "admin/adminuser.h"

#include <unicode/utf8.h>

#include <cstring>

#include "admin/admindb.h"
#include "admin/adminpassword.h"
#include "admin/createdb.h"
#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdbpassword.h"
#include "cmsdb/cmsdbuser.h"

namespace {

// ---------------------------------------------------------------- passwords

// A password read for a sub-command, made into its hash at once: the plain
// text is wiped when the object goes (and as soon as the hash is made).
class NewPassword {
 public:
  NewPassword() { hash_[0] = '\0'; }
  // Copying is deleted so the hash lives in one buffer only, the one the destructor wipes.
  NewPassword(const NewPassword&) = delete;
  NewPassword& operator=(const NewPassword&) = delete;
  // The hash is wiped as well, on every way out of the sub-command that owns the object.
  ~NewPassword() { memset(hash_, 0, sizeof hash_); }

  // Reads the password the options name and hashes it: kAdminExitOk, or
  // kAdminExitFailed (said on err).
  int Read(bool fromStdin, const char* passwordFile, const char* command, FILE* err) {
    // One byte over kPasswordMax for the terminator. The plain text lives only in this stack
    // buffer and is wiped below on every outcome, success or failure.
    char password[kPasswordMax + 1] = "";
    int status = kAdminExitOk;
    if (ReadPasswordOption(fromStdin, passwordFile, password, command, err) != 0) {
      status = kAdminExitFailed;
    } else if (password[0] == '\0') {
      // An empty first line is refused here, so no user is given an empty password; the test feeds
      // a file holding only a line break.
      fprintf(err, "zemtaadmin %s: the password is empty\n", command);
      status = kAdminExitFailed;
    } else if (CryptoPasswordHash(password, hash_) != 0) {
      fprintf(err, "zemtaadmin %s: the password could not be hashed (out of memory: Argon2id takes 64 MiB)\n",
              command);
      status = kAdminExitFailed;
    }
    memset(password, 0, sizeof password);
    return status;
  }
  // hash_ starts empty and becomes non-empty only when Read hashes a password. Without
  // --password-stdin or --password-file, add-user never calls Read, so AddUser neither upgrades
  // nor stores a hash.
  bool IsGiven() const { return hash_[0] != '\0'; }
  const char* hash() const { return hash_; }

 private:
  char hash_[kCryptoPasswordHashSize];
};

// An installation made by an earlier version has no table for passwords:
// it gets the tables of this version first (as create-db adds them). Run
// once the command is the share's owner. An exit status.
int UpgradeForPasswords(const char* command, FILE* out, FILE* err) {
  CMSString common;
  // The common database's path is the database directory with the common file's name appended;
  // OrEmpty turns an unset part into an empty string.
  Format(&common, "%s%s", OrEmpty(CMSioObjApp::GetDbDir()), OrEmpty(CMSioObjApp::GetCommonDbName()));
  const int timeout = CMSioObjApp::GetDbTimeout();
  // The configured timeout is multiplied by 1000 into milliseconds, and the bound keeps the
  // product inside an int: 30 gives 30000, while 0, a negative value, or 2000000 and above are
  // passed as 0.
  const int timeoutMs = timeout > 0 && timeout < 2000000 ? timeout * 1000 : 0;
  // An installation that already has the tables says nothing here; an upgraded one is reported on
  // out, which the earlier-installation test expects before the set-password line.
  return UpgradeCommonFile(command, common.GetText(), kSchemaSqlFiles, kSchemaSqlFileCount, timeoutMs, out, err) == 0
             ? kAdminExitOk
             : kAdminExitFailed;
}

// ---------------------------------------------------------------- add-user

constexpr char kAddName[] = "add-user";
// The display name column's width in the sample installation's metadata.
constexpr int kNameMaxCharacters = 64;

// Handed to AddUser as the opaque context of AdminRunOnInstallation. Its pointers refer to argv or
// to locals of RunAddUser, which outlive the run.
struct NewUser {
  const char* name;         // null: none
  const char* login;        // null: none (the directory's placeholder)
  const char* mail;         // null: none
  const NewPassword* password;  // not given: none (no local login)
};

// Pages show the display name and logs may carry it: 1 to
// kNameMaxCharacters characters of UTF-8 without a control character (a
// line break would start a line of its own in a setting file or a log).
bool IsDisplayName(const char* name) {
  // The length is taken in bytes, and U8_NEXT advances i one code point at a time, so the loop
  // counts characters: 64 three-byte characters are 192 bytes and still pass.
  const int32_t length = static_cast<int32_t>(strlen(name));
  int32_t i = 0;
  int characters = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(name, i, length, c);
    // U8_NEXT yields a negative value for an ill-formed sequence (cut, overlong, surrogate), which
    // this same comparison refuses. 0x7F to 0x9F are DEL and the C1 controls.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;  // negative: not UTF-8
    if (++characters > kNameMaxCharacters) return false;
  }
  // An empty name never enters the loop and so is refused.
  return characters > 0;
}

int AddUser(const void* context, FILE* out, FILE* err) {
  const NewUser& given = *static_cast<const NewUser*>(context);
  // Every return before Finish below happens before any row was written.
  AdminDatabase database(kAddName, err);
  int status = database.Open();
  // The password table is added only when a hash will be stored, so add-user without a password
  // leaves an installation made by an earlier version as it was.
  if (status == kAdminExitOk && given.password->IsGiven()) status = UpgradeForPasswords(kAddName, out, err);
  if (status != kAdminExitOk) return status;
  CMSdbUser user;
  // The private database is made from the template together with the insert; the test compares it
  // byte for byte with zemtapri.db.
  user.SetCreatePrivateDatabase(true);
  char id[kDbIdSize] = "";
  int rc = 0;
  // A chain of else-ifs: the first refused value stops the rest and leaves its code in rc, which
  // decides the status handed to Finish below.
  if (given.name != nullptr && (rc = user.SetColumnQuoted(kDbUserNameColumn, given.name)) != 0) {
    database.SayFailure("the display name was not taken", rc);
  } else if (given.login != nullptr && (rc = user.SetColumnQuoted(kDbUserLoginColumn, given.login)) != 0) {
    database.SayFailure("refused --login", rc);
  } else if (given.mail != nullptr && (rc = user.SetColumnQuoted(kDbUserMailColumn, given.mail)) != 0) {
    database.SayFailure("refused --mail", rc);
  } else if ((rc = user.InsertUser(database.db(), kDbUserTableId, id)) != 0) {
    database.SayFailure("no user was added", rc);
  } else if (given.password->IsGiven() &&
             (rc = DbStorePasswordHash(database.db(), id, given.password->hash())) != 0) {
    // InsertUser committed the user with the private database already.
    database.SayFailure("the user was added, but not the password; give it with set-password", rc);
    // The command still fails and out stays empty, so the id of the user that does exist is said
    // on err, ready for a following set-password.
    fprintf(err, "zemtaadmin %s: the new user is %s\n", kAddName, id);
  }
  // Finish gets the failure status whenever any step above set rc, and its result is what the
  // command returns.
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
  // The user's password goes with the user: its table must be there.
  if (status == kAdminExitOk) status = UpgradeForPasswords(kDeleteName, out, err);
  CMSdbUser user;
  // An unknown id fails here with a message naming it, before anything is deleted.
  if (status == kAdminExitOk) status = database.FindUser(&user, id);
  int rc = 0;
  // Short-circuit order: the password row is deleted only after the user row was, and both wait
  // for the same Finish.
  if (status == kAdminExitOk && ((rc = user.DeleteUser(database.db(), kDbUserIdColumn, id)) != 0 ||
                                 (rc = DbDeletePasswordHash(database.db(), id)) != 0)) {
    database.SayFailure("the user was not deleted", rc);
    status = kAdminExitFailed;
  }
  status = database.Finish(status);
  if (status != kAdminExitOk) return status;
  // Said before the file check, so a run that ends failing below has still reported that the row
  // is gone.
  fprintf(out, "%s: deleted user %s\n", kDeleteName, id);
  // The files went with the commit, where a failure is no one's to report.
  CMSString path;
  // FileSizeOf is 0 or more only for a file that is still there. A private file that outlived the
  // commit makes the command fail; when the path cannot be formed, nothing is checked.
  if (CMSioObjApp::GetPrivateDbPath(id, &path) == 0 && FileSizeOf(path.GetText()) >= 0) {
    fprintf(err, "zemtaadmin %s: %s could not be removed\n", kDeleteName, path.GetText());
    return kAdminExitFailed;
  }
  return kAdminExitOk;
}

// ---------------------------------------------------------------- set-password

constexpr char kSetPasswordName[] = "set-password";

struct PasswordChange {
  const char* userId;
  const NewPassword* password;
};

int SetPassword(const void* context, FILE* out, FILE* err) {
  const PasswordChange& change = *static_cast<const PasswordChange*>(context);
  AdminDatabase database(kSetPasswordName, err);
  int status = database.Open();
  // Every set-password stores a hash, so unlike add-user the table is always made sure of first.
  if (status == kAdminExitOk) status = UpgradeForPasswords(kSetPasswordName, out, err);
  if (status != kAdminExitOk) return status;
  CMSdbUser user;
  // The user must exist: an unknown id fails here, and no stored hash changes.
  status = database.FindUser(&user, change.userId);
  int rc = 0;
  // The user's earlier hash is replaced, so the table keeps one row per user, as the test counts.
  if (status == kAdminExitOk && (rc = DbStorePasswordHash(database.db(), change.userId, change.password->hash())) != 0) {
    database.SayFailure("the password was not set", rc);
    status = kAdminExitFailed;
  }
  status = database.Finish(status);
  if (status == kAdminExitOk) fprintf(out, "%s: set the password of user %s\n", kSetPasswordName, change.userId);
  return status;
}

}  // namespace

int RunAddUser(int argc, char** argv, FILE* out, FILE* err) {
  NewPassword password;
  // The three columns start as null, meaning not given; password points at the local above, which
  // outlives AdminRunOnInstallation.
  NewUser given = {nullptr, nullptr, nullptr, &password};
  bool passwordStdin = false;
  const char* passwordFile = nullptr;
  // Each entry binds an option either to a flag or to a string slot; the last field words the
  // argument an option needs.
  const AdminOption options[] = {
      {"--name", nullptr, &given.name, "a display name"},
      {"--login", nullptr, &given.login, "a login id"},
      {"--mail", nullptr, &given.mail, "a mail address"},
      {"--password-stdin", &passwordStdin, nullptr, nullptr},
      {"--password-file", nullptr, &passwordFile, "a file name"},
  };
  const char* programDir = nullptr;
  const int parsed = AdminParseArguments(kAddUserCommand, options, sizeof options / sizeof options[0], argc, argv,
                                         &programDir, out, err);
  // Anything but kAdminParsed (help shown, usage error) is already the exit status.
  if (parsed != kAdminParsed) return parsed;
  if (passwordStdin && passwordFile != nullptr) {
    return AdminUsageError(kAddName, "--password-stdin and --password-file exclude each other", nullptr, err);
  }
  // Checked before the installation is touched, so a refused name never opens the database.
  if (given.name != nullptr && !IsDisplayName(given.name)) {
    fprintf(err, "zemtaadmin %s: refused --name: a display name is 1 to %d characters of UTF-8 text without control "
            "characters\n", kAddName, kNameMaxCharacters);
    return kAdminExitFailed;
  }
  // Read and hashed only when one of the two options names a source, and before
  // AdminRunOnInstallation, which may act as the share's owner.
  if ((passwordStdin || passwordFile != nullptr) &&
      password.Read(passwordStdin, passwordFile, kAddName, err) != kAdminExitOk) {
    return kAdminExitFailed;
  }
  return AdminRunOnInstallation(kAddName, programDir, AddUser, &given, out, err);
}

int RunDeleteUser(int argc, char** argv, FILE* out, FILE* err) {
  const char* userId = nullptr;
  const char* programDir = nullptr;
  // Text that is not a user id is refused here with a usage error, so ids such as ../../x never
  // reach DeleteUser or a path.
  const int parsed =
      AdminParseUserArguments(kDeleteUserCommand, nullptr, 0, argc, argv, &userId, &programDir, out, err);
  if (parsed != kAdminParsed) return parsed;
  // The id itself is the context; DeleteUser casts it back to a string.
  return AdminRunOnInstallation(kDeleteName, programDir, DeleteUser, userId, out, err);
}

int RunSetPassword(int argc, char** argv, FILE* out, FILE* err) {
  const char* passwordFile = nullptr;
  const AdminOption options[] = {{"--password-file", nullptr, &passwordFile, "a file name"}};
  PasswordChange change = {nullptr, nullptr};
  const char* programDir = nullptr;
  const int parsed =
      AdminParseUserArguments(kSetPasswordCommand, options, 1, argc, argv, &change.userId, &programDir, out, err);
  if (parsed != kAdminParsed) return parsed;
  // Read and hashed before the command becomes the share's owner: the file
  // may be the administrator's own.
  NewPassword password;
  // Without --password-file the password comes from standard input: set-password cannot run
  // without one.
  if (password.Read(passwordFile == nullptr, passwordFile, kSetPasswordName, err) != kAdminExitOk) {
    return kAdminExitFailed;
  }
  // Set only after a successful Read, so SetPassword always gets a made hash.
  change.password = &password;
  return AdminRunOnInstallation(kSetPasswordName, programDir, SetPassword, &change, out, err);
}

// help prints the usage text after "usage: zemtaadmin add-user", as the test checks. The limits
// the help names must match kNameMaxCharacters and the password reader's limit.
const AdminCommand kAddUserCommand = {
    kAddName,
    "[--name NAME] [--login ID] [--mail ADDRESS] [--password-stdin | --password-file FILE] PROGRAM_DIR",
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
    "  --password-stdin  the user's login password (zemtalogin.exe, local\n"
    "                    backend) is the first line of standard input (1 to\n"
    "                    255 bytes); kept only as its Argon2id hash\n"
    "  --password-file FILE  ... the first line of FILE\n"
    "                    (never on the command line, where others see it;\n"
    "                    without either, the user has no password)\n"
    "\n"
    "Run it as the web server's user; run as root, it acts as the owner of\n"
    "the installation's share directory.\n",
    RunAddUser,
};

// USER_ID is what add-user printed; its form is checked by AdminParseUserArguments before
// DeleteUser runs.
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

// The replacement and the upgrade the help promises come from DbStorePasswordHash and
// UpgradeForPasswords in SetPassword.
const AdminCommand kSetPasswordCommand = {
    kSetPasswordName,
    "[--password-file FILE] USER_ID PROGRAM_DIR",
    "set a user's login password",
    "Sets the login password of the user USER_ID of the installation in\n"
    "PROGRAM_DIR, with which the user logs in at zemtalogin.exe (the local\n"
    "backend, the default). The password is the first line of standard\n"
    "input (1 to 255 bytes; a trailing CR is dropped), or of FILE:\n"
    "\n"
    "  --password-file FILE  the first line of FILE instead\n"
    "\n"
    "It is never taken from the command line, where other users could read\n"
    "it. Only its Argon2id hash is kept (libsodium, interactive limits), in\n"
    "the table ZEMTATM_PASSWORD of the common database, which an\n"
    "installation made by an earlier version gets first. An earlier password\n"
    "of the user is replaced.\n"
    "\n"
    "Run it as the web server's user; run as root, it acts as the owner of\n"
    "the installation's share directory.\n",
    RunSetPassword,
};
