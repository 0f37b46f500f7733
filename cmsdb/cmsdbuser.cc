// Sections: column rules, reading, inserting, deleting, the user's files.
#include "cmsdb/cmsdbuser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtext.h"
#include "tmcom/mailaddress.h"

// The user directory's entries carry its class name as source name.
#define USER_LOG(fmt, ...) CMS_ERROR_LOG_AS("CMSdbUser", fmt, ##__VA_ARGS__)

CMSdbUser::CMSdbUser()
    : CMSdbData("ZEMTA", nullptr, kDbUserTableId, nullptr, nullptr), createPrivateDb_(0), loginIdColumn_(-1) {}

// --- Column rules ---

// SQLite takes column names in any letter case: so do the rules, or
// "col000000002" would store a login id past them.
int CMSdbUser::SetColumnQuoted(const char* name, const char* value) {
  int rc;
  if (EqualIgnoringCase(name, kDbUserLoginColumn)) {
    if (!value || !*value) {
      loginId_.Clear();
      return 0;
    }
    rc = loginId_.Normalize(value, nullptr);
    if (rc != 0) {
      USER_LOG(" ret=[%d] val=[%s]", rc, value);
      SetLastDbError(rc);
      return rc;
    }
    rc = CMSdbData::SetColumnQuoted(name, loginId_.GetText());
    if (rc != 0) USER_LOG(" ret=[%d] val=[%s]", rc, loginId_.GetText());
    return rc;
  }
  if (EqualIgnoringCase(name, kDbUserMailColumn) && value && *value) {
    char* address = nullptr;
    rc = CheckAddressToken(value, &address);
    if (rc != 0) {
      USER_LOG(" ret=[%d] val=[%s]", rc, value);
      SetLastDbError(rc);
      return rc;
    }
    rc = CMSdbData::SetColumnQuoted(name, address);
    if (rc != 0) USER_LOG(" ret=[%d] val=[%s]", rc, address);
    free(address);
    return rc;
  }
  rc = CMSdbData::SetColumnQuoted(name, value);
  if (rc != 0) USER_LOG(" ret=[%d] val=[%s]", rc, OrEmpty(value));
  return rc;
}

// --- Reading ---

int CMSdbUser::Load(CMSdb* db, int first, int last) {
  loginIdColumn_ = -1;
  int rc = CMSdbData::Load(db, first, last);
  if (rc != 0) {
    USER_LOG(" ret=[%d]", rc);
    return rc;
  }
  loginIdColumn_ = FindColumn(kDbUserLoginColumn);  // negative when the query has none
  return 0;
}

int CMSdbUser::GetValue(int row, int column, const char** out) {
  int rc = CMSdbData::GetValue(row, column, out);
  if (rc != 0) {
    USER_LOG(" ret=[%d]", rc);
    return rc;
  }
  if (column != loginIdColumn_ || !CMSdbLoginId::IsPlaceholder(*out)) return 0;
  const char* shown = CMSdbLoginId::DisplayFormOf(*out);
  rc = SetValue(row, column, shown);
  if (rc != 0) {
    USER_LOG(" ret=[%d] val=[%s]", rc, shown);
    return rc;
  }
  return CMSdbData::GetValue(row, column, out);
}

// The grid is read through GetValue, which gives the login id column its
// display form.
int CMSdbUser::GetValueByName(int row, const char* name, const char** out) {
  int rc = CMSdbData::GetValueByName(row, name, out);
  if (rc != 1) {
    USER_LOG(" ret=[%d]", rc);
    return rc;
  }
  return 1;
}

int CMSdbUser::LoadByColumn(CMSdb* db, const char* column, const char* value) {
  if (tableName_[0] == '\0') {
    USER_LOG("");
    return kErrNoName;
  }
  // The column is pasted into the statement; the value is bound.
  if (!column || !IsSqlName(column)) {
    USER_LOG(" ret=[%d] col=[%.64s]", kDbBadKey, OrEmpty(column));
    return kDbBadKey;
  }
  int rc = SetBindParam(value);
  if (rc != 0) {
    USER_LOG(" ret=[%d]", rc);
    return rc;
  }
  CMSString sql;
  Format(&sql, "select %s,%s,%s,%s from %s where %s=?", kDbUserIdColumn, kDbUserNameColumn, kDbUserMailColumn,
         kDbUserLoginColumn, tableName_, column);
  rc = sql.IsEmpty() ? kDbNoMemory : SetSql(sql.GetText());
  if (rc == 0) rc = Load(db, 0, 0);
  ClearBindParam();
  if (rc != 0) {
    USER_LOG(" ret=[%d]", rc);
    return rc;
  }
  // Row 1's login id is read in every case, for its display form. No row is
  // an answer, not a failure: the read then fails with -1107 and leaves its
  // error log entries, and the result stays 0 (the caller asks the row count).
  const char* loginId = nullptr;
  (void)GetValueByName(1, kDbUserLoginColumn, &loginId);
  return 0;
}

// --- Inserting ---

int CMSdbUser::InsertNew(CMSdb* db, const char* tableId, bool /*alsoSeqNo*/, char* out, const char* /*givenId*/) {
  char id[kDbIdSize];
  int rc = NextId(db, tableId, "-1", id, nullptr, true);
  if (rc != 0) {
    USER_LOG(" ret=[%d]", rc);
    return rc;
  }
  rc = CMSdbTable::SetColumnQuoted("ID", id);
  if (rc != 0) {
    USER_LOG(" ret=[%d] val=[%s]", rc, id);
    return rc;
  }
  if (loginId_.IsEmpty()) {
    CMSdbLoginId placeholder;
    rc = placeholder.Normalize("", id);
    if (rc == 0) rc = CMSdbTable::SetColumnQuoted(kDbUserLoginColumn, placeholder.GetText());
    if (rc != 0) {
      USER_LOG(" ret=[%d] val=[%s]", rc, id);
      SetLastDbError(rc);
      return rc;
    }
  }
  rc = Insert(db);
  if (rc != 0) {
    USER_LOG(" tid=[%s] ret=[%d] db=[%d:%s]", OrEmpty(tableId), rc, DbErrorCodeOf(db), DbErrorMessageOf(db));
    if (rc == kDbConstraint) SetLastDbError(kErrUserUnique);
    return rc;
  }
  if (out) memcpy(out, id, kDbIdSize);
  if (!createPrivateDb_) return 0;

  // The user and the file exist together: committed now, or neither.
  CMSString path;
  rc = CopyTemplate(id, &path);
  if (rc != 0) return rc;
  rc = db->Commit();
  if (rc != 0) {
    if (RemoveTree(path.GetText(), nullptr) != 0) {
      int savedErrno = errno;
      USER_LOG(" errno=[%d] [%s]", savedErrno, path.GetText());
      SetLastDbError(kErrUserFile);
    }
    USER_LOG(" ret=[%d] db=[%d:%s]", rc, DbErrorCodeOf(db), DbErrorMessageOf(db));
    return kErrCommit;
  }
  return 0;
}

// --- Deleting ---

// By another column than ID the value names no files: the ids of the users
// it matches do, read under this request's write lock before they go.
int CMSdbUser::DeleteByKey(CMSdb* db, const char* keyColumn, const char* value, CMSdbTable* /*metadata*/) {
  const bool byId = !keyColumn || !*keyColumn || EqualIgnoringCase(keyColumn, "ID");
  CMSList users(4);
  int rc = 0;
  if (byId) {
    if (value && users.AddText(value, nullptr) != 0) rc = kDbNoMemory;
  } else {
    rc = LoadByKey(db, value, keyColumn, true);
    int idColumn = rc == 0 ? FindColumn("ID") : rc;
    if (rc == 0 && idColumn < 0) rc = idColumn;
    for (int row = 1; rc == 0 && row <= GetLastRowIndex(); ++row) {
      const char* id = CellAt(row, idColumn);
      if (id && users.AddText(id, nullptr) != 0) rc = kDbNoMemory;
    }
  }
  if (rc == 0) rc = CMSdbData::DeleteByKey(db, keyColumn, value, nullptr);
  if (rc != 0) {
    USER_LOG(" iret=[%d] id=[%s] db=[%d:%s]", rc, OrEmpty(value), DbErrorCodeOf(db), DbErrorMessageOf(db));
    return rc;
  }
  for (int i = 0; i < users.Count(); ++i) {
    const char* id = nullptr;
    if (users.KeyAt(i, &id) == 0 && (rc = ScheduleUserFiles(db, id)) != 0) return rc;
  }
  return 0;
}

// --- The user's files ---

int CMSdbUser::ScheduleUserFiles(CMSdb* db, const char* userId) {
  if (!IsUserId(userId)) {
    USER_LOG(" ret=[%d] id=[%.64s]", kErrBadUserId, OrEmpty(userId));
    return 0;
  }
  CMSdbSqlite* sqlite = SqliteOf(db);
  if (!sqlite) {
    USER_LOG(" ret=[%d]", kDbNotReady);
    return kDbNotReady;
  }
  // Scheduled on the user table's file: they go when its deletion commits.
  CMSString path;
  int rc = 0;
  if (CMSioObjApp::GetPrivateDbPath(userId, &path) == 0) rc = sqlite->SchedulePathRemoval(tableName_, path.GetText());
  if (rc == 0) {
    path.Clear();
    CMSioObjApp::GetUserShareDir(userId, &path, false);
    if (!path.IsEmpty()) rc = sqlite->SchedulePathRemoval(tableName_, path.GetText());
  }
  if (rc == 0) {
    path.Clear();
    CMSioObjApp::GetUserDataDir(userId, &path, false);
    if (!path.IsEmpty()) rc = sqlite->SchedulePathRemoval(tableName_, path.GetText());
  }
  if (rc == 0) rc = sqlite->ScheduleFilesRemoval(tableName_, attachmentDir_, userId, nullptr);
  if (rc == 0) {
    Format(&path, "%s/", kDbUserBaseDir);
    rc = path.IsEmpty() ? kDbNoMemory : sqlite->ScheduleFilesRemoval(tableName_, path.GetText(), userId, nullptr);
  }
  if (rc != 0) USER_LOG(" ret=[%d] id=[%s]", rc, userId);
  return rc;
}

int CMSdbUser::CopyTemplate(const char* userId, CMSString* path) {
  CMSString templatePath;
  int rc = CMSioObjApp::GetPrivateDbPath(userId, path);
  if (rc == 0) rc = CMSioObjApp::GetPrivateDbTemplatePath(&templatePath);
  if (rc != 0) {
    USER_LOG(" iret=[%d]", rc);
    return rc;
  }
  if (CopyFileNew(templatePath.GetText(), path->GetText()) != 0) {
    int savedErrno = errno;
    USER_LOG(" errno=[%d] [%s->%s]", savedErrno, templatePath.GetText(), path->GetText());
    return kErrPrivateCopy;
  }
  return 0;
}

int CMSdbUser::CreatePrivateDatabase(CMSdb* /*db*/, const char* userId) {
  CMSString path;
  return CopyTemplate(userId, &path);
}
