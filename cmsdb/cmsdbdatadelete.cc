// CMSdbData, part two: deleting records and their attachment trees. The
// trees are measured and scheduled on the connection before the records go;
// the connection removes them when the file commits, and a rollback keeps
// them.
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtext.h"
#include "cmsdb/cmsdbview.h"

namespace {

constexpr int kDbConditionMax = 2046;  // a key column and its value together stay below this

// COLUMN_TYPE 17, or 16, marks a column whose records own files.
bool IsFileColumnType(const char* type) {
  return type && (strcmp(type, "17") == 0 || strcmp(type, "16") == 0);
}

// Where the words start in text (either spelling), looking only at the
// statement itself (mask), before limit; or null.
const char* FindWord(const char* text, const char* mask, const char* limit, const char* lower,
                     const char* upper) {
  const char* at = strstr(mask, lower);
  if (!at || (limit && at >= limit)) at = strstr(mask, upper);
  if (!at || (limit && at >= limit)) return nullptr;
  return text + (at - mask);
}

}  // namespace

// The grids of the two metadata classes hold COLUMN_TYPE and NAME_A at
// different places, so the index is found again each time; cache keeps the
// last one found.
int CMSdbData::MetadataColumn(CMSdbTable* metadata, const char* name, int* cache) {
  int index = metadata->FindColumn(name);
  *cache = index;
  return index;
}

bool CMSdbData::HasFileColumns(CMSdbTable* metadata) {
  if (!metadata) return false;
  int column = MetadataColumn(metadata, "COLUMN_TYPE", &typeColumn_);
  if (column < 0) return false;
  for (int row = 1; row <= metadata->GetLastRowIndex(); ++row) {
    const char* type = nullptr;
    if (metadata->GetValue(row, column, &type) == 0 && IsFileColumnType(type)) return true;
  }
  return false;
}

int CMSdbData::CollectRecordFiles(CMSdb* db, CMSdbTable* metadata, const char* recordId) {
  if (!metadata) return 0;
  int typeColumn = MetadataColumn(metadata, "COLUMN_TYPE", &typeColumn_);
  int nameColumn = typeColumn < 0 ? typeColumn : MetadataColumn(metadata, "NAME_A", &nameColumn_);
  if (typeColumn < 0 || nameColumn < 0) {
    CMS_LOG_RET(typeColumn < 0 ? typeColumn : nameColumn);
    return typeColumn < 0 ? typeColumn : nameColumn;
  }
  CMSdbSqlite* sqlite = SqliteOf(db);
  // A private table made without a base directory does not know where its
  // records' files are; the table directory itself must not be taken for it.
  if (!sqlite || !attachmentDir_[0]) {
    CMS_ERROR_LOG(" ret=[%d] table=[%s] dir=[%s]", kDbNotReady, tableName_, attachmentDir_);
    return kDbNotReady;
  }
  for (int row = 1; row <= metadata->GetLastRowIndex(); ++row) {
    const char* type = nullptr;
    const char* nameA = nullptr;
    if (metadata->GetValue(row, typeColumn, &type) != 0 || !IsFileColumnType(type)) continue;
    int rc = metadata->GetValue(row, nameColumn, &nameA);
    if (rc != 0) return rc;
    double size = sqlite->GetFilesSize(attachmentDir_, recordId, nameA);
    if (size < 0) return static_cast<int>(size);
    removedBytes_ += size;
  }
  return sqlite->ScheduleFilesRemoval(tableName_, attachmentDir_, recordId, nullptr);
}

int CMSdbData::CollectLoadedFiles(CMSdb* db, CMSdbTable* metadata) {
  int idColumn = FindColumn("ID");
  if (idColumn < 0) {
    CMS_LOG_RET(idColumn);
    return idColumn;
  }
  for (int row = 1; row <= lastRow_; ++row) {
    const char* id = CellAt(row, idColumn);
    if (!id) continue;  // a row outside the loaded window
    int rc = CollectRecordFiles(db, metadata, id);
    if (rc != 0) return rc;
  }
  return 0;
}

int CMSdbData::DeleteByKey(CMSdb* db, const char* keyColumn, const char* value, CMSdbTable* metadata) {
  const char* key = nullptr;
  int rc = CheckKeyMatch(value, keyColumn, &key);
  if (rc != 0) return rc;
  if (!EqualIgnoringCase(key, "ID")) {
    if (strlen(key) + strlen(value) >= static_cast<size_t>(kDbConditionMax)) {
      CMS_ERROR_LOG(" ret=[%d] key=[%.64s]", kDbKeyTooLong, key);
      return kDbKeyTooLong;
    }
  } else {
    // A record id also names the record's attachment directory.
    rc = CheckKey(value);
    if (rc != 0) return rc;
  }
  char* text = nullptr;
  rc = KeyCondition(key, value, &text);
  if (rc == 0 && HasFileColumns(metadata)) {
    if (strcmp(key, "ID") == 0) {
      rc = CollectRecordFiles(db, metadata, value);
    } else {
      rc = LoadByKey(db, value, key, false);
      if (rc == 0) rc = CollectLoadedFiles(db, metadata);
    }
  }
  if (rc == 0) rc = Delete(db, text);
  free(text);
  return rc;
}

// The records the view selects are those its SQL's WHERE clause matches:
// "select * from T where A=1 order by B" deletes with "A=1"; a view without
// WHERE deletes the whole table. The clause is found in the statement, not in
// its quoted values.
int CMSdbData::DeleteByView(CMSdb* db, const char* prefix, CMSdbTable* metadata) {
  if (viewId_.IsEmpty()) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  int rc = CheckReady();
  if (rc != 0) return rc;
  CMSdbView* view = NewView(prefix);
  if (!view) return kDbNoMemory;
  const char* viewSql = nullptr;
  rc = view->GetViewSql(db, viewId_.GetText(), &viewSql);
  // The view's "?" stands for the user whose records it shows.
  const bool bound = rc == 0 && HasSqlParameter(viewSql);
  CMSString owner;
  if (rc == 0 && owner.SetText(privateId_.GetText()) != 0) rc = kDbNoMemory;
  if (rc == 0 && HasFileColumns(metadata)) {
    // The view's rows of all users, unless its "?" names one.
    privateId_.Clear();
    rc = LoadSql(db, viewSql, bound ? owner.GetText() : nullptr, 0, 0);
    if (privateId_.SetText(owner.GetText()) != 0 && rc == 0) rc = kDbNoMemory;
    if (rc == 0) rc = CollectLoadedFiles(db, metadata);
  }
  char* built = nullptr;
  if (rc == 0) rc = SetSql(viewSql);
  if (rc == 0) rc = BuildSql(&built);
  char* mask = nullptr;
  if (rc == 0 && !(mask = MaskSqlLiterals(built))) rc = kDbNoMemory;
  if (rc == 0) {
    char* order = const_cast<char*>(FindWord(built, mask, nullptr, " order ", " ORDER "));
    if (order) *order = '\0';
    const char* where = FindWord(built, mask, order ? mask + (order - built) : nullptr, " where ", " WHERE ");
    const char* condition = where ? where + strlen(" where ") : nullptr;
    rc = DeleteBound(db, condition, bound && condition && HasSqlParameter(condition) ? owner.GetText() : nullptr);
  }
  if (rc == kDbNoMemory) CMS_LOG_RET(rc);
  free(mask);
  free(built);
  DeleteObject(view);
  ClearBindParam();
  return rc;
}
