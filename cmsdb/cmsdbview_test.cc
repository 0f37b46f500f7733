// Views on files built from the schema: the statements each operation runs
// (read from the SQL trace), the view ids it refuses, and what the files
// hold afterwards.
#include "cmsdb/cmsdbview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsdb/cmsdberr.h"
#include "testutil/dbtestutil.h"

namespace {

using testutil::Rows;
using testutil::SqlExec;
using testutil::SqlRows;
using Lines = std::vector<std::string>;

// The schema's files hold these two views, which is why LoadViews with no condition counts 2 rows
// and why deleting or updating both by list reaches every fixture row.
const char kUserView[] = "1j0537difsox";
const char kMemoView[] = "1j0537difsoy";

// Each test gets a fresh SchemaSession and a CMSdbView over prefix ZEMTA, so every statement
// targets ZEMTATM_VIEW; SetUp stops the test unless ready() returns no error text.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ("", s_.ready()); }

  // Reads the common file directly, not through CMSdbView, so it shows only what was committed;
  // ordering by VIEW_ID keeps the expected Rows stable.
  Rows Views() {
    return SqlRows(s_.files().common(), "select VIEW_ID,VIEW_KIND,NOTE,SEQNO from ZEMTATM_VIEW order by VIEW_ID");
  }

  testutil::SchemaSession s_;
  CMSdbView views_{"ZEMTA"};
};

TEST_F(ViewTest, LoadViewsWithAndWithoutTheirSql) {
  // Trace starts recording; Statements() returns what was sent since then, which is why the loops
  // below call Trace() again before each case.
  s_.Trace();
  ASSERT_EQ(0, views_.LoadViews(s_.db(), nullptr, 0, 0, false));
  EXPECT_EQ(2, views_.GetRowCount());
  // The condition is pasted after WHERE as given, and withSql inserts SQL_FORM and SQL_REAL
  // between VIEW_KIND and NOTE, as the second expected statement shows.
  ASSERT_EQ(0, views_.LoadViews(s_.db(), "TABLE_ID='000000000021'", 0, 0, true));
  EXPECT_EQ((Lines{"SELECT VIEW_ID,REGIST_DATE,UPDATE_DATE,SEQNO,TABLE_ID,VIEW_KIND,NOTE FROM ZEMTATM_VIEW "
                   "ORDER BY SEQNO",
                   "SELECT VIEW_ID,REGIST_DATE,UPDATE_DATE,SEQNO,TABLE_ID,VIEW_KIND,SQL_FORM,SQL_REAL,NOTE FROM "
                   "ZEMTATM_VIEW WHERE TABLE_ID='000000000021' ORDER BY SEQNO"}),
            s_.Statements());
  const char* sql = nullptr;
  // GetValueByName returns 1 when the column exists; rows are numbered from 1.
  ASSERT_EQ(1, views_.GetValueByName(1, "SQL_REAL", &sql));
  EXPECT_STREQ("select * from ZEMTA_TBL000000000021 where PRIVATE_ID=? order by ID desc", sql);
  // A window of the second view only, counted over both.
  ASSERT_EQ(0, views_.LoadViews(s_.db(), "", 2, 2, false));
  EXPECT_EQ(2, views_.GetRowCount());
  // Row numbers stay absolute after a windowed load: the second view is read at row 2, not at row
  // 1.
  ASSERT_EQ(1, views_.GetValueByName(2, "VIEW_ID", &sql));
  EXPECT_STREQ(kMemoView, sql);
}

TEST_F(ViewTest, GetViewSqlDropsEnclosingDoubleQuotes) {
  // Rows with SQL_REAL in quotes, with an opening quote only, a lone quote, empty and NULL; in the
  // SQL literal each '' is one single quote.
  ASSERT_EQ("", SqlExec(s_.files().common(),
                        "INSERT INTO ZEMTATM_VIEW (VIEW_ID,SQL_REAL) VALUES "
                        "('quoted','\"select * from ZEMTA_TBL000000000011 where COL000000002=''\"\"x\"\"''\"'),"
                        "('opening','\"select 1 from ZEMTA_TBL000000000011'),"
                        "('alone','\"'),('empty',''),('null',NULL)"));
  // rc is the expected return code; a null sql means *sql must come back as nullptr.
  struct Case {
    const char* viewId;
    int rc;
    const char* sql;
  } cases[] = {
      {kMemoView, 0, "select * from ZEMTA_TBL000000000021 where PRIVATE_ID=? order by ID desc"},
      {"quoted", 0, "select * from ZEMTA_TBL000000000011 where COL000000002='\"\"x\"\"'"},
      {"opening", 0, "select 1 from ZEMTA_TBL000000000011"},
      {"alone", 0, ""},
      {"empty", kDbNoViewSql, nullptr},
      {"null", kDbNoViewSql, nullptr},
      {"nosuchview", kDbNoView, nullptr},
      {"x' OR '1'='1", kDbNoView, nullptr},  // bound, never pasted
  };
  for (const Case& c : cases) {
    s_.Trace();
    // Starting from a non-null value proves that GetViewSql writes *sql on every path, including
    // the failing ones.
    const char* sql = "untouched";
    ASSERT_EQ(c.rc, views_.GetViewSql(s_.db(), c.viewId, &sql)) << c.viewId;
    // Every id, the hostile one included, runs the same single statement with the id as a bound
    // parameter.
    EXPECT_EQ((Lines{"select VIEW_ID,SQL_REAL from ZEMTATM_VIEW where VIEW_ID=?", "param=[" + std::string(c.viewId) + "]"}),
              s_.Statements());
    if (c.sql) {
      EXPECT_STREQ(c.sql, sql) << c.viewId;
    } else {
      EXPECT_EQ(nullptr, sql) << c.viewId;
    }
  }
  // With a null sql a missing view still returns 0, so kDbNoView is only seen by callers that ask
  // for the text.
  EXPECT_EQ(0, views_.GetViewSql(s_.db(), "nosuchview", nullptr));
  // Empty and null ids are refused as kDbNoArg (-1099).
  EXPECT_EQ(kDbNoArg, views_.GetViewSql(s_.db(), "", nullptr));
  EXPECT_EQ(kDbNoArg, views_.GetViewSql(s_.db(), nullptr, nullptr));
}

// Regression: lists of view ids were pasted unquoted, so real ids (digits
// then letters) did not parse and an id of letters only read as a column.
TEST_F(ViewTest, DeleteViewsQuotesEveryIdOfAList) {
  // An id equal to a column name and an id holding a single quote, to show that both are matched
  // as quoted strings.
  ASSERT_EQ("", SqlExec(s_.files().common(), "INSERT INTO ZEMTATM_VIEW (VIEW_ID) VALUES ('NOTE'),('a''b')"));
  struct Case {
    const char* viewIds;
    int rc;
    const char* sql;  // null: no statement
  } cases[] = {
      {"a'b", 0, "DELETE FROM ZEMTATM_VIEW WHERE VIEW_ID='a''b'"},
      {"NOTE,zz9", 0, "DELETE FROM ZEMTATM_VIEW WHERE VIEW_ID IN('NOTE','zz9')"},
      {"a b,c", kDbBadKey, nullptr},
      {"a',b", kDbBadKey, nullptr},
      {"a,", kDbBadKey, nullptr},
      {"a,,b", kDbBadKey, nullptr},
      {"a,b) OR (1=1", kDbBadKey, nullptr},
      {"", kDbNoArg, nullptr},
      {nullptr, kDbNoArg, nullptr},
  };
  for (const Case& c : cases) {
    s_.Trace();
    EXPECT_EQ(c.rc, views_.DeleteViews(s_.db(), c.viewIds)) << (c.viewIds ? c.viewIds : "<null>");
    // A refused list sends no statement at all; the check runs before any SQL is built.
    EXPECT_EQ(c.sql ? Lines{c.sql} : Lines{}, s_.Statements());
  }
  ASSERT_EQ(0, views_.DeleteViews(s_.db(), "1j0537difsox,1j0537difsoy"));
  ASSERT_EQ(0, s_.db()->Commit());
  // The empty result also proves that the earlier cases removed NOTE and a'b.
  EXPECT_EQ(Rows{}, Views());
}

TEST_F(ViewTest, AddViewTakesItsIdFromTheViewCounter) {
  // kDbIdSize bytes, the size AddView writes into.
  char id[kDbIdSize] = "";
  s_.Trace();
  // The counter of kind '2' is read, advanced and written back before the INSERT; the new id is
  // both VIEW_ID and SEQNO, VIEW_KIND goes in bare (2), other values go in quoted with quotes
  // doubled (memo''s), and the null sqlForm is left out of the column list.
  ASSERT_EQ(0, views_.AddView(s_.db(), "000000000021", "2", nullptr, "select * from ZEMTA_TBL000000000021",
                              "memo's", id));
  EXPECT_STREQ("1j08d4ucvd69", id);  // the clock, past the counter's 1j0537difsoy
  EXPECT_EQ((Lines{"SELECT LAST_ID FROM ZEMTATM_LASTID_SYS WHERE TABLE_KIND='2'",
                   "UPDATE ZEMTATM_LASTID_SYS SET LAST_ID='1j08d4ucvd69' WHERE TABLE_KIND='2'",
                   "INSERT INTO ZEMTATM_VIEW (VIEW_ID,SEQNO,REGIST_DATE,VIEW_KIND,TABLE_ID,NOTE,SQL_REAL) VALUES "
                   "('1j08d4ucvd69','1j08d4ucvd69','20111231235959',2,'000000000021','memo''s',"
                   "'select * from ZEMTA_TBL000000000021')"}),
            s_.Statements());
  // The clock stands still: the counter gives the next one.
  ASSERT_EQ(0, views_.AddView(s_.db(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // A VIEW_KIND that is not a number is refused; the rows below show that it inserted nothing.
  EXPECT_EQ(kDbBadKey, views_.AddView(s_.db(), nullptr, "2 OR 1", nullptr, nullptr, nullptr, id));
  ASSERT_EQ(0, s_.db()->Commit());
  // The all-null add stored only its id and SEQNO, and its id follows the previous one because the
  // clock did not move.
  EXPECT_EQ((Rows{{kUserView, "1", "user list", kUserView},
                  {kMemoView, "1", "memo list", kMemoView},
                  {"1j08d4ucvd69", "2", "memo's", "1j08d4ucvd69"},
                  {"1j08d4ucvd6a", "<null>", "<null>", "1j08d4ucvd6a"}}),
            Views());
  // An empty prefix gives kDbNotReady (-1101).
  CMSdbView noPrefix("");
  EXPECT_EQ(kDbNotReady, noPrefix.AddView(s_.db(), nullptr, nullptr, nullptr, nullptr, nullptr, id));
}

// Regression: every UPDATE pasted its ids unquoted (see DeleteViews).
TEST_F(ViewTest, UpdateViewsChangesTheGivenValuesOfEveryListedView) {
  s_.Trace();
  // UPDATE_DATE is stamped first; the two ids go in quoted inside IN(...), VIEW_KIND bare and NOTE
  // quoted.
  ASSERT_EQ(0, views_.UpdateViews(s_.db(), "1j0537difsox,1j0537difsoy", "3", nullptr, nullptr, "it's", nullptr,
                                  nullptr));
  // An empty sqlForm counts as given and is written as '', since only null leaves a value out.
  ASSERT_EQ(0, views_.UpdateViews(s_.db(), kMemoView, nullptr, "", "\"select 1 from ZEMTA_TBL000000000021\"", nullptr,
                                  "0", "000000000021"));
  EXPECT_EQ((Lines{"UPDATE ZEMTATM_VIEW SET UPDATE_DATE='20111231235959',VIEW_KIND=3,NOTE='it''s' "
                   "WHERE VIEW_ID IN('1j0537difsox','1j0537difsoy')",
                   "UPDATE ZEMTATM_VIEW SET UPDATE_DATE='20111231235959',SQL_FORM='',"
                   "SQL_REAL='\"select 1 from ZEMTA_TBL000000000021\"',SEQNO='0',TABLE_ID='000000000021' "
                   "WHERE VIEW_ID IN('1j0537difsoy')"}),
            s_.Statements());
  for (const char* bad : {"a'", "a b", "a,", "1j0537difsox) OR (1=1"}) {
    EXPECT_EQ(kDbBadKey, views_.UpdateViews(s_.db(), bad, "1", nullptr, nullptr, nullptr, nullptr, nullptr)) << bad;
  }
  EXPECT_EQ(kDbBadKey, views_.UpdateViews(s_.db(), kMemoView, "x", nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(kDbNoArg, views_.UpdateViews(s_.db(), "", "1", nullptr, nullptr, nullptr, nullptr, nullptr));
  // Empty, since none of the calls after the last read sent any SQL.
  EXPECT_EQ(Lines{}, s_.Statements());
  // The statement runs but matches no row, which gives kDbNoUpdate (-1110).
  EXPECT_EQ(kDbNoUpdate, views_.UpdateViews(s_.db(), "nosuchview", "1", nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, s_.db()->Commit());
  // The memo view sorts first because its SEQNO was set to '0'.
  EXPECT_EQ((Rows{{kMemoView, "3", "it's", "0"}, {kUserView, "3", "it's", kUserView}}),
            SqlRows(s_.files().common(), "select VIEW_ID,VIEW_KIND,NOTE,SEQNO from ZEMTATM_VIEW order by SEQNO"));
  const char* sql = nullptr;
  // The enclosing double quotes stored by UpdateViews are dropped again.
  ASSERT_EQ(0, views_.GetViewSql(s_.db(), kMemoView, &sql));
  EXPECT_STREQ("select 1 from ZEMTA_TBL000000000021", sql);
}

}  // namespace
