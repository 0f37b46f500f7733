// Tests of zemtaadmin check on a real installation (create-db, add-user, rows
// and attachment files put in place as requests leave them): orphans and
// missing attachments in a private table and in a common one, users without
// a private file, what --repair removes and keeps, links that are never
// followed, and the exit statuses.
#include "admin/check.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "admin/admin_testutil.h"
#include "testutil/dbtestutil.h"
#include "testutil/testutil.h"

namespace {

using admintest::Installation;
using admintest::RunAdmin;
using testutil::Exists;
using testutil::MakeDirs;
using testutil::ProgramResult;
using testutil::SqlExec;
using testutil::WriteFile;

constexpr char kMemoTable[] = "000000000021";
constexpr char kFileColumn[] = "COL000000003";

time_t g_agedTo = 0;

// Makes everything below path (links themselves) last written hours ago.
void Age(const std::string& path, int hours) {
  g_agedTo = time(nullptr) - hours * 3600L - 60;
  ASSERT_EQ(nftw(
                path.c_str(),
                [](const char* p, const struct stat*, int, struct FTW*) {
                  struct timespec times[2];
                  times[0].tv_sec = times[1].tv_sec = g_agedTo;
                  times[0].tv_nsec = times[1].tv_nsec = 0;
                  return utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW);
                },
                16, FTW_PHYS),
            0)
      << path;
}

// What check says of a directory DIR (ending with "/").
std::string Orphan(const std::string& dir, const char* table) {
  return "orphan " + dir + ": no row of ZEMTA_TBL" + table + " owns it\n";
}
std::string Kept(const std::string& dir) {
  return "kept " + dir + ": written within the grace period (a request may still own it)\n";
}
std::string Removed(const std::string& dir) { return "removed " + dir + "\n"; }
std::string Missing(const std::string& dir, const std::string& id, const char* table, const std::string& file) {
  return "missing " + dir + ": row " + id + " of ZEMTA_TBL" + table + " names the file \"" + file + "\"\n";
}

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(inst_.Create(), kAdminExitOk);
    taro_ = inst_.AddUser({"--login", "taro"});
    ASSERT_NE(taro_, "");
  }

  std::string files() const { return inst_.program() + "/zemtafile/"; }
  std::string memoDir(const std::string& user) const { return files() + "user/" + user + "/" + kMemoTable + "/"; }
  // A memo row of user; with a file name, its attachment too unless
  // withFile is false.
  void AddMemo(const std::string& user, const std::string& id, const std::string& fileName, bool withFile = true) {
    ASSERT_EQ(SqlExec(inst_.privateFile(user), "INSERT INTO ZEMTA_TBL" + std::string(kMemoTable) +
                                                   " (ID, PRIVATE_ID, COL000000001, COL000000003) VALUES ('" + id +
                                                   "', '" + user + "', 'memo', '" + fileName + "')"),
              "");
    if (!fileName.empty() && withFile) PutFile(memoDir(user) + id + "/" + kFileColumn + "/data");
  }
  static void PutFile(const std::string& path) {
    ASSERT_TRUE(MakeDirs(path.substr(0, path.rfind('/'))));
    WriteFile(path, "attached");
  }
  ProgramResult Check(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "check");
    options.push_back(inst_.program());
    return RunAdmin(options);
  }

  Installation inst_;
  std::string taro_;
};

TEST_F(CheckTest, ACleanInstallationIsClean) {
  AddMemo(taro_, "1aaaaaaaaaa1", "a.pdf");
  AddMemo(taro_, "1aaaaaaaaaa2", "");  // no attachment, none expected
  ProgramResult r = Check();
  EXPECT_EQ(r.status, kCheckClean) << r.err;
  EXPECT_EQ(r.out, "check: 0 orphan directories, 0 missing attachment(s) in " + files() + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CheckTest, FindsOrphansAndMissingAttachmentsAndChangesNothing) {
  AddMemo(taro_, "1aaaaaaaaaa1", "a.pdf");
  AddMemo(taro_, "1aaaaaaaaaa2", "gone.pdf", false);    // the record's directory is missing
  AddMemo(taro_, "1aaaaaaaaaa3", "empty.pdf", false);   // its column directory is empty
  ASSERT_TRUE(MakeDirs(memoDir(taro_) + "1aaaaaaaaaa3/" + kFileColumn));
  PutFile(memoDir(taro_) + "1killedcommt/" + kFileColumn + "/data");  // no row
  // A user without a private file: every record directory is an orphan.
  PutFile(memoDir("1nofileuser1") + "1bbbbbbbbbb1/" + kFileColumn + "/data");
  // Not the layer's: other names, files, links.
  PutFile(memoDir(taro_) + "notarecord/x");
  PutFile(memoDir(taro_) + "1ccccccccccc");
  const std::string outside = inst_.root() + "/outside";
  PutFile(outside + "/precious");
  ASSERT_EQ(symlink(outside.c_str(), (memoDir(taro_) + "1dddddddddd1").c_str()), 0);

  ProgramResult r = Check();
  EXPECT_EQ(r.status, kCheckFound) << r.err;
  EXPECT_EQ(r.out, Missing(memoDir(taro_) + "1aaaaaaaaaa2/COL000000003/", "1aaaaaaaaaa2", kMemoTable, "gone.pdf") +
                       Missing(memoDir(taro_) + "1aaaaaaaaaa3/COL000000003/", "1aaaaaaaaaa3", kMemoTable, "empty.pdf") +
                       Orphan(memoDir(taro_) + "1killedcommt/", kMemoTable) +
                       Orphan(memoDir("1nofileuser1") + "1bbbbbbbbbb1/", kMemoTable) +
                       "check: 2 orphan directories, 2 missing attachment(s) in " + files() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Exists(memoDir(taro_) + "1killedcommt/" + kFileColumn + "/data"));
  EXPECT_TRUE(Exists(outside + "/precious"));
}

// A data table of the common file with a file column: its records'
// directories lie below the table id, without a user.
TEST_F(CheckTest, CommonTablesWithFileColumnsAreCheckedToo) {
  ASSERT_EQ(SqlExec(inst_.common(),
                    "ALTER TABLE ZEMTA_TBL000000000011 ADD COLUMN COL000000005 TEXT;"
                    "INSERT INTO ZEMTATM_COLUMN (TABLE_ID, COLUMN_ID, COLUMN_TYPE, NAME_A)"
                    " VALUES ('000000000011', 5, 16, 'COL000000005');"
                    "UPDATE ZEMTA_TBL000000000011 SET COL000000005='photo.png' WHERE ID='" +
                        taro_ + "'"),
            "");
  PutFile(files() + "000000000011/1eeeeeeeeee1/COL000000005/data");
  ProgramResult r = Check();
  EXPECT_EQ(r.status, kCheckFound) << r.err;
  EXPECT_EQ(r.out, Missing(files() + "000000000011/" + taro_ + "/COL000000005/", taro_, "000000000011", "photo.png") +
                       Orphan(files() + "000000000011/1eeeeeeeeee1/", "000000000011") +
                       "check: 1 orphan directory, 1 missing attachment(s) in " + files() + "\n");
  PutFile(files() + "000000000011/" + taro_ + "/COL000000005/data");
  Age(files() + "000000000011/1eeeeeeeeee1", 2);
  r = Check({"--repair"});
  EXPECT_EQ(r.status, kCheckClean) << r.err;
  EXPECT_FALSE(Exists(files() + "000000000011/1eeeeeeeeee1"));
  EXPECT_TRUE(Exists(files() + "000000000011/" + taro_ + "/COL000000005/data"));
}

TEST_F(CheckTest, RepairRemovesOrphansOlderThanTheGracePeriodOnly) {
  AddMemo(taro_, "1aaaaaaaaaa1", "a.pdf");
  PutFile(memoDir(taro_) + "1oldorphan01/" + kFileColumn + "/data");
  PutFile(memoDir(taro_) + "1neworphan01/" + kFileColumn + "/data");
  Age(memoDir(taro_) + "1oldorphan01", 2);
  // A file written into an old directory makes it young.
  PutFile(memoDir(taro_) + "1oldbutfresh/" + kFileColumn + "/data");
  Age(memoDir(taro_) + "1oldbutfresh", 2);
  WriteFile(memoDir(taro_) + "1oldbutfresh/" + kFileColumn + "/data", "written now");

  ProgramResult r = Check({"--repair"});
  EXPECT_EQ(r.status, kCheckFound) << r.err;
  const std::string young = memoDir(taro_) + "1neworphan01/";
  const std::string fresh = memoDir(taro_) + "1oldbutfresh/";
  const std::string old = memoDir(taro_) + "1oldorphan01/";
  EXPECT_EQ(r.out, Orphan(young, kMemoTable) + Kept(young) + Orphan(fresh, kMemoTable) + Kept(fresh) +
                       Orphan(old, kMemoTable) + Removed(old) +
                       "check: 3 orphan directories (1 removed, 2 kept within the grace period of 60 minute(s)), "
                       "0 missing attachment(s) in " + files() + "\n");
  EXPECT_FALSE(Exists(memoDir(taro_) + "1oldorphan01"));
  EXPECT_TRUE(Exists(memoDir(taro_) + "1neworphan01/" + kFileColumn + "/data"));
  EXPECT_TRUE(Exists(memoDir(taro_) + "1aaaaaaaaaa1/" + kFileColumn + "/data"));

  r = Check({"--repair", "--grace", "0"});
  EXPECT_EQ(r.status, kCheckClean) << r.err;
  EXPECT_FALSE(Exists(memoDir(taro_) + "1neworphan01"));
  EXPECT_FALSE(Exists(memoDir(taro_) + "1oldbutfresh"));
  EXPECT_EQ(Check().status, kCheckClean);
}

// Regression guard for the walk: a link in place of a directory leads
// nowhere, and a link inside an orphan goes with it, not its target.
TEST_F(CheckTest, LinksAreNeverFollowed) {
  const std::string outside = inst_.root() + "/outside";
  PutFile(outside + "/" + kMemoTable + "/1outside0001/" + kFileColumn + "/data");
  ASSERT_TRUE(MakeDirs(files() + "user"));
  ASSERT_EQ(symlink(outside.c_str(), (files() + "user/1linkeduser1").c_str()), 0);
  PutFile(memoDir(taro_) + "1orphanlink1/" + kFileColumn + "/data");
  ASSERT_EQ(symlink((outside + "/" + kMemoTable).c_str(), (memoDir(taro_) + "1orphanlink1/away").c_str()), 0);
  Age(memoDir(taro_) + "1orphanlink1", 2);

  ProgramResult r = Check({"--repair", "--grace", "0"});
  EXPECT_EQ(r.status, kCheckClean) << r.err;  // the linked "user" is no directory: not a user's
  EXPECT_FALSE(Exists(memoDir(taro_) + "1orphanlink1"));
  EXPECT_TRUE(Exists(outside + "/" + kMemoTable + "/1outside0001/" + kFileColumn + "/data"));

  // A user's table directory replaced by a link is said, and not examined.
  ASSERT_EQ(rename(memoDir(taro_).c_str(), (files() + "kept").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/" + kMemoTable).c_str(), (files() + "user/" + taro_ + "/" + kMemoTable).c_str()), 0);
  r = Check({"--repair", "--grace", "0"});
  EXPECT_EQ(r.status, kCheckFailed);
  EXPECT_NE(r.err.find("not a directory (links are not followed)"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists(outside + "/" + kMemoTable + "/1outside0001/" + kFileColumn + "/data"));
}

TEST_F(CheckTest, StatusTwoWhenTheCheckCannotRun) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"check"}, "the program directory is missing"},
      {{"check", "--grace", "x", inst_.program()}, "--grace takes a number of minutes"},
      {{"check", "--fix", inst_.program()}, "unknown option: --fix"},
      {{"check", inst_.root() + "/nowhere"}, "no program directory"},
  };
  for (const Case& c : cases) {
    ProgramResult r = RunAdmin(c.args);
    EXPECT_EQ(r.status, kCheckFailed) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(RunAdmin({"check", "--help"}).status, kCheckClean);
  // A private file without the memo table can't be examined.
  ASSERT_EQ(SqlExec(inst_.privateFile(taro_), "DROP TABLE ZEMTA_TBL000000000021"), "");
  ProgramResult r = Check();
  EXPECT_EQ(r.status, kCheckFailed);
  EXPECT_NE(r.err.find("cannot read ZEMTA_TBL000000000021 of user " + taro_), std::string::npos) << r.err;
  // No database at all.
  Installation bare;
  ASSERT_TRUE(MakeDirs(bare.share()));
  r = RunAdmin({"check", bare.program()});
  EXPECT_EQ(r.status, kCheckFailed);
  EXPECT_NE(r.err.find("zemtaadmin create-db makes it"), std::string::npos) << r.err;
}

// The built command, as cron runs it, with its help text.
TEST_F(CheckTest, TheCommandRunsAndExplainsItself) {
  PutFile(memoDir(taro_) + "1killedcommt/" + kFileColumn + "/data");
  ProgramResult r = testutil::RunProgram(admintest::AdminExecutable(), {"check", inst_.program()});
  EXPECT_EQ(r.status, kCheckFound) << r.err;
  r = testutil::RunProgram(admintest::AdminExecutable(), {"help", "check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: zemtaadmin check [--repair] [--grace MINUTES] PROGRAM_DIR"), std::string::npos);
  r = testutil::RunProgram(admintest::AdminExecutable(), {"--help"});
  EXPECT_NE(r.out.find("  check "), std::string::npos) << r.out;
}

}  // namespace
