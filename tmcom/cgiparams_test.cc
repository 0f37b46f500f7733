// The parameter arrays on sets as the decoder makes them (strings in one
// block for a URL-encoded request, upload entries with files) and the query
// merge against the sequential cgiSetParam it replaces.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tmcom/cgiparse.h"
#include "tmcom/tmerr.h"
#include "testutil/testutil.h"

namespace {

using testutil::ScopedEnv;
using testutil::ListDir;
using testutil::TempDir;

// A parameter set decoded from a query string, released at the end.
struct DecodedQuery {
  explicit DecodedQuery(const char* query) {
    ScopedEnv method("REQUEST_METHOD", "GET");
    ScopedEnv text("QUERY_STRING", query);
    set.count = cgiParseInput(&set.names, &set.values, nullptr, nullptr, "/nonexistent/");
  }
  ~DecodedQuery() { cgiFreeParams(set.count, set.names, set.values, set.fileNames, set.contentTypes); }
  CgiParamSet set = {0, nullptr, nullptr, nullptr, nullptr};
};

std::vector<std::string> Names(const CgiParamSet& set) {
  return std::vector<std::string>(set.names, set.names + set.count);
}

std::vector<std::string> Values(const CgiParamSet& set) {
  return std::vector<std::string>(set.values, set.values + set.count);
}

// The strings of a URL-encoded request share one block: replacing, adding
// and releasing must treat each as its own string (the sanitizer build
// catches a free() of a pointer into the block).
TEST(CgiDecodedSet, StringsInOneBlockTakeEveryChange) {
  DecodedQuery first("a=12345&flag&&b=x%3Dy&c=");
  DecodedQuery second("p=1&flag");
  ASSERT_EQ(first.set.count, 5);
  ASSERT_EQ(second.set.count, 2);
  CgiParamSet& set = first.set;

  char* const reused = set.values[0];
  EXPECT_EQ(cgiSetParam("A", "99", &set, false), 0);  // shorter: written over the old value
  EXPECT_EQ(set.values[0], reused);
  EXPECT_EQ(cgiSetParam("flag", "on", &set, false), 0);  // was "" (its name's NUL): a new copy
  EXPECT_EQ(cgiSetParam("", "empty name", &set, false), 0);
  EXPECT_EQ(cgiSetParam("b", "longer than before", &set, false), 0);
  EXPECT_EQ(cgiAddParam("flag", "again", &set, true), 0);
  EXPECT_EQ(Names(set), (std::vector<std::string>{"a", "flag", "", "b", "c", "flag"}));
  EXPECT_EQ(Values(set), (std::vector<std::string>{"99", "on", "empty name", "longer than before", "", "again"}));
  EXPECT_EQ(Values(second.set), (std::vector<std::string>{"1", ""}));

  // Sets released in any order, and a set never handed out.
  cgiFreeParams(second.set.count, second.set.names, second.set.values, nullptr, nullptr);
  second.set = {0, nullptr, nullptr, nullptr, nullptr};
  ScopedEnv method("REQUEST_METHOD", "GET");
  ScopedEnv text("QUERY_STRING", "x=1&y=2");
  EXPECT_EQ(cgiParseInput(nullptr, nullptr, nullptr, nullptr, "/nonexistent/"), 2);
}

// ------------------------------------------------------------------ merge

// A set as the decoder makes it; upload entries own files in dir.
struct SetPlan {
  struct Entry {
    std::string name, value;
    bool upload = false;
  };
  std::vector<Entry> entries;
  bool multipart = false;
};

CgiParamSet Build(const SetPlan& plan, const std::string& dir) {
  const size_t n = plan.entries.size();
  CgiParamSet set = {static_cast<int>(n), nullptr, nullptr, nullptr, nullptr};
  set.names = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
  set.values = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
  if (plan.multipart) {
    set.fileNames = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
    set.contentTypes = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
  }
  for (size_t i = 0; i < n; ++i) {
    const SetPlan::Entry& e = plan.entries[i];
    set.names[i] = strdup(e.name.c_str());
    if (e.upload) {
      const std::string path = dir + "/tmp" + std::to_string(i + 1);
      testutil::WriteFile(path, e.value);
      set.values[i] = strdup(path.c_str());
      set.fileNames[i] = strdup(("file" + std::to_string(i)).c_str());
      set.contentTypes[i] = strdup("text/plain");
    } else {
      set.values[i] = strdup(e.value.c_str());
      if (plan.multipart) set.fileNames[i] = set.contentTypes[i] = nullptr;
    }
  }
  return set;
}

// Everything observable of a set, with the upload directory cut off the
// paths so that sets in two directories compare.
std::string Describe(const CgiParamSet& set, const std::string& dir) {
  std::string out = std::to_string(set.count) + (set.fileNames ? " multipart\n" : "\n");
  for (int i = 0; i < set.count; ++i) {
    std::string value = set.values[i];
    if (value.compare(0, dir.size(), dir) == 0) value = "DIR" + value.substr(dir.size());
    out += std::string(set.names[i]) + "=" + value;
    if (set.fileNames && set.fileNames[i]) out += " file=" + std::string(set.fileNames[i]);
    if (set.contentTypes && set.contentTypes[i]) out += " type=" + std::string(set.contentTypes[i]);
    out += "\n";
  }
  return out;
}

TEST(CgiMergeParams, SameAsSetParamInOrder) {
  // Names repeat, differ in case only, are new, empty or absent; values get
  // shorter (the buffer is reused) and longer; uploads lose their files.
  const char* const pool[] = {"a", "A", "b", "B", "cmd", "CMD", "Cmd", "x", "xY", "Xy", "", "zz", "new", "NEW",
                              "\xC3\xA4", "\xC3\x84"};
  const int poolSize = static_cast<int>(sizeof pool / sizeof pool[0]);
  std::mt19937 rng(2024);
  auto text = [&](int maxLength) {
    std::string s(rng() % static_cast<unsigned>(maxLength + 1), 'v');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  };
  TempDir sequentialDir, mergedDir;
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    SetPlan plan;
    plan.multipart = round % 4 != 0;
    const int entries = static_cast<int>(rng() % 25);
    for (int i = 0; i < entries; ++i) {
      plan.entries.push_back({pool[rng() % 12], text(10), plan.multipart && rng() % 3 == 0});
    }
    std::vector<std::string> queryNames, queryValues;
    const int queries = static_cast<int>(rng() % 20);
    for (int j = 0; j < queries; ++j) {
      queryNames.push_back(pool[rng() % poolSize]);
      queryValues.push_back(text(12));
    }
    std::vector<char*> names, values;
    for (std::string& s : queryNames) names.push_back(s.data());
    for (std::string& s : queryValues) values.push_back(s.data());
    if (queries > 2 && round % 50 == 0) names[queries / 2] = nullptr;  // fails there, the same way
    if (queries > 0 && round % 7 == 0) values[0] = nullptr;             // counts as ""

    CgiParamSet sequential = Build(plan, sequentialDir.path());
    CgiParamSet merged = Build(plan, mergedDir.path());
    int sequentialRc = 0;
    for (int j = 0; j < queries && sequentialRc == 0; ++j) {
      sequentialRc = cgiSetParam(names[j], values[j], &sequential, true);
    }
    const int mergedRc = cgiMergeParams(queries, names.data(), values.data(), &merged);
    EXPECT_EQ(mergedRc, sequentialRc);
    EXPECT_EQ(Describe(merged, mergedDir.path()), Describe(sequential, sequentialDir.path()));
    EXPECT_EQ(ListDir(mergedDir.path()), ListDir(sequentialDir.path()));
    cgiFreeParams(sequential.count, sequential.names, sequential.values, sequential.fileNames,
                  sequential.contentTypes);
    cgiFreeParams(merged.count, merged.names, merged.values, merged.fileNames, merged.contentTypes);
    ASSERT_EQ(ListDir(mergedDir.path()), std::vector<std::string>{});
  }
}

TEST(CgiMergeParams, DecodedSetsAndArguments) {
  // Into a URL-encoded set (strings in one block), from a decoded query.
  DecodedQuery form("cmd=&Xml=a.xml&flag&pg=1");
  DecodedQuery query("CMD=save&xml=b&flag=1&new=2&NEW=3&cmd=again");
  ASSERT_EQ(cgiMergeParams(query.set.count, query.set.names, query.set.values, &form.set), 0);
  EXPECT_EQ(Names(form.set), (std::vector<std::string>{"cmd", "Xml", "flag", "pg", "new"}));
  EXPECT_EQ(Values(form.set), (std::vector<std::string>{"again", "b", "1", "1", "3"}));

  char* name = const_cast<char*>("a");
  EXPECT_EQ(cgiMergeParams(0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(cgiMergeParams(1, &name, nullptr, nullptr), kCgiParamBadArg);
  EXPECT_EQ(cgiMergeParams(1, nullptr, nullptr, &form.set), kCgiParamBadArg);
  EXPECT_EQ(cgiMergeParams(1, &name, nullptr, &form.set), 0);  // no values: ""
  EXPECT_EQ(Values(form.set).back(), "");
}

}  // namespace
