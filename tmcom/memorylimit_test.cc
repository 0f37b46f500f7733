// The request decoder and the template engine under an address-space limit:
// running out of memory must give each one's own code, never abort the
// process (the client would get no answer at all).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testutil/testutil.h"
#include "tmcom/cgiparse.h"
#include "tmcom/comcgiconv.h"
#include "tmcom/tmerr.h"

namespace {

constexpr size_t kChildRoom = 64u << 20;  // what the child may map beyond its start
constexpr size_t kBigInput = 100u << 20;  // more than that

// Runs the decoder in a limited child with body on standard input.
int DecodeUnderLimit(const testutil::TempDir& dir, const std::string& contentType,
                     const std::string& body) {
  std::string bodyPath = dir / "body";
  testutil::WriteFile(bodyPath, body);
  testutil::ScopedEnv method("REQUEST_METHOD", "POST");
  testutil::ScopedEnv type("CONTENT_TYPE", contentType.c_str());
  testutil::ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()).c_str());
  std::string uploads = dir / "up/";
  return testutil::RunWithAddressLimit(kChildRoom, [&] {
    int in = open(bodyPath.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) return 200;
    char** names = nullptr;
    char** values = nullptr;
    char** files = nullptr;
    char** types = nullptr;
    int n = cgiParseInput(&names, &values, &files, &types, uploads.c_str());
    return n < 0 ? -n : 100;
  });
}

TEST(MemoryLimitTest, DecoderAnswersOutOfMemory) {
  if (testutil::kUnderSanitizer) GTEST_SKIP() << "address-space limits do not work with ASan";
  testutil::TempDir dir;
  struct Case {
    const char* what;
    std::string contentType;
    std::string body;
    int code;
  } cases[] = {
      {"url-encoded body", "application/x-www-form-urlencoded", std::string(kBigInput, '&'),
       kCgiNoMemory},
      {"multipart field", "multipart/form-data; boundary=B",
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + std::string(kBigInput, 'x') +
           "\r\n--B--\r\n",
       kCgiMultipart},
  };
  for (const Case& c : cases) {
    int status = DecodeUnderLimit(dir, c.contentType, c.body);
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), -c.code) << c.what;
  }
  // Nothing of the failed decodes is left behind.
  EXPECT_FALSE(testutil::Exists(dir / "up/tmp1." + std::to_string(getpid())));
}

TEST(MemoryLimitTest, TemplateEngineAnswersOutOfMemory) {
  if (testutil::kUnderSanitizer) GTEST_SKIP() << "address-space limits do not work with ASan";
  testutil::TempDir dir;
  std::string path = dir / "page.html";
  testutil::WriteFile(path, "<p>$v$</p>\n");
  // Escaping a value of ampersands makes it five times longer. Out of memory
  // inside a handler is one of the engine's "any other failure" cases.
  std::string value(kBigInput / 2, '&');
  int status = testutil::RunWithAddressLimit(kChildRoom, [&] {
    if (!freopen("/dev/null", "w", stdout)) return 200;
    const char* names[] = {"v"};
    const char* values[] = {value.c_str()};
    int verbatim[] = {0};
    int rc = OutputTemplateFile(path.c_str(), names, values, verbatim, 1, -1, -1, nullptr);
    return rc < 0 ? -rc : 100;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), -kTplFailed);
}

}  // namespace
