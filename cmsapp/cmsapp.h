// CMSApp: the generic application. One object serves one request: Run calls
// Initialize, Main, AfterMain, Terminate and Exit in a fixed order, with the
// status convention 0 success, 1 finished (no error), negative error code.
// It owns the database connection and the message table; the configuration
// (CMSioObjApp) and the language resource table are process-wide and are
// released by Exit. The object lives on the entry point's stack and outlives
// the whole run. Single-threaded.
#ifndef CMSAPP_CMSAPP_H
#define CMSAPP_CMSAPP_H

#include "cmsbase/cmsstring.h"

class CMSdb;
class CMSdbColumn;
class CMSdbData;
class CMSdbTable;
class CMSdbViewColumn;
class CMSioObjMessage;

// Flags of the table-object factories.
// The data object belongs to the current user: its private id is the
// user's id and its attachments are below kDbUserBaseDir (cmsdb/cmsdbuser.h).
// A table of the user's private file (one the private route list maps there)
// is treated so without the flag; a view, whose table the factory does not
// know, needs it.
constexpr int kAppObjPrivate = 1;

class CMSApp {
 public:
  CMSApp();
  ~CMSApp();  // the classes have no virtual destructor: apps live on the stack
  CMSApp(const CMSApp&) = delete;
  CMSApp& operator=(const CMSApp&) = delete;

  // Virtual slots 0 to 15, in this order.
  [[nodiscard]] virtual int Run(int argc, char** argv);
  [[nodiscard]] virtual int LoadLanguageResources(const char* lang);
  [[nodiscard]] virtual int Initialize(int argc, char** argv);
  virtual void Exit(int status);
  [[nodiscard]] virtual int AfterMain() = 0;
  [[nodiscard]] virtual int Configure();
  // Fills dir (size bytes) with the program directory.
  [[nodiscard]] virtual int GetProgramLocation(int argc, char** argv, char* dir, int size) = 0;
  // Opens the database connection on the configuration (its common file):
  // 0, -10002, -10022, -10023 (the connection's -1002). A connection that
  // failed to open is not kept.
  [[nodiscard]] virtual int Main(int argc, char** argv);
  // Commits (status 0) or rolls back an open database: 0 or -10024.
  [[nodiscard]] virtual int Terminate(int status);
  // Deletes the connection (which rolls back what is not committed): 0.
  [[nodiscard]] virtual int CloseDatabase();
  // Attaches the current user's private database, copied from the template
  // first when missing. Without a current user, anonymous makes it 0 (a
  // request on the common file only), else -10011. 0, -10011, -10022,
  // -10023, -10029 (the file could not be made).
  [[nodiscard]] virtual int AttachPrivateDatabase(bool anonymous);

  // Table-object factories. Every object is of kind "ZEMTA", belongs to the
  // caller (DeleteObjects) and is handed out only on success: on failure
  // every out pointer is null. A null out pointer means that object is not
  // wanted. Data objects are private per kAppObjPrivate. Codes: -10001 no
  // table id (OpenTable), -10002, -10011 (kAppObjPrivate without a current
  // user), -10021 a load failed.
  // A data object for viewId (no table: the caller learns it from the view
  // columns' TABLE_ID and calls SetTable, with kDbUserBaseDir for a private
  // one) and the view's columns in the current language: everyone's
  // arrangement, or arrangementOwner's own (a user id; null or "":
  // everyone's), loaded with condition (SQL of the caller's making, may be
  // null).
  [[nodiscard]] virtual int CreateViewObjects(const char* viewId, CMSdbData** tableData,
                                              CMSdbViewColumn** viewColumns, const char* condition,
                                              const char* arrangementOwner, int flags);
  // A data object for tableId and its columns in the current language.
  [[nodiscard]] virtual int CreateTableObjects(const char* tableId, CMSdbData** tableData, CMSdbColumn** columns,
                                               int flags);
  virtual void DeleteObjects(CMSdbTable* a, CMSdbTable* b, CMSdbTable* c);
  // A data object for tableId with all its records (the user's, for a
  // private one) loaded in order (an ORDER BY list, may be null).
  [[nodiscard]] virtual int OpenTable(const char* tableId, CMSdbData** tableData, const char* order, int flags);
  // The message of code in the current language's "message" file; an unknown
  // code's message is its own decimal text. kind receives the whole entry
  // ("E,text") when it has a kind letter, and is left alone otherwise.
  virtual void LookupMessage(int code, CMSString* text, CMSString* kind, bool* flag);

  // Writes the report file of a failed request into the temporary directory:
  // the code, kind and message, then the collected error log entries. A
  // client's normal lot (IsClientOutcome, cmsbase/cmserr.h) writes no file
  // (its entries go to standard error while the trace log is on), and the
  // files keep within their budget (cmsbase/cmsreport.h: "reportperminute",
  // "reportdirmax"; past it, standard error once a minute). The collected
  // entries are cleared in every case.
  void WriteReport(int code, const char* message, const char* kind);

  // The language resource table ("carddb"), or null.
  static const class CMSioObj* GetLanguageResources();
  // Forgets what this module keeps in the process for a request (the
  // language resource table, the last report's path): the end of a request
  // in a process that serves more (cmsappcgi/cmsrequeststate.h).
  static void ResetRequestState();

 protected:
  CMSdb* db_;
  CMSString errorDetail_;
  int pendingError_;
  CMSString messageFlag_;
  CMSString reportName_;
  CMSioObjMessage* messages_;
};

#endif
