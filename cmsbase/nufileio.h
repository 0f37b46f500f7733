/// \file
/// NUFileIO: reads and writes key/value setting files through a setting
/// object (CMSio) and guards each data file with a lock file beside it (the
/// data file's path + ".lk"): any number of readers or one writer, across
/// processes. A writer never writes the data file in place: it writes path +
/// ".bk" and renames that over the data file, so a reader sees the old file
/// or the new one, never a part.
/// The object holds at most one lock (its handle) from a lock operation until
/// LockRelease_, the next lock operation or its destruction; the lock file
/// itself stays. Lives for one read or write sequence; single-threaded.
///
/// Setting file format, one record per line:
/// \verbatim
///   key=value            trailing blanks of key and value are dropped
///   key=value\t;note     ";" starts a comment in a value only after a TAB
///   ; note               a line whose first ";" (at the start or after a
///                        blank) comes before any "=" is a comment
///   <TAB>more            continues the last value with a line feed + "more"
/// \endverbatim
/// Lines are read in pieces of 2,047 characters; the pieces after the first
/// continue the last value. Written with CR LF; read with LF or CR LF.
#ifndef CMSBASE_NUFILEIO_H
#define CMSBASE_NUFILEIO_H

#include <cstddef>

#include "cmsbase/cmsio.h"

constexpr int kSettingPieceMax = 2047;  ///< characters of one piece of a line
constexpr int kFioRetryCount = 3;       ///< default attempts to open a lock file
constexpr int kFioRetryWait = 2;        ///< default seconds between attempts

/// Feeds the setting-file text data[0..length) to object, as FileInValue does
/// with a file's contents: 0, or the code of a failing PutValue (-3 when a
/// value can't be continued for lack of memory). Any bytes are accepted.
int ParseSettingText(CMSio* object, const char* data, size_t length);

/// Reads and writes key/value setting files through a setting object
/// (CMSio) and guards each data file with a lock file beside it (see the
/// file's description). One object per read or write sequence;
/// single-threaded.
///
/// Results: 0; kFioNoObject (-2) absent setting object; kFioOpen (-10) the
/// data or temporary file can't be opened; kFioWrite (-12); kFioRename
/// (-13); kFioReadLock (-14) and kFioWriteLock (-15) a lock failed for
/// another reason; kFioNoFile (-16) the file or its lock file does not
/// exist; kFioBusy (-17) the lock was not obtained within the retries; the
/// object's own GetPath and PutValue codes pass through.
///
/// \verbatim
///   NUFileIO io;
///   int rc = io.FileOutValue(&settings, false);  // write lock, write, rename, release
/// \endverbatim
class NUFileIO {
 public:
  NUFileIO();  ///< kFioRetryCount attempts, kFioRetryWait seconds apart; no lock
  NUFileIO(const NUFileIO&) = delete;
  NUFileIO& operator=(const NUFileIO&) = delete;

  /// @name Services (virtual slots 0 to 5, in this order)
  ///@{

  /// Releases the lock held (the lock file stays).
  virtual ~NUFileIO();
  /// Adds the records of the object's file to the object (PutValue,
  /// AppendToLast). Without the lock-held flag a read lock is taken and
  /// released; noWait makes it one attempt without sleeping (kept for later
  /// calls) and reads even when the lock is busy, returning -17 after the
  /// read. 0, -2, -10, -14, -16 (no file), -17, or the object's GetPath /
  /// PutValue code.
  [[nodiscard]] virtual int FileInValue(CMSio* object, bool noWait);
  /// Writes the object's records to its file (path + ".bk", renamed over
  /// it). keepLock: use the write lock already held (taking one when none
  /// is) and keep it afterwards; otherwise it is taken and released.
  /// 0, -2, -3, -10, -12, -13, -15, -17, or the object's GetPath code.
  [[nodiscard]] virtual int FileOutValue(CMSio* object, bool keepLock);
  /// Takes the write lock of the object's file (the lock file is created
  /// when missing) and keeps it until LockRelease_, the next lock operation
  /// or destruction: 0, -2, -15, -17, or GetPath's code.
  [[nodiscard]] virtual int LockFileWrite(CMSio* object);
  /// Takes a read lock of the object's file (the lock file must exist),
  /// kept as LockFileWrite's: 0, -2, -14, -16, -17, or GetPath's code.
  [[nodiscard]] virtual int LockFileRead(CMSio* object);
  /// Deletes the object's file under the write lock; without keepLock also
  /// releases the lock and deletes the lock file. 0, -2, -15, -17, or
  /// GetPath's code.
  [[nodiscard]] virtual int FileDelete(CMSio* object, bool keepLock);
  ///@}

  /// @name Services
  ///@{

  /// true: FileInValue takes no lock and releases none (the caller holds
  /// it, or reads without one, trusting the writer's rename).
  void SetLockHeld(bool held) { lockHeld_ = held; }
  /// Releases the lock held, if any (the lock file stays).
  void LockRelease_();
  int GetRetryCount() const { return retryCount_; }  ///< attempts to open a lock file
  int GetRetryWait() const { return retryWait_; }    ///< seconds between attempts
  /// Sets the attempts to open a lock file and the seconds between them
  /// (count <= 0: no attempt, the lock is busy at once).
  void SetRetry(int count, int waitSeconds) {
    retryCount_ = count;
    retryWait_ = waitSeconds;
  }
  bool HoldsLock() const { return lockHandle_ >= 0; }  ///< whether a lock is held
  ///@}

 protected:
  /// @name Internals
  /// The lock of path + ".lk", for the operations above (tests reach them
  /// through a derived class).
  ///@{

  /// Releases any lock held, then takes the shared lock (the lock file must
  /// exist): 0, -14, -16, -17.
  [[nodiscard]] int LockFileRead_(const char* path);
  /// Releases any lock held, then takes the exclusive lock (the lock file is
  /// created when missing): 0, -15, -17.
  [[nodiscard]] int LockFileWrite_(const char* path);
  ///@}

 private:
  int retryCount_;
  int retryWait_;
  int lockHandle_;
  bool lockHeld_;
};

#endif
