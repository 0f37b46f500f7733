// The entry point: one application object serves the request; the exit
// status is always 0, the client learns everything from standard output.
#include "zemtajsxml/cmsappjsxml.h"

int main(int argc, char** argv) {
  {
    CMSAppJsXml app;
    (void)app.Run(argc, argv);
  }
  return 0;
}
