// Tests of the database schema in cmsdb/schema/, on the files
// "zemtaadmin create-db" builds, opened with the SQLite C API directly (not
// through the database layer): every table the layer names lies in the file
// its name routes to, with its columns and key; the layer's statements
// prepare and run against it; the sample rows describe the data tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsdb/schema_testutil.h"
#include "testutil/testutil.h"

namespace {

using schematest::Db;
using schematest::Rows;
using testutil::TempDir;

const char kUser[] = "1j08d4ucvd69";      // a user id as the counters issue them
const char kUserView[] = "1j0537difsox";  // sample view over the user table
const char kMemoView[] = "1j0537difsoy";  // sample view over the memo table

// One sample installation's files, built once for the tests below; each test
// that writes does so inside a transaction it rolls back.
class SchemaTest : public ::testing::Test {
 protected:
  // Builds the files once for the whole suite. It must run before any fixture is constructed,
  // because the com_ and pri_ initializers read dir_.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const testutil::ProgramResult out = schematest::CreateDbFiles(dir_->path());
    ASSERT_EQ(out.status, 0) << out.out << out.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Stops each test early if either file cannot be opened, for example when the suite setup
  // failed.
  void SetUp() override {
    ASSERT_TRUE(com_.ok()) << com_.Error();
    ASSERT_TRUE(pri_.ok()) << pri_.Error();
  }
  // 'c' selects the common file; any other character selects the private one.
  Db& File(char which) { return which == 'c' ? com_ : pri_; }

  static TempDir* dir_;
  Db com_{dir_->path() + "/zemtacom.db"};
  Db pri_{dir_->path() + "/zemtapri.db"};
};
// Starts as null and is set only while the suite runs.
TempDir* SchemaTest::dir_ = nullptr;

// "NAME:TYPE" per column in order, "!" for NOT NULL, "#n" for the n-th
// column of the primary key.
std::string Shape(Db& db, const std::string& table) {
  // For example, a column TABLE_ID of type TEXT with notnull 1 and pk 1 becomes
  // "TABLE_ID:TEXT!#1". A NOT NULL column outside the key, such as LAST_ID, becomes
  // "LAST_ID:TEXT!". The column notnull is quoted because NOTNULL is an SQLite keyword.
  std::string shape;
  for (const auto& c :
       db.Query("select name,type,\"notnull\",pk from pragma_table_info('" + table + "')")) {
    if (!shape.empty()) shape += ' ';
    shape += c[0] + ":" + c[1];
    if (c[2] == "1") shape += "!";
    if (c[3] != "0") shape += "#" + c[3];
  }
  return shape;
}

TEST_F(SchemaTest, EveryTableHasItsColumnsAndKey) {
  const std::string column =
      "TABLE_ID:TEXT!#1 COLUMN_ID:INTEGER!#2 COLUMN_TYPE:INTEGER COLUMN_LEN:INTEGER NOCHG:TEXT "
      "MUSTCHK:TEXT PKEY:TEXT UNIQ:TEXT NAME_A:TEXT NAME_O:TEXT PREVAL:TEXT COLUMN_ATTR:TEXT "
      "NOTE:TEXT SEQNO:INTEGER REGIST_DATE:TEXT UPDATE_DATE:TEXT";
  const std::string lcolumn =
      "TABLE_ID:TEXT!#1 COLUMN_ID:INTEGER!#2 LANG_ID:TEXT!#3 NAME:TEXT SELVAL:TEXT";
  const std::string systemColumns =
      "REGIST_DATE:TEXT UPDATE_DATE:TEXT UPDATE_USER_NM:TEXT UPDATE_USER_ID:TEXT SEQNO:TEXT";
  struct Case {
    char file;
    const char* table;
    std::string shape;
  };
  const Case cases[] = {
      {'c', "ZEMTATM_COLUMN", column},
      {'c', "ZEMTATM_LCOLUMN", lcolumn},
      {'c', "ZEMTATM_VIEW",
       "VIEW_ID:TEXT!#1 TABLE_ID:TEXT VIEW_KIND:INTEGER SQL_FORM:TEXT SQL_REAL:TEXT NOTE:TEXT "
       "SEQNO:TEXT REGIST_DATE:TEXT UPDATE_DATE:TEXT"},
      {'c', "ZEMTATM_VIEWCOLMN",
       "VIEW_ID:TEXT!#1 ID:INTEGER!#2 TABLE_ID:TEXT COLUMN_ID:INTEGER COLSEQNO:INTEGER "
       "COLVIEW:TEXT"},
      {'c', "ZEMTATM_LASTID", "TABLE_ID:TEXT!#1 COLUMN_ID:INTEGER!#2 LAST_ID:TEXT!"},
      {'c', "ZEMTATM_LASTID_SYS", "TABLE_KIND:TEXT!#1 LAST_ID:TEXT!"},
      {'c', "ZEMTATM_PASSWORD", "USER_ID:TEXT!#1 HASH:TEXT! UPDATE_DATE:TEXT"},
      {'c', "ZEMTA_TBL000000000011",
       "ID:TEXT!#1 " + systemColumns + " COL000000001:TEXT COL000000002:TEXT COL000000004:TEXT"},
      {'p', "ZEMTATM_COLUMN", column},
      {'p', "ZEMTATM_LCOLUMN", lcolumn},
      {'p', "ZEMTATMPR_VIEWCOLMN",
       "VIEW_ID:TEXT!#1 ID:INTEGER!#2 TABLE_ID:TEXT COLUMN_ID:INTEGER COLSEQNO:INTEGER "
       "COLVIEW:TEXT "
       "PRIVATE_ID:TEXT!"},
      {'p', "ZEMTATMPR_LASTID",
       "TABLE_ID:TEXT!#1 COLUMN_ID:INTEGER!#2 LAST_ID:TEXT! PRIVATE_ID:TEXT!"},
      {'p', "ZEMTA_TBL000000000021",
       "ID:TEXT!#1 PRIVATE_ID:TEXT! " + systemColumns +
           " COL000000001:TEXT COL000000002:TEXT COL000000003:TEXT"},
  };
  // Indexed by the bool c.file == 'p': slot 0 holds the common file's tables, slot 1 the private
  // file's tables.
  std::set<std::string> expected[2];
  for (const Case& c : cases) {
    EXPECT_EQ(Shape(File(c.file), c.table), c.shape) << c.file << " " << c.table;
    expected[c.file == 'p'].insert(c.table);
  }
  // The comparison is exact, so an extra or missing table in either file fails the test.
  EXPECT_EQ(com_.Tables(), expected[0]);
  EXPECT_EQ(pri_.Tables(), expected[1]);
  // Both files must carry schema version 1.
  EXPECT_EQ(com_.Query("PRAGMA user_version"), (Rows{{"1"}}));
  EXPECT_EQ(pri_.Query("PRAGMA user_version"), (Rows{{"1"}}));
}

// A case with a second statement runs the first one, expecting success, and then judges the
// second. A case without one judges the first alone. The null-second cases hit rows the sample
// data already holds ('ja' names, view 1j0537difsox, counter kind '2', the template's column row)
// or leave a key or NOT NULL column unset. A second user with a new ID but the same COL000000002
// value is also refused, so that column carries a constraint.
TEST_F(SchemaTest, KeysRefuseDuplicates) {
  struct Case {
    char file;
    const char* first;
    const char* second;
    bool refused;
  };
  const Case cases[] = {
      {'c', "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000012',3)",
       "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000012',3)", true},
      // An id that arrives quoted is the same key as the bare number.
      {'c', "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000012',3)",
       "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000012','3')", true},
      {'c', "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000012',3)",
       "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000012',4)", false},
      {'c', "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000012',3)",
       "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000013',3)", false},
      {'c', "INSERT INTO ZEMTATM_COLUMN (TABLE_ID) VALUES ('000000000012')", nullptr, true},
      {'c',
       "INSERT INTO ZEMTATM_LCOLUMN (TABLE_ID,COLUMN_ID,LANG_ID) VALUES ('000000000011',1,'ja')",
       nullptr, true},
      {'c',
       "INSERT INTO ZEMTATM_LCOLUMN (TABLE_ID,COLUMN_ID,LANG_ID) VALUES ('000000000011',1,'de')",
       nullptr, false},
      {'c', "INSERT INTO ZEMTATM_VIEW (VIEW_ID) VALUES ('1j0537difsox')", nullptr, true},
      {'c', "INSERT INTO ZEMTATM_VIEWCOLMN (VIEW_ID,ID) VALUES ('1j0537difsox',1)", nullptr, true},
      {'c', "INSERT INTO ZEMTATM_VIEWCOLMN (VIEW_ID,ID) VALUES ('1j0537difsox',4)", nullptr, false},
      {'c',
       "INSERT INTO ZEMTATM_LASTID (TABLE_ID,COLUMN_ID,LAST_ID) VALUES ('000000000011',-1,'a')",
       "INSERT INTO ZEMTATM_LASTID (TABLE_ID,COLUMN_ID,LAST_ID) VALUES ('000000000011',-1,'b')",
       true},
      {'c', "INSERT INTO ZEMTATM_LASTID_SYS (TABLE_KIND,LAST_ID) VALUES ('2','b')", nullptr, true},
      {'c', "INSERT INTO ZEMTATM_LASTID_SYS (TABLE_KIND,LAST_ID) VALUES ('3',NULL)", nullptr, true},
      {'c', "INSERT INTO ZEMTA_TBL000000000011 (ID,COL000000002) VALUES ('1j08d4ucvd69','taro')",
       "INSERT INTO ZEMTA_TBL000000000011 (ID,COL000000002) VALUES ('1j08d4ucvd69','jiro')", true},
      {'c', "INSERT INTO ZEMTA_TBL000000000011 (ID,COL000000002) VALUES ('1j08d4ucvd69','taro')",
       "INSERT INTO ZEMTA_TBL000000000011 (ID,COL000000002) VALUES ('1j08d4ucvd6a','taro')", true},
      {'c', "INSERT INTO ZEMTA_TBL000000000011 (ID,COL000000002) VALUES ('1j08d4ucvd69','taro')",
       "INSERT INTO ZEMTA_TBL000000000011 (ID,COL000000002) VALUES ('1j08d4ucvd6a','jiro')", false},
      {'c', "INSERT INTO ZEMTA_TBL000000000011 (COL000000002) VALUES ('taro')", nullptr, true},
      {'p', "INSERT INTO ZEMTATMPR_VIEWCOLMN (VIEW_ID,ID,PRIVATE_ID) VALUES ('1j0537difsoy',1,'u')",
       "INSERT INTO ZEMTATMPR_VIEWCOLMN (VIEW_ID,ID,PRIVATE_ID) VALUES ('1j0537difsoy',1,'u')",
       true},
      {'p', "INSERT INTO ZEMTATMPR_VIEWCOLMN (VIEW_ID,ID) VALUES ('1j0537difsoy',1)", nullptr,
       true},
      {'p',
       "INSERT INTO ZEMTATMPR_LASTID (TABLE_ID,COLUMN_ID,LAST_ID,PRIVATE_ID) "
       "VALUES ('000000000021',-1,'a','u')",
       "INSERT INTO ZEMTATMPR_LASTID (TABLE_ID,COLUMN_ID,LAST_ID,PRIVATE_ID) "
       "VALUES ('000000000021',-1,'b','u')",
       true},
      {'p', "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID) VALUES ('000000000021',1)", nullptr,
       true},
      {'p', "INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID) VALUES ('1j08d4ucvd69','u')",
       "INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID) VALUES ('1j08d4ucvd69','u')", true},
      // A memo without its owner could never be read back.
      {'p', "INSERT INTO ZEMTA_TBL000000000021 (ID) VALUES ('1j08d4ucvd69')", nullptr, true},
  };
  // Each case runs in its own transaction and is rolled back, so rows inserted by one case never
  // make a later case's insert a duplicate.
  for (const Case& c : cases) {
    Db& db = File(c.file);
    db.Exec("BEGIN");
    const char* last = c.second ? c.second : c.first;
    if (c.second) {
      EXPECT_EQ(db.Run(c.first), SQLITE_DONE) << c.first << ": " << db.Error();
    }
    int rc = db.Run(last);
    if (c.refused) {
      // The low byte of an extended SQLite result code is its primary code, so a refusal by a
      // primary key, NOT NULL or unique constraint all count as SQLITE_CONSTRAINT.
      EXPECT_EQ(rc & 0xff, SQLITE_CONSTRAINT) << last;
    } else {
      EXPECT_EQ(rc, SQLITE_DONE) << last << ": " << db.Error();
    }
    db.Exec("ROLLBACK");
  }
}

// Statements as the database layer builds them, in the file their table
// names route them to; they must prepare as one statement each and run. The
// writes run in order inside one transaction that is rolled back.
TEST_F(SchemaTest, LayerStatementsPrepareAndRun) {
  const std::string viewColumns =
      "select a.TABLE_ID,a.COLUMN_ID,a.COLVIEW,b.COLUMN_TYPE,b.COLUMN_LEN,b.NOCHG,b.MUSTCHK,b.PKEY,"
      "b.UNIQ,b.NAME_A,b.NAME_O,c.NAME,b.PREVAL,c.SELVAL,b.COLUMN_ATTR,b.NOTE,a.ID,a.COLSEQNO "
      "from ";
  const std::string viewColumnsJoin =
      " a,ZEMTATM_COLUMN b,ZEMTATM_LCOLUMN c where VIEW_ID=?%s and a.TABLE_ID=b.TABLE_ID and "
      "a.COLUMN_ID=b.COLUMN_ID and b.TABLE_ID=c.TABLE_ID and b.COLUMN_ID=c.COLUMN_ID and "
      "c.LANG_ID='ja' order by COLSEQNO";
  // Replaces the %s placeholder with an extra condition. An empty string leaves the join condition
  // unchanged, and " and COLVIEW='1'" restricts it to visible columns.
  auto joinWith = [&](const std::string& extra) {
    std::string text = viewColumnsJoin;
    return text.replace(text.find("%s"), 2, extra);
  };
  const std::string loadColumns =
      "SELECT a.TABLE_ID,a.COLUMN_ID,COLUMN_TYPE,COLUMN_LEN,NOCHG,MUSTCHK,PKEY,UNIQ,a.REGIST_DATE,"
      "a.UPDATE_DATE,NAME_A,NAME_O,NAME,PREVAL,SELVAL,COLUMN_ATTR,NOTE,SEQNO FROM ZEMTATM_COLUMN "
      "a,ZEMTATM_LCOLUMN b WHERE a.TABLE_ID=b.TABLE_ID AND a.COLUMN_ID=b.COLUMN_ID AND "
      "b.LANG_ID='ja'";
  struct Case {
    char file;
    std::string sql;
    const char* bind;
  };
  // The order matters: each UPDATE must change at least one row, so it follows the INSERT or
  // sample row it targets. For example, the ZEMTATM_LASTID update needs the row inserted just
  // before it. DELETEs are not checked for changes, so the second delete of column 5 may find
  // nothing.
  const Case cases[] = {
      // Record numbering: counters per table and column, and per kind.
      {'c', "SELECT LAST_ID FROM ZEMTATM_LASTID WHERE TABLE_ID='000000000011' and COLUMN_ID=-1",
       nullptr},
      {'c',
       "INSERT INTO ZEMTATM_LASTID (LAST_ID,TABLE_ID,COLUMN_ID) VALUES "
       "('1j08d4ucvd69','000000000011',-1)",
       nullptr},
      {'c',
       "UPDATE ZEMTATM_LASTID SET LAST_ID='1j08d4ucvd6a' WHERE TABLE_ID='000000000011' and "
       "COLUMN_ID=-1",
       nullptr},
      {'c', "SELECT LAST_ID FROM ZEMTATM_LASTID_SYS WHERE TABLE_KIND='2'", nullptr},
      {'c', "UPDATE ZEMTATM_LASTID_SYS SET LAST_ID='1j08d4ucvd69' WHERE TABLE_KIND='2'", nullptr},
      {'c', "INSERT INTO ZEMTATM_LASTID_SYS (LAST_ID,TABLE_KIND) VALUES ('1j08d4ucvd69','3')",
       nullptr},
      {'p', "SELECT LAST_ID FROM ZEMTATMPR_LASTID WHERE TABLE_ID='000000000021' and COLUMN_ID=-1",
       nullptr},
      {'p',
       "INSERT INTO ZEMTATMPR_LASTID (PRIVATE_ID,LAST_ID,TABLE_ID,COLUMN_ID) "
       "VALUES ('1j08d4ucvd69','1j08d4ucvd69','000000000021',-1)",
       nullptr},
      {'p',
       "UPDATE ZEMTATMPR_LASTID SET PRIVATE_ID='1j08d4ucvd69',LAST_ID='1j08d4ucvd6a' "
       "WHERE TABLE_ID='000000000021' and COLUMN_ID=-1",
       nullptr},
      // Column metadata.
      {'c', loadColumns + " ORDER BY SEQNO", nullptr},
      {'c', loadColumns + " AND a.TABLE_ID='000000000011' AND a.COLUMN_ID IN(1,2) ORDER BY SEQNO",
       nullptr},
      {'c',
       "SELECT COUNT(*)" + std::string(250, ' ') + loadColumns.substr(loadColumns.find(" FROM ")),
       nullptr},
      {'c', "SELECT MAX(COLUMN_ID) FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000011'", nullptr},
      {'c', "SELECT MAX(SEQNO) FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000011'", nullptr},
      {'c',
       "INSERT INTO ZEMTATM_COLUMN (TABLE_ID,COLUMN_ID,NAME_A,REGIST_DATE,COLUMN_TYPE,COLUMN_LEN,"
       "NOCHG,MUSTCHK,PKEY,UNIQ,PREVAL,COLUMN_ATTR,NOTE,SEQNO) VALUES ('000000000011',5,"
       "'COL000000005','20111231235959',1,10,'0','0','0','0','','','',5)",
       nullptr},
      {'c',
       "UPDATE ZEMTATM_COLUMN SET UPDATE_DATE='20111231235959',COLUMN_TYPE=1,COLUMN_LEN=20,"
       "NOCHG='0',MUSTCHK='1',PKEY='0',UNIQ='0',NAME_A='COL000000005',PREVAL='',COLUMN_ATTR='',"
       "NOTE='',SEQNO=6 WHERE TABLE_ID='000000000011' AND COLUMN_ID=5",
       nullptr},
      {'c', "UPDATE ZEMTATM_COLUMN SET SEQNO=3 WHERE TABLE_ID='000000000011' AND COLUMN_ID=4",
       nullptr},
      {'c', "DELETE FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000011' AND COLUMN_ID IN(5,6)",
       nullptr},
      {'c', "DELETE FROM ZEMTATM_COLUMN WHERE TABLE_ID='000000000011' AND COLUMN_ID=5", nullptr},
      // Views.
      {'c',
       "SELECT VIEW_ID,REGIST_DATE,UPDATE_DATE,SEQNO,TABLE_ID,VIEW_KIND,SQL_FORM,SQL_REAL,NOTE "
       "FROM ZEMTATM_VIEW WHERE TABLE_ID='000000000011' ORDER BY SEQNO",
       nullptr},
      {'c',
       "SELECT VIEW_ID,REGIST_DATE,UPDATE_DATE,SEQNO,TABLE_ID,VIEW_KIND,NOTE FROM ZEMTATM_VIEW "
       "ORDER BY SEQNO",
       nullptr},
      {'c', "select VIEW_ID,SQL_REAL from ZEMTATM_VIEW where VIEW_ID=?", kMemoView},
      {'c',
       "INSERT INTO ZEMTATM_VIEW (VIEW_ID,SEQNO,REGIST_DATE,VIEW_KIND,TABLE_ID,NOTE,SQL_FORM,"
       "SQL_REAL) VALUES ('1j08d4ucvd69','1j08d4ucvd69','20111231235959',1,'000000000011','','',"
       "'\"select * from ZEMTA_TBL000000000011\"')",
       nullptr},
      {'c',
       "UPDATE ZEMTATM_VIEW SET UPDATE_DATE='20111231235959',VIEW_KIND=2,SQL_FORM='',"
       "SQL_REAL='select * from ZEMTA_TBL000000000011',NOTE='',SEQNO='1',TABLE_ID='000000000011' "
       "WHERE VIEW_ID IN('1j08d4ucvd69','1j0537difsox')",
       nullptr},
      {'c', "DELETE FROM ZEMTATM_VIEW WHERE VIEW_ID='1j08d4ucvd69'", nullptr},
      // View columns, common and the user's own.
      {'c', viewColumns + "ZEMTATM_VIEWCOLMN" + joinWith(""), kMemoView},
      {'c', viewColumns + "ZEMTATM_VIEWCOLMN" + joinWith(" and COLVIEW='1'"), kMemoView},
      {'c', "SELECT MAX(ID) FROM ZEMTATM_VIEWCOLMN WHERE VIEW_ID='1j0537difsoy'", nullptr},
      {'c',
       "INSERT INTO ZEMTATM_VIEWCOLMN (VIEW_ID,ID,TABLE_ID,COLUMN_ID,COLSEQNO,COLVIEW) "
       "VALUES ('1j0537difsoy',3,'000000000021',2,3,'1')",
       nullptr},
      {'c',
       "UPDATE ZEMTATM_VIEWCOLMN SET "
       "TABLE_ID='000000000021',COLUMN_ID='2',COLSEQNO='1',COLVIEW='0' "
       "WHERE VIEW_ID='1j0537difsoy' AND ID=3",
       nullptr},
      {'p', viewColumns + "ZEMTATMPR_VIEWCOLMN" + joinWith(" and a.PRIVATE_ID='1j08d4ucvd69'"),
       kMemoView},
      {'p',
       "SELECT MAX(ID) FROM ZEMTATMPR_VIEWCOLMN WHERE VIEW_ID='1j0537difsoy' AND "
       "PRIVATE_ID='1j08d4ucvd69'",
       nullptr},
      {'p',
       "INSERT INTO ZEMTATMPR_VIEWCOLMN "
       "(VIEW_ID,ID,TABLE_ID,COLUMN_ID,COLSEQNO,COLVIEW,PRIVATE_ID) "
       "VALUES ('1j0537difsoy',1,'000000000021',3,1,'1','1j08d4ucvd69')",
       nullptr},
      {'p',
       "UPDATE ZEMTATMPR_VIEWCOLMN SET COLSEQNO='2',COLVIEW='0' WHERE VIEW_ID='1j0537difsoy' AND "
       "ID=1",
       nullptr},
      // The user directory.
      {'c',
       "INSERT INTO ZEMTA_TBL000000000011 (COL000000001,COL000000004,ID,COL000000002) "
       "VALUES ('Taro','taro@example.com','1j08d4ucvd69','taro.yamada')",
       nullptr},
      {'c',
       "select ID,COL000000001,COL000000004,COL000000002 from ZEMTA_TBL000000000011 where ID=?",
       kUser},
      {'c',
       "select ID,COL000000001,COL000000004,COL000000002 from ZEMTA_TBL000000000011 "
       "where COL000000002=?",
       "taro.yamada"},
      {'c', "select * from ZEMTA_TBL000000000011 order by SEQNO", nullptr},
      {'c', "select * from ZEMTA_TBL000000000011 where ID='1j08d4ucvd69'", nullptr},
      {'c',
       "UPDATE ZEMTA_TBL000000000011 SET COL000000004='t@example.com',UPDATE_DATE='20111231235959',"
       "UPDATE_USER_ID='1j08d4ucvd69',UPDATE_USER_NM='Taro' WHERE ID='1j08d4ucvd69'",
       nullptr},
      {'c', "DELETE FROM ZEMTA_TBL000000000011 WHERE ID='1j08d4ucvd69'", nullptr},
      // A private data table: the memos.
      {'p',
       "INSERT INTO ZEMTA_TBL000000000021 (COL000000001,COL000000002,COL000000003,REGIST_DATE,ID,"
       "PRIVATE_ID,SEQNO) VALUES ('t','x','a.txt','20111231235959','1j08d4ucvd6a','1j08d4ucvd69',"
       "'1j08d4ucvd6a')",
       nullptr},
      {'p', "select * from ZEMTA_TBL000000000021 where PRIVATE_ID=? order by ID desc", kUser},
      {'p', "select * from ZEMTA_TBL000000000021 where ID='1j08d4ucvd6a' and PRIVATE_ID=?", kUser},
      {'p',
       "UPDATE ZEMTA_TBL000000000021 SET COL000000001='u' WHERE ID='1j08d4ucvd6a' and "
       "PRIVATE_ID='1j08d4ucvd69'",
       nullptr},
      {'p',
       "DELETE FROM ZEMTA_TBL000000000021 WHERE ID='1j08d4ucvd6a' and PRIVATE_ID='1j08d4ucvd69'",
       nullptr},
      {'p', "DELETE FROM ZEMTA_TBL000000000021 WHERE PRIVATE_ID='1j08d4ucvd69'", nullptr},
  };
  // The system columns of every data table, by the names the column ids -1
  // to -6 stand for.
  const std::string systemColumns =
      "select ID,REGIST_DATE,UPDATE_DATE,UPDATE_USER_NM,UPDATE_USER_ID,SEQNO from ";
  // One transaction per file covers all the cases, so later statements see earlier writes, and
  // both rollbacks undo everything.
  com_.Exec("BEGIN");
  pri_.Exec("BEGIN");
  for (const Case& c : cases) {
    Db& db = File(c.file);
    // Every statement, SELECTs included, must finish with SQLITE_DONE, with the bound value used
    // where the case gives one.
    EXPECT_EQ(db.Run(c.sql, c.bind), SQLITE_DONE) << c.sql << ": " << db.Error();
    // The layer takes an UPDATE that changed nothing for a failure.
    if (c.sql.compare(0, 7, "UPDATE ") == 0) {
      EXPECT_GT(db.Changes(), 0) << c.sql;
    }
  }
  // Runs after all the writes and inside the transactions, checking that both data tables still
  // have all six system columns.
  EXPECT_EQ(com_.Run(systemColumns + "ZEMTA_TBL000000000011"), SQLITE_DONE) << com_.Error();
  EXPECT_EQ(pri_.Run(systemColumns + "ZEMTA_TBL000000000021"), SQLITE_DONE) << pri_.Error();
  com_.Exec("ROLLBACK");
  pri_.Exec("ROLLBACK");
}

// Guards the choice that the column table does not carry NAME and SELVAL:
// both readers name them unqualified in a join with the language table.
TEST_F(SchemaTest, ColumnNamesAreUnambiguousInTheJoins) {
  // Neither column may exist in ZEMTATM_COLUMN as built.
  for (const char* name : {"NAME", "SELVAL"}) {
    EXPECT_EQ(
        com_.Query(
            std::string("select count(*) from pragma_table_info('ZEMTATM_COLUMN') where name='") +
            name + "'"),
        (Rows{{"0"}}))
        << name;
  }
  com_.Exec("BEGIN");
  // SQLite's ALTER TABLE is undone by ROLLBACK, so adding NAME here is only temporary. With NAME
  // in both tables, the unqualified NAME in the join is rejected as ambiguous.
  com_.Exec("ALTER TABLE ZEMTATM_COLUMN ADD COLUMN NAME TEXT");
  EXPECT_EQ(
      com_.Run("SELECT NAME FROM ZEMTATM_COLUMN a,ZEMTATM_LCOLUMN b WHERE a.TABLE_ID=b.TABLE_ID"),
      SQLITE_ERROR);
  EXPECT_NE(com_.Error().find("ambiguous"), std::string::npos) << com_.Error();
  com_.Exec("ROLLBACK");
}

TEST_F(SchemaTest, SampleViewsListTheirColumnsInEachLanguage) {
  const std::string sql =
      "select a.TABLE_ID,a.COLUMN_ID,b.COLUMN_TYPE,b.NAME_A,c.NAME,a.ID,a.COLSEQNO from "
      "ZEMTATM_VIEWCOLMN a,ZEMTATM_COLUMN b,ZEMTATM_LCOLUMN c where VIEW_ID=? and "
      "a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID and b.TABLE_ID=c.TABLE_ID and "
      "b.COLUMN_ID=c.COLUMN_ID and c.LANG_ID='%s' order by COLSEQNO";
  // Fills the %s placeholder with the language id.
  auto in = [&](const char* lang) {
    std::string text = sql;
    return text.replace(text.find("%s"), 2, lang);
  };
  // Rows come back ordered by COLSEQNO. The memo view lists columns 1 and 3; the user view lists
  // column 2 before 1 and 4.
  EXPECT_EQ(com_.Query(in("en"), kMemoView),
            (Rows{{"000000000021", "1", "1", "COL000000001", "Title", "1", "1"},
                  {"000000000021", "3", "17", "COL000000003", "Attachment", "2", "2"}}));
  EXPECT_EQ(com_.Query(in("ja"), kMemoView),
            (Rows{{"000000000021", "1", "1", "COL000000001", "タイトル", "1", "1"},
                  {"000000000021", "3", "17", "COL000000003", "添付ファイル", "2", "2"}}));
  EXPECT_EQ(com_.Query(in("en"), kUserView),
            (Rows{{"000000000011", "2", "1", "COL000000002", "Login ID", "1", "1"},
                  {"000000000011", "1", "1", "COL000000001", "Name", "2", "2"},
                  {"000000000011", "4", "1", "COL000000004", "Mail address", "3", "3"}}));
  // No German names are stored, so the join returns nothing, without any fallback to another
  // language.
  EXPECT_EQ(com_.Query(in("de"), kUserView), Rows{});
  // Ordered by SEQNO, the user view comes before the memo view.
  EXPECT_EQ(com_.Query("select VIEW_ID,TABLE_ID from ZEMTATM_VIEW order by SEQNO"),
            (Rows{{kUserView, "000000000011"}, {kMemoView, "000000000021"}}));
  // The view counter stands at the last view id issued.
  EXPECT_EQ(com_.Query("select LAST_ID from ZEMTATM_LASTID_SYS where TABLE_KIND='2'"),
            (Rows{{kMemoView}}));
}

TEST_F(SchemaTest, SampleMetadataDescribesTheDataTables) {
  // Every described column exists in its data table under the name the
  // column id gives it, with a name in both languages.
  const Rows columns = com_.Query(
      "select TABLE_ID,COLUMN_ID,NAME_A,printf('COL%09d',COLUMN_ID) from ZEMTATM_COLUMN "
      "order by TABLE_ID,SEQNO");
  // The six described columns come from both data tables; TABLE_ID decides which file holds each
  // table.
  ASSERT_EQ(columns.size(), 6u);
  for (const auto& c : columns) {
    // printf pads the id to nine digits, so column id 4 gives "COL000000004", which must equal
    // NAME_A.
    EXPECT_EQ(c[2], c[3]);
    Db& db = c[0] == "000000000011" ? com_ : pri_;
    EXPECT_EQ(db.Query("select count(*) from pragma_table_info('ZEMTA_TBL" + c[0] +
                       "') where name='" + c[2] + "'"),
              (Rows{{"1"}}))
        << c[0] << " " << c[2];
    // Each described column must have a non-empty name in exactly en and ja.
    EXPECT_EQ(com_.Query("select LANG_ID from ZEMTATM_LCOLUMN where TABLE_ID='" + c[0] +
                         "' and COLUMN_ID=" + c[1] + " and NAME<>'' order by LANG_ID"),
              (Rows{{"en"}, {"ja"}}))
        << c[0] << " " << c[1];
  }
  // No view column may refer to a column that ZEMTATM_COLUMN does not describe.
  EXPECT_EQ(com_.Query("select count(*) from ZEMTATM_VIEWCOLMN a where not exists (select 1 from "
                       "ZEMTATM_COLUMN b where a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID)"),
            (Rows{{"0"}}));
  // Exactly one memo column has COLUMN_TYPE 17, and it is COL000000003.
  EXPECT_EQ(
      com_.Query(
          "select NAME_A from ZEMTATM_COLUMN where TABLE_ID='000000000021' and COLUMN_TYPE=17"),
      (Rows{{"COL000000003"}}));

  // Each view's SQL runs in the file its table lies in (the memo view with
  // the user's id bound).
  com_.Exec("BEGIN");
  pri_.Exec("BEGIN");
  // Adds one user and two memos owned by that user, so each view's SQL has rows to return.
  com_.Exec("INSERT INTO ZEMTA_TBL000000000011 (ID,COL000000002) VALUES ('1j08d4ucvd69','taro')");
  pri_.Exec(
      "INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID) VALUES ('1j08d4ucvd6a','1j08d4ucvd69')");
  pri_.Exec(
      "INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID) VALUES ('1j08d4ucvd6b','1j08d4ucvd69')");
  const Rows views = com_.Query("select VIEW_ID,SQL_REAL from ZEMTATM_VIEW order by SEQNO");
  ASSERT_EQ(views.size(), 2u);
  // The user view returns ID, the five system columns, then COL000000001, COL000000002 and
  // COL000000004; every column left unset compares as an empty string.
  EXPECT_EQ(com_.Query(views[0][1]), (Rows{{kUser, "", "", "", "", "", "", "taro", ""}}));
  // Ordered by ID descending, 1j08d4ucvd6b comes before 1j08d4ucvd6a.
  const Rows memos = pri_.Query(views[1][1], kUser);
  ASSERT_EQ(memos.size(), 2u);
  EXPECT_EQ(memos[0][0], "1j08d4ucvd6b");  // newest first
  // An owner with no memos gets no rows.
  EXPECT_EQ(pri_.Query(views[1][1], "1j08d4ucvd6c"), Rows{});
  com_.Exec("ROLLBACK");
  pri_.Exec("ROLLBACK");

  // The template carries the same column metadata as the common file.
  for (const char* table : {"ZEMTATM_COLUMN", "ZEMTATM_LCOLUMN"}) {
    // Ordering by the first three columns makes the comparison independent of storage order.
    const std::string all = std::string("select * from ") + table + " order by 1,2,3";
    EXPECT_EQ(pri_.Query(all), com_.Query(all)) << table;
  }
}

// The connection sends a statement to the file of the first route key its
// text contains; the keys come from the configuration.
TEST_F(SchemaTest, TablesLieInTheFilesTheirNamesRouteTo) {
  TempDir program;
  // The private map is asked for with kUser, so its file names carry that id, as privateFile below
  // expects.
  ASSERT_EQ(CMSioObjApp::LoadConfig(program.path().c_str()), 0);
  std::vector<std::pair<std::string, std::string>> routes;
  for (CMSList* map : {CMSioObjApp::GetCommonTableMap(), CMSioObjApp::GetPrivateTableMap(kUser)}) {
    ASSERT_NE(map, nullptr);
    // Routes keep map order, common entries first, and fileOf returns the first route whose key is
    // contained in the table name.
    for (int i = 0; i < map->Count(); ++i) {
      const char* key = nullptr;
      void* file = nullptr;
      ASSERT_EQ(map->KeyAt(i, &key), 0);
      ASSERT_EQ(map->DataAt(i, &file), 0);
      routes.emplace_back(key, static_cast<const char*>(file));
    }
  }
  CMSioObjApp::ReleaseConfig();
  auto fileOf = [&](const std::string& table) -> std::string {
    for (const auto& r : routes)
      if (table.find(r.first) != std::string::npos) return r.second;
    // A table that no key matches gets an empty name, which fails every expectation below.
    return "";
  };
  const std::string privateFile = std::string("zemtapri") + kUser + ".db";
  for (const std::string& t : com_.Tables()) EXPECT_EQ(fileOf(t), "zemtacom.db") << t;
  // The private copies of the column tables route to the common file by
  // name; statements reach them only joined with ZEMTATMPR_VIEWCOLMN, which
  // takes the join to the private file.
  std::set<std::string> joinedOnly;
  for (const std::string& t : pri_.Tables()) {
    if (fileOf(t) == "zemtacom.db") {
      joinedOnly.insert(t);
    } else {
      EXPECT_EQ(fileOf(t), privateFile) << t;
    }
  }
  // Exactly the two column tables may route to the common file while lying in the private one.
  EXPECT_EQ(joinedOnly, (std::set<std::string>{"ZEMTATM_COLUMN", "ZEMTATM_LCOLUMN"}));
  // The data tables route by name alone: the memo table to the private file, the user table to the
  // common file.
  EXPECT_EQ(fileOf("ZEMTA_TBL000000000021"), privateFile);
  EXPECT_EQ(fileOf("ZEMTA_TBL000000000011"), "zemtacom.db");
}

}  // namespace
