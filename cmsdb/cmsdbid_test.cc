// Record numbering: base 36, clock ids and the counter tables.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "cmsbase/cmsclock.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbsystable.h"
#include "testutil/dbtestutil.h"

namespace {

using testutil::Rows;
using testutil::SqlExec;
using testutil::LocalTime;
using testutil::SqlRows;

// ToBase36 reads digits up to the first non-digit. So "12ab" still converts "12" to "c" but
// returns -1099, while "x" gives empty output and -1099. All-zero input gives "0", and empty input
// gives empty output with 0.
TEST(Base36, ToBase36ConvertsTheLeadingDigits) {
  struct Case {
    const char* in;
    int rc;
    const char* out;
  } cases[] = {
      {"201112312359590001", 0, "1j08d4ucvd69"},
      {"0", 0, "0"},
      {"000", 0, "0"},
      {"35", 0, "z"},
      {"36", 0, "10"},
      {"0036", 0, "10"},
      {"", 0, ""},
      {"12ab", kDbNoArg, "c"},
      {"x", kDbNoArg, ""},
      {"18446744073709551616", 0, "3w5e11264sgsg"},  // 2^64
  };
  CMSdbTable t;
  for (const Case& c : cases) {
    char out[kDbBase36Size];
    EXPECT_EQ(c.rc, t.ToBase36(c.in, out)) << c.in;
    EXPECT_STREQ(c.out, out) << c.in;
  }
  char out[kDbBase36Size];
  EXPECT_EQ(kDbNoArg, t.ToBase36(nullptr, out));
  EXPECT_EQ(kDbNoArg, t.ToBase36("1", nullptr));
  // 127 nines are accepted and give 82 base-36 digits. One more digit is refused with -1099.
  std::string longest(127, '9');
  EXPECT_EQ(0, t.ToBase36(longest.c_str(), out));
  EXPECT_EQ(82u, strlen(out));
  EXPECT_EQ(kDbNoArg, t.ToBase36((longest + "9").c_str(), out));
}

// The increment runs from the right. Trailing 'z' or 'Z' digits become '0' and the digit before
// them steps up, with '9' going to 'a'. When every digit is a 'z', the result grows one digit, so
// "zz" gives "100".
TEST(Base36, IncrementBase36CarriesFromTheEnd) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"00000000000z", "000000000010"}, {"0000000000a9", "0000000000aa"}, {"zz", "100"},
      {"Zz", "100"},                    {"1j08d4ucvd69", "1j08d4ucvd6a"}, {"9", "a"},
      {"0", "1"},                       {"az", "b0"},
  };
  CMSdbTable t;
  for (const Case& c : cases) {
    char out[32] = "untouched";
    t.IncrementBase36(c.in, out);
    EXPECT_STREQ(c.out, out) << c.in;
  }
  // Empty or null input leaves out unchanged, and a null out is ignored.
  char out[8] = "same";
  t.IncrementBase36("", out);
  t.IncrementBase36(nullptr, out);
  EXPECT_STREQ("same", out);
  t.IncrementBase36("1", nullptr);
}

// Each test pins the clock to one local time, whose clock id is "1j08d4ucvd69", and opens a
// connection over the test files.
class IdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockPinTime(LocalTime(2011, 12, 31, 23, 59, 59));
    ASSERT_EQ(0, files_.Open(&db_));
  }
  void TearDown() override { ClockPinTime(0); }

  testutil::DbFiles files_;
  CMSdbSqlite db_;
};

// NewClockId converts the pinned local time, followed by "0001", to base 36 and pads it to 12
// characters. A new pinned second must give a new id, not the cached one.
TEST_F(IdTest, NewClockIdIsTheLocalTimeInBase36) {
  CMSdbTable t;
  char id[kDbIdSize];
  ASSERT_EQ(0, t.NewClockId(id));
  EXPECT_STREQ("1j08d4ucvd69", id);
  ClockPinTime(LocalTime(2000, 1, 1, 0, 0, 0));
  ASSERT_EQ(0, t.NewClockId(id));
  EXPECT_STREQ("1ipafvl4y4n5", id);
  EXPECT_EQ(kDbNoArg, t.NewClockId(nullptr));
}

// NextId keeps the clock candidate unless LAST_ID is a 12-character id at or beyond it; then it
// issues LAST_ID + 1. A shorter value such as "zzzz" is ignored.
TEST_F(IdTest, TheLaterOfCounterAndClockIsIssued) {
  struct Case {
    const char* lastId;  // null: no counter row
    const char* want;
  } cases[] = {
      {nullptr, "1j08d4ucvd69"},
      {"1j08d4ucvd69", "1j08d4ucvd6a"},  // equal to the clock
      {"1j08d4ucvd68", "1j08d4ucvd69"},  // the clock has passed the counter
      {"1j08d4ucvd70", "1j08d4ucvd71"},
      {"zzzz", "1j08d4ucvd69"},          // too short to count
      {"zzzzzzzzzzzy", "zzzzzzzzzzzz"},
  };
  for (const Case& c : cases) {
    SqlExec(files_.common(), "DELETE FROM ZEMTATM_LASTID");
    if (c.lastId) {
      SqlExec(files_.common(), std::string("INSERT INTO ZEMTATM_LASTID VALUES ('000000000011', -1, '") + c.lastId + "')");
    }
    CMSdbTable t("ZEMTA");
    char id[kDbIdSize] = "";
    // With store false the counter is only read, so each case sees just the row it inserted.
    ASSERT_EQ(0, t.NextId(&db_, "000000000011", "-1", id, nullptr, false)) << (c.lastId ? c.lastId : "-");
    EXPECT_STREQ(c.want, id);
  }
  // An id that would outgrow 12 characters is refused.
  SqlExec(files_.common(), "UPDATE ZEMTATM_LASTID SET LAST_ID='zzzzzzzzzzzz'");
  // "zzzzzzzzzzzz" would increment to 13 digits, and a 13-character LAST_ID is longer than an id.
  // Both give -1103.
  CMSdbTable t("ZEMTA");
  char id[kDbIdSize];
  EXPECT_EQ(kDbIdTooLong, t.NextId(&db_, "000000000011", "-1", id, nullptr, false));
  SqlExec(files_.common(), "UPDATE ZEMTATM_LASTID SET LAST_ID='zzzzzzzzzzzzz'");
  EXPECT_EQ(kDbIdTooLong, t.NextId(&db_, "000000000011", "-1", id, nullptr, false));
}

// With store set, the first call inserts the counter row and the second, finding it, updates it to
// the next id. Another column id gets its own row. An empty private id counts as not private.
TEST_F(IdTest, StoringCreatesThenAdvancesTheCounterRow) {
  CMSdbTable t("ZEMTA");
  char first[kDbIdSize], second[kDbIdSize], other[kDbIdSize];
  ASSERT_EQ(0, t.NextId(&db_, "000000000011", "-1", first, nullptr, true));
  ASSERT_EQ(0, t.NextId(&db_, "000000000011", "-1", second, nullptr, true));
  ASSERT_EQ(0, t.NextId(&db_, "000000000011", "3", other, "", true));
  EXPECT_STREQ("1j08d4ucvd69", first);
  EXPECT_STREQ("1j08d4ucvd6a", second);
  EXPECT_STREQ("1j08d4ucvd69", other);
  ASSERT_EQ(0, db_.Commit());
  EXPECT_EQ((Rows{{"000000000011", "-1", "1j08d4ucvd6a"}, {"000000000011", "3", "1j08d4ucvd69"}}),
            SqlRows(files_.common(), "SELECT * FROM ZEMTATM_LASTID ORDER BY COLUMN_ID"));

  // A private counter lives in the private file, with its owner.
  ASSERT_EQ(0, t.NextId(&db_, "000000000021", "-1", first, testutil::kSampleUser, true));
  ASSERT_EQ(0, t.NextId(&db_, "000000000021", "-1", second, testutil::kSampleUser, true));
  EXPECT_STREQ("1j08d4ucvd6a", second);
  ASSERT_EQ(0, db_.Commit());
  // The private id selects the TMPR_LASTID table, and is stored in the counter's row.
  EXPECT_EQ((Rows{{"000000000021", "-1", "1j08d4ucvd6a", testutil::kSampleUser}}),
            SqlRows(files_.priv(), "SELECT * FROM ZEMTATMPR_LASTID"));
}

// The table id is pasted quoted, so a single quote in it is stored as is. The column id is pasted
// bare, so anything but an integer is refused with -1109.
TEST_F(IdTest, CounterKeysAreQuotedOrChecked) {
  CMSdbTable t("ZEMTA");
  char id[kDbIdSize];
  ASSERT_EQ(0, t.NextId(&db_, "it's", "-1", id, nullptr, true));
  EXPECT_EQ(kDbBadKey, t.NextId(&db_, "000000000011", "-1 OR 1=1", id, nullptr, true));
  EXPECT_EQ(kDbBadKey, t.NextId(&db_, "000000000011", "1;", id, nullptr, false));
  EXPECT_EQ(kDbBadKey, t.SetLastId(&db_, "000000000011", "x", "1j08d4ucvd69", nullptr, false));
  EXPECT_EQ(kDbNoArg, t.NextId(&db_, "000000000011", "", id, nullptr, false));
  EXPECT_EQ(kDbNoArg, t.NextId(&db_, nullptr, "-1", id, nullptr, false));
  EXPECT_EQ(kDbNoArg, t.NextId(&db_, "000000000011", "-1", nullptr, nullptr, false));
  EXPECT_EQ(kDbNoArg, t.NextId(nullptr, "000000000011", "-1", id, nullptr, false));
  EXPECT_EQ(kDbNoArg, t.SetLastId(&db_, "", "-1", "x", nullptr, false));
  EXPECT_EQ(kDbNoArg, t.SetLastId(&db_, "000000000011", "-1", nullptr, nullptr, false));
  CMSdbTable noPrefix;
  EXPECT_EQ(kDbNotReady, noPrefix.SetLastId(&db_, "000000000011", "-1", "x", nullptr, false));
  ASSERT_EQ(0, db_.Commit());
  EXPECT_EQ((Rows{{"it's", "1j08d4ucvd69"}}), SqlRows(files_.common(), "SELECT TABLE_ID,LAST_ID FROM ZEMTATM_LASTID"));
}

// System counters are keyed by table kind alone. The kind is quoted, so "2'x" gets a row of its
// own.
TEST_F(IdTest, SystemCountersByKind) {
  CMSdbSysTable t("ZEMTA");
  char a[kDbIdSize], b[kDbIdSize], c[kDbIdSize];
  ASSERT_EQ(0, t.NextSysId(&db_, "2", a, true));
  ASSERT_EQ(0, t.NextSysId(&db_, "2", b, true));
  ASSERT_EQ(0, t.NextSysId(&db_, "2'x", c, true));
  EXPECT_STREQ("1j08d4ucvd69", a);
  EXPECT_STREQ("1j08d4ucvd6a", b);
  EXPECT_STREQ("1j08d4ucvd69", c);
  // Without store the counter is read but not written, so the id after the stored "1j08d4ucvd6a"
  // is issued and the row stays.
  ASSERT_EQ(0, t.NextSysId(&db_, "2", c, false));
  EXPECT_STREQ("1j08d4ucvd6b", c);
  ASSERT_EQ(0, db_.Commit());
  EXPECT_EQ((Rows{{"2", "1j08d4ucvd6a"}, {"2'x", "1j08d4ucvd69"}}),
            SqlRows(files_.common(), "SELECT * FROM ZEMTATM_LASTID_SYS ORDER BY TABLE_KIND"));
  EXPECT_EQ(kDbNoArg, t.NextSysId(&db_, "", a, true));
  EXPECT_EQ(kDbNoArg, t.SetSysLastId(&db_, "2", nullptr, true));
  CMSdbSysTable noPrefix;
  EXPECT_EQ(kDbNotReady, noPrefix.SetSysLastId(&db_, "2", "x", true));
}

// SelectMax loads SELECT MAX(column) FROM table with an optional WHERE. An empty table still gives
// one row, whose value reads as empty.
TEST_F(IdTest, SelectMaxReadsTheLargestValue) {
  CMSdbTable t("ZEMTA");
  t.SetTableName("ZEMTA_TBL000000000011");
  ASSERT_EQ(0, t.SelectMax(&db_, "AGE", nullptr));
  ASSERT_EQ(1, t.GetRowCount());
  const char* v = nullptr;
  ASSERT_EQ(0, t.GetValue(1, 0, &v));
  EXPECT_STREQ("", v);  // an empty table
  ASSERT_EQ("", SqlExec(files_.common(), "INSERT INTO ZEMTA_TBL000000000011 (ID, NAME, AGE) VALUES"
                                         " ('a','x',3),('b','x',9),('c','y',12)"));
  ASSERT_EQ(0, t.SelectMax(&db_, "AGE", "NAME='x'"));
  ASSERT_EQ(0, t.GetValue(1, 0, &v));
  EXPECT_STREQ("9", v);
  // A column text that is not a plain SQL name is refused with -1109 before any SQL is built.
  EXPECT_EQ(kDbBadKey, t.SelectMax(&db_, "AGE) FROM ZEMTATM_LASTID --", nullptr));
  EXPECT_EQ(kDbNoArg, t.SelectMax(&db_, "", nullptr));
  t.SetTableName("ZEMTATM_NOTHERE");
  // A missing table passes the name check but fails when the statement runs.
  EXPECT_EQ(kDbStatement, t.SelectMax(&db_, "AGE", nullptr));
  t.SetTableName("");
  EXPECT_EQ(kDbNotReady, t.SelectMax(&db_, "AGE", nullptr));
}

}  // namespace
