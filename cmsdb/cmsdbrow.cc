/*
 * Holds one row of texts in a CMSList. Fill places every record and its NUL-terminated text in one
 * malloc'd block. FreeRecord and FreeData recognise pointers into that block by address and leave
 * them to the destructor; anything else goes to CMSList's own release. The destructor empties the
 * list before it frees the block.
 */
#include "cmsdb/cmsdbrow_impl.h"

#include <cstdlib>
#include <cstring>

#include "cmsbase/cmserr.h"

CMSdbRow::CMSdbRow(int capacity) : CMSList(capacity), block_(nullptr), blockSize_(0) {}

// Records in the block must be released with this class's FreeRecord.
CMSdbRow::~CMSdbRow() {
  RemoveAll(nullptr);
  free(block_);
}

bool CMSdbRow::InBlock(const void* p) const {
  const char* c = static_cast<const char*>(p);
  // The range is half-open, so block_ + blockSize_ already counts as outside the block.
  return block_ && c >= block_ && c < block_ + blockSize_;
}

void CMSdbRow::FreeData(void* block) {
  if (!InBlock(block)) CMSList::FreeData(block);
}

void CMSdbRow::FreeRecord(CMSListRecord* record) {
  if (!record || !InBlock(record)) {
    CMSList::FreeRecord(record);
    return;
  }
  free(record->key);
  FreeData(record->data);
}

int CMSdbRow::Fill(int count, const char* const* texts, const int* lengths) {
  if (!slots_) return kListNoSlots;
  if (count <= 0) return kOk;
  // A row is filled once, right after construction.
  if (block_ || count_ + count > capacity_) return kListBadArg;
  size_t bytes = sizeof(CMSListRecord) * static_cast<size_t>(count);
  // Each text needs its length plus one NUL byte. For example, the two texts "ab" and null take
  // two record sizes plus 3 plus 1 bytes.
  for (int i = 0; i < count; ++i) bytes += static_cast<size_t>(texts[i] ? lengths[i] : 0) + 1;
  block_ = static_cast<char*>(malloc(bytes));
  if (!block_) return kListNoMemory;
  blockSize_ = bytes;
  CMSListRecord* records = reinterpret_cast<CMSListRecord*>(block_);
  char* text = block_ + sizeof(CMSListRecord) * static_cast<size_t>(count);
  for (int i = 0; i < count; ++i) {
    size_t n = texts[i] ? static_cast<size_t>(lengths[i]) : 0;
    if (n) memcpy(text, texts[i], n);
    text[n] = '\0';
    records[i].key = nullptr;
    records[i].data = text;
    slots_[count_++] = &records[i];
    text += n + 1;
  }
  return kOk;
}
