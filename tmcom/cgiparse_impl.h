// What the request decoder's source files share (cgiparse.cc: text helpers,
// cookies, URL-encoded bodies; cgiparams.cc: the parameter arrays;
// cgimultipart.cc: multipart bodies). Not an interface for other modules.
//
// Strings of a parameter set are either malloc'ed one by one or lie in a
// string block: a URL-encoded body decoded in place, which holds every name
// and value of its request. The block is freed when the last of its strings
// is released, so every string a set lets go of goes through
// CgiReleaseString, never free(). Single-threaded.
#ifndef TMCOM_CGIPARSE_IMPL_H
#define TMCOM_CGIPARSE_IMPL_H

#include <sys/types.h>

#include <cstddef>

// A malloc'ed copy of text[0..length) with a NUL after it, or null.
char* CgiCopyText(const char* text, size_t length);
char* CgiCopyText(const char* text);

// Room for entry count (and so count + 1 entries) in a malloc'ed parameter
// array, which grows by doubling; false when out of memory (the array is
// unchanged then).
bool CgiEnsureRoom(char*** array, int count);

// A decimal CONTENT_LENGTH read as atoi would, refusing what is no usable
// size: no digits, a sign, or a value beyond maximum.
bool CgiParseLength(const char* text, long long maximum, long long* length);

// The request body's next bytes (cmsbase/cmsrequestio.h: read(2) of standard
// input as CGI, repeated when a signal interrupts it).
ssize_t CgiReadInput(void* buffer, size_t size);

// Makes block[0..size) a string block holding strings strings; false when
// out of memory (the block stays the caller's then).
bool CgiAdoptBlock(char* block, size_t size, size_t strings);
// Releases one string of a parameter set: frees it, or counts it off its
// block and frees the block with its last string. Null is ignored.
void CgiReleaseString(char* text);

#endif
