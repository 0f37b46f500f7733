// zemtaadmin create-db: makes an installation's missing database files from
// the schema built into the command (admin/schemasql.h):
//   - the common file "zemtacom.db": columns.sql, zemtacom.sql and
//     zemtacom-upgrade.sql, then the sample rows of zemtacom-sample.sql
//     unless --empty; a common file that is there gets the statements of
//     zemtacom-upgrade.sql (tables added since its version, each made only
//     when missing);
//   - the private template "zemtapri.db": columns.sql and zemtapri.sql, then
//     the column metadata copied from the common file (zemtapri-columns.sql).
// A file that exists is never touched. Each file is built under a temporary
// name in the database directory and linked to its name only when complete,
// so a failed, interrupted or concurrent run leaves no partial database; an
// existing file that is empty (the connection would take it for a missing
// database) or no file is refused. What was done is said on out, failures on
// err. Single-threaded; no state between calls.
#ifndef ADMIN_CREATEDB_H
#define ADMIN_CREATEDB_H

#include <cstdio>

#include "admin/admincommand.h"
#include "admin/schemasql.h"

constexpr int kCreateDbFailed = -1;  // a file could not be made, or one there is unusable (said on err)
// The schema file that brings a common file of an earlier version up to
// this one.
constexpr char kCommonUpgradeSql[] = "zemtacom-upgrade.sql";

extern const AdminCommand kCreateDbCommand;

// What CreateDatabaseFiles makes, and from which schema texts.
struct CreateDbPlan {
  const char* dbDir = nullptr;         // the database directory, made when missing
  const char* commonName = nullptr;    // "zemtacom.db"
  const char* templateName = nullptr;  // "zemtapri.db"
  bool sample = true;                  // add the sample rows to the common file
  int busyTimeoutMs = 30000;           // waiting for another process's lock on the common file
  const SchemaSqlFile* schema = kSchemaSqlFiles;
  int schemaCount = kSchemaSqlFileCount;
};

// Makes the missing files of plan in order, the common file first (the
// template copies from it), and stops at the first failure: 0, or
// kCreateDbFailed. Says "create-db: created PATH" or "create-db: kept PATH"
// on out for each file in place.
[[nodiscard]] int CreateDatabaseFiles(const CreateDbPlan& plan, FILE* out, FILE* err);

// Runs kCommonUpgradeSql of schema[0..schemaCount) on the existing common
// file at path, each statement on its own (they may run any number of
// times): 0, or kCreateDbFailed (said on err for the sub-command command). Says "COMMAND: upgraded PATH ..." on out when
// it added anything.
[[nodiscard]] int UpgradeCommonFile(const char* command, const char* path, const SchemaSqlFile* schema,
                                    int schemaCount, int busyTimeoutMs, FILE* out, FILE* err);

// The sub-command: "create-db [--empty] PROGRAM_DIR". The installation's
// configuration decides the database directory ("zemtasharepath",
// "dbdirdata") and the busy time-out ("dbtimeout"). Returns an exit status
// of admincommand.h.
int RunCreateDb(int argc, char** argv, FILE* out, FILE* err);

#endif
