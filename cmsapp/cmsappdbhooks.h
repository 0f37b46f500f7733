/// \file
/// The database part of the application frame: the bodies of CMSApp's
/// database hooks (open, attach the private file, the table-object
/// factories) and of CMSAppCgi's user lookup, reached through one table of
/// functions. Keeping them behind the table lets a program that never opens a
/// database link none of the database layer, and so no SQLite: linked in, its
/// code and data lie between the pieces of the C library a process touches at
/// start, and every request of such a program would pay for them.
///
/// Every program gets the frame's table (cmsapp/cmsappdb.cc) unless it says
/// otherwise. A program whose Main replaces the general request flow and
/// calls no factory (zemtajsxml does) writes, once, at namespace scope in the
/// source of its entry point:
/// \code
///   CMSAPP_WITHOUT_DATABASE
/// \endcode
///
/// Its own GetAppDbHooks then answers null, the linker takes nothing of
/// cmsappdb.cc, and the hooks fail as a database that can't be opened does,
/// with an error log entry: CMSApp::Main and AttachPrivateDatabase -10022,
/// the factories and AuthenticateUser -10021. A program that writes the line
/// and calls the database anyway learns it from its first request's report.
#ifndef CMSAPP_CMSAPPDBHOOKS_H
#define CMSAPP_CMSAPPDBHOOKS_H

class CMSdb;
class CMSdbColumn;
class CMSdbData;
class CMSdbViewColumn;
class CMSList;

/// The database part of a program: one function per database hook. The
/// results are those of the CMSApp and CMSAppCgi operations that call them
/// (cmsapp/cmsapp.h, cmsappcgi/cmsappcgi.h); db is the application's
/// connection (null when none is open). Internal: programs call the
/// operations of CMSApp, never these.
struct CMSAppDbHooks {
  /// Creates the connection, stores it in *db, and opens it on the
  /// configuration: CMSApp::Main's results. On failure (logged) *db is left
  /// for the caller to close, or null when it could not be made.
  int (*open)(CMSdb** db);
  /// CMSApp::AttachPrivateDatabase.
  int (*attachPrivateDatabase)(CMSdb* db, bool anonymous);
  /// CMSApp::CreateViewObjects.
  int (*createViewObjects)(CMSdb* db, const char* viewId, CMSdbData** tableData, CMSdbViewColumn** viewColumns,
                           const char* condition, const char* arrangementOwner, int flags);
  /// CMSApp::CreateTableObjects.
  int (*createTableObjects)(CMSdb* db, const char* tableId, CMSdbData** tableData, CMSdbColumn** columns,
                            int flags);
  /// CMSApp::OpenTable.
  int (*openTable)(CMSdb* db, const char* tableId, CMSdbData** tableData, const char* order, int flags);
  /// The record of userId in the user directory, for
  /// CMSioObjApp::SetCurrentUser (the caller's, *record set only on
  /// success): 0; -10011 no such user; -10021 the lookup failed; -10002.
  int (*findUser)(CMSdb* db, const char* userId, CMSList** record);
  /// Forgets what the database layer keeps between calls in the process
  /// (cmsappcgi/cmsrequeststate.h runs it at the end of each request).
  void (*resetRequestState)();
};

/// The database part of this program (a table that lives as long as the
/// process), or null in a program built CMSAPP_WITHOUT_DATABASE.
const CMSAppDbHooks* GetAppDbHooks();

/// Written once at namespace scope in a program's entry source: the program
/// links no database part (see the top of this file).
#define CMSAPP_WITHOUT_DATABASE \
  const CMSAppDbHooks* GetAppDbHooks() { return nullptr; }

#endif
