/// \file
/// CMSAppCgi, the CGI application every program derives from.
#ifndef CMSAPPCGI_CMSAPPCGI_H
#define CMSAPPCGI_CMSAPPCGI_H

#include "cmsapp/cmsapp.h"
#include "cmsbase/cmsstring.h"
#include "tmcom/cgiparse.h"

class CMSdb;
class CMSioObjSession;

/// The CGI application. It chooses the request's language, finds the
/// program's directory, decodes the request into the parameter set (which
/// it owns, upload temporary files included), reads the login session from
/// the session cookie, picks the command, and answers every failure with
/// the XML result document (or, for HTML programs, a message page) plus a
/// report file. Single-threaded.
///
/// Every hook has a working default: a program derives from it, sets its
/// program file name (programName_) in its constructor, and overrides what
/// it needs. It either keeps the general request flow of Main (decode the
/// request, open the database with CMSApp::Main, AuthenticateUser: the
/// session's user must be in the user directory and becomes the
/// configuration's current user; AttachPrivateDatabase; then Dispatch, which
/// such a program overrides to do its work through the table-object
/// factories of CMSApp), or replaces Main. OnNotAuthenticated decides what a
/// request without a known user gets.
///
/// Results follow CMSApp's convention: 0 success, 1 (kFinished) finished
/// without error, a negative code (cmsbase/cmserr.h) for a failure, which
/// Terminate answers through OutputError.
class CMSAppCgi : public CMSApp {
 public:
  CMSAppCgi();
  /// Releases the parameter set, deleting the request's upload temporary
  /// files.
  ~CMSAppCgi();

  /// @name Hooks
  ///@{

  /// Hook: a step after Main, called only when Main returned 0. Results as
  /// for Dispatch. Default: nothing to do, 0.
  [[nodiscard]] int AfterMain() override;
  /// Hook: the general request flow: ParseInput, CMSApp::Main (open the
  /// database), AuthenticateUser (on kErrNotAuth, OnNotAuthenticated:
  /// its 0 ends the flow with kFinished, its 1 goes on without a user, any
  /// other result is returned), AttachPrivateDatabase (its failure is
  /// logged and returned), then Dispatch's result. 0, 1 (finished) or the
  /// first failure. A program without login or database (zemtajsxml)
  /// replaces it and calls ParseInput itself.
  [[nodiscard]] int Main(int argc, char** argv) override;
  ///@}

  /// @name Services
  ///@{

  static constexpr int kCommandMax = 32;  ///< the longest command, in bytes; a longer "cmd" or "pg" is cut

  /// The decoded request (count, and parallel arrays of names, values,
  /// upload file names and content types; tmcom/cgiparse.h), filled by
  /// ParseInput. It stays the application's until its destruction.
  const CgiParamSet& Params() const { return params_; }
  /// The text value of request parameter name, the first of that name
  /// ignoring case ("" when absent; an upload's value is the path of its
  /// temporary file, never a text, and reads as "" too). The text belongs
  /// to the parameter set.
  const char* Param(const char* name) const;
  /// The request's command: the first non-empty "cmd", else the last "pg",
  /// at most kCommandMax bytes; "" when none (never null).
  const char* GetCommand() const { return command_.GetText(); }
  /// The program's file name without directory ("hello.exe"): the one the
  /// constructor set until GetProgramLocation replaces it (never null).
  const char* GetProgramFileName() const { return programName_.GetText(); }

  /// HTML programs turn this on (in their constructor): every error is
  /// then answered with a message page (CMSWnMessage) of the request's
  /// language instead of the XML result document.
  void SetHtmlErrorOutput(bool on) { htmlErrors_ = on; }
  /// Whether errors are answered with a message page (SetHtmlErrorOutput).
  bool IsHtmlErrorOutput() const { return htmlErrors_; }

  /// The database connection: null until CMSApp::Main opens it; it stays
  /// the application's.
  CMSdb* GetDatabase() const { return db_; }
  /// The error detail: text the error answer appends, on a line of its
  /// own, to the message of the failure. Never null; the application's.
  CMSString* GetErrorDetail() { return &errorDetail_; }
  ///@}

  /// @name Internals
  ///@{

  /// The message flag text ("" when unset, never null); a message page
  /// appends it to the error detail.
  const char* GetMessageFlag() const { return messageFlag_.GetText(); }

  /// Chooses the language: the values of the cookie "lang" in order (the
  /// first one accepted; none: kErrLang, -10100), else the share's
  /// "deflang" file, else HTTP_ACCEPT_LANGUAGE (refused: kErrAcceptLang,
  /// -10101); then CMSApp::Configure, and when the chosen language's
  /// resources can't be loaded, "ja" and CMSApp::Configure once more. 0 or
  /// the failure (logged).
  [[nodiscard]] int Configure() override;
  /// The program's directory from SCRIPT_FILENAME, else the absolute path
  /// of argv[0], into dir (at most size - 2 bytes and the NUL); its file
  /// name becomes the program file name. 0, or the failure of storing the
  /// name (out of memory).
  [[nodiscard]] int GetProgramLocation(int argc, char** argv, char* dir, int size) override;
  /// CMSApp::Terminate (commit or roll back), then OutputError with the
  /// status (or, for status 0, the commit's failure), then the pending
  /// error code and the last database error are reset. Returns
  /// CMSApp::Terminate's result: 0 or kErrCommit (-10024).
  [[nodiscard]] int Terminate(int status) final;

  /// Decodes the request (uploads into the share's "tmp/"), then the
  /// session and the command (PrepareRequest; ReparseQueryString when no
  /// session user was found). userId and password receive the session's
  /// user. 0; a decoder failure mapped to kErrBodyEnded (-10111),
  /// kErrNoLength (-10112), kErrBodyRead (-10113), kErrShortRead (-10114),
  /// kErrMultipart (-10115), kErrDiskFull (-10040: the disk refused an
  /// upload), kErrTooManyParts (-10118), kErrTooManyFiles (-10119) or
  /// kErrDecode (-10116, any other); kErrAfterDecode (-10117) when the
  /// session or command step failed. Failures are logged.
  [[nodiscard]] virtual int ParseInput(CMSString* userId, CMSString* password) final;
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: the error answer, called by Terminate for every non-zero status.
  /// Code 0 writes nothing. The code shown is the pending error code, else
  /// the last database error, else code. HTML programs get a message page
  /// (CMSWnMessage: pageArg1 the page name or null, pageArg2 the stylesheet
  /// or null, pageArg non-zero sends it as a download); others the XML
  /// result document with the message of the code and the error detail.
  /// When the response had begun already, its end says the failure in its
  /// own markup instead. A negative code shown also writes the request's
  /// report file. 0, or the message page's failure (a plain-text answer
  /// was written then). Override only to choose another page for a code
  /// and call CMSAppCgi::OutputError.
  [[nodiscard]] virtual int OutputError(int code, char pageArg, const char* pageArg1, const char* pageArg2);
  ///@}

  /// @name Internals
  ///@{

  /// The session and the command of a decoded request: the parameter
  /// "rssid", when not empty, replaces the request's cookie header with
  /// "zemtasid=<value>;"; then ReadSession and SelectCommand. Returns
  /// SelectCommand's failure, else ReadSession's result: 1 session user,
  /// 0 none, or a code; kErrNoMemory (-10002) when the header could not be
  /// replaced.
  [[nodiscard]] virtual int PrepareRequest(CMSString* userId, CMSString* password) final;
  /// Takes the command from the first non-empty "cmd" parameter, else the
  /// last "pg" (ignoring case), cut to kCommandMax bytes; a command already
  /// taken stays. 0, or kErrNoMemory (-10002, logged) or the storing
  /// failure of "pg".
  [[nodiscard]] virtual int SelectCommand();
  /// 1 with the session's user id and scrambled password, 0 without a
  /// session user (no cookie, no such session, a doubled session cookie, or
  /// a user id that IsUserId refuses), or an error: -1 out of memory
  /// reading the cookie, the session's read or storing failure. A session
  /// with a key (made by the login program, cmsbase/cmssession.h) is one
  /// only with its key in the cookie "zemtakey", given once, and only while
  /// it was used within the setting "sessionidle" (minutes, default 60; 0:
  /// no limit); reading it renews its time. Without these it is no session
  /// (0): the request answers -10011 as for any forged or expired session.
  [[nodiscard]] virtual int ReadSession(CMSString* userId, CMSString* password);
  /// Finds userId in the user directory through the open connection and
  /// makes it the current user with the password: 0; kErrNotAuth (-10011:
  /// no user id, one IsUserId refuses, or no such user); kErrTableLoad
  /// (-10021: the lookup failed, or no database part is linked); the
  /// configuration's codes. Failures are logged.
  [[nodiscard]] virtual int AuthenticateUser(CMSString* userId, CMSString* password);
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: what a request gets when AuthenticateUser said kErrNotAuth (no
  /// session, or an unknown user): kErrNotAuth (the default: the error
  /// answer), 1 (go on without a user: nothing is attached, Dispatch runs),
  /// 0 (finished: Main returns kFinished, and nothing is written here).
  [[nodiscard]] virtual int OnNotAuthenticated();
  /// Hook: the program's work in the general request flow, once the user is
  /// known and the private database attached. 0 done (commit); 1 done,
  /// nothing more (commit, no error answer); a positive code other than 1:
  /// a message for the user (rollback, message page, no report file);
  /// negative: a failure (rollback, error answer, report file). Default: 0,
  /// nothing written.
  [[nodiscard]] virtual int Dispatch();
  ///@}

  /// @name Services
  ///@{

  /// Writes a 302 redirect to target with query appended ("prog.exe?" and
  /// "a=1" give "prog.exe?a=1"; "prog.exe" gives "prog.exe&a=1"; an empty
  /// target "?a=1"), made absolute for the web servers that need it. query
  /// and target may be null. Always 0.
  [[nodiscard]] virtual int RedirectToSelf(const char* query, const char* target);
  ///@}

  /// @name Internals
  ///@{

  /// The second pass of ParseInput for a multipart form whose URL carries
  /// parameters: with no command yet, the query string's parameters are
  /// merged into the set (same name: the query's value); with a command
  /// from the body, only "rssid" is taken. Then PrepareRequest again. 0
  /// when there is nothing to do, kErrNoMemory (-10002, logged), or
  /// PrepareRequest's result (which ParseInput ignores).
  [[nodiscard]] virtual int ReparseQueryString(CMSString* userId, CMSString* password) final;
  ///@}

 protected:
  /// @name Services
  ///@{

  CgiParamSet params_;  ///< the decoded request; read it through Params() or Param()
  ///@}

  /// @name Internals
  ///@{

  CMSString command_;  ///< the command (GetCommand)
  ///@}

  /// @name Services
  ///@{

  /// The program's file name ("hello.exe"): a program sets it in its
  /// constructor; GetProgramLocation replaces it with the running file's.
  CMSString programName_;
  ///@}

 private:
  // The cookie "zemtakey" as the request sent it, read once before "rssid"
  // replaces the cookie header: its value when sent exactly once.
  void ReadSessionKeyCookie();
  // Whether session, a keyed one, may be used by this request: its key
  // came, and it was used recently enough (then its time is renewed).
  bool AcceptKeyedSession(CMSioObjSession* session);

  CMSString cookieEnv_;  // "HTTP_COOKIE=zemtasid=<rssid>;" once placed in the environment
  bool htmlErrors_;
  const char* fallbackLang_;  // "ja"
  CMSString sessionKey_;
  int sessionKeyCount_;
  bool sessionKeyRead_;
};

#endif
