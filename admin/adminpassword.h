// Passwords given to zemtaadmin: never on the command line, where every
// user of the machine could read them (ps, /proc), but as the first line of
// standard input or of a file named by an option. Read before the command
// becomes the share's owner: the file may be the administrator's own.
// Plain functions; single-threaded.
#ifndef ADMIN_ADMINPASSWORD_H
#define ADMIN_ADMINPASSWORD_H

#include <cstdio>

constexpr int kPasswordMax = 255;  // bytes of a password (the scrambler's plain area)

// The first line of in (without its LF or CR LF) into password (kPasswordMax
// + 1 bytes): 0, or -1 (said on err for command) when it is longer or holds
// a NUL byte.
int ReadPasswordLine(FILE* in, char* password, const char* command, FILE* err);
// The password of a sub-command's options into password (kPasswordMax + 1
// bytes): the first line of the file passwordFile when it is given, else of
// standard input when fromStdin, else "". 0, or -1 (said on err).
int ReadPasswordOption(bool fromStdin, const char* passwordFile, char* password, const char* command, FILE* err);

#endif
