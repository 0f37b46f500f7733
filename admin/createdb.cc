// zemtaadmin create-db. Sections: cleanup on signals, one database file, the
// installation's files, the sub-command.
#include "admin/createdb.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/fileutil.h"

namespace {

constexpr char kName[] = "create-db";
constexpr int kPathSize = kFilePathMax + 1;
constexpr char kTempSuffix[] = ".XXXXXX";  // mkstemp's pattern
constexpr char kJournalSuffix[] = "-journal";

// ---------------------------------------------------------------- cleanup on signals

// The temporary file being built and its rollback journal, removed when a
// signal ends the command in the middle of a build. Written only while
// g_tempArmed is 0, so the handler never sees half a path.
char g_tempPath[kPathSize];
char g_tempJournal[kPathSize + sizeof kJournalSuffix];
volatile sig_atomic_t g_tempArmed = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTempAndDie(int signalNumber) {
  if (g_tempArmed) {
    unlink(g_tempJournal);
    unlink(g_tempPath);
  }
  // Ends the process the way the signal would have, for whoever waits on it.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// While it lives, the signals that end the command remove the temporary file
// first. An instance per build: a second command of the same process (the
// tests) starts with the handlers it had.
class TempFileGuard {
 public:
  TempFileGuard() {
    struct sigaction action = {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kCleanupSignals / sizeof kCleanupSignals[0]; ++i) {
      sigaction(kCleanupSignals[i], &action, &saved_[i]);
    }
  }
  ~TempFileGuard() {
    Remove();
    for (size_t i = 0; i < sizeof kCleanupSignals / sizeof kCleanupSignals[0]; ++i) {
      sigaction(kCleanupSignals[i], &saved_[i], nullptr);
    }
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  // A temporary file for path in its directory, made with the mode SQLite
  // gives a new database (0666 less the umask; mkstemp alone would leave it
  // to its owner only): true, or false with errno.
  bool Make(const char* path) {
    g_tempArmed = 0;
    // "dir/.zemtacom.db.XXXXXX": hidden, beside the real name.
    const char* slash = strrchr(path, '/');
    const int dirLength = slash ? static_cast<int>(slash - path + 1) : 0;
    const int length = snprintf(g_tempPath, sizeof g_tempPath, "%.*s.%s%s", dirLength, path, path + dirLength,
                                kTempSuffix);
    if (length < 0 || length >= kPathSize) {
      errno = ENAMETOOLONG;
      return false;
    }
    int fd = mkstemp(g_tempPath);
    if (fd < 0) return false;
    snprintf(g_tempJournal, sizeof g_tempJournal, "%s%s", g_tempPath, kJournalSuffix);
    g_tempArmed = 1;
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
      int chmodErrno = errno;
      close(fd);
      errno = chmodErrno;
      return false;
    }
    close(fd);
    return true;
  }
  const char* path() const { return g_tempPath; }
  // Removes the temporary file and its journal, if any.
  void Remove() {
    if (!g_tempArmed) return;
    g_tempArmed = 0;
    unlink(g_tempJournal);
    unlink(g_tempPath);
  }

 private:
  struct sigaction saved_[sizeof kCleanupSignals / sizeof kCleanupSignals[0]];
};

// ---------------------------------------------------------------- one database file

// The SQL of one file: the schema files run in order inside one transaction,
// after attaching the common file when attachCommon is set.
struct FileRecipe {
  const char* attachCommon;   // path of the common file, or null
  const char* const* files;   // schema file names, ending with null
};

void SayFailure(FILE* err, const char* format, const char* path, const char* detail) {
  fprintf(err, "zemtaadmin %s: ", kName);
  fprintf(err, format, path);
  if (detail != nullptr) fprintf(err, ": %s", detail);
  fputc('\n', err);
}

// An existing file at path is kept; one of size 0, or anything but a file,
// is refused. 0 with *exists, or kCreateDbFailed (said on err).
int CheckExisting(const char* path, bool* exists, FILE* err) {
  struct stat st;
  *exists = false;
  if (lstat(path, &st) != 0) {
    if (errno == ENOENT) return 0;
    SayFailure(err, "cannot examine %s", path, strerror(errno));
    return kCreateDbFailed;
  }
  // A link counts for what it leads to, as SQLite opens it.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    SayFailure(err, "%s exists but is not a file", path, nullptr);
    return kCreateDbFailed;
  }
  if (st.st_size == 0) {
    SayFailure(err, "%s exists but is empty; remove it and run again", path, nullptr);
    return kCreateDbFailed;
  }
  *exists = true;
  return 0;
}

// Runs the recipe on the open, empty database db: 0, or kCreateDbFailed with
// SQLite's message said on err for path. The caller's close rolls back what
// a failure left open.
int RunRecipe(sqlite3* db, const FileRecipe& recipe, const CreateDbPlan& plan, const char* path, FILE* err) {
  int rc = SQLITE_OK;
  if (recipe.attachCommon != nullptr) {
    // Bound, not quoted into the text: the directory may hold any character.
    // ATTACH can't run inside a transaction, so it comes first.
    sqlite3_stmt* attach = nullptr;
    rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS common", -1, &attach, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(attach, 1, recipe.attachCommon, -1, SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(attach) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    sqlite3_finalize(attach);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const char* const* name = recipe.files; rc == SQLITE_OK && *name != nullptr; ++name) {
    const char* sql = FindSchemaSql(plan.schema, plan.schemaCount, *name);
    if (sql == nullptr) {
      fprintf(err, "zemtaadmin %s: building %s failed: the schema file %s is not built into the command\n", kName,
              path, *name);
      return kCreateDbFailed;
    }
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      fprintf(err, "zemtaadmin %s: building %s failed in %s: %s\n", kName, path, *name, sqlite3_errmsg(db));
      return kCreateDbFailed;
    }
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && recipe.attachCommon != nullptr) {
    rc = sqlite3_exec(db, "DETACH DATABASE common", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    SayFailure(err, "building %s failed", path, sqlite3_errmsg(db));
    return kCreateDbFailed;
  }
  return 0;
}

// Builds path from the recipe under a temporary name and links it into place;
// the link fails rather than replace a file another run put there meanwhile.
int BuildFile(const char* path, const FileRecipe& recipe, const CreateDbPlan& plan, FILE* out, FILE* err) {
  TempFileGuard temp;
  if (!temp.Make(path)) {
    SayFailure(err, "cannot create a temporary file for %s", path, strerror(errno));
    return kCreateDbFailed;
  }
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE: the file is the one just made, and an
  // attached common file that vanished is not made empty either.
  int rc = sqlite3_open_v2(temp.path(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    SayFailure(err, "building %s failed", path, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return kCreateDbFailed;
  }
  sqlite3_busy_timeout(db, plan.busyTimeoutMs);
  int status = RunRecipe(db, recipe, plan, path, err);
  if (sqlite3_close(db) != SQLITE_OK && status == 0) {
    SayFailure(err, "building %s failed: the database could not be closed", path, nullptr);
    status = kCreateDbFailed;
  }
  if (status != 0) return status;  // the guard removes the temporary file
  if (link(temp.path(), path) == 0) {
    fprintf(out, "%s: created %s\n", kName, path);
  } else if (errno == EEXIST) {
    fprintf(out, "%s: kept %s (made by another run meanwhile)\n", kName, path);
  } else {
    SayFailure(err, "cannot create %s", path, strerror(errno));
    return kCreateDbFailed;
  }
  return 0;
}

// ---------------------------------------------------------------- the installation's files

// Makes dir (ending with "/") and the directories above it when missing:
// 0, or kCreateDbFailed (said on err).
int MakeDbDir(const char* dir, FILE* err) {
  if (MakeParentDirs(dir) != 0 && errno != EEXIST) {
    SayFailure(err, "cannot create the database directory %s", dir, strerror(errno));
    return kCreateDbFailed;
  }
  struct stat st;
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    SayFailure(err, "cannot create the database directory %s", dir, "a file is in its place");
    return kCreateDbFailed;
  }
  return 0;
}

}  // namespace

int CreateDatabaseFiles(const CreateDbPlan& plan, FILE* out, FILE* err) {
  if (MakeDbDir(plan.dbDir, err) != 0) return kCreateDbFailed;
  char common[kPathSize];
  char dbTemplate[kPathSize];
  if (snprintf(common, sizeof common, "%s%s", plan.dbDir, plan.commonName) >= kPathSize ||
      snprintf(dbTemplate, sizeof dbTemplate, "%s%s", plan.dbDir, plan.templateName) >= kPathSize) {
    SayFailure(err, "the database directory's name is too long: %s", plan.dbDir, nullptr);
    return kCreateDbFailed;
  }
  static const char* const kCommonFiles[] = {"columns.sql", "zemtacom.sql", kCommonUpgradeSql, "zemtacom-sample.sql",
                                             nullptr};
  static const char* const kCommonEmptyFiles[] = {"columns.sql", "zemtacom.sql", kCommonUpgradeSql, nullptr};
  static const char* const kTemplateFiles[] = {"columns.sql", "zemtapri.sql", "zemtapri-columns.sql", nullptr};
  const FileRecipe commonRecipe = {nullptr, plan.sample ? kCommonFiles : kCommonEmptyFiles};
  const FileRecipe templateRecipe = {common, kTemplateFiles};

  struct {
    const char* path;
    const FileRecipe* recipe;
  } const files[] = {{common, &commonRecipe}, {dbTemplate, &templateRecipe}};
  bool commonKept = false;
  for (const auto& file : files) {
    bool exists = false;
    if (CheckExisting(file.path, &exists, err) != 0) return kCreateDbFailed;
    if (exists) {
      fprintf(out, "%s: kept %s\n", kName, file.path);
      commonKept = commonKept || file.recipe == &commonRecipe;
    } else if (BuildFile(file.path, *file.recipe, plan, out, err) != 0) {
      return kCreateDbFailed;
    }
  }
  // A common file of an earlier version gets the tables added since; last,
  // so that a file in use delays nothing else.
  if (commonKept && UpgradeCommonFile(kName, common, plan.schema, plan.schemaCount, plan.busyTimeoutMs, out, err) != 0) {
    return kCreateDbFailed;
  }
  return 0;
}

int UpgradeCommonFile(const char* command, const char* path, const SchemaSqlFile* schema, int schemaCount,
                      int busyTimeoutMs, FILE* out, FILE* err) {
  const char* sql = FindSchemaSql(schema, schemaCount, kCommonUpgradeSql);
  if (sql == nullptr) {
    fprintf(err, "zemtaadmin %s: upgrading %s failed: the schema file %s is not built into the command\n", command,
            path, kCommonUpgradeSql);
    return kCreateDbFailed;
  }
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE: a missing common file is create-db's to make.
  int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr);
  // PRAGMA schema_version counts the changes of the schema: a second run
  // changes nothing and says nothing.
  auto schemaVersion = [db]() {
    sqlite3_stmt* statement = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      version = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return version;
  };
  int before = -1;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, busyTimeoutMs);
    before = schemaVersion();
    // Each statement on its own: one that finds its table there only
    // reads, so requests and other runs using the file wait for nothing.
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    fprintf(err, "zemtaadmin %s: upgrading %s failed: %s\n", command, path,
            db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return kCreateDbFailed;
  }
  const int after = schemaVersion();
  sqlite3_close(db);
  if (after != before) fprintf(out, "%s: upgraded %s (added the tables of this version)\n", command, path);
  return 0;
}

// ---------------------------------------------------------------- the sub-command

namespace {

// After the configuration is loaded: the plan from it (*context, a bool:
// with the sample rows), and the files.
int CreateForInstallation(const void* context, FILE* out, FILE* err) {
  const bool sample = *static_cast<const bool*>(context);
  CMSString templatePath;
  const char* dbDir = CMSioObjApp::GetDbDir();
  const char* commonName = CMSioObjApp::GetCommonDbName();
  if (dbDir == nullptr || *dbDir == '\0' || commonName == nullptr ||
      CMSioObjApp::GetPrivateDbTemplatePath(&templatePath) != 0) {
    fprintf(err, "zemtaadmin %s: out of memory\n", kName);
    return kAdminExitFailed;
  }
  CreateDbPlan plan;
  plan.dbDir = dbDir;
  plan.commonName = commonName;
  // The template's name as the configuration makes it: its path less the directory.
  plan.templateName = templatePath.GetText() + strlen(dbDir);
  plan.sample = sample;
  const int timeout = CMSioObjApp::GetDbTimeout();
  plan.busyTimeoutMs = timeout > 0 && timeout < INT_MAX / 1000 ? timeout * 1000 : 0;
  return CreateDatabaseFiles(plan, out, err) == 0 ? kAdminExitOk : kAdminExitFailed;
}

}  // namespace

int RunCreateDb(int argc, char** argv, FILE* out, FILE* err) {
  const char* programDir = nullptr;
  bool empty = false;
  const AdminOption options[] = {{"--empty", &empty, nullptr, nullptr}};
  const int parsed = AdminParseArguments(kCreateDbCommand, options, 1, argc, argv, &programDir, out, err);
  if (parsed != kAdminParsed) return parsed;
  const bool sample = !empty;
  return AdminRunOnInstallation(kName, programDir, CreateForInstallation, &sample, out, err);
}

const AdminCommand kCreateDbCommand = {
    kName,
    "[--empty] PROGRAM_DIR",
    "create the missing database files from the schema",
    "Creates the database files of the installation in PROGRAM_DIR that are\n"
    "missing, in its database directory (zemtadata/share/db/, or as moved by\n"
    "PROGRAM_DIR/zemtasharepath or the configuration's dbdirdata):\n"
    "  zemtacom.db   the common file, with the sample installation's rows\n"
    "                (column names, views) unless --empty;\n"
    "  zemtapri.db   the template of the users' private files, with the\n"
    "                column metadata of the common file.\n"
    "A file that exists is kept, except that a common file of an earlier\n"
    "version gets the tables added since (the login passwords'), so a second\n"
    "run does nothing; one that is empty or not a file is refused. Each file\n"
    "is built under a temporary name and appears only when complete. The\n"
    "schema is built into the command.\n"
    "\n"
    "  --empty    the structure only, without the sample rows\n"
    "\n"
    "Run it as the user the web server runs the programs as, so that the\n"
    "files belong to that user.\n",
    RunCreateDb,
};
