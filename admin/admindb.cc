/*
 * Turns a sub-command's database work into one transaction, with messages for the administrator.
 * Open switches to the share's owner, checks the common database file and opens the connection
 * with the loaded configuration's directories and routes. FindUser and the sub-command's own
 * statements then use the connection, and Finish commits or rolls back by the exit status.
 * SayFailure and ReasonOf turn a layer code into a sentence, preferring the last database error
 * the layer stored, which Open resets to 0 first.
 */
#include "admin/admindb.h"

#include "admin/admincommand.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmsstring.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdberr.h"

namespace {

// What a failure of the user directory or the connection means to the
// administrator.
const char* ReasonOf(int code) {
  // Several layer codes share one sentence: a unique-key clash from the user directory and a
  // constraint failure from the database both mean the login id is taken, and any code not listed
  // gets the general reason.
  switch (code) {
    case kErrLoginChar: return "a login id may hold only letters, digits and - . = @ [ ] ^ _ `";
    case kErrAddrBlank: return "a mail address may hold no blank";
    case kErrAddrNonAscii: return "a mail address may hold only ASCII characters";
    case kErrAddrSpecial: return "a mail address may hold none of \" ( ) , : ; < = > [ \\ ] and no line break";
    case kErrUserUnique:
    case kDbConstraint: return "the login id is in use";
    case kErrPrivateCopy: return "the private database could not be copied from the template zemtapri.db";
    case kErrCommit:
    case kDbCommit: return "the database could not be committed";
    case kDbBusy: return "the database stayed busy (locked by requests) beyond the time-out";
    default: return "the database layer failed";
  }
}

}  // namespace

AdminDatabase::AdminDatabase(const char* command, FILE* err)
    : command_(command), err_(err), db_(CMSioObjApp::GetRetryCount(), CMSioObjApp::GetRetryWait()) {}

AdminDatabase::~AdminDatabase() { (void)db_.Close(); }

int AdminDatabase::Open() {
  // The owner switch comes before the connection is opened, so any file the database layer creates
  // already belongs to the share's owner.
  const int status = AdminBecomeShareOwner(command_, err_);
  if (status != kAdminExitOk) return status;
  SetLastDbError(0);  // what SayFailure tells is this command's own
  CMSList* routes = CMSioObjApp::GetCommonTableMap();
  if (routes == nullptr) {
    fprintf(err_, "zemtaadmin %s: out of memory\n", command_);
    return kAdminExitFailed;
  }
  CMSString common;
  Format(&common, "%s%s", OrEmpty(CMSioObjApp::GetDbDir()), OrEmpty(CMSioObjApp::GetCommonDbName()));
  if (FileSizeOf(common.GetText()) <= 0) {
    fprintf(err_, "zemtaadmin %s: no database %s (zemtaadmin create-db makes it)\n", command_, common.GetText());
    return kAdminExitFailed;
  }
  db_.SetTraceFile(OrEmpty(CMSioObjApp::GetSqlLogName()));
  int rc = db_.Open(CMSioObjApp::GetDbDir(), CMSioObjApp::GetFileDir(), routes, nullptr, CMSioObjApp::GetDbTimeout());
  if (rc != 0) {
    fprintf(err_, "zemtaadmin %s: cannot open the database %s: %s (code %d)\n", command_, common.GetText(),
            db_.GetErrorMessage(), rc);
    return kAdminExitFailed;
  }
  return kAdminExitOk;
}

int AdminDatabase::FindUser(CMSdbUser* user, const char* id) {
  // A failed query and a query that finds no row are told apart: the first reports the layer's
  // reason, the second names the missing id.
  const int rc = user->LoadById(&db_, id);
  if (rc != 0) {
    SayFailure("cannot look the user up", rc);
    return kAdminExitFailed;
  }
  if (user->GetRowCount() == 0) {
    fprintf(err_, "zemtaadmin %s: no user %s\n", command_, id);
    return kAdminExitFailed;
  }
  return kAdminExitOk;
}

int AdminDatabase::Finish(int status) {
  if (status != kAdminExitOk) {
    (void)db_.Rollback();
    return status;
  }
  int rc = db_.Commit();
  if (rc != 0) {
    SayFailure("nothing was changed", rc);
    return kAdminExitFailed;
  }
  return kAdminExitOk;
}

void AdminDatabase::SayFailure(const char* what, int code) {
  // The layer keeps the more telling code aside, as the CGI error output
  // shows it.
  const int shown = GetLastDbError() != 0 ? GetLastDbError() : code;
  fprintf(err_, "zemtaadmin %s: %s: %s (code %d", command_, what, ReasonOf(shown), shown);
  if (db_.GetErrorCode() != 0) fprintf(err_, "; %s", db_.GetErrorMessage());
  fputs(")\n", err_);
}
