// CMSdbTable, part two: running the template (Count, Load) and the result
// grid (lookup, values, rows).
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbrow_impl.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"
#include "cmsdb/cmsdbtext.h"

namespace {

// Slots in the row array when Load has no window; slot 0 holds the column names, so rows 1 to 128
// fit before the first growth at row 129.
constexpr int kDefaultRowsCapacity = 129;
constexpr char kCountLead[] = "SELECT COUNT(*) ";
// Count copies this text over the first kDbSqlLead bytes of the built statement, and Load runs the
// statement from just past them, so both rely on the built text starting with exactly 16 reserved
// bytes.
static_assert(sizeof kCountLead - 1 == kDbSqlLead, "the count lead fills the blanks of a built template");

// The first place at or after start where word stands, in any letter case.
// Only the statement's own text is searched (mask), not its literals.
const char* FindWordIgnoringCase(const char* mask, size_t start, const char* word) {
  size_t length = strlen(mask);
  size_t n = strlen(word);
  // p + n <= length keeps every comparison inside the mask; the caller turns the returned pointer
  // into an offset and uses it unchanged as an index into the unmasked text.
  for (size_t p = start; p + n <= length; ++p) {
    if (StartsWithIgnoringCase(mask + p, word)) return mask + p;
  }
  return nullptr;
}

}  // namespace

// "SELECT a,b FROM t WHERE x='from' ORDER BY a" is run as
// "SELECT COUNT(*)      FROM t WHERE x='from' ": FROM and ORDER BY are
// searched in the statement, not in its quoted values.
int CMSdbTable::Count(CMSdb* db) {
  if (!db) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  char* text = nullptr;
  // BuildSql allocates text; once built, it is freed on every path below.
  int rc = BuildSql(&text);
  if (rc != 0) return rc;
  char* mask = MaskSqlLiterals(text);
  if (!mask) {
    free(text);
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  // The search starts past the reserved lead, so at is never below kDbSqlLead and the memset
  // length cannot wrap; without a FROM the text keeps its select list and runs as built.
  const char* from = FindWordIgnoringCase(mask, kDbSqlLead, "FROM");
  if (from) {
    size_t at = static_cast<size_t>(from - mask);
    // Example: FROM at offset 27 makes bytes 0 to 15 the count lead and bytes 16 to 26 blanks, so
    // the statement keeps its length.
    memcpy(text, kCountLead, kDbSqlLead);
    memset(text + kDbSqlLead, ' ', at - kDbSqlLead);
  }
  const char* order = FindWordIgnoringCase(mask, kDbSqlLead, "ORDER BY");
  // Everything after ORDER BY is cut too, such as a LIMIT clause that follows it.
  if (order) text[order - mask] = '\0';
  free(mask);

  // Here the whole text runs, count lead included; an empty bind parameter is passed as null.
  rc = db->Execute(text, bindParam_.IsEmpty() ? nullptr : bindParam_.GetText());
  free(text);
  if (rc != 0) {
    NoteLastDbError(rc, false);
    return rc;
  }
  char* value = nullptr;
  // With no row the value stays null; EndStatement runs before either return, so the statement is
  // closed on both paths.
  rc = db->IsEof() ? 0 : db->GetColumnValue(&value, 0);
  db->EndStatement();
  if (rc != 0) return rc;
  // The count and the error codes share one return value.
  int count = SqlTextToInt(value);
  free(value);
  return count;
}

namespace {

// The values of the current row of db into a new row of the grid. SQLite
// hands its texts over without a copy; another connection through
// GetColumnValue.
int ReadRow(CMSdb* db, CMSdbSqlite* sqlite, int nColumns, const char** texts, int* lengths,
            CMSdbRow* row) {
  int rc = 0;
  int read = 0;
  // read is incremented after a failed column too, so it counts every column whose texts entry was
  // set, and the free loop below covers exactly those.
  for (; read < nColumns && rc == 0; ++read) {
    if (sqlite) {
      rc = sqlite->PeekColumnValue(read, &texts[read], &lengths[read]);
    } else {
      char* value = nullptr;
      rc = db->GetColumnValue(&value, read);
      texts[read] = value;
      lengths[read] = value ? static_cast<int>(strlen(value)) : 0;
    }
  }
  // The row is filled only when every column was read; a failed Fill is reported as kDbNoMemory.
  if (rc == 0) rc = row->Fill(nColumns, texts, lengths) == 0 ? 0 : kDbNoMemory;
  if (!sqlite) {
    // Copies from GetColumnValue are freed right after Fill, so the row must not keep these
    // pointers; texts peeked from SQLite are not freed here.
    for (int i = 0; i < read; ++i) free(const_cast<char*>(texts[i]));
  }
  return rc;
}

}  // namespace

int CMSdbTable::Load(CMSdb* db, int first, int last) {
  if (!db) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (!sql_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  FreeRows(rows_);
  // A window needs both bounds at least 1 and in order; last alone still stops the reading below
  // and first alone still skips rows, but neither sizes the array or leads to the recount.
  const bool window = first >= 1 && last >= 1 && first <= last;
  // Example: first 11 and last 20 give 13 slots; rows keep their number as index, so the array
  // grows to 26 slots when row 13 is reached.
  int capacity = window ? last - first + 3 : kDefaultRowsCapacity;
  rows_ = static_cast<CMSList**>(calloc(static_cast<size_t>(capacity), sizeof(CMSList*)));
  if (!rows_) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  rowsCapacity_ = capacity;

  char* text = nullptr;
  int rc = BuildSql(&text);
  if (rc == 0) {
    // The statement runs from past the reserved lead.
    rc = db->Execute(text + kDbSqlLead, bindParam_.IsEmpty() ? nullptr : bindParam_.GetText());
    free(text);
    NoteLastDbError(rc, false);
  }
  if (rc != 0) {
    // FreeRows also resets the grid fields, so a failed run leaves no grid.
    FreeRows(rows_);
    return rc;
  }

  const int nColumns = db->GetColumnCount();
  CMSdbRow* names = new (std::nothrow) CMSdbRow(nColumns);
  // nColumns + 1 keeps the requested size above zero when there are no columns.
  const char** texts = static_cast<const char**>(calloc(static_cast<size_t>(nColumns) + 1, sizeof(char*)));
  int* lengths = static_cast<int*>(calloc(static_cast<size_t>(nColumns) + 1, sizeof(int)));
  rows_[0] = names;
  // lastRow_ is set before the names are read, so FreeRows deletes the names row if a later step
  // fails.
  lastRow_ = 0;
  rc = names && texts && lengths ? 0 : kDbNoMemory;
  for (int i = 0; rc == 0 && i < nColumns; ++i) {
    char name[kDbColumnNameSize];
    rc = db->GetColumnName(name, i);
    if (rc == 0 && names->AddText(nullptr, name) != 0) rc = kDbNoMemory;
  }

  // Null for other connections, which makes ReadRow copy each value through GetColumnValue.
  CMSdbSqlite* sqlite = SqliteOf(db);
  int stepRc = 0;
  bool endedByLast = false;
  // n is both the 1-based row number and the row's index in rows_.
  for (int n = 1; rc == 0 && !db->IsEof(); ++n) {
    // Stopping here leaves a fetched but unread row, so endedByLast means the result has more rows
    // than last.
    if (last >= 1 && n > last) {
      endedByLast = true;
      break;
    }
    if (n >= rowsCapacity_) {
      // Row n needs slot n, so the array doubles to 2n slots; at n = 129 it grows to 258.
      CMSList** grown = static_cast<CMSList**>(realloc(rows_, sizeof(CMSList*) * 2 * static_cast<size_t>(n)));
      if (!grown) {
        rc = kDbNoMemory;
        break;
      }
      rows_ = grown;
      rowsCapacity_ = 2 * n;
    }
    // Rows before first are kept as one-column rows with no values read, so later rows keep their
    // numbers as indexes.
    const bool skipped = first >= 1 && n < first;
    CMSdbRow* row = new (std::nothrow) CMSdbRow(skipped ? 1 : nColumns);
    if (!row) {
      rc = kDbNoMemory;
      break;
    }
    rows_[n] = row;
    // Set before ReadRow, so a failing read still leaves this row for FreeRows to delete.
    lastRow_ = n;
    if (!skipped) rc = ReadRow(db, sqlite, nColumns, texts, lengths, row);
    // A step that fails ends the reading; the rows read so far stay, and
    // the failure is the load's result.
    if (rc == 0) stepRc = db->Step();
    if (stepRc != 0) break;
  }
  free(texts);
  free(lengths);
  // The statement ends before Count below, which runs its own statement on the same connection.
  db->EndStatement();
  if (rc != 0) {
    // Column and step failures were logged where they happened.
    if (rc == kDbNoMemory) CMS_LOG_RET(rc);
    FreeRows(rows_);
    return rc;
  }
  // Skipped rows count too, since they hold their row numbers.
  rowCount_ = lastRow_;
  if (window && endedByLast) {
    // Count builds and runs the template again; a result not above last leaves rowCount_ at last.
    // Example: a window of 1 to 20 over 57 rows gives lastRow_ 20 and rowCount_ 57.
    int count = Count(db);
    rowCount_ = count > last ? count : last;
  }
  if (stepRc != 0) {
    NoteLastDbError(stepRc, false);
    if (stepRc == kDbBusy) CMS_LOG_RET(stepRc);
  }
  // Zero when every row was read; otherwise the step's code, with lastRow_ and rowCount_ already
  // set.
  return stepRc;
}

int CMSdbTable::LoadText(CMSdb* db, const char* sql, const char* bind, int first, int last) {
  // The text is a whole statement: the parameters of the caller's templates
  // stay aside, so that no "%s" in it (inside a quoted value, say) is
  // replaced.
  CMSList* params = params_;
  params_ = nullptr;
  int rc = SetSql(sql);
  if (rc == 0) rc = SetBindParam(bind);
  if (rc == 0) rc = Load(db, first, last);
  // The bind parameter is cleared on every path, so it applies to this statement only, and the
  // caller's parameters come back even when a step failed.
  ClearBindParam();
  params_ = params;
  return rc;
}

// After a windowed load that stopped at last this can exceed lastRow_.
int CMSdbTable::GetRowCount() { return rowCount_; }

void CMSdbTable::FreeRows(CMSList** rows) {
  if (!rows) return;
  // Slots 0 to lastRow_, bounded by the capacity; slots past lastRow_ were never set.
  for (int i = 0; i <= lastRow_ && i < rowsCapacity_; ++i) delete rows[i];
  free(rows);
  // Only the table's own array resets the fields; any other array is just freed.
  if (rows == rows_) {
    rows_ = nullptr;
    rowsCapacity_ = 0;
    lastRow_ = -1;
    rowCount_ = 0;
  }
}

// --- The grid ---

const char* CMSdbTable::CellAt(int row, int column) const {
  void* data = nullptr;
  // Null stands for every failure: a row out of range, a missing row, or a column the row lacks.
  if (!rows_ || row < 0 || row > lastRow_ || !rows_[row] || rows_[row]->DataAt(column, &data) != 0) {
    return nullptr;
  }
  return static_cast<const char*>(data);
}

int CMSdbTable::FindColumn(const char* name) {
  if (!name) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (!rows_ || !rows_[0]) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  for (int i = 0; i < rows_[0]->Count(); ++i) {
    // Compares case-insensitively against row 0 as Load filled it; with duplicate names the first
    // wins.
    if (EqualIgnoringCase(CellAt(0, i), name)) return i;
  }
  return kDbNoColumn;
}

int CMSdbTable::CheckRow(int row) const {
  if (!rows_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  // Row 0 is in range, so GetValue and SetValue reach the column names too.
  if (row < 0 || row > lastRow_) {
    CMS_ERROR_LOG(" ret=[%d] row=[%d] last=[%d]", kDbRowRange, row, lastRow_);
    return kDbRowRange;
  }
  return 0;
}

int CMSdbTable::GetValue(int row, int column, const char** out) {
  if (column < 0 || !out) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  int rc = CheckRow(row);
  if (rc != 0) return rc;
  void* data = nullptr;
  // A missing row gives kListNoRecord; out is left untouched on any failure.
  rc = rows_[row] ? rows_[row]->DataAt(column, &data) : kListNoRecord;
  if (rc != 0) {
    CMS_ERROR_LOG(" ret=[%d] row=[%d] column=[%d]", rc, row, column);
    return rc;
  }
  *out = static_cast<const char*>(data);
  return 0;
}

int CMSdbTable::GetValueByName(int row, const char* name, const char** out) {
  // Returns 1 with the value, 0 with out null when no column has that name, or the error code.
  if (out) *out = nullptr;
  int column = FindColumn(name);
  if (column == kDbNoColumn) return 0;
  if (column < 0) return column;
  int rc = GetValue(row, column, out);
  return rc == 0 ? 1 : rc;
}

int CMSdbTable::SetValue(int row, int column, const char* text) {
  if (column < 0) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  int rc = CheckRow(row);
  if (rc != 0) return rc;
  text = OrEmpty(text);
  // Null text is stored as empty; the length counts the terminating byte, so "ab" is stored with
  // length 3.
  rc = !rows_[row] ? kListNoRecord : rows_[row]->UpdateAt(text, static_cast<int>(strlen(text)) + 1, column);
  if (rc != 0) CMS_ERROR_LOG(" ret=[%d] row=[%d] column=[%d]", rc, row, column);
  return rc;
}

int CMSdbTable::FindRow(int column, const char* text) {
  if (!rows_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  // A grid that only holds its names row finds nothing.
  if (rowCount_ == 0) return kDbNoRow;
  text = OrEmpty(text);
  for (int row = 1; row <= lastRow_; ++row) {
    // Row 0 is skipped; a missing cell counts as empty, so a null or empty text can match a
    // skipped row or a column the row lacks.
    if (strcmp(OrEmpty(CellAt(row, column)), text) == 0) return row;
  }
  return kDbNoRow;
}

int CMSdbTable::FindRowByName(const char* name, const char* text) {
  int column = FindColumn(name);
  // An unknown column name is reported as no matching row.
  if (column == kDbNoColumn) return kDbNoRow;
  if (column < 0) return column;
  return FindRow(column, text);
}
