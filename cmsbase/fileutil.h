/// \file
/// File utilities: directory trees (remove, measure, copy), copying a file
/// with its missing directories, renaming over an existing file, making parent
/// directories, exclusive creation and the bounded-retry lock-file opens that
/// NUFileIO and the session store build on. Failures answer -1 (or none) with
/// errno set to one of ENOENT, ENOTDIR, EACCES, EAGAIN, EEXIST, EISDIR,
/// ENOTEMPTY, ENOSPC, which callers test; these functions write no error log
/// entries themselves (a missing file is often the expected answer), only the
/// trace and lock log lines of their failure paths.
/// Paths are NUL-terminated texts of at most 1,023 characters; a name inside a
/// directory is joined with "/". Single-threaded.
#ifndef CMSBASE_FILEUTIL_H
#define CMSBASE_FILEUTIL_H

#include "cmsbase/cmsplatform.h"

constexpr int kFilePathMax = 1023;   ///< characters of a path, without the NUL
constexpr int kParentPathMax = 511;  ///< characters of a parent made by MakeParentDirs
constexpr int kLockModeExclusive = 0;  ///< lock mode of OpenExclusive in the lock log
constexpr int kLockModeShared = 1;     ///< lock mode of OpenShared in the lock log

/// RemoveTree filter: false keeps the entry. isFile is true for anything that
/// is not a directory.
typedef bool (*RemoveTreeFilter)(const char* name, bool isFile, const PlatformDirEntry* entry);
/// CopyTree filter: false skips the entry.
typedef bool (*CopyTreeFilter)(const char* source, const char* destination,
                               const PlatformDirEntry* entry);

/// Removes directory path with everything in it (or path as a file, or a
/// symbolic link itself): 0 also when nothing was there; with a filter, a
/// directory left non-empty by kept entries is still 0. -1 on failure.
[[nodiscard]] int RemoveTree(const char* path, RemoveTreeFilter filter);
/// Size of a file in bytes (a trailing "/" is forgiven), or -1. Sizes beyond
/// the int range read as INT_MAX.
int FileSizeOf(const char* path);
/// Total bytes of the files below path (a directory's listed size is 0),
/// skipping entries named in the null-terminated skipNames at any
/// depth; a file gives its size, a missing path 0, failure -1.
double TreeSizeOf(const char* path, const char* const* skipNames);
/// Mirrors the source tree into destination (without keepExtra, destination
/// entries absent from the source are removed). A source file is copied as a
/// file. 0 or -1.
[[nodiscard]] int CopyTree(const char* source, const char* destination, CopyTreeFilter filter, bool keepExtra);
/// Copies a file, creating the destination's missing directories; a missing
/// source is 0 (nothing to copy). 0 or -1.
[[nodiscard]] int CopyFileMakeDirs(const char* source, const char* destination, bool failIfExists);
/// One copy; on failure errno is ENOENT, EACCES, EEXIST or ENOSPC.
bool CopyFileOnce(const char* source, const char* destination, bool failIfExists);
/// Copies source to destination, which must not exist, so that destination
/// appears only complete: others opening it meanwhile find no file or the
/// whole copy (made under a temporary name beside it, then linked to its
/// name). 0, or -1 with errno EEXIST (destination exists), ENOENT, EACCES,
/// ENOSPC or ENAMETOOLONG.
[[nodiscard]] int CopyFileNew(const char* source, const char* destination);
/// Renames, removing an existing destination (file or tree) when the rename
/// refuses to replace it. 0 or -1.
[[nodiscard]] int RenameReplace(const char* oldPath, const char* newPath);
/// Creates the directories above the last "/" or "\" of path: 0, or -1 (an
/// existing parent gives -1 with errno EEXIST).
[[nodiscard]] int MakeParentDirs(const char* path);
/// Creates directory path (its parent must exist): 0, or -1 with errno
/// (EEXIST when it exists).
[[nodiscard]] int MakeDir(const char* path);
/// Creates path, failing when it exists: 0, or -1 with errno ENOENT or EEXIST
/// (or another errno).
[[nodiscard]] int CreateNewFile(const char* path);
/// Opens the existing lock file path shared, with up to count attempts,
/// waitSeconds apart: the handle (close it with PlatformCloseHandle), or
/// kNoHandle with errno set (ENOENT when missing; EACCES when the attempts
/// ran out, which also writes one lock log line).
int OpenShared(const char* path, int count, int waitSeconds);
/// Opens lock file path exclusively, creating it and its missing
/// directories, with attempts as OpenShared: the handle, or kNoHandle with
/// errno set (EACCES when the attempts ran out, logged as OpenShared's).
int OpenExclusive(const char* path, int count, int waitSeconds);

#endif
