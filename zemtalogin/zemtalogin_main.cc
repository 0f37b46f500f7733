// The entry point of the login program: as CGI one application object
// serves the request, as FastCGI one serves each request
// (cmsappcgi/cmsappmain.h).
#include "cmsappcgi/cmsappmain.h"
#include "zemtalogin/cmsapplogin.h"

int main(int argc, char** argv) { return CMSRunProgram<CMSAppLogin>(argc, argv); }
