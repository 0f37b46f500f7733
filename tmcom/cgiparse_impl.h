// What the request decoder's source files share (cgiparse.cc: text helpers,
// cookies, URL-encoded bodies; cgiparams.cc: the parameter arrays;
// cgimultipart.cc: multipart bodies, in the steps declared last). Not an
// interface for other modules.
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

#include "tmcom/cgiparse.h"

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

// Steps of the multipart decoder, for cgiParseInput. They work on the read
// state that cgiParseMultipart sets up, and return 0 (or a count or length)
// on success, -1 on failure; cgiParseMultipart also kCgiTooManyParts and
// kCgiTooManyFiles, and kCgiDiskFull when the failure was an upload file
// the disk (or the quota) refused.
int cgiParseMultipart(char*** names, char*** values, char*** fileNames, char*** contentTypes,
                      const char* uploadDir);
// One line of at most size - 1 bytes, ending in CR LF unless it is a piece
// of a longer line or the input ended: its length, 0 at the end, -1 on a
// read error.
int cgiReadLine(char* line, int size, const char* boundary, int boundaryLength, bool macIE);
// Appends a plain entry (fileName null: empty value) or an upload entry
// (value: the new temporary file's path).
int cgiAddEntry(CgiParamSet* set, const char* name, const char* fileName, const char* uploadDir,
                bool safari);
// Collects a part's value up to the boundary line, which is left in line.
int cgiReceiveValue(char** value, char* line, const char* boundary, int boundaryLength,
                    bool macIE);
// Writes a part's content to path up to the boundary line, which is left in
// line; *contentType receives the part's content type (or stays null).
int cgiReceiveFile(const char* path, char** contentType, char* line, const char* boundary,
                   int boundaryLength, bool macIE, bool safari);

#endif
