/// \file
/// CMSdbColumn, the column definitions of the data tables.
#ifndef CMSDB_CMSDBCOLUMN_H
#define CMSDB_CMSDBCOLUMN_H

#include "cmsbase/cmsstring.h"
#include "cmsdb/cmsdbsystable.h"

constexpr int kDbColumnNameOfSize = 16;  ///< ColumnNameOf output, the NUL included
constexpr int kDbColumnIdSize = 16;      ///< a column or view-column id as decimal text

/// The column definitions of the data tables, read and kept in
/// "<prefix>TM_COLUMN" (one row per table and column) joined with the names of
/// one language in "<prefix>TM_LCOLUMN". A column's display name (NAME) and
/// choice values (SELVAL) live only in the language table: AddColumn and
/// UpdateColumn write them there, for the object's language, and a new
/// column always gets its language row so that the readers, which join the
/// two tables, find it. Loads fill the grid of CMSdbTable.
///
/// Ownership as CMSdbTable; the language id is a copy. Single-threaded.
///
/// What reaches SQL text: keys (table id, column id) are checked as keys
/// (CheckKey: at most 32 characters, no single quote) and column ids as
/// integers, the language id must hold no single quote, values go in quoted
/// and the bare ones (COLUMN_TYPE, COLUMN_LEN, SEQNO) must be numbers. The
/// condition of LoadColumns is SQL text of the caller's own making.
///
/// Codes (cmsdb/cmsdberr.h): -1099 missing key; -1100 a loaded row lacks
/// TABLE_ID, COLUMN_ID or SEQNO; -1101 no table name; -1108 a key longer than
/// 32 characters; -1109 a key or language id with a single quote, a column id
/// or list that is not made of integers, a bare value that is not a number;
/// codes of CMSdbTable and the connection pass through.
///
/// \code
///   CMSdbColumn columns("ZEMTA", "ja");
///   columns.LoadTableColumns(db, "000000000021", "1,3");   // columns 1 and 3, in SEQNO order
///   CMSdbColumn::ColumnNameOf(4, name);                     // "COL000000004"; -1 gives "ID"
/// \endcode
class CMSdbColumn : public CMSdbSysTable {
 public:
  /// The table name is prefix + "TM_COLUMN"; langId (a copy) chooses the
  /// language of the names read and written.
  CMSdbColumn(const char* prefix, const char* langId);

  // Virtual slots 38 to 43, in this order.

  /// @name Services
  ///@{

  /// The columns matching condition (SQL, may be null) of the language,
  /// rows first to last (see CMSdbTable::Load), in SEQNO order. Columns:
  /// TABLE_ID, COLUMN_ID, COLUMN_TYPE, COLUMN_LEN, NOCHG, MUSTCHK, PKEY, UNIQ,
  /// REGIST_DATE, UPDATE_DATE, NAME_A, NAME_O, NAME, PREVAL, SELVAL,
  /// COLUMN_ATTR, NOTE, SEQNO. 0, -1101, -1109, or a load code.
  [[nodiscard]] virtual int LoadColumns(CMSdb* db, const char* condition, int first, int last);
  /// Loads all columns of tableId, or those of columnIds ("3" or "3,4"), as
  /// LoadColumns: 0, -1099, -1108, -1109, or a load code.
  [[nodiscard]] virtual int LoadTableColumns(CMSdb* db, const char* tableId, const char* columnIds);
  /// A new column of tableId. Values are optional (null leaves them out).
  /// columnId (kDbColumnIdSize bytes, may be null): a given integer is the new
  /// id; "" receives the new id, which is otherwise the larger of the largest
  /// COLUMN_ID and the largest SEQNO of the table, plus 1. SEQNO defaults to
  /// the new id, NAME_A is ColumnNameOf it. 0, -1099 (no table id), -1108,
  /// -1109, or a table code.
  [[nodiscard]] virtual int AddColumn(CMSdb* db, const char* tableId, const char* columnType,
                                      const char* columnLen, const char* noChg, const char* mustChk,
                                      const char* pKey, const char* uniq, const char* name,
                                      const char* preVal, const char* selVal, const char* columnAttr,
                                      const char* note, const char* seqNo, char* columnId);
  /// Changes the given values of one column and stamps UPDATE_DATE: 0,
  /// -1099 (no table or column id), -1108, -1109, -1110 (no such column), or
  /// a table code.
  [[nodiscard]] virtual int UpdateColumn(CMSdb* db, const char* tableId, const char* columnId,
                                         const char* columnType, const char* noChg, const char* name,
                                         const char* preVal, const char* selVal, const char* columnAttr,
                                         const char* note, const char* columnLen, const char* mustChk,
                                         const char* pKey, const char* uniq, const char* seqNo,
                                         const char* nameA);
  /// Deletes all columns of tableId, or those of columnIds, with their names
  /// in every language: 0 (also when none matched), -1099, -1108, -1109, or
  /// a table code.
  [[nodiscard]] virtual int DeleteColumns(CMSdb* db, const char* tableId, const char* columnIds);
  /// Moves the columns of selected (keys made by RowKey) offset places
  /// towards the start (> 0) or the end (< 0) of the SEQNO order of tableId
  /// (null: of all tables), renumbering SEQNO: the result of
  /// CMSdbTable::MoveRows, or -1100 (a loaded row without its keys), -1108,
  /// -1109, -1102, or a load code.
  [[nodiscard]] virtual int MoveColumns(CMSdb* db, const char* tableId, CMSList* selected, int offset);

  /// The data-table column name of a column id: -1 "ID", -2 "REGIST_DATE",
  /// -3 "UPDATE_DATE", -4 "UPDATE_USER_NM", -5 "UPDATE_USER_ID", -6 "SEQNO",
  /// others "COL%09d". out: kDbColumnNameOfSize bytes.
  static void ColumnNameOf(int columnId, char* out);
  /// The key MoveColumns gives the column in its row list:
  /// "TABLE_ID='<table id>' AND COLUMN_ID=<column id>". 0, -1109 (column id
  /// not an integer), -1102.
  [[nodiscard]] static int RowKey(const char* tableId, const char* columnId, CMSString* out);
  /// The language id given at construction.
  const char* GetLangId() const { return langId_.GetText(); }
  ///@}

 protected:
  /// @name Internals
  ///@{

  /// 0, -1101 (no table name), -1109 (a table name that is not a name, or a
  /// language id with a single quote).
  int CheckReady() const;
  /// Makes names a table object of the column names ("<prefix>TM_LCOLUMN").
  void SetNamesTable(CMSdbTable* names) const;
  /// Sets the given values of a column's definition (bare COLUMN_TYPE and
  /// COLUMN_LEN, the others quoted), in the order of the statements.
  int SetDefinition(const char* columnType, const char* columnLen, const char* noChg, const char* mustChk,
                    const char* pKey, const char* uniq, const char* nameA, const char* preVal,
                    const char* columnAttr, const char* note);
  /// Writes NAME and SELVAL (those given) of a column (columnId: a checked
  /// integer) into the language table, adding the column's row for the
  /// language when it has none.
  int WriteNames(CMSdb* db, const char* tableId, const char* columnId, const char* name, const char* selVal);

  CMSString langId_;  ///< the language of the names
  ///@}
};

#endif
