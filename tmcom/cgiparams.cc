// The parameter arrays: find, set, add and free.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmstext.h"
#include "tmcom/cgiparse.h"
#include "tmcom/cgiparse_impl.h"
#include "tmcom/tmerr.h"

namespace {

constexpr int kMinArrayCapacity = 8;

}  // namespace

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

// ---------------------------------------------------------------- parameter arrays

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

}  // namespace

int cgiSetParam(const char* name, const char* value, CgiParamSet* set, bool addIfMissing) {
  if (name == nullptr || set == nullptr) return kCgiParamBadArg;
  if (value == nullptr) value = "";
  const int index = cgiFindParam(name, set->count, set->names, set->values);
  if (index < 0) return addIfMissing ? AppendParam(name, value, set) : 0;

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
    if (old != nullptr) remove(old);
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
    free(old);
    set->values[index] = replacement;
  }
  return 0;
}

int cgiAddParam(const char* name, const char* value, CgiParamSet* set, bool forceAdd) {
  if (!forceAdd) return cgiSetParam(name, value, set, true);
  if (name == nullptr || set == nullptr) return kCgiParamBadArg;
  return AppendParam(name, value != nullptr ? value : "", set);
}

void cgiFreeParams(int count, char** names, char** values, char** fileNames,
                   char** contentTypes) {
  if (fileNames != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (fileNames[i] == nullptr) continue;
      if (values != nullptr && values[i] != nullptr) remove(values[i]);
      free(fileNames[i]);
    }
    free(fileNames);
  }
  if (contentTypes != nullptr) {
    for (int i = 0; i < count; ++i) free(contentTypes[i]);
    free(contentTypes);
  }
  if (names != nullptr) {
    for (int i = 0; i < count; ++i) free(names[i]);
    free(names);
  }
  if (values != nullptr) {
    for (int i = 0; i < count; ++i) free(values[i]);
    free(values);
  }
}
