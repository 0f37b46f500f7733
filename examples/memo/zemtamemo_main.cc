// The entry point of the memo program: as CGI one application object
// serves the request, as FastCGI one serves each request
// (cmsappcgi/cmsappmain.h).
#include "cmsappcgi/cmsappmain.h"
#include "examples/memo/cmsappmemo.h"

int main(int argc, char** argv) { return CMSRunProgram<CMSAppMemo>(argc, argv); }
