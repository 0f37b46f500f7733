/// \file
/// CMSdbData, one data table of the product.
#ifndef CMSDB_CMSDBDATA_H
#define CMSDB_CMSDBDATA_H

#include "cmsbase/cmsstring.h"
#include "cmsdb/cmsdbsystable.h"

class CMSdbView;

constexpr int kDbAttachmentDirMax = 255;  ///< characters of a table's attachment directory

/// One data table of the product, "<kind>_TBL" + its 12-digit table
/// id, whose columns CMSdbColumn describes. A table whose records belong to a
/// user lives in the user's private file and carries the user id in
/// PRIVATE_ID: the statements an object with a private id builds itself read,
/// change and delete only that user's records; view SQL (LoadSql,
/// DeleteByView) selects what the view says, its "?" standing for the private
/// id. Records may own attachment files, kept below the connection's
/// attachment directory in `<attachment directory>/<record id>/<NAME_A of
/// the file column>/`; deleting records schedules their record directories for
/// removal when the request commits (a rollback keeps every file).
///
/// \code
///   CMSdbData memos("ZEMTA", nullptr, "000000000021", "1j08d4ucvd69", "user");
///     // table ZEMTA_TBL000000000021, attachment directory "user/1j08d4ucvd69/000000000021/"
///   CMSdbData users("ZEMTA", nullptr, "000000000011", nullptr, nullptr);
///     // table ZEMTA_TBL000000000011, attachment directory "000000000011/"
/// \endcode
///
/// A private object made without a base directory has no attachment
/// directory: deleting its records with file-column metadata is refused
/// (-1101), since their files could not be found.
///
/// Ownership as CMSdbTable; the view and private ids are copies. The column
/// metadata handed in (a loaded CMSdbColumn, or CMSdbViewColumn, whose grids
/// name COLUMN_TYPE and NAME_A) stays the caller's. Single-threaded.
///
/// What reaches SQL text: the private id must be a user id (IsUserId) and the
/// table id a table id (IsTableId) before either names a table or a directory;
/// the private id is bound or quoted; key columns must be names; key values
/// go in quoted (an ID value: at most 32 characters without a single quote);
/// an ORDER BY text must be a list of names or column numbers with ASC or
/// DESC; a given record id must be a record id (IsRecordId). View SQL comes
/// from the view metadata.
///
/// Codes (cmsdb/cmsdberr.h): -1099 missing key value or key column, or an
/// explicit private id beside the object's own; -1101 no table name, view id
/// or attachment directory; -1102 no view object or memory; -1108 key or id
/// too long; -1109 an ID value with a single quote, a key column or ORDER BY
/// text that is not one, a private, table or record id that is not one; codes
/// of CMSdbTable, the id counters, CMSdbView and the connection pass through.
/// A busy database (-1010) met by a locking read is stored as the last
/// database error.
class CMSdbData : public CMSdbSysTable {
 public:
  /// kind is also the prefix ("ZEMTA"). Every argument may be null. An
  /// object for a view id keeps it and has no table until SetTable is called,
  /// even when a table id is given too; an object for a table id alone runs
  /// SetTable(kind, tableId, baseDir).
  CMSdbData(const char* kind, const char* viewId, const char* tableId, const char* privateId, const char* baseDir);

  // Virtual slots 38 to 46, in this order: the groups below interleave.

  /// @name Services
  ///@{

  /// Sets the table "<kind>_TBL<tableId>" and its attachment directory:
  /// "<tableId>/" for a common object, "<baseDir>/<private id>/<tableId>/"
  /// for a private one with a base directory, else unchanged. 0, -1099,
  /// -1108, -1109 (the table name and directory are then cleared).
  [[nodiscard]] virtual int SetTable(const char* kind, const char* tableId, const char* baseDir);
  /// Loads all records (of the private id's owner), ordered by order (null: as
  /// SQLite returns them): 0, -1101 (no table), -1109 (order not a list of
  /// names), or a load code.
  [[nodiscard]] virtual int LoadAll(CMSdb* db, const char* order);
  /// Loads the records whose keyColumn (null: "ID") equals value. With lock, this
  /// request takes the write lock of the table's file first (unless it holds
  /// it already), so the records cannot change until it commits or rolls
  /// back. 0, -1099 (no value), -1101, -1109, -1010 (busy; also stored as
  /// the last database error), or a load code.
  [[nodiscard]] virtual int LoadByKey(CMSdb* db, const char* value, const char* keyColumn, bool lock);
  /// Deletes the records the object's view selects, scheduling the removal
  /// of their attachment trees when metadata has file columns. A "?" in the
  /// view's SQL stands for the private id. 0, -1101 (no view id), -1102,
  /// -1500, -1501, or a table code.
  [[nodiscard]] virtual int DeleteByView(CMSdb* db, const char* prefix, CMSdbTable* metadata);
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: deletes the records whose keyColumn (null: "ID") equals value,
  /// scheduling the removal of their attachment trees when metadata (may be
  /// null) has file columns. 0 (also when none matched), -1099, -1101,
  /// -1108, -1109, or a table code. A class for one table overrides it to
  /// remove what belongs to its records besides (CMSdbUser: a user's files).
  [[nodiscard]] virtual int DeleteByKey(CMSdb* db, const char* keyColumn, const char* value, CMSdbTable* metadata);
  /// Hook: inserts the column values set by the caller as a new record: ID is
  /// givenId (a record id) or the next id of tableId's counter, PRIVATE_ID
  /// the private id, SEQNO the id too with alsoSeqNo. out (kDbIdSize bytes,
  /// may be null) receives the id, also when the insert fails. 0, -1108
  /// (givenId too long), -1109, a counter code, or the insert's code. A
  /// class for one table overrides it to add its own rules (CMSdbUser: the
  /// login id placeholder, the private database).
  [[nodiscard]] virtual int InsertNew(CMSdb* db, const char* tableId, bool alsoSeqNo, char* out,
                                      const char* givenId);
  ///@}

  /// @name Services
  ///@{

  /// Updates the records whose keyColumn equals value with the column
  /// values set by the caller: 0, -1099 (no key column or value), -1101,
  /// -1109, -1110 (no record changed), or a table code.
  [[nodiscard]] virtual int UpdateByKey(CMSdb* db, const char* keyColumn, const char* value);
  /// A new CMSdbView of prefix (the caller deletes it, e.g. DeleteObject), or
  /// null when out of memory.
  virtual CMSdbView* NewView(const char* prefix);
  /// Deletes table (may be null), an object made by this layer's factories.
  virtual void DeleteObject(CMSdbTable* table);

  /// Loads rows first to last of sql (view SQL), binding the object's private
  /// id, or else privateId (null: none), to its "?" when it has one: 0,
  /// -1099 (privateId beside the object's own), -1109, or a load code.
  [[nodiscard]] int LoadSql(CMSdb* db, const char* sql, const char* privateId, int first, int last);
  /// Whether a row of metadata (null: false) has the type of a file column
  /// (COLUMN_TYPE 16 or 17).
  bool HasFileColumns(CMSdbTable* metadata);

  /// The view id given at construction ("" for none).
  const char* GetViewId() const { return viewId_.GetText(); }
  /// The owning user's id ("" for a common table).
  const char* GetPrivateId() const { return privateId_.GetText(); }
  /// The table's attachment directory, relative to the connection's
  /// ("" when unknown).
  const char* GetAttachmentDir() const { return attachmentDir_; }
  /// Bytes of the attachment files of the records whose trees this object
  /// scheduled for removal.
  double GetRemovedBytes() const { return removedBytes_; }
  ///@}

 protected:
  /// @name Internals
  ///@{

  /// Measures (removed bytes) and schedules for removal at commit the
  /// attachment tree of one record: 0 (also without metadata), -1101 (no
  /// attachment directory, or a connection of another kind), a metadata
  /// column's code, or the connection's.
  [[nodiscard]] int CollectRecordFiles(CMSdb* db, CMSdbTable* metadata, const char* recordId);
  /// CollectRecordFiles for every loaded record (by its ID): 0 or the first
  /// error.
  [[nodiscard]] int CollectLoadedFiles(CMSdb* db, CMSdbTable* metadata);
  /// 0, or -1109 when the private id is neither empty nor a user id.
  int CheckPrivateId() const;
  /// 0 when the object can run a statement on its table: CheckTableName,
  /// CheckPrivateId.
  int CheckReady() const;
  /// What a statement on the records whose keyColumn (null or "": "ID")
  /// equals value needs: CheckReady, a value, a key column that is a name
  /// (*key).
  int CheckKeyMatch(const char* value, const char* keyColumn, const char** key) const;
  /// The condition "key='value'", with " and PRIVATE_ID='id'" for a private
  /// object, into *text (malloc'ed): 0 or -1102.
  int KeyCondition(const char* key, const char* value, char** text) const;
  /// The index of name in the metadata grid (kept in *cache): an index, or
  /// CMSdbTable::FindColumn's code.
  static int MetadataColumn(CMSdbTable* metadata, const char* name, int* cache);

  CMSString viewId_;                             ///< the view the object was made for, or ""
  CMSString privateId_;                          ///< the owning user's id, "" for common tables
  char attachmentDir_[kDbAttachmentDirMax + 1];  ///< the table's attachment directory, "/"-ended, or ""
  int typeColumn_;                               ///< cached index of COLUMN_TYPE in the metadata, -1 before
  int nameColumn_;                               ///< cached index of NAME_A in the metadata, -1 before
  double removedBytes_;                          ///< bytes of the trees scheduled for removal
  ///@}
};

#endif
