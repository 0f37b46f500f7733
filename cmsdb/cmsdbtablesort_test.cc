// Sorting the grid and moving rows by their sequence column.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cmsbase/cmslist.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"
#include "testutil/dbtestutil.h"

namespace {

using Grid = std::vector<std::vector<std::string>>;
using testutil::Rows;
using testutil::SqlExec;
using testutil::SqlRows;

// The steps of Sort, which a table object keeps to itself.
class SortSteps : public CMSdbTable {
 public:
  using CMSdbTable::ChooseSortKey;
  using CMSdbTable::CompareValues;
  using CMSdbTable::FindPivot;
  using CMSdbTable::Partition;
};

// A table object over a grid loaded from a real file: row 0 names C0, C1, ...
class GridTest : public ::testing::Test {
 protected:
  // Every test needs the open connection; a failure stops the test here.
  void SetUp() override { ASSERT_EQ(0, files_.Open(&db_)); }

  // Loads rows (all of the same width) into t through a table of texts.
  void LoadGrid(CMSdbTable* t, const Grid& rows) {
    // An empty grid still gets a column C0, so the CREATE and the SELECT stay valid.
    size_t width = rows.empty() ? 1 : rows[0].size();
    // N records each row's place, so the select returns rows in insertion order; the whole script
    // runs as one transaction.
    std::string sql = "BEGIN; DROP TABLE IF EXISTS ZEMTATM_GRID; CREATE TABLE ZEMTATM_GRID (N INTEGER";
    for (size_t c = 0; c < width; ++c) sql += ", C" + std::to_string(c) + " TEXT";
    sql += ");";
    for (size_t r = 0; r < rows.size(); ++r) {
      sql += "INSERT INTO ZEMTATM_GRID VALUES (" + std::to_string(r);
      // Values are pasted between quotes unescaped, so the test values contain no single quote.
      for (const std::string& v : rows[r]) sql += ",'" + v + "'";
      sql += ");";
    }
    // SqlExec returns an empty string on success.
    ASSERT_EQ("", SqlExec(files_.common(), sql + "COMMIT;"));
    std::string select = "select ";
    for (size_t c = 0; c < width; ++c) select += (c ? ",C" : "C") + std::to_string(c);
    select += " from ZEMTATM_GRID order by N";
    ASSERT_EQ(0, t->SetSql(select.c_str()));
    // 0, 0 is no window: every row is loaded.
    ASSERT_EQ(0, t->Load(&db_, 0, 0));
  }

  static Grid GridRows(CMSdbTable* t) {
    Grid out;
    // Row 0 holds the column names and is left out.
    for (int r = 1; r <= t->GetLastRowIndex(); ++r) {
      std::vector<std::string> row;
      const char* v = nullptr;
      // Columns are read until GetValue fails past the last one.
      for (int c = 0; t->GetValue(r, c, &v) == 0; ++c) row.push_back(v);
      out.push_back(row);
    }
    return out;
  }

  static void FillSortOrder(CMSList* sortOrder, const std::vector<std::pair<const char*, const char*>>& entries) {
    // Keys are column numbers and values are kinds, both as text, the form ChooseSortKey parses.
    for (const auto& e : entries) EXPECT_EQ(sortOrder->AddText(e.first, e.second), 0);
  }

  testutil::DbFiles files_;
  CMSdbSqlite db_;
};

TEST_F(GridTest, SortsByKindsAndKeysInPriority) {
  // Column 0 holds mixed-case letters, column 1 numbers with an empty value and a non-number,
  // column 2 signed numbers and an empty value.
  const Grid rows = {{"b", "10", "3"}, {"a", "9", ""}, {"c", "", "-1"}, {"a", "10", "12"}, {"B", "x", "4"}};
  // Trace of the last case: column 1 as numbers gives "" first, then "x" as 0, then 9, 10, 10, and
  // the two 10s fall back to column 0, "a" before "b".
  struct Case {
    // In the case whose entries are passed over, "1 " and "2 " are still used since trailing
    // blanks parse; column 0 orders the rows and column 2 separates the two "a" rows.
    std::vector<std::pair<const char*, const char*>> sortOrder;
    std::vector<std::string> firstColumns;  // column 0 and 2 of the sorted rows
  } cases[] = {
      // Numbers descending: empty values last.
      {{{"2", "-2"}}, {"a12", "B4", "b3", "c-1", "a"}},
      {{{"2", "2"}}, {"a", "c-1", "b3", "B4", "a12"}},
      // Text compares bytes: upper case first.
      {{{"0", "1"}, {"2", "2"}}, {"B4", "a", "a12", "b3", "c-1"}},
      {{{"0", "-1"}, {"2", "-2"}}, {"c-1", "b3", "a12", "a", "B4"}},
      // Entries of another kind, column or form are passed over.
      {{{"1", "0"}, {"7", "1"}, {"x", "1"}, {"0", "1 "}, {"2 ", "2"}}, {"B4", "a", "a12", "b3", "c-1"}},
      {{{"-1", "1"}, {"0", "1"}, {"2", "-2"}}, {"B4", "a12", "a", "b3", "c-1"}},
      // "x" is a number of value 0, "" sorts before it.
      {{{"1", "2"}, {"0", "1"}}, {"c-1", "B4", "a", "a12", "b3"}},
  };
  // A fresh table per case, since Sort reorders the grid in place.
  for (const Case& c : cases) {
    CMSdbTable t;
    LoadGrid(&t, rows);
    CMSList sortOrder;
    FillSortOrder(&sortOrder, c.sortOrder);
    ASSERT_EQ(0, t.Sort(&sortOrder));
    std::vector<std::string> got;
    // Columns 0 and 2 together tell every row apart.
    for (const auto& r : GridRows(&t)) got.push_back(r[0] + r[2]);
    EXPECT_EQ(c.firstColumns, got) << c.sortOrder[0].first << " " << c.sortOrder[0].second;
  }
}

// Regression: a key list ending in an entry that names no column failed with
// -1099 as soon as two rows were equal, with the grid half sorted.
TEST_F(GridTest, TrailingUnusableEntriesDoNotFailTheSort) {
  CMSdbTable t;
  // Repeated values give equal rows, which bring the trailing entry naming column 9 into play.
  LoadGrid(&t, {{"b"}, {"a"}, {"b"}, {"a"}});
  CMSList sortOrder;
  FillSortOrder(&sortOrder, {{"0", "1"}, {"9", "1"}});
  ASSERT_EQ(0, t.Sort(&sortOrder));
  EXPECT_EQ((Grid{{"a"}, {"a"}, {"b"}, {"b"}}), GridRows(&t));
}

TEST_F(GridTest, NothingToSortOrNoUsableKey) {
  // SortSteps lets the test call ChooseSortKey on this table.
  SortSteps t;
  CMSList sortOrder;
  FillSortOrder(&sortOrder, {{"0", "1"}});
  // Sort returns before the key list is read.
  EXPECT_EQ(0, t.Sort(&sortOrder));  // no rows
  LoadGrid(&t, {{"b"}});
  EXPECT_EQ(0, t.Sort(nullptr));  // one row
  LoadGrid(&t, {{"b"}, {"a"}});
  // Two rows need a key, and a null list yields kDbNoArg.
  EXPECT_EQ(kDbNoArg, t.Sort(nullptr));
  CMSList unusable;
  // Column 1 is past the one-column grid and kind 3 is not a sort kind, so no entry is usable.
  FillSortOrder(&unusable, {{"1", "1"}, {"0", "3"}});
  EXPECT_EQ(kDbNoArg, t.Sort(&unusable));
  // A failed Sort leaves the rows in their loaded order.
  EXPECT_EQ((Grid{{"b"}, {"a"}}), GridRows(&t));
  int column = -1, kind = 0;
  EXPECT_EQ(1, t.ChooseSortKey(&unusable, 0, &column, &kind) == kDbNoArg ? 1 : 0);
  // The result is the index of the chosen entry, here the first.
  EXPECT_EQ(0, t.ChooseSortKey(&sortOrder, 0, &column, &kind));
  EXPECT_EQ(0, column);
  EXPECT_EQ(1, kind);
}

TEST_F(GridTest, AnyGridEndsOrderedByItsKeys) {
  // A fixed seed makes every round repeatable.
  std::mt19937 random(7);
  // Empty, signed, leading-zero, mixed-case and non-ASCII texts exercise both text and number
  // comparison.
  const char* texts[] = {"", "1", "2", "10", "-3", "a", "A", "ab", "\xE3\x81\x82", "07"};
  const char* kinds[] = {"1", "2", "-1", "-2"};
  for (int round = 0; round < 30; ++round) {
    // 1 to 40 rows of 3 columns each.
    Grid rows(1 + random() % 40, std::vector<std::string>(3));
    for (auto& r : rows) {
      for (auto& v : r) v = texts[random() % 10];
    }
    CMSdbTable t;
    LoadGrid(&t, rows);
    std::vector<std::pair<std::string, std::string>> keys;
    // Two keys, possibly on the same column, each with a random kind.
    for (int k = 0; k < 2; ++k) keys.emplace_back(std::to_string(random() % 3), kinds[random() % 4]);
    CMSList sortOrder;
    for (const auto& k : keys) EXPECT_EQ(sortOrder.AddText(k.first.c_str(), k.second.c_str()), 0);
    ASSERT_EQ(0, t.Sort(&sortOrder));
    Grid sorted = GridRows(&t);
    // The same rows, each at or after the one before it by the keys.
    Grid a = sorted, b = rows;
    // Sorted copies of both grids must match: the sort only reorders rows.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(b, a);
    for (size_t r = 1; r < sorted.size(); ++r) {
      for (const auto& k : keys) {
        int column = std::stoi(k.first);
        // Each adjacent pair must be in order by the first key, and only when equal under it is
        // the next key checked.
        int c = SortSteps::CompareValues(sorted[r - 1][column].c_str(), sorted[r][column].c_str(),
                                          std::stoi(k.second));
        ASSERT_LE(c, 0) << round << " row " << r;
        if (c < 0) break;
      }
    }
  }
}

TEST_F(GridTest, PivotAndPartitionOfARange) {
  SortSteps t;
  // Values 3, 3, 1, 4, 2 in rows 1 to 5.
  LoadGrid(&t, {{"3"}, {"3"}, {"1"}, {"4"}, {"2"}});
  const char* pivot = nullptr;
  EXPECT_EQ(2, t.FindPivot(0, 1, 5, kDbSortNumber, &pivot));  // the greater of "3","1" (row 2)
  EXPECT_STREQ("3", pivot);
  EXPECT_EQ(0, t.FindPivot(0, 1, 2, kDbSortNumber, &pivot));  // all equal
  // Trace: rows 1 and 5 swap, then rows 2 and 3, giving 2, 1, 3, 4, 3, and the scans cross at row
  // 3, the first row not below the pivot.
  int upper = t.Partition(0, 1, 5, kDbSortNumber, "3");
  EXPECT_EQ(3, upper);
  Grid rows = GridRows(&t);
  // Every row before upper is below 3 and every row from upper on is not.
  for (int r = 0; r < 5; ++r) EXPECT_EQ(r + 1 < upper, std::stoi(rows[r][0]) < 3) << r;
  // A range must start at row 1 or later.
  EXPECT_EQ(kDbRowRange, t.FindPivot(0, 0, 5, 1, &pivot));
  // and end at row 5, the last row, or earlier.
  EXPECT_EQ(kDbRowRange, t.Partition(0, 1, 6, 1, "3"));
}

class MoveTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    // The trigger records the ID of each row an UPDATE touches, so Updated shows which rows
    // MoveRows wrote.
    ASSERT_EQ("", SqlExec(files_.common(),
                          "CREATE TABLE ZEMTATM_SEQ (ID TEXT, SEQNO INTEGER, OWNER TEXT);"
                          "CREATE TABLE ZEMTATM_AUDIT (ID TEXT);"
                          "CREATE TRIGGER SEQ_AUDIT AFTER UPDATE ON ZEMTATM_SEQ"
                          " BEGIN INSERT INTO ZEMTATM_AUDIT VALUES (new.ID); END;"));
  }
  // Rows r1.. with sequence values seq, listed in that order.
  // listed: the sequence values the list gives (seq unless given).
  void Fill(CMSList* all, const std::vector<std::string>& seq, const std::vector<std::string>& listed = {}) {
    // Each Fill clears both tables, so a case sees only its own updates.
    std::string sql = "BEGIN; DELETE FROM ZEMTATM_SEQ; DELETE FROM ZEMTATM_AUDIT;";
    for (size_t i = 0; i < seq.size(); ++i) {
      std::string id = "r" + std::to_string(i + 1);
      // An empty sequence value becomes NULL in the table.
      sql += "INSERT INTO ZEMTATM_SEQ VALUES ('" + id + "'," + (seq[i].empty() ? "NULL" : seq[i]) + ",'me');";
      // Each entry's key is the row's WHERE condition and its value the sequence value MoveRows
      // hands out by position.
      EXPECT_EQ(0, all->AddText(("ID='" + id + "'").c_str(), (listed.empty() ? seq[i] : listed[i]).c_str()));
    }
    ASSERT_EQ("", SqlExec(files_.common(), sql + "COMMIT;"));
  }
  int Move(CMSList* all, const std::vector<int>& selectedRows, int offset, bool bare = true,
           const char* extra = nullptr) {
    CMSdbTable t;
    t.SetTableName("ZEMTATM_SEQ");
    CMSList selected;
    // Selected keys must equal the conditions Fill used as keys in the list of all rows.
    for (int r : selectedRows) EXPECT_EQ(selected.AddText(("ID='r" + std::to_string(r) + "'").c_str(), ""), 0);
    int rc = t.MoveRows(&db_, "SEQNO", all, &selected, offset, bare, extra);
    // The commit must succeed after every move, failed ones included.
    EXPECT_EQ(0, db_.Commit());
    return rc;
  }
  std::vector<std::string> Order() {
    std::vector<std::string> ids;
    // SQLite sorts NULL first; ID breaks ties.
    for (const auto& r : SqlRows(files_.common(), "SELECT ID FROM ZEMTATM_SEQ ORDER BY SEQNO, ID")) ids.push_back(r[0]);
    return ids;
  }
  std::vector<std::string> Updated() {
    std::vector<std::string> ids;
    for (const auto& r : SqlRows(files_.common(), "SELECT ID FROM ZEMTATM_AUDIT ORDER BY ID")) ids.push_back(r[0]);
    return ids;
  }
};

TEST_F(MoveTest, MovesSelectedRowsAndUpdatesOnlyThoseThatMove) {
  // With r4 selected and offset 9, the offset is cut to 3, r4's distance from the top, so every
  // row shifts and is written and the result is 0; with r2 and -9 it is cut to -2, r2 goes last,
  // r1 is not written and the result is 3.
  struct Case {
    std::vector<int> selected;
    int offset;
    int want;
    std::vector<std::string> order;
    std::vector<std::string> updated;
  } cases[] = {
      {{3}, 1, 1, {"r1", "r3", "r2", "r4"}, {"r2", "r3"}},
      {{2}, -1, 2, {"r1", "r3", "r2", "r4"}, {"r2", "r3"}},
      {{1}, 1, 0, {"r1", "r2", "r3", "r4"}, {}},
      {{4}, -3, 3, {"r1", "r2", "r3", "r4"}, {}},
      {{4}, 9, 0, {"r4", "r1", "r2", "r3"}, {"r1", "r2", "r3", "r4"}},
      {{2, 4}, 1, 0, {"r2", "r1", "r4", "r3"}, {"r1", "r2", "r3", "r4"}},
      {{1, 2}, -2, 3, {"r3", "r4", "r1", "r2"}, {"r1", "r2", "r3", "r4"}},
      {{2}, -9, 3, {"r1", "r3", "r4", "r2"}, {"r2", "r3", "r4"}},
  };
  // With r1 and offset 1 the offset becomes 0: nothing is written and the result is r1's position
  // 0.
  for (const Case& c : cases) {
    CMSList all;
    Fill(&all, {"10", "20", "30", "40"});
    // Moving up the result is the first new position written, moving down the last.
    EXPECT_EQ(c.want, Move(&all, c.selected, c.offset)) << c.selected[0] << " " << c.offset;
    EXPECT_EQ(c.order, Order()) << c.selected[0] << " " << c.offset;
    EXPECT_EQ(c.updated, Updated()) << c.selected[0] << " " << c.offset;
  }
}

TEST_F(MoveTest, SequenceValuesAndConditions) {
  // An empty sequence value is written NULL.
  CMSList all;
  Fill(&all, {"", "20"});
  // r2 takes the empty value of position 0 and is written NULL; r1 takes 20.
  EXPECT_EQ(0, Move(&all, {2}, 1));
  EXPECT_EQ((Rows{{"r1", "20"}, {"r2", "<null>"}}), SqlRows(files_.common(), "SELECT ID,SEQNO FROM ZEMTATM_SEQ ORDER BY ID"));
  // A bare value is pasted into the statement: only numbers are.
  CMSList bad;
  Fill(&bad, {"1", "2"}, {"1", "2; DROP TABLE ZEMTATM_SEQ"});
  // r2 moves up and is written "1"; r1 would then take the listed text of position 2, which is
  // refused.
  EXPECT_EQ(kDbBadKey, Move(&bad, {2}, 1));
  EXPECT_EQ("2", testutil::SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTATM_SEQ"));
  // Quoted values go in as literals (the column's affinity makes them numbers).
  CMSList quoted;
  Fill(&quoted, {"1", "2"});
  // false quotes each value.
  EXPECT_EQ(0, Move(&quoted, {2}, 1, false));
  EXPECT_EQ((Rows{{"r1", "2", "integer"}, {"r2", "1", "integer"}}),
            SqlRows(files_.common(), "SELECT ID,SEQNO,typeof(SEQNO) FROM ZEMTATM_SEQ ORDER BY ID"));
  // The extra condition limits every update; a row it excludes fails the move.
  CMSList mine;
  Fill(&mine, {"1", "2"});
  // The extra condition is joined to each row's condition with AND.
  EXPECT_EQ(0, Move(&mine, {2}, 1, true, "OWNER='me'"));
  CMSList theirs;
  Fill(&theirs, {"1", "2"});
  // No row has OWNER 'you', so the first update changes nothing and MoveRows stops with
  // kDbNoUpdate.
  EXPECT_EQ(kDbNoUpdate, Move(&theirs, {2}, 1, true, "OWNER='you'"));

  CMSdbTable t;
  CMSList selected;
  ASSERT_EQ(selected.AddText("ID='r1'", ""), 0);
  // The arguments are valid, so the missing table name is what is refused.
  EXPECT_EQ(kDbNotReady, t.MoveRows(&db_, "SEQNO", &all, &selected, 1, true, nullptr));
  t.SetTableName("ZEMTATM_SEQ");
  // Offset 0 is refused even though nothing would move.
  EXPECT_EQ(kDbNoArg, t.MoveRows(&db_, "SEQNO", &all, &selected, 0, true, nullptr));
  EXPECT_EQ(kDbNoArg, t.MoveRows(&db_, nullptr, &all, &selected, 1, true, nullptr));
  CMSList none;
  EXPECT_EQ(kDbNoArg, t.MoveRows(&db_, "SEQNO", &all, &none, 1, true, nullptr));
  EXPECT_EQ(kDbNoArg, t.MoveRows(nullptr, "SEQNO", &all, &selected, 1, true, nullptr));
}

// Any selection and offset places every row: moved rows keep their order
// among themselves, the others too, and no row moves further than asked.
TEST_F(MoveTest, AnySelectionKeepsTheOrderOfTheRest) {
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    // 2 to 7 rows, so ids r1 to r7 sort as text in number order.
    int n = 2 + random() % 6;
    std::vector<std::string> seq;
    // Distinct values 10, 20, and so on make ORDER BY SEQNO define the order.
    for (int i = 0; i < n; ++i) seq.push_back(std::to_string(10 * (i + 1)));
    std::vector<int> selected;
    for (int i = 1; i <= n; ++i) {
      if (random() % 3 == 0) selected.push_back(i);
    }
    // At least one row is selected.
    if (selected.empty()) selected.push_back(1 + random() % n);
    // Offsets run from -n to n; 0 would be refused, so it becomes 1.
    int offset = static_cast<int>(random() % (2 * n + 1)) - n;
    if (offset == 0) offset = 1;
    CMSList all;
    Fill(&all, seq);
    int rc = Move(&all, selected, offset);
    // A non-negative result is a position, not an error.
    ASSERT_GE(rc, 0) << round;
    std::vector<std::string> order = Order();
    ASSERT_EQ(static_cast<size_t>(n), order.size());
    std::vector<std::string> moved, rest;
    for (const std::string& id : order) {
      int r = std::stoi(id.substr(1));
      bool isSelected = std::find(selected.begin(), selected.end(), r) != selected.end();
      (isSelected ? moved : rest).push_back(id);
      // position is the index of id within order.
      int position = static_cast<int>(&id - &order[0]);
      if (isSelected) {
        // r - 1 is the row's place before the move.
        int shift = (r - 1) - position;  // > 0: towards the start
        EXPECT_TRUE(offset > 0 ? shift >= 0 && shift <= offset : shift <= 0 && shift >= offset) << round;
      }
    }
    // Within each group, ids must keep their original order.
    EXPECT_TRUE(std::is_sorted(moved.begin(), moved.end())) << round;
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end())) << round;
  }
}

}  // namespace
