// CMSdbColumn: reading the column definitions of one language, adding,
// changing, deleting and reordering columns.
#include "cmsdb/cmsdbcolumn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cmsbase/cmsdate.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtext.h"

namespace {

// Appended to prefix_ to form the definition table's name. The array size, NUL included, sizes the
// name buffers.
constexpr char kColumnSuffix[] = "TM_COLUMN";
// The language-name table, joined in LoadColumns and written by WriteNames and DeleteColumns.
constexpr char kNamesSuffix[] = "TM_LCOLUMN";

// "TABLE_ID='<table id>'", the condition every statement on one table's
// columns starts with.
bool AppendTableMatch(SqlText* sql, const char* column, const char* tableId) {
  // Stops at the first failed append and returns false; SqlText::Finish then turns that into the
  // code. For example, "TABLE_ID" and "21" give TABLE_ID='21'.
  return sql->Append(column) && sql->Append("=") && sql->AppendQuoted(tableId);
}

}  // namespace

CMSdbColumn::CMSdbColumn(const char* prefix, const char* langId) : CMSdbSysTable(prefix) {
  char name[kDbPrefixMax + sizeof kColumnSuffix];
  snprintf(name, sizeof name, "%s%s", prefix_, kColumnSuffix);
  SetTableName(name);
  // A failed copy is only logged, because a constructor cannot return a code.
  if (langId_.SetText(langId) != 0) CMS_LOG_RET(kDbNoMemory);
}

void CMSdbColumn::ColumnNameOf(int columnId, char* out) {
  static const char* const kSystemColumns[] = {"ID",          "REGIST_DATE",    "UPDATE_DATE",
                                               "UPDATE_USER_NM", "UPDATE_USER_ID", "SEQNO"};
  if (!out) return;
  // Ids -1 to -6 index the array as -columnId-1; for example, -4 gives index 3, "UPDATE_USER_NM".
  // Every other id, including 0, gets the numbered form: 21 gives "COL000000021" and -7 gives
  // "COL-00000007". Even INT_MIN fits the 16 bytes.
  if (columnId <= -1 && columnId >= -6) {
    snprintf(out, kDbColumnNameOfSize, "%s", kSystemColumns[-columnId - 1]);
  } else {
    snprintf(out, kDbColumnNameOfSize, "COL%09d", columnId);
  }
}

int CMSdbColumn::RowKey(const char* tableId, const char* columnId, CMSString* out) {
  // The column id goes into the SQL bare, so it must be integer text; only the table id is quoted.
  if (!IsSqlInteger(columnId)) {
    CMS_ERROR_LOG(" ret=[%d] column=[%.64s]", kDbBadKey, OrEmpty(columnId));
    return kDbBadKey;
  }
  SqlText key;
  char* text = nullptr;
  // Finish takes the combined append result and yields the text on success. For example, table
  // "21" and column "3" give TABLE_ID='21' AND COLUMN_ID=3.
  int rc = key.Finish(AppendTableMatch(&key, "TABLE_ID", tableId) && key.Append(" AND COLUMN_ID=") &&
                          key.Append(columnId),
                      &text);
  // The key is copied into out so that text can be freed below on every path.
  if (rc == 0 && out->SetText(text) != 0) {
    rc = kDbNoMemory;
    CMS_LOG_RET(rc);
  }
  free(text);
  return rc;
}

void CMSdbColumn::SetNamesTable(CMSdbTable* names) const {
  char table[kDbPrefixMax + sizeof kNamesSuffix];
  snprintf(table, sizeof table, "%s%s", prefix_, kNamesSuffix);
  names->SetTableName(table);
}

int CMSdbColumn::CheckReady() const {
  int rc = CheckTableName();
  if (rc != 0) return rc;
  // LoadColumns pastes the language id between single quotes without escaping, so an id containing
  // a quote is refused here.
  if (HasQuote(langId_.GetText())) {
    CMS_ERROR_LOG(" ret=[%d] lang=[%s]", kDbBadKey, langId_.GetText());
    return kDbBadKey;
  }
  return 0;
}

// --- Reading ---

int CMSdbColumn::LoadColumns(CMSdb* db, const char* condition, int first, int last) {
  // Must run first: the language id is appended raw inside the literal below.
  int rc = CheckReady();
  if (rc != 0) return rc;
  SqlText sql;
  // This is an inner join on both keys, so a column with no row in the language table for langId_
  // is not returned at all.
  bool ok = sql.Append(
                "SELECT a.TABLE_ID,a.COLUMN_ID,COLUMN_TYPE,COLUMN_LEN,NOCHG,MUSTCHK,PKEY,UNIQ,a.REGIST_DATE,"
                "a.UPDATE_DATE,NAME_A,NAME_O,NAME,PREVAL,SELVAL,COLUMN_ATTR,NOTE,SEQNO FROM ") &&
            sql.Append(tableName_) && sql.Append(" a,") && sql.Append(prefix_) && sql.Append(kNamesSuffix) &&
            sql.Append(" b WHERE a.TABLE_ID=b.TABLE_ID AND a.COLUMN_ID=b.COLUMN_ID AND b.LANG_ID='") &&
            sql.Append(langId_.GetText()) && sql.Append("'");
  // A null or empty condition leaves only the join and language filter, so every table's columns
  // are loaded.
  if (condition && *condition) ok = ok && sql.Append(" AND ") && sql.Append(condition);
  // Row order follows SEQNO, which is the order MoveColumns renumbers.
  ok = ok && sql.Append(" ORDER BY SEQNO");
  char* text = nullptr;
  rc = sql.Finish(ok, &text);
  if (rc == 0) rc = LoadText(db, text, nullptr, first, last);
  free(text);
  return rc;
}

int CMSdbColumn::LoadTableColumns(CMSdb* db, const char* tableId, const char* columnIds) {
  int rc = CheckKey(tableId);
  if (rc == 0 && columnIds) rc = CheckIntegerList(columnIds);
  if (rc != 0) return rc;
  SqlText condition;
  // The a. prefix is needed because both joined tables have TABLE_ID and COLUMN_ID. A null
  // columnIds selects every column of the table.
  bool ok = AppendTableMatch(&condition, "a.TABLE_ID", tableId) &&
            (!columnIds || condition.AppendIntegerMatch("a.COLUMN_ID", columnIds));
  char* text = nullptr;
  rc = condition.Finish(ok, &text);
  if (rc == 0) rc = LoadColumns(db, text, 0, 0);
  free(text);
  return rc;
}

// --- Writing ---

int CMSdbColumn::WriteNames(CMSdb* db, const char* tableId, const char* columnId, const char* name,
                            const char* selVal) {
  // A separate table object, so the values this object set for its own Insert or Update are not
  // touched.
  CMSdbTable names(prefix_);
  SetNamesTable(&names);
  CMSString key;
  char* text = nullptr;
  // The condition is the row key plus the language, for example TABLE_ID='21' AND COLUMN_ID=3 AND
  // LANG_ID='ja'.
  int rc = RowKey(tableId, columnId, &key);
  if (rc == 0) {
    SqlText condition;
    rc = condition.Finish(condition.Append(key.GetText()) && condition.Append(" AND LANG_ID=") &&
                              condition.AppendQuoted(langId_.GetText()),
                          &text);
  }
  // The row is there when the column had a name in this language before
  // (or a column of the same id did).
  if (rc == 0) rc = names.SelectMax(db, "LANG_ID", text);
  const char* found = nullptr;
  // MAX over no rows still gives one row holding NULL, so existence also requires a non-empty
  // LANG_ID value in row 1.
  const bool exists = rc == 0 && names.GetRowCount() > 0 && names.GetValue(1, 0, &found) == 0 && found && *found;
  if (rc == 0 && exists) {
    rc = names.SetColumnIfGiven("NAME", name);
    if (rc == 0) rc = names.SetColumnIfGiven("SELVAL", selVal);
    // With neither name nor selVal there is nothing to change, so no statement runs.
    if (rc == 0 && (name || selVal)) rc = names.Update(db, text);
  } else if (rc == 0) {
    rc = names.SetColumnQuoted("TABLE_ID", tableId);
    if (rc == 0) rc = names.SetColumn("COLUMN_ID", columnId);
    if (rc == 0) rc = names.SetColumnQuoted("LANG_ID", langId_.GetText());
    if (rc == 0) rc = names.SetColumnIfGiven("NAME", name);
    if (rc == 0) rc = names.SetColumnIfGiven("SELVAL", selVal);
    if (rc == 0) rc = names.Insert(db);
  }
  free(text);
  return rc;
}

int CMSdbColumn::SetDefinition(const char* columnType, const char* columnLen, const char* noChg,
                               const char* mustChk, const char* pKey, const char* uniq, const char* nameA,
                               const char* preVal, const char* columnAttr, const char* note) {
  // Each setter runs only while the previous ones succeeded, so the first failure is returned and
  // later fields stay unset. A null argument leaves its column out, and the bare numeric ones
  // refuse non-numbers with -1109.
  int rc = SetNumberIfGiven("COLUMN_TYPE", columnType);
  if (rc == 0) rc = SetNumberIfGiven("COLUMN_LEN", columnLen);
  if (rc == 0) rc = SetColumnIfGiven("NOCHG", noChg);
  if (rc == 0) rc = SetColumnIfGiven("MUSTCHK", mustChk);
  if (rc == 0) rc = SetColumnIfGiven("PKEY", pKey);
  if (rc == 0) rc = SetColumnIfGiven("UNIQ", uniq);
  if (rc == 0) rc = SetColumnIfGiven("NAME_A", nameA);
  if (rc == 0) rc = SetColumnIfGiven("PREVAL", preVal);
  if (rc == 0) rc = SetColumnIfGiven("COLUMN_ATTR", columnAttr);
  if (rc == 0) rc = SetColumnIfGiven("NOTE", note);
  return rc;
}

int CMSdbColumn::AddColumn(CMSdb* db, const char* tableId, const char* columnType, const char* columnLen,
                           const char* noChg, const char* mustChk, const char* pKey, const char* uniq,
                           const char* name, const char* preVal, const char* selVal, const char* columnAttr,
                           const char* note, const char* seqNo, char* columnId) {
  // Checked before CheckReady, so a missing table id gives -1099 even when the table name is also
  // missing.
  if (!tableId || !*tableId) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  int rc = CheckReady();
  if (rc != 0) return rc;
  // Drops values left on this object by an earlier call, so the insert carries only this call's
  // values.
  ClearColumns();
  // columnId has three roles: non-empty text chooses the id, an empty buffer receives the chosen
  // id, and null simply lets the id be chosen.
  const bool idGiven = columnId && *columnId;
  if (idGiven && !IsSqlInteger(columnId)) {
    CMS_ERROR_LOG(" ret=[%d] column=[%.64s]", kDbBadKey, columnId);
    return kDbBadKey;
  }
  int newId = 0;
  if (idGiven) {
    // For example, "7" becomes id 7, which is then used for COLUMN_ID, NAME_A and the default
    // SEQNO.
    newId = SqlTextToInt(columnId);
  } else {
    SqlText condition;
    char* text = nullptr;
    rc = condition.Finish(AppendTableMatch(&condition, "TABLE_ID", tableId), &text);
    // The largest ids are read under the write lock, so that two requests
    // adding a column to one table take different ids.
    CMSdbSqlite* sqlite = SqliteOf(db);
    if (rc == 0 && sqlite) rc = sqlite->LockForUpdate(tableName_);
    // A second object reads the maximums, keeping this object's pending values intact.
    CMSdbColumn helper(prefix_, langId_.GetText());
    // The new id exceeds both maximums. For example, a largest COLUMN_ID of 5 and a largest SEQNO
    // of 8 give id 9, and its default SEQNO of 9 then sorts last.
    for (const char* column : {"COLUMN_ID", "SEQNO"}) {
      if (rc == 0) rc = helper.SelectMax(db, column, text);
      const char* largest = nullptr;
      // Values not above newId are ignored, so a table whose maximums are not positive gets id 1.
      if (rc == 0 && helper.GetRowCount() > 0 && helper.GetValue(1, 0, &largest) == 0) {
        int value = SqlTextToInt(largest);
        if (value > newId) newId = value;
      }
    }
    free(text);
    if (rc != 0) return rc;
    ++newId;
  }
  char id[kDbColumnIdSize];
  // Any int fits in kDbColumnIdSize bytes with its sign and NUL.
  snprintf(id, sizeof id, "%d", newId);
  char nameA[kDbColumnNameOfSize];
  ColumnNameOf(newId, nameA);
  char now[kDateTimeTextSize];
  NowText(now);

  rc = SetColumnQuoted("TABLE_ID", tableId);
  if (rc == 0) rc = SetColumn("COLUMN_ID", id);
  if (rc == 0) rc = SetColumnQuoted("NAME_A", nameA);
  if (rc == 0) rc = SetColumnQuoted("REGIST_DATE", now);
  if (rc == 0) rc = SetDefinition(columnType, columnLen, noChg, mustChk, pKey, uniq, nullptr, preVal, columnAttr, note);
  // An empty seqNo counts as not given and falls back to the id text.
  if (rc == 0) rc = SetNumberIfGiven("SEQNO", seqNo && *seqNo ? seqNo : id);
  // The definition row goes in first. If WriteNames then fails, that row is removed only if the
  // caller rolls back.
  if (rc == 0) rc = Insert(db);
  // A new column gets its row in the language table even without a name:
  // the readers join the two tables and would not see it otherwise.
  if (rc == 0) rc = WriteNames(db, tableId, id, name, selVal);
  // The id is copied back only into an empty buffer, NUL included; it fits kDbColumnIdSize.
  if (rc == 0 && columnId && !idGiven) memcpy(columnId, id, strlen(id) + 1);
  return rc;
}

int CMSdbColumn::UpdateColumn(CMSdb* db, const char* tableId, const char* columnId, const char* columnType,
                              const char* noChg, const char* name, const char* preVal, const char* selVal,
                              const char* columnAttr, const char* note, const char* columnLen,
                              const char* mustChk, const char* pKey, const char* uniq, const char* seqNo,
                              const char* nameA) {
  // The column id is checked as a key and as an integer before any value is set on the object.
  int rc = CheckKey(tableId);
  if (rc == 0) rc = CheckKey(columnId);
  if (rc == 0 && !IsSqlInteger(columnId)) {
    rc = kDbBadKey;
    CMS_ERROR_LOG(" ret=[%d] column=[%s]", rc, columnId);
  }
  if (rc == 0) rc = CheckReady();
  if (rc != 0) return rc;
  ClearColumns();
  char now[kDateTimeTextSize];
  NowText(now);
  // UPDATE_DATE is always set, so the UPDATE has at least one column even when nothing else is
  // given.
  rc = SetColumnQuoted("UPDATE_DATE", now);
  if (rc == 0) rc = SetDefinition(columnType, columnLen, noChg, mustChk, pKey, uniq, nameA, preVal, columnAttr, note);
  // Unlike AddColumn, a null seqNo leaves SEQNO unchanged.
  if (rc == 0) rc = SetNumberIfGiven("SEQNO", seqNo);
  CMSString key;
  if (rc == 0) rc = RowKey(tableId, columnId, &key);
  // When no row matches, this fails (-1110 per the header), and WriteNames is then skipped.
  if (rc == 0) rc = Update(db, key.GetText());
  // Names are written only when one is given. WriteNames adds the language row if the column had
  // none.
  if (rc == 0 && (name || selVal)) rc = WriteNames(db, tableId, columnId, name, selVal);
  return rc;
}

int CMSdbColumn::DeleteColumns(CMSdb* db, const char* tableId, const char* columnIds) {
  int rc = CheckKey(tableId);
  if (rc == 0 && columnIds) rc = CheckIntegerList(columnIds);
  if (rc != 0) return rc;
  SqlText condition;
  char* text = nullptr;
  rc = condition.Finish(AppendTableMatch(&condition, "TABLE_ID", tableId) &&
                            (!columnIds || condition.AppendIntegerMatch("COLUMN_ID", columnIds)),
                        &text);
  // The same condition text serves both tables: its unqualified TABLE_ID and COLUMN_ID exist in
  // each, and it has no LANG_ID, so names in every language are removed.
  if (rc == 0) rc = Delete(db, text);
  // The names of a deleted column go with it; a column added later under the
  // same id starts without them.
  if (rc == 0) {
    CMSdbTable names(prefix_);
    SetNamesTable(&names);
    rc = names.Delete(db, text);
  }
  free(text);
  return rc;
}

int CMSdbColumn::MoveColumns(CMSdb* db, const char* tableId, CMSList* selected, int offset) {
  char* condition = nullptr;
  int rc = 0;
  // A null tableId leaves condition null, so every table's columns are loaded and renumbered as
  // one sequence.
  if (tableId) {
    rc = CheckKey(tableId);
    SqlText text;
    // Qualified: LoadColumns joins two tables that both have TABLE_ID.
    if (rc == 0) rc = text.Finish(AppendTableMatch(&text, "a.TABLE_ID", tableId), &condition);
  }
  if (rc == 0) rc = LoadColumns(db, condition, 0, 0);
  free(condition);
  if (rc != 0) return rc;
  // Indexes are looked up by name in the loaded grid; if any is missing, -1100 is returned.
  const int tableColumn = FindColumn("TABLE_ID");
  const int idColumn = FindColumn("COLUMN_ID");
  const int seqColumn = FindColumn("SEQNO");
  if (tableColumn < 0 || idColumn < 0 || seqColumn < 0) {
    CMS_LOG_RET(kDbNoColumn);
    return kDbNoColumn;
  }
  // Holds one entry per loaded row, in SEQNO order. The key is RowKey, the same form the selected
  // keys use, and the value is the current SEQNO.
  CMSList all(GetRowCount() + 1);
  CMSString key;
  // Data rows are numbered from 1 to lastRow_.
  for (int row = 1; rc == 0 && row <= lastRow_; ++row) {
    rc = RowKey(CellAt(row, tableColumn), CellAt(row, idColumn), &key);
    if (rc == 0 && all.AddText(key.GetText(), OrEmpty(CellAt(row, seqColumn))) != 0) {
      rc = kDbNoMemory;
      CMS_LOG_RET(rc);
    }
  }
  if (rc != 0) return rc;
  // MoveRows shifts the selected keys offset places within all and renumbers SEQNO. For example,
  // with keys A, B, C, selecting C with offset 1 gives A, C, B.
  return MoveRows(db, "SEQNO", &all, selected, offset, true, nullptr);
}
