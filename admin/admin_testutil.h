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

// A stream whose text the test reads back.
class Captured {
 public:
  Captured() : stream_(open_memstream(&buffer_, &size_)) {}
  ~Captured() {
    fclose(stream_);
    free(buffer_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  FILE* stream() { return stream_; }
  std::string Text() {
    fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

// Runs "zemtaadmin ARGS..." through AdminMain.
inline testutil::ProgramResult RunAdmin(std::vector<std::string> args) {
  args.insert(args.begin(), "zemtaadmin");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Captured out, err;
  testutil::ProgramResult r;
  r.status = AdminMain(static_cast<int>(args.size()), argv.data(), out.stream(), err.stream());
  r.out = out.Text();
  r.err = err.Text();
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
  testutil::ReachableTempDir dir_;  // the share's owner, the server's user, reaches it
};

}  // namespace admintest

#endif
