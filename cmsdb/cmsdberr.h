/// \file
/// Status codes of the database layer (-1001 to -1501) and the last database
/// error: a process-wide code that the table layer stores when it fails and
/// the CGI error output prefers over the code it is given (0 at start).
/// Single-threaded.
#ifndef CMSDB_CMSDBERR_H
#define CMSDB_CMSDBERR_H

/// @name Codes of the connection (CMSdb, CMSdbSqlite)
///@{
constexpr int kDbOpen = -1001;          ///< a database file could not be opened
constexpr int kDbOpenPath = -1002;      ///< opening failed for the file's path (the frame maps it to -10023)
constexpr int kDbClose = -1003;         ///< closing a file failed
constexpr int kDbCommit = -1004;        ///< commit failed, or no routes
constexpr int kDbRollback = -1005;      ///< rollback failed, or no routes
constexpr int kDbStatement = -1006;     ///< statement failed (bind, prepare or step, generic)
constexpr int kDbColumnName = -1007;    ///< column name not available
constexpr int kDbColumnValue = -1008;   ///< column value not available, or a step failed
constexpr int kDbForeignKey = -1009;    ///< foreign-key violation
constexpr int kDbBusy = -1010;          ///< database busy or locked
constexpr int kDbConstraint = -1012;    ///< unique or other constraint violation
constexpr int kDbNoFrom = -1016;        ///< SELECT text without FROM
constexpr int kDbBegin = -1019;         ///< a transaction could not begin
constexpr int kDbFilesSize = -1020;     ///< attachment size failed
constexpr int kDbFilesCopy = -1023;     ///< attachment copy failed
constexpr int kDbNoRoute = -1030;       ///< no database for the SQL text
constexpr int kDbTwoFiles = -1031;      ///< SQL text spans two database files
constexpr int kDbMissingFile = -1033;   ///< database file missing or empty
constexpr int kDbNoArg = -1099;         ///< missing argument
///@}

/// @name Codes of the table objects (CMSdbTable and the classes derived from it)
///@{
constexpr int kDbNoColumn = -1100;      ///< no column of that name; a row lacks a key column
constexpr int kDbNotReady = -1101;      ///< no routes, file, statement, table name, template, rows or path part
constexpr int kDbNoMemory = -1102;      ///< out of memory or list failure
constexpr int kDbIdTooLong = -1103;     ///< an id longer than 12 characters
constexpr int kDbNoRow = -1106;         ///< no row with that value
constexpr int kDbRowRange = -1107;      ///< row out of range
constexpr int kDbKeyTooLong = -1108;    ///< a key or id too long
constexpr int kDbBadKey = -1109;        ///< a key with a single quote, or not of the allowed characters
constexpr int kDbNoUpdate = -1110;      ///< an UPDATE changed no row
constexpr int kDbNoView = -1500;        ///< the view does not exist
constexpr int kDbNoViewSql = -1501;     ///< the view has no SQL
///@}

/// Stores code as the last database error (0 clears it). The table layer
/// stores the codes callers look for there (busy, constraint, a user insert
/// refused, ...); the CGI frame reads it for its error answer and resets it
/// after the terminate step.
void SetLastDbError(int code);
/// The last database error stored by SetLastDbError: 0 at start and after a
/// reset, else a negative code.
int GetLastDbError();

#endif
