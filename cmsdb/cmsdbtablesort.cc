// CMSdbTable, part three: sorting the grid in memory by a list of keys.
// The rows are ordered by the first usable key, rows equal under it by the
// next usable key, and so on; rows equal under every key may end in any
// order. The keys of each row are read (and numbers converted) once, then an
// index array is sorted with std::sort (introsort: O(n log n) comparisons in
// the worst case, recursion depth O(log n)), which allocates nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbtable.h"

namespace {

struct SortKey {
  int column;
  int kind;
};

// One key of one row, as the comparison needs it.
struct SortCell {
  const char* text;
  long long number;
};

// "12", "-3", "7  " -> 12, -3, 7; anything else is not a key.
bool ParseSortInt(const char* text, int* out) {
  if (!text) return false;
  const char* p = text;
  if (*p == '-') ++p;
  if (!IsAsciiDigit(*p)) return false;
  long value = 0;
  for (; IsAsciiDigit(*p); ++p) {
    if (value < 100000000) value = value * 10 + (*p - '0');
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return false;
  *out = static_cast<int>(text[0] == '-' ? -value : value);
  return true;
}

bool IsSortKind(int kind) {
  return kind == kDbSortText || kind == kDbSortNumber || kind == kDbSortTextDesc || kind == kDbSortNumberDesc;
}

bool IsNumberKind(int kind) { return kind == kDbSortNumber || kind == kDbSortNumberDesc; }

// Leading decimal integer; values beyond 64 bits saturate.
long long ToNumber(const char* text) { return strtoll(OrEmpty(text), nullptr, 10); }

int CompareCells(const SortCell& a, const SortCell& b, int kind) {
  const SortCell& x = kind < 0 ? b : a;
  const SortCell& y = kind < 0 ? a : b;
  if (!IsNumberKind(kind)) {
    int c = strcmp(x.text, y.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // An empty text sorts before every number.
  if (!*x.text || !*y.text) return (*x.text ? 1 : 0) - (*y.text ? 1 : 0);
  return x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
}

}  // namespace

int CMSdbTable::CompareValues(const char* a, const char* b, int kind) {
  SortCell x = {OrEmpty(a), IsNumberKind(kind) ? ToNumber(a) : 0};
  SortCell y = {OrEmpty(b), IsNumberKind(kind) ? ToNumber(b) : 0};
  return CompareCells(x, y, kind);
}

int CMSdbTable::ChooseSortKey(CMSList* sortOrder, int start, int* column, int* kind) {
  if (!sortOrder || !column || !kind) return kDbNoArg;
  int nColumns = rows_ && rows_[0] ? rows_[0]->Count() : 0;
  for (int i = start < 0 ? 0 : start; i < sortOrder->Count(); ++i) {
    const char* key = nullptr;
    void* value = nullptr;
    int c = 0;
    int k = 0;
    if (sortOrder->KeyAt(i, &key) != 0 || sortOrder->DataAt(i, &value) != 0) continue;
    if (!ParseSortInt(key, &c) || c < 0 || c >= nColumns) continue;
    if (!ParseSortInt(static_cast<const char*>(value), &k) || !IsSortKind(k)) continue;
    *column = c;
    *kind = k;
    return i;
  }
  return kDbNoArg;
}

int CMSdbTable::Sort(CMSList* sortOrder) {
  if (rowCount_ <= 1 || !rows_) return 0;
  int column = 0;
  int kind = 0;
  int entry = ChooseSortKey(sortOrder, 0, &column, &kind);
  if (entry < 0) {
    CMS_LOG_RET(entry);
    return entry;
  }
  return QuickSort(sortOrder, entry, column, 1, lastRow_, kind);
}

int CMSdbTable::QuickSort(CMSList* sortOrder, int entry, int column, int first, int last, int kind) {
  if (!rows_ || first < 1 || last > lastRow_) {
    CMS_ERROR_LOG(" ret=[%d] first=[%d] last=[%d]", kDbRowRange, first, last);
    return kDbRowRange;
  }
  if (last <= first) return 0;
  // Entries that name no column or kind are passed over, wherever they stand.
  int nKeys = 1;
  for (int e = entry + 1, c, k; sortOrder && (e = ChooseSortKey(sortOrder, e, &c, &k)) >= 0; ++e) ++nKeys;
  const size_t n = static_cast<size_t>(last - first + 1);
  SortKey* keys = static_cast<SortKey*>(malloc(sizeof(SortKey) * static_cast<size_t>(nKeys)));
  SortCell* cells = static_cast<SortCell*>(malloc(sizeof(SortCell) * n * static_cast<size_t>(nKeys)));
  int* order = static_cast<int*>(malloc(sizeof(int) * n));
  CMSList** sorted = static_cast<CMSList**>(malloc(sizeof(CMSList*) * n));
  if (!keys || !cells || !order || !sorted) {
    free(keys);
    free(cells);
    free(order);
    free(sorted);
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  keys[0] = {column, kind};
  for (int e = entry + 1, i = 1, c, k; i < nKeys && (e = ChooseSortKey(sortOrder, e, &c, &k)) >= 0; ++e) {
    keys[i++] = {c, k};
  }
  for (size_t r = 0; r < n; ++r) {
    order[r] = static_cast<int>(r);
    for (int j = 0; j < nKeys; ++j) {
      const char* text = OrEmpty(CellAt(first + static_cast<int>(r), keys[j].column));
      cells[r * nKeys + j] = {text, IsNumberKind(keys[j].kind) ? ToNumber(text) : 0};
    }
  }
  std::sort(order, order + n, [&](int a, int b) {
    const SortCell* x = cells + static_cast<size_t>(a) * nKeys;
    const SortCell* y = cells + static_cast<size_t>(b) * nKeys;
    for (int j = 0; j < nKeys; ++j) {
      int c = CompareCells(x[j], y[j], keys[j].kind);
      if (c != 0) return c < 0;
    }
    return false;
  });
  for (size_t r = 0; r < n; ++r) sorted[r] = rows_[first + order[r]];
  memcpy(rows_ + first, sorted, sizeof(CMSList*) * n);
  free(keys);
  free(cells);
  free(order);
  free(sorted);
  return 0;
}

int CMSdbTable::FindPivot(int column, int first, int last, int kind, const char** pivot) {
  if (!rows_ || first < 1 || last > lastRow_) {
    CMS_ERROR_LOG(" ret=[%d] first=[%d] last=[%d]", kDbRowRange, first, last);
    return kDbRowRange;
  }
  for (int row = first; row < last; ++row) {
    const char* a = OrEmpty(CellAt(row, column));
    const char* b = OrEmpty(CellAt(row + 1, column));
    int c = CompareValues(a, b, kind);
    if (c == 0) continue;
    if (pivot) *pivot = c > 0 ? a : b;
    return c > 0 ? row : row + 1;
  }
  return 0;
}

int CMSdbTable::Partition(int column, int first, int last, int kind, const char* pivot) {
  if (!rows_ || first < 1 || last > lastRow_) {
    CMS_ERROR_LOG(" ret=[%d] first=[%d] last=[%d]", kDbRowRange, first, last);
    return kDbRowRange;
  }
  int left = first;
  int right = last;
  for (;;) {
    while (left <= last && CompareValues(CellAt(left, column), pivot, kind) < 0) ++left;
    while (right >= first && CompareValues(CellAt(right, column), pivot, kind) >= 0) --right;
    if (left >= right) return left;
    CMSList* row = rows_[left];
    rows_[left] = rows_[right];
    rows_[right] = row;
  }
}
