/// \file
/// CMSdbView, the views over the data tables.
#ifndef CMSDB_CMSDBVIEW_H
#define CMSDB_CMSDBVIEW_H

#include "cmsdb/cmsdbsystable.h"

constexpr char kDbViewKind[] = "2";  ///< the system counter that numbers views

/// The views over the data tables, kept in "<prefix>TM_VIEW": one
/// row per view with its id (from the system counter of kind "2"), its table,
/// kind, stored SQL (SQL_REAL, possibly between double quotes) and display
/// order. Loads fill the grid of CMSdbTable.
///
/// Ownership as CMSdbTable; GetViewSql's text lives in the grid until the next
/// load. Single-threaded.
///
/// What reaches SQL text: a view id is bound, or pasted quoted (its quotes
/// doubled); a list of view ids must be letters and digits separated by
/// commas and goes in with each item quoted (IN('a','b')); values go in
/// quoted and VIEW_KIND, which stands bare, must be a number. The condition
/// of LoadViews is SQL text of the caller's own making.
///
/// Codes (cmsdb/cmsdberr.h): -1099 missing view id; -1101 no table name or
/// prefix; -1109 a view id list not made of letters, digits and commas, a
/// VIEW_KIND that is not a number; -1500 the view does not exist; -1501 the
/// view has no SQL; codes of CMSdbTable, the id counters and the connection
/// pass through.
///
/// \code
///   CMSdbView views("ZEMTA");
///   const char* sql = nullptr;
///   views.GetViewSql(db, "1j0537difsoy", &sql);   // the view's SELECT, without enclosing double quotes
/// \endcode
class CMSdbView : public CMSdbSysTable {
 public:
  /// The table name is prefix + "TM_VIEW".
  explicit CMSdbView(const char* prefix);

  // Virtual slots 38 to 42, in this order.

  /// @name Services
  ///@{

  /// Loads the views matching condition (SQL, may be null), rows first to
  /// last, in SEQNO order. Columns: VIEW_ID, REGIST_DATE, UPDATE_DATE,
  /// SEQNO, TABLE_ID, VIEW_KIND, with withSql SQL_FORM and SQL_REAL, and
  /// NOTE. 0, -1101, -1109, or a load code.
  [[nodiscard]] virtual int LoadViews(CMSdb* db, const char* condition, int first, int last, bool withSql);
  /// Loads the view's VIEW_ID and SQL_REAL; *sql (sql may be null) points at
  /// SQL_REAL without one leading and one trailing double quote, in the grid
  /// (valid until the next load). 0, -1099 (no view id), -1101, -1500 (no
  /// such view), -1501 (no SQL), -1102, or a load code.
  [[nodiscard]] virtual int GetViewSql(CMSdb* db, const char* viewId, const char** sql);
  /// Deletes one view ("1j0537difsox") or several
  /// ("1j0537difsox,1j0537difsoy"): 0 (also when none matched), -1099,
  /// -1101, -1109, or a table code.
  [[nodiscard]] virtual int DeleteViews(CMSdb* db, const char* viewIds);
  /// A new view with a new id (viewId: kDbIdSize bytes, may be null), which
  /// is also its SEQNO. Values are optional (null leaves them out). 0, -1101
  /// (no prefix), -1109, a counter code, or the insert's code.
  [[nodiscard]] virtual int AddView(CMSdb* db, const char* tableId, const char* viewKind, const char* sqlForm,
                                    const char* sqlReal, const char* note, char* viewId);
  /// Changes the given values of the views of viewIds (one or several, as
  /// DeleteViews) and stamps UPDATE_DATE: 0, -1099, -1101, -1109, -1110 (no
  /// view changed), or a table code.
  [[nodiscard]] virtual int UpdateViews(CMSdb* db, const char* viewIds, const char* viewKind,
                                        const char* sqlForm, const char* sqlReal, const char* note,
                                        const char* seqNo, const char* tableId);
  ///@}
};

#endif
