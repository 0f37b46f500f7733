/// \file
/// CMSdbUser, the user directory, and the names of the user table and its columns.
#ifndef CMSDB_CMSDBUSER_H
#define CMSDB_CMSDBUSER_H

#include <cstdint>

#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdbloginid.h"

/// @name The user table and its columns
/// Programs read the current user's record (CMSioObjApp::GetCurrentUser)
/// under these column names.
///@{
constexpr char kDbUserTableId[] = "000000000011";           ///< table id of the user table
constexpr char kDbUserTableName[] = "ZEMTA_TBL000000000011";  ///< the user table, in the common file
constexpr char kDbUserIdColumn[] = "ID";               ///< the user id, 12 base-36 characters
constexpr char kDbUserNameColumn[] = "COL000000001";   ///< display name, free text
constexpr char kDbUserLoginColumn[] = "COL000000002";  ///< login id (CMSdbLoginId), unique
constexpr char kDbUserMailColumn[] = "COL000000004";   ///< mail address (CheckAddressToken)
///@}
/// The base directory of the data objects of private tables (CMSdbData):
/// a user's private attachments live below `<attachment dir>/user/<user id>/`.
constexpr char kDbUserBaseDir[] = "user";

/// The user directory, data table 000000000011 (ZEMTA_TBL000000000011,
/// in the common file). It adds the rules of the login id (COL000000002:
/// stored lower case, a placeholder "*" + id for a user without one, which
/// reads back as empty; CMSdbLoginId) and of the mail address (COL000000004:
/// CheckAddressToken, stored without leading blanks) to CMSdbData, and keeps a
/// user's files in step with the user's record:
///   - the private database "zemtapri<id>.db" in the database directory, a
///     copy of the template "zemtapri.db" there, made by InsertUser (when
///     asked) or CreatePrivateDatabase; it appears only as a whole copy;
///   - the directories "user/<id>" below the share and the data directory;
///   - the attachment trees "000000000011/<id>" (the user record's) and
///     "user/<id>" (those of the user's private tables, kDbUserBaseDir) below
///     the connection's attachment directory.
/// Deleting a user deletes the record at once and schedules the files for
/// removal when the request commits: a rollback keeps the user with all of
/// them. A user id becomes these names only when IsUserId holds.
///
/// The object lives for one operation; the login id given to SetColumnQuoted
/// stays until InsertUser or ClearLoginId. Paths come from the configuration
/// (CMSioObjApp). Error log entries carry the source name "CMSdbUser".
/// Single-threaded.
///
/// Codes: -10001 placeholder without a user id; -10005 the template could
/// not be copied (the user's file exists, or the template is missing);
/// -10012 no table name; -10013, -10301, -10302 a mail address refused
/// (tmcom/mailaddress.h); -10014 a login id character outside the set;
/// -10015 a user id too long for the placeholder; -10024 the private database
/// was made but the commit failed (the file is removed again); -1109 a
/// column name that is not a name; codes of CMSdbData, the configuration's
/// paths and the connection pass through. Stored as the last database error:
/// the login id and mail address codes, -10053 when an insert violates
/// uniqueness (a login id in use), -10055 when a user's file can't be removed.
class CMSdbUser : public CMSdbData {
 public:
  /// The object of the user table (kDbUserTableName), without private id;
  /// the create-private-database flag is off.
  CMSdbUser();

  // Overrides, in slot order, then virtual slots 47 and 48.

  /// @name Services
  ///@{

  /// Slot 6. COL000000002 (any letter case): a value is normalised into the
  /// login id field and set; an empty or missing one empties the field and
  /// sets nothing. COL000000004 with a value: its checked copy is set.
  /// 0, the login id or mail address codes (also stored as the last
  /// database error), or CMSdbTable::SetColumnQuoted's.
  [[nodiscard]] int SetColumnQuoted(const char* name, const char* value) override;
  /// Slot 8. CMSdbTable::Load; also records where COL000000002 is in the
  /// grid.
  [[nodiscard]] int Load(CMSdb* db, int first, int last) override;
  /// Slots 18 and 19. The login id column reads in display form: a
  /// placeholder in the grid is replaced by "" in place. Results as
  /// CMSdbTable's.
  [[nodiscard]] int GetValue(int row, int column, const char** out) override;
  [[nodiscard]] int GetValueByName(int row, const char* name, const char** out) override;
  /// Slot 42, DeleteUser: deletes the users whose keyColumn (null or "":
  /// "ID") equals value and schedules their files for removal at commit.
  /// metadata is ignored. 0, a code of CMSdbData::DeleteByKey (or, by
  /// another column, of LoadByKey), -1101 (a connection of another kind),
  /// or a scheduling code of CMSdbSqlite (-1102, a routing code).
  [[nodiscard]] int DeleteByKey(CMSdb* db, const char* keyColumn, const char* value, CMSdbTable* metadata) override;
  /// Slot 43, InsertUser: inserts the column values set by the caller as a
  /// new user with the next id of tableId's counter (out, kDbIdSize bytes,
  /// may be null, receives it) and the login id or its placeholder. With the
  /// create-private-database flag the user's private database is copied from
  /// the template and the connection committed, so that the user and the
  /// file exist together. alsoSeqNo and givenId are ignored. 0, -10001,
  /// -10015, -10005, -10024, or a code of CMSdbData::InsertNew (-1012 also
  /// stores -10053 as the last database error).
  [[nodiscard]] int InsertNew(CMSdb* db, const char* tableId, bool alsoSeqNo, char* out, const char* givenId) override;
  /// Slot 47. Whether no login id was given (SetColumnQuoted) since the last
  /// ClearLoginId.
  virtual bool IsLoginIdEmpty() const { return loginId_.IsEmpty(); }
  /// Slot 48. Forgets the login id given to SetColumnQuoted.
  virtual void ClearLoginId() { loginId_.Clear(); }

  /// DeleteByKey without metadata: deletes the users whose keyColumn (null
  /// or "": "ID") equals userId; results as DeleteByKey.
  [[nodiscard]] int DeleteUser(CMSdb* db, const char* keyColumn, const char* userId) {
    return DeleteByKey(db, keyColumn, userId, nullptr);
  }
  /// InsertNew: a new user with the next id of tableId's counter into out
  /// (kDbIdSize bytes, may be null); results as InsertNew.
  [[nodiscard]] int InsertUser(CMSdb* db, const char* tableId, char* out) {
    return InsertNew(db, tableId, false, out, nullptr);
  }
  /// Loads ID, COL000000001, COL000000004 and COL000000002 (display form),
  /// in that order, of the users whose column equals value: 0 also when
  /// none does (row count 0; reading row 1 then leaves the error log entries
  /// of -1107, row out of range). column must be a name. 0, -10012 (no
  /// table name), -1109, or a load code.
  [[nodiscard]] int LoadByColumn(CMSdb* db, const char* column, const char* value);
  /// LoadByColumn of the user id column: the user userId, if any (row count
  /// 1 or 0).
  [[nodiscard]] int LoadById(CMSdb* db, const char* userId) { return LoadByColumn(db, kDbUserIdColumn, userId); }
  /// Copies the template to the private database of userId (null or "": the
  /// current user): 0, -10005, or a path code. db is not used.
  [[nodiscard]] static int CreatePrivateDatabase(CMSdb* db, const char* userId);

  /// With on, InsertUser also creates the new user's private database.
  void SetCreatePrivateDatabase(bool on) { createPrivateDb_ = on ? 1 : 0; }
  /// The normalised login id given to SetColumnQuoted ("" when none).
  const char* GetLoginId() const { return loginId_.GetText(); }
  ///@}

 private:
  // Schedules the files of one user for removal at the commit of the user
  // table's file; an id that is no user id names no files.
  int ScheduleUserFiles(CMSdb* db, const char* userId);
  // The path of userId's private database into path, and the template
  // copied there: 0, -10005 (logged with errno), or a path code.
  static int CopyTemplate(const char* userId, CMSString* path);

  uint8_t createPrivateDb_;
  int loginIdColumn_;
  CMSdbLoginId loginId_;
};

#endif
