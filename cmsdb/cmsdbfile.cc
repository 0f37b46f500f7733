/*
 * Keeps a connection's open SQLite files as CMSList records keyed by file name. AddFile copies a
 * record in, and FindFile or FileAt hand back a pointer to the listed record. FreeData is the
 * list's drop hook. It closes the handle, writes -1003 through the status pointer given at
 * construction when that close fails, and deletes both path lists.
 */
#include "cmsdb/cmsdbfile.h"

#include <sqlite3.h>

#include <cstdlib>

#include "cmsdb/cmsdberr.h"

CMSdbFileList::CMSdbFileList(int* closeStatus) : CMSList(4), closeStatus_(closeStatus) {}

// Records hold open handles: they are closed here, with this class's
// FreeData, before the base destructor runs.
CMSdbFileList::~CMSdbFileList() { RemoveAll(nullptr); }

void CMSdbFileList::FreeData(void* block) {
  if (!block) return;
  CMSdbFile* file = static_cast<CMSdbFile*>(block);
  if (file->handle && sqlite3_close(file->handle) != SQLITE_OK && closeStatus_) {
    *closeStatus_ = kDbClose;
  }
  delete file->pendingRemovals;
  delete file->createdTrees;
  free(block);
}

int CMSdbFileList::AddFile(const char* name, const CMSdbFile& file, CMSdbFile** stored) {
  // The listed record is the copy made by Add, not the caller's file. The pointer handed back is
  // the one at the last index, Count() - 1.
  int rc = Add(name, &file, static_cast<int>(sizeof file));
  if (rc != 0) return rc;
  if (stored) *stored = FileAt(Count() - 1, nullptr);
  return 0;
}

CMSdbFile* CMSdbFileList::FindFile(const char* name) const {
  void* data = nullptr;
  if (!name || Find(name, &data) != 1) return nullptr;
  return static_cast<CMSdbFile*>(data);
}

CMSdbFile* CMSdbFileList::FileAt(int index, const char** name) const {
  void* data = nullptr;
  if (DataAt(index, &data) != 0) return nullptr;
  if (name && KeyAt(index, name) != 0) return nullptr;
  return static_cast<CMSdbFile*>(data);
}
