// CMSdbRow: one element of a table object's result grid (the column names, or
// one result row): a CMSList of texts by position, without keys. Fill stores
// a whole row in one block (records and texts together), so a loaded row costs
// a few allocations instead of two per value; records changed or added later
// get blocks of their own, as in any CMSList. Callers see a plain CMSList.
// Owned by the table object's grid. Single-threaded.
#ifndef CMSDB_CMSDBROW_IMPL_H
#define CMSDB_CMSDBROW_IMPL_H

#include "cmsbase/cmslist.h"

class CMSdbRow : public CMSList {
 public:
  explicit CMSdbRow(int capacity);
  ~CMSdbRow() override;

  void FreeData(void* block) override;
  void FreeRecord(CMSListRecord* record) override;

  // Appends count texts; texts[i] (null counts as "") of lengths[i] bytes
  // becomes a NUL-terminated value. 0, -1 or -3 (CMSList codes).
  [[nodiscard]] int Fill(int count, const char* const* texts, const int* lengths);

 private:
  bool InBlock(const void* p) const;

  char* block_;
  size_t blockSize_;
};

#endif
