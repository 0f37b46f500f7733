// Tests of zemtaadmin add-user, delete-user and set-password on
// installations made by create-db: users added with their private database
// copied from the template and their login id and mail address checked,
// deleted with their files and password, passwords kept as Argon2id hashes
// only, refused arguments and failures with their exit statuses, in this
// process and as the built command.
#include "admin/adminuser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/admin_testutil.h"
#include "admin/adminpassword.h"
#include "cmsbase/cmscheck.h"
#include "cmsbase/cmscrypto.h"
#include "cmsbase/cmserr.h"
#include "cmsdb/schema_testutil.h"
#include "testutil/dbtestutil.h"
#include "testutil/testutil.h"

namespace {

using admintest::AdminExecutable;
using admintest::Installation;
using admintest::RunAdmin;
using testutil::Exists;
using testutil::MakeDirs;
using testutil::ProgramResult;
using testutil::ReadFile;
using testutil::SqlValue;
using testutil::WriteFile;

// Each test starts from a fresh installation made by create-db; inst_ gives its paths and adds
// users through the command.
class AdminUserTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(inst_.Create(), kAdminExitOk); }
  std::string Stored(const std::string& id, const char* column) {
    return SqlValue(inst_.common(), std::string("SELECT ") + column + " FROM ZEMTA_TBL000000000011 WHERE ID='" + id + "'");
  }
  // The number of rows in the user directory, as text.
  std::string Users() { return SqlValue(inst_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"); }

  Installation inst_;
};

TEST_F(AdminUserTest, AddUserMakesTheUserWithThePrivateDatabase) {
  // The mail uses the --name=value form with leading blanks, which are dropped when stored.
  ProgramResult r = RunAdmin({"add-user", "--name", "Taro Yamada", "--login", "Taro.Yamada",
                              "--mail=  taro@example.jp", inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  // 13 bytes: the 12-character user id and its line break, nothing else.
  ASSERT_EQ(r.out.size(), 13u) << r.out;
  const std::string taro = r.out.substr(0, 12);
  EXPECT_TRUE(IsUserId(taro.c_str())) << taro;
  EXPECT_EQ(Stored(taro, "COL000000001"), "Taro Yamada");
  // The login id is stored lower case.
  EXPECT_EQ(Stored(taro, "COL000000002"), "taro.yamada");
  EXPECT_EQ(Stored(taro, "COL000000004"), "taro@example.jp");
  // The private database starts as an exact copy of the template.
  EXPECT_EQ(ReadFile(inst_.privateFile(taro)), ReadFile(inst_.db() + "zemtapri.db"));

  // Without a login id: the placeholder; without a name: none.
  const std::string nobody = inst_.AddUser();
  ASSERT_NE(nobody, "");
  EXPECT_NE(nobody, taro);
  // A user added without --login gets "*" followed by its own id.
  EXPECT_EQ(Stored(nobody, "COL000000002"), "*" + nobody);
  EXPECT_EQ(Stored(nobody, "COL000000001"), "<null>");

  // A name is characters, not bytes: 64 of three bytes each, and quotes
  // stored as they are.
  std::string longest;
  // 64 three-byte UTF-8 characters: 192 bytes, exactly at the character limit.
  for (int i = 0; i < 64; ++i) longest += "\xE5\xB1\xB1";
  for (const std::string& name : {longest, std::string("O'Brien \"Bob\" <b>")}) {
    const std::string id = inst_.AddUser({"--name", name});
    ASSERT_NE(id, "") << name;
    EXPECT_EQ(Stored(id, "COL000000001"), name);
  }
  // The user added without options got a private database too.
  EXPECT_TRUE(Exists(inst_.privateFile(nobody)));
}

TEST_F(AdminUserTest, AddUserRefusesWhatTheDirectoryRefuses) {
  // The one user kept through the whole test; because login ids are lower-cased, TARO collides
  // with it.
  ASSERT_NE(inst_.AddUser({"--login", "taro"}), "");
  struct Case {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"--login", "TARO"}, "zemtaadmin add-user: no user was added: the login id is in use (code -10053"},
      {{"--login", "ta ro"}, "zemtaadmin add-user: refused --login: a login id may hold only letters"},
      {{"--login", "*taro"}, "refused --login"},
      {{"--mail", "ta ro@example.jp"}, "refused --mail: a mail address may hold no blank (code -10013)"},
      {{"--mail", "a,b@example.jp"}, "refused --mail: a mail address may hold none of"},
      {{"--mail", "t\xC3\xA1ro@example.jp"}, "refused --mail: a mail address may hold only ASCII"},
      {{"--mail", "taro@example.jp\r\nBcc: x@example.jp"}, "refused --mail"},
      {{"--name", ""}, "refused --name: a display name is 1 to 64 characters of UTF-8 text"},
      {{"--name", std::string(65, 'a')}, "refused --name"},
      {{"--name", "Taro\nYamada"}, "refused --name"},
      {{"--name", "Taro\x7F"}, "refused --name"},
      {{"--name", "Taro\xC2\x85"}, "refused --name"},  // C1 control NEL
      {{"--name", "Taro\xC3"}, "refused --name"},      // cut UTF-8
      {{"--name", "\xC0\xAF"}, "refused --name"},     // overlong "/"
      {{"--name", "\xED\xA0\x80"}, "refused --name"},  // a surrogate
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "add-user");
    args.push_back(inst_.program());
    ProgramResult r = RunAdmin(args);
    // Every refusal fails with nothing on out, so a script gets no id.
    EXPECT_EQ(r.status, kAdminExitFailed) << c.options[1];
    EXPECT_EQ(r.out, "") << c.options[1];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Only the user from the start exists: no refused case inserted a row.
  EXPECT_EQ(Users(), "1");
  // Only the one user's private database was made.
  int files = 0;
  // rfind from position 0 tests for the prefix zemtapri.
  for (const auto& name : schematest::Entries(inst_.db())) files += name.rfind("zemtapri", 0) == 0 ? 1 : 0;
  EXPECT_EQ(files, 2);  // the template and taro's
}

// Malformed arguments exit with kAdminExitUsage, while a well-formed id of a missing user or a
// missing program directory exits with kAdminExitFailed.
TEST_F(AdminUserTest, UsageErrorsAndAMissingDatabase) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"add-user"}, kAdminExitUsage, "the program directory is missing"},
      {{"add-user", "--login"}, kAdminExitUsage, "--login needs a login id"},
      {{"add-user", "--nick", "x", inst_.program()}, kAdminExitUsage, "unknown option: --nick"},
      {{"add-user", "--name"}, kAdminExitUsage, "--name needs a display name"},
      {{"delete-user", inst_.program()}, kAdminExitUsage, "a user id and the program directory are needed"},
      {{"delete-user", "u1", inst_.program()}, kAdminExitUsage, "not a user id: u1"},
      {{"delete-user", "../../x", inst_.program()}, kAdminExitUsage, "not a user id: ../../x"},
      {{"delete-user", "1j08d4ucvd6a", inst_.program(), "x"}, kAdminExitUsage, "too many arguments; also given: x"},
      {{"delete-user", "1j08d4ucvd6a", inst_.program()}, kAdminExitFailed, "no user 1j08d4ucvd6a"},
      {{"add-user", inst_.root() + "/nowhere"}, kAdminExitFailed, "no program directory"},
  };
  for (const Case& c : cases) {
    ProgramResult r = RunAdmin(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Without create-db the layer would leave an empty common file behind,
  // which create-db then refuses.
  Installation bare;
  ASSERT_TRUE(MakeDirs(bare.share()));
  ProgramResult r = RunAdmin({"add-user", bare.program()});
  EXPECT_EQ(r.status, kAdminExitFailed);
  EXPECT_NE(r.err.find("zemtaadmin create-db makes it"), std::string::npos) << r.err;
  // The refusal left no common file behind, so create-db can still run there.
  EXPECT_FALSE(Exists(bare.common()));
}

TEST_F(AdminUserTest, DeleteUserRemovesTheUserAndTheUsersFiles) {
  const std::string taro = inst_.AddUser({"--login", "taro"});
  const std::string jiro = inst_.AddUser({"--login", "jiro"});
  ASSERT_NE(taro, "");
  // The first path is the private database add-user made; the loop writes the others, one file in
  // each place a user's files live.
  const std::vector<std::string> files = {
      inst_.privateFile(taro),
      inst_.share() + "user/" + taro + "/tmp/err.1.txt",
      inst_.program() + "/zemtadata/user/" + taro + "/settings",
      inst_.program() + "/zemtafile/user/" + taro + "/000000000021/1j08d4ucvd6z/COL000000003/memo.txt",
  };
  for (size_t i = 1; i < files.size(); ++i) {
    ASSERT_TRUE(MakeDirs(files[i].substr(0, files[i].rfind('/'))));
    WriteFile(files[i], "x");
  }
  ProgramResult r = RunAdmin({"delete-user", taro, inst_.program()});
  EXPECT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_EQ(r.out, "delete-user: deleted user " + taro + "\n");
  EXPECT_EQ(r.err, "");
  // No row is left for taro.
  EXPECT_EQ(Stored(taro, "ID"), "<none>");
  for (const std::string& path : files) EXPECT_FALSE(Exists(path)) << path;
  EXPECT_FALSE(Exists(inst_.share() + "user/" + taro));
  // Another user's private file and row are untouched.
  EXPECT_TRUE(Exists(inst_.privateFile(jiro)));
  EXPECT_EQ(Stored(jiro, "COL000000002"), "jiro");

  // A second deletion finds no user and says only that.
  r = RunAdmin({"delete-user", taro, inst_.program()});
  EXPECT_EQ(r.status, kAdminExitFailed);
  EXPECT_EQ(r.err, "zemtaadmin delete-user: no user " + taro + "\n");
}

// The built command, with the exit statuses scripts see.
TEST_F(AdminUserTest, TheCommandAddsAndDeletesUsers) {
  // The built program, so the statuses are real process exit codes.
  ProgramResult r = testutil::RunProgram(AdminExecutable(), {"add-user", "--login", "hanako", inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  ASSERT_EQ(r.out.size(), 13u);
  const std::string hanako = r.out.substr(0, 12);
  EXPECT_TRUE(Exists(inst_.privateFile(hanako)));
  r = testutil::RunProgram(AdminExecutable(), {"add-user", "--login", "HANAKO", inst_.program()});
  EXPECT_EQ(r.status, kAdminExitFailed);
  EXPECT_NE(r.err.find("the login id is in use"), std::string::npos) << r.err;
  // A login id in place of a user id is a usage error, not an unknown user.
  r = testutil::RunProgram(AdminExecutable(), {"delete-user", "hanako", inst_.program()});
  EXPECT_EQ(r.status, kAdminExitUsage);
  r = testutil::RunProgram(AdminExecutable(), {"delete-user", hanako, inst_.program()});
  EXPECT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_FALSE(Exists(inst_.privateFile(hanako)));
  r = testutil::RunProgram(AdminExecutable(), {"help", "add-user"});
  EXPECT_EQ(r.status, kAdminExitOk);
  EXPECT_EQ(r.out.rfind("usage: zemtaadmin add-user [--name NAME] [--login ID] [--mail ADDRESS] [--password-stdin | "
                        "--password-file FILE] PROGRAM_DIR\n",
                        0),
            0u)
      << r.out;
}

// set-password keeps the hash only; the password comes from standard input
// or a file, never the command line.
TEST_F(AdminUserTest, SetPasswordKeepsOnlyAnArgon2idHash) {
  const std::string taro = inst_.AddUser({"--login", "taro"});
  ASSERT_NE(taro, "");
  auto hash = [this](const std::string& id) {
    return SqlValue(inst_.common(), "SELECT HASH FROM ZEMTATM_PASSWORD WHERE USER_ID='" + id + "'");
  };
  ProgramResult r;
  {
    // The feed is scoped to this one run, so standard input carries the password only for that
    // child.
    testutil::StdinFeed input("first pass\n");
    r = testutil::RunProgram(AdminExecutable(), {"set-password", taro, inst_.program()});
  }
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_EQ(r.out, "set-password: set the password of user " + taro + "\n");
  // The stored text begins with the Argon2id identifier and the parameters the hash was made with.
  EXPECT_EQ(hash(taro).compare(0, 31, "$argon2id$v=19$m=65536,t=2,p=1$"), 0) << hash(taro);
  EXPECT_EQ(CryptoPasswordVerify(hash(taro).c_str(), "first pass"), 0);
  // The plain password appears nowhere in the bytes of the common database file.
  EXPECT_EQ(ReadFile(inst_.common()).find("first pass"), std::string::npos);

  // From a file (its first line; a CR LF ends it too), replacing the first.
  const std::string file = inst_.root() + "/pw";
  // Only the first line counts, and its CR LF ending is not part of the password.
  WriteFile(file, "second pass\r\nnot this line\n");
  r = RunAdmin({"set-password", "--password-file", file, taro, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  EXPECT_EQ(CryptoPasswordVerify(hash(taro).c_str(), "second pass"), 0);
  // The first password no longer verifies.
  EXPECT_EQ(CryptoPasswordVerify(hash(taro).c_str(), "first pass"), kErrLoginRefused);
  // Replaced, not added: still one row.
  EXPECT_EQ(SqlValue(inst_.common(), "SELECT COUNT(*) FROM ZEMTATM_PASSWORD"), "1");

  // Refused before anything changes.
  const std::string kept = hash(taro);
  // The file is rewritten for every case: an empty line, one byte over the limit, an unknown user,
  // a login in place of an id, a missing file, and two ways of giving the password as an argument.
  struct Case {
    std::vector<std::string> args;
    std::string content;  // of the password file
    int status;
    std::string err;
  } cases[] = {
      {{"--password-file", file, taro, inst_.program()}, "\n", kAdminExitFailed, "the password is empty"},
      {{"--password-file", file, taro, inst_.program()}, std::string(kPasswordMax + 1, 'p'), kAdminExitFailed,
       "at most 255 bytes"},
      {{"--password-file", file, "1j08d4ucvd6z", inst_.program()}, "pw\n", kAdminExitFailed, "no user 1j08d4ucvd6z"},
      {{"--password-file", file, "taro", inst_.program()}, "pw\n", kAdminExitUsage, "not a user id"},
      {{"--password-file", inst_.root() + "/none", taro, inst_.program()}, "pw\n", kAdminExitFailed, "cannot read"},
      // A password given as an argument is none.
      {{taro, "s3cret", inst_.program()}, "pw\n", kAdminExitUsage, "too many arguments"},
      {{"--password", "s3cret", taro, inst_.program()}, "pw\n", kAdminExitUsage, "--password"},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.content);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "set-password");
    r = RunAdmin(args);
    EXPECT_EQ(r.status, c.status) << c.err << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(hash(taro), kept) << c.err;
  }
}

TEST_F(AdminUserTest, AddUserTakesAPasswordAndDeleteUserRemovesIt) {
  ProgramResult r;
  {
    testutil::StdinFeed input("hanako's pass\n");
    // The password comes from standard input during add-user itself.
    r = testutil::RunProgram(AdminExecutable(), {"add-user", "--login", "hanako", "--password-stdin", inst_.program()});
  }
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  const std::string hanako = r.out.substr(0, 12);
  const std::string stored = SqlValue(inst_.common(), "SELECT HASH FROM ZEMTATM_PASSWORD WHERE USER_ID='" + hanako + "'");
  EXPECT_EQ(CryptoPasswordVerify(stored.c_str(), "hanako's pass"), 0);
  // An empty password adds nobody.
  const std::string file = inst_.root() + "/pw";
  // An empty file gives an empty password, which is refused before any user is inserted.
  WriteFile(file, "");
  r = RunAdmin({"add-user", "--login", "jiro", "--password-file", file, inst_.program()});
  EXPECT_EQ(r.status, kAdminExitFailed);
  // Still only hanako.
  EXPECT_EQ(Users(), "1");
  // The two sources exclude each other, a usage error.
  EXPECT_EQ(RunAdmin({"add-user", "--password-stdin", "--password-file", file, inst_.program()}).status,
            kAdminExitUsage);
  r = RunAdmin({"delete-user", hanako, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  // The password row went with the user.
  EXPECT_EQ(SqlValue(inst_.common(), "SELECT COUNT(*) FROM ZEMTATM_PASSWORD"), "0");
}

// An installation made before the login program has no table for
// passwords: set-password adds it (as create-db does) and goes on.
TEST_F(AdminUserTest, SetPasswordUpgradesAnEarlierInstallation) {
  const std::string taro = inst_.AddUser({"--login", "taro"});
  // Dropping the table makes the installation look like one made before passwords existed.
  ASSERT_EQ(testutil::SqlExec(inst_.common(), "DROP TABLE ZEMTATM_PASSWORD"), "");
  const std::string file = inst_.root() + "/pw";
  WriteFile(file, "pw\n");
  ProgramResult r = RunAdmin({"set-password", "--password-file", file, taro, inst_.program()});
  ASSERT_EQ(r.status, kAdminExitOk) << r.err;
  // The upgrade is said on out before the usual line.
  EXPECT_EQ(r.out, "set-password: upgraded " + inst_.common() + " (added the tables of this version)\n" +
                       "set-password: set the password of user " + taro + "\n");
  r = RunAdmin({"set-password", "--password-file", file, taro, inst_.program()});
  // The second run finds the table and says only the usual line.
  EXPECT_EQ(r.out, "set-password: set the password of user " + taro + "\n");
}

}  // namespace
