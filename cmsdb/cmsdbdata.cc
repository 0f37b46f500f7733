// CMSdbData, part one: the table and its attachment directory, reading,
// inserting and updating records. Deleting records and their attachment
// trees is in cmsdbdatadelete.cc.
#include "cmsdb/cmsdbdata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtext.h"
#include "cmsdb/cmsdbview.h"

// Ties an object to one data table, "<kind>_TBL<table id>", and, for a private object, to a user
// id that every statement it builds filters on. Construction copies the ids and, when there is no
// view id, calls SetTable. SetTable checks the ids and derives the table name and attachment
// directory, and CheckReady gates every read and write on both. Readers build SQL with SqlText,
// bind the private id to a "?", and hand the text to LoadText or Load. Writers set ID, PRIVATE_ID
// and SEQNO or build a key condition, then call Insert or Update. Text from Finish is malloc'ed
// and freed after use.
CMSdbData::CMSdbData(const char* kind, const char* viewId, const char* tableId, const char* privateId,
                     const char* baseDir)
    : CMSdbSysTable(kind), attachmentDir_(), typeColumn_(-1), nameColumn_(-1), removedBytes_(0) {
  // In a constructor the macro can only log: the object is still built, and later checks meet its
  // empty ids.
  if (privateId_.SetText(privateId) != 0 || viewId_.SetText(viewId) != 0) CMS_LOG_RET(kDbNoMemory);
  // A view's table is named by its metadata, which the caller reads and
  // hands to SetTable.
  if (!(viewId && *viewId) && tableId) (void)SetTable(kind, tableId, baseDir);
}

// An empty private id passes, which marks a common table.
int CMSdbData::CheckPrivateId() const { return CheckPrivateIdText(privateId_.GetText()); }

// The table name is checked before the private id, and the first failure is returned.
int CMSdbData::CheckReady() const {
  int rc = CheckTableName();
  return rc != 0 ? rc : CheckPrivateId();
}

int CMSdbData::SetTable(const char* kind, const char* tableId, const char* baseDir) {
  // Clearing the name first means any failure below leaves the object without a table.
  SetTableName(nullptr);
  int rc = 0;
  if (!tableId || !*tableId) {
    rc = kDbNoArg;
    CMS_LOG_RET(rc);
  } else if (!IsTableId(tableId)) {
    rc = kDbBadKey;
    CMS_ERROR_LOG(" ret=[%d] tid=[%.64s]", rc, tableId);
  }
  // The private id names a directory below.
  if (rc == 0) rc = CheckPrivateId();
  char name[kDbNameMax + 1];
  if (rc == 0) {
    // For example, kind ZEMTA and table 000000000021 give ZEMTA_TBL000000000021. snprintf returns
    // the untruncated length, so n > kDbNameMax also catches a name cut short.
    int n = snprintf(name, sizeof name, "%s_TBL%s", OrEmpty(kind), tableId);
    if (n > kDbNameMax || !IsSqlName(name)) {
      rc = kDbBadKey;
      CMS_ERROR_LOG(" ret=[%d] table=[%s]", rc, name);
    }
  }
  // One byte more than attachmentDir_, so a path of exactly kDbAttachmentDirMax characters fits
  // with its terminator, and a longer one shows up in snprintf's return value.
  char dir[kDbAttachmentDirMax + 2];
  int length = 0;
  if (rc == 0 && privateId_.IsEmpty()) {
    length = snprintf(dir, sizeof dir, "%s/", tableId);
  } else if (rc == 0 && baseDir && *baseDir) {
    length = snprintf(dir, sizeof dir, "%s/%s/%s/", baseDir, privateId_.GetText(), tableId);
  } else if (rc == 0) {
    length = -1;  // a private table without a base directory: its directory stays as it is
  }
  // A negative length (keep the directory) never counts as too long.
  if (rc == 0 && length > kDbAttachmentDirMax) {
    rc = kDbKeyTooLong;
    CMS_ERROR_LOG(" ret=[%d] base=[%.64s]", rc, OrEmpty(baseDir));
  }
  if (rc != 0) {
    // Clears the directory on failure, matching the cleared table name.
    attachmentDir_[0] = '\0';
    return rc;
  }
  SetTableName(name);
  // length + 1 copies the terminator, and since length is at most kDbAttachmentDirMax it fits
  // attachmentDir_.
  if (length >= 0) memcpy(attachmentDir_, dir, static_cast<size_t>(length) + 1);
  return 0;
}

// --- Reading ---

int CMSdbData::LoadAll(CMSdb* db, const char* order) {
  int rc = CheckReady();
  if (rc != 0) return rc;
  const bool ordered = order && *order;
  // ORDER BY text is appended raw, so it must pass IsSqlOrderList first.
  if (ordered && !IsSqlOrderList(order)) {
    CMS_ERROR_LOG(" ret=[%d] order=[%.64s]", kDbBadKey, order);
    return kDbBadKey;
  }
  const bool isPrivate = !privateId_.IsEmpty();
  SqlText sql;
  // Any failed Append turns ok false, and Finish turns that into an error code instead of running
  // partial SQL.
  bool ok = sql.Append("select * from ") && sql.Append(tableName_) &&
            (!isPrivate || sql.Append(" where PRIVATE_ID=?")) && (!ordered || (sql.Append(" order by ") && sql.Append(order)));
  char* text = nullptr;
  rc = sql.Finish(ok, &text);
  // The private id is bound to the "?" rather than written into the text.
  if (rc == 0) rc = LoadText(db, text, isPrivate ? privateId_.GetText() : nullptr, 0, 0);
  free(text);
  return rc;
}

int CMSdbData::CheckKeyMatch(const char* value, const char* keyColumn, const char** key) const {
  int rc = CheckReady();
  if (rc != 0) return rc;
  if (!value || !*value) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  *key = keyColumn && *keyColumn ? keyColumn : "ID";
  if (!IsSqlName(*key)) {
    CMS_ERROR_LOG(" ret=[%d] key=[%.64s]", kDbBadKey, *key);
    return kDbBadKey;
  }
  return 0;
}

int CMSdbData::LoadByKey(CMSdb* db, const char* value, const char* keyColumn, bool lock) {
  const char* key = nullptr;
  int rc = CheckKeyMatch(value, keyColumn, &key);
  if (rc != 0) return rc;
  if (lock) {
    // Inside this request's transaction on the file the lock is held
    // already, and a second BEGIN would fail.
    CMSdbSqlite* sqlite = SqliteOf(db);
    if (!sqlite) {
      CMS_LOG_RET(kDbNotReady);
      return kDbNotReady;
    }
    // This call is made before the statement is built, so the rows read are the locked ones.
    rc = sqlite->LockForUpdate(tableName_);  // logs its failures
    if (rc == kDbBusy) SetLastDbError(rc);
    if (rc != 0) return rc;
  }
  const bool isPrivate = !privateId_.IsEmpty();
  SqlText sql;
  // The key column is a checked name, the value is quoted, and the private filter is a bound "?".
  bool ok = sql.Append("select * from ") && sql.Append(tableName_) && sql.Append(" where ") && sql.Append(key) &&
            sql.Append("=") && sql.AppendQuoted(value) && (!isPrivate || sql.Append(" and PRIVATE_ID=?"));
  char* text = nullptr;
  rc = sql.Finish(ok, &text);
  if (rc == 0) rc = LoadText(db, text, isPrivate ? privateId_.GetText() : nullptr, 0, 0);
  free(text);
  return rc;
}

// View SQL may hold "%s" markers for the caller's parameters (SetParams), so
// it runs as a template.
int CMSdbData::LoadSql(CMSdb* db, const char* sql, const char* privateId, int first, int last) {
  // An explicit privateId is refused when the object has its own, so it can never read another
  // user's rows.
  if (!privateId_.IsEmpty() && privateId && *privateId) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  int rc = CheckPrivateId();
  if (rc != 0) return rc;
  const char* bind = !privateId_.IsEmpty() ? privateId_.GetText() : privateId;
  // A statement without a "?" has nothing to bind it to (SQLite would refuse
  // the binding).
  if (!HasSqlParameter(sql)) bind = nullptr;
  rc = SetSql(sql);
  if (rc == 0) rc = SetBindParam(bind);
  if (rc == 0) rc = Load(db, first, last);
  // The binding is cleared whatever rc is, so a later statement on this object does not inherit
  // it.
  ClearBindParam();
  return rc;
}

// --- Writing ---

int CMSdbData::InsertNew(CMSdb* db, const char* tableId, bool alsoSeqNo, char* out, const char* givenId) {
  int rc = CheckReady();
  if (rc != 0) return rc;
  char id[kDbIdSize];
  if (givenId && *givenId) {
    // Length is checked before the content, so a long id reports -1108 and not -1109.
    if (strlen(givenId) > static_cast<size_t>(kDbIdLength)) {
      CMS_ERROR_LOG(" ret=[%d] id=[%.64s]", kDbKeyTooLong, givenId);
      return kDbKeyTooLong;
    }
    // The id also names the record's attachment directory.
    if (!IsRecordId(givenId)) {
      CMS_ERROR_LOG(" ret=[%d] id=[%s]", kDbBadKey, givenId);
      return kDbBadKey;
    }
    memcpy(id, givenId, kDbIdSize);
  } else {
    rc = NextId(db, tableId, "-1", id, privateId_.GetText(), true);
    if (rc != 0) return rc;
  }
  rc = SetColumnQuoted("ID", id);
  if (rc == 0 && !privateId_.IsEmpty()) rc = SetColumnQuoted("PRIVATE_ID", privateId_.GetText());
  // With alsoSeqNo, SEQNO takes the same value as the id.
  if (rc == 0 && alsoSeqNo) rc = SetColumnQuoted("SEQNO", id);
  if (rc == 0) rc = Insert(db);
  // The id is written out even when the insert fails.
  if (out) memcpy(out, id, kDbIdSize);
  return rc;
}

int CMSdbData::UpdateByKey(CMSdb* db, const char* keyColumn, const char* value) {
  // Unlike LoadByKey, a null key column is refused here instead of defaulting to "ID".
  if (!keyColumn || !value || !*value) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  int rc = CheckReady();
  if (rc != 0) return rc;
  if (!IsSqlName(keyColumn)) {
    CMS_ERROR_LOG(" ret=[%d] key=[%.64s]", kDbBadKey, keyColumn);
    return kDbBadKey;
  }
  char* text = nullptr;
  // This condition quotes the private id into the text, while the readers bind it.
  rc = KeyCondition(keyColumn, value, &text);
  if (rc == 0) rc = Update(db, text);
  free(text);
  return rc;
}

int CMSdbData::KeyCondition(const char* key, const char* value, char** text) const {
  SqlText condition;
  bool ok = condition.Append(key) && condition.Append("=") && condition.AppendQuoted(value);
  if (!privateId_.IsEmpty()) {
    // Without this filter, a private object would change other users' rows that share the key.
    ok = ok && condition.Append(" and PRIVATE_ID=") && condition.AppendQuoted(privateId_.GetText());
  }
  return condition.Finish(ok, text);
}

CMSdbView* CMSdbData::NewView(const char* prefix) {
  // nothrow new returns null instead of throwing, and the failure is logged.
  CMSdbView* view = new (std::nothrow) CMSdbView(prefix);
  if (!view) CMS_LOG_RET(kDbNoMemory);
  return view;
}

// Deletes through the base pointer, so objects from this layer are released by the same module
// that made them.
void CMSdbData::DeleteObject(CMSdbTable* table) { delete table; }
