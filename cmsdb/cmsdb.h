/// \file
/// CMSdb, the request's database connection as the frame and the table layer
/// see it, and the helpers that put its last failure into an error log entry.
#ifndef CMSDB_CMSDB_H
#define CMSDB_CMSDB_H

#include "cmsbase/cmslog.h"

class CMSList;

constexpr int kDbErrorMessageMax = 255;  ///< characters kept of a failure's message
constexpr int kDbTracePathMax = 511;     ///< characters of the SQL trace file path
constexpr int kDbColumnNameSize = 256;   ///< GetColumnName buffers, the NUL included

/// The request's database connection as the frame and the table layer see
/// it. One object lives for the whole request (the application object owns
/// it); only one statement is open at a time. It keeps the last recorded
/// failure (an SQLite result code or errno, and its message) for the error
/// log entries of its callers. CMSdbSqlite (cmsdb/cmsdbsqlite.h) is the one
/// implementation; programs get the connection from the frame and never
/// derive from this class. Single-threaded.
///
/// Calling order for one query: Execute (prepares and takes the first step),
/// then while !IsEof(): GetColumnCount / GetColumnName / GetColumnValue,
/// Step; finally EndStatement. A writing statement has run to its end when
/// Execute returns. Codes: cmsdb/cmsdberr.h.
class CMSdb {
 public:
  /// Nothing open, no failure recorded, no trace file.
  CMSdb();
  CMSdb(const CMSdb&) = delete;
  CMSdb& operator=(const CMSdb&) = delete;

  // Virtual slots 0 to 15, in this order; 1 to 12 are the implementation's.

  /// @name Services
  ///@{

  /// Closes what is still open (CMSdbSqlite runs Close).
  virtual ~CMSdb();
  /// Opens the common database files. databaseDir and attachmentDir get a
  /// "/" unless empty or already ending with "/" or "\"; routes maps
  /// table-name prefixes (keys) to file names (values); reserved is
  /// ignored. 0, -1099 (no routes), -1102, or a code of
  /// CMSdbSqlite::AttachDatabases.
  [[nodiscard]] virtual int Open(const char* databaseDir, const char* attachmentDir, CMSList* routes,
                                 void* reserved, int busyTimeoutSeconds) = 0;
  /// Ends the statement, rolls back what is open and closes every file:
  /// 0, or -1003 when closing a file failed.
  virtual int Close() = 0;
  /// Routes sql to its file and runs it; param (may be null or "") is bound
  /// to the statement's "?" as a copy. A SELECT stays open on its first row;
  /// any other statement opens the file's transaction first and has run to
  /// its end on return. 0; -1099 (no sql); a routing code (-1101, -1016,
  /// -1030, -1031); -1010 busy, -1019 (BEGIN failed), -1006, -1008, -1009,
  /// -1012, -1110 (an UPDATE changed no row), -10040 (disk full).
  [[nodiscard]] virtual int Execute(const char* sql, const char* param) = 0;
  /// Columns of the open statement's result, 0 without a statement.
  virtual int GetColumnCount() = 0;
  /// The name of result column index into out (kDbColumnNameSize bytes):
  /// 0, -1101 (no statement), -1007 (no such column).
  [[nodiscard]] virtual int GetColumnName(char* out, int index) = 0;
  /// The value of column index of the current row: *out a malloc'ed copy
  /// the caller frees, or null for SQL NULL. Text values lose trailing LF,
  /// CR and blanks, and a value of ideographic spaces (U+3000) only reads
  /// as "". 0, -1101 (no statement), -1008 (no such column, a blob, memory).
  [[nodiscard]] virtual int GetColumnValue(char** out, int index) = 0;
  /// Copies the attachment tree attachmentDir + tableDir + recordId [+ "/" +
  /// subDir] into destination: 0, -1101, -1109 (unsafe path part), -1023.
  [[nodiscard]] virtual int CopyFilesTo(const char* tableDir, const char* recordId, const char* subDir,
                                        const char* destination) = 0;
  /// The next row of the open statement: 0 (a row, or the end: see IsEof),
  /// -1010 (busy), -1101 (no statement), -1008.
  [[nodiscard]] virtual int Step() = 0;
  /// True unless the statement stands on a row (also without a statement).
  virtual bool IsEof() = 0;
  /// Finalises the open statement, if any: 0.
  virtual int EndStatement() = 0;
  /// Commits every file this request wrote, in order; the attachment trees
  /// scheduled for removal on a file go once it has committed. 0, -1004 (not
  /// opened, or a COMMIT failed: later files stay in their transactions).
  [[nodiscard]] virtual int Commit() = 0;
  /// Rolls back every file, forgetting the scheduled removals: 0, or the
  /// first failure (-1005; also when not opened).
  [[nodiscard]] virtual int Rollback() = 0;
  /// The last recorded failure's code (an SQLite result code, or errno for
  /// a file failure); 0 at start and after a successful statement.
  virtual int GetErrorCode() const;
  /// The last recorded failure's message (at most kDbErrorMessageMax
  /// characters); "" at start.
  virtual const char* GetErrorMessage() const;
  /// Rows changed by the last writing statement; 0 after a SELECT.
  virtual int GetChanges() const;

  /// Sets the SQL trace file ("" or null: no trace of this connection's
  /// own); longer paths are cut to kDbTracePathMax characters.
  void SetTraceFile(const char* path);
  /// The SQL trace file, "" when there is none.
  const char* GetTraceFile() const { return tracePath_; }
  ///@}

 protected:
  /// @name Internals
  ///@{

  /// Whether this connection writes an SQL trace.
  bool Tracing() const { return tracePath_[0] != '\0'; }
  /// Makes the SQL trace file the current trace log file; false when this
  /// connection has none.
  bool SelectTrace() const;
  /// Stores a failure (code, message cut to kDbErrorMessageMax) and writes
  /// the four trace lines around it.
  void RecordFailure(int code, const char* message);

  int errorCode_;                                 ///< last recorded failure's code
  char errorMessage_[kDbErrorMessageMax + 1];     ///< last recorded failure's message
  char tracePath_[kDbTracePathMax + 1];           ///< SQL trace file, "" for none
  int changes_;                                   ///< rows changed by the last writing statement
  ///@}
};

/// The connection's last recorded failure code for a log entry; a missing
/// connection gives 0.
inline int DbErrorCodeOf(const CMSdb* db) { return db ? db->GetErrorCode() : 0; }
/// The connection's last recorded failure message for a log entry; a
/// missing connection gives "".
inline const char* DbErrorMessageOf(const CMSdb* db) { return db ? db->GetErrorMessage() : ""; }

/// Writes the error log entry of a failed database call, with the
/// connection's last recorded failure: "[module:line] ret=[%d] db=[%d:%s]".
#define CMS_LOG_RET_DB(rc, db) \
  CMS_ERROR_LOG(" ret=[%d] db=[%d:%s]", (rc), DbErrorCodeOf(db), DbErrorMessageOf(db))

#endif
