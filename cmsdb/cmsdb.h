// CMSdb: the request's database connection, owned by the application object.
// Only the part the application frame needs is declared here: closing,
// committing and rolling back. The SQLite connection derives from it.
#ifndef CMSDB_CMSDB_H
#define CMSDB_CMSDB_H

class CMSdb {
 public:
  CMSdb() = default;
  CMSdb(const CMSdb&) = delete;
  CMSdb& operator=(const CMSdb&) = delete;
  virtual ~CMSdb();

  virtual int Commit() = 0;
  virtual int Rollback() = 0;
  virtual int GetErrorCode() const = 0;
  virtual const char* GetErrorText() const = 0;
};

// Base of the table objects the application's factories hand out; the
// caller owns them and deletes them through this class.
class CMSdbTable {
 public:
  CMSdbTable() = default;
  CMSdbTable(const CMSdbTable&) = delete;
  CMSdbTable& operator=(const CMSdbTable&) = delete;
  virtual ~CMSdbTable();
};

#endif
