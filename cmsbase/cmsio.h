/// \file
/// Setting objects: the in-memory image of a key/value setting file (the
/// configuration, the share path and default language files, language
/// resources, sessions). An object knows its file path and holds the records in
/// file order; NUFileIO (cmsbase/nufileio.h, which also gives the file format)
/// reads and writes the file through the CMSio interface.
/// Each object owns its record list and the value texts in it: pointers handed
/// out by GetEntry, FindValue, GetValue and FindAll live until the next change
/// of the records. Keys compare byte for byte, case-sensitive. Single-threaded.
///
/// Results: 0; kIoBadArg (-2) absent key or name, or a path too long;
/// kIoNoMemory (-3); kIoNoLast (-4) no record to continue; kIoNoPath (-11) no
/// path set; kIoNoRecord (-20) no such record; kErrNoName (-10012) empty file
/// name. Each failure writes its error log entry.
///
/// \verbatim
///   CMSioObj file;
///   NUFileIO io;
///   io.SetLockHeld(true);
///   if (file.SetPath("deflang", shareDir) == 0 && io.FileInValue(&file, false) == 0) {
///     const char* lang = file.GetValue("lang");  // null when missing
///   }
/// \endverbatim
#ifndef CMSBASE_CMSIO_H
#define CMSBASE_CMSIO_H

#include "cmsbase/cmsstring.h"

class CMSList;

constexpr int kIoPathSize = 1024;     ///< path buffers, the NUL included
constexpr int kIoLocalNameMax = 63;   ///< CMSioObjLocal file name, without the NUL

/// The interface NUFileIO drives: a setting object's path and its records.
class CMSio {
 public:
  CMSio() = default;
  CMSio(const CMSio&) = delete;
  CMSio& operator=(const CMSio&) = delete;

  /// @name Hooks (virtual slots 0 to 4, in this order)
  /// What a setting object implements for NUFileIO.
  ///@{
  virtual ~CMSio();  ///< a setting object is deleted through this interface
  /// The file's path into out (kIoPathSize bytes): 0 or a negative code,
  /// which NUFileIO hands back.
  [[nodiscard]] virtual int GetPath(char* out) = 0;
  /// Called by NUFileIO for each record read, in file order; value may be
  /// null (a record without value). 0, or a negative code that stops the read.
  [[nodiscard]] virtual int PutValue(const char* key, const char* value) = 0;
  /// The record at index (0 up), for writing: 0, or a negative code after
  /// the last. key and value are optional outputs; the texts stay owned by
  /// the object.
  virtual int GetEntry(int index, const char** key, const char** value) = 0;
  /// Appends text to the last record's value (continuation lines). Default:
  /// does nothing, 0.
  [[nodiscard]] virtual int AppendToLast(const char* text);
  ///@}
};

/// Records (key -> value text with its NUL) plus a file path. Used as it is
/// for a file of a known path (SetPath).
class CMSioObj : public CMSio {
 public:
  CMSioObj();  ///< no records, path ""

  /// @name Hooks and services (virtual slots 0 to 4 implement CMSio)
  ///@{
  ~CMSioObj() override;  ///< releases the records
  /// Copies the path to out: 0, -11 (path ""), -2 (null out).
  [[nodiscard]] int GetPath(char* out) override;
  /// Hook: stores one record at the end (a derived object that interprets
  /// keys replaces it and calls this one): 0, -2 (absent key), -3.
  [[nodiscard]] int PutValue(const char* key, const char* value) override;
  /// Service: the record at index: 0, or -20 (no record there). key and
  /// value are optional outputs.
  int GetEntry(int index, const char** key, const char** value) override;
  /// Internal (NUFileIO): appends text to the last record's value: 0, -4
  /// (no record), -3.
  [[nodiscard]] int AppendToLast(const char* text) override;
  ///@}

  /// @name Services (virtual slots 5 to 7)
  ///@{

  /// Removes every record.
  virtual void ClearRecords();
  /// Sets the path from a file name and a directory:
  /// "f","dir" -> "dir/f"; "f","dir/" -> "dir/f"; "f","" or null -> "f".
  /// 0, or -2 (absent name, or a path of kIoPathSize characters or more;
  /// the old path stays).
  [[nodiscard]] virtual int SetPath(const char* name, const char* directory);
  /// The values of every record with key, in order: their count, with
  /// *values a new[]-allocated array (the caller releases it with delete[];
  /// the texts stay the object's); 0 with *values untouched when there is
  /// none; -2 (absent key or values), -3.
  [[nodiscard]] virtual int FindAll(const char* key, const char*** values);
  ///@}

 protected:
  /// Internal (slot 8): creates the record list when there is none: 0, -3.
  [[nodiscard]] virtual int EnsureList();

 public:
  /// @name Services
  ///@{

  /// The value of the first record whose key equals key, in *value (may be
  /// null: a record without value): 0, or -20 (none, or absent key; *value
  /// untouched). value may be null to test presence.
  [[nodiscard]] int FindValue(const char* key, const char** value) const;
  /// The value of FindValue, or null (no such record, or one without value).
  const char* GetValue(const char* key) const;
  ///@}

 protected:
  /// @name Internals
  ///@{
  CMSList* records_;         ///< the records (owned), null until the first
  char path_[kIoPathSize];   ///< the path, "" until set
  ///@}
};

/// A setting file of the data directory, named by its file name. Derived
/// objects pick another file or directory by replacing the two hooks.
class CMSioObjData : public CMSioObj {
 public:
  /// fileName: the file's name in the data directory (null: "").
  explicit CMSioObjData(const char* fileName = nullptr);

  /// Internal: the path from GetFileName and GetDirectory (SetPath),
  /// recomputed on every call: 0, or the code of either (-10012 for a name ""), or -2.
  [[nodiscard]] int GetPath(char* out) override;

  /// @name Hooks (virtual slots 9 and 10)
  ///@{

  /// The file name into out: 0; -10012 (name ""); -10001 (null out); -3, -30.
  [[nodiscard]] virtual int GetFileName(CMSString* out);
  /// The directory of the file: here the data directory of the
  /// configuration (CMSioObjApp::GetDataDir), or null without one.
  virtual const char* GetDirectory();
  ///@}

 protected:
  CMSString fileName_;  ///< the file name given to the constructor
};

/// The language resource file "message" of the current language: base
/// directory + "zemtalocal/" + language + "/message".
class CMSioObjMessage : public CMSioObjData {
 public:
  /// Fixes the resource directory from the configuration's base directory and
  /// current language as they are now.
  CMSioObjMessage();

  /// @name Internals
  /// The file's place, for NUFileIO.
  ///@{

  /// As CMSioObjData::GetPath; -2 when base and language did not fit a path.
  [[nodiscard]] int GetPath(char* out) override;
  /// "message": 0, -10001 (null out), -3.
  [[nodiscard]] int GetFileName(CMSString* out) override;
  /// The resource directory fixed by the constructor ("" when it did not fit).
  const char* GetDirectory() override;
  ///@}

 protected:
  char resourceDir_[kIoPathSize];  ///< base + "zemtalocal/" + language
  bool resourceDirTooLong_;        ///< base + language did not fit: GetPath refuses
};

/// A language resource file of any name, in the directory of CMSioObjMessage.
class CMSioObjLocal : public CMSioObjMessage {
 public:
  CMSioObjLocal();  ///< name ""

  /// @name Services
  ///@{

  /// Sets the file name: 0; -10001 absent; -2 longer than 63 characters
  /// (the old name stays).
  [[nodiscard]] int SetName(const char* name);
  ///@}

  /// Internal: the name set (also ""): 0, -10001 (null out), -3.
  [[nodiscard]] int GetFileName(CMSString* out) override;

 protected:
  char name_[kIoLocalNameMax + 1];  ///< the name set by SetName
};

#endif
