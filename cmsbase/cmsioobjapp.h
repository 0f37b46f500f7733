/// \file
/// CMSioObjApp, the process-wide configuration.
#ifndef CMSBASE_CMSIOOBJAPP_H
#define CMSBASE_CMSIOOBJAPP_H

#include "cmsbase/cmsio.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmsstring.h"

class CMSioObjLocal;

/// The process-wide configuration. It derives the installation's
/// directories from the program directory, reads the configuration file "app"
/// in the data directory, and holds the per-request state several modules
/// share: the language, the current user record, the language resource file
/// and the pending error text of the error log.
/// There is one instance, created on first use by LoadConfig, LoadResource,
/// SetLang, SetCurrentUser or ErrorLog and destroyed by ReleaseConfig; every
/// other operation is static and answers a fixed result when there is none.
/// Texts returned by the getters belong to the instance: they stay valid until
/// the value changes or ReleaseConfig runs. Single-threaded.
///
/// \verbatim
///   const char* pages = CMSioObjApp::GetPageDir();  // ".../zemtapage/", or null
///   long parts = CMSioObjApp::GetSettingCount("maxformparts", 1000, 100000);
/// \endverbatim
class CMSioObjApp : public CMSioObjData {
 public:
  /// @name Internals
  /// The instance is made and released by the static operations below; the
  /// two overrides read the configuration file.
  ///@{
  CMSioObjApp();            ///< the directories and settings at their defaults
  ~CMSioObjApp() override;  ///< releases the user record, the resources and the texts
  /// The configuration file's key handler: every record is kept, known keys
  /// also set the fields (a key given twice: the later line wins). 0; -10032
  /// when a record can't be stored; -3 or -30 when a field can't take its value.
  [[nodiscard]] int PutValue(const char* key, const char* value) override;
  /// "app": 0, -10001 (null out), -3.
  [[nodiscard]] int GetFileName(CMSString* out) override;
  ///@}

  /// @name Instance
  ///@{

  /// Derives the directories from programDir and reads "zemtasharepath" and
  /// the configuration file: 0, -3, -10002, -10102, or a read error.
  [[nodiscard]] static int LoadConfig(const char* programDir);
  /// Destroys the instance and everything it holds (the run's Exit step).
  static void ReleaseConfig();
  ///@}

  /// @name Language and resources
  ///@{

  /// Adds the records of resource file name (in base + "zemtalocal/" +
  /// language) to the resource table: 0 (also when the file is missing),
  /// -10001, -10002, or a read error.
  [[nodiscard]] static int LoadResource(const char* name);
  static const char* GetResource(const char* key);  ///< a resource's text; null when missing
  static const char* GetLang();                     ///< the language; null when empty
  /// A language or an Accept-Language list ("ja-JP,en;q=0.7" -> "ja"; null
  /// or "" -> "ja"): 0, -3, -10002, or -10100 (too long, or not usable in a
  /// path).
  [[nodiscard]] static int SetLang(const char* text);
  /// The value of the share's "deflang" file into lang: 0, or -1 when none.
  [[nodiscard]] static int ReadDefaultLang(CMSString* lang);
  ///@}

  /// @name Directories
  /// Each ends with "/" (the document root as configured); null without an
  /// instance.
  ///@{

  static const char* GetBaseDir();   ///< the program directory
  static const char* GetDataDir();   ///< base + "zemtadata/": the configuration and data files
  static const char* GetShareDir();  ///< data + "share/", unless "zemtasharepath" moves it
  static const char* GetPageDir();   ///< the page templates, base + "zemtapage/"
  static const char* GetFileDir();   ///< the attachment tree, "zemtafile/" ("dbdirfile" may set it)
  static const char* GetDocRoot();   ///< the setting "docroot"; "" when not set
  static const char* GetDbDir();     ///< share + "db/" unless "dbdirdata" is set
  /// share + "user/" + userId (+ "/" with slash) into out. A user id that
  /// IsUserId refuses builds nothing (an error log entry); without an
  /// instance out is left alone.
  static void GetUserShareDir(const char* userId, CMSString* out, bool slash);
  /// data + "user/" + userId (+ "/"), as GetUserShareDir.
  static void GetUserDataDir(const char* userId, CMSString* out, bool slash);
  /// The user's "tmp" (+ "/") below GetUserShareDir, or the share's for a
  /// null or empty userId; a refused user id empties out.
  static void GetUserTmpDir(const char* userId, CMSString* out, bool slash);
  /// GetUserTmpDir of the current user (the share's without one).
  static void GetCurrentUserTmpDir(CMSString* out, bool slash);
  ///@}

  /// @name Settings
  ///@{

  static int GetRetryCount();  ///< lock attempts; 5 without an instance
  static int GetRetryWait();   ///< seconds between attempts; 5 without an instance
  static int GetDbTimeout();   ///< the database busy time-out; -1 without an instance
  /// The SQL trace file's name ("logfname" with a per-process suffix), ""
  /// when off; null without an instance.
  static const char* GetSqlLogName();
  /// A record of the configuration file that sets no field of its own
  /// ("tempdelday", ...): null when missing or without an instance.
  static const char* GetSetting(const char* key);
  /// The URL of program (IsProgramName: "zemtamemo.exe") as the web server
  /// serves it: the setting "cgiurl", the URL of the directory the
  /// installation's programs are served from ("http://127.0.0.1:8080/cgi-bin/",
  /// recorded by scripts/lay-out.sh), then the name:
  /// "http://127.0.0.1:8080/cgi-bin/zemtamemo.exe". 0; -10001 program is no
  /// program name; -10012 no "cgiurl" (or no instance); -3 out of memory.
  [[nodiscard]] static int GetProgramUrl(const char* program, CMSString* out);
  /// Such a record that holds a count ("maxformparts", ...): its decimal
  /// value when it is one from 0 to maximum, else fallback (also when the
  /// key is missing or empty, or without an instance).
  static long GetSettingCount(const char* key, long fallback, long maximum);
  /// true when "errlogfname" turned the trace log on (its name holds
  /// today's date).
  static bool IsTraceOn();
  ///@}

  /// @name Databases
  /// Where the database layer routes tables (cmsdb/).
  ///@{

  /// Table-name prefix -> common database file name; rebuilt on each call,
  /// owned by the instance; null on failure or without an instance.
  static CMSList* GetCommonTableMap();
  static const char* GetCommonDbName();  ///< the common file's name; null without an instance
  /// Table-name prefix -> the private database file name of userId (null
  /// or "": the current user); as GetCommonTableMap, null also when the
  /// name can't be made.
  static CMSList* GetPrivateTableMap(const char* userId);
  /// Whether the private table map sends the data table of tableId
  /// ("ZEMTA_TBL" + tableId) to the users' own files.
  static bool IsPrivateTable(const char* tableId);
  /// "zemtapri" + user id + ".db" (null or "": the current user): 0;
  /// -10012 without an instance; -10001 null out; -10011 no current user;
  /// -10016 a refused user id; -3.
  [[nodiscard]] static int GetPrivateDbName(const char* userId, CMSString* out);
  /// GetDbDir + GetPrivateDbName: the same codes.
  [[nodiscard]] static int GetPrivateDbPath(const char* userId, CMSString* out);
  /// GetDbDir + "zemtapri.db", the private database template: 0, -10012,
  /// -10001, -3.
  [[nodiscard]] static int GetPrivateDbTemplatePath(CMSString* out);
  ///@}

  /// @name Current user
  /// Set by the general request flow once the session user is
  /// authenticated; read by programs.
  ///@{

  /// Takes ownership of record (column name -> value, first column the id;
  /// null forgets the user) and opens the user's lock log: 0, or -10002
  /// (record deleted).
  [[nodiscard]] static int SetCurrentUser(CMSList* record);
  /// The current user's record (owned by the configuration) in *out: 0;
  /// -10011 none; -10001 null out.
  [[nodiscard]] static int GetCurrentUser(CMSList** out);
  /// The current user's id (the record's first value) in *out: 0; -10011
  /// none; -10001 null out.
  [[nodiscard]] static int GetCurrentUserId(const char** out);
  /// Keeps the session's scrambled password (at most 767 characters)
  /// unscrambled, in memory only: 0; -10002; -30 too long; -1 not a
  /// scrambled text (the password is then ""); -3.
  [[nodiscard]] static int SetCurrentPassword(const char* text);
  static const char* GetCurrentPassword();  ///< the plain password; null without an instance
  ///@}

  /// @name Pending error text
  /// The error log entries of the request (cmsbase/cmslog.h), hex-encoded;
  /// the framework writes them into the report of a failed request.
  ///@{

  static const char* GetErrorText();  ///< the entries so far; null without an instance
  static void ClearErrorText();       ///< forgets the entries
  /// Appends encoded error log text, creating the instance: 0, -3 or -10002.
  static int AppendErrorText(const char* text);
  ///@}

 private:
  static bool CheckUserId(const char* userId);  ///< IsUserId, logged when refused
  static CMSioObjApp* Instance();        ///< the instance, created when missing
  static CMSioObjApp* CurrentOrNull();   ///< the instance, or null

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
