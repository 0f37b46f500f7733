/// \file
/// CMSdbTable, the base of every table object, its sort kinds and limits,
/// and the quoting helpers of SQL text.
#ifndef CMSDB_CMSDBTABLE_H
#define CMSDB_CMSDBTABLE_H

#include <cstdint>

#include "cmsbase/cmsstring.h"

class CMSdb;
class CMSdbSqlite;
class CMSList;

constexpr int kDbPrefixMax = 63;          ///< characters of the product prefix
constexpr int kDbParamFlags = 64;         ///< parameters with an escape flag
constexpr int kDbSqlLead = 16;            ///< blanks in front of a built template (room for Count)
constexpr int kDbIdLength = 12;           ///< characters of a record id
constexpr int kDbIdSize = kDbIdLength + 1;  ///< buffers of a record id, the NUL included
constexpr int kDbBase36DigitsMax = 127;   ///< decimal digits ToBase36 converts
constexpr int kDbBase36Size = 128;        ///< ToBase36 output buffers

/// @name Sort kinds
/// The values of a sort order list (CMSdbTable::Sort; keys: column indexes).
///@{
constexpr int kDbSortText = 1;         ///< text, ascending (byte-wise)
constexpr int kDbSortNumber = 2;       ///< decimal integer, ascending ("" first)
constexpr int kDbSortTextDesc = -1;    ///< text, descending
constexpr int kDbSortNumberDesc = -2;  ///< decimal integer, descending ("" last)
///@}

/// The base of every table object. It turns a table name, an SQL
/// template with "%s" parameters, column values and conditions into SQL text,
/// runs it through the connection, and keeps the result as a grid of texts:
/// element 0 holds the column names, elements 1 to n the rows (SQL NULL reads
/// as ""). It also sorts the grid, renumbers a sequence column to move rows,
/// and issues record ids (counter tables "<prefix>TM_LASTID",
/// "<prefix>TMPR_LASTID"). Derived classes choose names, templates and
/// conditions; CMSdbSysTable (cmsdb/cmsdbsystable.h) adds the system counters.
///
/// Ownership: the object owns its parameters, column values, template and
/// grid; texts read from the grid stay valid until the next load or FreeRows.
/// It holds no database resource between calls: every operation runs to its
/// end through the connection, which must outlive the call. Single-threaded.
///
/// What may reach SQL text. Values go in quoted: SetColumnQuoted, or SetParams
/// with the parameter's escape flag on and its marker written '%s' in the
/// template; the bind parameter never enters the text. Table names, column
/// names, sequence values of MoveRows and counter column ids are checked here
/// (a name of letters, digits and "_", a number). Conditions, templates,
/// SetColumn values and parameters without their escape flag are pasted as they
/// are: callers build them only from quoted or checked values. A text holding
/// a second statement is refused by the connection.
///
/// Codes (cmsdb/cmsdberr.h): -1099 missing argument; -1100 no such column;
/// -1101 no table name, template, rows or column values; -1102 out of memory;
/// -1103 id longer than 12 characters; -1106 no row with that value; -1107
/// row out of range; -1109 a name or number that is not one; CMSList codes for
/// empty grid elements; connection codes pass through. Failed Count, Load,
/// Insert, Update and Delete store -1010 (and Insert and Update also -1110,
/// -1012, -1009) as the last database error.
///
/// A typical read: SetSql, optionally SetParams and SetBindParam, Load, then
/// GetRowCount, FindColumn and GetValue (or GetValueByName) per row. A
/// typical write: SetTableName (at construction), SetColumnQuoted or
/// SetColumn per column, then Insert, or Update with a condition. A class
/// derived for one table may override the hooks to add rules to the values
/// it is given (SetColumn, SetColumnQuoted) or to what reads give back
/// (Load, GetValue, GetValueByName), as CMSdbUser does.
class CMSdbTable {
 public:
  /// An object without prefix, table name or template.
  CMSdbTable();
  /// An object whose metadata and counter tables are named with prefix
  /// ("ZEMTA"; at most kDbPrefixMax characters are kept).
  explicit CMSdbTable(const char* prefix);
  CMSdbTable(const CMSdbTable&) = delete;
  CMSdbTable& operator=(const CMSdbTable&) = delete;

  // Virtual slots 0 to 35, in this order: the groups below interleave.

  /// @name Services
  ///@{

  /// Deletes the parameters, column values, template and grid.
  virtual ~CMSdbTable();
  /// Sets the table the object works on: at most 255 characters are kept;
  /// null leaves the name empty.
  virtual void SetTableName(const char* name);
  /// Replaces the SQL template ("%s" markers for the parameters) by a copy;
  /// null clears it. 0 or -1102.
  [[nodiscard]] virtual int SetSql(const char* sql);
  /// Sets the escape flag of parameter position (0 to 63; below 0: all):
  /// a flagged parameter has its single quotes doubled when SetParams adds
  /// it.
  virtual void SetParamEscape(int position, bool escape);
  /// Replaces all parameters of the template by count texts (null counts as
  /// ""): 0, or -1102 (the parameters added so far stay).
  [[nodiscard]] virtual int SetParams(int count, ...);
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: sets the value of column name for Insert and Update. value is SQL
  /// text as it will stand (quoted, a number, NULL); null is NULL, and
  /// removes the column once columns are set. The order of first setting is
  /// the order of INSERT and UPDATE. 0, -1099 (no name), -1109 (not a
  /// name), -1102. Every other setter ends here, so an override sees each
  /// value.
  [[nodiscard]] virtual int SetColumn(const char* name, const char* value);
  /// Hook: as SetColumn with the value as a quoted literal ('O''Neil'),
  /// through the SetColumn slot; null is passed on as null. CMSdbUser checks
  /// its login id and mail address here.
  [[nodiscard]] virtual int SetColumnQuoted(const char* name, const char* value);
  ///@}

  /// @name Services
  ///@{

  /// Rows the template would return (COUNT(*) in place of its select list,
  /// without its ORDER BY; the bind parameter bound): 0 or more, -1099 (no
  /// connection), -1101 (no template), -1102, or the connection's code
  /// (-1010 is also stored as the last database error).
  [[nodiscard]] virtual int Count(CMSdb* db);
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: runs the template (the bind parameter bound to its "?") and
  /// keeps the rows as the grid. With 1 <= first <= last only rows first to
  /// last receive values (rows before stay empty elements) and the row count
  /// is that of the whole query. 0, -1099 (no connection), -1101 (no
  /// template), -1102, or the connection's code (-1010 is also stored as the
  /// last database error); a failed load leaves no rows. CMSdbUser overrides
  /// it to note where its login id column is.
  [[nodiscard]] virtual int Load(CMSdb* db, int first, int last);
  ///@}

  /// @name Services
  ///@{

  /// Inserts the column values into the table: 0, -1099 (no connection),
  /// -1101 (no table name or column values), -1109, -1102, or the
  /// connection's code. The column values stay set.
  [[nodiscard]] virtual int Insert(CMSdb* db);
  /// Updates the rows matching condition (SQL text of the caller's making;
  /// null or "": every row) with the column values, the bind parameter bound
  /// to its "?": 0, -1110 (no row changed), codes as Insert.
  [[nodiscard]] virtual int Update(CMSdb* db, const char* condition);
  /// Deletes the rows matching condition (null or "": every row): 0 (also
  /// when none matched), -1099, -1101, -1109, -1102, or the connection's
  /// code.
  [[nodiscard]] virtual int Delete(CMSdb* db, const char* condition);
  /// Renumbers sequenceColumn so that the rows of selected (keys: the
  /// conditions of allRows) move offset places towards the start (> 0) or
  /// the end (< 0). allRows: condition -> sequence value, in display order;
  /// bareValues sets the values with SetColumn instead of SetColumnQuoted;
  /// extraCondition (may be null) is added to each row's condition. The
  /// position of the first (towards the start) or last (towards the end)
  /// moved row, 0 when nothing moved, -1099, -1101, -1102, or the first
  /// Update's error (the rows updated before it stay changed).
  [[nodiscard]] virtual int MoveRows(CMSdb* db, const char* sequenceColumn, CMSList* allRows,
                                     CMSList* selected, int offset, bool bareValues,
                                     const char* extraCondition);
  /// Stores value as the LAST_ID of the counter of tableId and columnId
  /// ("<prefix>TMPR_LASTID" with PRIVATE_ID when privateId is not empty,
  /// else "<prefix>TM_LASTID"), updating the row when exists, else
  /// inserting it: 0, -1099, -1101 (no prefix), -1109, or a table code.
  [[nodiscard]] virtual int SetLastId(CMSdb* db, const char* tableId, const char* columnId,
                                      const char* value, const char* privateId, bool exists);
  /// The next record id of the counter of tableId and columnId into out
  /// (kDbIdSize bytes): the clock's id, or the one after LAST_ID when that
  /// is at or beyond it. With store it is written back (SetLastId) under
  /// this request's write lock, so no other request issues it. 0, -1099,
  /// -1101, -1103 (an id longer than 12 characters), or a table code.
  [[nodiscard]] virtual int NextId(CMSdb* db, const char* tableId, const char* columnId, char* out,
                                   const char* privateId, bool store);
  /// Loads MAX(column) of the table's rows matching condition (may be null)
  /// as the grid's one row ("" for an empty table): 0, -1099, -1101, -1109,
  /// or the load's code.
  [[nodiscard]] virtual int SelectMax(CMSdb* db, const char* column, const char* condition);
  /// Rows of the last load (of the whole query, for a load with a window).
  virtual int GetRowCount();
  /// Index of a column of the grid by name, ignoring case: 0 or more, -1099
  /// (no name), -1101 (no rows), -1100 (no such column).
  virtual int FindColumn(const char* name);
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: *out points at the value of row (0: the names) and column in the
  /// grid, valid until the next load or FreeRows. 0, -1099 (no out, column
  /// below 0), -1101 (no rows), -1107 (row out of range), or a CMSList code
  /// (an empty element of a window, a column out of range). CMSdbUser shows
  /// its login id column in display form here.
  [[nodiscard]] virtual int GetValue(int row, int column, const char** out);
  /// Hook: the value of row in the column named name: 1 and *out, 0 when
  /// there is no such column (*out null), or an error as GetValue.
  [[nodiscard]] virtual int GetValueByName(int row, const char* name, const char** out);
  ///@}

  /// @name Services
  ///@{

  /// Replaces the value of row and column in the grid by a copy of text
  /// (null: ""): 0, -1099, -1101, -1107, or a CMSList code.
  [[nodiscard]] virtual int SetValue(int row, int column, const char* text);
  ///@}

  /// @name Internals
  ///@{

  /// Internal: deletes elements 0 to the last row index and the array; for
  /// the object's own grid the grid is then empty (row count 0).
  virtual void FreeRows(CMSList** rows);
  ///@}

  /// @name Services
  ///@{

  /// First row (1 or more) whose value in column equals text (null: ""),
  /// compared byte for byte; -1106 (none, or a row count of 0), -1101 (no
  /// rows).
  virtual int FindRow(int column, const char* text);
  /// FindRow by column name; an unknown column gives -1106.
  virtual int FindRowByName(const char* name, const char* text);
  /// Sorts rows 1 to n of the grid in memory. sortOrder: keys are column
  /// indexes, values kDbSort... kinds, in priority order; unusable entries
  /// are skipped. 0 (also for one row or none), -1099 (no usable entry),
  /// -1102.
  [[nodiscard]] virtual int Sort(CMSList* sortOrder);
  ///@}

  /// @name Internals
  ///@{

  /// Internal: the template with its "%s" markers filled (left to right;
  /// markers beyond the parameters stay), after kDbSqlLead blanks. *out: a
  /// malloc'ed text the caller frees. 0, -1099 (no out), -1101 (no
  /// template), -1102.
  [[nodiscard]] virtual int BuildSql(char** out);
  /// Internal: the INSERT text of the column values (*out malloc'ed, the
  /// caller frees): 0, -1099, -1101 (no table name or column values), -1109
  /// (a table name that is not one), -1102.
  [[nodiscard]] virtual int BuildInsert(char** out);
  /// Internal: the UPDATE text of the column values with " WHERE condition"
  /// when condition is not empty; results as BuildInsert.
  [[nodiscard]] virtual int BuildUpdate(char** out, const char* condition);
  /// Internal: the DELETE text, with " WHERE condition" when condition is
  /// not empty: 0, -1099, -1101 (no table name), -1109, -1102.
  [[nodiscard]] virtual int BuildDelete(char** out, const char* condition);
  /// Internal: the base-36 text of the leading decimal digits of digits
  /// into out (kDbBase36Size bytes). 0, or -1099 (no text, more than
  /// kDbBase36DigitsMax characters, or a character other than a digit; out
  /// is still written for the digits before it).
  [[nodiscard]] virtual int ToBase36(const char* digits, char* out);
  /// Internal: the base-36 text after in into out (strlen(in) + 2 bytes):
  /// "0000000000a9" -> "0000000000aa", "zz" -> "100". Nothing happens for
  /// null or "".
  virtual void IncrementBase36(const char* in, char* out);
  /// Internal: a record id from the clock into out (kDbIdSize bytes): the
  /// local time YYYYMMDDhhmmss + "0001" in base 36, 12 characters (calls
  /// within one second give the same id; NextId steps past the counter's).
  /// 0, -1099, -1103.
  [[nodiscard]] virtual int NewClockId(char* out);
  ///@}

 protected:
  /// @name Internals
  ///@{

  /// Internal: the first usable entry of sortOrder from start (*column,
  /// *kind): its index, or -1099.
  virtual int ChooseSortKey(CMSList* sortOrder, int start, int* column, int* kind);
  /// Internal: sorts rows first to last by the key of entry (column, kind)
  /// and the usable keys after it: O(n log n), no deep recursion. 0, -1107
  /// (a row out of range), -1102.
  [[nodiscard]] virtual int QuickSort(CMSList* sortOrder, int entry, int column, int first, int last, int kind);
  /// Internal: the row holding the greater of the first two neighbours of
  /// rows first to last that differ (*pivot its value), 0 when all are
  /// equal, -1107 (a row out of range).
  virtual int FindPivot(int column, int first, int last, int kind, const char** pivot);
  /// Internal: partitions rows first to last by pivot; the first row of the
  /// upper part, or -1107.
  virtual int Partition(int column, int first, int last, int kind, const char* pivot);
  ///@}

 public:
  /// @name Services
  ///@{

  /// The table the object works on ("" when none).
  const char* GetTableName() const { return tableName_; }
  /// The product prefix given at construction.
  const char* GetPrefix() const { return prefix_; }
  /// Index of the last element of the grid (the last loaded row), -1 when
  /// there are no rows.
  int GetLastRowIndex() const { return lastRow_; }
  /// Sets the text bound to the "?" of the next statements ("" or null:
  /// none): 0 or -1102.
  [[nodiscard]] int SetBindParam(const char* text);
  /// No text is bound any more.
  void ClearBindParam() { bindParam_.Clear(); }
  /// Forgets every column value.
  void ClearColumns();
  /// SetColumnQuoted when value is given (not null), else nothing (0).
  [[nodiscard]] int SetColumnIfGiven(const char* name, const char* value);
  /// SetColumn with value bare when value is given and a number (IsSqlNumber;
  /// "" stands for NULL); -1109 for another text; 0 for null.
  [[nodiscard]] int SetNumberIfGiven(const char* name, const char* value);
  ///@}

  /// @name Internals
  ///@{

  /// Drops the id NewClockId keeps for the current second (the frame calls
  /// it at the end of a request in a process that serves more).
  static void ForgetClockId();
  ///@}

 protected:
  /// @name Internals
  ///@{

  /// Compares two grid values by a sort kind (< 0, 0, > 0); null counts as
  /// "".
  static int CompareValues(const char* a, const char* b, int kind);
  /// The connection as CMSdbSqlite (null for another implementation).
  static CMSdbSqlite* SqliteOf(CMSdb* db);
  /// The value of a grid row (null when missing).
  const char* CellAt(int row, int column) const;
  /// 0 when row is an element of the grid: -1101 (no rows), -1107.
  int CheckRow(int row) const;
  /// Stores code as the last database error when it is one of the codes
  /// callers look at there (-1010; for a writing statement also -1110,
  /// -1012, -1009).
  static void NoteLastDbError(int code, bool writing);
  /// Delete with bind (null or "": none) bound to the condition's "?".
  [[nodiscard]] int DeleteBound(CMSdb* db, const char* condition, const char* bind);
  /// The table name a statement pastes: 0, -1101 (empty), -1109 (not a name).
  int CheckTableName() const;
  /// Loads rows first to last of sql, a whole statement built by the caller
  /// (no "%s" in it is replaced; the parameters are kept for later
  /// templates), with bind (null or "": none) bound to its "?". Results as
  /// Load.
  [[nodiscard]] int LoadText(CMSdb* db, const char* sql, const char* bind, int first, int last);
  /// The id after the counter "<prefix><suffix>" row selected by condition
  /// (or the clock's, when that is later) into candidate; *exists tells
  /// whether the row is there. With store, under the file's write lock.
  int NextCounterId(CMSdb* db, const char* suffix, const char* condition, bool store, char* candidate,
                    bool* exists);
  /// The candidate, or the id after lastId when that is at or beyond it:
  /// 0 or -1103.
  int NextAfter(const char* lastId, char* candidate);

  CMSList* params_;           ///< the template's parameters, in order, or null
  CMSString bindParam_;       ///< text bound to a statement's "?", "" for none
  CMSList* columns_;          ///< column name -> value as it stands in SQL text, or null
  CMSList** rows_;            ///< the grid: [0] the column names, [1..] the rows; or null
  int rowCount_;              ///< rows of the last load (of the whole query, with a window)
  char prefix_[kDbPrefixMax + 1];  ///< the product prefix
  char tableName_[255 + 1];   ///< the table the object works on
  char* sql_;                 ///< the SQL template, or null
  uint64_t paramEscape_;      ///< escape flag of parameter i in bit i
  int lastRow_;               ///< index of the last grid element, -1 for none
  int rowsCapacity_;          ///< elements allocated in rows_
  ///@}
};

/// Copies source into destination doubling every single quote; destination
/// holds at least 4 * strlen(source) + 1 bytes.
void EscapeQuotes(const char* source, char* destination);
/// Whether text holds a single quote (null and "" do not).
bool HasQuote(const char* text);

#endif
