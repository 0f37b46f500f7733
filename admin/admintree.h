// Directory walking for the sub-commands that examine and remove what
// requests leave in an installation (clean-tmp, check). Whoever can write
// the share or the file directory could plant links there: every directory
// below the one the configuration names is opened without following a link
// (O_NOFOLLOW), and its entries are examined and removed relative to that
// descriptor (fstatat, unlinkat), so a link never leads elsewhere, even when
// it replaces a directory while the command runs. The listing itself goes by
// path, through the platform layer; a name listed from a swapped directory
// only reaches the directory that was opened. No state; single-threaded.
#ifndef ADMIN_ADMINTREE_H
#define ADMIN_ADMINTREE_H

#include <ctime>

#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmsstring.h"

// Opens the directory name below parent (a descriptor, or AT_FDCWD with a
// path), never through a link: the descriptor, or -1 with errno (ENOENT when
// it does not exist; ELOOP or ENOTDIR when it is a link or no directory).
int AdminOpenDirectoryAt(int parent, const char* name);
// Lists path, sorted by name so that what is said reads the same every
// run: 0, or -1 with errno.
int AdminListSorted(const char* path, PlatformDirList* entries);
// path = directory + name + "/": 0, or -3.
int AdminJoinDirectory(CMSString* path, const char* directory, const char* name);
// The newest modification time of the directory name below parentFd (path
// parentPath, ending with "/") and of everything in it, links themselves
// and never their targets: 0 and *newest, or -1 with errno.
int AdminNewestTime(int parentFd, const char* parentPath, const char* name, time_t* newest);
// Removes the directory name below parentFd (path parentPath, ending with
// "/") with everything in it; a link in it is removed itself. 0, or -1 with
// errno (what could be removed is gone).
int AdminRemoveTreeAt(int parentFd, const char* parentPath, const char* name);

#endif
