// CMSioObjApp: the process-wide configuration. It derives the installation's
// directories from the program directory, reads the configuration file "app"
// in the data directory, and holds the per-request state several modules
// share: the language, the current user record, the language resource file
// and the pending error text of the error log.
// There is one instance, created on first use by LoadConfig, LoadResource,
// SetLang, SetCurrentUser or ErrorLog and destroyed by ReleaseConfig; every
// other operation is static and answers a fixed result when there is none.
// Texts returned by the getters belong to the instance: they stay valid until
// the value changes or ReleaseConfig runs. Single-threaded.
#ifndef CMSBASE_CMSIOOBJAPP_H
#define CMSBASE_CMSIOOBJAPP_H

#include "cmsbase/cmsio.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmsstring.h"

class CMSioObjLocal;

class CMSioObjApp : public CMSioObjData {
 public:
  CMSioObjApp();
  ~CMSioObjApp() override;

  // The configuration file's key handler: every record is kept, known keys
  // also set the fields (a key given twice: the later line wins).
  [[nodiscard]] int PutValue(const char* key, const char* value) override;
  [[nodiscard]] int GetFileName(CMSString* out) override;

  // --- Instance ---
  // Derives the directories from programDir and reads "zemtasharepath" and
  // the configuration file: 0, -3, -10002, -10102, or a read error.
  [[nodiscard]] static int LoadConfig(const char* programDir);
  static void ReleaseConfig();

  // --- Language and resources ---
  // Adds the records of resource file name (in base + "zemtalocal/" + language)
  // to the resource table: 0, -10001, -10002, or a read error.
  [[nodiscard]] static int LoadResource(const char* name);
  static const char* GetResource(const char* key);  // null when missing
  static const char* GetLang();                     // null when empty
  // A language or an Accept-Language list ("ja-JP,en;q=0.7" -> "ja"):
  // 0, -3, -10002, or -10100 (too long, or not usable in a path).
  [[nodiscard]] static int SetLang(const char* text);
  // The value of the share's "deflang" file: 0, or -1 when none.
  [[nodiscard]] static int ReadDefaultLang(CMSString* lang);

  // --- Directories (end with "/"; null without an instance) ---
  static const char* GetBaseDir();
  static const char* GetDataDir();
  static const char* GetShareDir();
  static const char* GetPageDir();
  static const char* GetFileDir();
  static const char* GetDocRoot();
  static const char* GetDbDir();  // share + "db/" unless "dbdirdata" is set
  // A user id that IsUserId refuses builds nothing (an error log entry;
  // GetUserTmpDir empties out) and makes GetPrivateDbName and
  // GetPrivateDbPath fail with -10016.
  static void GetUserShareDir(const char* userId, CMSString* out, bool slash);
  static void GetUserDataDir(const char* userId, CMSString* out, bool slash);
  static void GetUserTmpDir(const char* userId, CMSString* out, bool slash);
  static void GetCurrentUserTmpDir(CMSString* out, bool slash);

  // --- Settings ---
  static int GetRetryCount();  // 5 without an instance
  static int GetRetryWait();   // seconds; 5 without an instance
  static int GetDbTimeout();   // -1 without an instance
  static const char* GetSqlLogName();
  // A record of the configuration file that sets no field of its own
  // ("tempdelday", ...): null when missing or without an instance.
  static const char* GetSetting(const char* key);
  // The URL of program (IsProgramName: "zemtamemo.exe") as the web server
  // serves it: the setting "cgiurl", the URL of the directory the
  // installation's programs are served from ("http://127.0.0.1:8080/cgi-bin/",
  // recorded by scripts/lay-out.sh), then the name:
  // "http://127.0.0.1:8080/cgi-bin/zemtamemo.exe". 0; -10001 program is no
  // program name; -10012 no "cgiurl" (or no instance); -3 out of memory.
  [[nodiscard]] static int GetProgramUrl(const char* program, CMSString* out);
  // Such a record that holds a count ("maxformparts", ...): its decimal
  // value when it is one from 0 to maximum, else fallback (also when the
  // key is missing or empty, or without an instance).
  static long GetSettingCount(const char* key, long fallback, long maximum);
  // true when "errlogfname" turned the trace log on (its name holds
  // today's date).
  static bool IsTraceOn();

  // --- Databases ---
  // Table-name prefix -> database file name; rebuilt on each call, owned by
  // the instance; null on failure.
  static CMSList* GetCommonTableMap();
  static const char* GetCommonDbName();  // the common file's name; null without an instance
  static CMSList* GetPrivateTableMap(const char* userId);  // null/"": current user
  // Whether the private table map sends the data table of tableId
  // ("ZEMTA_TBL" + tableId) to the users' own files.
  static bool IsPrivateTable(const char* tableId);
  [[nodiscard]] static int GetPrivateDbName(const char* userId, CMSString* out);
  [[nodiscard]] static int GetPrivateDbPath(const char* userId, CMSString* out);
  [[nodiscard]] static int GetPrivateDbTemplatePath(CMSString* out);

  // --- Current user ---
  // Takes ownership of record (column name -> value, first column the id).
  [[nodiscard]] static int SetCurrentUser(CMSList* record);
  [[nodiscard]] static int GetCurrentUser(CMSList** out);
  [[nodiscard]] static int GetCurrentUserId(const char** out);
  // Keeps the session's scrambled password (at most 767 characters)
  // unscrambled, in memory only: 0; -10002; -30 too long; -1 not a
  // scrambled text (the password is then ""); -3.
  [[nodiscard]] static int SetCurrentPassword(const char* text);
  static const char* GetCurrentPassword();  // null without an instance

  // --- Pending error text ---
  static const char* GetErrorText();  // null without an instance
  static void ClearErrorText();
  // Appends encoded error log text, creating the instance: 0, -3 or -10002.
  static int AppendErrorText(const char* text);

 private:
  static bool CheckUserId(const char* userId);  // IsUserId, logged when refused
  static CMSioObjApp* Instance();        // the instance, created when missing
  static CMSioObjApp* CurrentOrNull();   // the instance, or null

  CMSString traceLogName_;
  CMSString sqlLogName_;
  CMSString lockLogPrefix_;
  CMSString commonDbName_;
  CMSString dbDir_;
  CMSString fileDir_;
  CMSList commonTableMap_;
  CMSList privateTableMap_;
  int dbTimeout_;
  int retryCount_;
  int retryWait_;
  CMSList* currentUser_;
  CMSString currentPassword_;
  CMSioObjLocal* resource_;
  CMSString dataDir_;
  CMSString pageDir_;
  CMSString baseDir_;
  CMSString shareDir_;
  CMSString docRoot_;
  CMSString lang_;
  CMSString errorText_;
};

#endif
