// Tests of the user directory on an installation built from the schema: the
// login id and mail address rules, inserting users (with their private
// database copied from the real template), finding them, and deleting them
// with their files, which go only when the request commits.
#include "cmsdb/cmsdbuser.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsdb/cmsdberr.h"
#include "testutil/dbtestutil.h"
#include "testutil/errorlogtestutil.h"
#include "testutil/testutil.h"

namespace {

using testutil::ErrorLogEntries;
using testutil::Exists;
using testutil::MakeDirs;
using testutil::ReadFile;
using testutil::SchemaInstallation;
using testutil::SqlValue;
using testutil::WriteFile;

TEST(CMSdbLoginIdTest, NormalizeAndDisplayForm) {
  const std::string longId(kLoginIdUserIdMax, 'a');
  const std::string tooLongId(kLoginIdUserIdMax + 1, 'a');
  struct Case {
    const char* value;
    const char* userId;
    int rc;
    std::string stored;
    const char* shown;
  } cases[] = {
      {"Taro.Yamada", nullptr, 0, "taro.yamada", "taro.yamada"},
      {"-.09=@AZ[]^_`az", nullptr, 0, "-.09=@az[]^_`az", "-.09=@az[]^_`az"},
      {"", "1j08d4ucvd69", 0, "*1j08d4ucvd69", ""},
      {nullptr, "1j08d4ucvd69", 0, "*1j08d4ucvd69", ""},
      {"", longId.c_str(), 0, "*" + longId, ""},
      {"", tooLongId.c_str(), kErrUserIdLong, "", ""},
      {"", nullptr, kErrNoArg, "", ""},
      {"", "", kErrNoArg, "", ""},
      // Converted up to the refused character.
      {"TA RO", nullptr, kErrLoginChar, "ta RO", "ta RO"},
      // A typed "*" would read back as no login id at all.
      {"*taro", nullptr, kErrLoginChar, "*taro", ""},
      {"taro,jiro", nullptr, kErrLoginChar, "taro,jiro", "taro,jiro"},
      {"t\xC3\xA1ro", nullptr, kErrLoginChar, "t\xC3\xA1ro", "t\xC3\xA1ro"},
      {"a\tb", nullptr, kErrLoginChar, "a\tb", "a\tb"},
  };
  for (const Case& c : cases) {
    CMSdbLoginId id;
    EXPECT_EQ(id.Normalize(c.value, c.userId), c.rc) << (c.value ? c.value : "(null)");
    EXPECT_EQ(std::string(id.GetText()), c.stored) << (c.value ? c.value : "(null)");
    EXPECT_STREQ(id.DisplayForm(), c.shown) << (c.value ? c.value : "(null)");
  }
  EXPECT_STREQ(CMSdbLoginId::DisplayFormOf(nullptr), "");
  EXPECT_STREQ(CMSdbLoginId::DisplayFormOf("taro"), "taro");
}

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(inst_.error(), "");
    ASSERT_EQ(inst_.Load(), 0);
    ClockPinTime(testutil::LocalTime(2011, 12, 31, 23, 59, 59));
    ASSERT_EQ(SchemaInstallation::Open(&db_), 0);
    SetLastDbError(0);
    CMSioObjApp::ClearErrorText();
  }
  void TearDown() override {
    db_.Close();
    ClockPinTime(0);
    SetLastDbError(0);
    CMSioObjApp::ReleaseConfig();
  }

  // Inserts a user with the given login id and mail address (null: not
  // set): the new id, or "" when InsertUser failed (its code in *rc).
  std::string Insert(const char* login, const char* mail, bool createFile = false, int* result = nullptr) {
    CMSdbUser user;
    user.SetCreatePrivateDatabase(createFile);
    int rc = 0;
    if (login) rc = user.SetColumnQuoted("COL000000002", login);
    if (rc == 0 && mail) rc = user.SetColumnQuoted("COL000000004", mail);
    char id[kDbIdSize] = "";
    if (rc == 0) rc = user.InsertUser(&db_, kDbUserTableId, id);
    if (result) *result = rc;
    return rc == 0 ? id : "";
  }
  std::string Stored(const std::string& id, const char* column) {
    return SqlValue(inst_.common(), std::string("SELECT ") + column + " FROM ZEMTA_TBL000000000011 WHERE ID='" + id + "'");
  }
  // The files DeleteUser removes, made for user id with one file each.
  std::vector<std::string> MakeUserFiles(const std::string& id) {
    std::vector<std::string> paths = {
        inst_.privateFile(id),
        inst_.shareDir() + "user/" + id + "/tmp/err.1.txt",
        inst_.dataDir() + "user/" + id + "/settings",
        inst_.fileDir() + "000000000011/" + id + "/COL000000005/photo.jpg",
        inst_.fileDir() + "user/" + id + "/000000000021/1j08d4ucvd6z/COL000000003/memo.txt",
    };
    for (const std::string& path : paths) {
      if (path == inst_.privateFile(id)) continue;
      MakeDirs(path.substr(0, path.rfind('/')));
      WriteFile(path, "x");
    }
    EXPECT_EQ(testutil::BuildPrivateFile(inst_.privateFile(id), inst_.common()), "");
    return paths;
  }

  SchemaInstallation inst_;
  CMSdbSqlite db_;
};

// Programs read the current user's record by these names: they must be the
// user table's columns, with the meanings the sample metadata gives them.
TEST_F(UserTest, TheUserTableConstantsNameTheSchemasColumns) {
  const struct {
    const char* column;
    const char* meaning;
  } columns[] = {
      {kDbUserNameColumn, "display name"}, {kDbUserLoginColumn, "login id"}, {kDbUserMailColumn, "mail address"}};
  for (const auto& c : columns) {
    EXPECT_EQ(SqlValue(inst_.common(), std::string("SELECT COUNT(*) FROM pragma_table_info('") + kDbUserTableName +
                                           "') WHERE name IN ('" + kDbUserIdColumn + "', '" + c.column + "')"),
              "2")
        << c.column;
    EXPECT_EQ(SqlValue(inst_.common(), std::string("SELECT NOTE FROM ZEMTATM_COLUMN WHERE TABLE_ID='") +
                                           kDbUserTableId + "' AND NAME_A='" + c.column + "'"),
              c.meaning);
  }
}

TEST_F(UserTest, LoginIdAndMailAddressRules) {
  std::string taro = Insert("Taro.Yamada", "  taro@example.jp");
  ASSERT_NE(taro, "");
  ASSERT_EQ(db_.Commit(), 0);
  EXPECT_EQ(Stored(taro, "COL000000002"), "taro.yamada");
  EXPECT_EQ(Stored(taro, "COL000000004"), "taro@example.jp");

  struct Case {
    const char* column;
    const char* value;
    int rc;
    const char* entry;  // the error log entry after "[CMSdbUser:line]"
  } cases[] = {
      {"COL000000002", "ta ro", kErrLoginChar, " ret=[-10014] val=[ta ro]"},
      // The column in another letter case is the same column to SQLite.
      {"col000000002", "Ta Ro", kErrLoginChar, " ret=[-10014] val=[Ta Ro]"},
      {"COL000000004", "ta ro@example.jp", kErrAddrBlank, " ret=[-10013] val=[ta ro@example.jp]"},
      {"COL000000004", "a,b", kErrAddrSpecial, " ret=[-10302] val=[a,b]"},
      {"Col000000004", "<a>", kErrAddrSpecial, " ret=[-10302] val=[<a>]"},
      {"COL000000004", "t\xC3\xA1ro", kErrAddrNonAscii, " ret=[-10301] val=[t\xC3\xA1ro]"},
  };
  for (const Case& c : cases) {
    CMSdbUser user;
    SetLastDbError(0);
    CMSioObjApp::ClearErrorText();
    EXPECT_EQ(user.SetColumnQuoted(c.column, c.value), c.rc) << c.value;
    EXPECT_EQ(GetLastDbError(), c.rc) << c.value;
    std::vector<std::string> entries = ErrorLogEntries("[CMSdbUser:");
    ASSERT_EQ(entries.size(), 1u) << c.value;
    EXPECT_EQ(entries[0].substr(entries[0].find(']') + 1), c.entry);
  }

  // An empty login id sets nothing and clears the field; the mail address
  // and other columns are set as given.
  CMSdbUser user;
  ASSERT_EQ(user.SetColumnQuoted("col000000002", "JIRO"), 0);
  EXPECT_STREQ(user.GetLoginId(), "jiro");
  EXPECT_FALSE(user.IsLoginIdEmpty());
  ASSERT_EQ(user.SetColumnQuoted("COL000000002", ""), 0);
  EXPECT_TRUE(user.IsLoginIdEmpty());
  ASSERT_EQ(user.SetColumnQuoted("COL000000002", "jiro"), 0);
  user.ClearLoginId();
  EXPECT_TRUE(user.IsLoginIdEmpty());
  ASSERT_EQ(user.SetColumnQuoted("COL000000004", ""), 0);
  ASSERT_EQ(user.SetColumnQuoted("COL000000001", "O'Neil"), 0);
}

TEST_F(UserTest, AUserWithoutLoginIdGetsThePlaceholderAndReadsAsEmpty) {
  std::string taro = Insert(nullptr, nullptr);
  std::string jiro = Insert("jiro", "jiro@example.jp");
  ASSERT_NE(taro, "");
  ASSERT_NE(jiro, "");
  EXPECT_NE(taro, jiro);
  ASSERT_EQ(db_.Commit(), 0);
  EXPECT_EQ(Stored(taro, "COL000000002"), "*" + taro);
  EXPECT_EQ(SqlValue(inst_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"), "2");

  CMSdbUser user;
  ASSERT_EQ(user.LoadById(&db_, taro.c_str()), 0);
  ASSERT_EQ(user.GetRowCount(), 1);
  const char* names[] = {"ID", "COL000000001", "COL000000004", "COL000000002"};
  for (int column = 0; column < 4; ++column) {
    const char* name = nullptr;
    ASSERT_EQ(user.CMSdbTable::GetValue(0, column, &name), 0);
    EXPECT_STREQ(name, names[column]);
  }
  const char* value = nullptr;
  ASSERT_EQ(user.GetValue(1, 0, &value), 0);
  EXPECT_EQ(std::string(value), taro);
  ASSERT_EQ(user.GetValue(1, 3, &value), 0);
  EXPECT_STREQ(value, "");
  ASSERT_EQ(user.GetValueByName(1, "COL000000002", &value), 1);
  EXPECT_STREQ(value, "");

  // Found by login id, and by a login id that looks like a placeholder not.
  ASSERT_EQ(user.LoadByColumn(&db_, "COL000000002", "jiro"), 0);
  ASSERT_EQ(user.GetRowCount(), 1);
  ASSERT_EQ(user.GetValueByName(1, "ID", &value), 1);
  EXPECT_EQ(std::string(value), jiro);
  ASSERT_EQ(user.GetValueByName(1, "COL000000004", &value), 1);
  EXPECT_STREQ(value, "jiro@example.jp");

  // Loads of the whole table show the display form too.
  ASSERT_EQ(user.LoadAll(&db_, "ID"), 0);
  ASSERT_EQ(user.GetValueByName(1, "COL000000002", &value), 1);
  EXPECT_STREQ(value, "");
  ASSERT_EQ(user.GetValueByName(2, "col000000002", &value), 1);
  EXPECT_STREQ(value, "jiro");
}

// Regression: a lookup that found no row skipped the read of row 1's login
// id; the read is made, fails as a read past the grid does (-1107, logged),
// and the lookup still succeeds with no row.
TEST_F(UserTest, LookingUpAnUnknownUserFindsNothingWithoutAFailure) {
  ASSERT_EQ(inst_.AddUser("1j08d4ucvd6a", "hanako"), "");
  CMSdbUser user;
  for (const char* id : {"1j08d4ucvd6b", "", "x' OR '1'='1"}) {
    CMSioObjApp::ClearErrorText();
    SetLastDbError(0);
    EXPECT_EQ(user.LoadById(&db_, id), 0) << id;
    EXPECT_EQ(user.GetRowCount(), 0) << id;
    std::vector<std::string> entries = ErrorLogEntries();
    // The grid's entry, then those of the user directory's GetValue and
    // GetValueByName.
    ASSERT_EQ(entries.size(), 3u) << id;
    EXPECT_NE(entries[0].find("ret=[-1107] row=[1] last=[0]"), std::string::npos) << entries[0];
    for (size_t i = 1; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].rfind("[CMSdbUser:", 0), 0u) << entries[i];
      EXPECT_NE(entries[i].find("ret=[-1107]"), std::string::npos) << entries[i];
    }
    EXPECT_EQ(GetLastDbError(), 0) << id;
  }
  // A found user is read without an entry.
  CMSioObjApp::ClearErrorText();
  ASSERT_EQ(user.LoadById(&db_, "1j08d4ucvd6a"), 0);
  EXPECT_EQ(user.GetRowCount(), 1);
  EXPECT_EQ(ErrorLogEntries(), std::vector<std::string>{});
  // The column is part of the statement: only a name is taken.
  EXPECT_EQ(user.LoadByColumn(&db_, "ID=ID OR 1", "x"), kDbBadKey);
  EXPECT_EQ(user.LoadByColumn(&db_, nullptr, "x"), kDbBadKey);
  EXPECT_EQ(user.LoadById(nullptr, "1j08d4ucvd6a"), kDbNoArg);
}

TEST_F(UserTest, ALoginIdInUseIsAUniquenessViolation) {
  ASSERT_NE(Insert("taro", nullptr), "");
  int rc = 0;
  EXPECT_EQ(Insert("TARO", nullptr, false, &rc), "");
  EXPECT_EQ(rc, kDbConstraint);
  EXPECT_EQ(GetLastDbError(), kErrUserUnique);
  std::vector<std::string> entries = ErrorLogEntries("[CMSdbUser:");
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(entries.back().find(" tid=[000000000011] ret=[-1012] db=[19:"), std::string::npos) << entries.back();
}

TEST_F(UserTest, InsertUserCreatesThePrivateDatabaseFromTheTemplateAndCommits) {
  std::string id = Insert("taro", nullptr, true);
  ASSERT_NE(id, "");
  // Committed with the file: another process sees the user already.
  EXPECT_EQ(Stored(id, "COL000000002"), "taro");
  EXPECT_EQ(ReadFile(inst_.privateFile(id)), ReadFile(inst_.templateFile()));
  EXPECT_EQ(SqlValue(inst_.privateFile(id), "SELECT COUNT(*) FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000021'"),
            "3");

  // Without the template: -10005, and the user goes with the rollback.
  ASSERT_EQ(unlink(inst_.templateFile().c_str()), 0);
  int rc = 0;
  EXPECT_EQ(Insert("jiro", nullptr, true, &rc), "");
  EXPECT_EQ(rc, kErrPrivateCopy);
  ASSERT_EQ(db_.Rollback(), 0);
  EXPECT_EQ(SqlValue(inst_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"), "1");
}

TEST_F(UserTest, AFailedCommitRemovesTheNewPrivateDatabase) {
  CMSdbSqlite db;
  ASSERT_EQ(SchemaInstallation::Open(&db, 0), 0);
  // A reader holding the common file keeps the commit from finishing.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(inst_.common().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM ZEMTA_TBL000000000011;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  CMSdbUser user;
  user.SetCreatePrivateDatabase(true);
  char id[kDbIdSize] = "";
  EXPECT_EQ(user.InsertUser(&db, kDbUserTableId, id), kErrCommit);
  EXPECT_FALSE(Exists(inst_.privateFile(id)));
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  ASSERT_EQ(db.Rollback(), 0);
  EXPECT_EQ(SqlValue(inst_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"), "0");
}

TEST_F(UserTest, CreatePrivateDatabaseNeverReplacesAFile) {
  const std::string taro = "1j08d4ucvd6a";
  ASSERT_EQ(CMSdbUser::CreatePrivateDatabase(&db_, taro.c_str()), 0);
  EXPECT_EQ(ReadFile(inst_.privateFile(taro)), ReadFile(inst_.templateFile()));
  WriteFile(inst_.privateFile(taro), "the user's own data");
  CMSioObjApp::ClearErrorText();
  EXPECT_EQ(CMSdbUser::CreatePrivateDatabase(&db_, taro.c_str()), kErrPrivateCopy);
  EXPECT_EQ(ReadFile(inst_.privateFile(taro)), "the user's own data");
  std::vector<std::string> entries = ErrorLogEntries("[CMSdbUser:");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find(" errno=[17] [" + inst_.templateFile() + "->" + inst_.privateFile(taro) + "]"),
            std::string::npos)
      << entries[0];

  // Without an id: the current user's; an id that is no user id names no file.
  CMSList* record = new CMSList();
  ASSERT_EQ(record->AddText("ID", "1j08d4ucvd6b"), 0);
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(record), 0);
  EXPECT_EQ(CMSdbUser::CreatePrivateDatabase(nullptr, nullptr), 0);
  EXPECT_TRUE(Exists(inst_.privateFile("1j08d4ucvd6b")));
  EXPECT_EQ(CMSdbUser::CreatePrivateDatabase(nullptr, "../../x"), kErrBadUserId);
  EXPECT_EQ(CMSdbUser::CreatePrivateDatabase(nullptr, "u1"), kErrBadUserId);
  EXPECT_FALSE(Exists(inst_.dbDir() + "zemtapriu1.db"));
}

// Regression: the user's files were removed at once, so a request that then
// rolled back kept the user without their data.
TEST_F(UserTest, DeletedUsersFilesGoOnlyWhenTheRequestCommits) {
  const std::string taro = "1j08d4ucvd6a";
  const std::string jiro = "1j08d4ucvd6b";
  ASSERT_EQ(inst_.AddUser(taro, "taro"), "");
  ASSERT_EQ(inst_.AddUser(jiro, "jiro"), "");
  std::vector<std::string> taroFiles = MakeUserFiles(taro);
  std::vector<std::string> jiroFiles = MakeUserFiles(jiro);

  CMSdbUser user;
  ASSERT_EQ(user.DeleteUser(&db_, "ID", taro.c_str()), 0);
  for (const std::string& path : taroFiles) EXPECT_TRUE(Exists(path)) << path;
  ASSERT_EQ(db_.Rollback(), 0);
  EXPECT_EQ(Stored(taro, "COL000000002"), "taro");
  for (const std::string& path : taroFiles) EXPECT_TRUE(Exists(path)) << path;

  ASSERT_EQ(user.DeleteUser(&db_, nullptr, taro.c_str()), 0);
  ASSERT_EQ(db_.Commit(), 0);
  EXPECT_EQ(Stored(taro, "COL000000002"), "<none>");
  for (const std::string& path : taroFiles) EXPECT_FALSE(Exists(path)) << path;
  for (const char* dir : {"zemtadata/share/user/", "zemtadata/user/", "zemtafile/000000000011/", "zemtafile/user/"}) {
    EXPECT_FALSE(Exists(inst_.program() + "/" + dir + taro)) << dir;
  }
  for (const std::string& path : jiroFiles) EXPECT_TRUE(Exists(path)) << path;
}

// Regression: deleting by another column built file names from the value,
// so deleting the user whose login id was another user's id removed that
// other user's files.
TEST_F(UserTest, DeletingByLoginIdRemovesTheFilesOfTheUserItMatches) {
  const std::string taro = "1j08d4ucvd6a";
  const std::string jiro = "1j08d4ucvd6b";
  ASSERT_EQ(inst_.AddUser(taro, jiro), "");  // taro's login id is jiro's user id
  ASSERT_EQ(inst_.AddUser(jiro, "jiro"), "");
  std::vector<std::string> taroFiles = MakeUserFiles(taro);
  std::vector<std::string> jiroFiles = MakeUserFiles(jiro);
  CMSdbUser user;
  ASSERT_EQ(user.DeleteUser(&db_, "COL000000002", jiro.c_str()), 0);
  ASSERT_EQ(db_.Commit(), 0);
  EXPECT_EQ(Stored(taro, "ID"), "<none>");
  EXPECT_EQ(Stored(jiro, "ID"), jiro);
  for (const std::string& path : taroFiles) EXPECT_FALSE(Exists(path)) << path;
  for (const std::string& path : jiroFiles) EXPECT_TRUE(Exists(path)) << path;
}

TEST_F(UserTest, DeletingAUserWithoutFilesSucceeds) {
  const std::string taro = "1j08d4ucvd6a";
  ASSERT_EQ(inst_.AddUser(taro, "taro"), "");
  CMSdbUser user;
  ASSERT_EQ(user.DeleteUser(&db_, "ID", taro.c_str()), 0);
  ASSERT_EQ(db_.Commit(), 0);
  EXPECT_EQ(Stored(taro, "ID"), "<none>");
  // An id that is no user id deletes what matches and names no files.
  EXPECT_EQ(user.DeleteUser(&db_, "ID", "../../x"), 0);
  EXPECT_EQ(user.DeleteUser(&db_, "ID", ""), kDbNoArg);
  ASSERT_EQ(db_.Commit(), 0);
  EXPECT_TRUE(Exists(inst_.common()));
}

}  // namespace
