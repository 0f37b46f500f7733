/*
 * Checks CMSdbSqlite against real SQLite files that testutil::DbFiles provides: a common one and a
 * private one. SqliteTest writes a marker table into each file and opens the connection over both.
 * Each test then drives the connection through Execute, Step, the column getters, Commit and
 * Rollback. It compares return codes, values, trace lines, or the files as read by a separate
 * SQLite connection (SqlExec, SqlValue). AttachmentTest adds record trees below the attachment
 * directory, to check that removals and noted trees follow their file's commit or rollback.
 */
#include "cmsdb/cmsdbsqlite.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdberr.h"
#include "testutil/dbtestutil.h"
#include "testutil/testutil.h"

namespace {

using testutil::SqlExec;
using testutil::SqlValue;

class SqliteTest : public ::testing::Test {
 protected:
  // ZEMTA_TBL000000000021 is not created here; the insert succeeds only because the private file
  // already holds that table.
  void SetUp() override {
    // A table of the same name in both files tells which file answered.
    ASSERT_EQ("", SqlExec(files_.common(),
                          "CREATE TABLE ZEMTATM_COLUMN (ID INTEGER, WHERE_AM_I TEXT);"
                          "INSERT INTO ZEMTATM_COLUMN VALUES (1, 'common');"
                          "CREATE TABLE ZEMTATM_VALUES (ID INTEGER, V);"));
    ASSERT_EQ("", SqlExec(files_.priv(),
                          "CREATE TABLE ZEMTATM_COLUMN (ID INTEGER, WHERE_AM_I TEXT);"
                          "INSERT INTO ZEMTATM_COLUMN VALUES (1, 'private');"
                          "CREATE TABLE ZEMTATMPR_VIEWCOLMN (ID INTEGER, VIEW_ID TEXT);"
                          "INSERT INTO ZEMTATMPR_VIEWCOLMN VALUES (1, 'v1');"
                          "INSERT INTO ZEMTA_TBL000000000021 VALUES ('r1', 'ZEMTATM_ in a value', 'u1');"));
    ASSERT_EQ(0, files_.Open(&db_));
  }
  // Resets the trace log file setting that StartTrace may have changed, so later tests start
  // without it.
  void TearDown() override { SetTraceLogFile(nullptr, nullptr); }

  // The first column of the first row of sql through the connection, or
  // "rc=<code>".
  std::string Query(const char* sql) {
    // Any non-zero code becomes text; for example, a routing failure of -1030 gives rc=-1030.
    int rc = db_.Execute(sql, nullptr);
    if (rc != 0) return "rc=" + std::to_string(rc);
    char* value = nullptr;
    // <eof> when Execute left no row to read, which includes every writing statement, since
    // Execute ends those after their step; <null> for SQL NULL or a failed read.
    std::string out = db_.IsEof() ? "<eof>" : (db_.GetColumnValue(&value, 0) == 0 && value ? value : "<null>");
    free(value);
    // Finalises the statement here rather than leaving it to the next Execute.
    db_.EndStatement();
    return out;
  }

  // Trace lines without their time stamps.
  std::vector<std::string> TraceLines() {
    std::vector<std::string> lines;
    std::istringstream in(testutil::ReadFile(tracePath_));
    // The first 20 characters of each line are the time stamp; a line of 20 characters or fewer
    // becomes empty.
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 20 ? line.substr(20) : "");
    return lines;
  }
  void StartTrace() {
    // The trace goes to a file in this test's own directory, which TraceLines reads back.
    tracePath_ = files_.root() + "/sql.txt";
    db_.SetTraceFile(tracePath_.c_str());
  }

  testutil::DbFiles files_;
  CMSdbSqlite db_;
  std::string tracePath_;
};

// The answering file follows the table names outside literals. A SELECT whose masked text has no "
// from " gives -1016, also when FROM sits inside a literal. A comma-join between a private table
// and ZEMTATM_COLUMN matches the routes of both files and gives -1031. A join holding
// TMPR_VIEWCOLMN skips that check, and the private file answers it.
TEST_F(SqliteTest, RoutesEachTextByTheTableNamesItHolds) {
  struct Case {
    const char* sql;
    const char* want;
  } cases[] = {
      {"select WHERE_AM_I from ZEMTATM_COLUMN", "common"},
      {"SELECT WHERE_AM_I FROM ZEMTATM_COLUMN WHERE ID=1", "common"},
      // The private view-column table joins the column tables of its own file.
      {"select b.WHERE_AM_I from ZEMTATMPR_VIEWCOLMN a,ZEMTATM_COLUMN b where a.ID=b.ID", "private"},
      {"select NOTE from ZEMTA_TBL000000000021 where ID='r1'", "ZEMTATM_ in a value"},
      // A prefix inside a value routes nothing (the table is private).
      {"select ID from ZEMTA_TBL000000000021 where NOTE='ZEMTATM_ in a value'", "r1"},
      {"select a.ID from ZEMTA_TBL000000000021 a,ZEMTATM_COLUMN b where a.ID=b.ID", "rc=-1031"},
      {"select ID from NOWHERE", "rc=-1030"},
      {"select 1", "rc=-1016"},
      {"select 'x from ZEMTATM_COLUMN'", "rc=-1016"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Query(c.sql)) << c.sql;
}

TEST_F(SqliteTest, OnlyExactlyLowerOrUpperSelectIsAReadingStatement) {
  EXPECT_EQ("common", Query("select WHERE_AM_I from ZEMTATM_COLUMN"));
  EXPECT_FALSE(db_.InTransaction());
  // Any other spelling runs as a writing statement: to its end, in a transaction.
  EXPECT_EQ("<eof>", Query("Select WHERE_AM_I from ZEMTATM_COLUMN"));
  // Execute opened the transaction before running the Select spelled with a capital S, and ended
  // the statement after its step; that is why the row it found reads as <eof>.
  EXPECT_TRUE(db_.InTransaction());
}

// Row 2 loses its trailing spaces, CR and LF. Row 3 is a blob, which PeekColumnValue refuses with
// kDbColumnValue. Row 4, made only of repeats of the three-byte sequence PeekColumnValue checks
// for, reads as empty, while row 5, where x follows them, stays whole. 42 reads as the text 42,
// and a leading blank stays.
TEST_F(SqliteTest, ColumnValuesKeepTheirTextButNotTrailingBlanks) {
  ASSERT_EQ("", SqlExec(files_.common(),
                        "INSERT INTO ZEMTATM_VALUES VALUES (1, NULL);"
                        "INSERT INTO ZEMTATM_VALUES VALUES (2, 'ab \r\n \n');"
                        "INSERT INTO ZEMTATM_VALUES VALUES (3, X'E38080E38080');"  // stored as a blob
                        "INSERT INTO ZEMTATM_VALUES VALUES (4, CAST(X'E38080E38080' AS TEXT));"
                        "INSERT INTO ZEMTATM_VALUES VALUES (5, CAST(X'E38080E38080' AS TEXT) || 'x');"
                        "INSERT INTO ZEMTATM_VALUES VALUES (6, 42);"
                        "INSERT INTO ZEMTATM_VALUES VALUES (7, ' lead');"
                        "INSERT INTO ZEMTATM_VALUES VALUES (8, 'a''b');"));
  struct Case {
    int id;
    int rc;
    const char* want;  // null: SQL NULL
  } cases[] = {
      {1, 0, nullptr}, {2, 0, "ab"}, {3, kDbColumnValue, nullptr}, {4, 0, ""},
      {5, 0, "\xE3\x80\x80\xE3\x80\x80x"}, {6, 0, "42"}, {7, 0, " lead"}, {8, 0, "a'b"},
  };
  for (const Case& c : cases) {
    std::string sql = "select V from ZEMTATM_VALUES where ID=" + std::to_string(c.id);
    ASSERT_EQ(0, db_.Execute(sql.c_str(), nullptr)) << c.id;
    // A non-null sentinel: on success GetColumnValue must overwrite it, with null for SQL NULL; on
    // failure it is left alone, so only successes are freed.
    char* value = reinterpret_cast<char*>(1);
    EXPECT_EQ(c.rc, db_.GetColumnValue(&value, 0)) << c.id;
    if (c.rc == 0 && c.want) {
      ASSERT_NE(nullptr, value);
      EXPECT_EQ(std::string(c.want), value) << c.id;
    } else if (c.rc == 0) {
      EXPECT_EQ(nullptr, value) << c.id;
    }
    if (c.rc == 0) free(value);
  }
  // A null out is refused before any column is read; indexes 1 and -1 fall outside the one-column
  // result.
  EXPECT_EQ(kDbColumnValue, db_.GetColumnValue(nullptr, 0));
  char* value = nullptr;
  EXPECT_EQ(kDbColumnValue, db_.GetColumnValue(&value, 1));
  EXPECT_EQ(kDbColumnValue, db_.GetColumnValue(&value, -1));
  // GetColumnName cuts names to kDbColumnNameSize - 1 bytes plus NUL, so a buffer of this size
  // always fits.
  char name[kDbColumnNameSize];
  EXPECT_EQ(0, db_.GetColumnName(name, 0));
  EXPECT_STREQ("V", name);
  EXPECT_EQ(kDbColumnName, db_.GetColumnName(name, 1));
  db_.EndStatement();
  // After EndStatement lastStep_ is -1, so IsEof is true, the column count is 0, and both getters
  // answer kDbNotReady.
  EXPECT_TRUE(db_.IsEof());
  EXPECT_EQ(0, db_.GetColumnCount());
  EXPECT_EQ(kDbNotReady, db_.GetColumnName(name, 0));
  EXPECT_EQ(kDbNotReady, db_.GetColumnValue(&value, 0));
}

TEST_F(SqliteTest, ABoundParameterIsAValueNotText) {
  // The bound text is compared as one whole value; its quotes never become part of the SQL, so no
  // row matches.
  ASSERT_EQ(0, db_.Execute("select WHERE_AM_I from ZEMTATM_COLUMN where WHERE_AM_I=?", "x' or '1'='1"));
  EXPECT_TRUE(db_.IsEof());
  ASSERT_EQ(0, db_.Execute("select WHERE_AM_I from ZEMTATM_COLUMN where WHERE_AM_I=?", "common"));
  EXPECT_FALSE(db_.IsEof());
  // The only row was current after Execute; this step reaches SQLITE_DONE, so IsEof turns true.
  EXPECT_EQ(0, db_.Step());
  EXPECT_TRUE(db_.IsEof());
}

TEST_F(SqliteTest, WritingStatementsReportWhatTheyChanged) {
  EXPECT_EQ(0, db_.Execute("INSERT INTO ZEMTATM_VALUES VALUES (1, 'a')", nullptr));
  EXPECT_EQ(1, db_.GetChanges());
  // Only a text starting with update or UPDATE is checked for changing no row, and this one
  // answers kDbNoUpdate.
  EXPECT_EQ(kDbNoUpdate, db_.Execute("UPDATE ZEMTATM_VALUES SET V='b' WHERE ID=2", nullptr));
  EXPECT_EQ(0, db_.GetChanges());
  EXPECT_EQ(0, db_.Execute("update ZEMTATM_VALUES set V='b' where ID=1", nullptr));
  EXPECT_EQ(1, db_.GetChanges());
  // A DELETE that removes nothing still succeeds, with 0 changes.
  EXPECT_EQ(0, db_.Execute("DELETE FROM ZEMTATM_VALUES WHERE ID=2", nullptr));
  EXPECT_EQ(0, db_.GetChanges());
  // Execute clears the change count first, and a select leaves it at 0.
  EXPECT_EQ(0, db_.Execute("select V from ZEMTATM_VALUES", nullptr));
  EXPECT_EQ(0, db_.GetChanges());
}

TEST_F(SqliteTest, FailuresAreMappedAndRecorded) {
  EXPECT_EQ(0, db_.Execute("INSERT INTO ZEMTA_TBL000000000011 (ID) VALUES ('a')", nullptr));
  EXPECT_EQ(0, db_.GetErrorCode());
  // The same ID again fails with SQLITE_CONSTRAINT, which maps to kDbConstraint and stays the
  // recorded error code.
  EXPECT_EQ(kDbConstraint, db_.Execute("INSERT INTO ZEMTA_TBL000000000011 (ID) VALUES ('a')", nullptr));
  EXPECT_EQ(SQLITE_CONSTRAINT, db_.GetErrorCode());
  EXPECT_NE(nullptr, strstr(db_.GetErrorMessage(), "UNIQUE"));
  // An unknown column fails the prepare with SQLITE_ERROR, which MapStatementError turns into
  // kDbStatement.
  EXPECT_EQ(kDbStatement, db_.Execute("INSERT INTO ZEMTA_TBL000000000011 (NOPE) VALUES ('a')", nullptr));
  EXPECT_EQ(SQLITE_ERROR, db_.GetErrorCode());
  EXPECT_EQ(kDbNoArg, db_.Execute(nullptr, nullptr));
  // A success clears the recorded failure.
  EXPECT_EQ("common", Query("select WHERE_AM_I from ZEMTATM_COLUMN"));
  // Execute sets the recorded code back to 0 at the end of a successful run.
  EXPECT_EQ(0, db_.GetErrorCode());
}

// Regression: a text with a second statement pasted into it ran its first one.
TEST_F(SqliteTest, ATextHoldingTwoStatementsRunsNeither) {
  // HasSecondStatement prepares the rest of the text after the first statement. On finding the
  // DROP, Execute refuses before stepping, so the DELETE does not run either.
  EXPECT_EQ(kDbStatement,
            db_.Execute("DELETE FROM ZEMTATM_COLUMN WHERE ID=2; DROP TABLE ZEMTATM_COLUMN", nullptr));
  EXPECT_EQ(kDbStatement, db_.Execute("select ID from ZEMTATM_COLUMN; select 1", nullptr));
  // What follows the first statement here prepares to no statement (a comment, or ";" with
  // blanks), so these texts run.
  EXPECT_EQ(0, db_.Execute("select ID from ZEMTATM_COLUMN; -- comment only", nullptr));
  EXPECT_EQ(0, db_.Execute("DELETE FROM ZEMTATM_VALUES WHERE ID=2;  ", nullptr));
  ASSERT_EQ(0, db_.Commit());
  // ZEMTATM_COLUMN still exists with its one row, so the DROP of the refused text never ran.
  EXPECT_EQ("1", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTATM_COLUMN"));
}

TEST_F(SqliteTest, CommitAndRollbackTouchOnlyWrittenFiles) {
  StartTrace();
  // Both inserts go to the common file and open its transaction; the join only reads the private
  // file, so it opens no transaction there.
  EXPECT_EQ(0, db_.Execute("INSERT INTO ZEMTATM_VALUES VALUES (1, 'a')", nullptr));
  EXPECT_EQ(0, db_.Execute("INSERT INTO ZEMTATM_VALUES VALUES (2, 'b')", nullptr));
  EXPECT_EQ("private", Query("select b.WHERE_AM_I from ZEMTATMPR_VIEWCOLMN a,ZEMTATM_COLUMN b where a.ID=b.ID"));
  // A separate connection does not see the uncommitted rows yet.
  EXPECT_EQ("0", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTATM_VALUES"));
  ASSERT_EQ(0, db_.Commit());
  EXPECT_EQ("2", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTATM_VALUES"));

  std::vector<std::string> lines = TraceLines();
  std::vector<std::string> commitPart;
  bool inCommit = false;
  for (const std::string& l : lines) {
    if (l == "COMMIT Start") inCommit = true;
    if (inCommit) commitPart.push_back(l);
    if (l == "COMMIT End") inCommit = false;
  }
  // Only the written file appears between the commit's start and end lines.
  EXPECT_EQ((std::vector<std::string>{"COMMIT Start", "db=[zemtacom.db]", "COMMIT End"}), commitPart);

  // Nothing written: the next commit commits no file.
  ASSERT_EQ(0, db_.Commit());
  // With nothing written since, the commit's start and end lines are adjacent.
  EXPECT_EQ("COMMIT End", TraceLines().back());
  EXPECT_EQ("COMMIT Start", TraceLines()[TraceLines().size() - 2]);

  EXPECT_EQ(0, db_.Execute("INSERT INTO ZEMTATM_VALUES VALUES (3, 'c')", nullptr));
  EXPECT_EQ(0, db_.Execute("INSERT INTO ZEMTA_TBL000000000021 (ID) VALUES ('r2')", nullptr));
  // The rollback undoes the writes in both files: the common file stays at 2 rows, and the private
  // table keeps only the row SetUp inserted.
  ASSERT_EQ(0, db_.Rollback());
  EXPECT_EQ("2", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTATM_VALUES"));
  EXPECT_EQ("1", SqlValue(files_.priv(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000021"));
}

TEST_F(SqliteTest, TraceWritesTextsTimesAndFailures) {
  StartTrace();
  // 7000 characters of literal alone put the text over kDbTraceSqlMax, so only its db and time
  // lines are traced.
  std::string longSql = "select WHERE_AM_I from ZEMTATM_COLUMN where '" + std::string(7000, 'x') + "'<>''";
  ASSERT_EQ(0, db_.Execute("select WHERE_AM_I from ZEMTATM_COLUMN where ID=?", "1"));
  ASSERT_EQ(0, db_.Execute(longSql.c_str(), nullptr));
  EXPECT_EQ(kDbStatement, db_.Execute("select NOPE from ZEMTATM_COLUMN", nullptr));
  std::vector<std::string> lines = TraceLines();
  // The bound statement gives its text, its param, its db line and a time. The long one gives only
  // db and time. The failing one gives its text and db line, then the error block. Then come one
  // DB access line from Execute after the failed prepare and another from MapStatementError, with
  // no time line, since Execute returns early.
  std::vector<std::string> want = {
      "select WHERE_AM_I from ZEMTATM_COLUMN where ID=?",
      "param=[1]",
      "db=[zemtacom.db]",
      "<msec>",
      "db=[zemtacom.db]",
      "<msec>",
      "select NOPE from ZEMTATM_COLUMN",
      "db=[zemtacom.db]",
      "******************************",
      "Error      [1]",
      "ErrorMsg   [no such column: NOPE]",
      "******************************",
      "DB access:sql[select NOPE from ZEMTATM_COLUMN]sts[1]err[no such column: NOPE]",
      "DB access:sql[select NOPE from ZEMTATM_COLUMN]sts[1]err[no such column: NOPE]",
  };
  for (std::string& l : lines) {
    // Times vary, so every line ending in " msec" is compared as <msec>.
    if (l.size() > 5 && l.compare(l.size() - 5, 5, " msec") == 0) l = "<msec>";
  }
  // From the first statement on (the opens come before).
  auto first = std::find(lines.begin(), lines.end(), want[0]);
  ASSERT_NE(lines.end(), first);
  EXPECT_EQ(want, std::vector<std::string>(first, lines.end()));
}

TEST_F(SqliteTest, CloseFinalisesAnOpenStatement) {
  // An open statement is left unfinished when Close runs.
  ASSERT_EQ(0, db_.Execute("select WHERE_AM_I from ZEMTATM_COLUMN", nullptr));
  EXPECT_FALSE(db_.IsEof());
  EXPECT_EQ(0, db_.Close());
  // After Close the test expects no routes to be left, so routing answers kDbNotReady, and Commit
  // and Rollback answer their own failure codes.
  EXPECT_EQ(kDbNotReady, db_.RouteStatement("select ID from ZEMTATM_COLUMN"));
  EXPECT_EQ(kDbCommit, db_.Commit());
  EXPECT_EQ(kDbRollback, db_.Rollback());
}

TEST(SqliteOpen, AttachingWithMustExistRefusesAMissingOrEmptyFile) {
  testutil::DbFiles files;
  // The private file exists but is empty.
  testutil::WriteFile(files.dbDir() + testutil::kPrivateFile, "");  // size 0
  CMSdbSqlite db;
  CMSList common, priv;
  testutil::DbFiles::CommonRoutes(&common);
  testutil::DbFiles::PrivateRoutes(&priv);
  ASSERT_EQ(0, db.Open(files.dbDir().c_str(), files.fileDir().c_str(), &common, nullptr, 1));
  // With mustExist the size check refuses the empty file before it is opened, but the routes were
  // already registered by then.
  EXPECT_EQ(kDbMissingFile, db.AttachDatabases(&priv, true));
  // The route is known, its file is not open.
  EXPECT_EQ(kDbNoRoute, db.Execute("select ID from ZEMTA_TBL000000000021", nullptr));
  EXPECT_EQ(0, FileSizeOf((files.dbDir() + testutil::kPrivateFile).c_str()));
  // Without mustExist SQLite opens the empty file; the query then fails only at prepare, since the
  // table does not exist.
  EXPECT_EQ(0, db.AttachDatabases(&priv, false));
  EXPECT_EQ(kDbStatement, db.Execute("select ID from ZEMTA_TBL000000000021", nullptr));  // no table yet
}

TEST(SqliteOpen, RefusesMissingArgumentsAndUnusableFiles) {
  testutil::DbFiles files;
  CMSdbSqlite db;
  // Without routes Open answers kDbNoArg before any directory is stored.
  EXPECT_EQ(kDbNoArg, db.Open(files.dbDir().c_str(), "", nullptr, nullptr, 1));
  CMSList bad;
  testutil::FillRoutes(&bad, {{"ZEMTATM_", "../zemtacom.db"}});
  // A file name with a directory part fails IsSafeFileName before anything is opened.
  EXPECT_EQ(kDbOpen, db.Open(files.dbDir().c_str(), "", &bad, nullptr, 1));
  // A second object is used because db already holds the route that its refused Open registered
  // before the name check.
  CMSdbSqlite other;
  CMSList missingDir;
  testutil::FillRoutes(&missingDir, {{"ZEMTATM_", "x.db"}});
  // sqlite3_open_v2 cannot create a file in a missing directory; the failure is recorded, so the
  // error code is set.
  EXPECT_EQ(kDbOpen, other.Open((files.root() + "/nodir").c_str(), "", &missingDir, nullptr, 1));
  EXPECT_NE(0, other.GetErrorCode());
}

TEST_F(SqliteTest, BeginImmediateAndLockForUpdate) {
  // The first call takes the write lock with BEGIN IMMEDIATE and opens the request's transaction
  // on the common file.
  EXPECT_EQ(0, db_.LockForUpdate("ZEMTATM_VALUES"));
  EXPECT_TRUE(db_.InTransaction());
  // Already in this request's transaction: nothing more to take.
  EXPECT_EQ(0, db_.LockForUpdate("ZEMTATM_VALUES"));
  // BeginImmediate does not look at the open transaction, and SQLite refuses a nested BEGIN,
  // giving kDbBegin.
  EXPECT_EQ(kDbBegin, db_.BeginImmediate("ZEMTATM_VALUES"));
  EXPECT_EQ(kDbNoRoute, db_.LockForUpdate("NOWHERE"));
  ASSERT_EQ(0, db_.Commit());
  // After the commit the private file can be locked the same way; the rollback ends that
  // transaction.
  EXPECT_EQ(0, db_.BeginImmediate("ZEMTA_TBL000000000021"));
  ASSERT_EQ(0, db_.Rollback());
}

class AttachmentTest : public SqliteTest {
 protected:
  // A record directory with one file below the attachment directory.
  std::string MakeRecordTree(const std::string& table, const std::string& id) {
    // The tree holds a.txt with 5 bytes and b.txt with 3, so the record tree totals 8 bytes and
    // its COL000000005 subdirectory 5.
    std::string dir = files_.fileDir() + table + id;
    testutil::MakeDirs(dir + "/COL000000005");
    testutil::WriteFile(dir + "/COL000000005/a.txt", "12345");
    testutil::WriteFile(dir + "/b.txt", "123");
    return dir;
  }
};

TEST_F(AttachmentTest, RemovalsHappenOnlyWhenTheirFileCommits) {
  std::string kept = MakeRecordTree("000000000011/", "r1");
  std::string gone = MakeRecordTree("000000000011/", "r2");
  EXPECT_EQ(8, db_.GetFilesSize("000000000011/", "r1", nullptr));
  EXPECT_EQ(5, db_.GetFilesSize("000000000011/", "r1", "COL000000005"));
  // A record without a tree counts as 0 bytes, not as a failure.
  EXPECT_EQ(0, db_.GetFilesSize("000000000011/", "nothing", nullptr));

  // Regression: a removal scheduled before the file's first write outlived
  // the rollback and happened at the next commit.
  ASSERT_EQ(0, db_.ScheduleFilesRemoval("ZEMTA_TBL000000000011", "000000000011/", "r1", nullptr));
  // Nothing was written yet, and the rollback forgets the scheduled removal, so the commit after
  // the later DELETE removes nothing.
  ASSERT_EQ(0, db_.Rollback());
  ASSERT_EQ(0, db_.Execute("DELETE FROM ZEMTA_TBL000000000011 WHERE ID='r1'", nullptr));
  ASSERT_EQ(0, db_.Commit());
  EXPECT_TRUE(testutil::Exists(kept));
  ASSERT_EQ(0, db_.Execute("DELETE FROM ZEMTA_TBL000000000011 WHERE ID='r1'", nullptr));
  ASSERT_EQ(0, db_.ScheduleFilesRemoval("ZEMTA_TBL000000000011", "000000000011/", "r1", nullptr));
  // The removal was scheduled after a write and then rolled back, so the next commit, with nothing
  // written, still keeps the tree.
  ASSERT_EQ(0, db_.Rollback());
  ASSERT_EQ(0, db_.Commit());
  EXPECT_TRUE(testutil::Exists(kept));

  ASSERT_EQ(0, db_.Execute("DELETE FROM ZEMTA_TBL000000000011 WHERE ID='r2'", nullptr));
  ASSERT_EQ(0, db_.ScheduleFilesRemoval("ZEMTA_TBL000000000011", "000000000011/", "r2", nullptr));
  // Scheduling alone removes nothing; the tree goes only with the commit of the file the DELETE
  // wrote.
  EXPECT_TRUE(testutil::Exists(gone));
  ASSERT_EQ(0, db_.Commit());
  EXPECT_FALSE(testutil::Exists(gone));
  EXPECT_TRUE(testutil::Exists(kept));

  std::string copy = files_.root() + "/copy";
  // Copies the files of r1's COL000000005 subdirectory, which the commits left in place, into
  // copy.
  ASSERT_EQ(0, db_.CopyFilesTo("000000000011/", "r1", "COL000000005", copy.c_str()));
  EXPECT_EQ("12345", testutil::ReadFile(copy + "/a.txt"));
}

// Regression: the trees were removed before COMMIT ran, so a commit that
// failed lost the files of records that were then rolled back.
TEST_F(AttachmentTest, AFailedCommitKeepsTheTreesAndTheTransaction) {
  std::string tree = MakeRecordTree("000000000011/", "r1");
  CMSdbSqlite db;
  // A second connection over the same files, separate from the fixture's.
  ASSERT_EQ(0, files_.Open(&db, 0));
  ASSERT_EQ(0, db.Execute("INSERT INTO ZEMTA_TBL000000000011 (ID) VALUES ('x')", nullptr));
  ASSERT_EQ(0, db.ScheduleFilesRemoval("ZEMTA_TBL000000000011", "000000000011/", "r1", nullptr));
  // A reader holding the file keeps the commit from finishing.
  sqlite3* reader = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(files_.common().c_str(), &reader));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM ZEMTA_TBL000000000011;", nullptr,
                                    nullptr, nullptr));
  // The commit cannot finish while the reader holds the file, so it answers kDbCommit and runs no
  // scheduled removal.
  EXPECT_EQ(kDbCommit, db.Commit());
  EXPECT_TRUE(testutil::Exists(tree));
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr));
  sqlite3_close(reader);
  // With the reader gone, the rollback ends the transaction the failed commit left open; it drops
  // both the insert and the scheduled removal, so the tree stays and the table has no row.
  ASSERT_EQ(0, db.Rollback());
  ASSERT_EQ(0, db.Commit());
  EXPECT_TRUE(testutil::Exists(tree));
  EXPECT_EQ("0", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"));
}

TEST_F(AttachmentTest, OtherPathsGoWithTheCommitToo) {
  std::string file = files_.root() + "/zemtapri1j08d4ucvd6a.db";
  std::string tree = files_.root() + "/user/1j08d4ucvd6a";
  testutil::WriteFile(file, "db");
  testutil::MakeDirs(tree + "/tmp");
  ASSERT_EQ(0, db_.Execute("DELETE FROM ZEMTA_TBL000000000011 WHERE ID='1j08d4ucvd6a'", nullptr));
  // Whole paths outside the attachment directory are scheduled on the file that the DELETE wrote.
  ASSERT_EQ(0, db_.SchedulePathRemoval("ZEMTA_TBL000000000011", file.c_str()));
  ASSERT_EQ(0, db_.SchedulePathRemoval("ZEMTA_TBL000000000011", tree.c_str()));
  // After the rollback both paths stay.
  ASSERT_EQ(0, db_.Rollback());
  EXPECT_TRUE(testutil::Exists(file));
  EXPECT_TRUE(testutil::Exists(tree));
  ASSERT_EQ(0, db_.Execute("DELETE FROM ZEMTA_TBL000000000011 WHERE ID='1j08d4ucvd6a'", nullptr));
  ASSERT_EQ(0, db_.SchedulePathRemoval("ZEMTA_TBL000000000011", file.c_str()));
  ASSERT_EQ(0, db_.SchedulePathRemoval("ZEMTA_TBL000000000011", tree.c_str()));
  // After the commit the file and the whole directory tree are removed.
  ASSERT_EQ(0, db_.Commit());
  EXPECT_FALSE(testutil::Exists(file));
  EXPECT_FALSE(testutil::Exists(tree));
  // An empty or null path gives kDbNoArg; a text that routes nowhere gives RouteStatement's
  // kDbNoRoute.
  EXPECT_EQ(kDbNoArg, db_.SchedulePathRemoval("ZEMTA_TBL000000000011", ""));
  EXPECT_EQ(kDbNoArg, db_.SchedulePathRemoval("ZEMTA_TBL000000000011", nullptr));
  EXPECT_EQ(kDbNoRoute, db_.SchedulePathRemoval("NOWHERE", file.c_str()));
}

// The files a request puts below a record it inserts go again when the
// request rolls back (the record is gone too), and stay when it commits.
TEST_F(AttachmentTest, TreesARequestMadeGoWithItsRollback) {
  ASSERT_EQ(0, db_.Execute("INSERT INTO ZEMTA_TBL000000000011 (ID) VALUES ('r3')", nullptr));
  // The tree is noted right after the insert, before any of its files exists.
  ASSERT_EQ(0, db_.NoteCreatedFiles("ZEMTA_TBL000000000011", "000000000011/", "r3", nullptr));
  std::string made = MakeRecordTree("000000000011/", "r3");
  // The rollback removes the noted tree together with the inserted row.
  ASSERT_EQ(0, db_.Rollback());
  EXPECT_FALSE(testutil::Exists(made));
  EXPECT_EQ("0", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011 WHERE ID='r3'"));

  ASSERT_EQ(0, db_.Execute("INSERT INTO ZEMTA_TBL000000000011 (ID) VALUES ('r4')", nullptr));
  ASSERT_EQ(0, db_.NoteCreatedFiles("ZEMTA_TBL000000000011", "000000000011/", "r4", nullptr));
  std::string kept = MakeRecordTree("000000000011/", "r4");
  ASSERT_EQ(0, db_.Commit());
  // The commit kept r4's tree, and a rollback with nothing open removes nothing.
  ASSERT_EQ(0, db_.Rollback());  // nothing of the committed request is undone
  EXPECT_TRUE(testutil::Exists(kept));
  // The record id ".." fails the path checks before anything is noted.
  EXPECT_EQ(kDbBadKey, db_.NoteCreatedFiles("ZEMTA_TBL000000000011", "000000000011/", "..", nullptr));
}

// The files of this process may not grow beyond limit bytes while the
// object lives: a write past it fails with EFBIG instead of ending the
// process, as a full disk refuses a write.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    // SIGXFSZ is ignored, since a write past the limit would otherwise end the process; the
    // previous handler is kept for the destructor.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(0, getrlimit(RLIMIT_FSIZE, &previous_));
    struct rlimit lowered = previous_;
    lowered.rlim_cur = limit;
    // Only the soft limit is lowered, so setting the saved limits back in the destructor stays
    // within the unchanged hard limit.
    EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &lowered));
  }
  ~FileSizeLimit() {
    EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &previous_));
    signal(SIGXFSZ, previousHandler_);
  }
  // Not copyable, because a copy would restore the limit and handler a second time.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit previous_;
  void (*previousHandler_)(int);
};

// Regression: after a COMMIT that the file refused (SQLite then rolls the
// transaction back itself), the ROLLBACK that followed failed ("no
// transaction is active"), and the rollback returned before removing the
// trees the request had made, leaving attachment files without records.
TEST_F(AttachmentTest, AFailedCommitRemovesTheTreesTheRequestMade) {
  ASSERT_EQ(0, db_.Execute("INSERT INTO ZEMTA_TBL000000000021 (ID, PRIVATE_ID) VALUES ('p1', 'u1')", nullptr));
  // The private file gets a new row and a noted tree too, so the rollback must reach both files.
  ASSERT_EQ(0, db_.NoteCreatedFiles("ZEMTA_TBL000000000021", "user/u1/000000000021/", "p1", nullptr));
  std::string privateTree = MakeRecordTree("user/u1/000000000021/", "p1");
  // The common file commits first; its new row needs more pages than the
  // file may grow by, while the journal of the few pages it changes fits.
  std::string big(200000, 'x');
  std::string insert = "INSERT INTO ZEMTA_TBL000000000011 (ID, NAME) VALUES ('c1', '" + big + "')";
  ASSERT_EQ(0, db_.Execute(insert.c_str(), nullptr));
  ASSERT_EQ(0, db_.NoteCreatedFiles("ZEMTA_TBL000000000011", "000000000011/", "c1", nullptr));
  std::string commonTree = MakeRecordTree("000000000011/", "c1");
  {
    struct stat st;
    ASSERT_EQ(0, stat(files_.common().c_str(), &st));
    // The common file may not grow past its present size, so the commit, which must add pages to
    // it, fails.
    FileSizeLimit limit(static_cast<rlim_t>(st.st_size));
    EXPECT_EQ(kDbCommit, db_.Commit());
  }
  // The refused commit is recorded as a failure.
  EXPECT_NE(0, db_.GetErrorCode());
  // The rollback goes through both files and removes both noted trees, although SQLite already
  // rolled back the common file's transaction itself.
  EXPECT_EQ(0, db_.Rollback());
  EXPECT_FALSE(testutil::Exists(commonTree));
  EXPECT_FALSE(testutil::Exists(privateTree));
  EXPECT_EQ("0", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"));
  // The private table is back to the single row from SetUp.
  EXPECT_EQ("1", SqlValue(files_.priv(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000021"));
  // The connection goes on: a new request's write commits.
  ASSERT_EQ(0, db_.Execute("INSERT INTO ZEMTA_TBL000000000011 (ID) VALUES ('c2')", nullptr));
  ASSERT_EQ(0, db_.Commit());
  EXPECT_EQ("1", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"));
}

// Regression: a statement the disk refused answered a bare -1006, and a
// commit it refused -1004 and, from the frame, -10024: none said that the
// disk was full. On a real small disk, both are -10040 to the user.
TEST(SqliteFullDisk, WritesTheDiskRefusesAreSaidAsAFullDisk) {
  testutil::TempDir mountPoint;
  // The body runs on a small disk mounted at mountPoint, and its result comes back as status.
  int status = testutil::RunWithSmallDisk(mountPoint.path(), 1024 * 1024, [&] {
    // TMPDIR points at the small disk, so temporary files are written there too.
    testutil::ScopedEnv tmp("TMPDIR", mountPoint.path().c_str());
    testutil::DbFiles files;
    CMSdbSqlite db;
    EXPECT_EQ(0, files.Open(&db));
    const std::string tree = files.fileDir() + "000000000011/c1";
    EXPECT_TRUE(testutil::MakeDirs(tree + "/COL000000005"));
    testutil::WriteFile(tree + "/COL000000005/data", "attached");
    // Room for the journal of the pages the row changes, not for the row.
    EXPECT_TRUE(testutil::FillDisk(mountPoint.path(), 48 * 1024));
    // Cleared before each step, so a kErrDiskFull read afterwards comes from that step.
    SetLastDbError(0);
    std::string insert =
        "INSERT INTO ZEMTA_TBL000000000011 (ID, NAME) VALUES ('c1', '" + std::string(200000, 'x') + "')";
    EXPECT_EQ(0, db.Execute(insert.c_str(), nullptr));
    EXPECT_EQ(0, db.NoteCreatedFiles("ZEMTA_TBL000000000011", "000000000011/", "c1", nullptr));
    // The commit is refused with SQLITE_FULL; RecordSqliteFailure keeps kErrDiskFull as the last
    // database error while Commit answers kDbCommit.
    EXPECT_EQ(kDbCommit, db.Commit());
    EXPECT_EQ(SQLITE_FULL, db.GetErrorCode());
    EXPECT_EQ(kErrDiskFull, GetLastDbError());
    // The rollback removes the tree noted for c1.
    EXPECT_EQ(0, db.Rollback());
    EXPECT_FALSE(testutil::Exists(tree));
    // No room at all: the statement itself is refused.
    EXPECT_TRUE(testutil::FillDisk(mountPoint.path(), 0));
    SetLastDbError(0);
    // With no free space left the statement itself fails, and MapStatementError answers
    // kErrDiskFull.
    EXPECT_EQ(kErrDiskFull, db.Execute("INSERT INTO ZEMTA_TBL000000000011 (ID) VALUES ('c2')", nullptr));
    EXPECT_EQ(kErrDiskFull, GetLastDbError());
    EXPECT_EQ(0, db.Rollback());
    EXPECT_EQ("0", SqlValue(files.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"));
    // The refused writes leave the file without rows and passing its integrity check.
    EXPECT_EQ("ok", SqlValue(files.common(), "PRAGMA integrity_check"));
    // Reset so that no later test starts with a stored disk-full error.
    SetLastDbError(0);
    // The failures of the expectations above become the body's result, 1 or 0.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  // Where no mount namespace can be made, RunWithSmallDisk answers kNoSmallDisk and the test is
  // skipped.
  if (status == testutil::kNoSmallDisk) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(status, 0);
}

// The refused cases include ".." in any part, an absolute tableDir, a tableDir without a trailing
// slash, an empty component, backslash parts and an empty id, all of which give kDbBadKey. A null
// part gives kDbNotReady.
TEST_F(AttachmentTest, PathPartsMustStayBelowTheAttachmentDirectory) {
  std::string outside = files_.root() + "/precious";
  testutil::MakeDirs(outside);
  struct Case {
    const char* tableDir;
    const char* id;
    const char* sub;
    int want;
  } cases[] = {
      {"000000000011/", "r1", nullptr, 0},
      {"base/u1/000000000021/", "r1", "COL000000005", 0},
      {"000000000011/", "../../precious", nullptr, kDbBadKey},
      {"000000000011/", "..", nullptr, kDbBadKey},
      {"000000000011/", "r1", "../..", kDbBadKey},
      {"../", "precious", nullptr, kDbBadKey},
      {"/tmp/", "r1", nullptr, kDbBadKey},
      {"000000000011", "r1", nullptr, kDbBadKey},
      {"a//", "r1", nullptr, kDbBadKey},
      {"a\\..\\", "r1", nullptr, kDbBadKey},
      {"000000000011/", "", nullptr, kDbBadKey},
      {nullptr, "r1", nullptr, kDbNotReady},
      {"000000000011/", nullptr, nullptr, kDbNotReady},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, db_.ScheduleFilesRemoval("ZEMTA_TBL000000000011", c.tableDir, c.id, c.sub))
        << (c.tableDir ? c.tableDir : "-") << " " << (c.id ? c.id : "-");
    // GetFilesSize answers the same codes as a negative double; for accepted parts only the
    // scheduling result is compared.
    EXPECT_EQ(c.want, c.want == 0 ? 0 : static_cast<int>(db_.GetFilesSize(c.tableDir, c.id, c.sub)));
  }
  // The commit runs the removals of the two accepted cases, and precious, outside the attachment
  // directory, is still there.
  ASSERT_EQ(0, db_.Execute("DELETE FROM ZEMTA_TBL000000000011", nullptr));
  ASSERT_EQ(0, db_.Commit());
  EXPECT_TRUE(testutil::Exists(outside));
}

}  // namespace
