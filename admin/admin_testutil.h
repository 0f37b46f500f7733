// Helpers of the zemtaadmin tests: the command line run in the test's own
// process, with what it says on each stream.
#ifndef ADMIN_ADMIN_TESTUTIL_H
#define ADMIN_ADMIN_TESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "admin/admincommand.h"
#include "testutil/testutil.h"

namespace admintest {

// Runs "zemtaadmin ARGS..." through AdminMain.
inline testutil::ProgramResult RunAdmin(std::vector<std::string> args) {
  args.insert(args.begin(), "zemtaadmin");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  FILE* out = open_memstream(&outText, &outSize);
  FILE* err = open_memstream(&errText, &errSize);
  testutil::ProgramResult r;
  r.status = AdminMain(static_cast<int>(args.size()), argv.data(), out, err);
  fclose(out);
  fclose(err);
  r.out.assign(outText, outSize);
  r.err.assign(errText, errSize);
  free(outText);
  free(errText);
  return r;
}

}  // namespace admintest

#endif
