/*
 * Settings objects keep key/value records in a CMSList and work out the path of their file.
 * CMSioObj owns the list: EnsureList creates it on the first PutValue, and the destructor deletes
 * it. Lookups walk the list in index order. The Data, Message and Local variants supply a file
 * name and a directory; CMSioObjData::GetPath joins them into path_ through SetPath on each call
 * before copying the result out. Failures are logged with CMS_ERROR_LOG and returned as the
 * negative codes of cmserr.h.
 */
#include "cmsbase/cmsio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"

// ---------------------------------------------------------------- CMSio

CMSio::~CMSio() = default;

// The base version ignores the text and reports success.
int CMSio::AppendToLast(const char* /*text*/) { return 0; }

// ---------------------------------------------------------------- CMSioObj

CMSioObj::CMSioObj() : records_(nullptr) { path_[0] = '\0'; }

CMSioObj::~CMSioObj() { ClearRecords(); }

int CMSioObj::GetPath(char* out) {
  if (path_[0] == '\0') {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoNoPath, 0);
    return kIoNoPath;
  }
  if (!out) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoBadArg, 0);
    return kIoBadArg;
  }
  // out must have room for the whole stored path and its NUL, which is up to kIoPathSize bytes.
  memcpy(out, path_, strlen(path_) + 1);
  return kOk;
}

int CMSioObj::PutValue(const char* key, const char* value) {
  if (!key) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoBadArg, 0);
    return kIoBadArg;
  }
  // The list is created on first use, and a failed creation leaves records_ null, so the next call
  // tries again.
  int rc = EnsureList();
  if (rc != 0) return rc;
  rc = records_->AddText(key, value);
  if (rc != 0) {
    // errno is saved before logging, because the logging call could change it.
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, savedErrno);
  }
  return rc;
}

int CMSioObj::GetEntry(int index, const char** key, const char** value) {
  if (!records_ || index < 0 || index >= records_->Count()) return kIoNoRecord;
  const char* k = nullptr;
  void* data = nullptr;
  if (records_->KeyAt(index, &k) != 0 || records_->DataAt(index, &data) != 0) return kIoNoRecord;
  // Either output may be null to skip it.
  if (key) *key = k;
  if (value) *value = static_cast<const char*>(data);
  return kOk;
}

int CMSioObj::AppendToLast(const char* text) {
  if (!records_ || records_->Count() == 0) return kIoNoLast;
  int last = records_->Count() - 1;
  void* data = nullptr;
  // A last record with no data is reported as kIoNoMemory.
  if (records_->DataAt(last, &data) != 0 || !data) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoNoMemory, 0);
    return kIoNoMemory;
  }
  char* joined = static_cast<char*>(records_->Concat(static_cast<const char*>(data), text));
  if (!joined) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoNoMemory, savedErrno);
    return kIoNoMemory;
  }
  // The length includes the NUL. The joined block is released through the list right after,
  // whatever UpdateAt returned.
  int rc = records_->UpdateAt(joined, static_cast<int>(strlen(joined)) + 1, last);
  records_->FreeData(joined);
  if (rc != 0) {
    int savedErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, savedErrno);
  }
  return rc;
}

void CMSioObj::ClearRecords() {
  delete records_;
  records_ = nullptr;
}

int CMSioObj::SetPath(const char* name, const char* directory) {
  if (!name) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoBadArg, 0);
    return kIoBadArg;
  }
  size_t nameLength = strlen(name);
  if (directory && *directory) {
    size_t dirLength = strlen(directory);
    // The + 1 always reserves a separator byte, even when the directory already ends in '/', so
    // the limit errs on the short side. Example: "dir" and "x.dat" need 10 bytes including the
    // NUL.
    if (dirLength + nameLength + 1 >= static_cast<size_t>(kIoPathSize)) {
      CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoBadArg, 0);
      return kIoBadArg;
    }
    memcpy(path_, directory, dirLength);
    size_t at = dirLength;
    // dirLength is at least 1 here, because *directory was non-empty.
    if (directory[dirLength - 1] != '/') path_[at++] = '/';
    memcpy(path_ + at, name, nameLength + 1);
    return kOk;
  }
  // With no directory, the name alone becomes the path.
  if (nameLength >= static_cast<size_t>(kIoPathSize)) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoBadArg, 0);
    return kIoBadArg;
  }
  memcpy(path_, name, nameLength + 1);
  return kOk;
}

int CMSioObj::FindAll(const char* key, const char*** values) {
  if (!key || !values) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoBadArg, 0);
    return kIoBadArg;
  }
  if (!records_) return 0;
  int count = 0;
  const char* k = nullptr;
  for (int i = 0; i < records_->Count(); ++i) {
    if (records_->KeyAt(i, &k) == 0 && k && strcmp(k, key) == 0) ++count;
  }
  // With no match, 0 is returned and *values is left unset.
  if (count == 0) return 0;
  // The caller receives this array and releases it with delete[]. Its entries point at the list's
  // data.
  const char** found = new (std::nothrow) const char*[static_cast<size_t>(count)];
  if (!found) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoNoMemory, 0);
    return kIoNoMemory;
  }
  int n = 0;
  // The first pass counted the matches; n < count keeps this pass within the array even if the
  // second walk found more.
  for (int i = 0; i < records_->Count() && n < count; ++i) {
    void* data = nullptr;
    if (records_->KeyAt(i, &k) == 0 && k && strcmp(k, key) == 0 &&
        records_->DataAt(i, &data) == 0) {
      found[n++] = static_cast<const char*>(data);
    }
  }
  *values = found;
  return count;
}

int CMSioObj::EnsureList() {
  if (records_) return kOk;
  records_ = new (std::nothrow) CMSList(CMSList::kDefaultCapacity);
  // A capacity of 0 or less means that the list's slots could not be allocated.
  if (!records_ || records_->Capacity() <= 0) {
    delete records_;
    records_ = nullptr;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoNoMemory, 0);
    return kIoNoMemory;
  }
  return kOk;
}

int CMSioObj::FindValue(const char* key, const char** value) const {
  if (!records_ || !key) return kIoNoRecord;
  const char* k = nullptr;
  for (int i = 0; i < records_->Count(); ++i) {
    if (records_->KeyAt(i, &k) != 0 || !k || strcmp(k, key) != 0) continue;
    void* data = nullptr;
    // Only the first record with the key is considered; if reading its data fails, the search ends
    // there.
    if (records_->DataAt(i, &data) != 0) return kIoNoRecord;
    if (value) *value = static_cast<const char*>(data);
    return kOk;
  }
  return kIoNoRecord;
}

const char* CMSioObj::GetValue(const char* key) const {
  const char* value = nullptr;
  // Null means either no such key or a record with null data; the two cannot be told apart here.
  return FindValue(key, &value) == 0 ? value : nullptr;
}

// ---------------------------------------------------------------- CMSioObjData

CMSioObjData::CMSioObjData(const char* fileName) : fileName_(fileName ? fileName : "") {}

int CMSioObjData::GetPath(char* out) {
  CMSString name;
  int rc = GetFileName(&name);
  if (rc != 0) return rc;
  // The name and directory are fetched again on every call, so a change to either takes effect on
  // the next call.
  rc = SetPath(name.GetText(), GetDirectory());
  if (rc != 0) return rc;
  return CMSioObj::GetPath(out);
}

int CMSioObjData::GetFileName(CMSString* out) {
  if (fileName_.IsEmpty()) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoName, 0);
    return kErrNoName;
  }
  if (!out) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoArg, 0);
    return kErrNoArg;
  }
  int rc = out->SetText(fileName_.GetText());
  if (rc != 0) CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, 0);
  return rc;
}

const char* CMSioObjData::GetDirectory() { return CMSioObjApp::GetDataDir(); }

// ---------------------------------------------------------------- CMSioObjMessage

CMSioObjMessage::CMSioObjMessage() : CMSioObjData(nullptr), resourceDirTooLong_(false) {
  const char* base = CMSioObjApp::GetBaseDir();
  const char* lang = CMSioObjApp::GetLang();
  // base is used as it stands, so it needs its own trailing '/': "base/" with "ja" gives
  // "base/zemtalocal/ja".
  int n = snprintf(resourceDir_, sizeof resourceDir_, "%szemtalocal/%s", base ? base : "",
                   lang ? lang : "");
  // snprintf returns the length it needed, so n at or above the buffer size means the text was
  // cut.
  if (n < 0 || n >= static_cast<int>(sizeof resourceDir_)) {
    // A cut directory would name some other folder; refuse the path instead.
    resourceDir_[0] = '\0';
    resourceDirTooLong_ = true;
  }
}

int CMSioObjMessage::GetPath(char* out) {
  // The refusal comes before any path is built, so path_ stays as it was.
  if (resourceDirTooLong_) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoBadArg, 0);
    return kIoBadArg;
  }
  return CMSioObjData::GetPath(out);
}

int CMSioObjMessage::GetFileName(CMSString* out) {
  if (!out) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoArg, 0);
    return kErrNoArg;
  }
  return out->SetText("message");
}

const char* CMSioObjMessage::GetDirectory() { return resourceDir_; }

// ---------------------------------------------------------------- CMSioObjLocal

CMSioObjLocal::CMSioObjLocal() { name_[0] = '\0'; }

int CMSioObjLocal::SetName(const char* name) {
  if (!name) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoArg, 0);
    return kErrNoArg;
  }
  size_t length = strlen(name);
  // Exactly kIoLocalNameMax characters are accepted, and an empty name is too.
  if (length > static_cast<size_t>(kIoLocalNameMax)) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kIoBadArg, 0);
    return kIoBadArg;
  }
  memcpy(name_, name, length + 1);
  return kOk;
}

int CMSioObjLocal::GetFileName(CMSString* out) {
  if (!out) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kErrNoArg, 0);
    return kErrNoArg;
  }
  // Gives the name as it stands, which is empty until SetName has succeeded.
  return out->SetText(name_);
}
