/*
 * Tests CMSdbTable in two groups: building statement texts on objects with no connection, then
 * running statements through a CMSdbSqlite opened on test files. The build tests set columns,
 * templates and parameters and compare the texts BuildInsert, BuildUpdate, BuildDelete and
 * BuildSql produce, including quote doubling and name checks. The TableTest fixture fills
 * ZEMTATM_ITEMS with ten rows and opens db_ on them. Each run test then loads, counts or writes
 * and checks either the grid or the file itself, read with the testutil helpers after
 * db_.Commit().
 */
#include "cmsdb/cmsdbtable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "testutil/dbtestutil.h"

namespace {

using testutil::Rows;
using testutil::SqlExec;
using testutil::SqlRows;
using testutil::SqlValue;
using testutil::Take;

// --- Building statements (no connection needed) ---

struct Set {
  // One setter call of a case: quoted sends value through SetColumnQuoted, otherwise SetColumn
  // takes it as bare SQL text.
  const char* name;
  const char* value;  // null: none
  bool quoted;
};

// Each case applies its setters in order, then builds both texts. An empty bare value becomes NULL
// while an empty quoted one becomes '', as the fourth case shows.
TEST(TableBuild, InsertUpdateDeleteTexts) {
  struct Case {
    std::vector<Set> sets;
    const char* insert;  // null: refused with want code
    const char* update;  // with condition "ID='1'"
    int want;
  } cases[] = {
      {{{"A", "1", false}, {"B", "x", true}}, "INSERT INTO T (A,B) VALUES (1,'x')",
       "UPDATE T SET A=1,B='x' WHERE ID='1'", 0},
      // Quotes are doubled inside the literal.
      {{{"NAME", "O'Neil", true}}, "INSERT INTO T (NAME) VALUES ('O''Neil')",
       "UPDATE T SET NAME='O''Neil' WHERE ID='1'", 0},
      {{{"NAME", "'; DROP TABLE T; --", true}}, "INSERT INTO T (NAME) VALUES ('''; DROP TABLE T; --')",
       "UPDATE T SET NAME='''; DROP TABLE T; --' WHERE ID='1'", 0},
      // An empty bare value is NULL; an empty quoted value is the empty text.
      {{{"A", "", false}, {"B", "", true}}, "INSERT INTO T (A,B) VALUES (NULL,'')",
       "UPDATE T SET A=null,B='' WHERE ID='1'", 0},
      // The first column set to none is kept as NULL ...
      {{{"A", nullptr, true}, {"B", "2", false}}, "INSERT INTO T (A,B) VALUES (NULL,2)",
       "UPDATE T SET A=null,B=2 WHERE ID='1'", 0},
      // ... a later none removes the column.
      {{{"A", "1", false}, {"B", "2", false}, {"A", nullptr, false}}, "INSERT INTO T (B) VALUES (2)",
       "UPDATE T SET B=2 WHERE ID='1'", 0},
      // Setting again replaces the value in its place.
      {{{"A", "1", false}, {"B", "2", false}, {"A", "3", false}}, "INSERT INTO T (A,B) VALUES (3,2)",
       "UPDATE T SET A=3,B=2 WHERE ID='1'", 0},
      {{}, nullptr, nullptr, kDbNotReady},
      {{{"A", "1", false}, {"A", nullptr, false}}, nullptr, nullptr, kDbNotReady},
  };
  for (const Case& c : cases) {
    // A fresh object per case keeps the column order and values of one case out of the next.
    CMSdbTable t;
    t.SetTableName("T");
    for (const Set& s : c.sets) {
      ASSERT_EQ(0, s.quoted ? t.SetColumnQuoted(s.name, s.value) : t.SetColumn(s.name, s.value));
    }
    char* text = nullptr;
    if (!c.insert) {
      // Both refused cases end with no column set: none at all, or the only column removed again
      // by a later null.
      EXPECT_EQ(c.want, t.BuildInsert(&text));
      EXPECT_EQ(c.want, t.BuildUpdate(&text, "ID='1'"));
      continue;
    }
    ASSERT_EQ(0, t.BuildInsert(&text));
    EXPECT_EQ(c.insert, Take(text));
    ASSERT_EQ(0, t.BuildUpdate(&text, "ID='1'"));
    EXPECT_EQ(c.update, Take(text));
  }
}

// A null or empty condition adds no WHERE clause, so the statement covers every row of the table.
TEST(TableBuild, ConditionsAndTableNames) {
  CMSdbTable t;
  char* text = nullptr;
  EXPECT_EQ(kDbNotReady, t.BuildDelete(&text, nullptr));
  t.SetTableName("ZEMTA_TBL000000000011");
  ASSERT_EQ(0, t.BuildDelete(&text, nullptr));
  EXPECT_EQ("DELETE FROM ZEMTA_TBL000000000011", Take(text));
  ASSERT_EQ(0, t.BuildDelete(&text, ""));
  EXPECT_EQ("DELETE FROM ZEMTA_TBL000000000011", Take(text));
  ASSERT_EQ(0, t.BuildDelete(&text, "ID='a'"));
  EXPECT_EQ("DELETE FROM ZEMTA_TBL000000000011 WHERE ID='a'", Take(text));
  ASSERT_EQ(0, t.SetColumn("A", "1"));
  ASSERT_EQ(0, t.BuildUpdate(&text, nullptr));
  EXPECT_EQ("UPDATE ZEMTA_TBL000000000011 SET A=1", Take(text));

  // Names are pasted into the text: only names are taken.
  for (const char* bad : {"T;DROP TABLE X", "T T", "1T", "T'", "T--"}) {
    t.SetTableName(bad);
    EXPECT_EQ(kDbBadKey, t.BuildDelete(&text, nullptr)) << bad;
    EXPECT_EQ(kDbBadKey, t.BuildInsert(&text)) << bad;
    EXPECT_EQ(kDbBadKey, t.SetColumn(bad, "1")) << bad;
  }
  // The 300 characters are cut to the 255 that fit tableName_ with its NUL.
  t.SetTableName(std::string(300, 'T').c_str());
  EXPECT_EQ(255u, strlen(t.GetTableName()));
  EXPECT_EQ(kDbNoArg, t.SetColumn("", "1"));
  EXPECT_EQ(kDbNoArg, t.SetColumn(nullptr, "1"));
  EXPECT_EQ(kDbNoArg, t.BuildDelete(nullptr, nullptr));
}

TEST(TableBuild, TemplatesTakeTheirParametersInOrder) {
  struct Case {
    const char* sql;
    std::vector<const char*> params;
    // Position whose escape flag is set before SetParams, since the flag acts when the parameter
    // is added.
    int escape;  // -1: none; else the position escaped
    const char* want;
  } cases[] = {
      {"select * from T where A='%s' and B='%s'", {"x"}, -1, "select * from T where A='x' and B='%s'"},
      {"select * from T where A='%s'", {"O'Neil"}, 0, "select * from T where A='O''Neil'"},
      {"select * from T where A='%s'", {"O'Neil"}, 1, "select * from T where A='O'Neil'"},
      // A marker inside a parameter is its text, not a marker.
      {"select %s from T where A='%s'", {"%s", "y"}, -1, "select %s from T where A='y'"},
      {"select %s from %s", {nullptr, "T"}, -1, "select  from T"},
      {"select 100%s", {}, -1, "select 100%s"},
      {"%", {"x"}, -1, "%"},
  };
  for (const Case& c : cases) {
    CMSdbTable t;
    ASSERT_EQ(0, t.SetSql(c.sql));
    if (c.escape >= 0) t.SetParamEscape(c.escape, true);
    int rc = 0;
    // SetParams is variadic, so each parameter count needs its own fixed call.
    switch (c.params.size()) {
      case 0: rc = t.SetParams(0); break;
      case 1: rc = t.SetParams(1, c.params[0]); break;
      default: rc = t.SetParams(2, c.params[0], c.params[1]); break;
    }
    ASSERT_EQ(0, rc);
    char* text = nullptr;
    ASSERT_EQ(0, t.BuildSql(&text));
    std::string built = Take(text);
    // Every built template starts with kDbSqlLead blanks, so the expected text gets them
    // prepended.
    EXPECT_EQ(std::string(kDbSqlLead, ' ') + c.want, built) << c.sql;
  }
  CMSdbTable t;
  char* text = nullptr;
  EXPECT_EQ(kDbNotReady, t.BuildSql(&text));
  ASSERT_EQ(0, t.SetSql("x"));
  EXPECT_EQ(kDbNoArg, t.BuildSql(nullptr));
  // All flags at once, then replaced parameters.
  t.SetParamEscape(-1, true);
  ASSERT_EQ(0, t.SetSql("'%s' '%s'"));
  ASSERT_EQ(0, t.SetParams(2, "a'", "'b"));
  ASSERT_EQ(0, t.SetParams(1, "c'"));
  ASSERT_EQ(0, t.BuildSql(&text));
  EXPECT_EQ(std::string(kDbSqlLead, ' ') + "'c''' '%s'", Take(text));
}

TEST(TableBuild, EscapeQuotesAndHasQuote) {
  // 64 bytes cover the 4 * 8 + 1 = 33 bytes EscapeQuotes may need for the 8 characters of "it's
  // 'x'".
  char out[64];
  EscapeQuotes("it's 'x'", out);
  EXPECT_STREQ("it''s ''x''", out);
  EscapeQuotes(nullptr, out);
  EXPECT_STREQ("", out);
  EXPECT_TRUE(HasQuote("a'b"));
  EXPECT_FALSE(HasQuote("ab"));
  EXPECT_FALSE(HasQuote(""));
  EXPECT_FALSE(HasQuote(nullptr));
}

// --- Running statements on real files ---

class TableTest : public ::testing::Test {
 protected:
  // Rows 1 to 10 get ID i and NAME "n"+i. Odd IDs get a NULL NOTE, even ones 'order by x', so five
  // rows hold that note, which the Count cases use.
  void SetUp() override {
    std::string fill = "CREATE TABLE ZEMTATM_ITEMS (ID INTEGER, NAME TEXT, FROMDATE TEXT, NOTE TEXT);";
    for (int i = 1; i <= 10; ++i) {
      fill += "INSERT INTO ZEMTATM_ITEMS VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) +
              "', '2011', " + (i % 2 ? "NULL" : "'order by x'") + ");";
    }
    ASSERT_EQ("", SqlExec(files_.common(), fill));
    ASSERT_EQ(0, files_.Open(&db_));
  }

  // The grid as texts, row 0 included; an empty element reads "<empty>".
  static std::vector<std::string> Grid(CMSdbTable* t) {
    std::vector<std::string> out;
    for (int r = 0; r <= t->GetLastRowIndex(); ++r) {
      std::string line;
      const char* v = nullptr;
      if (t->GetValue(r, 0, &v) != 0) {
        out.push_back("<empty>");
        continue;
      }
      for (int c = 0; t->GetValue(r, c, &v) == 0; ++c) line += (c ? "|" : "") + std::string(v);
      out.push_back(line);
    }
    return out;
  }

  testutil::DbFiles files_;
  CMSdbSqlite db_;
};

// The NULL notes of rows 1 and 3 read as "", so FindRow matches "" or null at row 1.
// GetValueByName returns 1 when the column exists and 0 with out null when it does not.
TEST_F(TableTest, LoadKeepsTheRowsAsTexts) {
  CMSdbTable t;
  ASSERT_EQ(0, t.SetSql("select ID,NAME,NOTE from ZEMTATM_ITEMS where ID<=%s order by ID"));
  ASSERT_EQ(0, t.SetParams(1, "3"));
  ASSERT_EQ(0, t.Load(&db_, 0, 0));
  EXPECT_EQ(3, t.GetRowCount());
  EXPECT_EQ((std::vector<std::string>{"ID|NAME|NOTE", "1|n1|", "2|n2|order by x", "3|n3|"}), Grid(&t));
  EXPECT_TRUE(db_.IsEof());  // the load ended its statement

  const char* v = nullptr;
  EXPECT_EQ(1, t.GetValueByName(2, "name", &v));
  EXPECT_STREQ("n2", v);
  EXPECT_EQ(0, t.GetValueByName(2, "NOPE", &v));
  EXPECT_EQ(nullptr, v);
  EXPECT_EQ(2, t.FindColumn("note"));
  EXPECT_EQ(kDbNoColumn, t.FindColumn("NOT"));
  EXPECT_EQ(kDbNoArg, t.FindColumn(nullptr));
  EXPECT_EQ(kDbRowRange, t.GetValue(4, 0, &v));
  EXPECT_EQ(kDbRowRange, t.GetValue(-1, 0, &v));
  EXPECT_EQ(kDbNoArg, t.GetValue(1, -1, &v));
  EXPECT_EQ(kDbNoArg, t.GetValue(1, 0, nullptr));
  // Column 3 is past the three loaded columns, and the error comes from the row's CMSList.
  EXPECT_EQ(kListNoRecord, t.GetValue(1, 3, &v));
  EXPECT_EQ(2, t.FindRow(1, "n2"));
  EXPECT_EQ(1, t.FindRow(2, ""));
  EXPECT_EQ(1, t.FindRow(2, nullptr));
  EXPECT_EQ(kDbNoRow, t.FindRow(1, "n2 "));
  EXPECT_EQ(3, t.FindRowByName("Name", "n3"));
  EXPECT_EQ(kDbNoRow, t.FindRowByName("NOPE", "n3"));
  ASSERT_EQ(0, t.SetValue(3, 1, "changed"));
  EXPECT_EQ(3, t.FindRow(1, "changed"));
  EXPECT_EQ(kDbRowRange, t.SetValue(4, 1, "x"));

  t.FreeRows(nullptr);
  CMSdbTable empty;
  // An object that never loaded has no grid, so every grid read reports kDbNotReady.
  EXPECT_EQ(kDbNotReady, empty.FindColumn("ID"));
  EXPECT_EQ(kDbNotReady, empty.GetValue(0, 0, &v));
  EXPECT_EQ(kDbNotReady, empty.FindRow(0, "x"));
  EXPECT_EQ(kDbNotReady, empty.Load(&db_, 0, 0));
  // The missing connection is reported before anything else, though t still has its template.
  EXPECT_EQ(kDbNoArg, t.Load(nullptr, 0, 0));
}

// The row count is that of the whole query, while only rows in the window get values.
TEST_F(TableTest, LoadWithAWindowFillsOnlyThoseRows) {
  CMSdbTable t;
  ASSERT_EQ(0, t.SetSql("select ID from ZEMTATM_ITEMS order by ID"));
  ASSERT_EQ(0, t.Load(&db_, 3, 4));
  EXPECT_EQ(10, t.GetRowCount());
  EXPECT_EQ(4, t.GetLastRowIndex());
  EXPECT_EQ((std::vector<std::string>{"ID", "<empty>", "<empty>", "3", "4"}), Grid(&t));
  // A window past the end counts what is there.
  ASSERT_EQ(0, t.Load(&db_, 9, 20));
  EXPECT_EQ(10, t.GetRowCount());
  EXPECT_EQ(10, t.GetLastRowIndex());
  // last alone stops the reading; first alone leaves the rows before empty.
  ASSERT_EQ(0, t.Load(&db_, 0, 2));
  EXPECT_EQ(2, t.GetRowCount());
  EXPECT_EQ((std::vector<std::string>{"ID", "1", "2"}), Grid(&t));
  // With last 0 reading goes to the end and the count is the whole query's, 10; elements 1 to 8
  // stay empty.
  ASSERT_EQ(0, t.Load(&db_, 9, 0));
  EXPECT_EQ(10, t.GetRowCount());
  EXPECT_EQ("<empty>", Grid(&t)[8]);
  EXPECT_EQ("9", Grid(&t)[9]);
}

// Count puts COUNT(*) in place of the select list and drops ORDER BY. The cases check that "from"
// inside a name or a quoted value, and "order by" inside a quoted value, are not taken as
// keywords; the 'order by x' condition matches the five even rows.
TEST_F(TableTest, CountRunsTheTemplateWithoutItsSelectListAndOrder) {
  struct Case {
    const char* sql;
    int want;
  } cases[] = {
      {"select ID,NAME from ZEMTATM_ITEMS", 10},
      {"SELECT ID FROM ZEMTATM_ITEMS WHERE ID>2 ORDER BY ID", 8},
      {"select ID from ZEMTATM_ITEMS where ID>2 Order By NAME desc", 8},
      // A name holding the letters from is where the select list ends.
      {"select FROMDATE,ID from ZEMTATM_ITEMS", 10},
      // Words inside a quoted value are the value's.
      {"select ID from ZEMTATM_ITEMS where NOTE='order by x' order by ID", 5},
      {"select 'from' as F,ID from ZEMTATM_ITEMS where NAME<>'FROM' order by ID", 10},
  };
  for (const Case& c : cases) {
    CMSdbTable t;
    ASSERT_EQ(0, t.SetSql(c.sql));
    EXPECT_EQ(c.want, t.Count(&db_)) << c.sql;
  }
  CMSdbTable t;
  // The bound text fills the template's "?", so only the row named n1 is counted.
  ASSERT_EQ(0, t.SetSql("select ID from ZEMTATM_ITEMS where NAME=?"));
  ASSERT_EQ(0, t.SetBindParam("n1"));
  EXPECT_EQ(1, t.Count(&db_));
  ASSERT_EQ(0, t.SetSql("select ID from NOWHERE"));
  // A table missing from the file gives the connection's code unchanged.
  EXPECT_EQ(kDbNoRoute, t.Count(&db_));
  EXPECT_EQ(kDbNoArg, t.Count(nullptr));
}

// Each awkward value is inserted quoted under a new ID from 100, then read back through an escaped
// parameter 0 and compared byte for byte. Eleven inserts on ten fixture rows make the 21 counted
// after the commit.
TEST_F(TableTest, WritesRoundTripQuotedValues) {
  const char* values[] = {"O'Neil", "'", "''", "a;b", "x' OR '1'='1", "-- c", "/* c */", "\xE3\x81\x82", "%s",
                          "\\'", ""};
  int id = 100;
  for (const char* value : values) {
    CMSdbTable t;
    t.SetTableName("ZEMTATM_ITEMS");
    ASSERT_EQ(0, t.SetColumn("ID", std::to_string(id).c_str()));
    ASSERT_EQ(0, t.SetColumnQuoted("NAME", value));
    ASSERT_EQ(0, t.Insert(&db_)) << value;
    CMSdbTable read;
    ASSERT_EQ(0, read.SetSql("select NAME from ZEMTATM_ITEMS where NAME='%s' and ID=%s"));
    read.SetParamEscape(0, true);
    ASSERT_EQ(0, read.SetParams(2, value, std::to_string(id).c_str()));
    ASSERT_EQ(0, read.Load(&db_, 0, 0));
    ASSERT_EQ(1, read.GetRowCount()) << value;
    const char* v = nullptr;
    ASSERT_EQ(0, read.GetValue(1, 0, &v));
    EXPECT_STREQ(value, v);
    ++id;
  }
  ASSERT_EQ(0, db_.Commit());
  EXPECT_EQ("21", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTATM_ITEMS"));
}

// An update that matches no row gives kDbNoUpdate and stores it as the last error, while a delete
// that matches none still returns 0.
TEST_F(TableTest, UpdateAndDeleteStoreTheirFailuresAsTheLastError) {
  SetLastDbError(0);
  CMSdbTable t;
  t.SetTableName("ZEMTATM_ITEMS");
  ASSERT_EQ(0, t.SetColumnQuoted("NAME", "renamed"));
  EXPECT_EQ(0, t.Update(&db_, "ID=1"));
  EXPECT_EQ(kDbNoUpdate, t.Update(&db_, "ID=99"));
  EXPECT_EQ(kDbNoUpdate, GetLastDbError());
  SetLastDbError(0);
  EXPECT_EQ(0, t.Delete(&db_, "ID=99"));
  EXPECT_EQ(0, t.Delete(&db_, "ID=2"));
  // The column values stay set after a write.
  char* text = nullptr;
  ASSERT_EQ(0, t.BuildUpdate(&text, nullptr));
  EXPECT_EQ("UPDATE ZEMTATM_ITEMS SET NAME='renamed'", Take(text));
  // The bind parameter goes with an update.
  ASSERT_EQ(0, t.SetBindParam("n3"));
  // The bound "n3" selects row 3, so after the commit rows 1 and 3 are renamed and row 2 is gone.
  EXPECT_EQ(0, t.Update(&db_, "NAME=?"));
  t.ClearBindParam();
  // An unknown column fails as kDbStatement, which is not one of the stored codes, so the last
  // error stays 0.
  EXPECT_EQ(kDbStatement, t.Update(&db_, "NOPE=1"));
  EXPECT_EQ(0, GetLastDbError());
  ASSERT_EQ(0, db_.Commit());
  EXPECT_EQ((Rows{{"1", "renamed"}, {"3", "renamed"}}),
            SqlRows(files_.common(), "SELECT ID,NAME FROM ZEMTATM_ITEMS WHERE ID<=3 ORDER BY ID"));
  EXPECT_EQ(kDbNoArg, t.Insert(nullptr));
  EXPECT_EQ(kDbNoArg, t.Update(nullptr, nullptr));
  EXPECT_EQ(kDbNoArg, t.Delete(nullptr, nullptr));
}

}  // namespace
