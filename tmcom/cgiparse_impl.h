// What the request decoder's source files share (cgiparse.cc: text helpers,
// cookies, URL-encoded bodies; cgiparams.cc: the parameter arrays;
// cgimultipart.cc: multipart bodies). Not an interface for other modules.
// Single-threaded.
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

// read(2) of standard input, repeated when a signal interrupts it.
ssize_t CgiReadInput(void* buffer, size_t size);

#endif
