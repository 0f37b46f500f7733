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
class CMSdbTable;
class CMSioObjMessage;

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
  // Opens the database.
  [[nodiscard]] virtual int Main(int argc, char** argv);
  // Commits (status 0) or rolls back an open database.
  [[nodiscard]] virtual int Terminate(int status);
  [[nodiscard]] virtual int CloseDatabase();
  [[nodiscard]] virtual int AttachPrivateDatabase(bool anonymous);
  [[nodiscard]] virtual int CreateViewObjects(const char* viewId, CMSdbTable** tableData, CMSdbTable** viewColumns,
                                int loadArg, const char* viewArg, int flags);
  [[nodiscard]] virtual int CreateTableObjects(const char* tableId, CMSdbTable** tableData, CMSdbTable** columns,
                                 int flags);
  virtual void DeleteObjects(CMSdbTable* a, CMSdbTable* b, CMSdbTable* c);
  [[nodiscard]] virtual int OpenTable(const char* tableId, CMSdbTable** tableData, int openArg, int flags);
  // The message of code in the current language's "message" file; an unknown
  // code's message is its own decimal text. kind receives the whole entry
  // ("E,text") when it has a kind letter, and is left alone otherwise.
  virtual void LookupMessage(int code, CMSString* text, CMSString* kind, bool* flag);

  // Writes the report file of a failed request into the temporary directory:
  // the code, kind and message, then the collected error log entries.
  void WriteReport(int code, const char* message, const char* kind);

  // The language resource table ("carddb"), or null.
  static const class CMSioObj* GetLanguageResources();

 protected:
  CMSdb* db_;
  CMSString errorDetail_;
  int pendingError_;
  CMSString messageFlag_;
  CMSString reportName_;
  CMSioObjMessage* messages_;
};

#endif
