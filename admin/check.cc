// zemtaadmin check. Sections: what is said; the file tables; one table's
// directory; the users; the sub-command.
#include "admin/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "admin/admindb.h"
#include "admin/admintree.h"
#include "cmsbase/cmscheck.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbtext.h"
#include "cmsdb/cmsdbuser.h"

namespace {

constexpr char kName[] = "check";
constexpr time_t kSecondsPerMinute = 60;
// The file columns of every data table, in the common file's metadata.
constexpr char kFileColumnsSql[] =
    "select TABLE_ID, NAME_A from ZEMTATM_COLUMN where COLUMN_TYPE in (16, 17) order by TABLE_ID, NAME_A";

// ---------------------------------------------------------------- what is said

struct CheckPass {
  bool repair;
  time_t cutoff;  // with repair, orphans last written at or before this time go
  CheckCounts* counts;
  FILE* out;
  FILE* err;
  bool incomplete;
  const char* fileDir;  // ends with "/"
  int fileDirFd;        // -1 when the file directory does not exist
};

void SayFailure(CheckPass* pass, const char* what, const char* path, int error) {
  fprintf(pass->err, "zemtaadmin %s: %s %s: %s\n", kName, what, path, strerror(error));
  pass->incomplete = true;
}

void SayDbFailure(CheckPass* pass, const char* what, int code, CMSdb* db) {
  fprintf(pass->err, "zemtaadmin %s: %s (code %d", kName, what, code);
  if (db && db->GetErrorCode() != 0) fprintf(pass->err, "; %s", db->GetErrorMessage());
  fputs(")\n", pass->err);
  pass->incomplete = true;
}

void SayNoMemory(CheckPass* pass) {
  fprintf(pass->err, "zemtaadmin %s: out of memory\n", kName);
  pass->incomplete = true;
}

// ---------------------------------------------------------------- the file tables

// The data tables with file columns: table id (key) -> its file columns'
// names joined by "," (value), in table order.
int LoadFileTables(CMSdbSqlite* db, CMSList* tables, CheckPass* pass) {
  CMSdbTable metadata("ZEMTA");
  int rc = metadata.SetSql(kFileColumnsSql);
  if (rc == 0) rc = metadata.Load(db, 0, 0);
  if (rc != 0) {
    SayDbFailure(pass, "cannot read the column metadata ZEMTATM_COLUMN", rc, db);
    return rc;
  }
  CMSString columns;
  CMSString table;
  for (int row = 1; row <= metadata.GetRowCount() + 1; ++row) {
    const char* tableId = nullptr;
    const char* column = nullptr;
    const bool more = row <= metadata.GetRowCount();
    if (more && (metadata.GetValueByName(row, "TABLE_ID", &tableId) != 1 ||
                 metadata.GetValueByName(row, "NAME_A", &column) != 1)) {
      SayDbFailure(pass, "cannot read the column metadata ZEMTATM_COLUMN", kDbNoColumn, nullptr);
      return kDbNoColumn;
    }
    // A table is complete when the next row names another one.
    if (!table.IsEmpty() && (!more || strcmp(table.GetText(), OrEmpty(tableId)) != 0)) {
      if (tables->AddText(table.GetText(), columns.GetText()) != 0) {
        SayNoMemory(pass);
        return kDbNoMemory;
      }
      table.Clear();
      columns.Clear();
    }
    if (!more) break;
    // Both become parts of SQL texts and paths.
    if (!IsTableId(tableId) || !IsSqlName(column)) {
      fprintf(pass->err, "zemtaadmin %s: ZEMTATM_COLUMN names a file column %s of table %s: left out\n", kName,
              OrEmpty(column), OrEmpty(tableId));
      pass->incomplete = true;
      continue;
    }
    if ((table.IsEmpty() && table.SetText(tableId) != 0) || (!columns.IsEmpty() && columns.Append(",") != 0) ||
        columns.Append(column) != 0) {
      SayNoMemory(pass);
      return kDbNoMemory;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- one table's directory

// Opens the table's attachment directory (relative to the file directory,
// "000000000011/" or "user/<id>/000000000021/"), one name at a time and
// never through a link: the descriptor, or -1 (errno ENOENT when some part
// does not exist).
int OpenAttachmentDir(CheckPass* pass, const char* relative) {
  if (pass->fileDirFd < 0) {
    errno = ENOENT;
    return -1;
  }
  int fd = dup(pass->fileDirFd);
  char name[kFileNameMax + 1];
  while (fd >= 0 && *relative) {
    const char* slash = strchr(relative, '/');
    size_t length = slash ? static_cast<size_t>(slash - relative) : strlen(relative);
    if (length == 0 || length > static_cast<size_t>(kFileNameMax)) {
      close(fd);
      errno = EINVAL;
      return -1;
    }
    memcpy(name, relative, length);
    name[length] = '\0';
    const int next = AdminOpenDirectoryAt(fd, name);
    const int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    fd = next;
    relative += length + (slash ? 1 : 0);
  }
  return fd;
}

// Whether the directory of a record's file column holds a file: the record
// directory and the column directory are real directories (not links) and
// the latter is not empty.
bool HasAttachment(int tableFd, const char* tablePath, const char* recordId, const char* column) {
  if (tableFd < 0) return false;
  const int recordFd = AdminOpenDirectoryAt(tableFd, recordId);
  if (recordFd < 0) return false;
  struct stat st;
  const bool isDir = fstatat(recordFd, column, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  close(recordFd);
  CMSString path;
  DirListing entries;
  if (!isDir || AdminJoinDirectory(&path, tablePath, recordId) != 0 || path.Append(column) != 0 ||
      PlatformListDir(path.GetText(), &entries.list) != 0) {
    return false;
  }
  for (const PlatformDirEntry& entry : entries) {
    if (strcmp(entry.name, ".") != 0 && strcmp(entry.name, "..") != 0) return true;
  }
  return false;
}

// The row (1 or more) whose ID is id in rows ordered by ID, or 0.
int FindOwner(CMSdbData* rows, const char* id) {
  int low = 1;
  int high = rows->GetRowCount();
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const char* value = nullptr;
    if (rows->GetValueByName(middle, "ID", &value) != 1) return 0;
    const int order = strcmp(OrEmpty(value), id);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return 0;
}

// An orphan: said, and with repair removed when it is old enough.
void TreatOrphan(CheckPass* pass, int tableFd, const char* tablePath, const char* name, const char* tableName) {
  ++pass->counts->orphans;
  fprintf(pass->out, "orphan %s%s/: no row of %s owns it\n", tablePath, name, tableName);
  if (!pass->repair) return;
  time_t newest = 0;
  if (AdminNewestTime(tableFd, tablePath, name, &newest) != 0) {
    SayFailure(pass, "cannot examine", tablePath, errno);
    return;
  }
  if (newest > pass->cutoff) {
    ++pass->counts->kept;
    fprintf(pass->out, "kept %s%s/: written within the grace period (a request may still own it)\n", tablePath, name);
    return;
  }
  if (AdminRemoveTreeAt(tableFd, tablePath, name) != 0) {
    SayFailure(pass, "cannot remove all of", tablePath, errno);
    return;
  }
  ++pass->counts->removed;
  fprintf(pass->out, "removed %s%s/\n", tablePath, name);
}

// Checks one data table's attachments: rows are its records (of the
// private id's owner) with ID and the file columns, ordered by ID, or null
// when there are none (a user without a private file).
void CheckTableDir(CheckPass* pass, CMSdbData* rows, const char* columns) {
  CMSString tablePath;
  Format(&tablePath, "%s%s", pass->fileDir, rows->GetAttachmentDir());
  if (tablePath.IsEmpty()) {
    SayNoMemory(pass);
    return;
  }
  const int tableFd = OpenAttachmentDir(pass, rows->GetAttachmentDir());
  if (tableFd < 0 && errno != ENOENT) {
    SayFailure(pass, errno == ELOOP || errno == ENOTDIR ? "not a directory (links are not followed):" : "cannot open",
               tablePath.GetText(), errno);
    return;
  }
  // Rows whose file column names a file that is not there.
  for (int row = 1; row <= rows->GetRowCount(); ++row) {
    const char* id = nullptr;
    if (rows->GetValueByName(row, "ID", &id) != 1 || !IsRecordId(id)) continue;
    for (const char* column = columns; *column;) {
      const char* comma = strchr(column, ',');
      CMSString name;
      if (name.SetTextN(column, comma ? static_cast<int>(comma - column) : static_cast<int>(strlen(column))) != 0) {
        SayNoMemory(pass);
        break;
      }
      const char* value = nullptr;
      if (rows->GetValueByName(row, name.GetText(), &value) == 1 && value && *value &&
          !HasAttachment(tableFd, tablePath.GetText(), id, name.GetText())) {
        ++pass->counts->missing;
        fprintf(pass->out, "missing %s%s/%s/: row %s of %s names the file \"%s\"\n", tablePath.GetText(), id,
                name.GetText(), id, rows->GetTableName(), value);
      }
      column = comma ? comma + 1 : "";
    }
  }
  if (tableFd < 0) return;
  // Record directories without a row.
  DirListing entries;
  if (AdminListSorted(tablePath.GetText(), &entries.list) != 0) {
    SayFailure(pass, "cannot list", tablePath.GetText(), errno);
  }
  for (const PlatformDirEntry& entry : entries) {
    if (!IsRecordId(entry.name)) continue;
    struct stat st;
    // A link or file of such a name is none of the layer's.
    if (fstatat(tableFd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (FindOwner(rows, entry.name) == 0)
      TreatOrphan(pass, tableFd, tablePath.GetText(), entry.name, rows->GetTableName());
  }
  close(tableFd);
}

// Loads the rows of table tableId (privateId's, when given) through db and
// checks its directory; without db the table has no rows.
void CheckTable(CheckPass* pass, CMSdbSqlite* db, const char* tableId, const char* columns, const char* privateId) {
  CMSdbData rows("ZEMTA", nullptr, tableId, privateId, privateId ? kDbUserBaseDir : nullptr);
  if (db) {
    CMSString sql;
    Format(&sql, "select ID, %s from %s%s order by ID", columns, rows.GetTableName(),
           privateId ? " where PRIVATE_ID=?" : "");
    const int rc = sql.IsEmpty() ? kDbNoMemory : rows.LoadSql(db, sql.GetText(), nullptr, 0, 0);
    if (rc != 0) {
      CMSString what;
      Format(&what, "cannot read %s%s%s", rows.GetTableName(), privateId ? " of user " : "", OrEmpty(privateId));
      SayDbFailure(pass, what.GetText(), rc, db);
      return;
    }
  }
  CheckTableDir(pass, &rows, columns);
}

// ---------------------------------------------------------------- the users

// Adds to users (keys), in order and once each, the ids of the user
// directory's users and of the directories below the file directory's
// user/ that are user ids.
void CollectUsers(CheckPass* pass, CMSdbSqlite* db, CMSList* users) {
  CMSdbData directory("ZEMTA", nullptr, kDbUserTableId, nullptr, nullptr);
  const int rc = directory.LoadSql(db, "select ID from ZEMTA_TBL000000000011 order by ID", nullptr, 0, 0);
  if (rc != 0) SayDbFailure(pass, "cannot read the user directory ZEMTA_TBL000000000011", rc, db);
  CMSString usersPath;
  DirListing entries;
  const int usersFd = OpenAttachmentDir(pass, kDbUserBaseDir);
  if (usersFd < 0) {
    if (errno != ENOENT) SayFailure(pass, "cannot open", kDbUserBaseDir, errno);
  } else if (AdminJoinDirectory(&usersPath, pass->fileDir, kDbUserBaseDir) != 0) {
    SayNoMemory(pass);
  } else if (AdminListSorted(usersPath.GetText(), &entries.list) != 0) {
    SayFailure(pass, "cannot list", usersPath.GetText(), errno);
  }
  if (usersFd >= 0) close(usersFd);
  // Both lists are sorted: merged in one pass, a user with a row and a
  // directory once.
  const int rows = rc == 0 ? directory.GetRowCount() : 0;
  int row = 1;
  int entry = 0;
  while (row <= rows || entry < entries.list.count) {
    const char* fromTable = nullptr;
    if (row <= rows && directory.GetValueByName(row, "ID", &fromTable) != 1) fromTable = nullptr;
    const PlatformDirEntry* fromDir = entry < entries.list.count ? &entries.list.entries[entry] : nullptr;
    const int order = row > rows ? 1 : !fromDir ? -1 : strcmp(OrEmpty(fromTable), fromDir->name);
    const char* next = order <= 0 ? fromTable : (fromDir->isDir ? fromDir->name : nullptr);
    if (order <= 0) ++row;
    if (order >= 0) ++entry;
    if (IsUserId(next) && users->AddText(next, nullptr) != 0) {
      SayNoMemory(pass);
      return;
    }
  }
}

// Checks the private file tables (key: table id, value: its file columns)
// of user: through the user's own file, or, when the user has none, as
// tables without rows.
void CheckUser(CheckPass* pass, const char* user, CMSList* privateTables) {
  CMSString path;
  if (CMSioObjApp::GetPrivateDbPath(user, &path) != 0) {
    SayNoMemory(pass);
    return;
  }
  CMSdbSqlite db(CMSioObjApp::GetRetryCount(), CMSioObjApp::GetRetryWait());
  CMSdbSqlite* opened = nullptr;
  // SQLite would make an empty file in place of a missing one.
  if (FileSizeOf(path.GetText()) > 0) {
    db.SetTraceFile(OrEmpty(CMSioObjApp::GetSqlLogName()));
    const int rc = db.Open(CMSioObjApp::GetDbDir(), CMSioObjApp::GetFileDir(), CMSioObjApp::GetPrivateTableMap(user),
                           nullptr, CMSioObjApp::GetDbTimeout());
    if (rc != 0) {
      CMSString what;
      Format(&what, "cannot open the database %s", path.GetText());
      SayDbFailure(pass, what.GetText(), rc, &db);
      return;
    }
    opened = &db;
  }
  for (int i = 0; i < privateTables->Count(); ++i) {
    const char* tableId = nullptr;
    void* columns = nullptr;
    if (privateTables->KeyAt(i, &tableId) == 0 && privateTables->DataAt(i, &columns) == 0) {
      CheckTable(pass, opened, tableId, static_cast<const char*>(columns), user);
    }
  }
}

}  // namespace

int CheckAttachments(CMSdbSqlite* db, bool repair, time_t graceCutoff, CheckCounts* counts, FILE* out, FILE* err) {
  CheckPass pass = {repair, graceCutoff, counts, out, err, false, OrEmpty(CMSioObjApp::GetFileDir()), -1};
  // The file directory itself may be a link: the configuration names it.
  pass.fileDirFd = open(pass.fileDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pass.fileDirFd < 0 && errno != ENOENT) SayFailure(&pass, "cannot open the file directory", pass.fileDir, errno);
  CMSList tables(8);
  CMSList privateTables(8);
  if (!pass.incomplete && LoadFileTables(db, &tables, &pass) == 0) {
    for (int i = 0; i < tables.Count(); ++i) {
      const char* tableId = nullptr;
      void* data = nullptr;
      if (tables.KeyAt(i, &tableId) != 0 || tables.DataAt(i, &data) != 0) continue;
      const char* columns = static_cast<const char*>(data);
      if (!CMSioObjApp::IsPrivateTable(tableId)) {
        CheckTable(&pass, db, tableId, columns, nullptr);
      } else if (privateTables.AddText(tableId, columns) != 0) {
        SayNoMemory(&pass);
      }
    }
    CMSList users(64);
    if (privateTables.Count() > 0) CollectUsers(&pass, db, &users);
    for (int i = 0; i < users.Count(); ++i) {
      const char* user = nullptr;
      if (users.KeyAt(i, &user) == 0) CheckUser(&pass, user, &privateTables);
    }
  }
  if (pass.fileDirFd >= 0) close(pass.fileDirFd);
  if (pass.incomplete) return kCheckFailed;
  const int left = counts->orphans - counts->removed + counts->missing;
  return left > 0 ? kCheckFound : kCheckClean;
}

// ---------------------------------------------------------------- the sub-command

namespace {

struct CheckRequest {
  bool repair = false;
  int graceMinutes = kCheckDefaultGraceMinutes;
  bool ran = false;  // the installation was loaded and the check began
};

int CheckInstallation(const void* context, FILE* out, FILE* err) {
  CheckRequest* request = static_cast<CheckRequest*>(const_cast<void*>(context));
  request->ran = true;
  AdminDatabase database(kName, err);
  if (database.Open() != kAdminExitOk) return kCheckFailed;
  CheckCounts counts;
  const time_t cutoff = time(nullptr) - static_cast<time_t>(request->graceMinutes) * kSecondsPerMinute;
  const int status = CheckAttachments(database.db(), request->repair, cutoff, &counts, out, err);
  // Nothing is written: the reads end without a commit.
  (void)database.Finish(kCheckFailed);
  if (request->repair) {
    fprintf(out,
            "%s: %d orphan director%s (%d removed, %d kept within the grace period of %d minute(s)), %d missing "
            "attachment(s) in %s\n",
            kName, counts.orphans, counts.orphans == 1 ? "y" : "ies", counts.removed, counts.kept,
            request->graceMinutes, counts.missing, OrEmpty(CMSioObjApp::GetFileDir()));
  } else {
    fprintf(out, "%s: %d orphan director%s, %d missing attachment(s) in %s\n", kName, counts.orphans,
            counts.orphans == 1 ? "y" : "ies", counts.missing, OrEmpty(CMSioObjApp::GetFileDir()));
  }
  return status;
}

}  // namespace

int RunCheck(int argc, char** argv, FILE* out, FILE* err) {
  const char* programDir = nullptr;
  const char* graceText = nullptr;
  CheckRequest request;
  const AdminOption options[] = {{"--repair", &request.repair, nullptr, nullptr},
                                 {"--grace", nullptr, &graceText, "a number of minutes"}};
  const int parsed = AdminParseArguments(kCheckCommand, options, 2, argc, argv, &programDir, out, err);
  if (parsed == kAdminExitOk) return kCheckClean;  // the usage was asked for
  if (parsed != kAdminParsed) return kCheckFailed;
  if (graceText != nullptr && !AdminParseDays(graceText, kCheckMaxGraceMinutes, &request.graceMinutes)) {
    (void)AdminUsageError(kName, "--grace takes a number of minutes from 0 to 99999, not", graceText, err);
    return kCheckFailed;
  }
  const int status = AdminRunOnInstallation(kName, programDir, CheckInstallation, &request, out, err);
  // The installation could not be loaded: the check did not run.
  return request.ran ? status : kCheckFailed;
}

const AdminCommand kCheckCommand = {
    kName,
    "[--repair] [--grace MINUTES] PROGRAM_DIR",
    "find attachment directories without records, and records without files",
    "Compares the attachment files of the installation in PROGRAM_DIR (its file\n"
    "directory, zemtafile/ or the configuration's dbdirfile) with the records of\n"
    "every data table with file columns, in the common database and in each\n"
    "user's private database, and prints:\n"
    "  orphan DIR/    a record directory no row owns (left by a request that\n"
    "                 was killed before its commit);\n"
    "  missing DIR/   the directory of a row's file column is missing or empty.\n"
    "Then a count. Only directories named as record ids are looked at, and\n"
    "symbolic links are never followed.\n"
    "\n"
    "  --repair       remove the orphan directories last written before the\n"
    "                 grace period (each is printed as removed or kept);\n"
    "                 missing files are only reported\n"
    "  --grace M      the grace period in minutes (0 to 99999; default 60): a\n"
    "                 younger orphan may belong to a request still running\n"
    "\n"
    "Exit status: 0 nothing found (with --repair: nothing left), 1 orphans or\n"
    "missing files remain, 2 the check could not run or not everything could\n"
    "be examined (said on standard error). Run it as the web server's user or\n"
    "as root (it then acts as the owner of the share directory).\n",
    RunCheck,
};
