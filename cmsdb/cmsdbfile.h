/// \file
/// The open database files of one connection (CMSdbSqlite's own records;
/// programs do not use them). Single-threaded.
#ifndef CMSDB_CMSDBFILE_H
#define CMSDB_CMSDBFILE_H

#include <cstdint>

#include "cmsbase/cmslist.h"

struct sqlite3;

/// The plain record of one open database file: its SQLite handle, whether
/// this request's transaction is open on it, the attachment trees to remove
/// when it commits and those this request made, to remove when it rolls
/// back. Owned by a CMSdbFileList.
struct CMSdbFile {
  sqlite3* handle;           ///< open for the life of the connection
  CMSList* pendingRemovals;  ///< paths (keys) of trees or files to remove at commit, or null
  uint8_t inTransaction;     ///< 1 between BEGIN and COMMIT / ROLLBACK
  CMSList* createdTrees;     ///< paths (keys) of trees made by this request: removed at rollback, or null
};

/// The open files of a connection: file names (keys) to their CMSdbFile
/// records, which it owns. Removing a record closes the handle (a failure
/// sets the owner's close status to -1003) and drops the pending removals.
/// Records never move while listed, so a connection may keep a pointer to
/// one.
class CMSdbFileList : public CMSList {
 public:
  /// closeStatus (may be null) receives -1003 when a close fails.
  explicit CMSdbFileList(int* closeStatus);
  /// Closes every listed file.
  ~CMSdbFileList() override;

  /// @name Hooks
  ///@{

  /// Called by CMSList for each record it drops: closes the file held in
  /// block and releases the block.
  void FreeData(void* block) override;
  ///@}

  /// @name Internals
  ///@{

  /// Adds a copy of file under name: 0 or a CMSList code. *stored (may be
  /// null) points at the listed record.
  [[nodiscard]] int AddFile(const char* name, const CMSdbFile& file, CMSdbFile** stored);
  /// The record listed under name, or null.
  CMSdbFile* FindFile(const char* name) const;
  /// The record at index (0 to Count() - 1), or null; *name (may be null)
  /// receives its file name.
  CMSdbFile* FileAt(int index, const char** name) const;
  ///@}

 private:
  int* closeStatus_;
};

#endif
