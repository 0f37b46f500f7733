// NUFileIO: reads and writes key/value setting files through a setting
// object (CMSio) and guards each data file with a lock file beside it (the
// data file's path + ".lk"): any number of readers or one writer, across
// processes. A writer never writes the data file in place: it writes path +
// ".bk" and renames that over the data file, so a reader sees the old file
// or the new one, never a part.
// The object holds at most one lock (its handle) from a lock operation until
// LockRelease_, the next lock operation or its destruction; the lock file
// itself stays. Lives for one read or write sequence; single-threaded.
//
// Setting file format, one record per line:
//   key=value            trailing blanks of key and value are dropped
//   key=value\t;note     ";" starts a comment in a value only after a TAB
//   ; note               a line whose first ";" (at the start or after a
//                        blank) comes before any "=" is a comment
//   <TAB>more            continues the last value with a line feed + "more"
// Lines are read in pieces of 2,047 characters; the pieces after the first
// continue the last value. Written with CR LF; read with LF or CR LF.
#ifndef CMSBASE_NUFILEIO_H
#define CMSBASE_NUFILEIO_H

#include <cstddef>

#include "cmsbase/cmsio.h"

constexpr int kSettingPieceMax = 2047;  // characters of one piece of a line
constexpr int kFioRetryCount = 3;       // default attempts to open a lock file
constexpr int kFioRetryWait = 2;        // default seconds between attempts

// Feeds the setting-file text data[0..length) to object, as FileInValue does
// with a file's contents: 0, or the code of a failing PutValue (-3 when a
// value can't be continued for lack of memory). Any bytes are accepted.
int ParseSettingText(CMSio* object, const char* data, size_t length);

class NUFileIO {
 public:
  NUFileIO();
  NUFileIO(const NUFileIO&) = delete;
  NUFileIO& operator=(const NUFileIO&) = delete;

  // Virtual slots 0 to 5, in this order.
  virtual ~NUFileIO();
  // Adds the records of the object's file to the object. Without the
  // lock-held flag a read lock is taken and released; noWait makes it one
  // attempt without sleeping (kept for later calls) and reads even when the
  // lock is busy, returning -17 after the read.
  // 0, -2, -10, -14, -16, -17, or the object's GetPath / PutValue code.
  [[nodiscard]] virtual int FileInValue(CMSio* object, bool noWait);
  // Writes the object's records to its file. keepLock: use the write lock
  // already held (taking one when none is) and keep it afterwards.
  // 0, -2, -10, -12, -13, -15, -17, or the object's GetPath code.
  [[nodiscard]] virtual int FileOutValue(CMSio* object, bool keepLock);
  [[nodiscard]] virtual int LockFileWrite(CMSio* object);
  [[nodiscard]] virtual int LockFileRead(CMSio* object);
  // Deletes the object's file under the write lock; without keepLock also
  // releases the lock and deletes the lock file.
  [[nodiscard]] virtual int FileDelete(CMSio* object, bool keepLock);

  // true: FileInValue takes no lock and releases none.
  void SetLockHeld(bool held) { lockHeld_ = held; }
  // Lock path + ".lk": shared (the lock file must exist) or exclusive
  // (created when missing). 0, -14/-15, -16, -17.
  [[nodiscard]] int LockFileRead_(const char* path);
  [[nodiscard]] int LockFileWrite_(const char* path);
  void LockRelease_();

  int GetRetryCount() const { return retryCount_; }
  int GetRetryWait() const { return retryWait_; }
  void SetRetry(int count, int waitSeconds) {
    retryCount_ = count;
    retryWait_ = waitSeconds;
  }
  bool HoldsLock() const { return lockHandle_ >= 0; }

 private:
  int retryCount_;
  int retryWait_;
  int lockHandle_;
  bool lockHeld_;
};

#endif
