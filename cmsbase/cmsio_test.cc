/*
 * Checks the setting objects against the contracts in their header: CMSioObj path joining and its
 * length limit, record order with repeated and case-sensitive keys, continuation of the last
 * record, and the paths that CMSioObjData, CMSioObjMessage and CMSioObjLocal derive from a
 * configuration. PathOf reports both the text GetPath left and its code. The fixture loads a fresh
 * configuration rooted in a temporary directory and releases it after each test, so no language or
 * directory carries over between tests.
 */
#include "cmsbase/cmsio.h"

#include <gtest/gtest.h>

#include <string>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "testutil/testutil.h"

namespace {

std::string PathOf(CMSio* object, int* rc) {
  // The buffer starts as "unchanged", so a failing GetPath shows whether it left out untouched.
  char path[kIoPathSize] = "unchanged";
  *rc = object->GetPath(path);
  return path;
}

TEST(CMSioObjTest, SetPathJoinsAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    const char* directory;
    int rc;
    const char* path;
  } cases[] = {
      {"f", "dir", 0, "dir/f"},
      {"f", "dir/", 0, "dir/f"},
      {"f", "", 0, "f"},
      {"f", nullptr, 0, "f"},
      {"f", "C:\\data", 0, "C:\\data/f"},  // only "/" counts as a trailing separator
  };
  for (const Case& c : cases) {
    CMSioObj obj;
    EXPECT_EQ(c.rc, obj.SetPath(c.name, c.directory)) << c.name << " in " << (c.directory ? c.directory : "(null)");
    int rc;
    EXPECT_EQ(c.path, PathOf(&obj, &rc));
    EXPECT_EQ(0, rc);
  }

  CMSioObj obj;
  ASSERT_EQ(0, obj.SetPath("keep", "old"));
  EXPECT_EQ(kIoBadArg, obj.SetPath(nullptr, "dir"));
  // dir + "/" + name is 1,024 characters: one too many for the buffer.
  std::string dir(1000, 'd');
  std::string name(23, 'n');
  EXPECT_EQ(kIoBadArg, obj.SetPath(name.c_str(), dir.c_str()));
  // Dropping one name character gives 1000 + 1 + 22 = 1023 characters, which fits with the NUL.
  EXPECT_EQ(0, obj.SetPath(name.substr(1).c_str(), dir.c_str()));
  int rc;
  EXPECT_EQ(1023u, PathOf(&obj, &rc).size());
  // With an empty directory nothing is joined: 1,024 name characters alone are too many, while
  // 1,023 fit.
  EXPECT_EQ(kIoBadArg, obj.SetPath(std::string(1024, 'x').c_str(), ""));
  EXPECT_EQ(1023u, PathOf(&obj, &rc).size()) << "a refused path leaves the old one";
  EXPECT_EQ(0, obj.SetPath(std::string(1023, 'x').c_str(), ""));
}

TEST(CMSioObjTest, GetPathWithoutPathIsMinus11) {
  CMSioObj obj;
  int rc;
  EXPECT_EQ("unchanged", PathOf(&obj, &rc));
  EXPECT_EQ(kIoNoPath, rc);
}

TEST(CMSioObjTest, RecordsKeepOrderAndRepeatsAndCompareKeysExactly) {
  CMSioObj obj;
  EXPECT_EQ(kIoNoRecord, obj.GetEntry(0, nullptr, nullptr));
  EXPECT_EQ(kIoNoRecord, obj.FindValue("a", nullptr));
  EXPECT_EQ(nullptr, obj.GetValue("a"));
  EXPECT_EQ(kIoBadArg, obj.PutValue(nullptr, "v"));
  ASSERT_EQ(0, obj.PutValue("a", "1"));
  // Records in order: "a", "A", "a" again, then "n" without value, so index 2 is the repeated "a".
  ASSERT_EQ(0, obj.PutValue("A", "2"));
  ASSERT_EQ(0, obj.PutValue("a", "3"));
  ASSERT_EQ(0, obj.PutValue("n", nullptr));

  const char* key = nullptr;
  const char* value = nullptr;
  ASSERT_EQ(0, obj.GetEntry(2, &key, &value));
  EXPECT_STREQ("a", key);
  EXPECT_STREQ("3", value);
  ASSERT_EQ(0, obj.GetEntry(3, &key, &value));
  EXPECT_EQ(nullptr, value);
  EXPECT_EQ(kIoNoRecord, obj.GetEntry(4, &key, &value));
  EXPECT_EQ(kIoNoRecord, obj.GetEntry(-1, &key, &value));

  // GetValue returns the first match, so "a" gives "1" although index 2 has the same key; "a "
  // with its trailing space matches nothing.
  EXPECT_STREQ("1", obj.GetValue("a"));
  EXPECT_STREQ("2", obj.GetValue("A"));
  EXPECT_EQ(nullptr, obj.GetValue("a "));

  const char** values = nullptr;
  EXPECT_EQ(2, obj.FindAll("a", &values));
  ASSERT_NE(nullptr, values);
  EXPECT_STREQ("1", values[0]);
  EXPECT_STREQ("3", values[1]);
  delete[] values;
  // The object's own address is a non-null marker that FindAll must leave in place when no record
  // matches.
  const char** untouched = reinterpret_cast<const char**>(&obj);
  EXPECT_EQ(0, obj.FindAll("zz", &untouched));
  EXPECT_EQ(reinterpret_cast<const char**>(&obj), untouched);
  EXPECT_EQ(kIoBadArg, obj.FindAll(nullptr, &values));
  EXPECT_EQ(kIoBadArg, obj.FindAll("a", nullptr));

  obj.ClearRecords();
  EXPECT_EQ(kIoNoRecord, obj.GetEntry(0, nullptr, nullptr));
  EXPECT_EQ(0, obj.PutValue("b", "again"));
}

TEST(CMSioObjTest, AppendToLastContinuesOnlyTheLastRecord) {
  CMSioObj obj;
  EXPECT_EQ(kIoNoLast, obj.AppendToLast("x"));
  ASSERT_EQ(0, obj.PutValue("a", "1"));
  ASSERT_EQ(0, obj.PutValue("b", "2"));
  EXPECT_EQ(0, obj.AppendToLast("\nmore"));
  EXPECT_EQ(0, obj.AppendToLast(""));
  EXPECT_STREQ("1", obj.GetValue("a"));
  EXPECT_STREQ("2\nmore", obj.GetValue("b"));
  ASSERT_EQ(0, obj.PutValue("n", nullptr));
  EXPECT_EQ(kIoNoMemory, obj.AppendToLast("x")) << "an absent value can't be continued";

  // The interface's own AppendToLast does nothing.
  struct Bare : CMSio {
    int GetPath(char*) override { return 0; }
    int PutValue(const char*, const char*) override { return 0; }
    int GetEntry(int, const char**, const char**) override { return kIoNoRecord; }
  } bare;
  // Bare overrides only the pure hooks, so this call reaches the interface's default AppendToLast.
  EXPECT_EQ(0, bare.AppendToLast("x"));
}

class CMSioObjDataTest : public ::testing::Test {
 protected:
  // The temporary directory is the program directory, so the base becomes it plus "/"; TearDown
  // deletes the configuration before the next test.
  void SetUp() override { ASSERT_EQ(0, CMSioObjApp::LoadConfig(dir_.path().c_str())); }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }
  testutil::TempDir dir_;
};

TEST_F(CMSioObjDataTest, DataObjectsRecomputeTheirPathInTheDataDirectory) {
  CMSioObjData data("settings");
  int rc;
  EXPECT_EQ(dir_.path() + "/zemtadata/settings", PathOf(&data, &rc));
  EXPECT_EQ(0, rc);

  CMSioObjData unnamed(nullptr);
  // A null file name becomes "", so GetPath fails with kErrNoName and leaves the buffer as it was.
  EXPECT_EQ("unchanged", PathOf(&unnamed, &rc));
  EXPECT_EQ(kErrNoName, rc);
  CMSString name;
  EXPECT_EQ(kErrNoName, unnamed.GetFileName(&name));
}

TEST_F(CMSioObjDataTest, MessageAndLocalObjectsUseTheLanguageDirectoryFixedAtConstruction) {
  CMSioObjMessage message;
  int rc;
  // The temporary directory has no "app" file, so the configuration keeps its default language
  // "ja".
  EXPECT_EQ(dir_.path() + "/zemtalocal/ja/message", PathOf(&message, &rc));
  EXPECT_EQ(0, rc);

  CMSioObjLocal local;
  // SetLang reaches only objects built afterwards: local keeps "ja", while english below gets
  // "en".
  ASSERT_EQ(0, CMSioObjApp::SetLang("en"));
  EXPECT_EQ(dir_.path() + "/zemtalocal/ja/", PathOf(&local, &rc)) << "an unnamed local file still has a path";
  EXPECT_EQ(0, local.SetName("com"));
  EXPECT_EQ(dir_.path() + "/zemtalocal/ja/com", PathOf(&local, &rc));
  CMSioObjLocal english;
  EXPECT_EQ(0, english.SetName("version"));
  EXPECT_EQ(dir_.path() + "/zemtalocal/en/version", PathOf(&english, &rc));

  EXPECT_EQ(kErrNoArg, local.SetName(nullptr));
  // 63 characters is the longest name accepted; the 64-character one is refused and the
  // 63-character name stays.
  EXPECT_EQ(0, local.SetName(std::string(63, 'n').c_str()));
  EXPECT_EQ(kIoBadArg, local.SetName(std::string(64, 'm').c_str()));
  EXPECT_EQ(dir_.path() + "/zemtalocal/ja/" + std::string(63, 'n'), PathOf(&local, &rc))
      << "a name that does not fit leaves the old one";
}

TEST(CMSioObjMessageTest, WithoutConfigurationTheDirectoryIsRelative) {
  // No fixture here: without a configuration there is neither base nor language, so the resource
  // path is relative.
  CMSioObjApp::ReleaseConfig();
  CMSioObjMessage message;
  int rc;
  EXPECT_EQ("zemtalocal/message", PathOf(&message, &rc));
  CMSioObjData data("x");
  EXPECT_EQ("x", PathOf(&data, &rc)) << "no data directory: the bare name";
}

}  // namespace
