// Tests of zemtaadmin's dispatch: usage texts, help, unknown commands, and
// the built executable as an administrator runs it.
#include "admin/admincommand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin_testutil.h"
#include "testutil/testutil.h"

namespace {

using testutil::MakeDirs;
using testutil::TempDir;

using Result = testutil::ProgramResult;

// Runs the dispatch in this process, with standard output and standard error captured separately.
Result Dispatch(std::vector<std::string> args) { return admintest::RunAdmin(std::move(args)); }

TEST(AdminCommandTest, UsageAndHelp) {
  const char kUsage[] = "usage: zemtaadmin COMMAND [ARGS...]\n";
  const char kCommandUsage[] = "usage: zemtaadmin clean-tmp [--days N] PROGRAM_DIR\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // start of standard output ("": none)
    const char* err;  // part of standard error ("": none)
  } cases[] = {
      {{"--help"}, kAdminExitOk, kUsage, ""},
      {{"-h"}, kAdminExitOk, kUsage, ""},
      {{"help"}, kAdminExitOk, kUsage, ""},
      {{"help", "clean-tmp"}, kAdminExitOk, kCommandUsage, ""},
      {{"clean-tmp", "--help"}, kAdminExitOk, kCommandUsage, ""},
      {{"clean-tmp", "-h", "--bogus"}, kAdminExitOk, kCommandUsage, ""},
      {{"help", "create-db"}, kAdminExitOk, "usage: zemtaadmin create-db [--empty] PROGRAM_DIR\n", ""},
      {{"create-db", "--help"}, kAdminExitOk, "usage: zemtaadmin create-db [--empty] PROGRAM_DIR\n", ""},
      {{}, kAdminExitUsage, "", kUsage},
      {{"nosuch"}, kAdminExitUsage, "", "zemtaadmin: unknown command: nosuch\n"},
      {{"help", "nosuch"}, kAdminExitUsage, "", "unknown command: nosuch"},
      {{"--clean-tmp"}, kAdminExitUsage, "", "unknown command: --clean-tmp"},
  };
  for (const Case& c : cases) {
    // The trace names the first two arguments, or "(none)" for the empty command line, so a
    // failing case can be told apart.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Result r = Dispatch(c.args);
    EXPECT_EQ(r.status, c.status);
    // rfind from position 0 returns 0 only when the output starts with c.out; an empty c.out
    // always matches, hence the separate check below that nothing was written.
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    if (!*c.out) {
      EXPECT_EQ(r.out, "");
    }
    // A non-empty err is searched for anywhere in standard error; an empty one demands that
    // nothing was written there.
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  // The command's usage lists every sub-command with its summary.
  const std::string usage = Dispatch({"--help"}).out;
  // Each line begins with a newline and two spaces so that a summary is matched only in the
  // command list, at the column the %-14s padding gives.
  for (const char* line : {"\n  clean-tmp      remove upload files", "\n  create-db      create the missing database files",
                           "\n  add-user       add a user", "\n  delete-user    delete a user",
                           "\n  start-session  start a login session"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << usage;
  }
}

// The executable: exit status and streams as cron or systemd see them.
TEST(AdminCommandTest, ExecutableRunsSubCommand) {
  const std::string program = testutil::BinaryDir() + "/admin/zemtaadmin";
  // Asserting first stops the test with one clear message instead of failing every case when the
  // executable was not built.
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "not built: " << program;
  TempDir dir;
  // An installation whose share holds an empty tmp directory: clean-tmp finds 0 files there.
  ASSERT_TRUE(MakeDirs(dir / "inst/zemtadata/share/tmp"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // start of standard output
    std::string err;  // part of standard error ("": none)
  } cases[] = {
      {{"clean-tmp", dir / "inst"}, kAdminExitOk, "clean-tmp: removed 0 upload file(s)", ""},
      {{"clean-tmp", dir / "nosuch"}, kAdminExitFailed, "", "no program directory"},
      {{"create-db", "--empty", dir / "inst"}, kAdminExitOk, "create-db: created " + dir / "inst/zemtadata/share/db/zemtacom.db\n", ""},
      {{"create-db", dir / "nosuch"}, kAdminExitFailed, "", "no program directory"},
      {{"create-db"}, kAdminExitUsage, "", "the program directory is missing"},
      {{"nosuch"}, kAdminExitUsage, "", "unknown command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // A child process this time: the status is the real exit status of the binary.
    const testutil::ProgramResult r = testutil::RunProgram(program, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
