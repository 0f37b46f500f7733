/// \file
/// CMSWnMessage, the message page.
#ifndef CMSAPPCGI_CMSWNMESSAGE_H
#define CMSAPPCGI_CMSWNMESSAGE_H

#include "cmsappcgi/cmswn.h"
#include "cmsbase/cmsstring.h"

/// The screen that shows a warning, an error or a confirmation
/// as an HTML page. The text is the message of a code in the language's
/// "message" file ("code=K,text"); its kind letter K chooses the page when
/// the caller gives none: "zemtamsgerr.html" for E and P, "zemtamsgconfirm.html"
/// for C and c, "zemtamsgwarn.html" otherwise. The page sees the variables of
/// CMSWn and "msg" (the message), "msgadd" (the application's error detail)
/// and, on confirmation pages, "cancelhref". A confirmation page re-posts the
/// whole request through hidden inputs written between "<!--input_s-->" and
/// "<!--input_e-->"; other pages skip their "<!--dmsg_s" ... "<!--dmsg_e"
/// lines. CMSAppCgi::OutputError builds one for every error of an HTML
/// program. Same ownership as CMSWn; error log entries name "CMSWnMessage".
///
/// Escaping: "msg" and "msgadd" are page text (mode 2: entities, "<BR>" line
/// breaks, "&nbsp;" blanks); "cancelhref" is a double-quoted attribute value
/// (mode 1) whose command part is URL-encoded, so the request can't make it a
/// "javascript:" address; hidden inputs write names and values with numeric
/// entities. The collected error log entries (paths, SQL messages, request
/// values) are never shown to the user: they go to the request's report file.
class CMSWnMessage : public CMSWn {
 public:
  /// @name Services
  ///@{

  static constexpr char kWarnPage[] = "zemtamsgwarn.html";  ///< the page of a message without kind E, P, C or c
  static constexpr char kErrorPage[] = "zemtamsgerr.html";  ///< the page of kinds E and P
  static constexpr char kConfirmPage[] = "zemtamsgconfirm.html";  ///< the page of kinds C and c

  /// The page of code's message for app (not owned). pageName null or "":
  /// the page by kind letter; stylesheet null: CMSWn's default. Show writes
  /// it.
  CMSWnMessage(CMSAppCgi* app, int code, const char* pageName, const char* stylesheet);

  /// The code whose message the page shows.
  int GetCode() const { return code_; }
  /// The message text ("" before OpenPage; never null).
  const char* GetMessageText() const { return text_.GetText(); }
  /// The kind letter ('\0' when the message has none); valid after OpenPage.
  char GetKind() const { return kind_.GetText()[0]; }
  ///@}

  /// @name Internals
  /// CMSWn's steps as a message page takes them.
  ///@{

  /// CMSWn's, then looks the message up and chooses the page. A page given
  /// by the caller keeps its own tag case (only upper-case tags are
  /// refilled). The message flag text, when set, is appended to the
  /// application's error detail in brackets. 0, kErrScreenNoApp or
  /// kErrScreenMemory (logged).
  [[nodiscard]] int OpenPage() override;
  /// "msg", "msgadd" and, on confirmation pages, "cancelhref": 0,
  /// kErrScreenNoApp, kErrScreenMemory or kErrScreenWrite (logged).
  [[nodiscard]] int SetScreenVariables() override;
  /// Hidden inputs (confirmation) or the detail section, then the rest:
  /// 0 or the first failure (logged).
  [[nodiscard]] int WriteBody() override;

  /// The template up to "<!--input_s-->", one hidden INPUT per request
  /// parameter (uploads and IsExcludedParameter's left out), and the next
  /// section from "<!--input_e-->" on. 0, kErrScreenNoApp, kErrScreenWrite
  /// or kErrScreenMemory (logged).
  [[nodiscard]] virtual int WriteHiddenInputs();
  /// The template up to "<!--dmsg_s"; the next section starts after
  /// "<!--dmsg_e". The lines between them stand for the error details,
  /// which a page does not show. 0, kErrScreenNoApp or kErrScreenWrite
  /// (logged).
  [[nodiscard]] virtual int WriteDetailMessage();
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: true keeps the parameter name out of the hidden inputs of a
  /// confirmation page. Default: false.
  virtual bool IsExcludedParameter(const char* name);
  ///@}

 private:
  bool IsConfirmation() const { return GetKind() == 'C' || GetKind() == 'c'; }

  int code_;
  CMSString text_;
  CMSString kind_;
};

#endif
