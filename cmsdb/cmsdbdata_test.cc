// Data tables on files built from the schema: the user directory (common,
// 000000000011) and the memos (private, 000000000021, with the file column
// COL000000003). The statements each operation runs (read from the SQL
// trace), what it refuses, the records and attachment trees afterwards.
#include "cmsdb/cmsdbdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbviewcolumn.h"
#include "testutil/dbtestutil.h"

namespace {

using testutil::Rows;
using testutil::SqlExec;
using testutil::SqlRows;
using testutil::SqlValue;
using Lines = std::vector<std::string>;

// Private id of the session and of memos_. In SetUp it owns memo01 and memo02, so every
// owner-limited read, update or delete by memos_ can reach only those two.
const char kUser[] = "1j0537user01";
// Owner of memo03, which has the same COL000000001 value as memo01. Any result that includes
// memo03 shows that the owner condition was missing.
const char kOther[] = "1j0537user02";
// View id used by view-based objects. The DeleteByView trace shows it bound to the ZEMTATM_VIEW
// lookup, and shows its SQL selecting by PRIVATE_ID=? ordered by ID desc.
const char kMemoView[] = "1j0537difsoy";
const char kMemos[] = "000000000021";

// The fixture is built anew for each test, so every test starts from the same three memos and the
// same s_ session.
class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty string from ready() means the schema session is usable. An ASSERT failing in SetUp
    // stops the test before its body runs.
    ASSERT_EQ("", s_.ready());
    // Rows are written with raw SQL on the private file, bypassing CMSdbData. 'O''Brien' is SQL
    // quoting for O'Brien. memo02 has NULL in the file column, and memo03 belongs to kOther.
    ASSERT_EQ("", SqlExec(s_.files().priv(),
                          "INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID,COL000000001,COL000000003) VALUES "
                          "('1j0537memo01','1j0537user01','O''Brien','a.txt'),"
                          "('1j0537memo02','1j0537user01','plain',NULL),"
                          "('1j0537memo03','1j0537user02','O''Brien','b.txt')"));
  }

  // The attachment tree of a memo of user, with one file of size bytes.
  std::string MakeFiles(const std::string& user, const std::string& id, size_t size) {
    // Follows the layout that GetAttachmentDir reports, "user/1j0537user01/000000000021/", with
    // the record id appended under the session's file directory.
    std::string dir = s_.files().fileDir() + "user/" + user + "/" + kMemos + "/" + id;
    testutil::MakeDirs(dir + "/COL000000003");
    // The file's byte count is what GetRemovedBytes later adds up, for example 100 for memo01.
    testutil::WriteFile(dir + "/COL000000003/a.txt", std::string(size, 'x'));
    return dir;
  }
  Rows Memos() {
    // Reads every user's memos straight from the file, ordered by ID, so expected Rows can be
    // compared in a fixed order.
    return SqlRows(s_.files().priv(), "select ID,PRIVATE_ID,COL000000001 from ZEMTA_TBL000000000021 order by ID");
  }
  // The loaded IDs, joined by "|".
  static std::string Ids(CMSdbData* t) {
    std::string ids;
    // Rows are numbered from 1 up to and including GetRowCount.
    for (int row = 1; row <= t->GetRowCount(); ++row) {
      const char* id = nullptr;
      // GetValueByName returns 1 when the column is found. A null cell is printed as "<null>" so
      // it cannot be mistaken for an empty id.
      EXPECT_EQ(1, t->GetValueByName(row, "ID", &id));
      ids += (row > 1 ? "|" : "") + std::string(id ? id : "<null>");
    }
    return ids;
  }

  testutil::SchemaSession s_{kUser};
  // Constructor arguments are prefix, view id (none), table id, private id and base directory.
  // These give the table ZEMTA_TBL000000000021 and the directory
  // "user/1j0537user01/000000000021/".
  CMSdbData memos_{"ZEMTA", nullptr, kMemos, kUser, "user"};
};

TEST_F(DataTest, TableNameAndAttachmentDirectory) {
  const std::string longBase(250, 'b');
  // table and dir are the expected GetTableName and GetAttachmentDir. An empty string in both
  // means the constructor refused the ids. Without a base directory, a private table still gets
  // its name but no directory, while a common table's directory is just its id.
  struct Case {
    const char* viewId;
    const char* tableId;
    const char* privateId;
    const char* baseDir;
    const char* table;
    const char* dir;
  } cases[] = {
      {nullptr, "000000000011", nullptr, nullptr, "ZEMTA_TBL000000000011", "000000000011/"},
      {nullptr, "000000000011", "", "user", "ZEMTA_TBL000000000011", "000000000011/"},
      {nullptr, kMemos, kUser, "user", "ZEMTA_TBL000000000021", "user/1j0537user01/000000000021/"},
      {nullptr, kMemos, kUser, nullptr, "ZEMTA_TBL000000000021", ""},
      {nullptr, kMemos, kUser, "", "ZEMTA_TBL000000000021", ""},
      {kMemoView, nullptr, kUser, "user", "", ""},
      // Regression: an object made with a view id and a table id took the
      // table; the view id is what it was made for, and it waits for SetTable.
      {kMemoView, kMemos, kUser, "user", "", ""},
      {kMemoView, "000000000011", nullptr, nullptr, "", ""},
      // Ids that name tables and directories must be ids.
      {nullptr, "11", nullptr, nullptr, "", ""},
      {nullptr, "00000000002a", nullptr, nullptr, "", ""},
      {nullptr, "000000000021 x", nullptr, nullptr, "", ""},
      {nullptr, "", nullptr, nullptr, "", ""},
      {nullptr, kMemos, "../1j0537user01", "user", "", ""},
      {nullptr, kMemos, "a'b", nullptr, "", ""},
      {nullptr, kMemos, kUser, longBase.c_str(), "", ""},
  };
  for (const Case& c : cases) {
    // Each case builds its own object; none of them touches the database.
    CMSdbData t("ZEMTA", c.viewId, c.tableId, c.privateId, c.baseDir);
    EXPECT_STREQ(c.table, t.GetTableName()) << (c.tableId ? c.tableId : "<null>");
    EXPECT_STREQ(c.dir, t.GetAttachmentDir()) << (c.tableId ? c.tableId : "<null>");
    // A null view id reads back as an empty string, and a view id is kept even when the table is
    // refused.
    EXPECT_STREQ(c.viewId ? c.viewId : "", t.GetViewId()) << (c.tableId ? c.tableId : "<null>");
  }
  CMSdbData view("ZEMTA", kMemoView, nullptr, kUser, nullptr);
  EXPECT_STREQ(kMemoView, view.GetViewId());
  // SetTable combines the private id given at construction with the new base, yielding both the
  // table name and the owner's directory.
  EXPECT_EQ(0, view.SetTable("ZEMTA", kMemos, "user"));
  EXPECT_STREQ("ZEMTA_TBL000000000021", view.GetTableName());
  EXPECT_STREQ("user/1j0537user01/000000000021/", view.GetAttachmentDir());
  // A refused table id also clears the table set just before, so GetTableName reads "" afterwards.
  EXPECT_EQ(kDbBadKey, view.SetTable("ZEMTA", "21", "user"));
  EXPECT_STREQ("", view.GetTableName());
  // A null table id is reported as a missing argument (kDbNoArg), not as a bad key.
  EXPECT_EQ(kDbNoArg, view.SetTable("ZEMTA", nullptr, nullptr));
  // The prefix is checked as well, since it becomes part of the table name.
  EXPECT_EQ(kDbBadKey, view.SetTable("ZEMTA; --", kMemos, nullptr));
  // A 250-character base directory is refused by length (kDbKeyTooLong), not by content.
  EXPECT_EQ(kDbKeyTooLong, view.SetTable("ZEMTA", kMemos, longBase.c_str()));
  // A private id that is no user id: nothing runs.
  CMSdbData bad("ZEMTA", kMemoView, nullptr, "a'b", nullptr);
  // The private id is checked when a statement is about to bind it, so LoadSql fails even though
  // the SQL text is well formed.
  EXPECT_EQ(kDbBadKey, bad.LoadSql(s_.db(), "select * from ZEMTA_TBL000000000021 where PRIVATE_ID=?", nullptr, 0, 0));
}

TEST_F(DataTest, LoadAllReadsTheOwnersRecordsInTheGivenOrder) {
  // Trace starts recording statements and their parameters. Each Statements() call returns what
  // ran since the previous one, as the empty list expected after the refusal loop shows.
  s_.Trace();
  // "ID desc" lists memo02 before memo01, and the owner condition leaves memo03 out.
  ASSERT_EQ(0, memos_.LoadAll(s_.db(), "ID desc"));
  EXPECT_EQ("1j0537memo02|1j0537memo01", Ids(&memos_));
  // A null order adds no "order by" clause at all.
  ASSERT_EQ(0, memos_.LoadAll(s_.db(), nullptr));
  EXPECT_EQ(2, memos_.GetRowCount());
  // A common table with no private id gets neither a PRIVATE_ID condition nor a parameter.
  CMSdbData users("ZEMTA", nullptr, "000000000011", nullptr, nullptr);
  // The order text is copied verbatim after "order by ", which is why the trace shows two spaces
  // before SEQNO.
  ASSERT_EQ(0, users.LoadAll(s_.db(), " SEQNO , 1 DESC,COL000000002 asc "));
  EXPECT_EQ(0, users.GetRowCount());
  EXPECT_EQ((Lines{"select * from ZEMTA_TBL000000000021 where PRIVATE_ID=? order by ID desc",
                   "param=[1j0537user01]",
                   "select * from ZEMTA_TBL000000000021 where PRIVATE_ID=?",
                   "param=[1j0537user01]",
                   "select * from ZEMTA_TBL000000000011 order by  SEQNO , 1 DESC,COL000000002 asc "}),
            s_.Statements());
  // The order stands bare in the statement: names, numbers, ASC, DESC.
  for (const char* order : {"ID; DELETE FROM ZEMTA_TBL000000000021", "(select 1)", "ID desc2", "1=1", "ID -- x",
                            "ID,", "ID desc asc", "ID' or '1'='1"}) {
    // Each order is refused before anything runs. Separators, subqueries, comments, trailing
    // commas, doubled directions and quotes are all rejected.
    EXPECT_EQ(kDbBadKey, memos_.LoadAll(s_.db(), order)) << order;
  }
  EXPECT_EQ(Lines{}, s_.Statements());
}

TEST_F(DataTest, LoadByKeyQuotesTheValueAndBindsTheOwner) {
  s_.Trace();
  // The value is inlined as a quoted literal with its quote doubled, while the owner is bound as a
  // parameter.
  ASSERT_EQ(0, memos_.LoadByKey(s_.db(), "O'Brien", "COL000000001", false));
  EXPECT_EQ("1j0537memo01", Ids(&memos_));  // not the other user's O'Brien
  // A null key column means ID. memo03 is kOther's, so the load succeeds with no rows.
  ASSERT_EQ(0, memos_.LoadByKey(s_.db(), "1j0537memo03", nullptr, false));
  EXPECT_EQ("", Ids(&memos_));
  CMSdbData users("ZEMTA", nullptr, "000000000011", nullptr, nullptr);
  // An empty key column also means ID. The whole injection text becomes one literal, and no owner
  // is bound for the common table.
  ASSERT_EQ(0, users.LoadByKey(s_.db(), "x' OR '1'='1", "", false));
  EXPECT_EQ((Lines{"select * from ZEMTA_TBL000000000021 where COL000000001='O''Brien' and PRIVATE_ID=?",
                   "param=[1j0537user01]",
                   "select * from ZEMTA_TBL000000000021 where ID='1j0537memo03' and PRIVATE_ID=?",
                   "param=[1j0537user01]",
                   "select * from ZEMTA_TBL000000000011 where ID='x'' OR ''1''=''1'"}),
            s_.Statements());
  // The key column must be a bare column name; an expression is refused before any statement runs.
  EXPECT_EQ(kDbBadKey, memos_.LoadByKey(s_.db(), "1", "ID=ID OR 1", false));
  // Both an empty value and a null value count as missing.
  EXPECT_EQ(kDbNoArg, memos_.LoadByKey(s_.db(), "", nullptr, false));
  EXPECT_EQ(kDbNoArg, memos_.LoadByKey(s_.db(), nullptr, nullptr, false));
  CMSdbData noTable("ZEMTA", kMemoView, nullptr, kUser, nullptr);
  // A view-made object has no table until SetTable, so it reports kDbNotReady instead of loading.
  EXPECT_EQ(kDbNotReady, noTable.LoadByKey(s_.db(), "1", nullptr, false));
  EXPECT_EQ(Lines{}, s_.Statements());
}

// Regression: the locking read began its own transaction, which SQLite
// refuses once the request has written to the file (-1019).
TEST_F(DataTest, LockingReadTakesTheWriteLockOnceAndWorksAfterAWrite) {
  // The last argument asks for a locking read. Afterwards the connection holds an open transaction
  // until Commit.
  ASSERT_EQ(0, memos_.LoadByKey(s_.db(), "1j0537memo01", nullptr, true));
  EXPECT_TRUE(s_.db()->InTransaction());
  EXPECT_EQ("1j0537memo01", Ids(&memos_));
  // The column value set here stays set. It is reused at the later UpdateByKey of memo02, which is
  // why memo02 ends up "changed".
  ASSERT_EQ(0, memos_.SetColumnQuoted("COL000000001", "changed"));
  ASSERT_EQ(0, memos_.UpdateByKey(s_.db(), "ID", "1j0537memo01"));
  // This second locking read in the same transaction comes after a write, and it must succeed.
  ASSERT_EQ(0, memos_.LoadByKey(s_.db(), "1j0537memo02", nullptr, true));
  EXPECT_EQ("1j0537memo02", Ids(&memos_));
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_FALSE(s_.db()->InTransaction());
  // A request that wrote first, then reads to write again.
  ASSERT_EQ(0, memos_.UpdateByKey(s_.db(), "ID", "1j0537memo02"));
  ASSERT_EQ(0, memos_.LoadByKey(s_.db(), "1j0537memo02", nullptr, true));
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_EQ("changed", SqlValue(s_.files().priv(), "select COL000000001 from ZEMTA_TBL000000000021 where ID='1j0537memo02'"));

  // Another request holds the lock: busy, and noted as the last database
  // error (this connection waits no time).
  ASSERT_EQ(0, memos_.LoadByKey(s_.db(), "1j0537memo02", nullptr, true));
  CMSdbSqlite impatient;
  ASSERT_EQ(0, s_.files().Open(&impatient, 0));
  // The last database error is shared state. It is cleared so the check sees only this failure,
  // and cleared again at the end so it does not leak into later tests.
  SetLastDbError(0);
  EXPECT_EQ(kDbBusy, memos_.LoadByKey(&impatient, "1j0537memo02", nullptr, true));
  EXPECT_EQ(kDbBusy, GetLastDbError());
  SetLastDbError(0);
}

TEST_F(DataTest, InsertNewIssuesIdsFromTheCounterOfTheTable) {
  char first[kDbIdSize] = "";
  char second[kDbIdSize] = "";
  // Set before Trace, so only the statements of the two inserts are recorded.
  ASSERT_EQ(0, memos_.SetColumnQuoted("COL000000001", "it's new"));
  s_.Trace();
  // With no row yet in ZEMTATMPR_LASTID, the trace shows a counter INSERT. The second call finds
  // that row and UPDATEs it. With true, SEQNO takes the new id; with false, SEQNO keeps the value
  // the first call left.
  ASSERT_EQ(0, memos_.InsertNew(s_.db(), kMemos, true, first, nullptr));
  // An empty given id counts as none, so an id is still issued.
  ASSERT_EQ(0, memos_.InsertNew(s_.db(), kMemos, false, second, ""));
  EXPECT_STREQ("1j08d4ucvd69", first);  // the clock's id
  EXPECT_STREQ("1j08d4ucvd6a", second);  // the same second: the counter's next
  EXPECT_EQ((Lines{
                "SELECT LAST_ID FROM ZEMTATMPR_LASTID WHERE TABLE_ID='000000000021' and COLUMN_ID=-1",
                "INSERT INTO ZEMTATMPR_LASTID (PRIVATE_ID,LAST_ID,TABLE_ID,COLUMN_ID) VALUES "
                "('1j0537user01','1j08d4ucvd69','000000000021',-1)",
                "INSERT INTO ZEMTA_TBL000000000021 (COL000000001,ID,PRIVATE_ID,SEQNO) VALUES "
                "('it''s new','1j08d4ucvd69','1j0537user01','1j08d4ucvd69')",
                "SELECT LAST_ID FROM ZEMTATMPR_LASTID WHERE TABLE_ID='000000000021' and COLUMN_ID=-1",
                "UPDATE ZEMTATMPR_LASTID SET PRIVATE_ID='1j0537user01',LAST_ID='1j08d4ucvd6a' "
                "WHERE TABLE_ID='000000000021' and COLUMN_ID=-1",
                // The columns stay set: SEQNO too.
                "INSERT INTO ZEMTA_TBL000000000021 (COL000000001,ID,PRIVATE_ID,SEQNO) VALUES "
                "('it''s new','1j08d4ucvd6a','1j0537user01','1j08d4ucvd69')",
            }),
            s_.Statements());

  // A given id is used as it is; out receives it even when the insert fails.
  char out[kDbIdSize] = "";
  // A given id skips the counter entirely.
  ASSERT_EQ(0, memos_.InsertNew(s_.db(), kMemos, false, out, "1j0537memo09"));
  // memo01 already exists, so the insert fails on the constraint, yet out already holds the id.
  EXPECT_EQ(kDbConstraint, memos_.InsertNew(s_.db(), kMemos, false, out, "1j0537memo01"));
  EXPECT_STREQ("1j0537memo01", out);
  struct Case {
    const char* given;
    int rc;
  } refused[] = {
      {"1j0537memo091", kDbKeyTooLong},
      {"1J0537MEMO09", kDbBadKey},
      {"../../x", kDbBadKey},
      {"a'b", kDbBadKey},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(c.rc, memos_.InsertNew(s_.db(), kMemos, false, out, c.given)) << c.given;
  }
  // Rollback discards memo09 and both counter-issued records inserted earlier, so memo09 is
  // inserted again; out may be null.
  ASSERT_EQ(0, s_.db()->Rollback());
  ASSERT_EQ(0, memos_.InsertNew(s_.db(), kMemos, false, nullptr, "1j0537memo09"));
  ASSERT_EQ(0, s_.db()->Commit());
  // Only memo09 is new, and it keeps the "it's new" value set before the first insert.
  EXPECT_EQ((Rows{{"1j0537memo01", kUser, "O'Brien"},
                  {"1j0537memo02", kUser, "plain"},
                  {"1j0537memo03", kOther, "O'Brien"},
                  {"1j0537memo09", kUser, "it's new"}}),
            Memos());
}

TEST_F(DataTest, UpdateByKeyChangesOnlyTheOwnersRecords) {
  ASSERT_EQ(0, memos_.SetColumnQuoted("COL000000001", "x'y"));
  s_.Trace();
  // Unlike the loads, the owner is inlined as a quoted literal rather than bound.
  ASSERT_EQ(0, memos_.UpdateByKey(s_.db(), "COL000000001", "O'Brien"));
  // memo03 is kOther's, so no row changes and the result is kDbNoUpdate, not 0.
  EXPECT_EQ(kDbNoUpdate, memos_.UpdateByKey(s_.db(), "ID", "1j0537memo03"));
  EXPECT_EQ((Lines{"UPDATE ZEMTA_TBL000000000021 SET COL000000001='x''y' "
                   "WHERE COL000000001='O''Brien' and PRIVATE_ID='1j0537user01'",
                   "UPDATE ZEMTA_TBL000000000021 SET COL000000001='x''y' "
                   "WHERE ID='1j0537memo03' and PRIVATE_ID='1j0537user01'"}),
            s_.Statements());
  EXPECT_EQ(kDbBadKey, memos_.UpdateByKey(s_.db(), "ID=ID OR 1", "1"));
  EXPECT_EQ(kDbNoArg, memos_.UpdateByKey(s_.db(), nullptr, "1"));
  // An empty value is missing, just like a null key column.
  EXPECT_EQ(kDbNoArg, memos_.UpdateByKey(s_.db(), "ID", ""));
  EXPECT_EQ(Lines{}, s_.Statements());
  ASSERT_EQ(0, s_.db()->Commit());
  // memo03 matches 'O''Brien' too, but keeps its value because it is kOther's.
  EXPECT_EQ((Rows{{"1j0537memo01", kUser, "x'y"}, {"1j0537memo02", kUser, "plain"}, {"1j0537memo03", kOther, "O'Brien"}}),
            Memos());
}

TEST_F(DataTest, DeleteByKeyChecksTheKeyAndLimitsToTheOwner) {
  // value is a std::string so the long cases can be built. A null sql means the case is refused
  // before any statement runs.
  struct Case {
    const char* key;
    std::string value;
    int rc;
    const char* sql;  // null: nothing runs
  } cases[] = {
      {"ID", std::string(33, 'a'), kDbKeyTooLong, nullptr},
      {nullptr, "1j0537memo01' OR '1'='1", kDbBadKey, nullptr},
      {"id", "a'", kDbBadKey, nullptr},
      {"COL000000001", std::string(2046 - 12, 'x'), kDbKeyTooLong, nullptr},
      {"COL000000001 OR 1", "x", kDbBadKey, nullptr},
      {"ID", "", kDbNoArg, nullptr},
      {"ID", "1j0537memo03", 0,
       "DELETE FROM ZEMTA_TBL000000000021 WHERE ID='1j0537memo03' and PRIVATE_ID='1j0537user01'"},
      {"COL000000001", "O'Brien", 0,
       "DELETE FROM ZEMTA_TBL000000000021 WHERE COL000000001='O''Brien' and PRIVATE_ID='1j0537user01'"},
      {nullptr, "1j0537memo02", 0,
       "DELETE FROM ZEMTA_TBL000000000021 WHERE ID='1j0537memo02' and PRIVATE_ID='1j0537user01'"},
  };
  for (const Case& c : cases) {
    s_.Trace();
    // Without metadata, no attachment files are collected; only the DELETE runs.
    EXPECT_EQ(c.rc, memos_.DeleteByKey(s_.db(), c.key, c.value.c_str(), nullptr)) << c.value;
    EXPECT_EQ(c.sql ? Lines{c.sql} : Lines{}, s_.Statements()) << c.value;
  }
  ASSERT_EQ(0, s_.db()->Commit());
  // Deleting memo03 by ID returns 0 even though the owner condition matched nothing. Only kOther's
  // memo03 is left.
  EXPECT_EQ((Rows{{"1j0537memo03", kOther, "O'Brien"}}), Memos());
}

// A record's attachment tree goes when the request commits, never before,
// and never when it rolls back.
TEST_F(DataTest, DeletingARecordWithFilesRemovesItsTreeAtCommitOnly) {
  CMSdbColumn columns("ZEMTA", "en");
  ASSERT_EQ(0, columns.LoadTableColumns(s_.db(), kMemos, nullptr));
  // COLUMN_TYPE 16 or 17 in the loaded memo columns marks the file column.
  ASSERT_TRUE(memos_.HasFileColumns(&columns));
  std::string memo1 = MakeFiles(kUser, "1j0537memo01", 100);
  std::string memo2 = MakeFiles(kUser, "1j0537memo02", 20);
  std::string other = MakeFiles(kOther, "1j0537memo03", 5);

  ASSERT_EQ(0, memos_.DeleteByKey(s_.db(), "ID", "1j0537memo01", &columns));
  // The tree is measured when the delete is scheduled, but the files stay until commit.
  EXPECT_EQ(100.0, memos_.GetRemovedBytes());
  EXPECT_TRUE(testutil::Exists(memo1));
  // Rollback restores the record and cancels the scheduled removal.
  ASSERT_EQ(0, s_.db()->Rollback());
  EXPECT_TRUE(testutil::Exists(memo1 + "/COL000000003/a.txt"));
  EXPECT_EQ(3u, Memos().size());

  ASSERT_EQ(0, memos_.DeleteByKey(s_.db(), "ID", "1j0537memo01", &columns));
  // By another key: the matching records are read to find their trees.
  ASSERT_EQ(0, memos_.DeleteByKey(s_.db(), "COL000000001", "plain", &columns));
  // The count adds up across calls and survives the rollback: 100 (rolled back) + 100 + 20 = 220.
  EXPECT_EQ(220.0, memos_.GetRemovedBytes());
  EXPECT_TRUE(testutil::Exists(memo1));
  EXPECT_TRUE(testutil::Exists(memo2));
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_FALSE(testutil::Exists(memo1));
  EXPECT_FALSE(testutil::Exists(memo2));
  EXPECT_TRUE(testutil::Exists(other + "/COL000000003/a.txt"));
  // Only the record trees go; the owner's table directory remains.
  EXPECT_TRUE(testutil::Exists(s_.files().fileDir() + "user/" + kUser + "/" + kMemos));
  EXPECT_EQ((Rows{{"1j0537memo03", kOther, "O'Brien"}}), Memos());

  // Without a base directory the trees can't be found: nothing is deleted.
  CMSdbData lost("ZEMTA", nullptr, kMemos, kOther, nullptr);
  // Without a base directory there is no attachment directory. The file step fails with
  // kDbNotReady before the DELETE, so the record stays.
  EXPECT_EQ(kDbNotReady, lost.DeleteByKey(s_.db(), "ID", "1j0537memo03", &columns));
  // With null metadata the file step is skipped, so the record is deleted and its tree at 326
  // stays.
  EXPECT_EQ(0, lost.DeleteByKey(s_.db(), "ID", "1j0537memo03", nullptr));  // no metadata: no trees
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_EQ(Rows{}, Memos());
  EXPECT_TRUE(testutil::Exists(other));

  // A table without file columns schedules nothing.
  CMSdbColumn userColumns("ZEMTA", "en");
  ASSERT_EQ(0, userColumns.LoadTableColumns(s_.db(), "000000000011", nullptr));
  CMSdbData users("ZEMTA", nullptr, "000000000011", nullptr, nullptr);
  EXPECT_FALSE(users.HasFileColumns(&userColumns));
  EXPECT_FALSE(users.HasFileColumns(nullptr));
  // No file columns means no rows are read first, and deleting a missing id still returns 0.
  EXPECT_EQ(0, users.DeleteByKey(s_.db(), "ID", "1j0537nobody", &userColumns));
}

TEST_F(DataTest, DeleteByViewBindsTheOwnerToTheViewsParameter) {
  // The view's columns, as the frame loads them for the view; the files
  // of the deleted records go at commit.
  CMSdbViewColumn viewColumns("ZEMTA", kMemoView, "en", "");
  // Loads the columns of the view rather than of the table; they serve as metadata for the file
  // step.
  ASSERT_EQ(0, viewColumns.LoadViewColumns(s_.db(), nullptr));
  std::string memo1 = MakeFiles(kUser, "1j0537memo01", 7);
  CMSdbData byView("ZEMTA", kMemoView, nullptr, kUser, nullptr);
  ASSERT_EQ(0, byView.SetTable("ZEMTA", kMemos, "user"));
  s_.Trace();
  // The trace shows the view SQL lookup, then a load of the view's rows to find their trees, then
  // a DELETE. That DELETE keeps only the view's WHERE clause and binds the owner to its "?".
  ASSERT_EQ(0, byView.DeleteByView(s_.db(), "ZEMTA", &viewColumns));
  EXPECT_EQ((Lines{"select VIEW_ID,SQL_REAL from ZEMTATM_VIEW where VIEW_ID=?",
                   "param=[1j0537difsoy]",
                   "select * from ZEMTA_TBL000000000021 where PRIVATE_ID=? order by ID desc",
                   "param=[1j0537user01]",
                   "DELETE FROM ZEMTA_TBL000000000021 WHERE PRIVATE_ID=?",
                   "param=[1j0537user01]"}),
            s_.Statements());
  EXPECT_EQ(7.0, byView.GetRemovedBytes());
  EXPECT_TRUE(testutil::Exists(memo1));
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_FALSE(testutil::Exists(memo1));
  EXPECT_EQ((Rows{{"1j0537memo03", kOther, "O'Brien"}}), Memos());
  // The private id, cleared for the row load, is put back afterwards.
  EXPECT_STREQ(kUser, byView.GetPrivateId());
}

TEST_F(DataTest, DeleteByViewTakesTheViewsWhereClause) {
  // 'literal' hides " order " and " where " inside a quoted value, 'all' has no WHERE, and 'nosql'
  // has no SQL.
  ASSERT_EQ("", SqlExec(s_.files().common(),
                        "INSERT INTO ZEMTATM_VIEW (VIEW_ID,SQL_REAL) VALUES "
                        "('literal','select * from ZEMTA_TBL000000000021 where COL000000001=''x order y where z'' "
                        "ORDER BY ID'),"
                        "('all','\"select ID from ZEMTA_TBL000000000021 order by ID\"'),"
                        "('nosql',NULL)"));
  ASSERT_EQ("", SqlExec(s_.files().priv(),
                        "INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID,COL000000001) VALUES "
                        "('1j0537memo04','1j0537user01','x order y where z')"));
  struct Case {
    const char* viewId;
    int rc;
    const char* sql;  // the DELETE, or null
    // left counts memos of all users after the commit.
    size_t left;      // memos left
  } cases[] = {
      {"nosql", kDbNoViewSql, nullptr, 4},
      {"nosuchview", kDbNoView, nullptr, 4},
      // " order " and " where " inside the value are not the statement's.
      {"literal", 0, "DELETE FROM ZEMTA_TBL000000000021 WHERE COL000000001='x order y where z'", 3},
      // No WHERE: every record of the table, of all users.
      {"all", 0, "DELETE FROM ZEMTA_TBL000000000021", 0},
  };
  for (const Case& c : cases) {
    CMSdbData byView("ZEMTA", c.viewId, nullptr, kUser, "user");
    ASSERT_EQ(0, byView.SetTable("ZEMTA", kMemos, "user"));
    s_.Trace();
    // Null metadata, so no rows are loaded; the statements after the view lookup and its parameter
    // are the DELETE alone.
    EXPECT_EQ(c.rc, byView.DeleteByView(s_.db(), "ZEMTA", nullptr)) << c.viewId;
    Lines statements = s_.Statements();
    // The view lookup and its parameter line are recorded even when the view has no SQL or does
    // not exist.
    ASSERT_GE(statements.size(), 2u);
    EXPECT_EQ(c.sql ? Lines{c.sql} : Lines{}, Lines(statements.begin() + 2, statements.end())) << c.viewId;
    EXPECT_EQ(0, s_.db()->Commit());
    // 'literal' removes memo04, leaving 3; 'all' removes every record of every user, leaving 0.
    EXPECT_EQ(c.left, Memos().size()) << c.viewId;
  }
  CMSdbData noView("ZEMTA", nullptr, kMemos, kUser, "user");
  // Without a view id there is nothing to delete by.
  EXPECT_EQ(kDbNotReady, noView.DeleteByView(s_.db(), "ZEMTA", nullptr));
  CMSdbData noTable("ZEMTA", "all", nullptr, kUser, "user");
  // A view id without SetTable is not ready either.
  EXPECT_EQ(kDbNotReady, noTable.DeleteByView(s_.db(), "ZEMTA", nullptr));
}

// Regression: a view without "?" failed for an object with a private id,
// whose id was bound to a statement that has no parameter.
TEST_F(DataTest, LoadSqlBindsTheOwnerOnlyToAParameter) {
  CMSdbData t("ZEMTA", kMemoView, nullptr, kUser, nullptr);
  // Without "?", nothing is bound, so all three memos of both users are read.
  ASSERT_EQ(0, t.LoadSql(s_.db(), "select ID from ZEMTA_TBL000000000021 order by ID", nullptr, 0, 0));
  EXPECT_EQ(3, t.GetRowCount());
  // The object's own private id is bound to "?": memo01 and memo02.
  ASSERT_EQ(0, t.LoadSql(s_.db(), "select ID from ZEMTA_TBL000000000021 where PRIVATE_ID=? order by ID", nullptr, 2, 2));
  EXPECT_EQ(2, t.GetRowCount());
  const char* id = nullptr;
  ASSERT_EQ(1, t.GetValueByName(2, "ID", &id));
  EXPECT_STREQ("1j0537memo02", id);
  // An object that has its own private id refuses another owner.
  EXPECT_EQ(kDbNoArg, t.LoadSql(s_.db(), "select ID from ZEMTA_TBL000000000021 where PRIVATE_ID=?", kOther, 0, 0));
  // A "?" inside a value is no parameter.
  ASSERT_EQ(0, t.LoadSql(s_.db(), "select ID from ZEMTA_TBL000000000021 where COL000000001<>'?'", nullptr, 0, 0));
  EXPECT_EQ(3, t.GetRowCount());
  // An object without a private id binds the one it is given.
  CMSdbData common("ZEMTA", kMemoView, nullptr, nullptr, nullptr);
  // An object with no private id binds the owner passed in, here kOther, which yields memo03.
  ASSERT_EQ(0, common.LoadSql(s_.db(), "select ID from ZEMTA_TBL000000000021 where PRIVATE_ID=?", kOther, 0, 0));
  EXPECT_EQ("1j0537memo03", Ids(&common));
}

}  // namespace
