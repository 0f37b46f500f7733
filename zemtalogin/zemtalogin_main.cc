// The entry point of the login program: one application object serves the
// request; the exit status is always 0, the client learns everything from
// standard output.
#include "zemtalogin/cmsapplogin.h"

int main(int argc, char** argv) {
  {
    CMSAppLogin app;
    (void)app.Run(argc, argv);
  }
  return 0;
}
