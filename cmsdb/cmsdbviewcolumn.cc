// CMSdbViewColumn: reading a view's columns, appending and changing them.
#include "cmsdb/cmsdbviewcolumn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtext.h"

// Null and "" private ids both select the common table; the buffer fits kDbPrefixMax plus the
// longer suffix, whose sizeof includes the terminator.
CMSdbViewColumn::CMSdbViewColumn(const char* prefix, const char* viewId, const char* langId,
                                 const char* privateId)
    : CMSdbSysTable(prefix) {
  const bool isPrivate = privateId && *privateId;
  char name[kDbPrefixMax + sizeof "TMPR_VIEWCOLMN"];
  snprintf(name, sizeof name, "%s%s", prefix_, isPrivate ? "TMPR_VIEWCOLMN" : "TM_VIEWCOLMN");
  SetTableName(name);
  // A failed copy is only logged, because a constructor has no return code.
  if (viewId_.SetText(viewId) != 0 || privateId_.SetText(privateId) != 0 || langId_.SetText(langId) != 0) {
    CMS_LOG_RET(kDbNoMemory);
  }
}

// An empty private id passes, while a non-empty one must satisfy CheckPrivateIdText.
int CMSdbViewColumn::CheckPrivateId() const { return CheckPrivateIdText(privateId_.GetText()); }

// Checks table name, view id, private id and language in that order, and the first failure returns
// before any SQL is built.
int CMSdbViewColumn::LoadViewColumns(CMSdb* db, const char* condition) {
  int rc = CheckTableName();
  if (rc == 0 && viewId_.IsEmpty()) {
    rc = kDbNotReady;
    CMS_LOG_RET(rc);
  }
  if (rc == 0) rc = CheckPrivateId();
  // The language id is pasted between single quotes, so any single quote in it is refused.
  if (rc == 0 && HasQuote(langId_.GetText())) {
    rc = kDbBadKey;
    CMS_ERROR_LOG(" ret=[%d] lang=[%s]", rc, langId_.GetText());
  }
  if (rc != 0) return rc;
  SqlText sql;
  // The view id stays a ? placeholder, bound by LoadText; the private id is quoted and the
  // caller's condition is pasted raw.
  bool ok = sql.Append(
                "select a.TABLE_ID,a.COLUMN_ID,a.COLVIEW,b.COLUMN_TYPE,b.COLUMN_LEN,b.NOCHG,b.MUSTCHK,b.PKEY,"
                "b.UNIQ,b.NAME_A,b.NAME_O,c.NAME,b.PREVAL,c.SELVAL,b.COLUMN_ATTR,b.NOTE,a.ID,a.COLSEQNO from ") &&
            sql.Append(tableName_) && sql.Append(" a,") && sql.Append(prefix_) && sql.Append("TM_COLUMN b,") &&
            sql.Append(prefix_) && sql.Append("TM_LCOLUMN c where VIEW_ID=?");
  if (!privateId_.IsEmpty()) ok = ok && sql.Append(" and a.PRIVATE_ID=") && sql.AppendQuoted(privateId_.GetText());
  if (condition && *condition) ok = ok && sql.Append(" and ") && sql.Append(condition);
  // The join and the language filter come after the caller's condition, so that condition is ANDed
  // with them.
  ok = ok &&
       sql.Append(
           " and a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID and b.TABLE_ID=c.TABLE_ID and "
           "b.COLUMN_ID=c.COLUMN_ID and c.LANG_ID='") &&
       sql.Append(langId_.GetText()) && sql.Append("' order by COLSEQNO");
  char* text = nullptr;
  rc = sql.Finish(ok, &text);
  // first and last of 0 load every row; text is freed afterwards whatever rc is.
  if (rc == 0) rc = LoadText(db, text, viewId_.GetText(), 0, 0);
  free(text);
  return rc;
}

int CMSdbViewColumn::AddViewColumn(CMSdb* db, const char* tableId, const char* columnId, const char* colView,
                                   char* id) {
  if (viewId_.IsEmpty() || !tableId || !*tableId || !columnId || !*columnId) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  // The column id goes into the INSERT bare, so it must be an integer; "-1" passes.
  if (!IsSqlInteger(columnId)) {
    CMS_ERROR_LOG(" ret=[%d] column=[%.64s]", kDbBadKey, columnId);
    return kDbBadKey;
  }
  int rc = CheckPrivateId();
  if (rc != 0) return rc;
  // Clears values left by an earlier call, so that this INSERT lists only its own columns.
  ClearColumns();

  SqlText condition;
  char* text = nullptr;
  // Limits MAX(ID) to this view, and also to the owner for a private object.
  bool ok = condition.Append("VIEW_ID=") && condition.AppendQuoted(viewId_.GetText());
  if (!privateId_.IsEmpty()) {
    ok = ok && condition.Append(" AND PRIVATE_ID=") && condition.AppendQuoted(privateId_.GetText());
  }
  rc = condition.Finish(ok, &text);
  // The largest id is read under the write lock, so that two requests
  // appending to one view take different ids.
  CMSdbSqlite* sqlite = SqliteOf(db);
  // When SqliteOf returns null, no lock is taken and the id is read without one.
  if (rc == 0 && sqlite) rc = sqlite->LockForUpdate(tableName_);
  int newId = 1;
  if (rc == 0) {
    // A separate object runs the SELECT, so this object's grid and set columns are left untouched.
    CMSdbViewColumn helper(prefix_, viewId_.GetText(), langId_.GetText(), privateId_.GetText());
    rc = helper.SelectMax(db, "ID", text);
    const char* largest = nullptr;
    if (rc == 0 && helper.GetRowCount() > 0 && helper.GetValue(1, 0, &largest) == 0) {
      // With IDs 1 and 2 in the view, MAX is 2 and newId is 3; if no value is read, newId stays 1.
      newId = SqlTextToInt(largest) + 1;
    }
  }
  free(text);
  if (rc != 0) return rc;

  // The same number is used as COLSEQNO, so an appended column sorts last.
  char newIdText[kDbColumnIdSize];
  snprintf(newIdText, sizeof newIdText, "%d", newId);
  rc = SetColumnQuoted("VIEW_ID", viewId_.GetText());
  if (rc == 0) rc = SetColumn("ID", newIdText);
  if (rc == 0) rc = SetColumnQuoted("TABLE_ID", tableId);
  if (rc == 0) rc = SetColumn("COLUMN_ID", columnId);
  if (rc == 0) rc = SetColumn("COLSEQNO", newIdText);
  // A null colView leaves COLVIEW out, while "" is written as ''.
  if (rc == 0) rc = SetColumnIfGiven("COLVIEW", colView);
  if (rc == 0 && !privateId_.IsEmpty()) rc = SetColumnQuoted("PRIVATE_ID", privateId_.GetText());
  if (rc == 0) rc = Insert(db);
  // Copies the terminator too; id needs kDbColumnIdSize bytes.
  if (rc == 0 && id) memcpy(id, newIdText, strlen(newIdText) + 1);
  return rc;
}

int CMSdbViewColumn::UpdateViewColumn(CMSdb* db, const char* viewId, const char* id, const char* tableId,
                                      const char* columnId, const char* colSeqNo, const char* colView) {
  // CheckKey refuses null, empty, over-long or quoted keys; id also goes in bare after ID=, so it
  // must be an integer.
  int rc = CheckKey(viewId);
  if (rc == 0) rc = CheckKey(id);
  if (rc == 0 && !IsSqlInteger(id)) {
    rc = kDbBadKey;
    CMS_ERROR_LOG(" ret=[%d] id=[%s]", rc, id);
  }
  if (rc != 0) return rc;
  ClearColumns();
  // Each given value is quoted; when none is given, Update returns kDbNotReady, as the test shows.
  rc = SetColumnIfGiven("TABLE_ID", tableId);
  if (rc == 0) rc = SetColumnIfGiven("COLUMN_ID", columnId);
  if (rc == 0) rc = SetColumnIfGiven("COLSEQNO", colSeqNo);
  if (rc == 0) rc = SetColumnIfGiven("COLVIEW", colView);
  SqlText condition;
  char* text = nullptr;
  if (rc == 0) {
    rc = condition.Finish(condition.Append("VIEW_ID=") && condition.AppendQuoted(viewId) &&
                              condition.Append(" AND ID=") && condition.Append(id),
                          &text);
  }
  if (rc == 0) rc = Update(db, text);
  free(text);
  return rc;
}
