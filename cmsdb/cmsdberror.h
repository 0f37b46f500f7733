// The last database error: a process-wide code that the table layer stores
// when it fails and the CGI error output prefers over the code it is given.
// 0 at start. Single-threaded.
#ifndef CMSDB_CMSDBERROR_H
#define CMSDB_CMSDBERROR_H

void SetLastDbError(int code);
int GetLastDbError();

#endif
