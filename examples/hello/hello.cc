// hello: a CGI program on zemta, built in a project of its own against the
// installed package (see CMakeLists.txt). It keeps CMSAppCgi's general
// request flow, which decodes the request, opens the database, makes the
// session's user the current user and attaches the user's private database;
// its Dispatch then greets the user and lists the user's memos (the table of
// the example program zemtamemo.exe) as an HTML page. A request without a
// session user gets the framework's message page for -10011.
#include "cmsappcgi/cmsappcgi.h"
#include "cmsappcgi/cmsappmain.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdbuser.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/htmlconv.h"

namespace {

// The memo table: a private table, kept in each user's own database file.
constexpr char kMemoTableId[] = "000000000021";
constexpr char kMemoTitleColumn[] = "COL000000001";

// A value of the current user's record, "" when it has none.
const char* UserValue(const CMSList* user, const char* column) {
  void* value = nullptr;
  return user->Find(column, &value) == 1 && value ? static_cast<const char*>(value) : "";
}

// Every text from the database goes to the page escaped.
void WriteEscaped(const char* text) { (void)HtmlEscape(nullptr, text, false, false); }

class HelloApp : public CMSAppCgi {
 public:
  HelloApp() {
    (void)programName_.SetText("hello.exe");
    SetHtmlErrorOutput(true);  // failures answer a message page, not XML
  }

  int Dispatch() override {
    CMSList* user = nullptr;
    int rc = CMSioObjApp::GetCurrentUser(&user);
    if (rc != 0) return rc;
    // The user's memos, newest first; the object is ours to delete.
    CMSdbData* memos = nullptr;
    rc = OpenTable(kMemoTableId, &memos, "ID desc", kAppObjPrivate);
    if (rc != 0) return rc;
    const int rows = memos->GetRowCount();
    const int title = rows > 0 ? memos->FindColumn(kMemoTitleColumn) : 0;
    if (title < 0) {
      CMS_ERROR_LOG(" ret=[%d] col=[%s]", title, kMemoTitleColumn);
      DeleteObjects(memos, nullptr, nullptr);
      return kErrTableLoad;
    }
    const char* name = UserValue(user, kDbUserNameColumn);
    if (!*name) name = UserValue(user, kDbUserLoginColumn);
    if (!*name) name = UserValue(user, kDbUserIdColumn);

    WriteHtmlHeader();
    WriteOut("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Hello</title></head>\n<body>\n");
    WriteOut("<h1 id=\"greeting\">Hello, ");
    WriteEscaped(name);
    WriteOut("</h1>\n<ul id=\"memos\">\n");
    for (int row = 1; row <= rows; ++row) {
      const char* value = nullptr;
      if (memos->GetValue(row, title, &value) != 0) value = "";
      WriteOut("<li>");
      WriteEscaped(value);
      WriteOut("</li>\n");
    }
    WriteOut("</ul>\n<p id=\"count\">%d memos</p>\n</body></html>\n", rows);
    DeleteObjects(memos, nullptr, nullptr);
    return 0;
  }
};

}  // namespace

// As CGI one application object serves the request, as FastCGI one serves
// each request (cmsappcgi/cmsappmain.h).
int main(int argc, char** argv) { return CMSRunProgram<HelloApp>(argc, argv); }
