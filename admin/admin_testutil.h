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

// The built command, run as an administrator runs it.
inline std::string AdminExecutable() { return testutil::BinaryDir() + "/admin/zemtaadmin"; }

// An installation for the user sub-commands: PROGRAM_DIR with an empty
// configuration and the database files made by create-db (in the share's
// db/).
class Installation {
 public:
  Installation() {
    EXPECT_TRUE(testutil::MakeDirs(program() + "/zemtadata"));
    testutil::WriteFile(program() + "/zemtadata/app", "");
  }
  std::string root() const { return dir_.path(); }
  std::string program() const { return dir_ / "cgi"; }
  std::string share() const { return program() + "/zemtadata/share/"; }
  std::string db() const { return share() + "db/"; }
  std::string common() const { return db() + "zemtacom.db"; }
  std::string privateFile(const std::string& id) const { return db() + "zemtapri" + id + ".db"; }
  // create-db, in this process: its exit status.
  int Create() const { return RunAdmin({"create-db", program()}).status; }
  // add-user with options, in this process: the new id, or "" (a failure
  // also fails the test).
  std::string AddUser(std::vector<std::string> options = {}) const {
    options.insert(options.begin(), "add-user");
    options.push_back(program());
    testutil::ProgramResult r = RunAdmin(options);
    EXPECT_EQ(r.status, kAdminExitOk) << r.err;
    return r.status == kAdminExitOk && r.out.size() == 13 ? r.out.substr(0, 12) : "";
  }

 private:
  testutil::TempDir dir_;
};

}  // namespace admintest

#endif
