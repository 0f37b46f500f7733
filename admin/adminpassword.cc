/*
 * Reads a password byte by byte into a caller's buffer of kPasswordMax + 1 bytes, stopping at the
 * first LF or end of input, and picks its source by option: a named file first, then standard
 * input.
 */
#include "admin/adminpassword.h"

#include <cerrno>
#include <cstring>

int ReadPasswordLine(FILE* in, char* password, const char* command, FILE* err) {
  size_t length = 0;
  int c;
  while ((c = fgetc(in)) != EOF && c != '\n') {
    // The length test runs before each store, so at most kPasswordMax bytes plus the terminator
    // are written; on failure the buffer is wiped.
    if (c == '\0' || length == static_cast<size_t>(kPasswordMax)) {
      fprintf(err, "zemtaadmin %s: the password must be at most %d bytes on one line, without NUL bytes\n", command,
              kPasswordMax);
      memset(password, 0, kPasswordMax + 1);
      return -1;
    }
    password[length++] = static_cast<char>(c);
  }
  if (length > 0 && password[length - 1] == '\r') --length;
  password[length] = '\0';
  return 0;
}

int ReadPasswordOption(bool fromStdin, const char* passwordFile, char* password, const char* command, FILE* err) {
  password[0] = '\0';
  if (passwordFile != nullptr) {
    FILE* in = fopen(passwordFile, "rb");
    if (in == nullptr) {
      fprintf(err, "zemtaadmin %s: cannot read %s: %s\n", command, passwordFile, strerror(errno));
      return -1;
    }
    const int rc = ReadPasswordLine(in, password, command, err);
    fclose(in);
    return rc;
  }
  return fromStdin ? ReadPasswordLine(stdin, password, command, err) : 0;
}
