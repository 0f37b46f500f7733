/// \file
/// CMSdbSqlite, the connection over SQLite files.
#ifndef CMSDB_CMSDBSQLITE_H
#define CMSDB_CMSDBSQLITE_H

#include "cmsbase/cmsstring.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdbfile.h"

struct sqlite3_stmt;

constexpr int kDbTraceSqlMax = 7000;  ///< SQL texts this long or longer are not traced

/// The connection over SQLite files. The product keeps a common file and
/// one private file per user in the database directory; callers never name a
/// file: each SQL text is routed by the registered table-name prefixes
/// it contains (outside its quoted literals). A file's first writing statement
/// opens this request's transaction on it ("BEGIN"), which lasts until Commit
/// or Rollback of the whole connection. Attachment trees of records live below
/// the attachment directory; removing them (and the files of a deleted user)
/// is deferred to the commit of the file they were scheduled on, and a
/// rollback forgets them. The trees a request notes as made for its new
/// records (NoteCreatedFiles) are kept by the commit of their file and
/// removed by its rollback, also when the ROLLBACK itself fails or finds the
/// transaction already ended by SQLite (after a COMMIT the disk refused).
/// Rollback goes through every file and answers the first failure.
/// The object owns its files (closed by Close, which the destructor runs), the
/// route list and the open statement. Texts handed to Execute are not kept.
/// Waiting for other processes' locks is SQLite's busy handler with the
/// configured time-out; nothing here retries. Single-threaded.
///
/// Codes (cmsdb/cmsdberr.h): -1001 open, -1003 close, -1004 commit, -1005
/// rollback, -1006 statement, -1007 column name, -1008 column value or step,
/// -1009 foreign key, -1010 busy or locked, -1012 constraint, -1016 SELECT
/// without FROM, -1019 begin, -1020 attachment size, -1023 attachment copy,
/// -1030 no file for the text, -1031 text spans two files, -1033 file missing
/// or empty, -1099 missing argument, -1101 not ready, -1102 out of memory,
/// -1109 unsafe attachment path part, -1110 an UPDATE changed no row; and
/// the framework's -10040 (kErrDiskFull) for a statement the disk (or the
/// quota) refused. A full disk met anywhere here (a statement, a commit, an
/// attachment copy) is also kept as the last database error.
class CMSdbSqlite : public CMSdb {
 public:
  /// The frame passes its lock retry settings; SQLite's busy time-out does
  /// the waiting, so they are only kept.
  CMSdbSqlite(int retryCount = 5, int retryWait = 5);
  /// Runs Close.
  ~CMSdbSqlite() override;

  // Virtual slots 1 to 12 (CMSdb's), then 16.

  /// @name Services
  ///@{

  int Open(const char* databaseDir, const char* attachmentDir, CMSList* routes, void* reserved,
           int busyTimeoutSeconds) override;
  int Close() override;
  int Execute(const char* sql, const char* param) override;
  int GetColumnCount() override;
  int GetColumnName(char* out, int index) override;
  int GetColumnValue(char** out, int index) override;
  int CopyFilesTo(const char* tableDir, const char* recordId, const char* subDir,
                  const char* destination) override;
  int Step() override;
  bool IsEof() override;
  int EndStatement() override;
  int Commit() override;
  int Rollback() override;

  /// Registers routes (table-name prefix -> file name, in order; the frame
  /// attaches the user's private file this way once the user is known) and
  /// opens the files not yet open; with mustExist a missing or empty file is
  /// -1033 and nothing of it is opened. 0 (the routes end at the first
  /// entry without a key or value), -1099 (no routes), -1102, -1001 (a file
  /// could not be opened), -1033.
  [[nodiscard]] virtual int AttachDatabases(CMSList* routes, bool mustExist);

  /// For a read whose result will be written back: BeginImmediate on the file
  /// of routingText unless this request's transaction is already open there
  /// (its reads and writes are then serialised by SQLite already). Other
  /// processes cannot change what is read until this request ends. 0, a
  /// RouteStatement code, -1010 (busy), -1019.
  [[nodiscard]] int LockForUpdate(const char* routingText);
  /// Total bytes below the attachment tree (see CopyFilesTo; 0 when it does
  /// not exist), or a negative code (-1101, -1109, -1102, -1020).
  double GetFilesSize(const char* tableDir, const char* recordId, const char* subDir);
  /// Schedules the removal of that attachment tree at the commit of the file
  /// of routingText: 0, a RouteStatement code, -1101, -1109, -1102.
  [[nodiscard]] int ScheduleFilesRemoval(const char* routingText, const char* tableDir,
                                         const char* recordId, const char* subDir);
  /// The same for a file or tree outside the attachment directory (a user's
  /// private database and directories), by its whole path, which the caller
  /// builds from checked parts: 0, a RouteStatement code, -1099, -1102.
  [[nodiscard]] int SchedulePathRemoval(const char* routingText, const char* path);
  /// Notes that this request is making that attachment tree (for a record it
  /// inserts), so that a rollback of the file of routingText removes it
  /// again and leaves the attachment files as they were: 0, a RouteStatement
  /// code, -1101, -1109, -1102. Call it before the first file is put there.
  [[nodiscard]] int NoteCreatedFiles(const char* routingText, const char* tableDir, const char* recordId,
                                     const char* subDir);

  /// The attachment tree of a record into out: attachment directory +
  /// tableDir + recordId [+ "/" + subDir], after the checks of the parts
  /// (safe names only, nothing above the attachment directory): 0, -1101
  /// (a part missing), -1109, -1102.
  [[nodiscard]] int AttachmentPath(const char* tableDir, const char* recordId, const char* subDir,
                                   CMSString* out);
  /// True while the current file (that of the last routed statement) runs
  /// this request's transaction.
  bool InTransaction() const { return current_ && current_->inTransaction; }
  ///@}

  /// @name Internals
  ///@{

  /// Chooses the file of sql (by the registered prefixes it contains) as the
  /// current file: 0, -1101 (no routes), -1016 (a SELECT without FROM),
  /// -1030 (no file), -1031 (two files), -1102.
  [[nodiscard]] int RouteStatement(const char* sql);
  /// Routes routingText and runs "BEGIN IMMEDIATE", taking the write lock at
  /// once: 0, a RouteStatement code, -1010 (busy), -1019 (also inside an
  /// open transaction, which SQLite refuses to nest).
  [[nodiscard]] int BeginImmediate(const char* routingText);
  /// Column index's value of the current row without a copy, by the rules of
  /// GetColumnValue: *text is null for SQL NULL, else it points at *length
  /// bytes (NUL-terminated only when *length is the whole value) valid until
  /// the next Step or statement. The table layer reads rows this way.
  /// 0, -1101, -1008.
  [[nodiscard]] int PeekColumnValue(int index, const char** text, int* length);
  /// The lock retry count given at construction (kept only).
  int GetRetryCount() const { return retryCount_; }
  /// The lock retry wait given at construction (kept only).
  int GetRetryWait() const { return retryWait_; }
  ///@}

 private:
  // sqlite3_exec of a transaction statement on the current file: 0, -1010
  // (busy), -1101, -1.
  [[nodiscard]] int ExecuteSimple(const char* sql);
  // Opens this request's transaction on the current file unless it is open:
  // 0, -1010, -1019.
  [[nodiscard]] int BeginTransaction();
  // Step without the error log entry: Execute maps its failures itself.
  int StepStatement();
  // Runs a BEGIN statement on the current file: 0, -1010, -1019.
  int Begin(const char* sql);
  int MapStatementError(const char* sql);
  void RecordSqliteFailure();
  void RecordFileFailure(int savedErrno);
  int RollbackFile(CMSdbFile* file);
  // Adds path to the current file's removals at commit: 0 or -1102.
  int AddPendingRemoval(const char* path);
  // Adds path to *list (one of the current file's), made when missing: 0 or
  // -1102.
  int AddPath(CMSList** list, const char* path);

  int retryCount_;
  int retryWait_;
  int busyTimeout_;
  sqlite3_stmt* statement_;
  int lastStep_;
  CMSdbFile* current_;
  CMSString attachmentDir_;
  CMSString databaseDir_;
  CMSList* routes_;
  CMSdbFileList files_;
  int closeStatus_;
};

#endif
