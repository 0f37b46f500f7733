/*
 * Tests growth, record copying, insertion and removal order, gap closing in RemoveAll, derived
 * FreeData hooks, re-initialising to zero capacity and Concat. Keys reads the keys back in order.
 */
#include "cmsbase/cmslist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmserr.h"

namespace {

std::vector<std::string> Keys(const CMSList& list) {
  std::vector<std::string> keys;
  for (int i = 0; i < list.Count(); ++i) {
    const char* key = nullptr;
    EXPECT_EQ(list.KeyAt(i, &key), 0);
    // Null keys show as "(null)" so they can still be compared as strings.
    keys.push_back(key ? key : "(null)");
  }
  return keys;
}

// A list whose blocks count their own frees, as a derived list that owns
// objects would.
class CountingList : public CMSList {
 public:
  // Virtual calls in the base destructor reach only CMSList::FreeData, so records are removed
  // here, where the counting override still runs.
  ~CountingList() override { RemoveAll(nullptr); }
  void FreeData(void* block) override {
    if (block) ++freed;
    CMSList::FreeData(block);
  }
  int freed = 0;
};

TEST(CMSListTest, GrowsByDoublingAndKeepsOrder) {
  CMSList list;
  // 129 texts overflow the 128 default slots once, doubling the array to 256.
  for (int i = 0; i < 129; ++i) ASSERT_EQ(list.AddText(std::to_string(i).c_str(), "v"), 0);
  EXPECT_EQ(list.Capacity(), 256);
  EXPECT_EQ(list.Count(), 129);
  for (int i = 0; i < 129; ++i) {
    const char* key = nullptr;
    ASSERT_EQ(list.KeyAt(i, &key), 0);
    EXPECT_EQ(std::string(key), std::to_string(i));
  }
}

TEST(CMSListTest, DataBlocks) {
  CMSList list;
  // Preset to a non-null value so that Find is seen to write null for a record without data.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(list.AddText("k", nullptr), 0);
  EXPECT_EQ(list.Find("k", &data), 1);
  EXPECT_EQ(data, nullptr);
  // Present data of length 0 asks AllocData for 0 bytes, which yields null.
  EXPECT_EQ(list.Add("z", "x", 0), kListNoMemory);  // no zero-size block
  EXPECT_EQ(list.Add("z", "x", -1), kListBadArg);
  EXPECT_EQ(list.Count(), 1);
  // No record has key "x", so nothing changes and the result is 0.
  EXPECT_EQ(list.UpdateAll("x", "y", 2), 0);
  EXPECT_EQ(list.UpdateAt("new", 4, 0), 0);
  EXPECT_EQ(list.Find("k", &data), 1);
  EXPECT_STREQ(static_cast<char*>(data), "new");
  EXPECT_EQ(list.UpdateAt("x", 2, 1), kListNoRecord);
  EXPECT_EQ(list.Find("k", nullptr), kListBadArg);
}

TEST(CMSListTest, InsertRemoveAndFind) {
  CMSList list;
  for (const char* k : {"a", "b", "a", "c", "a"}) ASSERT_EQ(list.AddText(k, k), 0);
  // Five records are held, so position 6 is one past the append position.
  EXPECT_EQ(list.InsertAt("x", nullptr, 0, list.Count() + 1), kListBadArg);
  EXPECT_EQ(list.InsertAt("first", nullptr, 0, 0), 0);
  // After the insert at 0 there are six records, and index 6 lies past the last.
  EXPECT_EQ(list.RemoveAt(list.Count()), kListNoRecord);
  EXPECT_EQ(list.RemoveAt(0), 0);
  // With "first" gone, the three "a" records go and b, c remain.
  EXPECT_EQ(list.RemoveAll("a"), 3);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(list.RemoveAll(nullptr), 2);
  EXPECT_EQ(list.Count(), 0);

  ASSERT_EQ(list.AddText("key", "1"), 0);
  void* data = nullptr;
  EXPECT_EQ(list.Find("KEY", &data), 0);
  EXPECT_EQ(list.FindNoCase("KEY", &data), 1);
  EXPECT_STREQ(static_cast<char*>(data), "1");
}

TEST(CMSListTest, RemoveAllClosesGapsInOrder) {
  // Gaps at the start, in runs and at the end.
  CMSList list;
  for (const char* k : {"x", "x", "1", "x", "2", "3", "x", "x", "4", "x"})
    ASSERT_EQ(list.AddText(k, nullptr), 0);
  EXPECT_EQ(list.RemoveAll("x"), 6);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"1", "2", "3", "4"}));
  // The new record lands right after "4", showing that the slots from count onward were left null.
  EXPECT_EQ(list.AddText("5", nullptr), 0);  // the slots after count are free
  EXPECT_EQ(Keys(list).back(), "5");
}

TEST(CMSListTest, DerivedFreeDataReleasesEveryBlock) {
  int freed = 0;
  {
    CountingList list;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(list.AddText("k", "v"), 0);
    EXPECT_EQ(list.RemoveAt(0), 0);
    EXPECT_EQ(list.freed, 1);
    // Clone builds a plain CMSList, so its frees never reach freed.
    CMSList* copy = list.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Count(), 4);
    delete copy;
    list.RemoveAll(nullptr);
    freed = list.freed;
  }
  // One free from RemoveAt and four from RemoveAll.
  EXPECT_EQ(freed, 5);
}

// Regression: a list re-initialised with capacity 0 wrote past its slots.
TEST(CMSListTest, GrowFromZeroCapacity) {
  struct ReinitList : CMSList {
    using CMSList::Init;
  } list;
  // With capacity 0 the first insert finds count equal to capacity and grows.
  list.Init(0);
  EXPECT_EQ(list.AddText("a", "1"), 0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_GT(list.Capacity(), 0);
}

TEST(CMSListTest, Concat) {
  CMSList list;
  EXPECT_EQ(list.Concat(nullptr, "b"), nullptr);
  // A null b counts as empty text.
  char* joined = static_cast<char*>(list.Concat("ab", nullptr));
  EXPECT_STREQ(joined, "ab");
  // Released with FreeData because Concat allocates through AllocData.
  list.FreeData(joined);
  joined = static_cast<char*>(list.Concat("ab", "cd"));
  EXPECT_STREQ(joined, "abcd");
  list.FreeData(joined);
}

}  // namespace
