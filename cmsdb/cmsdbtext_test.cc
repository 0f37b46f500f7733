// The text checks and builders that decide what may stand in SQL text.
#include "cmsdb/cmsdbtext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cmsdb/cmsdberr.h"
#include "testutil/testutil.h"

namespace {

using testutil::Take;

// Each case pairs a statement with its mask: literal contents and comments become blanks of equal
// length, while quotes, double-quoted names and a lone '-' or '/' stay.
TEST(SqlText, MaskBlanksLiteralsAndCommentsOnly) {
  struct Case {
    const char* sql;
    std::string mask;
  } cases[] = {
      {"select * from T", "select * from T"},
      {"a='x from y' FROM t", "a='        ' FROM t"},
      {"a='it''s' and b='' and c='x'", "a='     ' and b='' and c=' '"},
      {"a='''' b", "a='  ' b"},
      {"a='open", "a='    "},
      {"a='open''", "a='      "},
      {"'", "'"},
      {"x -- note 'q\nnext", "x " + std::string(10, ' ') + "\nnext"},
      {"x /* a 'q */ y", "x " + std::string(10, ' ') + " y"},
      {"x /* open", "x " + std::string(7, ' ')},
      {"\"na'me\" = 'v'", "\"na'me\" = ' '"},
      {"\"open", "\"open"},
      {"a-b/c", "a-b/c"},
      {"a - -b", "a - -b"},
      {"", ""},
  };
  // Each mask is compared with its case, and the statement is printed on failure.
  for (const Case& c : cases) EXPECT_EQ(c.mask, Take(MaskSqlLiterals(c.sql))) << c.sql;
  // A null statement is masked like an empty one.
  EXPECT_EQ("", Take(MaskSqlLiterals(nullptr)));
}

TEST(SqlText, OrderListsOfNamesAndNumbers) {
  for (const char* ok : {"ID", "ID desc", "ID DESC", "seqno Asc", " SEQNO , 1 DESC,COL000000002 asc ", "a.ID", "_x",
                         "2", "ID  desc"}) {
    EXPECT_TRUE(IsSqlOrderList(ok)) << ok;
  }
  // Rejected: empty terms, stray commas, two directions, other SQL, three-part names, a name
  // ending in '.', and a tab before the direction.
  for (const char* bad : {"", " ", "ID,", ",ID", "ID desc2", "ID desc asc", "ID;x", "(select 1)", "1=1", "ID -- x",
                          "a.b.c", "ID collate nocase", "ID'", "1a", "a.", "ID\tdesc"}) {
    EXPECT_FALSE(IsSqlOrderList(bad)) << bad;
  }
  EXPECT_FALSE(IsSqlOrderList(nullptr));
}

// Each text runs through all three checks; the 32- and 33-character cases mark kDbKeyMax as the
// longest key CheckKey accepts.
TEST(SqlText, KeysAndLists) {
  struct Case {
    const char* text;
    int key;
    int integers;
    int words;
  } cases[] = {
      {"3", 0, 0, 0},
      {"3,4", 0, 0, 0},
      {"-3,4", 0, 0, kDbBadKey},
      {"1j0537difsox,1j0537difsoy", 0, kDbBadKey, 0},
      {"3 4", 0, kDbBadKey, kDbBadKey},
      {"3,,4", 0, kDbBadKey, kDbBadKey},
      {"3,", 0, kDbBadKey, kDbBadKey},
      {",3", 0, kDbBadKey, kDbBadKey},
      {"-", 0, kDbBadKey, kDbBadKey},
      {"a'b", kDbBadKey, kDbBadKey, kDbBadKey},
      {"12345678901234567890123456789012", 0, 0, 0},
      {"123456789012345678901234567890123", kDbKeyTooLong, 0, 0},
      {"", kDbNoArg, kDbBadKey, kDbBadKey},
      {nullptr, kDbNoArg, kDbBadKey, kDbBadKey},
  };
  for (const Case& c : cases) {
    // Null text is printed as <null> so a failure still names its case.
    const char* name = c.text ? c.text : "<null>";
    EXPECT_EQ(c.key, CheckKey(c.text)) << name;
    EXPECT_EQ(c.integers, CheckIntegerList(c.text)) << name;
    EXPECT_EQ(c.words, CheckWordList(c.text)) << name;
  }
}

TEST(SqlText, BuildersQuoteWhatTheyPaste) {
  SqlText sql;
  char* text = nullptr;
  // All appends are chained with && so that a memory failure in any of them makes Finish fail
  // instead of handing over a partial text.
  ASSERT_EQ(0, sql.Finish(sql.Append("A=") && sql.AppendQuoted("it's 'x'") && sql.AppendIntegerMatch("B", "3") &&
                              sql.AppendIntegerMatch("a.C", "3,-4") && sql.Append(" AND D IN(") &&
                              sql.AppendQuotedList("x1,Y2") && sql.Append(") AND E=") && sql.AppendQuoted("") &&
                              sql.Append(" AND F IN(") && sql.AppendQuotedList("one") && sql.Append(")"),
                          &text));
  // Quotes are doubled, one integer gives =, several give IN(...), each word is quoted, and an
  // empty value becomes ''.
  EXPECT_EQ("A='it''s ''x''' AND B=3 AND a.C IN(3,-4) AND D IN('x1','Y2') AND E='' AND F IN('one')", Take(text));
  EXPECT_TRUE(HasSqlParameter("select * from T where A=?"));
  // A '?' inside a literal or a comment is not a parameter.
  EXPECT_FALSE(HasSqlParameter("select * from T where A='?'"));
  EXPECT_FALSE(HasSqlParameter("select * from T -- ?"));
  EXPECT_FALSE(HasSqlParameter(nullptr));
  EXPECT_EQ(12, SqlTextToInt(" 12x"));
  EXPECT_EQ(0, SqlTextToInt(""));
  EXPECT_EQ(0, SqlTextToInt(nullptr));
  EXPECT_EQ(-5, SqlTextToInt("-5"));
  // A value beyond int is clamped to its maximum.
  EXPECT_EQ(2147483647, SqlTextToInt("99999999999"));
}

}  // namespace
