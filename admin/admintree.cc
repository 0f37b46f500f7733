/*
 * Walks directories by descriptor: each level is opened with AdminOpenDirectoryAt, listed by path
 * and sorted, and every entry is examined with fstatat relative to that descriptor before a
 * visitor runs on it. AdminNewestTime and AdminRemoveTreeAt recurse through ForEachEntry, passing
 * the child's descriptor and joined path down, so paths serve only the listing while every stat
 * and unlink goes through an open directory.
 */
#include "admin/admintree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDotEntry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Runs visit(dirFd, dirPath, entry, st) for every entry of the directory
// name below parentFd except "." and "..": 0, or -1 with errno (a failed
// visit ends the walk).
template <typename Visit>
int ForEachEntry(int parentFd, const char* parentPath, const char* name, Visit visit) {
  const int dirFd = AdminOpenDirectoryAt(parentFd, name);
  if (dirFd < 0) return -1;
  CMSString dirPath;
  DirListing entries;
  // A failed join is reported as ENOMEM; the listing is then skipped and the loop stops at once,
  // so the directory is still closed.
  int rc = AdminJoinDirectory(&dirPath, parentPath, name) == 0 ? 0 : -1;
  if (rc != 0) errno = ENOMEM;
  if (rc == 0) rc = AdminListSorted(dirPath.GetText(), &entries.list);
  for (const PlatformDirEntry& entry : entries) {
    if (rc != 0) break;
    if (IsDotEntry(entry.name)) continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW describes a link itself, so a link is never taken for a directory to
    // descend into.
    if (fstatat(dirFd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      rc = -1;
      break;
    }
    rc = visit(dirFd, dirPath.GetText(), entry.name, st);
  }
  // close may change errno, so the walk's own errno is kept for the caller.
  const int savedErrno = errno;
  close(dirFd);
  errno = savedErrno;
  return rc;
}

}  // namespace

int AdminOpenDirectoryAt(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int AdminListSorted(const char* path, PlatformDirList* entries) {
  if (PlatformListDir(path, entries) != 0) return -1;
  // strcmp orders by byte value, so the order does not depend on the locale.
  qsort(entries->entries, static_cast<size_t>(entries->count), sizeof(PlatformDirEntry),
        [](const void* a, const void* b) {
          return strcmp(static_cast<const PlatformDirEntry*>(a)->name, static_cast<const PlatformDirEntry*>(b)->name);
        });
  return 0;
}

int AdminJoinDirectory(CMSString* path, const char* directory, const char* name) {
  int rc = path->SetText(directory);
  if (rc == 0) rc = path->Append(name);
  if (rc == 0) rc = path->Append("/");
  return rc;
}

int AdminNewestTime(int parentFd, const char* parentPath, const char* name, time_t* newest) {
  struct stat st;
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  // The directory itself counts, not only what it holds.
  if (st.st_mtime > *newest) *newest = st.st_mtime;
  if (!S_ISDIR(st.st_mode)) return 0;
  return ForEachEntry(parentFd, parentPath, name,
                      [newest](int dirFd, const char* dirPath, const char* entry, const struct stat& s) {
                        if (S_ISDIR(s.st_mode)) return AdminNewestTime(dirFd, dirPath, entry, newest);
                        if (s.st_mtime > *newest) *newest = s.st_mtime;
                        return 0;
                      });
}

int AdminRemoveTreeAt(int parentFd, const char* parentPath, const char* name) {
  const int rc = ForEachEntry(parentFd, parentPath, name,
                              [](int dirFd, const char* dirPath, const char* entry, const struct stat& s) {
                                if (S_ISDIR(s.st_mode)) return AdminRemoveTreeAt(dirFd, dirPath, entry);
                                // An entry already gone counts as removed, so a concurrent removal
                                // is no failure.
                                return unlinkat(dirFd, entry, 0) == 0 || errno == ENOENT ? 0 : -1;
                              });
  if (rc != 0) return rc;
  // The directory is removed only after all of its entries were.
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : -1;
}
