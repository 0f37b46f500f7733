// The database connection of a zemtaadmin sub-command: the database layer's
// own (CMSdbSqlite), opened on a loaded installation as a request opens it
// (the configuration's database and file directories, common route list,
// busy time-out and SQL trace), committed when the work is done and rolled
// back otherwise. The object lives for one sub-command; single-threaded.
#ifndef ADMIN_ADMINDB_H
#define ADMIN_ADMINDB_H

#include <cstdio>

#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbuser.h"

class AdminDatabase {
 public:
  // command names the sub-command in what is said on err.
  AdminDatabase(const char* command, FILE* err);
  AdminDatabase(const AdminDatabase&) = delete;
  AdminDatabase& operator=(const AdminDatabase&) = delete;
  ~AdminDatabase();  // rolls back what is not committed

  // Opens the connection: kAdminExitOk, or kAdminExitFailed (said on err).
  // First the command becomes the share's owner when run as root
  // (AdminBecomeShareOwner): what the database and the work after it make
  // belongs to the server's user. The common file must be there and not
  // empty (create-db makes it): SQLite would make an empty one in its place.
  int Open();
  CMSdbSqlite* db() { return &db_; }
  // Loads user id into user: kAdminExitOk, or kAdminExitFailed when the
  // lookup fails or finds no one (said on err).
  int FindUser(CMSdbUser* user, const char* id);
  // status kAdminExitOk: commits, and gives kAdminExitFailed (said) when
  // the commit fails; any other status: rolls back and gives status back.
  int Finish(int status);
  // Says on err "zemtaadmin COMMAND: what: reason (code N)", the reason
  // told by the code (or the last database error the layer stored).
  void SayFailure(const char* what, int code);

 private:
  const char* command_;
  FILE* err_;
  CMSdbSqlite db_;
};

#endif
