/// \file
/// CMSdbViewColumn, the columns one view shows.
#ifndef CMSDB_CMSDBVIEWCOLUMN_H
#define CMSDB_CMSDBVIEWCOLUMN_H

#include "cmsbase/cmsstring.h"
#include "cmsdb/cmsdbsystable.h"

/// The columns one view shows, in their display order
/// (COLSEQNO), joined with the column definitions of one language. Everyone's
/// arrangement is kept in "<prefix>TM_VIEWCOLMN" in the common file; a user's
/// own one (private id not empty) in "<prefix>TMPR_VIEWCOLMN" in the user's
/// file, where the join reads that file's copy of the column tables. A user's
/// file starts without rows of its own: to show a view as everyone sees it,
/// construct the object with an empty private id.
///
/// Ownership as CMSdbTable; the view, language and private ids are copies.
/// Single-threaded.
///
/// What reaches SQL text: the view id is bound or quoted, the private id must
/// be a user id (IsUserId), the language id must hold no single quote, the
/// keys of UpdateViewColumn are checked as keys (at most 32 characters, no
/// single quote, the row id an integer), the column id of AddViewColumn must be
/// an integer, and values go in quoted. The condition of LoadViewColumns is SQL
/// text of the caller's own making.
///
/// Codes (cmsdb/cmsdberr.h): -1099 missing view id, row id, table id or
/// column id; -1101 no table name or view id; -1108 a key longer than 32
/// characters; -1109 a key or language id with a single quote, a row or
/// column id that is not an integer, a private id that is not a user id;
/// codes of CMSdbTable and the connection pass through.
class CMSdbViewColumn : public CMSdbSysTable {
 public:
  /// The table name is prefix + "TM_VIEWCOLMN", or + "TMPR_VIEWCOLMN" when
  /// privateId is not empty.
  CMSdbViewColumn(const char* prefix, const char* viewId, const char* langId, const char* privateId);

  /// @name Services
  ///@{

  /// Loads the view's columns (of the private id's owner, for a private object)
  /// that also match condition (SQL, may be null), in COLSEQNO order.
  /// Columns: TABLE_ID, COLUMN_ID, COLVIEW, COLUMN_TYPE, COLUMN_LEN, NOCHG,
  /// MUSTCHK, PKEY, UNIQ, NAME_A, NAME_O, NAME, PREVAL, SELVAL, COLUMN_ATTR,
  /// NOTE, ID, COLSEQNO. 0, -1101 (no table name or view id), -1109, or a
  /// load code.
  [[nodiscard]] int LoadViewColumns(CMSdb* db, const char* condition);

  // Virtual slots 38 and 39.

  /// Appends a column to the view: its ID and COLSEQNO are 1 + the largest ID
  /// of the view (of the owner); *id (kDbColumnIdSize bytes, may be null)
  /// receives it. colView may be null. 0, -1099, -1101, -1109, or a table
  /// code.
  [[nodiscard]] virtual int AddViewColumn(CMSdb* db, const char* tableId, const char* columnId,
                                          const char* colView, char* id);
  /// Changes the given values (quoted) of row id of viewId: 0, -1099, -1101,
  /// -1108, -1109, -1110 (no such row), or a table code.
  [[nodiscard]] virtual int UpdateViewColumn(CMSdb* db, const char* viewId, const char* id, const char* tableId,
                                             const char* columnId, const char* colSeqNo, const char* colView);

  /// The view id given at construction.
  const char* GetViewId() const { return viewId_.GetText(); }
  /// The owner's user id ("" for everyone's arrangement).
  const char* GetPrivateId() const { return privateId_.GetText(); }
  /// The language of the column names read.
  const char* GetLangId() const { return langId_.GetText(); }
  ///@}

 protected:
  /// @name Internals
  ///@{

  /// 0, or -1109 when the private id is neither empty nor a user id.
  int CheckPrivateId() const;

  CMSString viewId_;     ///< the view whose columns the object reads and writes
  CMSString privateId_;  ///< the owner's user id, "" for everyone's arrangement
  CMSString langId_;     ///< the language of the column names read
  ///@}
};

#endif
