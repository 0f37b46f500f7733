// CMSAppCgi: the CGI application. It chooses the request's language, finds
// the program's directory, decodes the request into the parameter set (which
// it owns, upload temporary files included), reads the login session from the
// session cookie, picks the command, and answers every failure with the XML
// result document (or, for HTML programs, a message page) plus a report file.
// Programs derive from it and either replace Main or keep its general
// request flow: decode the request, open the database (CMSApp::Main),
// AuthenticateUser (the session's user must be in the user directory; it
// becomes the configuration's current user), AttachPrivateDatabase, then
// Dispatch, which such a program overrides to do its work through the
// table-object factories of CMSApp. OnNotAuthenticated decides what a
// request without a known user gets. Single-threaded.
#ifndef CMSAPPCGI_CMSAPPCGI_H
#define CMSAPPCGI_CMSAPPCGI_H

#include "cmsapp/cmsapp.h"
#include "cmsbase/cmsstring.h"
#include "tmcom/cgiparse.h"

class CMSdb;
class CMSioObjSession;

class CMSAppCgi : public CMSApp {
 public:
  static constexpr int kCommandMax = 32;

  CMSAppCgi();
  ~CMSAppCgi();

  // Nothing to do after Main: 0. Programs override it only to add a step
  // that runs once Main succeeded.
  [[nodiscard]] int AfterMain() override;
  [[nodiscard]] int Configure() override;
  [[nodiscard]] int GetProgramLocation(int argc, char** argv, char* dir, int size) override;
  // The general request flow: 0, 1 (finished), or the first failure.
  [[nodiscard]] int Main(int argc, char** argv) override;
  [[nodiscard]] int Terminate(int status) override;

  // Virtual slots 16 to 25, in this order.
  // Decodes the request (uploads into the share's tmp/), then the session
  // and the command: 0, a decoder failure mapped to -10111 to -10116 (or
  // -10040 when the disk refused an upload), -10117.
  [[nodiscard]] virtual int ParseInput(CMSString* userId, CMSString* password);
  [[nodiscard]] virtual int OutputError(int code, char pageArg, const char* pageArg1, const char* pageArg2);
  [[nodiscard]] virtual int PrepareRequest(CMSString* userId, CMSString* password);
  [[nodiscard]] virtual int SelectCommand();
  // 1 with the session's user id and scrambled password, 0 without a
  // session user (no cookie, no such session, or a user id that IsUserId
  // refuses), or an error. A session with a key (made by the login
  // program, cmsbase/cmssession.h) is one only with its key in the cookie
  // "zemtakey", given once, and only while it was used within the
  // setting "sessionidle" (minutes, default 60; 0: no limit); reading it
  // renews its time. Without these it is no session (0): the request
  // answers -10011 as for any forged or expired session.
  [[nodiscard]] virtual int ReadSession(CMSString* userId, CMSString* password);
  // Finds userId in the user directory through the open connection and
  // makes it the current user with the password: 0; -10011 no such user (or
  // no user id); -10021 the lookup failed; the configuration's codes.
  [[nodiscard]] virtual int AuthenticateUser(CMSString* userId, CMSString* password);
  // What a request gets when AuthenticateUser said -10011: -10011 (the
  // default: the error answer), 1 (go on without a user, attaching nothing),
  // 0 (finished, no answer written here).
  [[nodiscard]] virtual int OnNotAuthenticated();
  // The program's work once the user is known: 0 by default.
  [[nodiscard]] virtual int Dispatch();
  [[nodiscard]] virtual int RedirectToSelf(const char* query, const char* target);
  [[nodiscard]] virtual int ReparseQueryString(CMSString* userId, CMSString* password);

  const CgiParamSet& Params() const { return params_; }
  // The text value of request parameter name, the first of that name
  // ignoring case ("" when absent; an upload's value is the path of its
  // temporary file, never a text, and reads as "" too).
  const char* Param(const char* name) const;
  const char* GetCommand() const { return command_.GetText(); }
  const char* GetProgramFileName() const { return programName_.GetText(); }

  // HTML programs turn this on (in their constructor): every error is then
  // answered with a message page (CMSWnMessage) of the request's language
  // instead of the XML result document.
  void SetHtmlErrorOutput(bool on) { htmlErrors_ = on; }
  bool IsHtmlErrorOutput() const { return htmlErrors_; }

  // What the screens use of the application: the database connection (null
  // until Main opens it; still the application's), the error detail the
  // error output appends to its message, and the message flag text.
  CMSdb* GetDatabase() const { return db_; }
  CMSString* GetErrorDetail() { return &errorDetail_; }
  const char* GetMessageFlag() const { return messageFlag_.GetText(); }

 protected:
  CgiParamSet params_;
  CMSString command_;
  CMSString cookieEnv_;
  CMSString programName_;
  bool htmlErrors_;
  const char* fallbackLang_;

 private:
  // The cookie "zemtakey" as the request sent it, read once before "rssid"
  // replaces the cookie header: its value when sent exactly once.
  void ReadSessionKeyCookie();
  // Whether session, a keyed one, may be used by this request: its key
  // came, and it was used recently enough (then its time is renewed).
  bool AcceptKeyedSession(CMSioObjSession* session);

  CMSString sessionKey_;
  int sessionKeyCount_;
  bool sessionKeyRead_;
};

#endif
