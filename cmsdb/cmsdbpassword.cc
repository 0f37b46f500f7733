/*
 * Reads, writes and deletes a user's password hash in ZEMTATM_PASSWORD over the caller's CMSdb
 * connection. Each function first passes the user id through CheckedUser, which logs and refuses
 * it with kDbBadKey. Every statement is closed with EndStatement before its result is converted or
 * logged, and failures are logged with the connection's error.
 */
#include "cmsdb/cmsdbpassword.h"

#include <cstdio>
#include <cstdlib>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmsdate.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdberr.h"

namespace {

// The statements' texts with a user id, which IsUserId has limited to
// twelve characters of 0-9 and a-z: nothing in it can leave the quotes.
constexpr int kSqlSize = 256;

bool CheckedUser(const char* userId) {
  if (IsUserId(userId)) return true;
  CMS_ERROR_LOG(" ret=[%d] userid=[%.64s]", kDbBadKey, OrEmpty(userId));
  return false;
}

}  // namespace

int DbLoadPasswordHash(CMSdb* db, const char* userId, CMSString* hash) {
  // Cleared first, so that a user without a row ends with an empty hash.
  hash->Clear();
  if (!CheckedUser(userId)) return kDbBadKey;
  int rc = db->Execute("select HASH from ZEMTATM_PASSWORD where USER_ID=?", userId);
  char* value = nullptr;
  if (rc == 0 && !db->IsEof()) rc = db->GetColumnValue(&value, 0);
  db->EndStatement();
  // When there is no row, value stays null and hash stays empty; value is freed below whatever rc
  // is.
  if (rc == 0 && value != nullptr && hash->SetText(value) != 0) rc = kDbNoMemory;
  free(value);
  if (rc != 0) CMS_LOG_RET_DB(rc, db);
  return rc;
}

int DbStorePasswordHash(CMSdb* db, const char* userId, const char* hash) {
  if (!CheckedUser(userId)) return kDbBadKey;
  if (hash == nullptr || *hash == '\0') {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  char now[kDateTimeTextSize];
  NowText(now);
  char sql[kSqlSize];
  // The hash stays a bound parameter; only the checked id and the current time are formatted into
  // the text.
  snprintf(sql, sizeof sql,
           "insert or replace into ZEMTATM_PASSWORD (USER_ID, HASH, UPDATE_DATE) values ('%s', ?, '%s')", userId,
           now);
  int rc = db->Execute(sql, hash);
  db->EndStatement();
  if (rc != 0) CMS_LOG_RET_DB(rc, db);
  return rc;
}

int DbDeletePasswordHash(CMSdb* db, const char* userId) {
  if (!CheckedUser(userId)) return kDbBadKey;
  int rc = db->Execute("delete from ZEMTATM_PASSWORD where USER_ID=?", userId);
  db->EndStatement();
  if (rc != 0) CMS_LOG_RET_DB(rc, db);
  return rc;
}
