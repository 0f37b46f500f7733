/// \file
/// The request decoder's upload temporary files: how they are created, and
/// the list of those this process still holds, so that a signal which ends
/// the process (SIGTERM when the web server drops an aborted request, SIGHUP,
/// SIGINT, SIGPIPE) deletes them before the process dies of it.
///
/// A path is entered before its file is created and left out once the file
/// is deleted; the list owns copies of the paths. The handlers are installed
/// with the first entry, so requests without uploads never install them, and
/// only over the default disposition: an ignored signal stays ignored, a
/// handler of the program's own stays. A handler walks the list, unlinks,
/// restores the default disposition and raises the signal again, so the
/// process still ends by that signal. A forked child never deletes its
/// parent's files. Single-threaded; the list stays readable by the handler
/// between any two instructions of the functions below.
#ifndef TMCOM_CGIUPLOAD_H
#define TMCOM_CGIUPLOAD_H

/// Enters path (copied) into the list, before the file is created: 0, or -1
/// when out of memory (nothing entered).
[[nodiscard]] int cgiUploadRegister(const char* path);

/// Deletes the file path, then leaves it out of the list. A path that was
/// never entered is only deleted.
void cgiUploadRemove(const char* path);

/// Creates the upload file path for writing, owner-only (0600), never through
/// a symbolic link and never into an existing file: a name that exists (a
/// stale file of an earlier process, or a planted link, which is removed as
/// a link and never followed) is removed and creation tried once more; a
/// missing directory is made and creation tried once more. The descriptor
/// (close-on-exec), or -1 with errno set.
int cgiUploadCreate(const char* path);

/// The end of a request that runs in a process serving more: deletes the
/// files still listed (a set its request did not release), empties the list
/// and puts back the dispositions the handlers replaced, so that the next
/// request starts as the first did.
void cgiUploadEndRequest();

/// Number of paths in the list, for tests.
int cgiUploadCount();

#endif
