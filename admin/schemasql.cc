// Lookup in the table of schema files (admin/schemasql.h); the table itself
// is generated at build time.
#include "admin/schemasql.h"

#include <cstring>

const char* FindSchemaSql(const SchemaSqlFile* files, int count, const char* name) {
  for (int i = 0; i < count; ++i) {
    if (strcmp(files[i].name, name) == 0) return files[i].text;
  }
  return nullptr;
}
