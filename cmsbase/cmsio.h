// Setting objects: the in-memory image of a key/value setting file (the
// configuration, the share path and default language files, language
// resources, sessions). An object knows its file path and holds the records in
// file order; NUFileIO reads and writes the file through the CMSio interface.
// Each object owns its record list and the value texts in it: pointers handed
// out by GetEntry, FindValue, GetValue and FindAll live until the next change
// of the records. Single-threaded.
#ifndef CMSBASE_CMSIO_H
#define CMSBASE_CMSIO_H

#include "cmsbase/cmsstring.h"

class CMSList;

constexpr int kIoPathSize = 1024;     // path buffers, the NUL included
constexpr int kIoLocalNameMax = 63;   // CMSioObjLocal file name, without the NUL

// The interface NUFileIO drives.
class CMSio {
 public:
  CMSio() = default;
  CMSio(const CMSio&) = delete;
  CMSio& operator=(const CMSio&) = delete;

  // Virtual slots 0 to 4, in this order.
  virtual ~CMSio();
  // out: kIoPathSize bytes.
  [[nodiscard]] virtual int GetPath(char* out) = 0;
  // value may be null (a record without value).
  [[nodiscard]] virtual int PutValue(const char* key, const char* value) = 0;
  // key and value are optional outputs; the texts stay owned by the object.
  virtual int GetEntry(int index, const char** key, const char** value) = 0;
  [[nodiscard]] virtual int AppendToLast(const char* text);
};

// Records (key -> value text with its NUL) plus a file path.
class CMSioObj : public CMSio {
 public:
  CMSioObj();

  // Virtual slots 0 to 8, in this order (0 to 4 implement CMSio).
  ~CMSioObj() override;
  [[nodiscard]] int GetPath(char* out) override;
  [[nodiscard]] int PutValue(const char* key, const char* value) override;
  int GetEntry(int index, const char** key, const char** value) override;
  [[nodiscard]] int AppendToLast(const char* text) override;
  virtual void ClearRecords();
  // "f","dir" -> "dir/f"; "f","dir/" -> "dir/f"; "f","" or null -> "f".
  [[nodiscard]] virtual int SetPath(const char* name, const char* directory);
  // Returns the number of records with key (0: *values untouched); *values is
  // then a new[]-allocated array the caller releases with delete[].
  [[nodiscard]] virtual int FindAll(const char* key, const char*** values);
  [[nodiscard]] virtual int EnsureList();

  // First record whose key equals key exactly: 0, or -20.
  [[nodiscard]] int FindValue(const char* key, const char** value) const;
  // The value of FindValue, or null.
  const char* GetValue(const char* key) const;

 protected:
  CMSList* records_;
  char path_[kIoPathSize];
};

// A setting file of the data directory, named by its file name.
class CMSioObjData : public CMSioObj {
 public:
  explicit CMSioObjData(const char* fileName = nullptr);

  // The path is recomputed from GetFileName and GetDirectory on every call.
  [[nodiscard]] int GetPath(char* out) override;
  // Virtual slots 9 and 10.
  // "" gives -10012.
  [[nodiscard]] virtual int GetFileName(CMSString* out);
  // The data directory of the configuration, or null.
  virtual const char* GetDirectory();

 protected:
  CMSString fileName_;
};

// The language resource file "message" of the current language.
class CMSioObjMessage : public CMSioObjData {
 public:
  // Fixes the resource directory from the configuration's base directory and
  // current language as they are now.
  CMSioObjMessage();

  [[nodiscard]] int GetPath(char* out) override;
  [[nodiscard]] int GetFileName(CMSString* out) override;
  const char* GetDirectory() override;

 protected:
  char resourceDir_[kIoPathSize];
  bool resourceDirTooLong_;  // base + language did not fit: GetPath refuses
};

// A language resource file of any name.
class CMSioObjLocal : public CMSioObjMessage {
 public:
  CMSioObjLocal();

  // Absent: -10001; longer than 63 characters: -2, the old name stays.
  [[nodiscard]] int SetName(const char* name);
  [[nodiscard]] int GetFileName(CMSString* out) override;

 protected:
  char name_[kIoLocalNameMax + 1];
};

#endif
