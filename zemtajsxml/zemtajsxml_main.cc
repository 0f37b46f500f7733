// The entry point: one application object serves the request; the exit
// status is always 0, the client learns everything from standard output.
#include "cmsapp/cmsappdbhooks.h"
#include "zemtajsxml/cmsappjsxml.h"

// The program opens no database: none of the database layer, and no SQLite,
// is linked into it.
CMSAPP_WITHOUT_DATABASE

int main(int argc, char** argv) {
  {
    CMSAppJsXml app;
    (void)app.Run(argc, argv);
  }
  return 0;
}
