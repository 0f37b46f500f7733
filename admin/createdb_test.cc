// Tests of zemtaadmin create-db on real files in temporary directories: it
// creates what is missing where the configuration puts it, never touches a
// file that exists, refuses unusable ones, leaves nothing half-built behind
// (a failing statement, a lock held by another process, a signal, runs at the
// same time), and carries the schema files in itself.
#include "admin/createdb.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "admin/admin_testutil.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmsstring.h"
#include "cmsdb/schema_testutil.h"
#include "testutil/testutil.h"

namespace {

using admintest::RunAdmin;
using schematest::AdminProgram;
using schematest::Db;
using schematest::Entries;
using schematest::Rows;
using testutil::Exists;
using testutil::MakeDirs;
using testutil::ProgramResult;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

const std::set<std::string> kBothFiles = {"zemtacom.db", "zemtapri.db"};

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
  bool operator==(const Snapshot& o) const {
    return bytes == o.bytes && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// An installation directory: PROGRAM_DIR with its configuration file.
class CreateDbTest : public ::testing::Test {
 protected:
  std::string Program() const { return inst_.path(); }
  std::string DbDir() const { return inst_ / "zemtadata/share/db"; }
  void Configure(const std::string& lines) {
    ASSERT_TRUE(MakeDirs(inst_ / "zemtadata"));
    WriteFile(inst_ / "zemtadata/app", lines);
  }
  ProgramResult Create(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "create-db");
    options.push_back(Program());
    return RunAdmin(options);
  }
  std::string Said(const char* what, const std::string& dir, const char* file) const {
    return std::string("create-db: ") + what + " " + dir + "/" + file + "\n";
  }

  TempDir inst_;
};

TEST_F(CreateDbTest, CreatesBothFilesThenNeverTouchesThem) {
  // Nothing below the program directory yet: the database directory is made.
  ProgramResult first = Create();
  ASSERT_EQ(first.status, kAdminExitOk) << first.err;
  EXPECT_EQ(first.out, Said("created", DbDir(), "zemtacom.db") + Said("created", DbDir(), "zemtapri.db"));
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(Entries(DbDir()), kBothFiles);
  // Mode as SQLite gives a new file, not mkstemp's owner-only 0600.
  const mode_t mask = umask(0);
  umask(mask);
  for (const char* f : {"/zemtacom.db", "/zemtapri.db"}) {
    struct stat st;
    ASSERT_EQ(stat((DbDir() + f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << f;
  }

  // A row written since is still there after a second run; the files are
  // the same files, byte for byte.
  {
    Db com(DbDir() + "/zemtacom.db");
    com.Exec("INSERT INTO ZEMTATM_LASTID (TABLE_ID,COLUMN_ID,LAST_ID) VALUES ('000000000011',-1,'x')");
  }
  Snapshot com(DbDir() + "/zemtacom.db"), pri(DbDir() + "/zemtapri.db");
  ProgramResult second = Create();
  ASSERT_EQ(second.status, kAdminExitOk) << second.err;
  EXPECT_EQ(second.out, Said("kept", DbDir(), "zemtacom.db") + Said("kept", DbDir(), "zemtapri.db"));
  EXPECT_TRUE(Snapshot(DbDir() + "/zemtacom.db") == com);
  EXPECT_TRUE(Snapshot(DbDir() + "/zemtapri.db") == pri);
  EXPECT_EQ(Entries(DbDir()), kBothFiles);

  // Only the missing file is made again; its column metadata comes from the
  // common file as it is now.
  {
    Db db(DbDir() + "/zemtacom.db");
    db.Exec("DELETE FROM ZEMTATM_LCOLUMN WHERE LANG_ID='en'");
  }
  com = Snapshot(DbDir() + "/zemtacom.db");
  ASSERT_EQ(unlink((DbDir() + "/zemtapri.db").c_str()), 0);
  ProgramResult third = Create();
  ASSERT_EQ(third.status, kAdminExitOk) << third.err;
  EXPECT_EQ(third.out, Said("kept", DbDir(), "zemtacom.db") + Said("created", DbDir(), "zemtapri.db"));
  EXPECT_TRUE(Snapshot(DbDir() + "/zemtacom.db") == com);
  Db remade(DbDir() + "/zemtapri.db");
  EXPECT_EQ(remade.Query("select count(*) from ZEMTATM_LCOLUMN where LANG_ID='en'"), (Rows{{"0"}}));
  EXPECT_EQ(remade.Query("select count(*) from ZEMTATM_LCOLUMN where LANG_ID='ja'"), (Rows{{"6"}}));
}

TEST_F(CreateDbTest, EmptyBuildsStructureWithoutSampleRows) {
  ProgramResult out = Create({"--empty"});
  ASSERT_EQ(out.status, kAdminExitOk) << out.err;
  Db com(DbDir() + "/zemtacom.db"), pri(DbDir() + "/zemtapri.db");
  for (const char* table :
       {"ZEMTATM_COLUMN", "ZEMTATM_LCOLUMN", "ZEMTATM_VIEW", "ZEMTATM_VIEWCOLMN", "ZEMTATM_LASTID_SYS"}) {
    EXPECT_EQ(com.Query(std::string("select count(*) from ") + table), (Rows{{"0"}})) << table;
  }
  EXPECT_EQ(pri.Query("select count(*) from ZEMTATM_COLUMN"), (Rows{{"0"}}));
  EXPECT_EQ(pri.Tables().count("ZEMTA_TBL000000000021"), 1u);
  EXPECT_EQ(com.Query("PRAGMA user_version"), (Rows{{"1"}}));
}

// The files land where the program will look for them: the configuration's
// database directory and file names, as moved by "zemtasharepath" and
// "dbdirdata".
TEST_F(CreateDbTest, BuildsTheFilesTheConfigurationNames) {
  TempDir elsewhere;
  struct Case {
    const char* what;
    std::string sharePath;  // the file zemtasharepath ("": none)
    std::string config;     // zemtadata/app
    std::string dbDir;      // where the files must be
  } cases[] = {
      {"defaults", "", "docroot=/zemtaroot/\r\n", DbDir()},
      {"moved share", "share=" + elsewhere / "share" + "\r\n", "", elsewhere / "share/db"},
      {"dbdirdata", "share=" + elsewhere / "share2" + "\r\n", "dbdirdata=" + elsewhere / "data/db" + "\r\n",
       elsewhere / "data/db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir::RemoveAll(inst_ / "zemtadata");
    (void)unlink((inst_ / "zemtasharepath").c_str());
    Configure(c.config);
    if (!c.sharePath.empty()) WriteFile(inst_ / "zemtasharepath", c.sharePath);

    // The names the configuration gives the program.
    ASSERT_EQ(CMSioObjApp::LoadConfig(Program().c_str()), 0);
    EXPECT_EQ(std::string(CMSioObjApp::GetDbDir()), c.dbDir + "/");
    CMSString templatePath;
    ASSERT_EQ(CMSioObjApp::GetPrivateDbTemplatePath(&templatePath), 0);
    void* commonName = nullptr;
    ASSERT_EQ(CMSioObjApp::GetCommonTableMap()->DataAt(0, &commonName), 0);
    const std::string commonPath = CMSioObjApp::GetDbDir() + std::string(static_cast<const char*>(commonName));
    const std::string privatePath = templatePath.GetText();
    CMSioObjApp::ReleaseConfig();

    ProgramResult out = Create();
    ASSERT_EQ(out.status, kAdminExitOk) << out.err;
    EXPECT_EQ(out.out, Said("created", c.dbDir, "zemtacom.db") + Said("created", c.dbDir, "zemtapri.db"));
    EXPECT_TRUE(Db(commonPath).ok());
    EXPECT_TRUE(Db(privatePath).ok());
    EXPECT_EQ(Entries(c.dbDir), kBothFiles);
  }
  EXPECT_FALSE(Exists(elsewhere / "share2/db"));  // dbdirdata wins over the share
}

TEST_F(CreateDbTest, RefusesUnusableFilesAndBadArgumentsWithoutChangingAnything) {
  // An empty file would be taken for a missing database by the connection.
  ASSERT_TRUE(MakeDirs(DbDir()));
  WriteFile(DbDir() + "/zemtacom.db", "");
  ProgramResult out = Create();
  EXPECT_EQ(out.status, kAdminExitFailed);
  EXPECT_EQ(out.err, "zemtaadmin create-db: " + DbDir() + "/zemtacom.db exists but is empty; remove it and run again\n");
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(Entries(DbDir()), (std::set<std::string>{"zemtacom.db"}));
  EXPECT_EQ(ReadFile(DbDir() + "/zemtacom.db"), "");

  // A directory, or a link that leads nowhere, in the template's place.
  ASSERT_EQ(unlink((DbDir() + "/zemtacom.db").c_str()), 0);
  ASSERT_TRUE(MakeDirs(DbDir() + "/zemtapri.db"));
  out = Create();
  EXPECT_EQ(out.status, kAdminExitFailed);
  EXPECT_EQ(out.out, Said("created", DbDir(), "zemtacom.db"));
  EXPECT_NE(out.err.find("zemtapri.db exists but is not a file"), std::string::npos) << out.err;
  EXPECT_EQ(Entries(DbDir()), kBothFiles);
  ASSERT_EQ(rmdir((DbDir() + "/zemtapri.db").c_str()), 0);
  ASSERT_EQ(symlink((inst_ / "nowhere").c_str(), (DbDir() + "/zemtapri.db").c_str()), 0);
  out = Create();
  EXPECT_EQ(out.status, kAdminExitFailed);
  EXPECT_NE(out.err.find("zemtapri.db exists but is not a file"), std::string::npos) << out.err;
  EXPECT_FALSE(Exists(inst_ / "nowhere"));

  // A file where the database directory should be.
  TempDir other;
  ASSERT_TRUE(MakeDirs(other / "zemtadata/share"));
  WriteFile(other / "zemtadata/share/db", "x");
  out = RunAdmin({"create-db", other.path()});
  EXPECT_EQ(out.status, kAdminExitFailed);
  EXPECT_NE(out.err.find("cannot create the database directory " + other / "zemtadata/share/db/"),
            std::string::npos)
      << out.err;

  // A mistyped program directory gets no tree of its own.
  out = RunAdmin({"create-db", other / "nosuch"});
  EXPECT_EQ(out.status, kAdminExitFailed);
  EXPECT_NE(out.err.find("no program directory " + other / "nosuch"), std::string::npos) << out.err;
  EXPECT_FALSE(Exists(other / "nosuch"));
  out = RunAdmin({"create-db", other / "zemtadata/share/db"});
  EXPECT_EQ(out.status, kAdminExitFailed);
  EXPECT_NE(out.err.find("is not a directory"), std::string::npos) << out.err;

  const std::vector<std::vector<std::string>> usage = {
      {}, {"--empty"}, {other / "a", other / "b"}, {"-x", other.path()}, {""}, {"--sample", other.path()}};
  for (std::vector<std::string> args : usage) {
    args.insert(args.begin(), "create-db");
    out = RunAdmin(args);
    EXPECT_EQ(out.status, kAdminExitUsage) << out.err;
    EXPECT_NE(out.err.find("Try 'zemtaadmin create-db --help'."), std::string::npos) << out.err;
    EXPECT_EQ(out.out, "");
  }
  EXPECT_FALSE(Exists(other / "a"));
  // "--" ends the options: a program directory may begin with a dash.
  ASSERT_TRUE(MakeDirs(other / "-dash"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(other.path().c_str()), 0);
  out = RunAdmin({"create-db", "--", "-dash"});
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(out.status, kAdminExitOk) << out.err;
  EXPECT_EQ(Entries(other / "-dash/zemtadata/share/db"), kBothFiles);
}

// Guards against a half-built database left under the real name, or a
// temporary file left beside it, when a statement fails.
TEST_F(CreateDbTest, FailedBuildLeavesNoFileBehind) {
  std::vector<std::string> texts;
  std::vector<SchemaSqlFile> schema(kSchemaSqlFiles, kSchemaSqlFiles + kSchemaSqlFileCount);
  for (SchemaSqlFile& file : schema) {
    if (strcmp(file.name, "zemtapri.sql") == 0) {
      texts.push_back(std::string(file.text) + "CREATE TABLE broken (;\n");
      file.text = texts.back().c_str();
    }
  }
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_TRUE(MakeDirs(DbDir()));
  CreateDbPlan plan;
  const std::string dir = DbDir() + "/";
  plan.dbDir = dir.c_str();
  plan.commonName = "zemtacom.db";
  plan.templateName = "zemtapri.db";
  plan.schema = schema.data();
  plan.schemaCount = static_cast<int>(schema.size());
  admintest::Captured out, err;
  EXPECT_EQ(CreateDatabaseFiles(plan, out.stream(), err.stream()), kCreateDbFailed);
  const std::string said = err.Text();
  EXPECT_NE(said.find("building " + dir + "zemtapri.db failed in zemtapri.sql: near \";\": syntax error"),
            std::string::npos)
      << said;
  EXPECT_EQ(Entries(DbDir()), (std::set<std::string>{"zemtacom.db"}));  // no temporary file either

  // A schema file the command lacks.
  plan.schemaCount = 1;  // columns.sql alone
  ASSERT_EQ(unlink((dir + "zemtacom.db").c_str()), 0);
  admintest::Captured quiet, missing;
  EXPECT_EQ(CreateDatabaseFiles(plan, quiet.stream(), missing.stream()), kCreateDbFailed);
  EXPECT_NE(missing.Text().find("the schema file zemtacom.sql is not built into the command"), std::string::npos);
  EXPECT_EQ(Entries(DbDir()), std::set<std::string>{});
}

// A common file made by an earlier version, before the table of the login
// passwords: a run adds it once, keeps every row, and says so.
TEST_F(CreateDbTest, AnEarlierCommonFileGetsTheTablesAddedSince) {
  Configure("");
  ASSERT_EQ(Create().status, kAdminExitOk);
  {
    Db com(DbDir() + "/zemtacom.db");
    com.Exec("DROP TABLE ZEMTATM_PASSWORD");
    com.Exec("INSERT INTO ZEMTATM_LASTID (TABLE_ID,COLUMN_ID,LAST_ID) VALUES ('000000000011',-1,'x')");
  }
  ProgramResult upgraded = Create();
  ASSERT_EQ(upgraded.status, kAdminExitOk) << upgraded.err;
  EXPECT_EQ(upgraded.out, Said("kept", DbDir(), "zemtacom.db") + Said("kept", DbDir(), "zemtapri.db") +
                              "create-db: upgraded " + DbDir() + "/zemtacom.db (added the tables of this version)\n");
  Db com(DbDir() + "/zemtacom.db");
  EXPECT_EQ(com.Query("select count(*) from ZEMTATM_PASSWORD"), (Rows{{"0"}}));
  EXPECT_EQ(com.Query("select LAST_ID from ZEMTATM_LASTID where TABLE_ID='000000000011'"), (Rows{{"x"}}));
  ProgramResult again = Create();
  EXPECT_EQ(again.out, Said("kept", DbDir(), "zemtacom.db") + Said("kept", DbDir(), "zemtapri.db"));
}

// The template reads the common file: while another process holds it
// locked, the build waits for the configured time-out, then fails cleanly.
TEST_F(CreateDbTest, LockedCommonFileFailsAfterTheTimeOut) {
  Configure("dbtimeout=1\r\n");
  ASSERT_EQ(Create().status, kAdminExitOk);
  ASSERT_EQ(unlink((DbDir() + "/zemtapri.db").c_str()), 0);
  Db holder(DbDir() + "/zemtacom.db");
  holder.Exec("BEGIN EXCLUSIVE");
  const time_t start = time(nullptr);
  ProgramResult out = Create();
  EXPECT_GE(time(nullptr) - start, 1);  // it waited
  EXPECT_EQ(out.status, kAdminExitFailed);
  EXPECT_NE(out.err.find("building " + DbDir() + "/zemtapri.db failed"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("database is locked"), std::string::npos) << out.err;
  EXPECT_EQ(Entries(DbDir()), (std::set<std::string>{"zemtacom.db"}));
  holder.Exec("ROLLBACK");
  // Free again, the next run makes it.
  out = Create();
  EXPECT_EQ(out.status, kAdminExitOk) << out.err;
  EXPECT_EQ(Entries(DbDir()), kBothFiles);
}

// Guards against the temporary file of an interrupted run being left in
// the database directory: the command, stopped by a signal while it waits
// for a lock, removes it before it ends.
TEST_F(CreateDbTest, SignalledRunRemovesItsTemporaryFile) {
  Configure("dbtimeout=60\r\n");
  ASSERT_EQ(Create().status, kAdminExitOk);
  ASSERT_EQ(unlink((DbDir() + "/zemtapri.db").c_str()), 0);
  Db holder(DbDir() + "/zemtacom.db");
  holder.Exec("BEGIN EXCLUSIVE");
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir logs;
    pid_t pid = testutil::StartProgram(AdminProgram(), {"create-db", Program()}, logs / "out", logs / "err");
    ASSERT_GT(pid, 0);
    // Waits until the build is under way: its temporary file is there.
    bool building = false;
    for (int i = 0; i < 500 && !building; ++i) {
      building = Entries(DbDir()).size() > 1;
      if (!building) usleep(10000);
    }
    EXPECT_TRUE(building) << ReadFile(logs / "err");
    usleep(50000);  // into SQLite's wait for the lock
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(Entries(DbDir()), (std::set<std::string>{"zemtacom.db"}));
  }
  holder.Exec("ROLLBACK");
}

// Several administrators, or lay-outs, at once: every run succeeds, each
// file is made by exactly one of them, and nothing else is left.
TEST_F(CreateDbTest, ConcurrentRunsMakeEachFileOnce) {
  constexpr int kRuns = 8;
  Configure("dbtimeout=30\r\n");
  TempDir logs;
  std::vector<pid_t> pids;
  for (int i = 0; i < kRuns; ++i) {
    const std::string n = std::to_string(i);
    pids.push_back(testutil::StartProgram(AdminProgram(), {"create-db", Program()}, logs / ("out" + n),
                                          logs / ("err" + n)));
    ASSERT_GT(pids.back(), 0);
  }
  std::string said;
  for (int i = 0; i < kRuns; ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(pids[static_cast<size_t>(i)], &status, 0), pids[static_cast<size_t>(i)]);
    const std::string n = std::to_string(i);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(logs / ("err" + n));
    said += ReadFile(logs / ("out" + n));
  }
  for (const char* file : {"zemtacom.db", "zemtapri.db"}) {
    const std::string created = Said("created", DbDir(), file);
    size_t count = 0;
    for (size_t at = said.find(created); at != std::string::npos; at = said.find(created, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << file << "\n" << said;
  }
  EXPECT_EQ(Entries(DbDir()), kBothFiles);
  Db pri(DbDir() + "/zemtapri.db");
  EXPECT_EQ(pri.Query("select count(*) from ZEMTATM_COLUMN"), (Rows{{"6"}}));
}

// The command carries every schema file of the source tree, byte for byte.
TEST(CreateDbSchemaTest, EmbeddedSchemaIsTheSourceFiles) {
  const std::string dir = testutil::SourceDir() + "/cmsdb/schema";
  std::set<std::string> sources;
  for (const std::string& name : Entries(dir)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sql") == 0) sources.insert(name);
  }
  std::set<std::string> embedded;
  for (int i = 0; i < kSchemaSqlFileCount; ++i) {
    const SchemaSqlFile& file = kSchemaSqlFiles[i];
    embedded.insert(file.name);
    const std::string source = ReadFile(dir + "/" + file.name);
    EXPECT_EQ(std::string(file.text, file.length), source) << file.name;
    EXPECT_EQ(strlen(file.text), file.length) << file.name;
    EXPECT_EQ(FindSchemaSql(kSchemaSqlFiles, kSchemaSqlFileCount, file.name), file.text);
  }
  EXPECT_EQ(embedded, sources);
  EXPECT_EQ(FindSchemaSql(kSchemaSqlFiles, kSchemaSqlFileCount, "nosuch.sql"), nullptr);
}

}  // namespace
