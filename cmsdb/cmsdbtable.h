// CMSdbTable: the base of every table object. It turns a table name, an SQL
// template with "%s" parameters, column values and conditions into SQL text,
// runs it through the connection, and keeps the result as a grid of texts:
// element 0 holds the column names, elements 1 to n the rows (SQL NULL reads
// as ""). It also sorts the grid, renumbers a sequence column to move rows,
// and issues record ids (counter tables "<prefix>TM_LASTID",
// "<prefix>TMPR_LASTID"). Derived classes choose names, templates and
// conditions; CMSdbSysTable (cmsdb/cmsdbsystable.h) adds the system counters.
//
// Ownership: the object owns its parameters, column values, template and
// grid; texts read from the grid stay valid until the next load or FreeRows.
// It holds no database resource between calls: every operation runs to its
// end through the connection, which must outlive the call. Single-threaded.
//
// What may reach SQL text. Values go in quoted: SetColumnQuoted, or SetParams
// with the parameter's escape flag on and its marker written '%s' in the
// template; the bind parameter never enters the text. Table names, column
// names, sequence values of MoveRows and counter column ids are checked here
// (a name of letters, digits and "_", a number). Conditions, templates,
// SetColumn values and parameters without their escape flag are pasted as they
// are: callers build them only from quoted or checked values. A text holding
// a second statement is refused by the connection.
//
// Codes (cmsdb/cmsdberr.h): -1099 missing argument; -1100 no such column;
// -1101 no table name, template, rows or column values; -1102 out of memory;
// -1103 id longer than 12 characters; -1106 no row with that value; -1107
// row out of range; -1109 a name or number that is not one; CMSList codes for
// empty grid elements; connection codes pass through. Failed Count, Load,
// Insert, Update and Delete store -1010 (and Insert and Update also -1110,
// -1012, -1009) as the last database error.
#ifndef CMSDB_CMSDBTABLE_H
#define CMSDB_CMSDBTABLE_H

#include <cstdint>

#include "cmsbase/cmsstring.h"

class CMSdb;
class CMSdbSqlite;
class CMSList;

constexpr int kDbPrefixMax = 63;          // characters of the product prefix
constexpr int kDbParamFlags = 64;         // parameters with an escape flag
constexpr int kDbSqlLead = 16;            // blanks in front of a built template (room for Count)
constexpr int kDbIdLength = 12;           // characters of a record id
constexpr int kDbIdSize = kDbIdLength + 1;
constexpr int kDbBase36DigitsMax = 127;   // decimal digits ToBase36 converts
constexpr int kDbBase36Size = 128;        // ToBase36 output buffers

// Sort kinds, the values of a sort order list (keys: column indexes).
constexpr int kDbSortText = 1;
constexpr int kDbSortNumber = 2;
constexpr int kDbSortTextDesc = -1;
constexpr int kDbSortNumberDesc = -2;

class CMSdbTable {
 public:
  CMSdbTable();
  explicit CMSdbTable(const char* prefix);
  CMSdbTable(const CMSdbTable&) = delete;
  CMSdbTable& operator=(const CMSdbTable&) = delete;

  // --- Virtual slots 0 to 35, in this order ---
  virtual ~CMSdbTable();
  // Copies at most 255 characters; null leaves the name empty.
  virtual void SetTableName(const char* name);
  // A copy of the template; null clears it. 0 or -1102.
  [[nodiscard]] virtual int SetSql(const char* sql);
  // position < 0: all flags; 0 to 63: that parameter's flag.
  virtual void SetParamEscape(int position, bool escape);
  // count texts (null counts as ""), replacing all parameters: 0 or the
  // first error.
  [[nodiscard]] virtual int SetParams(int count, ...);
  // value is SQL text as it will stand (quoted, a number, NULL); null is
  // NULL, and removes the column once columns are set. The order of first
  // setting is the order of INSERT and UPDATE. 0, -1099, -1109, -1102.
  [[nodiscard]] virtual int SetColumn(const char* name, const char* value);
  // As SetColumn with the value as a quoted literal ('O''Neil').
  [[nodiscard]] virtual int SetColumnQuoted(const char* name, const char* value);
  // Rows the template would return (COUNT(*) in place of its select list,
  // without its ORDER BY), or an error.
  [[nodiscard]] virtual int Count(CMSdb* db);
  // Runs the template and keeps the rows. With 1 <= first <= last only rows
  // first to last receive values (rows before stay empty) and the row count
  // is that of the whole query.
  [[nodiscard]] virtual int Load(CMSdb* db, int first, int last);
  [[nodiscard]] virtual int Insert(CMSdb* db);
  [[nodiscard]] virtual int Update(CMSdb* db, const char* condition);
  [[nodiscard]] virtual int Delete(CMSdb* db, const char* condition);
  // Renumbers sequenceColumn so that the rows of selected (keys: the
  // conditions of allRows) move offset places towards the start (> 0) or
  // the end (< 0). allRows: condition -> sequence value, in display order.
  // Position of the first / last moved row, 0 when nothing moved, or an error.
  [[nodiscard]] virtual int MoveRows(CMSdb* db, const char* sequenceColumn, CMSList* allRows,
                                     CMSList* selected, int offset, bool bareValues,
                                     const char* extraCondition);
  // Record numbering: see cmsdbid.cc. out: kDbIdSize bytes.
  [[nodiscard]] virtual int SetLastId(CMSdb* db, const char* tableId, const char* columnId,
                                      const char* value, const char* privateId, bool exists);
  [[nodiscard]] virtual int NextId(CMSdb* db, const char* tableId, const char* columnId, char* out,
                                   const char* privateId, bool store);
  [[nodiscard]] virtual int SelectMax(CMSdb* db, const char* column, const char* condition);
  virtual int GetRowCount();
  // Index of a column by name, ignoring case: -1099, -1101, -1100.
  virtual int FindColumn(const char* name);
  // *out points into the grid; row 0 gives the names.
  [[nodiscard]] virtual int GetValue(int row, int column, const char** out);
  // 1 and the value, 0 when there is no such column (*out null), or an error.
  [[nodiscard]] virtual int GetValueByName(int row, const char* name, const char** out);
  [[nodiscard]] virtual int SetValue(int row, int column, const char* text);
  // Deletes elements 0 to the last row index and the array; for the
  // object's own grid the grid is then empty.
  virtual void FreeRows(CMSList** rows);
  // First row (1 or more) whose value equals text, or -1106 (-1101: no rows).
  virtual int FindRow(int column, const char* text);
  virtual int FindRowByName(const char* name, const char* text);
  // sortOrder: keys are column indexes, values kDbSort... kinds, in priority order.
  [[nodiscard]] virtual int Sort(CMSList* sortOrder);
  // *out: a malloc'ed text the caller frees. BuildSql's text begins with
  // kDbSqlLead blanks.
  [[nodiscard]] virtual int BuildSql(char** out);
  [[nodiscard]] virtual int BuildInsert(char** out);
  [[nodiscard]] virtual int BuildUpdate(char** out, const char* condition);
  [[nodiscard]] virtual int BuildDelete(char** out, const char* condition);
  // out: kDbBase36Size bytes. 0, or -1099 (out still written when the digits
  // end early).
  [[nodiscard]] virtual int ToBase36(const char* digits, char* out);
  // out: strlen(in) + 2 bytes.
  virtual void IncrementBase36(const char* in, char* out);
  [[nodiscard]] virtual int NewClockId(char* out);
  // Drops the id NewClockId keeps for the current second (the end of a
  // request in a process that serves more).
  static void ForgetClockId();
  // The first usable entry of sortOrder from start: its index, or -1099.
  virtual int ChooseSortKey(CMSList* sortOrder, int start, int* column, int* kind);
  // Sorts rows first to last by the key of entry (column, kind) and the
  // usable keys after it: O(n log n), no deep recursion.
  [[nodiscard]] virtual int QuickSort(CMSList* sortOrder, int entry, int column, int first, int last, int kind);
  // Range helpers of a quicksort by one key: the row holding the greater of
  // the first two neighbours that differ (*pivot its value), 0 when all are
  // equal; and the first row of the upper part after partitioning by pivot.
  virtual int FindPivot(int column, int first, int last, int kind, const char** pivot);
  virtual int Partition(int column, int first, int last, int kind, const char* pivot);

  // --- Not virtual ---
  const char* GetTableName() const { return tableName_; }
  const char* GetPrefix() const { return prefix_; }
  int GetLastRowIndex() const { return lastRow_; }
  // The text bound to the "?" of the next statements ("": none).
  [[nodiscard]] int SetBindParam(const char* text);
  void ClearBindParam() { bindParam_.Clear(); }
  void ClearColumns();
  // Column values that go into a statement only when given (value not
  // null): quoted; or bare, when value is a number ("" stands for NULL),
  // else -1109.
  [[nodiscard]] int SetColumnIfGiven(const char* name, const char* value);
  [[nodiscard]] int SetNumberIfGiven(const char* name, const char* value);
  // Compares two grid values by a sort kind (< 0, 0, > 0).
  static int CompareValues(const char* a, const char* b, int kind);

 protected:
  // The connection as CMSdbSqlite (null for another implementation).
  static CMSdbSqlite* SqliteOf(CMSdb* db);
  // The value of a grid row (null when missing).
  const char* CellAt(int row, int column) const;
  // 0 when row is an element of the grid: -1101 (no rows), -1107.
  int CheckRow(int row) const;
  // Stores code as the last database error when it is one of the codes
  // callers look at there.
  static void NoteLastDbError(int code, bool writing);
  // Delete with bind (null or "": none) bound to the condition's "?".
  [[nodiscard]] int DeleteBound(CMSdb* db, const char* condition, const char* bind);
  // The table name a statement pastes: 0, -1101 (empty), -1109 (not a name).
  int CheckTableName() const;
  // Loads rows first to last of sql, a whole statement built by the caller
  // (no "%s" in it is replaced; the parameters are kept for later
  // templates), with bind (null or "": none) bound to its "?".
  [[nodiscard]] int LoadText(CMSdb* db, const char* sql, const char* bind, int first, int last);
  // The id after the counter "<prefix><suffix>" row selected by condition
  // (or the clock's, when that is later) into candidate; *exists tells
  // whether the row is there. With store, under the file's write lock.
  int NextCounterId(CMSdb* db, const char* suffix, const char* condition, bool store, char* candidate,
                    bool* exists);
  // The candidate, or the id after lastId when that is at or beyond it:
  // 0 or -1103.
  int NextAfter(const char* lastId, char* candidate);

  CMSList* params_;
  CMSString bindParam_;
  CMSList* columns_;
  CMSList** rows_;
  int rowCount_;
  char prefix_[kDbPrefixMax + 1];
  char tableName_[255 + 1];
  char* sql_;
  uint64_t paramEscape_;
  int lastRow_;
  int rowsCapacity_;
};

// Copies source into destination doubling every single quote; destination
// holds at least 4 * strlen(source) + 1 bytes.
void EscapeQuotes(const char* source, char* destination);
// Whether text holds a single quote (null and "" do not).
bool HasQuote(const char* text);

#endif
