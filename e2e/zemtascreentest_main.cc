// zemtascreentest: a CGI program for the browser tests of the screens, laid
// out beside zemtajsxml.exe by those tests only. It is an HTML program
// (errors as message pages) with three commands:
//
//   cmd=msg&code=N      ends the request with code N: the message page of N
//                       in the request's language (a code whose message kind
//                       is C or c gives the confirmation page, whose form
//                       re-posts the request); detail=TEXT becomes the
//                       error detail shown under the message
//   cmd=save&memo=TEXT  a form that changes data: ProcessForm stores TEXT in
//                       the share's "tmp/zemtascreentest.saved" and
//                       redirects to cmd=echo; refused from another site
//   cmd=echo, or any request with "zemtaconfirm" (the confirmation page's
//                       button): text/plain, one line per parameter,
//                       "name=value" with both URL-encoded
//
// Test code: it uses the standard library freely.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsappcgi/cmsappcgi.h"
#include "cmsappcgi/cmsappmain.h"
#include "cmsappcgi/cmswn.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "tmcom/cgiparse.h"

namespace {

constexpr char kSavedFile[] = "zemtascreentest.saved";

const char* ParamOrNull(const CgiParamSet& params, const char* name) {
  int i = cgiFindParam(name, params.count, params.names, params.values);
  return i >= 0 ? OrEmpty(params.values[i]) : nullptr;
}

// The form of cmd=save.
class SaveScreen : public CMSWn {
 public:
  using CMSWn::CMSWn;
  int Action(char* query, int size) override {
    const char* memo = ParamOrNull(GetApp()->Params(), "memo");
    char path[1024];
    snprintf(path, sizeof path, "%stmp/%s", OrEmpty(CMSioObjApp::GetShareDir()), kSavedFile);
    FILE* file = fopen(path, "w");
    if (!file) return kErrNoArg;
    fputs(OrEmpty(memo), file);
    fclose(file);
    snprintf(query, static_cast<size_t>(size), "cmd=echo&saved=1");
    return 0;
  }
};

class CMSAppScreenTest : public CMSAppCgi {
 public:
  CMSAppScreenTest() {
    (void)programName_.SetText("zemtascreentest.exe");
    SetHtmlErrorOutput(true);
  }
  int AfterMain() override { return 0; }

  int Main(int /*argc*/, char** /*argv*/) override {
    CMSString user;
    CMSString password;
    int rc = ParseInput(&user, &password);
    if (rc != 0) return rc;
    const char* detail = ParamOrNull(params_, "detail");
    if (detail) (void)errorDetail_.SetText(detail);
    if (ParamOrNull(params_, "zemtaconfirm") || strcmp(GetCommand(), "echo") == 0) return Echo();
    if (strcmp(GetCommand(), "save") == 0) {
      SaveScreen screen(this);
      return screen.ProcessForm();
    }
    const char* code = ParamOrNull(params_, "code");
    return code ? atoi(code) : kErrNoArg;
  }

 private:
  int Echo() {
    WriteOut("Content-Type: text/plain; charset=UTF-8\n\n");
    for (int i = 0; i < params_.count; ++i) {
      char* name = cgiUrlEncode(OrEmpty(params_.names[i]));
      char* value = cgiUrlEncode(OrEmpty(params_.values[i]));
      WriteOut("%s=%s\n", OrEmpty(name), OrEmpty(value));
      free(name);
      free(value);
    }
    return kFinished;
  }
};

}  // namespace

int main(int argc, char** argv) { return CMSRunProgram<CMSAppScreenTest>(argc, argv); }
