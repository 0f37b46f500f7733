// The columns of views, everyone's (common file) and a user's own (private
// file), on files built from the schema: the statements each operation runs
// (read from the SQL trace), the keys it refuses, and what the files hold.
#include "cmsdb/cmsdbviewcolumn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdberr.h"
#include "testutil/dbtestutil.h"

namespace {

using testutil::kSampleUser;
using testutil::Rows;
using testutil::SqlRows;
using Lines = std::vector<std::string>;

const char kMemoView[] = "1j0537difsoy";
// Every expected load statement is kSelect, then the table list and any conditions, then kJoin,
// which fixes the language to 'en'.
const char kSelect[] =
    "select a.TABLE_ID,a.COLUMN_ID,a.COLVIEW,b.COLUMN_TYPE,b.COLUMN_LEN,b.NOCHG,b.MUSTCHK,b.PKEY,b.UNIQ,b.NAME_A,"
    "b.NAME_O,c.NAME,b.PREVAL,c.SELVAL,b.COLUMN_ATTR,b.NOTE,a.ID,a.COLSEQNO from ";
const char kJoin[] =
    " and a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID and b.TABLE_ID=c.TABLE_ID and b.COLUMN_ID=c.COLUMN_ID "
    "and c.LANG_ID='en' order by COLSEQNO";

class ViewColumnTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ("", s_.ready()); }

  // NAME_A, NAME, COLUMN_TYPE, ID and COLSEQNO of the loaded rows.
  static Rows Loaded(CMSdbViewColumn* t) {
    Rows rows;
    for (int row = 1; row <= t->GetRowCount(); ++row) {
      std::vector<std::string> values;
      for (const char* name : {"NAME_A", "NAME", "COLUMN_TYPE", "ID", "COLSEQNO"}) {
        const char* v = nullptr;
        EXPECT_EQ(1, t->GetValueByName(row, name, &v));
        values.push_back(v ? v : "<null>");
      }
      rows.push_back(values);
    }
    return rows;
  }

  testutil::SchemaSession s_;
};

TEST_F(ViewColumnTest, CommonObjectReadsEveryonesColumnsOfTheView) {
  // An empty private id selects everyone's table in the common file.
  CMSdbViewColumn common("ZEMTA", kMemoView, "en", "");
  EXPECT_STREQ("ZEMTATM_VIEWCOLMN", common.GetTableName());
  s_.Trace();
  ASSERT_EQ(0, common.LoadViewColumns(s_.db(), nullptr));
  // The condition may use the a, b and c aliases of the join.
  ASSERT_EQ(0, common.LoadViewColumns(s_.db(), "a.COLVIEW='1' and b.COLUMN_TYPE=17"));
  EXPECT_EQ((Lines{kSelect + std::string("ZEMTATM_VIEWCOLMN a,ZEMTATM_COLUMN b,ZEMTATM_LCOLUMN c where VIEW_ID=?") +
                       kJoin,
                   "param=[1j0537difsoy]",
                   kSelect + std::string("ZEMTATM_VIEWCOLMN a,ZEMTATM_COLUMN b,ZEMTATM_LCOLUMN c where VIEW_ID=? and "
                                         "a.COLVIEW='1' and b.COLUMN_TYPE=17") +
                       kJoin,
                   "param=[1j0537difsoy]"}),
            s_.Statements());
  EXPECT_EQ((Rows{{"COL000000003", "Attachment", "17", "2", "2"}}), Loaded(&common));
  // An empty condition adds nothing, like null, so both columns load in COLSEQNO order.
  ASSERT_EQ(0, common.LoadViewColumns(s_.db(), ""));
  EXPECT_EQ((Rows{{"COL000000001", "Title", "1", "1", "1"}, {"COL000000003", "Attachment", "17", "2", "2"}}),
            Loaded(&common));
}

// A user's file starts without view columns of its own: the user's object
// reads none until the user arranges the view.
TEST_F(ViewColumnTest, PrivateObjectReadsTheUsersOwnColumnsInTheUsersFile) {
  CMSdbViewColumn own("ZEMTA", kMemoView, "en", kSampleUser);
  EXPECT_STREQ("ZEMTATMPR_VIEWCOLMN", own.GetTableName());
  // A user's table with no rows loads zero rows, not an error.
  ASSERT_EQ(0, own.LoadViewColumns(s_.db(), nullptr));
  EXPECT_EQ(0, own.GetRowCount());

  char id[kDbColumnIdSize] = "";
  s_.Trace();
  // MAX(ID) of no rows gives 1, then 2; each SELECT and INSERT carries PRIVATE_ID, and the null
  // colView of the second add drops COLVIEW from its column list.
  ASSERT_EQ(0, own.AddViewColumn(s_.db(), "000000000021", "2", "1", id));
  EXPECT_STREQ("1", id);
  ASSERT_EQ(0, own.AddViewColumn(s_.db(), "000000000021", "1", nullptr, id));
  EXPECT_STREQ("2", id);
  ASSERT_EQ(0, own.LoadViewColumns(s_.db(), nullptr));
  EXPECT_EQ((Lines{"SELECT MAX(ID) FROM ZEMTATMPR_VIEWCOLMN WHERE VIEW_ID='1j0537difsoy' AND "
                   "PRIVATE_ID='1j08d4ucvd69'",
                   "INSERT INTO ZEMTATMPR_VIEWCOLMN (VIEW_ID,ID,TABLE_ID,COLUMN_ID,COLSEQNO,COLVIEW,PRIVATE_ID) "
                   "VALUES ('1j0537difsoy',1,'000000000021',2,1,'1','1j08d4ucvd69')",
                   "SELECT MAX(ID) FROM ZEMTATMPR_VIEWCOLMN WHERE VIEW_ID='1j0537difsoy' AND "
                   "PRIVATE_ID='1j08d4ucvd69'",
                   "INSERT INTO ZEMTATMPR_VIEWCOLMN (VIEW_ID,ID,TABLE_ID,COLUMN_ID,COLSEQNO,PRIVATE_ID) "
                   "VALUES ('1j0537difsoy',2,'000000000021',1,2,'1j08d4ucvd69')",
                   kSelect + std::string("ZEMTATMPR_VIEWCOLMN a,ZEMTATM_COLUMN b,ZEMTATM_LCOLUMN c where VIEW_ID=? "
                                         "and a.PRIVATE_ID='1j08d4ucvd69'") +
                       kJoin,
                   "param=[1j0537difsoy]"}),
            s_.Statements());
  // Sorted by COLSEQNO: the first add (column 2, Text) comes before the second (column 1, Title).
  EXPECT_EQ((Rows{{"COL000000002", "Text", "2", "1", "1"}, {"COL000000001", "Title", "1", "2", "2"}}),
            Loaded(&own));
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_EQ("2", testutil::SqlValue(s_.files().priv(), "select count(*) from ZEMTATMPR_VIEWCOLMN"));
  // The private adds leave the common file's count unchanged.
  EXPECT_EQ("5", testutil::SqlValue(s_.files().common(), "select count(*) from ZEMTATM_VIEWCOLMN"));
}

TEST_F(ViewColumnTest, AddViewColumnNumbersFromOneWithinTheView) {
  // A null private id also selects the common table; the quote in the view id is doubled in both
  // the MAX select and the INSERT.
  CMSdbViewColumn fresh("ZEMTA", "it's", "en", nullptr);
  s_.Trace();
  ASSERT_EQ(0, fresh.AddViewColumn(s_.db(), "000000000021", "3", "1", nullptr));
  EXPECT_EQ((Lines{"SELECT MAX(ID) FROM ZEMTATM_VIEWCOLMN WHERE VIEW_ID='it''s'",
                   "INSERT INTO ZEMTATM_VIEWCOLMN (VIEW_ID,ID,TABLE_ID,COLUMN_ID,COLSEQNO,COLVIEW) "
                   "VALUES ('it''s',1,'000000000021',3,1,'1')"}),
            s_.Statements());
  CMSdbViewColumn memo("ZEMTA", kMemoView, "en", nullptr);
  char id[kDbColumnIdSize] = "";
  // The memo view already has IDs 1 and 2, so the new ID is 3; "-1" is an integer and passes.
  ASSERT_EQ(0, memo.AddViewColumn(s_.db(), "000000000021", "-1", "", id));
  EXPECT_STREQ("3", id);
  struct Case {
    const char* tableId;
    const char* columnId;
    int rc;
  } refused[] = {
      {"000000000021", "2 OR 1=1", kDbBadKey},
      {"000000000021", "2,3", kDbBadKey},
      {"000000000021", "", kDbNoArg},
      {"", "2", kDbNoArg},
      {nullptr, "2", kDbNoArg},
  };
  // Each refusal happens before any SQL, which is why the trace below holds only the memo add.
  for (const Case& c : refused) {
    EXPECT_EQ(c.rc, memo.AddViewColumn(s_.db(), c.tableId, c.columnId, nullptr, id)) << c.columnId;
  }
  CMSdbViewColumn noView("ZEMTA", "", "en", nullptr);
  // Here an empty view id gives kDbNoArg, while LoadViewColumns gives kDbNotReady for the same
  // case.
  EXPECT_EQ(kDbNoArg, noView.AddViewColumn(s_.db(), "000000000021", "2", nullptr, id));
  EXPECT_EQ((Lines{"SELECT MAX(ID) FROM ZEMTATM_VIEWCOLMN WHERE VIEW_ID='1j0537difsoy'",
                   "INSERT INTO ZEMTATM_VIEWCOLMN (VIEW_ID,ID,TABLE_ID,COLUMN_ID,COLSEQNO,COLVIEW) "
                   "VALUES ('1j0537difsoy',3,'000000000021',-1,3,'')"}),
            s_.Statements());
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_EQ((Rows{{"it's", "1", "3", "1"}}),
            SqlRows(s_.files().common(),
                    "select VIEW_ID,ID,COLUMN_ID,COLSEQNO from ZEMTATM_VIEWCOLMN where VIEW_ID like 'it%'"));
}

TEST_F(ViewColumnTest, UpdateViewColumnSetsTheGivenValuesQuoted) {
  CMSdbViewColumn common("ZEMTA", kMemoView, "en", nullptr);
  s_.Trace();
  // The values go in quoted even when they are numbers, and the row id goes in bare.
  ASSERT_EQ(0, common.UpdateViewColumn(s_.db(), kMemoView, "2", nullptr, nullptr, "0", "0"));
  ASSERT_EQ(0, common.UpdateViewColumn(s_.db(), kMemoView, "1", "000000000021", "2", "3", nullptr));
  EXPECT_EQ((Lines{"UPDATE ZEMTATM_VIEWCOLMN SET COLSEQNO='0',COLVIEW='0' WHERE VIEW_ID='1j0537difsoy' AND ID=2",
                   "UPDATE ZEMTATM_VIEWCOLMN SET TABLE_ID='000000000021',COLUMN_ID='2',COLSEQNO='3' "
                   "WHERE VIEW_ID='1j0537difsoy' AND ID=1"}),
            s_.Statements());
  ASSERT_EQ(0, common.LoadViewColumns(s_.db(), nullptr));
  // Quoted numbers land in INTEGER columns as numbers and still join.
  EXPECT_EQ((Rows{{"COL000000003", "Attachment", "17", "2", "0"}, {"COL000000002", "Text", "2", "1", "3"}}),
            Loaded(&common));

  // One character over the 32-character key limit.
  const std::string longViewId(33, 'v');
  struct Case {
    const char* viewId;
    const char* id;
    int rc;
  } refused[] = {
      {kMemoView, "2 OR 1=1", kDbBadKey},
      {kMemoView, "2'", kDbBadKey},
      {"x' OR '1'='1", "2", kDbBadKey},
      {longViewId.c_str(), "2", kDbKeyTooLong},
      {kMemoView, "123456789012345678901234567890123", kDbKeyTooLong},
      {kMemoView, "", kDbNoArg},
      {nullptr, "2", kDbNoArg},
  };
  s_.Trace();
  for (const Case& c : refused) {
    EXPECT_EQ(c.rc, common.UpdateViewColumn(s_.db(), c.viewId, c.id, nullptr, nullptr, "1", nullptr)) << c.id;
  }
  // None of the refused calls sent a statement.
  EXPECT_EQ(Lines{}, s_.Statements());
  // With no value given there is nothing to set, which gives kDbNotReady.
  EXPECT_EQ(kDbNotReady, common.UpdateViewColumn(s_.db(), kMemoView, "2", nullptr, nullptr, nullptr, nullptr));
  // Row 9 does not exist, so no row changes and the result is kDbNoUpdate.
  EXPECT_EQ(kDbNoUpdate, common.UpdateViewColumn(s_.db(), kMemoView, "9", nullptr, nullptr, "1", nullptr));
}

TEST_F(ViewColumnTest, LoadViewColumnsRefusesWhatWouldBreakItsStatement) {
  struct Case {
    const char* viewId;
    const char* lang;
    const char* privateId;
    int rc;
  } cases[] = {
      {kMemoView, "e'n", nullptr, kDbBadKey},
      {kMemoView, "en", "1j08d4ucvd69' OR '1'='1", kDbBadKey},
      {kMemoView, "en", "../x", kDbBadKey},
      {"", "en", nullptr, kDbNotReady},
      {"x' OR '1'='1", "en", nullptr, 0},  // bound, never pasted
  };
  s_.Trace();
  for (const Case& c : cases) {
    // Each case builds its own object, so every check runs on freshly copied ids.
    CMSdbViewColumn t("ZEMTA", c.viewId, c.lang, c.privateId);
    EXPECT_EQ(c.rc, t.LoadViewColumns(s_.db(), nullptr)) << c.viewId << " " << c.lang;
    EXPECT_EQ(0, t.GetRowCount());
  }
  // One statement plus its bound parameter makes two lines, and the hostile id matches no row.
  EXPECT_EQ(2u, s_.Statements().size());  // the last case only
  CMSdbViewColumn badId("ZEMTA", kMemoView, "en", "a'b");
  char id[kDbColumnIdSize];
  // AddViewColumn checks the private id too and refuses a quoted one.
  EXPECT_EQ(kDbBadKey, badId.AddViewColumn(s_.db(), "000000000021", "1", nullptr, id));
}

}  // namespace
