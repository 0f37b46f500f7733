/*
 * Shows the text of a message code on an HTML page, using the CMSWn page flow. The constructor
 * fixes the page name, falling back to the warning page, and the stylesheet. OpenPage then looks
 * up the code's text and kind, moves the warning page to the confirmation or error page by kind,
 * and appends the message flag to the application's error detail. SetScreenVariables shows the
 * text and that detail, and on a confirmation also a cancel link. WriteBody writes a section of
 * its own before CMSWn's rest: on a confirmation, the request's parameters as hidden inputs;
 * otherwise it skips the detail block.
 */
#include "cmsappcgi/cmswnmessage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cmsappcgi/cmsappcgi.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "tmcom/cgiparse.h"
#include "tmcom/comhtmltemplate.h"
#include "tmcom/htmlconv.h"

// Logs under the source name "CMSWnMessage" with a fixed number for each step.
#define MSG_LOG(line, fmt, ...) CMS_ERROR_LOG_AT("CMSWnMessage", line, fmt, ##__VA_ARGS__)

namespace {

constexpr char kInputBegin[] = "<!--input_s-->";
constexpr char kInputEnd[] = "<!--input_e-->";
constexpr char kDetailBegin[] = "<!--dmsg_s";
constexpr char kDetailEnd[] = "<!--dmsg_e";
constexpr char kHistoryBack[] = "javascript:history.back();";

// A hidden input's name or value: numeric entities for the four markup
// characters, no line breaks. Null when out of memory.
char* HiddenText(const char* text) { return HtmlConvert(OrEmpty(text), false, false, false, false, true); }

}  // namespace

CMSWnMessage::CMSWnMessage(CMSAppCgi* app, int code, const char* pageName, const char* stylesheet)
    : CMSWn(app), code_(code) {
  (void)pageName_.SetText(pageName && *pageName ? pageName : kWarnPage);
  // A null stylesheet keeps the default that CMSWn starts with.
  if (stylesheet) (void)stylesheet_.SetText(stylesheet);
}

int CMSWnMessage::OpenPage() {
  int rc = CMSWn::OpenPage();
  if (rc != 0) {
    MSG_LOG(120, "");
    return rc;
  }
  if (!app_) {
    MSG_LOG(126, "");
    return kErrScreenNoApp;
  }
  // Fills text_ and kind_, which SetScreenVariables and the page choice below depend on.
  app_->LookupMessage(code_, &text_, &kind_, nullptr);
  // Only the default warning page is replaced. For example, kind 'E' selects the error page, and
  // any other kind stays on the warning page. rc is still 0 from the base OpenPage, so only a
  // failed SetText reaches the memory error.
  if (pageName_.Compare(kWarnPage) == 0) {
    char kind = GetKind();
    if (kind == 'C' || kind == 'c') {
      rc = pageName_.SetText(kConfirmPage);
    } else if (kind == 'E' || kind == 'P') {
      rc = pageName_.SetText(kErrorPage);
    }
    if (rc != 0) {
      MSG_LOG(212, " ret=[%d] errno=[%d]", rc, ENOMEM);
      return kErrScreenMemory;
    }
  } else {
    if (!renderer_) {
      MSG_LOG(217, "");
      return kErrScreenNoApp;
    }
    // A page the caller named keeps the case of its template text.
    renderer_->SetKeepCase(true);
  }
  const char* flag = app_->GetMessageFlag();
  // A flag "X" adds "[X]" to the error detail, which then appears in "msgadd".
  if (*flag) {
    CMSString* detail = app_->GetErrorDetail();
    if (detail->Append("[") != 0 || detail->Append(flag) != 0 || detail->Append("]") != 0) {
      MSG_LOG(230, " errno=[%d]", ENOMEM);
      return kErrScreenMemory;
    }
  }
  return 0;
}

int CMSWnMessage::SetScreenVariables() {
  if (!renderer_) {
    MSG_LOG(278, "");
    return kErrScreenNoApp;
  }
  if (!app_) {
    MSG_LOG(284, "");
    return kErrScreenNoApp;
  }
  int rc = renderer_->SetVariable("msg", text_.GetText(), 2);
  if (rc != 0) {
    MSG_LOG(292, " ret=[%d] arg[%s:%s]", rc, "msg", text_.GetText());
    return kErrScreenWrite;
  }
  const char* detail = app_->GetErrorDetail()->GetText();
  rc = renderer_->SetVariable("msgadd", detail, 2);
  if (rc != 0) {
    MSG_LOG(300, " ret=[%d] arg[%s:%s]", rc, "msgadd", detail);
    return kErrScreenWrite;
  }
  if (!IsConfirmation()) return 0;
  CMSString href;
  // Kind 'C' cancels to the command's page, using the URL-encoded address; any other confirmation
  // goes back in the browser's history.
  if (GetKind() == 'C') {
    if (CommandPageAddress(&href) != 0) {
      MSG_LOG(318, " errno=[%d]", ENOMEM);
      return kErrScreenMemory;
    }
  } else {
    (void)href.SetText(kHistoryBack);
  }
  // Mode 1 suits the double-quoted href attribute.
  rc = renderer_->SetVariable("cancelhref", href.GetText(), 1);
  if (rc != 0) {
    MSG_LOG(326, " ret=[%d] arg[%s:%s]", rc, "cancelhref", href.GetText());
    return kErrScreenWrite;
  }
  return 0;
}

int CMSWnMessage::WriteBody() {
  int rc = IsConfirmation() ? WriteHiddenInputs() : WriteDetailMessage();
  if (rc != 0) {
    MSG_LOG(393, "");
    return rc;
  }
  rc = CMSWn::WriteBody();
  if (rc != 0) {
    MSG_LOG(401, "");
    return rc;
  }
  return 0;
}

int CMSWnMessage::WriteHiddenInputs() {
  if (!renderer_) {
    MSG_LOG(435, "");
    return kErrScreenNoApp;
  }
  // The template is written up to the input start marker, and the hidden inputs follow it.
  renderer_->SetEndMarker(kInputBegin);
  int rc = renderer_->Render();
  if (rc != 0) {
    MSG_LOG(445, " ret=[%d]", rc);
    return kErrScreenWrite;
  }
  CgiParamSet none = {};
  // Without an application there are no parameters, so no inputs are written.
  const CgiParamSet& params = app_ ? app_->Params() : none;
  for (int i = 0; i < params.count; ++i) {
    const char* name = params.names[i];
    // An upload's value is the path of this request's temporary file, gone
    // when the request ends: nothing a second post could use.
    if (!name || (params.fileNames && params.fileNames[i]) || IsExcludedParameter(name)) continue;
    char* escapedName = HiddenText(name);
    char* escapedValue = escapedName ? HiddenText(params.values[i]) : nullptr;
    if (!escapedValue) {
      // errno is kept because free may change it before the log entry is written.
      int savedErrno = errno;
      free(escapedName);
      MSG_LOG(463, " errno=[%d]", savedErrno);
      return kErrScreenMemory;
    }
    WriteOut("<INPUT type=\"hidden\" name=\"%s\" value=\"%s\">\n", escapedName, escapedValue);
    free(escapedName);
    free(escapedValue);
  }
  // The rest resumes after the input end marker and runs to the end of the file, which
  // CMSWn::WriteBody's RenderSection writes.
  renderer_->SetBeginMarker(kInputEnd);
  renderer_->SetEndMarker(nullptr);
  return 0;
}

int CMSWnMessage::WriteDetailMessage() {
  if (!renderer_) {
    MSG_LOG(505, "");
    return kErrScreenNoApp;
  }
  renderer_->SetEndMarker(kDetailBegin);
  if (renderer_->Render() != 0) {
    MSG_LOG(515, "");
    return kErrScreenWrite;
  }
  // The pending error text stays off the page: it names installation
  // paths, SQL messages and request values, which are for the operator's
  // report file, not for whoever can make a request fail.
  renderer_->SetBeginMarker(kDetailEnd);
  renderer_->SetEndMarker(nullptr);
  return 0;
}

// By default no name is excluded, so every named parameter that is not an upload is repeated.
bool CMSWnMessage::IsExcludedParameter(const char* /*name*/) { return false; }
