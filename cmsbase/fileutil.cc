// Sections: path helpers; trees (RemoveTree, FileSizeOf, TreeSizeOf,
// CopyTree); single files (CopyFileOnce, CopyFileMakeDirs, RenameReplace,
// MakeParentDirs, MakeDir, CreateNewFile); lock-file opens.
#include "cmsbase/fileutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cmsbase/cmslog.h"

namespace {

// snprintf cuts a longer line to this size instead of writing past the buffer.
constexpr int kLockLogTextSize = 1280;  // the lock log line with a full-length path

// ---------------------------------------------------------------- path helpers

// dir + "/" + name into out (kFilePathMax + 1 bytes): false, errno
// ENAMETOOLONG, when it does not fit; a cut path would name another file.
bool JoinPath(char* out, const char* dir, const char* name) {
  // The buffer holds kFilePathMax characters plus the NUL, so a result above kFilePathMax means
  // snprintf cut the path.
  int n = snprintf(out, kFilePathMax + 1, "%s/%s", dir, name);
  if (n < 0 || n > kFilePathMax) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool IsDotEntry(const char* name) {
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

bool IsSymlink(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// The ERRNO field always shows EACCES, the value the opens report; the platform's own code goes in
// WINERRNO. The text is passed through "%s" so a percent sign in the path is not read as a
// directive.
void WriteLockLog(int count, int waitSeconds, int lockMode, int platformError, const char* path) {
  char text[kLockLogTextSize];
  snprintf(text, sizeof text,
           "RETRY[%d] SLEEPTIME[%d] LOCKMODE[%d] ERRNO[%d] WINERRNO[%d]\n"
           "                    FILE[%s]\n",
           count, waitSeconds, lockMode, EACCES, platformError, path);
  IdLog(kLockLogId, "%s", text);
}

}  // namespace

// ---------------------------------------------------------------- trees

int RemoveTree(const char* path, RemoveTreeFilter filter) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  DirListing entries;
  int listed;
  if (IsSymlink(path)) {
    // A link is removed itself: following it would empty a tree elsewhere.
    errno = ENOTDIR;
    // Failing with ENOTDIR sends a link into the unlink branch below, like a plain file.
    listed = -1;
  } else {
    listed = PlatformListDir(path, &entries.list);
  }
  // A listing that fails with ENOENT or ENOTDIR means a file, a link or nothing: it is unlinked,
  // and a missing path counts as removed (0). Any other listing error returns -1.
  if (listed != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    if (unlink(path) == 0 || errno == ENOENT) return 0;
    return -1;
  }
  char child[kFilePathMax + 1];
  for (const PlatformDirEntry& entry : entries) {
    if (IsDotEntry(entry.name)) continue;
    // The filter gets the name, whether it is a file, and the entry; false keeps the entry. It
    // applies only at the top level: a directory it passes is removed whole, since the recursion
    // passes no filter.
    if (filter && !filter(entry.name, !entry.isDir, &entry)) continue;
    if (!JoinPath(child, path, entry.name)) return -1;
    if (entry.isDir) {
      if (RemoveTree(child, nullptr) != 0) return -1;
    } else if (unlink(child) != 0 && errno != ENOENT) {
      return -1;
    }
  }
  if (rmdir(path) == 0 || errno == ENOENT) return 0;
  // With a filter, a directory that cannot go because kept entries remain still counts as success;
  // without one it is a failure.
  if (errno == ENOTEMPTY || errno == EACCES || errno == EEXIST) return filter ? 0 : -1;
  return -1;
}

int FileSizeOf(const char* path) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  struct stat st;
  // When stat fails on a path with one trailing slash, it is tried once more without it, e.g.
  // "logs/" then "logs". The length check keeps the copy inside trimmed.
  if (stat(path, &st) != 0) {
    size_t length = strlen(path);
    if (length == 0 || path[length - 1] != '/' || length > static_cast<size_t>(kFilePathMax)) {
      return -1;
    }
    char trimmed[kFilePathMax + 1];
    memcpy(trimmed, path, length - 1);
    trimmed[length - 1] = '\0';
    if (stat(trimmed, &st) != 0) return -1;
  }
  // Sizes above INT_MAX are reported as INT_MAX.
  if (st.st_size > INT_MAX) return INT_MAX;
  return static_cast<int>(st.st_size);
}

double TreeSizeOf(const char* path, const char* const* skipNames) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  // A path that cannot be listed as a directory is measured as a file, and a missing one counts as
  // 0 bytes.
  DirListing entries;
  if (PlatformListDir(path, &entries.list) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    int size = FileSizeOf(path);
    if (size >= 0) return size;
    return errno == ENOENT ? 0 : -1;
  }
  double total = 0;
  char child[kFilePathMax + 1];
  for (const PlatformDirEntry& entry : entries) {
    if (IsDotEntry(entry.name)) continue;
    bool skip = false;
    // skipNames is a null-ended list, or null; names are matched exactly, at every level, since
    // the recursion passes the same list.
    for (const char* const* name = skipNames; name && *name && !skip; ++name) {
      skip = strcmp(*name, entry.name) == 0;
    }
    if (skip) continue;
    if (entry.isDir) {
      if (!JoinPath(child, path, entry.name)) return -1;
      double below = TreeSizeOf(child, skipNames);
      if (below < 0) return -1;
      // A directory adds its own entry size to the size of what it holds.
      total += below + static_cast<double>(entry.size);
    } else {
      total += static_cast<double>(static_cast<uint32_t>(entry.size & 0xFFFFFFFF));
    }
  }
  return total;
}

int CopyTree(const char* source, const char* destination, CopyTreeFilter filter, bool keepExtra) {
  if (!source || !destination) {
    errno = ENOENT;
    return -1;
  }
  DirListing sourceEntries;
  // When the source is not a directory, the destination is removed and the file copied, its
  // parents made as needed. A missing source then yields 0, through CopyFileMakeDirs.
  if (PlatformListDir(source, &sourceEntries.list) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    (void)RemoveTree(destination, nullptr);
    return CopyFileMakeDirs(source, destination, false);
  }
  // wanted is the source listing without "." and "..".
  DirListing wanted;
  for (const PlatformDirEntry& entry : sourceEntries) {
    if (!IsDotEntry(entry.name) && !PlatformAddDirEntry(&wanted.list, entry)) return -1;
  }
  char sourceChild[kFilePathMax + 1];
  char destinationChild[kFilePathMax + 1];
  DirListing destinationEntries;
  if (PlatformListDir(destination, &destinationEntries.list) == 0) {
    // Without keepExtra, destination entries whose exact names are not in the source are removed
    // before anything is copied; the filter does not guard this removal.
    if (!keepExtra) {
      for (const PlatformDirEntry& entry : destinationEntries) {
        if (IsDotEntry(entry.name)) continue;
        bool inSource = false;
        for (const PlatformDirEntry& kept : wanted) {
          if (strcmp(kept.name, entry.name) == 0) {
            inSource = true;
            break;
          }
        }
        if (inSource) continue;
        if (!JoinPath(destinationChild, destination, entry.name)) return -1;
        if (RemoveTree(destinationChild, nullptr) != 0) return -1;
      }
    }
  } else if (errno != ENOENT) {
    return -1;
  }
  for (const PlatformDirEntry& entry : wanted) {
    if (filter && !filter(source, destination, &entry)) continue;
    if (!JoinPath(sourceChild, source, entry.name) ||
        !JoinPath(destinationChild, destination, entry.name)) {
      return -1;
    }
    if (entry.isDir) {
      struct stat st;
      // A file or link standing where a directory must go is unlinked first.
      if (lstat(destinationChild, &st) == 0 && !S_ISDIR(st.st_mode)) (void)unlink(destinationChild);
      if (CopyTree(sourceChild, destinationChild, filter, keepExtra) != 0) return -1;
    } else {
      // Whatever holds a file's name, file or tree, is removed before the copy, so the copy never
      // meets an existing target.
      if (RemoveTree(destinationChild, nullptr) != 0) return -1;
      if (CopyFileMakeDirs(sourceChild, destinationChild, false) != 0) return -1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- single files

namespace {

// A copy's failure as one of the errno values callers test.
int CopyErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ENOENT;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
      return EACCES;
    case EEXIST:
      return EEXIST;
    default:
      // Every other error, e.g. EISDIR or EIO, is reported as ENOSPC.
      return ENOSPC;
  }
}

}  // namespace

bool CopyFileOnce(const char* source, const char* destination, bool failIfExists) {
  if (!source || !destination) {
    errno = ENOENT;
    return false;
  }
  if (PlatformCopyFile(source, destination, failIfExists) == 0) return true;
  errno = CopyErrno(errno);
  return false;
}

int CopyFileNew(const char* source, const char* destination) {
  if (!source || !destination) {
    errno = ENOENT;
    return -1;
  }
  char temp[kFilePathMax + 1];
  // The temporary name is the destination plus the process id, e.g. "a/b" in process 42 gives
  // "a/b.42.tmp".
  int n = snprintf(temp, sizeof temp, "%s.%d.tmp", destination, static_cast<int>(getpid()));
  if (n < 0 || n > kFilePathMax) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // A leftover of a process that had this id before and died mid-copy.
  (void)unlink(temp);
  // The temporary file is created only when the name is free.
  if (PlatformCopyFile(source, temp, true) != 0) {
    errno = CopyErrno(errno);
    return -1;
  }
  // link, unlike rename, never replaces: whoever made the name first keeps it.
  int rc = link(temp, destination);
  // Saved before unlink below can change errno.
  int linkErrno = errno;
  (void)unlink(temp);
  // The temporary name is removed whatever link did; on success the destination is a second name
  // of the same data.
  if (rc == 0) return 0;
  errno = CopyErrno(linkErrno);
  return -1;
}

int CopyFileMakeDirs(const char* source, const char* destination, bool failIfExists) {
  // ENOENT after the first attempt may mean a missing source or a missing destination directory;
  // FileSizeOf tells them apart, and a missing source counts as success with nothing copied.
  if (CopyFileOnce(source, destination, failIfExists)) return 0;
  if (errno != ENOENT && errno != ENOTDIR) return -1;
  if (FileSizeOf(source) < 0) return errno == ENOENT ? 0 : -1;
  if (MakeParentDirs(destination) != 0) return -1;
  return CopyFileOnce(source, destination, failIfExists) ? 0 : -1;
}

int RenameReplace(const char* oldPath, const char* newPath) {
  if (!oldPath || !newPath) {
    errno = ENOENT;
    return -1;
  }
  if (rename(oldPath, newPath) == 0) return 0;
  // Only failures that mean the target name is taken are retried, after removing the target.
  if (errno != EEXIST && errno != ENOTEMPTY && errno != EISDIR) return -1;
  if (unlink(newPath) != 0) {
    TraceLog("rename unlink[%s] errno=[%d]\n", newPath, errno);
    // When the target is not a plain file it is removed as a tree, but never for "" or "/"; the
    // second rename decides the result.
    if (newPath[0] == '\0' || strcmp(newPath, "/") == 0) return -1;
    (void)RemoveTree(newPath, nullptr);
  }
  if (rename(oldPath, newPath) == 0) return 0;
  // Saved because TraceLog may change errno.
  int renameErrno = errno;
  TraceLog("rename[%s->%s] errno=[%d]\n", oldPath, newPath, renameErrno);
  errno = renameErrno;
  return -1;
}

int MakeParentDirs(const char* path) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  const char* slash = strrchr(path, '/');
  const char* backslash = strrchr(path, '\\');
  // The parent ends at the later of the last '/' and the last '\\', e.g. "a/b\\c" gives "a/b".
  const char* last = slash > backslash ? slash : backslash;
  size_t length = last ? static_cast<size_t>(last - path) : 0;
  // A longer parent is refused rather than cut: a cut one names another directory.
  if (length > static_cast<size_t>(kParentPathMax)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char parent[kParentPathMax + 1];
  memcpy(parent, path, length);
  parent[length] = '\0';
  // A parent that is only a drive name such as "C:", or a path with no separator, yields ENOENT.
  if (length > 0 && parent[length - 1] == ':') parent[0] = '\0';
  if (parent[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  // An existing parent makes MakeDir fail with EEXIST, which is returned as -1; callers come here
  // after an ENOENT. On ENOENT the grandparent is made first, then the parent once more.
  if (MakeDir(parent) == 0) return 0;
  if (errno != ENOENT) return -1;
  if (MakeParentDirs(parent) != 0) return -1;
  return MakeDir(parent);
}

int MakeDir(const char* path) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  // The mode is reduced by the process umask.
  if (mkdir(path, 0777) == 0) return 0;
  int mkdirErrno = errno;
  TraceLog("_mkdir[%s] errno=[%d]\n", path, mkdirErrno);
  errno = mkdirErrno;
  return -1;
}

int CreateNewFile(const char* path) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  if (PlatformCreateExclusive(path) == 0) return 0;
  int createErrno = errno;
  TraceLog("CreateFile[%s] errno=[%d]\n", path, createErrno);
  // ENOTDIR is reported as ENOENT, as CopyErrno does.
  errno = createErrno == ENOTDIR ? ENOENT : createErrno;
  return -1;
}

// ---------------------------------------------------------------- lock-file opens

int OpenShared(const char* path, int count, int waitSeconds) {
  if (!path) {
    errno = ENOENT;
    return kNoHandle;
  }
  int lastError = 0;
  // Only a busy lock is retried: attempts are separated by waitSeconds, with no sleep after the
  // last. A count of 0 or less makes no attempt and goes straight to the log and EACCES.
  for (int attempt = 1; attempt <= count; ++attempt) {
    int handle = kNoHandle;
    PlatformOpenResult result = PlatformOpenLockShared(path, &handle, &lastError);
    if (result == kPlatOpenOk) return handle;
    if (result == kPlatOpenNotFound) {
      errno = ENOENT;
      return kNoHandle;
    }
    if (result == kPlatOpenFailed) {
      errno = lastError;
      return kNoHandle;
    }
    if (attempt == count) break;
    PlatformSleep(waitSeconds);
  }
  // Reached only when every attempt found the file locked.
  WriteLockLog(count, waitSeconds, kLockModeShared, lastError, path);
  errno = EACCES;
  return kNoHandle;
}

int OpenExclusive(const char* path, int count, int waitSeconds) {
  if (!path) {
    errno = ENOENT;
    return kNoHandle;
  }
  int lastError = 0;
  for (int attempt = 1; attempt <= count; ++attempt) {
    int handle = kNoHandle;
    PlatformOpenResult result = PlatformOpenLockExclusive(path, &handle, &lastError);
    if (result == kPlatOpenOk) return handle;
    if (result == kPlatOpenNotFound) {
      // Missing directories are made and the open tried again at once; a
      // last attempt spent on that does not count.
      if (MakeParentDirs(path) != 0) return kNoHandle;
      // When the last attempt found no file, the counter is set back so that the open is tried
      // once more after the directories are made.
      if (attempt == count) --attempt;
      continue;
    }
    if (result == kPlatOpenFailed) {
      errno = lastError;
      return kNoHandle;
    }
    if (attempt == count) break;
    PlatformSleep(waitSeconds);
  }
  WriteLockLog(count, waitSeconds, kLockModeExclusive, lastError, path);
  errno = EACCES;
  return kNoHandle;
}
