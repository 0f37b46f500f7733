/// \file
/// The operating-system seam of the foundation: lock files, exclusive
/// creation, directory listing, file copy, file times, sockets, the retry
/// sleep and the system's cryptographic random source. Nothing above this
/// module calls flock, opendir, socket, sleep or getrandom directly, so the mapping of the original
/// share-mode file opens lives in one place and tests can replace the sleep
/// and the random bytes. It also holds the process calls of the FastCGI
/// worker (environment, listening socket, signals, resident memory, forks).
/// Handles are plain file descriptors (kNoHandle: none). Process-wide state is
/// only the two test hooks; single-threaded.
#ifndef CMSBASE_CMSPLATFORM_H
#define CMSBASE_CMSPLATFORM_H

#include <cstddef>
#include <cstdint>

constexpr int kNoHandle = -1;     ///< no handle: a failed open
constexpr int kDirNameMax = 255;  ///< one directory entry name, without the NUL

/// Results of the lock-file opens, the classes the retry loops act on.
enum PlatformOpenResult {
  kPlatOpenOk = 0,
  kPlatOpenNotFound = 1,  ///< the file or a directory of its path is missing
  kPlatOpenBusy = 2,      ///< access denied or another holder's lock: worth a retry
  kPlatOpenFailed = 3,    ///< anything else
};

/// One entry of a directory listing.
struct PlatformDirEntry {
  char name[kDirNameMax + 1];  ///< the entry's name
  bool isDir;    ///< a real directory (a symbolic link is never one: trees are not followed through links)
  int64_t size;  ///< bytes, from the entry's own status; 0 for a directory
};

/// Shared lock: the existing file opened read-only, then a non-blocking shared
/// flock. *handle receives the descriptor on kPlatOpenOk; *sysErr the errno of
/// the failing call otherwise.
PlatformOpenResult PlatformOpenLockShared(const char* path, int* handle, int* sysErr);
/// Exclusive lock: opened read-write and created when missing, then a
/// non-blocking exclusive flock.
PlatformOpenResult PlatformOpenLockExclusive(const char* path, int* handle, int* sysErr);
/// Closing the descriptor releases its flock.
void PlatformCloseHandle(int handle);

/// Creates path for writing, failing when it exists (O_EXCL), and closes it:
/// 0, or -1 with errno set.
[[nodiscard]] int PlatformCreateExclusive(const char* path);

/// The entries of one directory, malloc'ed; release with PlatformFreeDirList.
struct PlatformDirList {
  PlatformDirEntry* entries = nullptr;  ///< count entries (malloc'ed), or null
  int count = 0;                        ///< entries listed
  int capacity = 0;                     ///< entries allocated
};

/// Creates path for writing, owner-only (0600), without following a symbolic
/// link and without reusing an existing file: a file or link already there
/// (left by a process that died, or planted) is removed and the creation tried
/// once more. The descriptor, or -1 with errno set.
[[nodiscard]] int PlatformCreatePrivate(const char* path);

/// Lists the entries of directory path, "." and ".." included, in readdir
/// order, replacing what list held: 0, or -1 with errno set (ENOENT, ENOTDIR,
/// ENOMEM when the list can't grow, ...).
[[nodiscard]] int PlatformListDir(const char* path, PlatformDirList* list);
/// Releases the entries; the list is empty afterwards.
void PlatformFreeDirList(PlatformDirList* list);
/// Appends a copy of entry: false (errno ENOMEM) when the list can't grow.
bool PlatformAddDirEntry(PlatformDirList* list, const PlatformDirEntry& entry);

/// A directory listing released on every way out of the scope that made it;
/// its entries can be walked with a range for.
struct DirListing {
  PlatformDirList list;  ///< filled by PlatformListDir(path, &listing.list)
  DirListing() = default;
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;
  ~DirListing() { PlatformFreeDirList(&list); }
  const PlatformDirEntry* begin() const { return list.entries; }  ///< the first entry
  const PlatformDirEntry* end() const { return list.entries + list.count; }  ///< past the last entry
};

/// Copies the bytes and permission bits of source to destination, which is
/// created or, unless failIfExists, truncated: 0, or -1 with errno set. A
/// destination this call created is removed again when the copy fails.
[[nodiscard]] int PlatformCopyFile(const char* source, const char* destination, bool failIfExists);

/// Whether error (an errno value) says that the disk or the user's quota is
/// full: ENOSPC, EDQUOT. Such a write failure is answered kErrDiskFull.
bool PlatformIsDiskFull(int error);

/// Writes all length bytes to fd, going on after short writes and EINTR:
/// true, or false with errno set.
bool PlatformWriteAll(int fd, const char* data, size_t length);

/// A new socket, socket(2) closed on exec (a program a request starts gets no
/// connection of this one): the descriptor, or -1 with errno set.
[[nodiscard]] int PlatformOpenSocket(int family, int type, int protocol);

/// Sleeps seconds (<= 0: returns at once), or calls the test hook instead.
void PlatformSleep(int seconds);
/// Tests: hook receives each requested sleep instead of sleeping; null restores
/// the real sleep.
void PlatformSetSleepHook(void (*hook)(int seconds));

/// The last modification time of path (following links), in seconds since
/// the epoch: 0, or -1 with errno set.
[[nodiscard]] int PlatformFileModTime(const char* path, int64_t* seconds);
/// Sets the access and modification times of path to seconds since the
/// epoch (utimensat, following links): 0, or -1 with errno set.
[[nodiscard]] int PlatformSetFileTime(const char* path, int64_t seconds);

/// Fills buffer with length bytes from the kernel's cryptographic random
/// source (getrandom, or /dev/urandom where the call is missing or refused),
/// or from the test hook: 0, or -1 with errno set. Never falls back to a
/// generator of its own: a caller that needs unguessable bytes must fail.
[[nodiscard]] int PlatformRandomBytes(void* buffer, size_t length);
/// Tests: hook fills the buffer instead (0, or -1 with errno set); null
/// restores the kernel's source.
void PlatformSetRandomHook(int (*hook)(void* buffer, size_t length));

// Process: environment, worker life.

/// The process environment that getenv reads: a null-ended list of
/// "NAME=value" texts.
char** PlatformEnvironment();
/// Makes env the process environment and returns the one it replaces.
char** PlatformSwapEnvironment(char** env);
/// Removes name from the process environment.
void PlatformUnsetEnv(const char* name);

/// Whether fd is a listening socket with no peer: how a FastCGI responder
/// knows it was started by a server (the socket is on standard input); a
/// CGI process has a pipe, a file or a terminal there.
bool PlatformIsListeningSocket(int fd);

/// The resident memory of this process in bytes, or -1 when unknown.
int64_t PlatformResidentBytes();

/// A signal's disposition as PlatformSetSignal saves it.
struct PlatformSignalDisposition {
  unsigned char data[160];  ///< a struct sigaction, opaque above this module
};
/// Sets the disposition of signalNumber: its default action (handler null and
/// ignore false), ignored, or handler (without SA_RESTART, so that a blocking
/// accept or wait returns EINTR). previous (may be null) receives the
/// disposition it replaces, for PlatformRestoreSignal.
void PlatformSetSignal(int signalNumber, void (*handler)(int), bool ignore, PlatformSignalDisposition* previous);
/// Puts back a disposition PlatformSetSignal saved.
void PlatformRestoreSignal(int signalNumber, const PlatformSignalDisposition& previous);

/// A child process: 0 in the child, its pid in the parent, -1 with errno.
/// dieWithParent: the child gets SIGTERM when the parent ends.
int PlatformFork(bool dieWithParent);
/// Waits for a child: its pid, 0 when none has ended and wait is false, -1
/// with errno (EINTR when a signal came, ECHILD when there is no child).
/// status (may be null) receives the raw wait status.
int PlatformWaitChild(bool wait, int* status);
/// Sends signalNumber to process pid: 0, or -1 with errno.
int PlatformSignalProcess(int pid, int signalNumber);

#endif
