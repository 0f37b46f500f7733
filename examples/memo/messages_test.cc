// Every code the example program can show its user has a message in both
// languages of the sample installation (sample/zemtalocal/<lang>/message,
// "code=K,text"). The codes are read from the headers that name them, so a
// code added anywhere below without its messages fails here. Which codes can
// reach the user, and why:
//   - cmsbase/cmserr.h, every negative code. The framework codes are the
//     answers of the steps; the small codes of the foundation pass unchanged
//     through Initialize (reading the configuration and language files) and
//     AuthenticateUser (the current user's record and lock log). Left out:
//     the XML result writer's (kXml*): OutputError ignores its result.
//   - cmsdb/cmsdberr.h, every code: the screens hand the layer's codes on,
//     and the layer keeps some as the last database error, which the error
//     output prefers.
//   - tmcom/tmerr.h, the page renderer's (kRender*): a screen hands on what
//     setting its template answers. The other modules' codes are mapped by
//     their callers: the decoder's by ParseInput, the code conversions' and
//     the template engine's by the screens and SendXmlFile.
//   - examples/memo/cmsappmemo.h, the program's own (kMemo*), the positive
//     ones too: they are messages for the user.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace {

struct Code {
  std::string name;
  int value;
  std::string header;
};

// The "constexpr int kName = value;" constants of a header of the source tree.
std::vector<Code> ConstantsOf(const std::string& header) {
  std::vector<Code> codes;
  const std::string text = testutil::ReadFile(testutil::SourceDir() + "/" + header);
  EXPECT_FALSE(text.empty()) << header;
  static const std::regex kConstant(R"(constexpr\s+int\s+(k\w+)\s*=\s*(-?\d+)\s*;)");
  for (std::sregex_iterator i(text.begin(), text.end(), kConstant), end; i != end; ++i) {
    codes.push_back({(*i)[1].str(), std::stoi((*i)[2].str()), header});
  }
  return codes;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<Code> ShownCodes() {
  std::vector<Code> shown;
  for (const Code& c : ConstantsOf("cmsbase/cmserr.h")) {
    if (c.value < 0 && !StartsWith(c.name, "kXml")) shown.push_back(c);
  }
  for (const Code& c : ConstantsOf("cmsdb/cmsdberr.h")) shown.push_back(c);
  for (const Code& c : ConstantsOf("tmcom/tmerr.h")) {
    if (StartsWith(c.name, "kRender")) shown.push_back(c);
  }
  for (const Code& c : ConstantsOf("examples/memo/cmsappmemo.h")) {
    if (StartsWith(c.name, "kMemo")) shown.push_back(c);
  }
  return shown;
}

// The entries of a message file: code -> "K,text".
std::map<std::string, std::string> MessagesOf(const std::string& lang) {
  const std::string path = testutil::SourceDir() + "/sample/zemtalocal/" + lang + "/message";
  std::istringstream in(testutil::ReadFile(path));
  std::map<std::string, std::string> messages;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const size_t equals = line.find('=');
    EXPECT_NE(equals, std::string::npos) << path << ": " << line;
    if (equals == std::string::npos) continue;
    EXPECT_EQ(messages.count(line.substr(0, equals)), 0u) << path << ": twice: " << line;
    messages[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return messages;
}

TEST(SampleMessages, EveryCodeTheUserCanMeetHasAMessageInBothLanguages) {
  const std::vector<Code> shown = ShownCodes();
  // The headers were found and read: a few codes every program answers.
  std::set<int> values;
  for (const Code& c : shown) values.insert(c.value);
  for (int known : {-10011, -10040, -1006, -1010, -55, 30001, -30010}) EXPECT_EQ(values.count(known), 1u) << known;
  for (const char* lang : {"ja", "en"}) {
    const std::map<std::string, std::string> messages = MessagesOf(lang);
    for (const Code& c : shown) {
      auto entry = messages.find(std::to_string(c.value));
      if (entry == messages.end()) {
        ADD_FAILURE() << lang << ": no message for " << c.value << " (" << c.name << ", " << c.header << ")";
        continue;
      }
      // "K,text": the kind letter chooses the page, the text is what it says.
      const std::string& value = entry->second;
      EXPECT_TRUE(value.size() > 2 && value[1] == ',') << lang << " " << c.value << ": " << value;
    }
  }
}

// Both files answer the same codes, so no language falls back to a bare
// number where the other has words.
TEST(SampleMessages, BothLanguagesHaveTheSameCodes) {
  std::set<std::string> ja, en;
  for (const auto& m : MessagesOf("ja")) ja.insert(m.first);
  for (const auto& m : MessagesOf("en")) en.insert(m.first);
  EXPECT_EQ(ja, en);
}

// Regression: a full disk was said as a failed commit, a bare "-1006" or a
// form that could not be decoded.
TEST(SampleMessages, AFullDiskIsSaidAsSuch) {
  EXPECT_EQ(MessagesOf("en")["-10040"], "E,The server's disk is full; nothing was changed.");
  EXPECT_EQ(MessagesOf("ja")["-10040"], "E,サーバーのディスクがいっぱいです。何も変更されていません。");
}

}  // namespace
