// CMSdb: the request's database connection as the frame and the table layer
// see it. One object lives for the whole request (the application object owns
// it); only one statement is open at a time. It keeps the last recorded
// failure (an SQLite result code or errno, and its message) for the error log
// entries of its callers. CMSdbSqlite (cmsdb/cmsdbsqlite.h) is the one
// implementation. Single-threaded.
//
// Calling order for one query: Execute (prepares and takes the first step),
// then while !IsEof(): GetColumnCount / GetColumnName / GetColumnValue, Step;
// finally EndStatement. A writing statement has run to its end when Execute
// returns. Codes: cmsdb/cmsdberr.h.
#ifndef CMSDB_CMSDB_H
#define CMSDB_CMSDB_H

#include "cmsbase/cmslog.h"

class CMSList;

constexpr int kDbErrorMessageMax = 255;  // characters kept of a failure's message
constexpr int kDbTracePathMax = 511;     // characters of the SQL trace file path
constexpr int kDbColumnNameSize = 256;   // GetColumnName buffers, the NUL included

class CMSdb {
 public:
  CMSdb();
  CMSdb(const CMSdb&) = delete;
  CMSdb& operator=(const CMSdb&) = delete;

  // Virtual slots 0 to 15, in this order; 1 to 12 are the implementation's.
  virtual ~CMSdb();
  // databaseDir and attachmentDir get a "/" unless empty or already ending
  // with "/" or "\"; routes maps table-name prefixes to file names;
  // reserved is ignored. 0, -1099, -1102, or an AttachDatabases code.
  [[nodiscard]] virtual int Open(const char* databaseDir, const char* attachmentDir, CMSList* routes,
                                 void* reserved, int busyTimeoutSeconds) = 0;
  // 0, or -1003 when closing a file failed.
  virtual int Close() = 0;
  // param (may be null or "") is bound to the statement's "?" as a copy.
  [[nodiscard]] virtual int Execute(const char* sql, const char* param) = 0;
  virtual int GetColumnCount() = 0;
  // out: kDbColumnNameSize bytes. 0, -1101 (no statement), -1007.
  [[nodiscard]] virtual int GetColumnName(char* out, int index) = 0;
  // *out: a malloc'ed copy the caller frees, or null for SQL NULL. Text
  // values lose trailing LF, CR and blanks, and a value of ideographic spaces
  // (U+3000) only reads as "". 0, -1101, -1008.
  [[nodiscard]] virtual int GetColumnValue(char** out, int index) = 0;
  // Copies the attachment tree attachmentDir + tableDir + recordId [+ "/" +
  // subDir] into destination: 0, -1101, -1109 (unsafe path part), -1023.
  [[nodiscard]] virtual int CopyFilesTo(const char* tableDir, const char* recordId, const char* subDir,
                                        const char* destination) = 0;
  // 0 (row or done), -1010 (busy), -1008.
  [[nodiscard]] virtual int Step() = 0;
  virtual bool IsEof() = 0;
  virtual int EndStatement() = 0;
  [[nodiscard]] virtual int Commit() = 0;
  [[nodiscard]] virtual int Rollback() = 0;
  virtual int GetErrorCode() const;
  virtual const char* GetErrorMessage() const;
  virtual int GetChanges() const;

  // The SQL trace file ("" : no trace of this connection's own); longer
  // paths are cut to kDbTracePathMax characters.
  void SetTraceFile(const char* path);
  const char* GetTraceFile() const { return tracePath_; }

 protected:
  bool Tracing() const { return tracePath_[0] != '\0'; }
  // Makes the SQL trace file the current trace log file; false when this
  // connection has none.
  bool SelectTrace() const;
  // Stores a failure and writes the four trace lines around it.
  void RecordFailure(int code, const char* message);

  int errorCode_;
  char errorMessage_[kDbErrorMessageMax + 1];
  char tracePath_[kDbTracePathMax + 1];
  int changes_;
};

// The connection's last recorded failure for a log entry; a missing
// connection gives 0 and "".
inline int DbErrorCodeOf(const CMSdb* db) { return db ? db->GetErrorCode() : 0; }
inline const char* DbErrorMessageOf(const CMSdb* db) { return db ? db->GetErrorMessage() : ""; }

// The error log entry of a failed database call, with the connection's last
// recorded failure: "[module:line] ret=[%d] db=[%d:%s]".
#define CMS_LOG_RET_DB(rc, db) \
  CMS_ERROR_LOG(" ret=[%d] db=[%d:%s]", (rc), DbErrorCodeOf(db), DbErrorMessageOf(db))

#endif
