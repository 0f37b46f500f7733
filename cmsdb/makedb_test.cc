// Tests of scripts/make-db.sh, which builds an installation's database files
// from cmsdb/schema/: it is run as a separate process into temporary
// directories; it creates what is missing, never touches a file that exists,
// and leaves nothing half-built behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmsstring.h"
#include "cmsdb/schema_testutil.h"
#include "testutil/testutil.h"

namespace {

using schematest::Db;
using schematest::Entries;
using schematest::MakeDb;
using schematest::MakeDbScript;
using schematest::Outcome;
using schematest::Rows;
using schematest::RunScript;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Records a file's contents together with its inode and modification time, so an equal Snapshot
// means the file was neither replaced by a new file nor rewritten in place, even with identical
// bytes. If stat fails, inode and mtime stay zero and only the bytes are compared.
struct Snapshot {
  std::string bytes;
  ino_t inode = 0;
  struct timespec mtime = {};
  explicit Snapshot(const std::string& path) : bytes(ReadFile(path)) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      inode = st.st_ino;
      mtime = st.st_mtim;
    }
  }
  // Both seconds and nanoseconds of the modification time must match, so a rewrite within the same
  // second still shows up as a change.
  bool operator==(const Snapshot& o) const {
    return bytes == o.bytes && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

TEST(MakeDb, CreatesBothFilesThenNeverTouchesThem) {
  TempDir tmp;
  const std::string dir = tmp / "share/db";  // missing: the script makes it
  // The first run must report both files as created, common file first, and leave exactly those
  // two entries in the directory.
  Outcome first = MakeDb({dir});
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.output,
            "make-db: created " + dir + "/zemtacom.db\nmake-db: created " + dir + "/zemtapri.db\n");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"zemtacom.db", "zemtapri.db"}));
  // Mode as SQLite gives a new file, not mktemp's owner-only 0600.
  const mode_t mask = umask(0);
  umask(mask);
  for (const char* f : {"/zemtacom.db", "/zemtapri.db"}) {
    struct stat st;
    ASSERT_EQ(stat((dir + f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << f;
  }

  // A row written since is still there after a second run; the files are
  // the same files, byte for byte.
  {
    // The inner block ends this object's lifetime before the Snapshot is taken, so the inserted
    // row is in the file that gets compared.
    Db com(dir + "/zemtacom.db");
    com.Exec(
        "INSERT INTO ZEMTATM_LASTID (TABLE_ID,COLUMN_ID,LAST_ID) VALUES ('000000000011',-1,'x')");
  }
  // Taken after the insert, so the second run must keep the row and leave both files exactly as
  // they were.
  Snapshot com(dir + "/zemtacom.db"), pri(dir + "/zemtapri.db");
  Outcome second = MakeDb({dir});
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output,
            "make-db: kept " + dir + "/zemtacom.db\nmake-db: kept " + dir + "/zemtapri.db\n");
  EXPECT_TRUE(Snapshot(dir + "/zemtacom.db") == com);
  EXPECT_TRUE(Snapshot(dir + "/zemtapri.db") == pri);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"zemtacom.db", "zemtapri.db"}));

  // Only the missing file is made again; its column metadata comes from the
  // common file as it is now.
  {
    Db db(dir + "/zemtacom.db");
    db.Exec("DELETE FROM ZEMTATM_LCOLUMN WHERE LANG_ID='en'");
  }
  // The DELETE changed the common file, so its reference Snapshot is taken again before the third
  // run.
  com = Snapshot(dir + "/zemtacom.db");
  ASSERT_EQ(unlink((dir + "/zemtapri.db").c_str()), 0);
  Outcome third = MakeDb({dir});
  ASSERT_EQ(third.status, 0) << third.output;
  EXPECT_EQ(third.output,
            "make-db: kept " + dir + "/zemtacom.db\nmake-db: created " + dir + "/zemtapri.db\n");
  EXPECT_TRUE(Snapshot(dir + "/zemtacom.db") == com);
  Db remade(dir + "/zemtapri.db");
  // The rebuilt private file copies the language rows from the common file as it is now. The 'en'
  // rows were deleted there, giving 0, while the 6 'ja' rows are still present.
  EXPECT_EQ(remade.Query("select count(*) from ZEMTATM_LCOLUMN where LANG_ID='en'"), (Rows{{"0"}}));
  EXPECT_EQ(remade.Query("select count(*) from ZEMTATM_LCOLUMN where LANG_ID='ja'"), (Rows{{"6"}}));
}

TEST(MakeDb, EmptyBuildsStructureWithoutSampleRows) {
  TempDir tmp;
  // The option comes before the directory; other argument orders are checked as usage errors in
  // the next test.
  Outcome out = MakeDb({"--empty", tmp.path()});
  ASSERT_EQ(out.status, 0) << out.output;
  Db com(tmp / "zemtacom.db"), pri(tmp / "zemtapri.db");
  for (const char* table : {"ZEMTATM_COLUMN", "ZEMTATM_LCOLUMN", "ZEMTATM_VIEW",
                            "ZEMTATM_VIEWCOLMN", "ZEMTATM_LASTID_SYS"}) {
    EXPECT_EQ(com.Query(std::string("select count(*) from ") + table), (Rows{{"0"}})) << table;
  }
  EXPECT_EQ(pri.Query("select count(*) from ZEMTATM_COLUMN"), (Rows{{"0"}}));
  // No sample rows are loaded, but the private data table is still created.
  EXPECT_EQ(pri.Tables().count("ZEMTA_TBL000000000021"), 1u);
}

TEST(MakeDb, RefusesUnusableFilesAndBadArgumentsWithoutChangingAnything) {
  TempDir tmp;
  // An empty file would be taken for a missing database by the connection.
  const std::string empty = tmp / "empty";
  ASSERT_TRUE(testutil::MakeDirs(empty));
  WriteFile(empty + "/zemtacom.db", "");
  Outcome out = MakeDb({empty});
  // Exit status 1 means a file or directory cannot be used; usage errors give 2 below.
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.output.find("zemtacom.db exists but is empty"), std::string::npos) << out.output;
  EXPECT_EQ(Entries(empty), (std::set<std::string>{"zemtacom.db"}));
  // The empty file is left as it was, with nothing written into it.
  EXPECT_EQ(ReadFile(empty + "/zemtacom.db"), "");

  const std::string odd = tmp / "odd";
  // A directory sits where the private file should be. The expected entries show that the common
  // file is still created while the private one is refused.
  ASSERT_TRUE(testutil::MakeDirs(odd + "/zemtapri.db"));
  out = MakeDb({odd});
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.output.find("zemtapri.db exists but is not a file"), std::string::npos)
      << out.output;
  EXPECT_EQ(Entries(odd), (std::set<std::string>{"zemtacom.db", "zemtapri.db"}));

  // A plain file sits where the database directory should be, so the script cannot create the
  // directory there.
  WriteFile(tmp / "plain", "x");
  out = MakeDb({tmp / "plain"});
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.output.find("cannot create the database directory"), std::string::npos)
      << out.output;

  // The cases are: no arguments, the option alone, two directories, an unknown short option, an
  // empty directory name, and an unknown long option. Each must exit with 2 and print usage.
  const std::vector<std::vector<std::string>> usage = {
      {}, {"--empty"}, {tmp / "a", tmp / "b"}, {"-x"}, {""}, {"--sample", tmp / "a"}};
  for (const auto& args : usage) {
    out = MakeDb(args);
    EXPECT_EQ(out.status, 2) << out.output;
    EXPECT_NE(out.output.find("usage:"), std::string::npos) << out.output;
  }
  // None of the usage errors creates the directory named in its arguments.
  EXPECT_FALSE(testutil::Exists(tmp / "a"));
}

// Guards against a half-built database being left under the real name.
TEST(MakeDb, FailedBuildLeavesNoFileBehind) {
  TempDir tmp;
  const std::string top = tmp / "top";
  // A copy of the script is placed in the same relative layout as the source tree, with schema
  // files beside it, so the schema can be edited without touching the real one.
  ASSERT_TRUE(testutil::MakeDirs(top + "/scripts"));
  ASSERT_TRUE(testutil::MakeDirs(top + "/cmsdb/schema"));
  WriteFile(top + "/scripts/make-db.sh", ReadFile(MakeDbScript()));
  const std::string schema = testutil::SourceDir() + "/cmsdb/schema/";
  for (const char* f : {"columns.sql", "zemtacom.sql", "zemtacom-sample.sql", "zemtapri.sql",
                        "zemtapri-columns.sql"})
    WriteFile(top + "/cmsdb/schema/" + f, ReadFile(schema + f));
  // Appending an incomplete CREATE TABLE makes only the private build fail, after the common file
  // has been built.
  WriteFile(top + "/cmsdb/schema/zemtapri.sql",
            ReadFile(schema + "zemtapri.sql") + "CREATE TABLE broken (;\n");

  const std::string dir = tmp / "db";
  Outcome out = RunScript(top + "/scripts/make-db.sh", {dir});
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.output.find("building " + dir + "/zemtapri.db failed"), std::string::npos)
      << out.output;
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"zemtacom.db"}));  // no temporary file either
}

// The configuration's default database directory and file names are the ones
// the script builds.
TEST(MakeDb, BuildsTheFilesTheConfigurationNames) {
  TempDir tmp;
  // Loads the configuration with the temporary directory as the program's location.
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp.path().c_str()), 0);
  const std::string dbDir = CMSioObjApp::GetDbDir();
  EXPECT_EQ(dbDir, tmp.path() + "/zemtadata/share/db/");
  CMSString templatePath;
  ASSERT_EQ(CMSioObjApp::GetPrivateDbTemplatePath(&templatePath), 0);
  CMSList* common = CMSioObjApp::GetCommonTableMap();
  ASSERT_NE(common, nullptr);
  void* commonName = nullptr;
  // The first entry of the common table map supplies the common file's name.
  ASSERT_EQ(common->DataAt(0, &commonName), 0);
  const std::string commonPath = dbDir + static_cast<const char*>(commonName);
  const std::string privatePath = templatePath.GetText();
  // Every value needed later has been copied into a std::string before the configuration is
  // released.
  CMSioObjApp::ReleaseConfig();

  // Builds into the configured directory itself, checking that both configured paths open and that
  // no other files appear.
  Outcome out = MakeDb({dbDir});
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_TRUE(Db(commonPath).ok());
  EXPECT_TRUE(Db(privatePath).ok());
  EXPECT_EQ(Entries(dbDir), (std::set<std::string>{"zemtacom.db", "zemtapri.db"}));
}

}  // namespace
