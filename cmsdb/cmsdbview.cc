// CMSdbView: reading views and their SQL, adding, changing and deleting
// views.
#include "cmsdb/cmsdbview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsdate.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbtext.h"

namespace {

// Appended to the table prefix to name the view table; the constructor's buffer counts its
// terminator through sizeof.
constexpr char kViewSuffix[] = "TM_VIEW";

// "VIEW_ID IN('a','b')" for a checked list of view ids.
int ViewListCondition(const char* viewIds, char** out) {
  // The caller must have passed viewIds through CheckWordList first; Append stops at the first
  // failure and Finish turns the result into a code, with out to be freed by the caller.
  SqlText sql;
  return sql.Finish(sql.Append("VIEW_ID IN(") && sql.AppendQuotedList(viewIds) && sql.Append(")"), out);
}

// Null or empty is refused with kDbNoArg; otherwise the list must pass CheckWordList.
int CheckViewIds(const char* viewIds) {
  if (!viewIds || !*viewIds) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  return CheckWordList(viewIds);
}

}  // namespace

CMSdbView::CMSdbView(const char* prefix) : CMSdbSysTable(prefix) {
  char name[kDbPrefixMax + sizeof kViewSuffix];
  // For a prefix "ZEMTA" this gives "ZEMTATM_VIEW"; the buffer takes up to kDbPrefixMax prefix
  // characters plus the suffix.
  snprintf(name, sizeof name, "%s%s", prefix_, kViewSuffix);
  SetTableName(name);
}

int CMSdbView::LoadViews(CMSdb* db, const char* condition, int first, int last, bool withSql) {
  int rc = CheckTableName();
  if (rc != 0) return rc;
  SqlText sql;
  // Without withSql the middle term is true and is skipped, so NOTE follows VIEW_KIND; with it,
  // SQL_FORM and SQL_REAL come between them and shift NOTE's column by two. Rows are ordered by
  // SEQNO.
  bool ok = sql.Append("SELECT VIEW_ID,REGIST_DATE,UPDATE_DATE,SEQNO,TABLE_ID,VIEW_KIND,") &&
            (!withSql || sql.Append("SQL_FORM,SQL_REAL,")) && sql.Append("NOTE FROM ") && sql.Append(tableName_) &&
            sql.AppendWhere(condition) && sql.Append(" ORDER BY SEQNO");
  char* text = nullptr;
  rc = sql.Finish(ok, &text);
  if (rc == 0) rc = LoadText(db, text, nullptr, first, last);
  free(text);
  return rc;
}

int CMSdbView::GetViewSql(CMSdb* db, const char* viewId, const char** sql) {
  int rc = CheckTableName();
  if (rc != 0) return rc;
  if (!viewId || !*viewId) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  SqlText select;
  char* text = nullptr;
  // The id is not put into the statement text; it goes to LoadText alongside the single "?".
  rc = select.Finish(select.Append("select VIEW_ID,SQL_REAL from ") && select.Append(tableName_) &&
                         select.Append(" where VIEW_ID=?"),
                     &text);
  if (rc == 0) rc = LoadText(db, text, viewId, 0, 0);
  free(text);
  // With a null sql the call only loads, and a missing view is not reported.
  if (rc != 0 || !sql) return rc;
  *sql = nullptr;
  if (GetRowCount() < 1) {
    CMS_ERROR_LOG(" ret=[%d] vid=[%s]", kDbNoView, viewId);
    return kDbNoView;
  }
  const char* real = nullptr;
  // GetValueByName returns 1 when it found the column; an empty SQL_REAL counts as no SQL.
  if (GetValueByName(1, "SQL_REAL", &real) != 1 || !real || !*real) {
    CMS_ERROR_LOG(" ret=[%d] vid=[%s]", kDbNoViewSql, viewId);
    return kDbNoViewSql;
  }
  // "select ..." stored as "\"select ...\"" reads as select ...
  size_t length = strlen(real);
  // One quote is stripped at each end: "\"select 1\"" (10 characters) gives start 1 and end 9, so
  // "select 1". A lone "\"" gives start 1 and end 1, so "".
  size_t start = real[0] == '"' ? 1 : 0;
  size_t end = length > start && real[length - 1] == '"' ? length - 1 : length;
  if (start != 0 || end != length) {
    char* trimmed = strndup(real + start, end - start);
    if (!trimmed) {
      CMS_LOG_RET(kDbNoMemory);
      return kDbNoMemory;
    }
    // The trimmed text is stored back into the grid and read again, because trimmed is freed and
    // *sql must point at the grid's copy.
    rc = SetValue(1, FindColumn("SQL_REAL"), trimmed);
    free(trimmed);
    if (rc != 0) return rc;
    (void)GetValueByName(1, "SQL_REAL", &real);
  }
  *sql = real;
  return 0;
}

int CMSdbView::DeleteViews(CMSdb* db, const char* viewIds) {
  if (!viewIds || !*viewIds) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  char* condition = nullptr;
  int rc = 0;
  // A comma selects the list form, checked word by word; a single id is only quoted.
  if (strchr(viewIds, ',')) {
    rc = CheckWordList(viewIds);
    if (rc == 0) rc = ViewListCondition(viewIds, &condition);
  } else {
    SqlText sql;
    rc = sql.Finish(sql.Append("VIEW_ID=") && sql.AppendQuoted(viewIds), &condition);
  }
  if (rc == 0) rc = Delete(db, condition);
  free(condition);
  return rc;
}

int CMSdbView::AddView(CMSdb* db, const char* tableId, const char* viewKind, const char* sqlForm,
                       const char* sqlReal, const char* note, char* viewId) {
  // An empty prefix means the view table was never named.
  if (!*prefix_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  ClearColumns();
  char id[kDbIdSize];
  // The new id also becomes the first SEQNO; ClearColumns first drops values set by earlier calls.
  int rc = NextSysId(db, kDbViewKind, id, true);
  if (rc != 0) return rc;
  char now[kDateTimeTextSize];
  NowText(now);
  rc = SetColumnQuoted("VIEW_ID", id);
  if (rc == 0) rc = SetColumnQuoted("SEQNO", id);
  if (rc == 0) rc = SetColumnQuoted("REGIST_DATE", now);
  if (rc == 0) rc = SetNumberIfGiven("VIEW_KIND", viewKind);
  if (rc == 0) rc = SetColumnIfGiven("TABLE_ID", tableId);
  if (rc == 0) rc = SetColumnIfGiven("NOTE", note);
  if (rc == 0) rc = SetColumnIfGiven("SQL_FORM", sqlForm);
  if (rc == 0) rc = SetColumnIfGiven("SQL_REAL", sqlReal);
  if (rc == 0) rc = Insert(db);
  // viewId receives kDbIdSize bytes only after a successful insert.
  if (rc == 0 && viewId) memcpy(viewId, id, kDbIdSize);
  return rc;
}

int CMSdbView::UpdateViews(CMSdb* db, const char* viewIds, const char* viewKind, const char* sqlForm,
                           const char* sqlReal, const char* note, const char* seqNo, const char* tableId) {
  // Unlike DeleteViews, even a single id goes through the list check and the IN condition.
  int rc = CheckViewIds(viewIds);
  if (rc != 0) return rc;
  ClearColumns();
  char now[kDateTimeTextSize];
  NowText(now);
  // UPDATE_DATE is always set; each other column changes only when its value is given.
  rc = SetColumnQuoted("UPDATE_DATE", now);
  if (rc == 0) rc = SetNumberIfGiven("VIEW_KIND", viewKind);
  if (rc == 0) rc = SetColumnIfGiven("SQL_FORM", sqlForm);
  if (rc == 0) rc = SetColumnIfGiven("SQL_REAL", sqlReal);
  if (rc == 0) rc = SetColumnIfGiven("NOTE", note);
  if (rc == 0) rc = SetColumnIfGiven("SEQNO", seqNo);
  if (rc == 0) rc = SetColumnIfGiven("TABLE_ID", tableId);
  char* condition = nullptr;
  if (rc == 0) rc = ViewListCondition(viewIds, &condition);
  if (rc == 0) rc = Update(db, condition);
  free(condition);
  return rc;
}
