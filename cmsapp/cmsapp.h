/// \file
/// CMSApp, the generic application, and the flags of its table-object
/// factories.
#ifndef CMSAPP_CMSAPP_H
#define CMSAPP_CMSAPP_H

#include "cmsbase/cmsstring.h"

class CMSdb;
class CMSdbColumn;
class CMSdbData;
class CMSdbTable;
class CMSdbViewColumn;
class CMSioObj;
class CMSioObjMessage;

/// Flag of the table-object factories: the data object belongs to the
/// current user, its private id is the user's id and its attachments are
/// below kDbUserBaseDir (cmsdb/cmsdbuser.h). A table of the user's private
/// file (one the private route list maps there) is treated so without the
/// flag; a view, whose table the factory does not know, needs it.
constexpr int kAppObjPrivate = 1;

/// The generic application. One object serves one request: Run calls
/// Initialize, Main, AfterMain, Terminate and Exit in a fixed order, with
/// the status convention 0 success, 1 finished (kFinished, no error),
/// negative error code (cmsbase/cmserr.h). It owns the database connection
/// and the message table; the configuration (CMSioObjApp) and the language
/// resource table are process-wide and are released by Exit. The object
/// lives on the entry point's stack and outlives the whole run.
/// Single-threaded.
///
/// Programs derive from CMSAppCgi (cmsappcgi/cmsappcgi.h), which gives every
/// hook a working default. The virtual functions keep their declaration
/// order (it is the order of the class's virtual table), so a group below
/// may be interrupted by another and resumed.
class CMSApp {
 public:
  CMSApp();
  /// Deletes the connection (rolling back what is not committed) and the
  /// message table. Not virtual: applications live on the stack.
  ~CMSApp();
  CMSApp(const CMSApp&) = delete;
  CMSApp& operator=(const CMSApp&) = delete;

  /// @name Internals
  /// The run sequence and its fixed steps, called by the entry point
  /// (cmsappcgi/cmsappmain.h).
  ///@{

  /// The run sequence: s = Initialize; when 0, s = Main; when 0,
  /// s = AfterMain; then r = Terminate(s, with 1 made 0) and Exit(r).
  /// Returns r: 0, or the failure Terminate answered. The process's exit
  /// status does not depend on it; the client learns everything from
  /// standard output.
  [[nodiscard]] virtual int Run(int argc, char** argv) final;
  /// Loads the language resource table ("carddb" in
  /// "zemtalocal/<lang>/"; lang null counts as ""), replacing the current
  /// one: 0, or kErrResource (-10028, logged) when it can't be read.
  [[nodiscard]] virtual int LoadLanguageResources(const char* lang);
  /// GetProgramLocation, the configuration file ("zemtadata/app" below the
  /// program directory; a missing one is no error), then Configure. 0, or
  /// the first failure: the program location's, the configuration's
  /// (CMSioObjApp::LoadConfig), Configure's.
  [[nodiscard]] virtual int Initialize(int argc, char** argv) final;
  /// Releases the configuration object and the language resource table.
  /// The status is not used. The last step of Run, also after failures.
  virtual void Exit(int status);
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: a step after Main, called by Run only when Main returned 0. 0
  /// success, kFinished done (no error answer), negative code: failure.
  /// Abstract here; CMSAppCgi's returns 0.
  [[nodiscard]] virtual int AfterMain() = 0;
  ///@}

  /// @name Internals
  ///@{

  /// Loads the language resource files "com" (a failure is returned; a
  /// missing file is none) and "version" (its result ignored), then
  /// LoadLanguageResources for the configuration's current language. 0 or
  /// the first failure. CMSAppCgi's chooses the language first.
  [[nodiscard]] virtual int Configure();
  /// Fills dir (size bytes) with the program's directory, ending in "/".
  /// 0 or a code. Abstract here; CMSAppCgi's takes SCRIPT_FILENAME or
  /// argv[0].
  [[nodiscard]] virtual int GetProgramLocation(int argc, char** argv, char* dir, int size) = 0;
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: the program's work, called by Run only when Initialize returned
  /// 0. 0 success (AfterMain follows), kFinished done (no error answer),
  /// negative code: failure (rollback, error answer).
  /// CMSApp's opens the database connection on the configuration (its
  /// common file): 0, kErrNoMemory (-10002), kErrDbOpen (-10022),
  /// kErrDbOpen1002 (-10023, the connection's -1002); a connection that
  /// failed to open is not kept. CMSAppCgi's is the general request flow;
  /// a program that replaces that calls CMSApp::Main itself when it needs
  /// the database.
  [[nodiscard]] virtual int Main(int argc, char** argv);
  ///@}

  /// @name Internals
  ///@{

  /// Commits (status 0) or rolls back (any other status) an open database:
  /// 0 (also without a connection), or kErrCommit (-10024, logged).
  /// CMSAppCgi's then writes the error answer.
  [[nodiscard]] virtual int Terminate(int status);
  ///@}

  /// @name Services
  /// The database connection and the table objects, for Dispatch (or a Main
  /// of the program's own after CMSApp::Main), and the messages and reports.
  /// In a program built CMSAPP_WITHOUT_DATABASE (cmsapp/cmsappdbhooks.h) the
  /// database operations fail as a database that can't be opened does.
  ///@{

  /// Deletes the connection, which rolls back what is not committed:
  /// always 0.
  [[nodiscard]] virtual int CloseDatabase();
  /// Attaches the current user's private database, copied from the
  /// template first when missing. Without a current user, anonymous makes
  /// it 0 (a request on the common file only), else kErrNotAuth (-10011).
  /// 0, kErrNotAuth, kErrDbOpen (-10022), kErrDbOpen1002 (-10023),
  /// kErrPrivateCreate (-10029: the file could not be made); failures are
  /// logged.
  [[nodiscard]] virtual int AttachPrivateDatabase(bool anonymous);

  /// A data object for viewId and the view's columns in the current
  /// language. The data object has no table: the caller learns it from the
  /// view columns' TABLE_ID and calls SetTable (with kDbUserBaseDir for a
  /// private one). The columns are everyone's arrangement, or
  /// arrangementOwner's own (a user id; null or "": everyone's), loaded
  /// with condition (SQL of the caller's making, may be null).
  ///
  /// Like every factory: the objects are of kind "ZEMTA", belong to the
  /// caller (delete them, or DeleteObjects) and are handed out only on
  /// success; on failure every out pointer is null. A null out pointer
  /// means that object is not wanted. Data objects are private per
  /// kAppObjPrivate (flags). Results: 0; kErrNoMemory (-10002);
  /// kErrNotAuth (-10011: a private object without a current user);
  /// kErrTableLoad (-10021: the columns failed to load, or no database
  /// part is linked). Failures are logged.
  [[nodiscard]] virtual int CreateViewObjects(const char* viewId, CMSdbData** tableData,
                                              CMSdbViewColumn** viewColumns, const char* condition,
                                              const char* arrangementOwner, int flags);
  /// A data object for tableId and its columns in the current language.
  /// Ownership and results as for CreateViewObjects.
  [[nodiscard]] virtual int CreateTableObjects(const char* tableId, CMSdbData** tableData, CMSdbColumn** columns,
                                               int flags);
  /// Deletes each object given; null ones are skipped.
  virtual void DeleteObjects(CMSdbTable* a, CMSdbTable* b, CMSdbTable* c);
  /// A data object for tableId with all its records (the user's, for a
  /// private one) loaded in order (an ORDER BY list, may be null). 0 with
  /// *tableData the caller's; otherwise *tableData is null and the result
  /// is kErrNoArg (-10001: tableId null or "", or tableData null),
  /// kErrNoMemory (-10002, not logged), kErrNotAuth (-10011: a private
  /// table without a current user) or kErrTableLoad (-10021: the load
  /// failed).
  [[nodiscard]] virtual int OpenTable(const char* tableId, CMSdbData** tableData, const char* order, int flags);
  /// The message of code in the current language's "message" file: text
  /// receives the text, an unknown code's message being its own decimal
  /// text. kind (may be null) receives the whole entry ("E,text") when it
  /// has a kind letter, and is left alone otherwise. flag (may be null)
  /// receives whether the message flag text is set. Nothing happens when
  /// text is null; the file is read once per application object (a missing
  /// file reads as empty).
  virtual void LookupMessage(int code, CMSString* text, CMSString* kind, bool* flag);

  /// Writes the report file of a failed request into the temporary
  /// directory: the code, kind and message, then the collected error log
  /// entries. A client's normal lot (IsClientOutcome, cmsbase/cmserr.h)
  /// writes no file (its entries go to standard error while the trace log
  /// is on), and the files keep within their budget (cmsbase/cmsreport.h:
  /// "reportperminute", "reportdirmax"; past it, standard error once a
  /// minute). The collected entries are cleared in every case. message and
  /// kind may be null.
  void WriteReport(int code, const char* message, const char* kind);
  /// The language resource table ("carddb") of the current language, or
  /// null before Configure loaded it and after Exit. Owned by the module.
  static const CMSioObj* GetLanguageResources();
  ///@}

  /// @name Internals
  ///@{

  /// Forgets what this module keeps in the process for a request (the
  /// language resource table, the last report's path): the end of a
  /// request in a process that serves more (cmsappcgi/cmsrequeststate.h).
  static void ResetRequestState();
  ///@}

 protected:
  /// @name Internals
  ///@{

  CMSdb* db_;  ///< the connection: owned, null until Main opens it (CMSAppCgi::GetDatabase)
  ///@}

  /// @name Services
  ///@{

  /// Text the error answer appends, on a line of its own, to the message
  /// of the failure (also CMSAppCgi::GetErrorDetail).
  CMSString errorDetail_;
  ///@}

  /// @name Internals
  ///@{

  int pendingError_;  ///< when not 0, the code the error answer shows instead of the one it is given
  CMSString messageFlag_;  ///< LookupMessage's flag says whether it is set; a message page appends it
  CMSString reportName_;  ///< base name of report files ("err")
  ///@}

 private:
  CMSioObjMessage* messages_;  // the "message" file, read at the first LookupMessage
};

#endif
