// Tests of zemtaadmin's dispatch: usage texts, help, unknown commands, and
// the built executable as an administrator runs it.
#include "admin/admincommand.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace {

using testutil::MakeDirs;
using testutil::ReadFile;
using testutil::TempDir;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result Dispatch(std::vector<std::string> args) {
  args.insert(args.begin(), "zemtaadmin");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  FILE* out = open_memstream(&outText, &outSize);
  FILE* err = open_memstream(&errText, &errSize);
  Result r;
  r.status = AdminMain(static_cast<int>(args.size()), argv.data(), out, err);
  fclose(out);
  fclose(err);
  r.out.assign(outText, outSize);
  r.err.assign(errText, errSize);
  free(outText);
  free(errText);
  return r;
}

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
      {{}, kAdminExitUsage, "", kUsage},
      {{"nosuch"}, kAdminExitUsage, "", "zemtaadmin: unknown command: nosuch\n"},
      {{"help", "nosuch"}, kAdminExitUsage, "", "unknown command: nosuch"},
      {{"--clean-tmp"}, kAdminExitUsage, "", "unknown command: --clean-tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Result r = Dispatch(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    if (!*c.out) {
      EXPECT_EQ(r.out, "");
    }
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  // The command's usage lists every sub-command with its summary.
  EXPECT_NE(Dispatch({"--help"}).out.find("\n  clean-tmp    remove upload files"), std::string::npos);
}

// The executable: exit status and streams as cron or systemd see them.
TEST(AdminCommandTest, ExecutableRunsSubCommand) {
  const char* bin = getenv("ZEMTA_BINARY_DIR");
  const std::string program = std::string(bin ? bin : ".") + "/admin/zemtaadmin";
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "not built: " << program;
  TempDir dir;
  ASSERT_TRUE(MakeDirs(dir / "inst/zemtadata/share/tmp"));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"clean-tmp", dir / "inst"}, kAdminExitOk, "clean-tmp: removed 0 upload file(s)", ""},
      {{"clean-tmp", dir / "nosuch"}, kAdminExitFailed, "", "no program directory"},
      {{"nosuch"}, kAdminExitUsage, "", "unknown command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = dir / "out", errPath = dir / "err";
    pid_t pid = fork();
    if (pid == 0) {
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
      execv(program.c_str(), argv.data());
      _exit(121);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string out = ReadFile(outPath), err = ReadFile(errPath);
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    if (*c.err) {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
