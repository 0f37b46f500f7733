/*
 * Keeps an ordered array of record pointers, each record holding its own copy of the key and of
 * the data. Every insert and update copies its input, and every data block is made by AllocData
 * and released by FreeData, so a derived list's overrides govern all of them. Slots 0 to count_ -
 * 1 are in use. InsertAt doubles the array when it is full, and removals shift later pointers down
 * so order is kept. Lookups scan from the front, so with repeated keys the earliest record wins.
 */
#include "cmsbase/cmslist.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmserr.h"

namespace {
// A null on either side never matches, so keyed updates and removals pass over records without a
// key.
bool KeyEquals(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }
}  // namespace

CMSList::CMSList() : capacity_(0), count_(0), slots_(nullptr) { Init(kDefaultCapacity); }

CMSList::CMSList(int capacity) : capacity_(0), count_(0), slots_(nullptr) {
  // A non-positive capacity falls back to the default, so the array is never asked for zero slots.
  Init(capacity <= 0 ? kDefaultCapacity : capacity);
}

// The destructor runs with this class's FreeData: derived lists that own
// their blocks have removed every record already.
CMSList::~CMSList() {
  RemoveAll(nullptr);
  free(slots_);
}

// Resets the list to an empty array; records still held are the caller's to
// remove first.
void CMSList::Init(int capacity) {
  free(slots_);
  capacity_ = capacity;
  count_ = 0;
  // calloc zeroes every slot, so unused slots read as null. A failed allocation leaves slots_
  // null, which every service then reports as kListNoSlots.
  slots_ = static_cast<CMSListRecord**>(calloc(static_cast<size_t>(capacity), sizeof(CMSListRecord*)));
}

int CMSList::InsertAt(const char* key, const void* data, int length, int position) {
  // Position may equal count_ (an append) but never exceed it, so no gap can appear. The check
  // comes before any growth, so a bad position changes nothing.
  if (position < 0 || position > count_) return kListBadArg;
  if (!slots_) return kListNoSlots;
  if (count_ == capacity_) {
    int rc = Grow();
    if (rc != 0) return rc;
  }
  CMSListRecord* record = nullptr;
  int rc = NewRecord(&record, key, data, length);
  if (rc != 0) return rc;
  // Moves the count_ - position pointers at and after position up one. Inserting at 1 into 3
  // records moves 2 pointers; appending moves none.
  memmove(slots_ + position + 1, slots_ + position,
          static_cast<size_t>(count_ - position) * sizeof(CMSListRecord*));
  slots_[position] = record;
  ++count_;
  return kOk;
}

int CMSList::Add(const char* key, const void* data, int length) {
  return InsertAt(key, data, length, count_);
}

int CMSList::AddText(const char* key, const char* text) {
  if (!text) return Add(key, nullptr, 0);
  // The length includes the NUL, so the stored block is a complete string: "ja" stores 3 bytes.
  return Add(key, text, TextLength(text) + 1);
}

int CMSList::UpdateAll(const char* key, const void* data, int length) {
  if (!slots_) return kListNoSlots;
  int changed = 0;
  for (int i = 0; i < count_; ++i) {
    CMSListRecord* record = slots_[i];
    if (key && !KeyEquals(record->key, key)) continue;
    int rc = SetRecordData(record, data, length);
    // Stops at the first failure, leaving earlier records already changed.
    if (rc != 0) return rc;
    ++changed;
  }
  return changed;
}

int CMSList::UpdateAt(const void* data, int length, int index) {
  if (!slots_) return kListNoSlots;
  if (index < 0 || index >= count_ || !slots_[index]) return kListNoRecord;
  return SetRecordData(slots_[index], data, length);
}

int CMSList::RemoveAll(const char* key) {
  if (!slots_) return kListNoSlots;
  int removed = 0;
  for (int i = 0; i < count_; ++i) {
    CMSListRecord* record = slots_[i];
    if (!record) continue;
    if (key && !KeyEquals(record->key, key)) continue;
    FreeRecord(record);
    // Freed records leave null slots for the pass below. count_ stays as it was until then, so the
    // pass still covers every slot.
    slots_[i] = nullptr;
    ++removed;
  }
  // Close the gaps in one pass, keeping order.
  int j = 1;
  // k walks the holes and j only moves forward, so the pass is linear. For x,x,1,x,2 with three
  // freed, k=0 takes "1" from slot 2 and k=1 takes "2" from slot 4. At k=2 no live slot follows,
  // so the list is 1,2 with count 2.
  for (int k = 0; k + 1 < count_; ++k) {
    if (slots_[k]) continue;
    // The record moved into hole k must come from after it.
    if (j < k + 1) j = k + 1;
    while (j < count_ && !slots_[j]) ++j;
    if (j >= count_) break;
    slots_[k] = slots_[j];
    slots_[j] = nullptr;
  }
  count_ -= removed;
  return removed;
}

int CMSList::RemoveAt(int index) {
  if (!slots_) return kListNoSlots;
  if (index < 0 || index >= count_ || !slots_[index]) return kListNoRecord;
  FreeRecord(slots_[index]);
  memmove(slots_ + index, slots_ + index + 1,
          static_cast<size_t>(count_ - index - 1) * sizeof(CMSListRecord*));
  // Clears the vacated last slot so slots from count_ upward stay null.
  slots_[--count_] = nullptr;
  return kOk;
}

int CMSList::Find(const char* key, void** data) const {
  if (!data) return kListBadArg;
  if (!slots_) return kListNoSlots;
  for (int i = 0; i < count_; ++i) {
    if (!key || KeyEquals(slots_[i]->key, key)) {
      *data = slots_[i]->data;
      // Returns 1 rather than kOk so callers can tell found from not found.
      return 1;
    }
  }
  return 0;
}

int CMSList::FindNoCase(const char* key, void** data) const {
  if (!data) return kListBadArg;
  if (!slots_) return kListNoSlots;
  for (int i = 0; i < count_; ++i) {
    const char* k = slots_[i]->key;
    if (!key || (k && strcasecmp(k, key) == 0)) {
      *data = slots_[i]->data;
      return 1;
    }
  }
  return 0;
}

int CMSList::KeyAt(int index, const char** key) const {
  if (!key) return kListBadArg;
  if (!slots_) return kListNoSlots;
  if (index < 0 || index >= count_ || !slots_[index]) return kListNoRecord;
  *key = slots_[index]->key;
  return kOk;
}

int CMSList::DataAt(int index, void** data) const {
  if (!data) return kListBadArg;
  if (!slots_) return kListNoSlots;
  if (index < 0 || index >= count_ || !slots_[index]) return kListNoRecord;
  *data = slots_[index]->data;
  return kOk;
}

int CMSList::Grow() {
  if (!slots_) return kListNoSlots;
  // Caps the size so that doubling stays within int.
  if (capacity_ > (1 << 28)) return kListNoMemory;
  // An empty array grows to kDefaultCapacity, since doubling 0 would give 0. A full 128 becomes
  // 256.
  int bigger = capacity_ > 0 ? capacity_ * 2 : kDefaultCapacity;
  CMSListRecord** fresh =
      static_cast<CMSListRecord**>(calloc(static_cast<size_t>(bigger), sizeof(CMSListRecord*)));
  if (!fresh) return kListNoMemory;
  // Only count_ pointers are copied, and calloc has nulled the rest. The old array is freed only
  // after the new one exists, so a failure keeps the list intact.
  memcpy(fresh, slots_, static_cast<size_t>(count_) * sizeof(CMSListRecord*));
  free(slots_);
  slots_ = fresh;
  capacity_ = bigger;
  return kOk;
}

// Size 0 gives null, which NewRecord and SetRecordData report as out of memory when data was
// given.
void* CMSList::AllocData(size_t size) { return size == 0 ? nullptr : malloc(size); }

void CMSList::FreeData(void* block) { free(block); }

void* CMSList::Concat(const char* a, const char* b) {
  if (!a) return nullptr;
  size_t la = static_cast<size_t>(TextLength(a));
  size_t lb = static_cast<size_t>(TextLength(b));
  // la + lb + 1 leaves room for the NUL: "ab" and "cd" take 5 bytes.
  char* block = static_cast<char*>(AllocData(la + lb + 1));
  if (!block) return nullptr;
  memcpy(block, a, la);
  if (lb) memcpy(block + la, b, lb);
  block[la + lb] = '\0';
  return block;
}

int CMSList::TextLength(const char* text) const {
  return text ? static_cast<int>(strlen(text)) : 0;
}

CMSList* CMSList::Clone() const {
  // The copy is a plain CMSList, so its blocks use malloc whatever this list's hooks are.
  CMSList* copy = new (std::nothrow) CMSList(kDefaultCapacity);
  if (!copy) return nullptr;
  for (int i = 0; i < count_; ++i) {
    const char* text = static_cast<const char*>(slots_[i]->data);
    int rc = text ? copy->Add(slots_[i]->key, text, TextLength(text) + 1)
                  : copy->Add(slots_[i]->key, nullptr, 0);
    if (rc != 0) {
      // Deleting the copy frees the records it already holds.
      delete copy;
      return nullptr;
    }
  }
  return copy;
}

void CMSList::FreeRecord(CMSListRecord* record) {
  if (!record) return;
  free(record->key);
  FreeData(record->data);
  free(record);
}

int CMSList::NewRecord(CMSListRecord** out, const char* key, const void* data, int length) {
  if (!out || length < 0) return kListBadArg;
  // calloc leaves key and data null, so FreeRecord on a partly built record frees only what was
  // set.
  CMSListRecord* record = static_cast<CMSListRecord*>(calloc(1, sizeof(CMSListRecord)));
  if (!record) return kListNoMemory;
  if (key) {
    record->key = strdup(key);
    if (!record->key) {
      FreeRecord(record);
      return kListNoMemory;
    }
  }
  if (data) {
    record->data = AllocData(static_cast<size_t>(length));
    if (!record->data) {
      FreeRecord(record);
      return kListNoMemory;
    }
    memcpy(record->data, data, static_cast<size_t>(length));
  }
  *out = record;
  return kOk;
}

int CMSList::SetRecordData(CMSListRecord* record, const void* data, int length) {
  if (!record || length < 0) return kListBadArg;
  void* block = nullptr;
  // The new block exists before the old one is freed, so a failed allocation leaves the record's
  // data as it was.
  if (data) {
    block = AllocData(static_cast<size_t>(length));
    if (!block) return kListNoMemory;
    memcpy(block, data, static_cast<size_t>(length));
  }
  FreeData(record->data);
  record->data = block;
  return kOk;
}
