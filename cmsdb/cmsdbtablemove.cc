// CMSdbTable, part four: moving rows up or down a displayed order by
// renumbering their sequence column. Each row keeps the sequence values the
// table already holds; only rows whose position changes are updated, each
// with the value that stood at its new position.
//
//   rows r1 r2 r3 r4, r3 selected, offset 1  -> r1 r3 r2 r4 (r3 and r2 updated), result 1
//   rows r1 r2 r3 r4, r2 selected, offset -1 -> r1 r3 r2 r4, result 2
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbtable.h"
#include "cmsdb/cmsdbtext.h"

namespace {

bool IsSelected(CMSList* allRows, CMSList* selected, int position) {
  const char* key = nullptr;
  void* ignored = nullptr;
  return allRows->KeyAt(position, &key) == 0 && key && selected->Find(key, &ignored) == 1;
}

// slots (n + distance of them, -1 when empty) receive the row positions in
// their new order; see the worked examples above.
bool PlaceRows(CMSList* allRows, CMSList* selected, int n, int offset, int* slots) {
  const int distance = offset > 0 ? offset : -offset;
  const int nSlots = n + distance;
  for (int s = 0; s < nSlots; ++s) slots[s] = -1;
  for (int j = 0; j < n; ++j) {
    if (IsSelected(allRows, selected, j)) slots[offset > 0 ? j : j + distance] = j;
  }
  if (offset > 0) {
    for (int j = 0; j < n; ++j) {
      if (IsSelected(allRows, selected, j)) continue;
      int s = j + offset;
      while (s < nSlots && slots[s] >= 0) ++s;
      if (s >= nSlots) return false;
      slots[s] = j;
    }
  } else {
    for (int j = n - 1; j >= 0; --j) {
      if (IsSelected(allRows, selected, j)) continue;
      int s = j;
      while (s >= 0 && slots[s] >= 0) --s;
      if (s < 0) return false;
      slots[s] = j;
    }
  }
  return true;
}

}  // namespace

int CMSdbTable::MoveRows(CMSdb* db, const char* sequenceColumn, CMSList* allRows, CMSList* selected,
                         int offset, bool bareValues, const char* extraCondition) {
  if (!db || !sequenceColumn || !allRows || allRows->Count() == 0 || !selected || selected->Count() == 0 ||
      offset == 0) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (!*tableName_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  const int n = allRows->Count();
  int p = -1;
  if (offset > 0) {
    for (int j = 0; j < n && p < 0; ++j) {
      if (IsSelected(allRows, selected, j)) p = j;
    }
    if (p >= 0 && offset > p) offset = p;
  } else {
    for (int j = n - 1; j >= 0 && p < 0; --j) {
      if (IsSelected(allRows, selected, j)) p = j;
    }
    if (p >= 0 && -offset > n - 1 - p) offset = -(n - 1 - p);
  }
  if (p < 0) return 0;  // none of the selected rows is listed: nothing moves
  if (offset == 0) return p;

  const int distance = offset > 0 ? offset : -offset;
  int* slots = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n + distance)));
  if (!slots) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  if (!PlaceRows(allRows, selected, n, offset, slots)) {
    free(slots);
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  CMSdbTable helper(prefix_);
  helper.SetTableName(tableName_);
  int result = 0;
  bool moved = false;
  int rc = 0;
  for (int s = 0, k = 0; rc == 0 && s < n + distance; ++s) {
    const int old = slots[s];
    if (old < 0) continue;
    const int position = k++;
    if (position == old) continue;
    const char* condition = nullptr;
    void* data = nullptr;
    if (allRows->KeyAt(old, &condition) != 0 || allRows->DataAt(position, &data) != 0 || !condition) {
      rc = kDbNoMemory;
      CMS_LOG_RET(rc);
      break;
    }
    const char* value = OrEmpty(static_cast<const char*>(data));
    if (!*value) {
      rc = helper.SetColumn(sequenceColumn, "NULL");
    } else if (!bareValues) {
      rc = helper.SetColumnQuoted(sequenceColumn, value);
    } else if (IsSqlNumber(value)) {
      rc = helper.SetColumn(sequenceColumn, value);
    } else {
      // A bare value is pasted into the statement: it must be a number.
      rc = kDbBadKey;
      CMS_ERROR_LOG(" ret=[%d] value=[%.64s]", rc, value);
    }
    if (rc != 0) break;
    if (extraCondition && *extraCondition) {
      SqlText both;
      char* text = nullptr;
      rc = both.Finish(both.Append(condition) && both.Append(" AND ") && both.Append(extraCondition), &text);
      if (rc == 0) rc = helper.Update(db, text);
      free(text);
    } else {
      rc = helper.Update(db, condition);
    }
    if (rc == 0 && (offset < 0 || !moved)) result = position;
    moved = true;
  }
  free(slots);
  return rc != 0 ? rc : result;
}
