// The SQL that builds the installation's database files, from the schema
// files of cmsdb/schema/ below a source directory, in the order the
// administrator's create-db runs them. Statements only: the caller adds its
// transaction. Shared by tests, benchmarks and fuzz targets (no gtest).
#ifndef TESTUTIL_SCHEMASQL_H
#define TESTUTIL_SCHEMASQL_H

#include <fstream>
#include <sstream>
#include <string>

namespace schemasql {

// The text of one schema file; false when it can't be read.
inline bool AppendFile(const std::string& sourceDir, const char* name, std::string* sql) {
  std::ifstream in(sourceDir + "/cmsdb/schema/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) return false;
  *sql += text.str();
  return true;
}

// The common file "zemtacom.db" with the sample installation's rows; "" when
// a schema file can't be read.
inline std::string Common(const std::string& sourceDir) {
  std::string sql;
  for (const char* name : {"columns.sql", "zemtacom.sql", "zemtacom-upgrade.sql", "zemtacom-sample.sql"}) {
    if (!AppendFile(sourceDir, name, &sql)) return "";
  }
  return sql;
}

// A private file (the template "zemtapri.db" or a user's copy of it), run
// with the common file attached as "common"; "" when a schema file can't be
// read.
inline std::string Private(const std::string& sourceDir) {
  std::string sql;
  for (const char* name : {"columns.sql", "zemtapri.sql", "zemtapri-columns.sql"}) {
    if (!AppendFile(sourceDir, name, &sql)) return "";
  }
  return sql;
}

}  // namespace schemasql

#endif
