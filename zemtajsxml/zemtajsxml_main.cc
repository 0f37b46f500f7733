// The entry point: as CGI one application object serves the request, as
// FastCGI one serves each request (cmsappcgi/cmsappmain.h).
#include "cmsapp/cmsappdbhooks.h"
#include "cmsappcgi/cmsappmain.h"
#include "zemtajsxml/cmsappjsxml.h"

// The program opens no database: none of the database layer, and no SQLite,
// is linked into it.
CMSAPP_WITHOUT_DATABASE

int main(int argc, char** argv) { return CMSRunProgram<CMSAppJsXml>(argc, argv); }
