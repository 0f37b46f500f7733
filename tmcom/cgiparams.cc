// The parameter arrays: find, set, add, merge and free.
//
// Sections: copies and array growth; string blocks; find, set and add; the
// query merge; free.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmstext.h"
#include "tmcom/cgiparse.h"
#include "tmcom/cgiparse_impl.h"
#include "tmcom/cgiupload.h"
#include "tmcom/tmerr.h"

namespace {

constexpr int kMinArrayCapacity = 8;

}  // namespace

// ---------------------------------------------------------------- copies and array growth

char* CgiCopyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char* CgiCopyText(const char* text) { return CgiCopyText(text, strlen(text)); }

// Parameter arrays are malloc'ed and may hold more slots than entries; the
// allocator's own record of the block size is the capacity, so arrays made
// anywhere (by this module, or exactly sized by a caller) grow by doubling
// without a side table that could go stale when an array is freed.
bool CgiEnsureRoom(char*** array, int count) {
  const size_t needed = (static_cast<size_t>(count) + 1) * sizeof(char*);
  if (*array != nullptr && malloc_usable_size(*array) >= needed) return true;
  size_t capacity = static_cast<size_t>(count) * 2;
  if (capacity < kMinArrayCapacity) capacity = kMinArrayCapacity;
  void* grown = realloc(*array, capacity * sizeof(char*));
  if (grown == nullptr) return false;
  *array = static_cast<char**>(grown);
  return true;
}

// ---------------------------------------------------------------- string blocks

namespace {

// The live blocks: few at any time (one per URL-encoded decode whose set is
// still held), so a scan that tries the last block used first is enough;
// sets are released one after the other.
struct StringBlock {
  uintptr_t start;
  uintptr_t end;
  size_t live;  // strings not yet released
};

StringBlock* gBlocks = nullptr;
int gBlockCount = 0;
int gBlockCapacity = 0;
int gLastBlock = 0;

bool InBlock(const StringBlock& block, uintptr_t at) { return at >= block.start && at < block.end; }

int FindBlock(const char* text) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(text);
  if (gLastBlock < gBlockCount && InBlock(gBlocks[gLastBlock], at)) return gLastBlock;
  for (int i = 0; i < gBlockCount; ++i) {
    if (InBlock(gBlocks[i], at)) {
      gLastBlock = i;
      return i;
    }
  }
  return -1;
}

}  // namespace

bool CgiAdoptBlock(char* block, size_t size, size_t strings) {
  if (block == nullptr || strings == 0) return false;
  if (gBlockCount == gBlockCapacity) {
    const int capacity = gBlockCapacity == 0 ? 4 : gBlockCapacity * 2;
    void* grown = realloc(gBlocks, static_cast<size_t>(capacity) * sizeof(StringBlock));
    if (grown == nullptr) return false;
    gBlocks = static_cast<StringBlock*>(grown);
    gBlockCapacity = capacity;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  gBlocks[gBlockCount++] = {start, start + size, strings};
  return true;
}

void CgiReleaseString(char* text) {
  if (text == nullptr) return;
  const int index = gBlockCount > 0 ? FindBlock(text) : -1;
  if (index < 0) {
    free(text);
    return;
  }
  if (--gBlocks[index].live > 0) return;
  free(reinterpret_cast<char*>(gBlocks[index].start));
  gBlocks[index] = gBlocks[--gBlockCount];
  if (gBlockCount == 0) {
    free(gBlocks);
    gBlocks = nullptr;
    gBlockCapacity = 0;
  }
}

// ---------------------------------------------------------------- find, set and add

int cgiFindParam(const char* name, int count, char** names, char** /*values*/) {
  if (name == nullptr || names == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    if (names[i] != nullptr && EqualIgnoringCase(names[i], name)) return i;
  }
  return -1;
}

namespace {

int AppendParam(const char* name, const char* value, CgiParamSet* set) {
  const int count = set->count;
  if (count < 0 || (count > 0 && (set->names == nullptr || set->values == nullptr))) {
    return kCgiParamBadArg;
  }
  char* nameCopy = CgiCopyText(name);
  char* valueCopy = CgiCopyText(value);
  // Growing an array keeps the set valid even when a later step fails: the
  // entries stay where they are, only the room behind them changes.
  bool grown = nameCopy != nullptr && valueCopy != nullptr && CgiEnsureRoom(&set->names, count) &&
               CgiEnsureRoom(&set->values, count);
  if (grown && set->fileNames != nullptr) grown = CgiEnsureRoom(&set->fileNames, count);
  if (grown && set->contentTypes != nullptr) grown = CgiEnsureRoom(&set->contentTypes, count);
  if (!grown) {
    free(nameCopy);
    free(valueCopy);
    return kCgiParamNoMemory;
  }
  set->names[count] = nameCopy;
  set->values[count] = valueCopy;
  if (set->fileNames != nullptr) set->fileNames[count] = nullptr;
  if (set->contentTypes != nullptr) set->contentTypes[count] = nullptr;
  set->count = count + 1;
  return 0;
}

// The value of entry index becomes value: in its own buffer when it is
// shorter (which a block string allows too: the bytes are the entry's), else
// in a new copy.
int ReplaceValue(CgiParamSet* set, int index, const char* value) {
  char* old = set->values[index];
  const size_t length = strlen(value);
  char* replacement = nullptr;
  if (old == nullptr || length >= strlen(old)) {
    replacement = CgiCopyText(value, length);
    if (replacement == nullptr) return kCgiParamNoMemory;
  }
  // An upload entry's value names its temporary file, which cgiFreeParams
  // deletes. Once the value is replaced (by request data, say a query
  // parameter of the same name) the entry is no upload any more: its file
  // goes now, and the new value is never taken for a file to delete.
  if (set->fileNames != nullptr && set->fileNames[index] != nullptr) {
    cgiUploadRemove(old);
    free(set->fileNames[index]);
    set->fileNames[index] = nullptr;
    if (set->contentTypes != nullptr) {
      free(set->contentTypes[index]);
      set->contentTypes[index] = nullptr;
    }
  }
  if (replacement == nullptr) {
    memcpy(old, value, length + 1);
  } else {
    CgiReleaseString(old);
    set->values[index] = replacement;
  }
  return 0;
}

}  // namespace

int cgiSetParam(const char* name, const char* value, CgiParamSet* set, bool addIfMissing) {
  if (name == nullptr || set == nullptr) return kCgiParamBadArg;
  if (value == nullptr) value = "";
  const int index = cgiFindParam(name, set->count, set->names, set->values);
  if (index < 0) return addIfMissing ? AppendParam(name, value, set) : 0;
  return ReplaceValue(set, index, value);
}

int cgiAddParam(const char* name, const char* value, CgiParamSet* set, bool forceAdd) {
  if (!forceAdd) return cgiSetParam(name, value, set, true);
  if (name == nullptr || set == nullptr) return kCgiParamBadArg;
  return AppendParam(name, value != nullptr ? value : "", set);
}

// ---------------------------------------------------------------- the query merge

namespace {

// One distinct query name (ignoring case) in the merge index.
struct MergeSlot {
  int query;  // the first query parameter of this name; -1: the slot is free
  int match;  // the first set entry of this name, or -1
};

// The slot of name, or the free slot where it belongs.
size_t ProbeName(const MergeSlot* slots, size_t mask, char** queryNames, const char* name) {
  size_t i = TextHash(name, true) & mask;
  while (slots[i].query >= 0 && !EqualIgnoringCase(queryNames[slots[i].query], name)) {
    i = (i + 1) & mask;
  }
  return i;
}

}  // namespace

// Each query parameter finds the entry cgiSetParam would find: the first of
// its name in the set. Replacing a value renames nothing, and a name
// appended because it had no entry becomes the first of its name, so one
// pass over the set before any change tells every parameter its entry.
int cgiMergeParams(int count, char** names, char** values, CgiParamSet* set) {
  if (count <= 0) return 0;
  if (names == nullptr || set == nullptr) return kCgiParamBadArg;
  size_t capacity = 16;
  while (capacity < static_cast<size_t>(count) * 2) capacity *= 2;
  const size_t mask = capacity - 1;
  MergeSlot* slots = static_cast<MergeSlot*>(malloc(capacity * sizeof(MergeSlot)));
  size_t* slotOf = static_cast<size_t*>(malloc(static_cast<size_t>(count) * sizeof(size_t)));
  if (slots == nullptr || slotOf == nullptr) {
    free(slots);
    free(slotOf);
    return kCgiParamNoMemory;
  }
  for (size_t i = 0; i < capacity; ++i) slots[i] = {-1, -1};
  int unmatched = 0;
  for (int j = 0; j < count; ++j) {
    if (names[j] == nullptr) continue;
    const size_t slot = ProbeName(slots, mask, names, names[j]);
    if (slots[slot].query < 0) {
      slots[slot].query = j;
      ++unmatched;
    }
    slotOf[j] = slot;
  }
  if (set->names != nullptr) {
    for (int i = 0; i < set->count && unmatched > 0; ++i) {
      if (set->names[i] == nullptr) continue;
      MergeSlot& slot = slots[ProbeName(slots, mask, names, set->names[i])];
      if (slot.query >= 0 && slot.match < 0) {
        slot.match = i;
        --unmatched;
      }
    }
  }
  int rc = 0;
  for (int j = 0; j < count && rc == 0; ++j) {
    if (names[j] == nullptr) {
      rc = kCgiParamBadArg;
      break;
    }
    const char* value = values != nullptr && values[j] != nullptr ? values[j] : "";
    MergeSlot& slot = slots[slotOf[j]];
    if (slot.match >= 0) {
      rc = ReplaceValue(set, slot.match, value);
    } else {
      rc = AppendParam(names[j], value, set);
      if (rc == 0) slot.match = set->count - 1;
    }
  }
  free(slots);
  free(slotOf);
  return rc;
}

// ---------------------------------------------------------------- free

void cgiFreeParams(int count, char** names, char** values, char** fileNames,
                   char** contentTypes) {
  if (fileNames != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (fileNames[i] == nullptr) continue;
      if (values != nullptr) cgiUploadRemove(values[i]);
      free(fileNames[i]);
    }
    free(fileNames);
  }
  if (contentTypes != nullptr) {
    for (int i = 0; i < count; ++i) free(contentTypes[i]);
    free(contentTypes);
  }
  if (names != nullptr) {
    for (int i = 0; i < count; ++i) CgiReleaseString(names[i]);
    free(names);
  }
  if (values != nullptr) {
    for (int i = 0; i < count; ++i) CgiReleaseString(values[i]);
    free(values);
  }
}
