// CMSWnMessage: the screen that shows a warning, an error or a confirmation
// as an HTML page. The text is the message of a code in the language's
// "message" file ("code=K,text"); its kind letter K chooses the page when
// the caller gives none: "zemtamsgerr.html" for E and P, "zemtamsgconfirm.html"
// for C and c, "zemtamsgwarn.html" otherwise. The page sees the variables of
// CMSWn and "msg" (the message), "msgadd" (the application's error detail)
// and, on confirmation pages, "cancelhref". A confirmation page re-posts the
// whole request through hidden inputs written between "<!--input_s-->" and
// "<!--input_e-->"; other pages skip their "<!--dmsg_s" ... "<!--dmsg_e"
// lines. CMSAppCgi::OutputError builds one for every error of an HTML
// program. Same ownership as CMSWn; error log entries name "CMSWnMessage".
//
// Escaping: "msg" and "msgadd" are page text (mode 2: entities, "<BR>" line
// breaks, "&nbsp;" blanks); "cancelhref" is a double-quoted attribute value
// (mode 1) whose command part is URL-encoded, so the request can't make it a
// "javascript:" address; hidden inputs write names and values with numeric
// entities. The collected error log entries (paths, SQL messages, request
// values) are never shown to the user: they go to the request's report file.
#ifndef CMSAPPCGI_CMSWNMESSAGE_H
#define CMSAPPCGI_CMSWNMESSAGE_H

#include "cmsappcgi/cmswn.h"
#include "cmsbase/cmsstring.h"

class CMSWnMessage : public CMSWn {
 public:
  static constexpr char kWarnPage[] = "zemtamsgwarn.html";
  static constexpr char kErrorPage[] = "zemtamsgerr.html";
  static constexpr char kConfirmPage[] = "zemtamsgconfirm.html";

  // pageName null: the page by kind letter; stylesheet null: CMSWn's.
  CMSWnMessage(CMSAppCgi* app, int code, const char* pageName, const char* stylesheet);

  // Looks the message up and chooses the page. A page given by the caller
  // keeps its own tag case (only upper-case tags are refilled).
  [[nodiscard]] int OpenPage() override;
  [[nodiscard]] int SetScreenVariables() override;
  // Hidden inputs (confirmation) or the detail section, then the rest.
  [[nodiscard]] int WriteBody() override;

  // Virtual slots 22 to 24.
  // The template up to "<!--input_s-->", one hidden INPUT per request
  // parameter (uploads left out: their value is a temporary file of this
  // request), and the next section from "<!--input_e-->" on.
  [[nodiscard]] virtual int WriteHiddenInputs();
  // The template up to "<!--dmsg_s"; the next section starts after
  // "<!--dmsg_e". The lines between them stand for the error details,
  // which a page does not show.
  [[nodiscard]] virtual int WriteDetailMessage();
  // Hook: true keeps the parameter out of the hidden inputs.
  virtual bool IsExcludedParameter(const char* name);

  int GetCode() const { return code_; }
  const char* GetMessageText() const { return text_.GetText(); }
  // The kind letter ('\0' when the message has none); valid after OpenPage.
  char GetKind() const { return kind_.GetText()[0]; }

 private:
  bool IsConfirmation() const { return GetKind() == 'C' || GetKind() == 'c'; }

  int code_;
  CMSString text_;
  CMSString kind_;
};

#endif
