// Sections: construction; the page sequence (BuildPage and its steps); the
// head (META, LINK, standard variables); body and renderer; the form flow
// and redirects.
#include "cmsappcgi/cmswn.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "cmsappcgi/cmsappcgi.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdb.h"
#include "tmcom/cgiparse.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/cgiorigin.h"
#include "tmcom/comhtmltemplate.h"

// Every entry of this class names the screen and a fixed line, so that a
// report reads the same whichever screen failed.
#define WN_LOG(line, fmt, ...) CMS_ERROR_LOG_AT("CMSWn", line, fmt, ##__VA_ARGS__)

namespace {

constexpr char kMetaBegin[] = "<!--meta_s-->";
constexpr char kMetaEnd[] = "<!--meta_e-->";
constexpr char kCssBegin[] = "<!--css_s-->";
constexpr char kCssEnd[] = "<!--css_e-->";
constexpr char kMainProgram[] = "zemtaconfig.exe";
constexpr char kCharset[] = "UTF-8";
constexpr int kEscapedMode = 1;  // SetVariable mode: HTML entities

const char* ProductName() {
  const char* name = CMSioObjApp::GetResource("verproduct");
  return name ? name : CMSWn::kDefaultProductName;
}

const char* Version() {
  const char* version = CMSioObjApp::GetResource("version");
  return version && *version ? version : CMSWn::kDefaultVersion;
}

}  // namespace

CMSWn::CMSWn(CMSAppCgi* app) : app_(app), renderer_(nullptr), download_(false) {
  (void)stylesheet_.SetText(kDefaultStylesheet);
}

CMSWn::~CMSWn() { ReleaseRenderer(); }

// --- The page sequence ---

int CMSWn::Show() {
  int rc = BuildPage();
  if (rc != 0) {
    WN_LOG(1031, "");
    return rc;
  }
  return 0;
}

int CMSWn::CheckRequest() { return 0; }

int CMSWn::ClosePage() {
  ReleaseRenderer();
  return 0;
}

int CMSWn::BuildPage() {
  static constexpr struct {
    int (CMSWn::*run)();
    int line;
  } kSteps[] = {
      {&CMSWn::CheckRequest, 150}, {&CMSWn::OpenPage, 158},           {&CMSWn::SetTemplate, 203},
      {&CMSWn::WriteHead, 211},    {&CMSWn::SetScreenVariables, 221}, {&CMSWn::WriteBody, 229},
  };
  for (const auto& step : kSteps) {
    int rc = (this->*step.run)();
    if (rc != 0) {
      WN_LOG(step.line, "");
      (void)ClosePage();
      return rc;
    }
  }
  int rc = ClosePage();
  if (rc != 0) {
    WN_LOG(237, "");
    return rc;
  }
  return 0;
}

int CMSWn::OpenPage() {
  int rc = CreateRenderer();
  if (rc != 0) {
    WN_LOG(270, " ret=[%d]", rc);
    return rc;
  }
  return 0;
}

int CMSWn::SetTemplate() {
  if (!renderer_) {
    WN_LOG(812, "");
    return kErrScreenNoApp;
  }
  CMSString path;
  Format(&path, "%s%s/%s", OrEmpty(CMSioObjApp::GetPageDir()), OrEmpty(CMSioObjApp::GetLang()),
         pageName_.GetText());
  if (path.IsEmpty()) {
    WN_LOG(814, " errno=[%d]", ENOMEM);
    return kErrScreenMemory;
  }
  int rc = renderer_->SetFile(path.GetText());
  if (rc != 0) return rc;
  // The renderer reads the file at the first section, after the HTTP header
  // is out; a template that can't be opened is found here, while the caller
  // can still answer in plain text.
  int fd = open(path.GetText(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int savedErrno = errno;
    WN_LOG(820, " ret=[%d] errno=[%d] html=[%s]", kErrScreenWrite, savedErrno, path.GetText());
    return kErrScreenWrite;
  }
  close(fd);
  return 0;
}

// --- The head ---

int CMSWn::WriteHead() {
  static constexpr struct {
    int (CMSWn::*run)();
    int line;
  } kSteps[] = {
      {&CMSWn::WriteMeta, 304},
      {&CMSWn::WriteStylesheet, 311},
      {&CMSWn::SetStandardVariables, 318},
      {&CMSWn::SetPageVariables, 325},
  };
  for (const auto& step : kSteps) {
    int rc = (this->*step.run)();
    if (rc != 0) {
      WN_LOG(step.line, "");
      return rc;
    }
  }
  return 0;
}

int CMSWn::WriteMeta() {
  if (!renderer_) {
    WN_LOG(356, "");
    return kErrScreenNoApp;
  }
  const char* productName = ProductName();
  int rc = renderer_->SetVariable("aname", productName, 1);
  if (rc != 0) {
    WN_LOG(360, " ret=[%d] arg[%s:%s]", rc, "aname", productName);
    return kErrScreenWrite;
  }
  renderer_->SetEndMarker(kMetaBegin);
  rc = WriteHttpHeader();
  if (rc != 0) return rc;
  rc = renderer_->Render();
  if (rc != 0) {
    WN_LOG(378, " ret=[%d] html=[%s]", rc, pageName_.GetText());
    return kErrScreenWrite;
  }
  WriteOut("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=%s\">\n", kCharset);
  renderer_->SetBeginMarker(kMetaEnd);
  renderer_->SetEndMarker(nullptr);
  return 0;
}

int CMSWn::WriteHttpHeader() {
  // A page made for a logged-in user shows that user's data: no cache may
  // keep it, and the back button after a logout brings none of it back.
  CMSList* user = nullptr;
  if (CMSioObjApp::GetCurrentUser(&user) == 0) WriteNoStoreHeader();
  return download_ ? WriteDownloadHeaders("text/html", pageName_.GetText()) : WriteHtmlHeader();
}

int CMSWn::WriteStylesheet() {
  if (stylesheet_.IsEmpty()) return 0;
  if (!renderer_) {
    WN_LOG(452, "");
    return kErrScreenNoApp;
  }
  renderer_->SetEndMarker(kCssBegin);
  int rc = renderer_->Render();
  if (rc != 0) {
    WN_LOG(465, " ret=[%d]", rc);
    return kErrScreenWrite;
  }
  // The document root and the stylesheet name are the installation's and
  // the program's own, never the request's.
  WriteOut("<LINK type=\"text/css\" rel=\"StyleSheet\" href=\"%scss/%s\">\n",
           OrEmpty(CMSioObjApp::GetDocRoot()), stylesheet_.GetText());
  renderer_->SetBeginMarker(kCssEnd);
  renderer_->SetEndMarker(nullptr);
  return 0;
}

int CMSWn::SetStandardVariables() {
  if (!renderer_ || !app_) {
    WN_LOG(506, "");
    return kErrScreenNoApp;
  }
  const char* program = app_->GetProgramFileName();
  // Mode 0 only for the installation's own values; the language comes from
  // a cookie and the command from the request.
  const struct {
    const char* name;
    const char* value;
    int mode;
    int line;
  } variables[] = {
      {"form", program, 0, 519},
      {"cginm", program, 0, 527},
      {"docroot", OrEmpty(CMSioObjApp::GetDocRoot()), 0, 535},
      {"lang", OrEmpty(CMSioObjApp::GetLang()), 1, 543},
      {"cginmmain", kMainProgram, 0, 551},
      {"cmd", app_->GetCommand(), 1, 559},
      {"ver", Version(), 1, 571},
      {"aname", ProductName(), 1, 583},
      {"copyright", kCopyright, 1, 591},
  };
  for (const auto& v : variables) {
    int rc = renderer_->SetVariable(v.name, v.value, v.mode);
    if (rc != 0) {
      WN_LOG(v.line, " ret=[%d] arg[%s:%s]", rc, v.name, v.value);
      return kErrScreenWrite;
    }
  }
  return 0;
}

int CMSWn::SetPageVariables() { return 0; }

int CMSWn::SetScreenVariables() { return 0; }

// --- Body and renderer ---

int CMSWn::WriteBody() {
  int rc = RenderSection();
  if (rc != 0) {
    WN_LOG(713, "");
    return rc;
  }
  return 0;
}

int CMSWn::RenderSection() {
  if (!renderer_) {
    WN_LOG(742, "");
    return kErrScreenNoApp;
  }
  int rc = renderer_->Render();
  if (rc != 0) {
    WN_LOG(749, " ret=[%d]", rc);
    return kErrScreenWrite;
  }
  return 0;
}

int CMSWn::CreateRenderer() {
  if (renderer_) return 0;
  renderer_ = new (std::nothrow) comHtmlTemplate();
  if (!renderer_) {
    int savedErrno = errno;
    WN_LOG(779, " errno=[%d]", savedErrno);
    return kErrScreenMemory;
  }
  return 0;
}

void CMSWn::ReleaseRenderer() {
  delete renderer_;
  renderer_ = nullptr;
}

// --- The form flow and redirects ---

int CMSWn::ProcessForm() {
  // A page of another origin (another site, or another port or host of this
  // one) can make the user's browser post here with the user's session
  // cookie; such a request runs nothing.
  if (cgiIsCrossOriginRequest()) {
    WN_LOG(850, " ret=[%d] site=[%s] origin=[%s] host=[%s] scheme=[%s]", kErrCrossOrigin,
           EnvOrEmpty("HTTP_SEC_FETCH_SITE"), EnvOrEmpty("HTTP_ORIGIN"), EnvOrEmpty("HTTP_HOST"),
           cgiRequestScheme());
    return kErrCrossOrigin;
  }
  int rc = CheckRequest();
  if (rc != 0) {
    WN_LOG(854, "");
    return rc;
  }
  char query[kQuerySize] = "";
  int r = Action(query, kQuerySize);
  if (r < 0) {
    WN_LOG(862, "");
    (void)ClosePage();
    return r;
  }
  query[kQuerySize - 1] = '\0';
  CMSdb* db = app_ ? app_->GetDatabase() : nullptr;
  if (db) {
    rc = db->Commit();
    if (rc != 0) {
      WN_LOG(875, " ret=[%d] db=[%d:%s]", rc, db->GetErrorCode(), OrEmpty(db->GetErrorMessage()));
      (void)ClosePage();
      return kErrCommit;
    }
  }
  if (r == 1) {
    rc = RedirectToPage(query);
  } else if (r == 0) {
    rc = RedirectToScript(query);
  } else {
    WN_LOG(894, "");
    (void)ClosePage();
    return r;
  }
  if (rc != 0) {
    (void)ClosePage();
    return rc;
  }
  rc = ClosePage();
  if (rc != 0) {
    WN_LOG(902, "");
    return rc;
  }
  return 0;
}

int CMSWn::Action(char* query, int size) {
  if (query && size > 0) query[0] = '\0';
  return 0;
}

int CMSWn::RenderBetween(const char* begin, const char* end) {
  if (!renderer_) {
    WN_LOG(1110, "");
    return kErrScreenNoApp;
  }
  if (begin) (void)renderer_->SetBeginMarker(begin);
  (void)renderer_->SetEndMarker(end);
  return RenderSection();
}

int CMSWn::SetEscapedVariable(const char* name, const char* value) {
  if (!renderer_) {
    WN_LOG(1120, "");
    return kErrScreenNoApp;
  }
  (void)renderer_->RemoveVariables(name);
  int rc = renderer_->SetVariable(name, value, kEscapedMode);
  if (rc != 0) {
    WN_LOG(1125, " ret=[%d] arg[%s]", rc, OrEmpty(name));
    return kErrScreenWrite;
  }
  return 0;
}

int CMSWn::CommandPageAddress(CMSString* out) const {
  char* command = cgiUrlEncode(app_ ? app_->GetCommand() : "");
  if (!command) return kErrScreenMemory;
  Format(out, "%s?%s=%s", app_ ? app_->GetProgramFileName() : "", "pg", command);
  free(command);
  return out->IsEmpty() ? kErrScreenMemory : 0;
}

int CMSWn::RedirectToPage(const char* query) {
  if (!app_) {
    WN_LOG(925, " ret=[%d]", kErrScreenNoApp);
    return kErrScreenNoApp;
  }
  CMSString target;
  if (CommandPageAddress(&target) != 0) {
    WN_LOG(931, " errno=[%d]", ENOMEM);
    return kErrScreenMemory;
  }
  return app_->RedirectToSelf(query, target.GetText());
}

int CMSWn::RedirectToScript(const char* query) {
  if (!app_) {
    WN_LOG(945, " ret=[%d]", kErrScreenNoApp);
    return kErrScreenNoApp;
  }
  CMSString target;
  Format(&target, "%s?", app_->GetProgramFileName());
  return app_->RedirectToSelf(query, target.GetText());
}

int CMSWn::WriteEmptyOption() {
  const char* text = app_ ? CMSioObjApp::GetResource("comselect") : nullptr;
  WriteOut("<OPTION value=\"\">%s\n", OrEmpty(text));
  return 0;
}
