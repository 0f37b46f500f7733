// The entry point of the memo program: one application object serves the
// request; the exit status is always 0, the client learns everything from
// standard output.
#include "examples/memo/cmsappmemo.h"

int main(int argc, char** argv) {
  {
    CMSAppMemo app;
    (void)app.Run(argc, argv);
  }
  return 0;
}
