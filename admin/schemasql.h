// The SQL files of cmsdb/schema/, built into the executable so that create-db
// needs neither the source tree nor the sqlite3 tool where it is installed.
// The table is generated at build time by admin/embedschema.cmake; its texts
// are static and live as long as the process.
#ifndef ADMIN_SCHEMASQL_H
#define ADMIN_SCHEMASQL_H

#include <cstddef>

struct SchemaSqlFile {
  const char* name;  // the file's name in cmsdb/schema/: "zemtacom.sql"
  const char* text;  // its bytes as they are, NUL-terminated
  size_t length;     // without the NUL
};

// Every *.sql file of cmsdb/schema/, in byte order of their names.
extern const SchemaSqlFile kSchemaSqlFiles[];
extern const int kSchemaSqlFileCount;

// The text of the file name in files[0..count), or null when there is none.
const char* FindSchemaSql(const SchemaSqlFile* files, int count, const char* name);

#endif
