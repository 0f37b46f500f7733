// Tests of CMSApp's database hooks on an installation built from the schema:
// the connection opened on the configuration, committed or rolled back by
// Terminate, the user's private database made from the real template on
// first use (also by several first requests at once), and the table-object
// factories, which give the tables of the user's file to the current user.
#include "cmsapp/cmsapp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbuser.h"
#include "cmsdb/cmsdbviewcolumn.h"
#include "testutil/dbtestutil.h"
#include "testutil/errorlogtestutil.h"
#include "testutil/testutil.h"

namespace {

using testutil::ErrorLogEntries;
using testutil::Exists;
using testutil::ReadFile;
using testutil::SchemaInstallation;
using testutil::SqlExec;
using testutil::SqlValue;

// Two distinct user ids. kOther gives a second row, or a record that must not show up for kUser.
constexpr char kUser[] = "1j08d4ucvd6a";
constexpr char kOther[] = "1j08d4ucvd6b";

// An application whose Main opens the database and then runs work.
class DbApp : public CMSApp {
 public:
  // GetProgramLocation reports dir_ and ignores argv, so every app reads the configuration of the
  // test installation's program directory.
  explicit DbApp(std::string dir) : dir_(std::move(dir)) {}
  int GetProgramLocation(int, char**, char* dir, int size) override {
    snprintf(dir, static_cast<size_t>(size), "%s", dir_.c_str());
    return 0;
  }
  int AfterMain() override { return 0; }
  // work runs only after CMSApp::Main opened the connection and only when set. Its rows go through
  // that connection, and the tests below show Run committing them after kFinished and rolling them
  // back after a failure code.
  int Main(int argc, char** argv) override {
    int rc = CMSApp::Main(argc, argv);
    return rc != 0 || !work ? rc : work(this);
  }
  // Exposes the connection so tests can run SQL on it, or check that a failed open left none.
  CMSdb* db() const { return db_; }

  std::function<int(DbApp*)> work;

 private:
  std::string dir_;
};

// The record holds only an ID. CMSioObjApp::SetCurrentUser takes it, so it is not deleted here.
void SetCurrentUser(const char* id) {
  CMSList* record = new CMSList();
  ASSERT_EQ(record->AddText("ID", id), 0);
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(record), 0);
}

class AppDbTest : public ::testing::Test {
 protected:
  // The installation is built when the fixture is constructed, once per test; an empty error()
  // means the build succeeded.
  void SetUp() override { ASSERT_EQ(inst_.error(), ""); }
  // Releasing the configuration also forgets the current user: the last test relies on this to get
  // kErrNotAuth after reloading.
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }
  void Load() {
    ASSERT_EQ(inst_.Load(), 0);
    // Clearing the error text leaves ErrorLogEntries with only what the step under test logs.
    CMSioObjApp::ClearErrorText();
  }
  // SqlValue reads the common file on its own connection, so it counts only committed rows.
  std::string Users() { return SqlValue(inst_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"); }
  // The database opened and the current user's private file attached.
  static void Open(DbApp* app) {
    // Calls CMSApp::Main directly, so work does not run. The ASSERTs only end this helper, which
    // is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(app->CMSApp::Main(0, nullptr), 0);
    ASSERT_EQ(app->AttachPrivateDatabase(false), 0);
  }
  static int AddUserRow(DbApp* app, const char* id) {
    std::string sql = std::string("INSERT INTO ZEMTA_TBL000000000011 (ID, COL000000002) VALUES ('") + id + "', '*" + id + "')";
    // The insert goes through the app's connection and stays uncommitted until Terminate.
    return app->db()->Execute(sql.c_str(), nullptr);
  }

  SchemaInstallation inst_;
};

TEST_F(AppDbTest, WithoutAConnection) {
  Load();
  DbApp app(inst_.program());
  // With no connection, Terminate has nothing to commit or roll back and returns 0 for any status.
  EXPECT_EQ(app.Terminate(0), 0);
  EXPECT_EQ(app.Terminate(-1), 0);
  EXPECT_EQ(app.AttachPrivateDatabase(false), kErrDbOpen);

  // No table id: nothing is made.
  CMSdbData* data = reinterpret_cast<CMSdbData*>(&app);  // what an out argument held before
  // An empty id fails with kErrNoArg and still overwrites the out argument with null.
  EXPECT_EQ(app.OpenTable("", &data, nullptr, 0), kErrNoArg);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(app.OpenTable(nullptr, nullptr, nullptr, 0), kErrNoArg);
  // A well-formed id without a connection fails the load, and the out argument is nulled again.
  EXPECT_EQ(app.OpenTable("000000000011", &data, nullptr, 0), kErrTableLoad);
  EXPECT_EQ(data, nullptr);

  // Metadata objects are made and left unloaded, with an entry each.
  CMSioObjApp::ClearErrorText();
  CMSdbColumn* columns = nullptr;
  ASSERT_EQ(app.CreateTableObjects("000000000011", &data, &columns, 0), 0);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(columns, nullptr);
  // A row count of 0 shows the column object was made but not loaded.
  EXPECT_EQ(columns->GetRowCount(), 0);
  app.DeleteObjects(data, columns, nullptr);
  CMSdbViewColumn* viewColumns = nullptr;
  ASSERT_EQ(app.CreateViewObjects("1j0537difsox", nullptr, &viewColumns, nullptr, nullptr, 0), 0);
  ASSERT_NE(viewColumns, nullptr);
  app.DeleteObjects(viewColumns, nullptr, nullptr);
  EXPECT_EQ(ErrorLogEntries().size(), 2u);
  // db_ is null here; deleting null does nothing, so CloseDatabase returns 0.
  EXPECT_EQ(app.CloseDatabase(), 0);
}

TEST_F(AppDbTest, MainOpensAndTerminateCommitsOrRollsBack) {
  Load();
  DbApp app(inst_.program());
  ASSERT_EQ(app.CMSApp::Main(0, nullptr), 0);
  ASSERT_NE(app.db(), nullptr);
  ASSERT_EQ(AddUserRow(&app, kUser), 0);
  // The row is pending in the app's transaction, so the separate reader still sees 0 rows.
  EXPECT_EQ(Users(), "0");
  EXPECT_EQ(app.Terminate(0), 0);
  EXPECT_EQ(Users(), "1");
  ASSERT_EQ(AddUserRow(&app, kOther), 0);
  // A nonzero status such as -5 takes the Rollback branch. Terminate reports 0 because the
  // rollback itself succeeded, and kOther's row is gone.
  EXPECT_EQ(app.Terminate(-5), 0);
  EXPECT_EQ(Users(), "1");
}

TEST_F(AppDbTest, MainReturningFinishedCommitsAndAFailureRollsBack) {
  DbApp finished(inst_.program());
  finished.work = [](DbApp* app) { return AddUserRow(app, kUser) == 0 ? kFinished : -1; };
  // Run is called without Load. kFinished counts as success, so the row is committed.
  EXPECT_EQ(finished.Run(0, nullptr), 0);
  EXPECT_EQ(Users(), "1");

  DbApp failing(inst_.program());
  failing.work = [](DbApp* app) { return AddUserRow(app, kOther) == 0 ? -7 : -1; };
  // Run still returns 0 after work returns -7, but the rollback leaves the count at 1.
  EXPECT_EQ(failing.Run(0, nullptr), 0);
  EXPECT_EQ(Users(), "1");
}

TEST_F(AppDbTest, ADatabaseThatCannotBeOpenedLeavesNoConnection) {
  // The dbdirdata setting points at a directory that does not exist.
  SchemaInstallation moved("dbdirdata=" + inst_.root() + "/nowhere/db\r\n");
  ASSERT_EQ(moved.Load(), 0);
  CMSioObjApp::ClearErrorText();
  DbApp app(moved.program());
  // Main closes the half-opened connection, so db() is null and the later Terminate returns 0.
  EXPECT_EQ(app.CMSApp::Main(0, nullptr), kErrDbOpen);
  EXPECT_EQ(app.db(), nullptr);
  std::vector<std::string> entries = ErrorLogEntries("[cmsappdb.cc:");
  ASSERT_EQ(entries.size(), 1u);
  // The entry joins the setting's directory, "/:" and the installation's file directory.
  EXPECT_NE(entries[0].find(" iret=[-1001] open=[" + inst_.root() + "/nowhere/db/:" + moved.fileDir() + "] db=["),
            std::string::npos)
      << entries[0];
  EXPECT_EQ(app.Terminate(0), 0);
}

TEST_F(AppDbTest, AttachPrivateDatabaseCopiesTheMissingFileFromTheTemplate) {
  Load();
  SetCurrentUser(kUser);
  {
    DbApp app(inst_.program());
    ASSERT_EQ(app.CMSApp::Main(0, nullptr), 0);
    // The first attach for a user must create the private file as a byte-for-byte copy of the
    // template.
    EXPECT_FALSE(Exists(inst_.privateFile(kUser)));
    ASSERT_EQ(app.AttachPrivateDatabase(false), 0);
    EXPECT_EQ(ReadFile(inst_.privateFile(kUser)), ReadFile(inst_.templateFile()));
    // PRIVATE_ID equals kUser, so the row belongs to the current user.
    ASSERT_EQ(app.db()->Execute("INSERT INTO ZEMTA_TBL000000000021 (ID, PRIVATE_ID) VALUES ('m1', '1j08d4ucvd6a')",
                                nullptr),
              0);
    EXPECT_EQ(app.Terminate(0), 0);
  }
  // The next request attaches the file as it is.
  DbApp app(inst_.program());
  ASSERT_NO_FATAL_FAILURE(Open(&app));
  CMSdbData* memos = nullptr;
  // The second request sees the committed row, so the existing file was attached and not copied
  // again.
  ASSERT_EQ(app.OpenTable("000000000021", &memos, nullptr, 0), 0);
  EXPECT_EQ(memos->GetRowCount(), 1);
  app.DeleteObjects(memos, nullptr, nullptr);
}

TEST_F(AppDbTest, AttachPrivateDatabaseWithoutAUserOrTemplate) {
  Load();
  DbApp app(inst_.program());
  ASSERT_EQ(app.CMSApp::Main(0, nullptr), 0);
  // Anonymous: the request runs on the common file only.
  EXPECT_EQ(app.AttachPrivateDatabase(true), 0);
  EXPECT_EQ(app.db()->Execute("select ID from ZEMTA_TBL000000000021", nullptr), kDbNoRoute);
  EXPECT_EQ(app.AttachPrivateDatabase(false), kErrNotAuth);

  ASSERT_EQ(unlink(inst_.templateFile().c_str()), 0);
  SetCurrentUser(kUser);
  CMSioObjApp::ClearErrorText();
  // Without a template the copy fails, and no partial private file is left behind.
  EXPECT_EQ(app.AttachPrivateDatabase(false), kErrPrivateCreate);
  EXPECT_FALSE(Exists(inst_.privateFile(kUser)));
  std::vector<std::string> entries = ErrorLogEntries("[cmsappdb.cc:");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].substr(entries[0].find(']') + 1), " ret=[-10005]");
}

// Regression: the template was copied in place, so a user's second request
// arriving during the copy of the first found a partial database, and one
// arriving after it failed because the file now existed.
TEST_F(AppDbTest, FirstRequestsOfAUserAtOnceAllAttachTheOneCopy) {
  constexpr int kRequests = 6;
  int gate[2];
  // The pipe is a gate. Each child blocks in read until every write end is closed; read then
  // returns end of file.
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kRequests; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child that kept its own write end open would never see end of file.
      close(gate[1]);
      char byte;
      (void)read(gate[0], &byte, 1);  // all start when the gate closes
      // Each child configures itself as a separate request would.
      int rc = inst_.Load();
      CMSList* record = new CMSList();
      if (rc == 0) rc = record->AddText("ID", kUser);
      if (rc == 0) rc = CMSioObjApp::SetCurrentUser(record);
      DbApp app(inst_.program());
      if (rc == 0) rc = app.CMSApp::Main(0, nullptr);
      if (rc == 0) rc = app.AttachPrivateDatabase(false);
      CMSdbData* memos = nullptr;
      if (rc == 0) rc = app.CreateTableObjects("000000000021", &memos, nullptr, 0);
      if (rc == 0) rc = memos->InsertNew(app.db(), "000000000021", false, nullptr, nullptr);
      delete memos;
      int end = app.Terminate(rc);
      // _exit skips destructors and atexit handlers, so a child neither tears down the shared
      // installation nor returns into the test runner. The status is 0 only when both the insert
      // and the commit succeeded.
      _exit(rc == 0 && end == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A count of kRequests means every child attached the same single copy and none of their inserts
  // was lost.
  EXPECT_EQ(SqlValue(inst_.privateFile(kUser), "SELECT COUNT(*) FROM ZEMTA_TBL000000000021"),
            std::to_string(kRequests));
}

TEST_F(AppDbTest, FactoriesGiveTheTablesOfTheUsersFileToTheCurrentUser) {
  Load();
  SetCurrentUser(kUser);
  DbApp app(inst_.program());
  ASSERT_NO_FATAL_FAILURE(Open(&app));

  CMSdbData* data = nullptr;
  CMSdbColumn* columns = nullptr;
  ASSERT_EQ(app.CreateTableObjects("000000000021", &data, &columns, 0), 0);
  // For table 21 the data gets the current user as private id and an attachment directory under
  // user/<id>/.
  EXPECT_STREQ(data->GetPrivateId(), kUser);
  EXPECT_EQ(std::string(data->GetAttachmentDir()), std::string("user/") + kUser + "/000000000021/");
  EXPECT_EQ(columns->GetRowCount(), 3);
  app.DeleteObjects(data, columns, nullptr);

  ASSERT_EQ(app.CreateTableObjects("000000000011", &data, nullptr, 0), 0);
  // Table 11 belongs to the common file: no private id, and a directory without the user prefix.
  EXPECT_STREQ(data->GetPrivateId(), "");
  EXPECT_STREQ(data->GetAttachmentDir(), "000000000011/");
  app.DeleteObjects(data, nullptr, nullptr);

  // A load that fails hands out nothing.
  data = nullptr;
  columns = nullptr;
  // The quote makes the id fail to load, and both out arguments are cleared.
  EXPECT_EQ(app.CreateTableObjects("000000000'21", &data, &columns, 0), kErrTableLoad);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(columns, nullptr);

  // A view's table is unknown to the factory: the flag makes its data private.
  CMSdbViewColumn* viewColumns = nullptr;
  ASSERT_EQ(app.CreateViewObjects("1j0537difsoy", &data, &viewColumns, nullptr, nullptr, kAppObjPrivate), 0);
  EXPECT_STREQ(data->GetViewId(), "1j0537difsoy");
  EXPECT_STREQ(data->GetPrivateId(), kUser);
  EXPECT_EQ(viewColumns->GetRowCount(), 2);
  const char* tableId = nullptr;
  // The first row of the view's columns names the table. Setting that table with kDbUserBaseDir
  // gives the same directory the table factory gives.
  ASSERT_EQ(viewColumns->GetValueByName(1, "TABLE_ID", &tableId), 1);
  ASSERT_EQ(data->SetTable("ZEMTA", tableId, kDbUserBaseDir), 0);
  EXPECT_EQ(std::string(data->GetAttachmentDir()), std::string("user/") + kUser + "/000000000021/");
  app.DeleteObjects(data, viewColumns, nullptr);
  // An unknown column in the condition makes the load fail, and neither object is handed out.
  EXPECT_EQ(app.CreateViewObjects("1j0537difsoy", &data, &viewColumns, "a.NOSUCH=1", nullptr, 0), kErrTableLoad);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(viewColumns, nullptr);

  // Private objects need a current user.
  CMSioObjApp::ReleaseConfig();
  Load();
  // The configuration was reloaded without SetCurrentUser, so kAppObjPrivate has no user to
  // assign.
  EXPECT_EQ(app.CreateViewObjects("1j0537difsoy", &data, nullptr, nullptr, nullptr, kAppObjPrivate), kErrNotAuth);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(app.OpenTable("000000000011", &data, nullptr, kAppObjPrivate), kErrNotAuth);
}

TEST_F(AppDbTest, OpenTableReadsOnlyTheUsersRecordsInOrder) {
  Load();
  SetCurrentUser(kUser);
  // The private file is built from the common file; an empty result means success.
  ASSERT_EQ(testutil::BuildPrivateFile(inst_.privateFile(kUser), inst_.common()), "");
  // m3 belongs to kOther and must be filtered out. m2 is inserted before m1 so that the requested
  // ID order can be observed.
  ASSERT_EQ(SqlExec(inst_.privateFile(kUser),
                    "INSERT INTO ZEMTA_TBL000000000021 (ID, PRIVATE_ID) VALUES ('m2', '1j08d4ucvd6a'),"
                    " ('m1', '1j08d4ucvd6a'), ('m3', '1j08d4ucvd6b')"),
            "");
  DbApp app(inst_.program());
  ASSERT_NO_FATAL_FAILURE(Open(&app));
  CMSdbData* memos = nullptr;
  ASSERT_EQ(app.OpenTable("000000000021", &memos, "ID", 0), 0);
  ASSERT_EQ(memos->GetRowCount(), 2);
  const char* id = nullptr;
  ASSERT_EQ(memos->GetValueByName(1, "ID", &id), 1);
  EXPECT_STREQ(id, "m1");
  app.DeleteObjects(memos, nullptr, nullptr);
  // An order value carrying a second statement is refused as a load failure, and nothing is handed
  // out.
  EXPECT_EQ(app.OpenTable("000000000021", &memos, "ID; DROP TABLE ZEMTA_TBL000000000021", 0), kErrTableLoad);
  EXPECT_EQ(memos, nullptr);
}

// The base directory the factories give private objects is what lets them
// find, and remove at commit, the files of the records they delete.
TEST_F(AppDbTest, APrivateRecordsFilesGoWithItAtCommit) {
  Load();
  SetCurrentUser(kUser);
  DbApp app(inst_.program());
  ASSERT_NO_FATAL_FAILURE(Open(&app));
  CMSdbData* memos = nullptr;
  CMSdbColumn* columns = nullptr;
  ASSERT_EQ(app.CreateTableObjects("000000000021", &memos, &columns, 0), 0);
  char id[kDbIdSize] = "";
  ASSERT_EQ(memos->SetColumnQuoted("COL000000003", "a.txt"), 0);
  // InsertNew writes the new record's id into id, which names its attachment directory.
  ASSERT_EQ(memos->InsertNew(app.db(), "000000000021", false, id, nullptr), 0);
  ASSERT_EQ(app.Terminate(0), 0);
  // This path is the file directory joined with the attachment directory the factory gave.
  std::string tree = inst_.fileDir() + "user/" + kUser + "/000000000021/" + id;
  ASSERT_TRUE(testutil::MakeDirs(tree + "/COL000000003"));
  testutil::WriteFile(tree + "/COL000000003/a.txt", "attached");

  ASSERT_EQ(memos->DeleteByKey(app.db(), "ID", id, columns), 0);
  // The delete is not yet committed, so the record's files are still there.
  EXPECT_TRUE(Exists(tree));
  ASSERT_EQ(app.Terminate(0), 0);
  // The commit removes the deleted record's file tree along with the row.
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(SqlValue(inst_.privateFile(kUser), "SELECT COUNT(*) FROM ZEMTA_TBL000000000021"), "0");
  app.DeleteObjects(memos, columns, nullptr);
}

}  // namespace
