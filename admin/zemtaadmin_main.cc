// zemtaadmin: the administrator's command (see admin/admincommand.h).
#include <cstdio>

#include "admin/admincommand.h"

int main(int argc, char** argv) {
  int status = AdminMain(argc, argv, stdout, stderr);
  // What was removed must reach the log of cron or the journal whole.
  if (fflush(stdout) != 0 && status == kAdminExitOk) status = kAdminExitFailed;
  return status;
}
