// Column metadata on files built from the schema: the statements each
// operation runs (read from the SQL trace), the keys it refuses before
// touching the database, and what the files hold afterwards.
#include "cmsdb/cmsdbcolumn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdberr.h"
#include "testutil/dbtestutil.h"

namespace {

using testutil::Rows;
using testutil::SqlExec;
using testutil::SqlRows;
using Lines = std::vector<std::string>;

// Tests CMSdbColumn against a schema session. Each check turns on the SQL trace, runs one
// operation, compares the recorded statements with the exact expected text, then commits and reads
// the files back with raw SQL. As the expectations show, each read of Statements() holds only what
// ran since the previous read. Keys that would stand bare or quoted in SQL are refused with an
// empty trace, so no statement ran. kSelect is the join of ZEMTATM_COLUMN and its language table
// ZEMTATM_LCOLUMN for 'en'; LoadTableColumns and MoveColumns run it with their own condition
// appended.
const char kSelect[] =
    "SELECT a.TABLE_ID,a.COLUMN_ID,COLUMN_TYPE,COLUMN_LEN,NOCHG,MUSTCHK,PKEY,UNIQ,a.REGIST_DATE,a.UPDATE_DATE,"
    "NAME_A,NAME_O,NAME,PREVAL,SELVAL,COLUMN_ATTR,NOTE,SEQNO FROM ZEMTATM_COLUMN a,ZEMTATM_LCOLUMN b "
    "WHERE a.TABLE_ID=b.TABLE_ID AND a.COLUMN_ID=b.COLUMN_ID AND b.LANG_ID='en'";

// Ids -1 to -6 name the system columns; every other id becomes COL plus the id zero-padded to nine
// characters, sign included: 4 gives COL000000004, -7 gives COL-00000007, and INT_MIN needs all
// eleven characters, so the buffer must hold at least 15 bytes.
TEST(ColumnNameOf, SystemColumnsByNameOthersNumbered) {
  struct Case {
    int id;
    const char* name;
  } cases[] = {
      {-1, "ID"},          {-2, "REGIST_DATE"},    {-3, "UPDATE_DATE"},  {-4, "UPDATE_USER_NM"},
      {-5, "UPDATE_USER_ID"}, {-6, "SEQNO"},       {4, "COL000000004"},  {10, "COL000000010"},
      {0, "COL000000000"}, {123456789, "COL123456789"}, {-7, "COL-00000007"},
      {-2147483647 - 1, "COL-2147483648"},
  };
  for (const Case& c : cases) {
    char name[kDbColumnNameOfSize];
    CMSdbColumn::ColumnNameOf(c.id, name);
    // The id is streamed so a failing case names itself.
    EXPECT_STREQ(c.name, name) << c.id;
  }
}

// Each test starts from a ready schema session and an object for prefix ZEMTA and language en, the
// pair that kSelect's LANG_ID='en' comes from.
class ColumnTest : public ::testing::Test {
 protected:
  // ready() returns "" on success or a message; asserting in SetUp stops the test before any call
  // runs on a half-built session.
  void SetUp() override { ASSERT_EQ("", s_.ready()); }

  // The display names of a table's columns in a language, in SEQNO order.
  Rows Names(const std::string& table, const std::string& lang) {
    // Rows of COLUMN_ID, NAME and SEQNO. The inner join leaves out any column that has no row in
    // that language, and a missing NAME shows as "<null>".
    return SqlRows(s_.files().common(), "select a.COLUMN_ID,b.NAME,a.SEQNO from ZEMTATM_COLUMN a,ZEMTATM_LCOLUMN b "
                                        "where a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID and a.TABLE_ID='" +
                                            table + "' and b.LANG_ID='" + lang + "' order by a.SEQNO");
  }

  // Owns the database files and the connection. Trace() starts recording the statements it runs.
  testutil::SchemaSession s_;
  CMSdbColumn columns_{"ZEMTA", "en"};
};

// A null column list loads every column of the table, but an empty one is refused. Rows always
// come back in SEQNO order: "3,1" yields Title before Attachment. A 32-character table id is
// accepted and a 33-character one is too long. An id with no columns, or the column -1, gives rc 0
// and no rows.
TEST_F(ColumnTest, LoadTableColumnsSelectsTheTableAndItsColumnIds) {
  struct Case {
    const char* tableId;
    const char* columnIds;
    int rc;
    const char* condition;  // after kSelect; null: no statement runs
    const char* names;      // NAME of the rows, joined by "|"
  } cases[] = {
      {"000000000021", nullptr, 0, " AND a.TABLE_ID='000000000021' ORDER BY SEQNO", "Title|Text|Attachment"},
      {"000000000021", "3", 0, " AND a.TABLE_ID='000000000021' AND a.COLUMN_ID=3 ORDER BY SEQNO", "Attachment"},
      {"000000000021", "3,1", 0, " AND a.TABLE_ID='000000000021' AND a.COLUMN_ID IN(3,1) ORDER BY SEQNO",
       "Title|Attachment"},
      {"000000000021", "-1", 0, " AND a.TABLE_ID='000000000021' AND a.COLUMN_ID=-1 ORDER BY SEQNO", ""},
      {"000000000099", nullptr, 0, " AND a.TABLE_ID='000000000099' ORDER BY SEQNO", ""},
      // Column ids stand bare in the statement: integers and commas only.
      {"000000000021", "3 4", kDbBadKey, nullptr, ""},
      {"000000000021", "3,a", kDbBadKey, nullptr, ""},
      {"000000000021", "1,,3", kDbBadKey, nullptr, ""},
      {"000000000021", ",3", kDbBadKey, nullptr, ""},
      {"000000000021", "3,", kDbBadKey, nullptr, ""},
      {"000000000021", "", kDbBadKey, nullptr, ""},
      {"000000000021", "1 OR 1=1", kDbBadKey, nullptr, ""},
      {"000000000021", "3)--", kDbBadKey, nullptr, ""},
      // Table ids stand quoted: no quote, at most 32 characters.
      {"000000000021' OR '1'='1", nullptr, kDbBadKey, nullptr, ""},
      {"123456789012345678901234567890123", nullptr, kDbKeyTooLong, nullptr, ""},
      {"12345678901234567890123456789012", nullptr, 0,
       " AND a.TABLE_ID='12345678901234567890123456789012' ORDER BY SEQNO", ""},
      {"", nullptr, kDbNoArg, nullptr, ""},
      {nullptr, nullptr, kDbNoArg, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Names the case in every failure message, since all cases share one test.
    SCOPED_TRACE(std::string(c.tableId ? c.tableId : "<null>") + " / " + (c.columnIds ? c.columnIds : "<null>"));
    // Restarts the trace so Statements() holds only this call's SQL.
    s_.Trace();
    ASSERT_EQ(c.rc, columns_.LoadTableColumns(s_.db(), c.tableId, c.columnIds));
    Lines want;
    // A refused case expects an empty list, which proves its key was checked before any SQL was
    // built.
    if (c.condition) want.push_back(kSelect + std::string(c.condition));
    EXPECT_EQ(want, s_.Statements());
    // Rows are read only after a successful load.
    if (c.rc != 0) continue;
    std::string names;
    // Rows count from 1, and GetValueByName returns 1 when it finds the column.
    for (int row = 1; row <= columns_.GetRowCount(); ++row) {
      const char* name = nullptr;
      ASSERT_EQ(1, columns_.GetValueByName(row, "NAME", &name));
      names += (row > 1 ? "|" : "") + std::string(name);
    }
    EXPECT_EQ(c.names, names);
  }
}

TEST_F(ColumnTest, ReadsTheLanguageOfTheObject) {
  CMSdbColumn ja("ZEMTA", "ja");
  // first and last both 2 ask for only the second row of table 11's columns, and that is the row
  // GetValueByName reads below.
  ASSERT_EQ(0, ja.LoadColumns(s_.db(), "a.TABLE_ID='000000000011'", 2, 2));
  const char* name = nullptr;
  ASSERT_EQ(1, ja.GetValueByName(2, "NAME", &name));
  EXPECT_STREQ("ログインID", name);
  EXPECT_EQ(3, ja.GetRowCount());  // the whole query, counted

  // This language has no names in the schema, so the join yields no rows while the call still
  // returns 0.
  CMSdbColumn none("ZEMTA", "de");
  ASSERT_EQ(0, none.LoadColumns(s_.db(), nullptr, 0, 0));
  EXPECT_EQ(0, none.GetRowCount());

  // The language stands quoted in the statement.
  CMSdbColumn quoted("ZEMTA", "e'n");
  // Tracing before the refused calls lets the empty list below show that the language was checked
  // before any statement ran.
  s_.Trace();
  EXPECT_EQ(kDbBadKey, quoted.LoadColumns(s_.db(), nullptr, 0, 0));
  EXPECT_EQ(kDbBadKey, quoted.LoadTableColumns(s_.db(), "000000000021", nullptr));
  EXPECT_EQ(Lines{}, s_.Statements());
  // The prefix names the tables of the statement.
  CMSdbColumn badPrefix("ZEMTA;", "en");
  EXPECT_EQ(kDbBadKey, badPrefix.LoadColumns(s_.db(), nullptr, 0, 0));
  EXPECT_EQ(Lines{}, s_.Statements());
}

// The names live in the language table only; a column added or changed with
// a name must be found by the readers, which join the two tables.
TEST_F(ColumnTest, AddColumnTakesTheNextIdAndWritesItsNameForTheLanguage) {
  // Writes two columns straight into ZEMTATM_COLUMN without language rows. Their largest COLUMN_ID
  // (5) and largest SEQNO (9) differ, so the next id must take both into account.
  ASSERT_EQ("", SqlExec(s_.files().common(),
                        "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID,NAME_A,SEQNO) VALUES "
                        "('000000000031',5,'COL000000005',9),('000000000031',2,'COL000000002',3)"));
  // An empty buffer asks AddColumn to choose the id and write it back.
  char id[kDbColumnIdSize] = "";
  s_.Trace();
  // Null arguments leave their columns out of the INSERT. The name and SELVAL go to the language
  // table, and the rest go to ZEMTATM_COLUMN. Quoted values have their single quotes doubled:
  // "it's" is stored as 'it''s'.
  ASSERT_EQ(0, columns_.AddColumn(s_.db(), "000000000031", "1", "", nullptr, "0", nullptr, nullptr, "Due 'date'",
                                  nullptr, "a,b", nullptr, "it's", nullptr, id));
  EXPECT_STREQ("10", id);  // larger of COLUMN_ID 5 and SEQNO 9, plus 1
  // Order: both maxima, the column row with NAME_A from ColumnNameOf and SEQNO equal to the id, a
  // probe for an existing language row, then the INSERT into the language table because the probe
  // found none.
  EXPECT_EQ((Lines{
                "SELECT MAX(COLUMN_ID) FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000031'",
                "SELECT MAX(SEQNO) FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000031'",
                // An empty bare value is NULL; an empty quoted one would be ''.
                "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID,NAME_A,REGIST_DATE,COLUMN_TYPE,COLUMN_LEN,MUSTCHK,"
                "NOTE,SEQNO) VALUES ('000000000031',10,'COL000000010','20111231235959',1,NULL,'0','it''s',10)",
                "SELECT MAX(LANG_ID) FROM ZEMTATM_LCOLUMN WHERE TABLE_ID='000000000031' AND COLUMN_ID=10 AND "
                "LANG_ID='en'",
                "INSERT INTO ZEMTATM_LCOLUMN (TABLE_ID,COLUMN_ID,LANG_ID,NAME,SELVAL) VALUES "
                "('000000000031',10,'en','Due ''date''','a,b')",
            }),
            s_.Statements());

  // A given id is taken as it is, and SEQNO follows it; without a name the
  // column still gets its language row.
  char given[kDbColumnIdSize] = "7";
  // A given id of 7 is kept, and with no seqNo its SEQNO is 7 too.
  ASSERT_EQ(0, columns_.AddColumn(s_.db(), "000000000031", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, given));
  EXPECT_STREQ("7", given);
  // With no buffer and seqNo 20, the id is 11: the largest COLUMN_ID and SEQNO are both 10 at this
  // point. The row keeps SEQNO 20.
  ASSERT_EQ(0, columns_.AddColumn(s_.db(), "000000000031", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  "Last", nullptr, nullptr, nullptr, nullptr, "20", nullptr));
  // The writes are committed so they are in the file that Names reads.
  ASSERT_EQ(0, s_.db()->Commit());
  // Columns 5 and 2 are missing here because they were inserted without language rows.
  EXPECT_EQ((Rows{{"7", "<null>", "7"}, {"10", "Due 'date'", "10"}, {"11", "Last", "20"}}),
            Names("000000000031", "en"));
  // One loaded row holds SELVAL from the language table beside NAME_A from the column table.
  ASSERT_EQ(0, columns_.LoadTableColumns(s_.db(), "000000000031", "10"));
  const char* value = nullptr;
  ASSERT_EQ(1, columns_.GetValueByName(1, "SELVAL", &value));
  EXPECT_STREQ("a,b", value);
  ASSERT_EQ(1, columns_.GetValueByName(1, "NAME_A", &value));
  EXPECT_STREQ("COL000000010", value);

  // The first column of a table without columns is 1.
  char first[kDbColumnIdSize] = "";
  // Table 32 has no columns, so both maxima are empty and the first id is 1.
  ASSERT_EQ(0, columns_.AddColumn(s_.db(), "000000000032", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, first));
  EXPECT_STREQ("1", first);
}

// Type, length, SEQNO and the column id stand bare in the INSERT. Numbers with a sign or a decimal
// point pass for the first three, but the column id must be an integer: "1.5" is refused as an id
// and accepted as COLUMN_TYPE.
TEST_F(ColumnTest, AddColumnRefusesWhatWouldStandBareBeforeWriting) {
  struct Case {
    const char* columnType;
    const char* columnLen;
    const char* seqNo;
    const char* columnId;
    int rc;
  } cases[] = {
      {"1;DELETE FROM ZEMTATM_COLUMN", nullptr, nullptr, "20", kDbBadKey},
      {nullptr, "10 OR 1", nullptr, "20", kDbBadKey},
      {nullptr, nullptr, "3)", "20", kDbBadKey},
      {nullptr, nullptr, nullptr, "x", kDbBadKey},
      {nullptr, nullptr, nullptr, "1.5", kDbBadKey},
      {"1.5", "-3", "2", "20", 0},
  };
  for (const Case& c : cases) {
    char id[kDbColumnIdSize];
    // The id buffer is copied because AddColumn may write into it.
    strcpy(id, c.columnId);
    EXPECT_EQ(c.rc, columns_.AddColumn(s_.db(), "000000000031", c.columnType, c.columnLen, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c.seqNo, id))
        << c.columnId;
  }
  // An empty table id is refused before the null id buffer matters.
  EXPECT_EQ(kDbNoArg, columns_.AddColumn(s_.db(), "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, s_.db()->Commit());
  // Only the accepted case left a row, so every refused call wrote nothing.
  EXPECT_EQ((Rows{{"20", "1.5", "-3", "2"}}),
            SqlRows(s_.files().common(), "select COLUMN_ID,COLUMN_TYPE,COLUMN_LEN,SEQNO from ZEMTATM_COLUMN "
                                         "where TABLE_ID='000000000031'"));
}

TEST_F(ColumnTest, UpdateColumnChangesTheGivenValuesAndTheNameOfTheLanguage) {
  s_.Trace();
  // Among the values, NAME becomes "Subject" and NOTE is "". An empty quoted value is written as
  // '', unlike AddColumn's empty bare COLUMN_LEN, which became NULL.
  ASSERT_EQ(0, columns_.UpdateColumn(s_.db(), "000000000021", "1", "2", "1", "Subject", nullptr, nullptr, nullptr,
                                     "", nullptr, nullptr, nullptr, nullptr, nullptr, "COL000000001"));
  // UPDATE_DATE is set on every update. The probe finds the existing 'en' row, so the name is
  // changed with an UPDATE rather than an INSERT.
  EXPECT_EQ((Lines{
                "UPDATE ZEMTATM_COLUMN SET UPDATE_DATE='20111231235959',COLUMN_TYPE=2,NOCHG='1',"
                "NAME_A='COL000000001',NOTE='' WHERE TABLE_ID='000000000021' AND COLUMN_ID=1",
                "SELECT MAX(LANG_ID) FROM ZEMTATM_LCOLUMN WHERE TABLE_ID='000000000021' AND COLUMN_ID=1 AND "
                "LANG_ID='en'",
                "UPDATE ZEMTATM_LCOLUMN SET NAME='Subject' WHERE TABLE_ID='000000000021' AND COLUMN_ID=1 AND "
                "LANG_ID='en'",
            }),
            s_.Statements());
  // Nothing about names: the language table is not touched.
  ASSERT_EQ(0, columns_.UpdateColumn(s_.db(), "000000000021", "2", nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, "8000", nullptr, nullptr, nullptr, "5", nullptr));
  // Only the given length and SEQNO are set beside UPDATE_DATE. With no name-related value, no
  // language statement runs.
  EXPECT_EQ((Lines{"UPDATE ZEMTATM_COLUMN SET UPDATE_DATE='20111231235959',COLUMN_LEN=8000,SEQNO=5 "
                   "WHERE TABLE_ID='000000000021' AND COLUMN_ID=2"}),
            s_.Statements());
  // A language without a row for the column gets one.
  CMSdbColumn de("ZEMTA", "de");
  // Only SELVAL is given, and it belongs to the language table. The column row gets just
  // UPDATE_DATE, and the probe for 'de' finds nothing, so a new language row is inserted.
  ASSERT_EQ(0, de.UpdateColumn(s_.db(), "000000000021", "3", nullptr, nullptr, nullptr, nullptr, "x'y", nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ((Lines{
                "UPDATE ZEMTATM_COLUMN SET UPDATE_DATE='20111231235959' WHERE TABLE_ID='000000000021' AND "
                "COLUMN_ID=3",
                "SELECT MAX(LANG_ID) FROM ZEMTATM_LCOLUMN WHERE TABLE_ID='000000000021' AND COLUMN_ID=3 AND "
                "LANG_ID='de'",
                "INSERT INTO ZEMTATM_LCOLUMN (TABLE_ID,COLUMN_ID,LANG_ID,SELVAL) VALUES ('000000000021',3,'de','x''y')",
            }),
            s_.Statements());
  ASSERT_EQ(0, s_.db()->Commit());
  // Column 2 now sorts last because its SEQNO became 5.
  EXPECT_EQ((Rows{{"1", "Subject", "1"}, {"3", "Attachment", "3"}, {"2", "Text", "5"}}), Names("000000000021", "en"));
  // The 'de' row inserted above has SELVAL but no NAME.
  EXPECT_EQ((Rows{{"3", "<null>", "3"}}), Names("000000000021", "de"));
}

TEST_F(ColumnTest, UpdateColumnChecksItsKeysWithoutTouchingTheDatabase) {
  struct Case {
    const char* tableId;
    const char* columnId;
    int rc;
  } cases[] = {
      {"123456789012345678901234567890123", "1", kDbKeyTooLong},
      {"000000000021", "123456789012345678901234567890123", kDbKeyTooLong},
      {"0000'", "1", kDbBadKey},
      {"000000000021", "1 OR 1=1", kDbBadKey},
      {"000000000021", "1'", kDbBadKey},
      {"000000000021", "a", kDbBadKey},
      {"", "1", kDbNoArg},
      {"000000000021", nullptr, kDbNoArg},
  };
  // One trace covers all the cases, so the single empty-list check below covers every refused
  // call.
  s_.Trace();
  // The checks cover length before content for both keys, quotes and spaces in either key, a
  // non-integer column id, and missing keys.
  for (const Case& c : cases) {
    EXPECT_EQ(c.rc, columns_.UpdateColumn(s_.db(), c.tableId, c.columnId, nullptr, nullptr, "n", nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        << c.tableId << " " << (c.columnId ? c.columnId : "<null>");
  }
  EXPECT_EQ(Lines{}, s_.Statements());
  // A refused call also opens no transaction.
  EXPECT_FALSE(s_.db()->InTransaction());
  // A column that does not exist changes no row.
  EXPECT_EQ(kDbNoUpdate, columns_.UpdateColumn(s_.db(), "000000000021", "9", nullptr, nullptr, "n", nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Deletes the column rows first and then their language rows, with the same key condition.
TEST_F(ColumnTest, DeleteColumnsTakesTheirNamesAlong) {
  s_.Trace();
  // A list of ids becomes IN(...), and a single id becomes =, as in LoadTableColumns.
  ASSERT_EQ(0, columns_.DeleteColumns(s_.db(), "000000000021", "1,2"));
  EXPECT_EQ((Lines{"DELETE FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000021' AND COLUMN_ID IN(1,2)",
                   "DELETE FROM ZEMTATM_LCOLUMN WHERE TABLE_ID='000000000021' AND COLUMN_ID IN(1,2)"}),
            s_.Statements());
  ASSERT_EQ(0, columns_.DeleteColumns(s_.db(), "000000000011", "4"));
  EXPECT_EQ((Lines{"DELETE FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000011' AND COLUMN_ID=4",
                   "DELETE FROM ZEMTATM_LCOLUMN WHERE TABLE_ID='000000000011' AND COLUMN_ID=4"}),
            s_.Statements());
  EXPECT_EQ(kDbBadKey, columns_.DeleteColumns(s_.db(), "000000000011", "1) OR (1=1"));
  EXPECT_EQ(kDbBadKey, columns_.DeleteColumns(s_.db(), "000000000011", ""));  // not "every column"
  // A table id longer than 32 characters is reported as too long even with a null column list.
  EXPECT_EQ(kDbKeyTooLong, columns_.DeleteColumns(s_.db(), std::string(33, '1').c_str(), nullptr));
  // None of the three refused calls ran a statement.
  EXPECT_EQ(Lines{}, s_.Statements());
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_EQ((Rows{{"3", "Attachment", "3"}}), Names("000000000021", "en"));
  // The two language rows that are left both belong to column 3, one in en and one in ja.
  EXPECT_EQ("2", testutil::SqlValue(s_.files().common(),
                                    "select count(*) from ZEMTATM_LCOLUMN where TABLE_ID='000000000021'"));
  // A column added again under a freed id starts without the old names.
  char id[kDbColumnIdSize] = "2";
  // Reuses the freed id 2, given explicitly.
  ASSERT_EQ(0, columns_.AddColumn(s_.db(), "000000000021", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, id));
  ASSERT_EQ(0, s_.db()->Commit());
  // The re-added column 2 has an en row with a null name, not the deleted "Text".
  EXPECT_EQ((Rows{{"2", "<null>", "2"}, {"3", "Attachment", "3"}}), Names("000000000021", "en"));
  // The ja name of the old column 2 is gone as well, so only column 3 is listed.
  EXPECT_EQ((Rows{{"3", "添付ファイル", "3"}}), Names("000000000021", "ja"));
}

TEST_F(ColumnTest, MoveColumnsRenumbersSeqno) {
  CMSList selected;
  CMSString key;
  // RowKey builds the row condition that the selection list holds for each column to move.
  ASSERT_EQ(0, CMSdbColumn::RowKey("000000000021", "3", &key));
  EXPECT_STREQ("TABLE_ID='000000000021' AND COLUMN_ID=3", key.GetText());
  ASSERT_EQ(0, selected.AddText(key.GetText(), nullptr));
  s_.Trace();
  // Moves column 3 ahead of column 2 by trading their SEQNO values (3 and 2). The call returns 1
  // here and 0 when nothing moves.
  EXPECT_EQ(1, columns_.MoveColumns(s_.db(), "000000000021", &selected, 1));
  // The table's columns, named as the join needs them (a bare TABLE_ID
  // would be ambiguous there).
  EXPECT_EQ((Lines{kSelect + std::string(" AND a.TABLE_ID='000000000021' ORDER BY SEQNO"),
                   "UPDATE ZEMTATM_COLUMN SET SEQNO=2 WHERE TABLE_ID='000000000021' AND COLUMN_ID=3",
                   "UPDATE ZEMTATM_COLUMN SET SEQNO=3 WHERE TABLE_ID='000000000021' AND COLUMN_ID=2"}),
            s_.Statements());
  ASSERT_EQ(0, s_.db()->Commit());
  EXPECT_EQ((Rows{{"1", "Title", "1"}, {"3", "Attachment", "2"}, {"2", "Text", "3"}}), Names("000000000021", "en"));
  // Already first: nothing moves.
  CMSList top;
  ASSERT_EQ(0, CMSdbColumn::RowKey("000000000021", "1", &key));
  ASSERT_EQ(0, top.AddText(key.GetText(), nullptr));
  // Column 1 already has the first SEQNO, so no UPDATE is needed and the result is 0.
  EXPECT_EQ(0, columns_.MoveColumns(s_.db(), "000000000021", &top, 1));
  // The table id is checked before the list is read.
  EXPECT_EQ(kDbBadKey, columns_.MoveColumns(s_.db(), "x'", &top, 1));
  // RowKey refuses a column id that is not an integer, just as the loaders do.
  EXPECT_EQ(kDbBadKey, CMSdbColumn::RowKey("000000000021", "3 OR 1=1", &key));
}

}  // namespace
