/*
 * Tests the request decoder through its public functions: URL-encoded queries and bodies,
 * multipart bodies with uploads and limits, cookies, the text helpers and the parameter set
 * operations. Each decode runs through RunDecoder, which copies the result into Decoded and Param
 * values, releases the arrays with cgiFreeParams and then expects the upload directory to be
 * empty. Environment variables are set per case with ScopedEnv, and standard input comes either
 * from StdinFeed or from StdinPipe, a forked writer that sends the body in fixed-size chunks.
 * Comparing a whole read with chunked reads shows that line splitting does not depend on how the
 * input arrives. The memory test decodes in a forked child under an address-space limit, so a
 * decoder that needs too much memory fails only that child.
 */
#include "tmcom/cgiparse.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tmcom/cgiupload.h"
#include "tmcom/tmerr.h"
#include "testutil/testutil.h"

namespace {

using testutil::ScopedEnv;
using testutil::ListDir;
using testutil::StdinFeed;

// Descriptor 0 is a pipe fed by a child process that writes chunk bytes at a
// time, so every read of the decoder sees a short count.
class StdinPipe {
 public:
  // The pipe is made before fork so the child inherits the write end; the child writes chunk bytes
  // per call and leaves through _exit, which skips the test process's atexit handlers and stdio
  // flushing that a normal exit in the copy would run.
  StdinPipe(const std::string& data, size_t chunk) {
    int fds[2];
    if (pipe(fds) != 0) abort();
    writer_ = fork();
    if (writer_ == 0) {
      // With the read end closed here as well, the parent's read end is the only reader, so once
      // the parent gives it up a pending write fails or SIGPIPE ends the child instead of leaving
      // it blocked.
      close(fds[0]);
      for (size_t done = 0; done < data.size();) {
        size_t n = std::min(chunk, data.size() - done);
        ssize_t w = write(fds[1], data.data() + done, n);
        // A write that fails or returns 0 means no reader is left, which happens when the decoder
        // stopped before the end of the body.
        if (w <= 0) _exit(1);
        done += static_cast<size_t>(w);
      }
      _exit(0);
    }
    // The parent must drop its copy of the write end, or the decoder's reads would never see end
    // of input after the child has written everything.
    close(fds[1]);
    // The original standard input is kept so the destructor can put it back on descriptor 0.
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
  }
  // Restoring descriptor 0 first closes the pipe's last read end; waiting first could hang when
  // the child is still blocked writing data the decoder never read.
  ~StdinPipe() {
    dup2(saved_, 0);  // closes the read end, so a writer still waiting ends
    close(saved_);
    int status = 0;
    waitpid(writer_, &status, 0);
  }

 private:
  pid_t writer_ = -1;
  int saved_ = -1;
};

// One decoded entry copied out of the arrays; upload and hasType record whether fileNames[i] and
// contentTypes[i] were non-null, so an absent entry and an empty string stay distinguishable.
struct Param {
  std::string name, value;
  bool upload = false;
  std::string fileName;
  bool hasType = false;
  std::string contentType;
  std::string content;  // the upload file's bytes
};

// rc is what cgiParseInput returned: the entry count, or a negative code, in which case params
// stays empty.
struct Decoded {
  int rc = 0;
  bool multipartArrays = false;  // file name and content type arrays given
  std::vector<Param> params;
};

// Compares every field, including the upload file's bytes, so a chunked decode can be checked
// against a whole one entry by entry.
bool operator==(const Param& a, const Param& b) {
  return a.name == b.name && a.value == b.value && a.upload == b.upload &&
         a.fileName == b.fileName && a.hasType == b.hasType &&
         a.contentType == b.contentType && a.content == b.content;
}

// Runs cgiParseInput on whatever descriptor 0 holds, copies the result out,
// releases it and checks that releasing removed every upload file.
Decoded RunDecoder(const std::string& uploadDir) {
  // The arrays start null so the failure check below can tell whether the decoder set them.
  char** names = nullptr;
  char** values = nullptr;
  char** fileNames = nullptr;
  char** contentTypes = nullptr;
  Decoded d;
  d.rc = cgiParseInput(&names, &values, &fileNames, &contentTypes, uploadDir.c_str());
  // cgiParseInput fills fileNames only for a multipart body, so this records which kind of body
  // was decoded.
  d.multipartArrays = fileNames != nullptr;
  // The loop body never runs for a count of 0 or a negative code.
  for (int i = 0; i < d.rc; ++i) {
    Param p;
    p.name = names[i];
    p.value = values[i];
    if (fileNames != nullptr && fileNames[i] != nullptr) {
      p.upload = true;
      p.fileName = fileNames[i];
      // The upload's bytes must be read now: cgiFreeParams below deletes the file named by
      // values[i].
      p.content = testutil::ReadFile(values[i]);
      EXPECT_TRUE(testutil::Exists(values[i])) << values[i];
    }
    if (contentTypes != nullptr && contentTypes[i] != nullptr) {
      p.hasType = true;
      p.contentType = contentTypes[i];
    }
    d.params.push_back(p);
  }
  // On failure the header promises null outputs; a leftover pointer here would mean a partly built
  // set escaped.
  if (d.rc < 0) {
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(values, nullptr);
  }
  // A negative code is clamped to 0, since cgiFreeParams takes a count; null arrays are accepted.
  cgiFreeParams(d.rc > 0 ? d.rc : 0, names, values, fileNames, contentTypes);
  // Holds for success and failure alike: releasing the set must have deleted every upload file.
  EXPECT_TRUE(ListDir(uploadDir).empty()) << "upload files left behind";
  return d;
}

// ------------------------------------------------------------------ URL-encoded

struct UrlCase {
  // The QUERY_STRING to decode.
  const char* query;
  // The expected names and values, in the order the decoder must return them.
  std::vector<std::pair<std::string, std::string>> expected;
};

// Each case is decoded on its own with GET. "x%3Dy=2" shows the pair is unescaped before the
// split, so the first "=" is the decoded one: name "x", value "y=2". "a=%00b" gives "" because the
// decoded NUL ends the value string.
TEST(CgiParseUrlEncoded, QueryStrings) {
  const UrlCase cases[] = {
      {"a=1&b=%41+B", {{"a", "1"}, {"b", "A B"}}},
      {"a=1&", {{"a", "1"}}},
      {"&a=1", {{"", ""}, {"a", "1"}}},
      {"a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
      {"x%3Dy=2", {{"x", "y=2"}}},  // decoded before the split at "="
      {"a=b=c", {{"a", "b=c"}}},
      {"flag", {{"flag", ""}}},
      {"=v", {{"", "v"}}},
      {"a=x++%0D%0A", {{"a", "x"}}},                     // trailing blanks and CR LF go
      {"a=%E3%80%80%E3%80%80", {{"a", ""}}},             // ideographic spaces only
      {"a=%E3%80%80x", {{"a", "\xE3\x80\x80x"}}},
      {"a+b+=1", {{"a b ", "1"}}},                       // names are not trimmed
      {"n%E3%81%82=%FF", {{"n\xE3\x81\x82", "\xFF"}}},   // bytes above 0x7F
      {"a=%", {{"a", "%"}}},                             // "%" at the very end
      {"a=%4", {{"a", "%4"}}},
      {"a=%4&b=%", {{"a", "%4"}, {"b", "%"}}},
      {"a=%00b&c=1", {{"a", ""}, {"c", "1"}}},           // a NUL ends the value
      {"a=%zz", {{"a", std::string(1, static_cast<char>(cgiHexByte("zz")))}}},
  };
  // URL-encoded requests make no upload files, but RunDecoder still checks that the directory
  // stays empty.
  testutil::TempDir dir;
  ScopedEnv method("REQUEST_METHOD", "GET");
  for (const UrlCase& c : cases) {
    // Declared inside the loop, so QUERY_STRING is restored at the end of every case.
    ScopedEnv query("QUERY_STRING", c.query);
    Decoded d = RunDecoder(dir.path() + "/");
    // ASSERT rather than EXPECT: the index loop below would read past params if the counts
    // differed.
    ASSERT_EQ(d.rc, static_cast<int>(c.expected.size())) << c.query;
    EXPECT_FALSE(d.multipartArrays);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(d.params[i].name, c.expected[i].first) << c.query;
      EXPECT_EQ(d.params[i].value, c.expected[i].second) << c.query;
    }
  }
}

// Both a null method and lowercase "get" or "post" decode nothing, so the method is matched with
// its case; GET with an empty or absent query string also gives 0.
TEST(CgiParseUrlEncoded, MethodsWithoutParameters) {
  testutil::TempDir dir;
  struct {
    const char* method;
    const char* query;
  } cases[] = {{nullptr, "a=1"}, {"post", "a=1"}, {"HEAD", "a=1"}, {"get", "a=1"},
               {"GET", ""},      {"GET", nullptr}};
  for (const auto& c : cases) {
    ScopedEnv method("REQUEST_METHOD", c.method);
    ScopedEnv query("QUERY_STRING", c.query);
    EXPECT_EQ(RunDecoder(dir.path() + "/").rc, 0) << (c.method ? c.method : "(none)");
  }
}

// Each case sets CONTENT_LENGTH against a body on standard input. "5" over "a=1&b=2" reads
// "a=1&b", still two entries (b with an empty value); "7xyz" counts as 7. A short body gives
// kCgiShortRead at or below kCgiSmallBody (2,048) and kCgiBodyEnded above it.
TEST(CgiParseUrlEncoded, PostBodies) {
  testutil::TempDir dir;
  ScopedEnv method("REQUEST_METHOD", "POST");
  ScopedEnv type("CONTENT_TYPE", "application/x-www-form-urlencoded");
  // 2 + 3,000 + 4 = 3,006 bytes, above kCgiSmallBody, so the large-body path is taken.
  const std::string big = "a=" + std::string(3000, 'x') + "&b=2";  // over 2,048 bytes
  struct {
    const char* length;
    std::string body;
    int rc;
  } cases[] = {
      {"7", "a=1&b=2", 2},
      {"5", "a=1&b=2", 2},           // only 5 bytes are read: "a=1&b"
      {"7xyz", "a=1&b=2", 2},        // leading digits count, as atoi reads them
      {nullptr, "a=1", kCgiNoLength},
      {"", "a=1", kCgiNoLength},
      {"0", "a=1", kCgiNoLength},
      {"-5", "a=1", kCgiNoLength},
      {"abc", "a=1", kCgiNoLength},
      {"99999999999999999999", "a=1", kCgiNoLength},
      {"10", "a=1", kCgiShortRead},  // small body shorter than announced
      {"2048", "a=1", kCgiShortRead},
      {"3010", big, kCgiBodyEnded},  // large body shorter than announced
      {"2000000000", big, kCgiBodyEnded},  // a lying length allocates nothing up front
  };
  for (const auto& c : cases) {
    // A null length unsets CONTENT_LENGTH, which must give kCgiNoLength like an empty one.
    ScopedEnv length("CONTENT_LENGTH", c.length);
    StdinFeed feed(c.body);
    Decoded d = RunDecoder(dir.path() + "/");
    EXPECT_EQ(d.rc, c.rc) << (c.length ? c.length : "(none)");
  }
  {
    // The 3,006-byte body arrives in 777-byte writes, four in all, so the large-body path must
    // keep reading after short counts.
    ScopedEnv length("CONTENT_LENGTH", std::to_string(big.size()).c_str());
    StdinPipe feed(big, 777);
    Decoded d = RunDecoder(dir.path() + "/");
    ASSERT_EQ(d.rc, 2);
    EXPECT_EQ(d.params[0].value, std::string(3000, 'x'));
    EXPECT_EQ(d.params[1].value, "2");
  }
  {
    // A small body arriving in pieces is still read whole.
    ScopedEnv length("CONTENT_LENGTH", "11");
    // Eleven one-byte writes: the small-body path must also gather the whole body across many
    // reads.
    StdinPipe feed("a=1&b=2&c=3", 1);
    EXPECT_EQ(RunDecoder(dir.path() + "/").rc, 3);
  }
}

// The trailing "&" adds no entry, as the query case "a=1&" shows, so the count is exactly n.
TEST(CgiParseUrlEncoded, ManyFieldsKeepOrder) {
  testutil::TempDir dir;
  std::string body;
  const int n = 20000;
  for (int i = 0; i < n; ++i) body += "f" + std::to_string(i) + "=" + std::to_string(i * 7) + "&";
  ScopedEnv method("REQUEST_METHOD", "POST");
  // CONTENT_TYPE is unset here and the body is still decoded as URL-encoded pairs.
  ScopedEnv type("CONTENT_TYPE", nullptr);
  ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()).c_str());
  StdinFeed feed(body);
  Decoded d = RunDecoder(dir.path() + "/");
  ASSERT_EQ(d.rc, n);
  EXPECT_EQ(d.params[12345].name, "f12345");
  EXPECT_EQ(d.params[12345].value, std::to_string(12345 * 7));
}

// Regression: every pair cost two allocations, so 8 MB of "&" took 665 MB.
// Each body shape must decode in a child whose address space is limited to
// what it had plus 20 times the body plus 16 MB.
TEST(CgiParseMemory, EveryBodyShapeWithinTwentyTimesItsSizePlus16MB) {
#if defined(__SANITIZE_ADDRESS__)
  // GTEST_SKIP returns from the test body, so the fork below never runs under the sanitizer.
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
#endif
  // 8 MiB: with 20 times the body allowed on top, the limit leaves 176 MiB over the child's
  // starting size.
  constexpr size_t kBody = 8u << 20;
  // One part with a one-byte value; appending whole parts until the size reaches kBody makes the
  // size an exact multiple of the part, so the division below counts the parts.
  std::string field = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n";
  std::string multipart;
  while (multipart.size() < kBody) multipart += field;
  const int fields = static_cast<int>(multipart.size() / field.size());
  multipart += "--b--\r\n";
  std::string pairs;
  while (pairs.size() < kBody) pairs += "a=&";
  struct Shape {
    const char* what;
    std::string body;
    const char* contentType;
    int count;
  } shapes[] = {
      {"&", std::string(kBody, '&'), "application/x-www-form-urlencoded", static_cast<int>(kBody)},
      {"a=&", pairs, "application/x-www-form-urlencoded", static_cast<int>(pairs.size() / 3)},
      {"one-byte multipart fields", multipart, "multipart/form-data; boundary=b", fields},
  };
  testutil::TempDir dir;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    // The body goes to a file so the child can open it as its standard input after fork.
    const std::string path = dir / "body";
    testutil::WriteFile(path, s.body);
    const std::string length = std::to_string(s.body.size());
    const std::string uploadDir = dir / "up/";
    // Flushing before fork keeps buffered output from being written once by the parent and again
    // by the child.
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int fd = open(path.c_str(), O_RDONLY);
      // The first field of /proc/self/statm is the process's total size in pages, the base the
      // limit is added to.
      FILE* statm = fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      // Exit codes 2 and 3 mark setup failures, set apart from 1, a wrong count.
      if (fd < 0 || dup2(fd, 0) < 0 || statm == nullptr || fscanf(statm, "%lu", &pages) != 1) _exit(2);
      fclose(statm);
      setenv("REQUEST_METHOD", "POST", 1);
      setenv("CONTENT_TYPE", s.contentType, 1);
      setenv("CONTENT_LENGTH", length.c_str(), 1);
      // Example: for the 8 MiB "&" body this is the current size plus 167,772,160 plus 16,777,216
      // bytes.
      const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 20 * s.body.size() + (16u << 20);
      const rlimit space = {limit, limit};
      if (setrlimit(RLIMIT_AS, &space) != 0) _exit(3);
      // Without this the multipart shape, with far more than kCgiDefaultMaxParts parts, would fail
      // on the part limit before its memory use was measured.
      cgiSetFormLimits(INT_MAX, INT_MAX);  // the decoder's own memory, whatever the limits
      char** names = nullptr;
      char** values = nullptr;
      char** fileNames = nullptr;
      char** contentTypes = nullptr;
      // The result is never freed: the child exits at once, and only the count is reported.
      const int count = cgiParseInput(&names, &values, &fileNames, &contentTypes, uploadDir.c_str());
      _exit(count == s.count ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by running out of address space, or exiting with 1, 2 or 3, fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
}

// ------------------------------------------------------------------ multipart

const char kBoundary[] = "----zemtaB0undary";

// One field part: boundary line, disposition, blank line, value, and the CR LF that belongs to the
// next delimiter. kBoundary differs from the boundary named in the fixture's CONTENT_TYPE, and the
// decodes are still expected to succeed.
std::string FieldPart(const std::string& name, const std::string& value) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"\r\n\r\n" + value + "\r\n";
}

// An empty typeLine leaves the Content-Type header out entirely; the file name is put between the
// quotes as given.
std::string FilePart(const std::string& name, const std::string& fileName,
                     const std::string& typeLine, const std::string& content) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"" + fileName + "\"\r\n" + (typeLine.empty() ? "" : typeLine + "\r\n") +
         "\r\n" + content + "\r\n";
}

// The closing delimiter: the boundary followed by "--".
std::string EndLine() { return std::string("--") + kBoundary + "--\r\n"; }

class CgiParseMultipartTest : public ::testing::Test {
 protected:
  // HTTP_USER_AGENT is unset so no browser quirk applies unless a test sets one. dir_ is declared
  // before uploadDir_, so it is built first and dir_.path() is valid here; the "share/tmp/"
  // directory does not exist yet.
  CgiParseMultipartTest()
      : method_("REQUEST_METHOD", "POST"),
        type_("CONTENT_TYPE", "Multipart/Form-Data; boundary=ignored"),
        agent_("HTTP_USER_AGENT", nullptr),
        uploadDir_(dir_.path() + "/share/tmp/") {}

  // Decodes body with CONTENT_LENGTH = its size (or length when given).
  Decoded Decode(const std::string& body, const char* length = nullptr) {
    // The length string must outlive the ScopedEnv, which holds until RunDecoder returns.
    std::string size = std::to_string(body.size());
    ScopedEnv env("CONTENT_LENGTH", length != nullptr ? length : size.c_str());
    StdinFeed feed(body);
    return RunDecoder(uploadDir_);
  }

  testutil::TempDir dir_;
  ScopedEnv method_, type_, agent_;
  std::string uploadDir_;
};

// "Hello  \r\n" is trimmed to "Hello", while a leading CR LF in "lead" is kept. The content type
// keeps only its first blank-separated token, "text/plain;". The epilogue after the closing
// delimiter adds nothing.
TEST_F(CgiParseMultipartTest, FieldsAndUploads) {
  const std::string content = "line one\r\nline two\r\n\r\n";  // ends with blank lines of its own
  const std::string body = FieldPart("title", "Hello  \r\n") + FilePart("file", "a b.txt", "Content-Type: text/plain; charset=UTF-8", content) +
                           FieldPart("empty", "") + FilePart("noname", "", "", "") +
                           FieldPart("lead", "\r\nabc") + EndLine() + "epilogue\r\n";
  Decoded d = Decode(body);
  ASSERT_EQ(d.rc, 5);
  EXPECT_TRUE(d.multipartArrays);
  EXPECT_EQ(d.params[0].name, "title");
  EXPECT_EQ(d.params[0].value, "Hello");  // trimmed
  EXPECT_FALSE(d.params[0].upload);
  EXPECT_TRUE(d.params[1].upload);
  EXPECT_EQ(d.params[1].fileName, "a b.txt");
  EXPECT_EQ(d.params[1].contentType, "text/plain;");  // one token
  EXPECT_EQ(d.params[1].content, content);
  // The upload path is the upload directory, "tmp", the part's number and the process id; this
  // upload is the second part.
  EXPECT_EQ(d.params[1].value, uploadDir_ + "tmp2." + std::to_string(getpid()));
  EXPECT_EQ(d.params[2].value, "");
  // filename="" makes a plain field
  EXPECT_FALSE(d.params[3].upload);
  EXPECT_EQ(d.params[3].name, "noname");
  EXPECT_EQ(d.params[4].value, "\r\nabc");
}

TEST_F(CgiParseMultipartTest, FileContentRoundTrips) {
  // Binary contents whose CR, LF and CR LF fall on and around the 1,023-byte
  // line pieces and the reads of standard input.
  std::mt19937 rng(7);
  std::vector<std::string> contents = {"", "x", "\r", "\n", "\r\n", "\r\n\r\n", "a\rb\nc",
                                       std::string(1022, 'a') + "\r\n" + "b",
                                       std::string(1021, 'a') + "\r\n",
                                       std::string(1022, 'a') + "\r",
                                       std::string(1023, 'a') + "\r\nz",
                                       std::string(5000, '\r'),
                                       std::string(3000, '\0') + "\r\n--other"};
  // Sizes around 10,240 and twice kCgiReadBufferSize plus 5 put line breaks on and across read
  // boundaries.
  for (int size : {100, 1024, 10239, 10240, 10241, 70000, 140000, kCgiReadBufferSize * 2 + 5}) {
    std::string s(static_cast<size_t>(size), '\0');
    // The literal holds six characters before its terminator, so rng() % 6 picks only a, b, CR,
    // LF, NUL or "-".
    for (char& c : s) c = "ab\r\n\0-"[rng() % 6];
    contents.push_back(s);
  }
  for (const std::string& content : contents) {
    // A field follows each upload, so the decoder must find the boundary after the file's content
    // and go on to the next part.
    Decoded d = Decode(FilePart("f", "x.bin", "Content-Type: application/octet-stream", content) +
                       FieldPart("after", "1") + EndLine());
    ASSERT_EQ(d.rc, 2) << content.size();
    EXPECT_TRUE(d.params[0].content == content) << "size " << content.size();
    EXPECT_EQ(d.params[1].value, "1");
  }
}

// The same body is decoded once from StdinFeed and then through pipes in 1-, 1,023- and 4,096-byte
// writes; every entry, upload bytes and path included, must match. The 2,500-byte value with blank
// lines in it is longer than one line buffer.
TEST_F(CgiParseMultipartTest, ChunkingDoesNotChangeTheResult) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>("\r\n-ab"[(i * 7 + i / 3) % 5]);
  const std::string body = FieldPart("a", std::string(2500, 'v') + "\r\n\r\nw") +
                           FilePart("f", "f.bin", "Content-Type: image/png", content) +
                           FieldPart("b", "2") + EndLine();
  // whole's upload file is already gone, but its bytes were copied and its path repeats, because
  // the part number and process id are the same.
  Decoded whole = Decode(body);
  ASSERT_EQ(whole.rc, 3);
  for (size_t chunk : {static_cast<size_t>(1), static_cast<size_t>(1023), static_cast<size_t>(4096)}) {
    ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()).c_str());
    StdinPipe feed(body, chunk);
    Decoded piecewise = RunDecoder(uploadDir_);
    ASSERT_EQ(piecewise.rc, whole.rc) << chunk;
    EXPECT_TRUE(piecewise.params == whole.params) << chunk;
  }
}

// Without a fileNames array the upload still counts as an entry, yet no file may remain, since the
// caller could not tell which value names a file.
TEST_F(CgiParseMultipartTest, NoFileNameArrayLeavesNoUploadBehind) {
  const std::string body = FieldPart("a", "1") + FilePart("f", "f.txt", "Content-Type: a/b", "x") + EndLine();
  ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()).c_str());
  StdinFeed feed(body);
  char** names = nullptr;
  char** values = nullptr;
  ASSERT_EQ(cgiParseInput(&names, &values, nullptr, nullptr, uploadDir_.c_str()), 2);
  EXPECT_STREQ(values[0], "1");
  EXPECT_TRUE(ListDir(uploadDir_).empty());  // nobody could have released it
  // Freed with null extra arrays, as the caller has no others.
  cgiFreeParams(2, names, values, nullptr, nullptr);
}

// 127 bytes is kCgiFieldNameMax, so the name fits exactly.
TEST_F(CgiParseMultipartTest, FieldNameLimit) {
  const std::string name127(127, 'n');
  Decoded d = Decode(FieldPart(name127, "v") + EndLine());
  ASSERT_EQ(d.rc, 1);
  EXPECT_EQ(d.params[0].name, name127);
  // One byte more would overrun the field: the body is refused, not cut.
  EXPECT_EQ(Decode(FieldPart(name127 + "n", "v") + EndLine()).rc, kCgiMultipart);
  EXPECT_EQ(Decode(FilePart(name127 + "n", "f", "Content-Type: a/b", "x") + EndLine()).rc,
            kCgiMultipart);
}

TEST_F(CgiParseMultipartTest, LongFileNameAndHeaderLines) {
  // The longest file name a 1,023-byte line can carry is kept whole.
  const std::string prefix = std::string("Content-Disposition: form-data; name=\"f\"; filename=\"");
  // The 3 is the closing quote plus CR LF, which fill the 1,023-byte line together with the prefix
  // and the name.
  const std::string longName(1023 - prefix.size() - 3, 'L');
  Decoded d = Decode(FilePart("f", longName, "Content-Type: a/b", "data") + EndLine());
  ASSERT_EQ(d.rc, 1);
  EXPECT_EQ(d.params[0].fileName, longName);
  // A disposition line over 1,023 bytes arrives in pieces: the name ends at
  // the piece, and the rest of the line is read as the next header line.
  Decoded cut = Decode(FilePart("f", std::string(3000, 'L'), "Content-Type: a/b", "data") + EndLine());
  ASSERT_EQ(cut.rc, 1);
  // The file name holds exactly the bytes of the first 1,023-byte piece after the prefix.
  EXPECT_EQ(cut.params[0].fileName, std::string(1023 - prefix.size(), 'L'));
  EXPECT_EQ(cut.params[0].content, "Content-Type: a/b\r\n\r\ndata");
  // An overlong content type line gives a token cut at the piece, never more.
  Decoded type = Decode(FilePart("f", "t", "Content-Type: " + std::string(3000, 't'), "data") + EndLine());
  ASSERT_EQ(type.rc, 1);
  // 14 is the length of "Content-Type: ", so the token fills the rest of the first piece.
  EXPECT_EQ(type.params[0].contentType, std::string(1023 - 14, 't'));
}

// Every case's code is checked through RunDecoder, which also expects no upload file left after a
// failure. shortOfEnd cuts 3 bytes off the closing delimiter, and the completed part is still
// returned.
TEST_F(CgiParseMultipartTest, BadBodies) {
  const std::string good = FieldPart("a", "1") + EndLine();
  const std::string shortOfEnd = std::to_string(good.size() - 3);
  std::string crlfs;
  for (int i = 0; i < 5000; ++i) crlfs += "\r\n";
  const std::string nul(1, '\0');
  struct {
    const char* what;
    std::string body;
    const char* length;
    int rc;
  } cases[] = {
      {"empty body", "", nullptr, kCgiMultipart},
      {"boundary without CR LF", "--abc", nullptr, kCgiMultipart},
      {"boundary with bare LF", "--abc\nContent-Disposition: form-data; name=\"a\"\n\nv\n--abc--\n",
       nullptr, kCgiMultipart},
      {"empty boundary line", "\r\n" + good, nullptr, kCgiMultipart},
      {"CR LF before the boundary", crlfs + good, nullptr, kCgiMultipart},
      {"overlong first line", std::string(5000, '-') + "\r\n" + good, nullptr, kCgiMultipart},
      {"part without Content-Disposition",
       std::string("--") + kBoundary + "\r\nContent-Type: text/plain\r\n\r\nv\r\n" + EndLine(),
       nullptr, kCgiMultipart},
      {"disposition without name",
       std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nv\r\n" + EndLine(),
       nullptr, kCgiMultipart},
      {"value cut off", FieldPart("a", "1") + "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nhalf",
       nullptr, kCgiMultipart},
      {"upload cut off", FieldPart("a", "1") + FilePart("f", "f.txt", "Content-Type: a/b", "x").substr(0, 120),
       nullptr, kCgiMultipart},
      {"upload cut by CONTENT_LENGTH", FilePart("f", "f.txt", "Content-Type: a/b", "xyz") + EndLine(), "110",
       kCgiMultipart},
      {"upload cut after the headers", FilePart("f", "f.txt", "Content-Type: a/b", "").substr(0, 103),
       nullptr, kCgiMultipart},
      {"CONTENT_LENGTH absent", good, "", kCgiMultipart},
      {"CONTENT_LENGTH zero", good, "0", kCgiMultipart},
      {"CONTENT_LENGTH negative", good, "-1", kCgiMultipart},
      {"CONTENT_LENGTH not a number", good, "lots", kCgiMultipart},
      {"NUL in the disposition", std::string("--") + kBoundary + "\r\nContent-Disposition: form-data;" + nul + " name=\"a\"\r\n\r\nv\r\n" + EndLine(),
       nullptr, kCgiMultipart},
      // A body that ends between parts keeps the parts completed so far.
      {"no closing boundary", FieldPart("a", "1") + FieldPart("b", "2") + "--" + kBoundary + "\r\n", nullptr, 2},
      {"last value without boundary", FieldPart("a", "1") + FieldPart("b", "2"), nullptr, kCgiMultipart},
      {"CONTENT_LENGTH beyond the body", good, "100000000", 1},
      {"CONTENT_LENGTH short of the end line", good, shortOfEnd.c_str(), 1},
      {"only the boundary", std::string("--") + kBoundary + "\r\n", nullptr, 0},
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.body.size());
    // A null length stands for the body's real size; an empty string unsets CONTENT_LENGTH through
    // ScopedEnv's null.
    const char* length = c.length != nullptr ? (*c.length != '\0' ? c.length : nullptr) : size.c_str();
    ScopedEnv env("CONTENT_LENGTH", length);
    StdinFeed feed(c.body);
    Decoded d = RunDecoder(uploadDir_);
    EXPECT_EQ(d.rc, c.rc) << c.what;
  }
}

TEST_F(CgiParseMultipartTest, NulAndHighBytesInFields) {
  // Name bytes above 0x7F must pass through unchanged.
  const std::string highName = "\xE5\x90\x8D\xFF";
  Decoded d = Decode(FieldPart(highName, std::string("a\0b", 3)) +
                     FilePart("f", "\xE3\x81\x82.txt", "Content-Type: a/b", std::string("\0\0", 2)) + EndLine());
  ASSERT_EQ(d.rc, 2);
  EXPECT_EQ(d.params[0].name, highName);
  EXPECT_EQ(d.params[0].value, "a");  // the value is a text: it ends at the NUL
  EXPECT_EQ(d.params[1].fileName, "\xE3\x81\x82.txt");
  EXPECT_EQ(d.params[1].content, std::string("\0\0", 2));  // files keep every byte
}

TEST_F(CgiParseMultipartTest, UploadDirectoryIsCreatedAndBounded) {
  // A three-level directory that does not exist yet: the decoder must create it to write the
  // upload.
  const std::string deep = dir_.path() + "/a/b/c/";
  {
    const std::string body = FilePart("f", "f", "Content-Type: a/b", "data") + EndLine();
    ScopedEnv len("CONTENT_LENGTH", std::to_string(body.size()).c_str());
    StdinFeed feed(body);
    Decoded d = RunDecoder(deep);
    ASSERT_EQ(d.rc, 1);
    EXPECT_EQ(d.params[0].content, "data");
  }
  // A temporary path over 1,023 bytes is refused, not cut.
  const std::string body = FieldPart("a", "1") + FilePart("f", "f", "Content-Type: a/b", "data") + EndLine();
  ScopedEnv len("CONTENT_LENGTH", std::to_string(body.size()).c_str());
  StdinFeed feed(body);
  // The 1,010-byte directory component makes the temporary path longer than kCgiTempPathMax
  // (1,023), so the decode fails before writing the upload.
  EXPECT_EQ(RunDecoder(dir_.path() + "/" + std::string(1010, 'd') + "/").rc, kCgiMultipart);
  // The upload file could not be named: nothing, not even the field before it, is kept.
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"a"});
}

// Regression: an upload the disk refused was answered as a body that could
// not be decoded.
TEST_F(CgiParseMultipartTest, AnUploadTheDiskRefusesIsAFullDisk) {
  // The upload directory exists before RunWithSmallDisk is given it; the 300,000-byte upload
  // exceeds the 128 KiB made available.
  ASSERT_TRUE(testutil::MakeDirs(uploadDir_));
  const std::string body =
      FieldPart("a", "1") + FilePart("f", "f", "Content-Type: a/b", std::string(300000, 'x')) + EndLine();
  int status = testutil::RunWithSmallDisk(uploadDir_, 128 * 1024, [&] {
    // Nothing is left behind either (RunDecoder checks).
    EXPECT_EQ(Decode(body).rc, kCgiDiskFull);
    // Other failures keep their code.
    EXPECT_EQ(Decode(FieldPart("a", "1")).rc, kCgiMultipart);
    Decoded small = Decode(FilePart("f", "f", "Content-Type: a/b", "fits") + EndLine());
    EXPECT_EQ(small.rc, 1);
    // The lambda's result becomes status, compared below, so failures inside it reach the test.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (status == testutil::kNoSmallDisk) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(status, 0);
}

TEST_F(CgiParseMultipartTest, BrowserQuirks) {
  const std::string firstPart = FieldPart("a", "1");
  {
    // Mozilla on the Mac sends the file name URL-encoded.
    ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; ja-JP) Gecko");
    // With the Mac Mozilla agent, "%20" and the "%E3%81%82" escapes are decoded into the file
    // name's bytes.
    Decoded d = Decode(FilePart("f", "a%20b%E3%81%82.txt", "Content-Type: a/b", "x") + EndLine());
    ASSERT_EQ(d.rc, 1);
    EXPECT_EQ(d.params[0].fileName, "a b\xE3\x81\x82.txt");
  }
  {
    // Old Firefox sends numeric character references.
    ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/5.0 (Windows; U; ja) Gecko/20070309 Firefox/2.0.0.3");
    // The reference "&#12354;" becomes the three UTF-8 bytes E3 81 82 for this old Firefox agent
    // only; Firefox 3.6 and 128 keep the name as sent.
    Decoded d = Decode(FilePart("f", "&#12354;.txt", "Content-Type: a/b", "x") + EndLine());
    ASSERT_EQ(d.rc, 1);
    EXPECT_EQ(d.params[0].fileName, "\xE3\x81\x82.txt");
  }
  {
    ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/5.0 Firefox/3.6");
    Decoded d = Decode(FilePart("f", "&#12354;.txt", "Content-Type: a/b", "x") + EndLine());
    ASSERT_EQ(d.rc, 1);
    EXPECT_EQ(d.params[0].fileName, "&#12354;.txt");
  }
  {
    // Regression: today's Firefox (version 100 and up) is no old Firefox; its
    // UTF-8 names were garbled by the reference decoding.
    ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/5.0 (Windows NT 10.0; rv:128.0) Gecko/20100101 Firefox/128.0");
    Decoded d = Decode(FilePart("f", "\xE3\x81\x82.txt", "Content-Type: a/b", "x") + EndLine());
    ASSERT_EQ(d.rc, 1);
    EXPECT_EQ(d.params[0].fileName, "\xE3\x81\x82.txt");
  }
  {
    // Safari may leave out the content type: the empty line follows the disposition.
    ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/5.0 (Macintosh) AppleWebKit/533 Safari/533.16 Version/5.0");
    Decoded d = Decode(std::string("--") + kBoundary +
                       "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a%20b\"\r\n\r\nbytes\r\n" +
                       EndLine());
    ASSERT_EQ(d.rc, 1);
    EXPECT_FALSE(d.params[0].hasType);
    EXPECT_EQ(d.params[0].content, "bytes");
    EXPECT_EQ(d.params[0].fileName, "a%20b");  // no Mac Mozilla decoding for Safari
  }
  {
    // Internet Explorer on the Mac: one odd byte after a boundary is dropped.
    ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)");
    // The second boundary line ends in a bare LF; with the Mac Internet Explorer agent the decode
    // succeeds, with any other agent it fails.
    const std::string body = firstPart + "--" + kBoundary +
                             "\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n" + EndLine();
    Decoded d = Decode(body);
    ASSERT_EQ(d.rc, 2);
    EXPECT_EQ(d.params[1].name, "b");
    EXPECT_EQ(d.params[1].value, "2");
    // The nested ScopedEnv overrides the agent for the second decode only.
    ScopedEnv other("HTTP_USER_AGENT", "Mozilla/5.0 (Windows NT 10.0)");
    EXPECT_EQ(Decode(body).rc, kCgiMultipart);
  }
}

// Internet Explorer on the Mac: the part of a line after the odd byte is read
// again, which puts bytes back in front of a refilled read buffer; the
// result must not depend on how standard input is cut.
TEST_F(CgiParseMultipartTest, MacIEOddByteUnderChunking) {
  ScopedEnv agent("HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)");
  for (size_t boundaryLength : {static_cast<size_t>(12), static_cast<size_t>(1000)}) {
    // The boundary string carries the leading "--" itself.
    const std::string boundary = "--" + std::string(boundaryLength - 2, 'B');
    auto part = [&](const std::string& name, const std::string& odd, const std::string& value) {
      return boundary + odd + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
             "\r\n";
    };
    const std::string content = std::string(3000, 'c') + "\r\n" + std::string(1500, 'd');
    // The byte after each boundary varies: CR LF, a lone LF, and "X", so the dropped odd byte need
    // not be a line end.
    const std::string body = part("a", "\r\n", "1") + part("b", "\n", "2") +
                             boundary + "X" + "Content-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n" +
                             "Content-Type: a/b\r\n\r\n" + content + "\r\n" +
                             part("c", "\n", std::string(2000, 'v')) + boundary + "--\r\n";
    Decoded whole = Decode(body);
    ASSERT_EQ(whole.rc, 4) << boundaryLength;
    EXPECT_EQ(whole.params[1].value, "2");
    EXPECT_TRUE(whole.params[2].content == content) << boundaryLength;
    EXPECT_EQ(whole.params[3].value, std::string(2000, 'v'));
    // 1-, 7- and 1,023-byte writes cut the body at different points across the odd bytes and the
    // long boundary.
    for (size_t chunk : {static_cast<size_t>(1), static_cast<size_t>(7), static_cast<size_t>(1023)}) {
      ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()).c_str());
      StdinPipe feed(body, chunk);
      Decoded piecewise = RunDecoder(uploadDir_);
      ASSERT_EQ(piecewise.rc, whole.rc) << boundaryLength << " " << chunk;
      EXPECT_TRUE(piecewise.params == whole.params) << boundaryLength << " " << chunk;
    }
  }
}

// Limits of the decoder for one test; the defaults again afterwards.
class ScopedFormLimits {
 public:
  // A negative value restores a default, so the destructor puts both limits back for the next
  // test.
  ScopedFormLimits(int maxParts, int maxFiles) { cgiSetFormLimits(maxParts, maxFiles); }
  ~ScopedFormLimits() { cgiSetFormLimits(-1, -1); }
  ScopedFormLimits(const ScopedFormLimits&) = delete;
  ScopedFormLimits& operator=(const ScopedFormLimits&) = delete;
};

// n field parts named p0, p1 and so on, each with the value "v".
std::string Fields(int n) {
  std::string parts;
  for (int i = 0; i < n; ++i) parts += FieldPart("p" + std::to_string(i), "v");
  return parts;
}

// n one-byte uploads named u0, u1 and so on, each with a content type line.
std::string Files(int n) {
  std::string parts;
  for (int i = 0; i < n; ++i) parts += FilePart("u" + std::to_string(i), "u.bin", "Content-Type: a/b", "z");
  return parts;
}

// Regression: 100,000 one-byte uploads in one body made 100,000 files before
// the program looked at the request. The part that passes a limit fails the
// decode at once: nothing after it is read, no upload file is left.
TEST_F(CgiParseMultipartTest, PartAndUploadLimits) {
  // A megabyte of field after the parts: a decoder that stops reads little
  // of it.
  const std::string tail = FieldPart("tail", std::string(1 << 20, 't'));
  struct Case {
    const char* what;
    int maxParts, maxFiles;  // -1: the default
    std::string parts;
    int rc;
  } cases[] = {
      {"fields at the limit", 3, 1, Fields(3), 3},
      {"a field over it", 3, 1, Fields(4), kCgiTooManyParts},
      {"an upload within both", 3, 1, Fields(1) + Files(1), 2},
      {"an upload over the file limit", 3, 1, Files(2), kCgiTooManyFiles},
      {"an upload after fields at the part limit", 3, 1, Fields(3) + Files(1), kCgiTooManyParts},
      {"fields after the uploads", 3, 1, Files(1) + Fields(3), kCgiTooManyParts},
      {"filename=\"\" is a field", 2, 0, Fields(1) + FilePart("x", "", "", "z"), 2},
      {"no uploads allowed", 5, 0, Fields(1) + Files(1), kCgiTooManyFiles},
      {"no parts allowed", 0, 0, Fields(1), kCgiTooManyParts},
      {"no parts at all", 0, 0, "", 0},
      {"default: 100 uploads", -1, -1, Files(100), 100},
      {"default: 101 uploads", -1, -1, Files(101), kCgiTooManyFiles},
      {"default: 1,000 parts", -1, -1, Fields(900) + Files(100), 1000},
      {"default: 1,001 parts", -1, -1, Fields(1001), kCgiTooManyParts},
  };
  for (const Case& c : cases) {
    ScopedFormLimits limits(c.maxParts, c.maxFiles);
    const bool fails = c.rc < 0;
    // Only failing cases get the megabyte tail, so the read offset below shows the decoder stopped
    // early.
    const std::string body = c.parts + (fails ? tail : "") + EndLine();
    ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()).c_str());
    StdinFeed feed(body);
    Decoded d = RunDecoder(uploadDir_);
    EXPECT_EQ(d.rc, c.rc) << c.what;
    EXPECT_EQ(ListDir(uploadDir_), std::vector<std::string>{}) << c.what;
    // The list of upload files for signal-time removal must be empty too, not only the directory.
    EXPECT_EQ(cgiUploadCount(), 0) << c.what;
    if (fails) {
      // The offset of descriptor 0 bounds how much input was consumed: the parts plus at most one
      // 128 KiB read, far less than the tail.
      const off_t read = lseek(0, 0, SEEK_CUR);
      EXPECT_LE(read, static_cast<off_t>(c.parts.size()) + kCgiReadBufferSize) << c.what;
    }
  }
}

TEST_F(CgiParseMultipartTest, ManyPartsKeepOrder) {
  std::string body;
  const int n = 5000;
  // Limits of n + 1 parts and one file admit exactly this body.
  ScopedFormLimits limits(n + 1, 1);
  for (int i = 0; i < n; ++i) body += FieldPart("p" + std::to_string(i), std::to_string(i));
  body += FilePart("f", "f", "Content-Type: a/b", "z") + EndLine();
  Decoded d = Decode(body);
  ASSERT_EQ(d.rc, n + 1);
  EXPECT_EQ(d.params[4321].name, "p4321");
  EXPECT_EQ(d.params[4321].value, "4321");
  // The upload is part n + 1, so its path ends in "tmp5001." and the process id.
  EXPECT_EQ(d.params[n].value, uploadDir_ + "tmp" + std::to_string(n + 1) + "." + std::to_string(getpid()));
}

// Regression: a symbolic link planted at the upload file's name in the
// upload directory made the upload overwrite the link's target.
TEST_F(CgiParseMultipartTest, PlantedLinkOrStaleFileAtTheUploadName) {
  ASSERT_TRUE(testutil::MakeDirs(uploadDir_));
  // The decoder's path for the upload is predictable: it is the second part, so the name is
  // "tmp2." and the process id.
  const std::string name = uploadDir_ + "tmp2." + std::to_string(getpid());
  const std::string target = dir_ / "precious.txt";
  const std::string body = FieldPart("a", "1") + FilePart("f", "f.txt", "Content-Type: a/b", "upload data") + EndLine();
  for (const char* planted : {"link", "dangling link", "stale file"}) {
    SCOPED_TRACE(planted);
    testutil::WriteFile(target, "keep me");
    if (std::string(planted) == "stale file") {
      testutil::WriteFile(name, std::string(5000, 's'));
    } else {
      // symlink must succeed on every pass, which relies on the previous pass's release having
      // deleted the file at name.
      ASSERT_EQ(symlink(std::string(planted) == "link" ? target.c_str() : "/nonexistent/x", name.c_str()), 0);
    }
    Decoded d = Decode(body);
    ASSERT_EQ(d.rc, 2);
    // After a 5,000-byte stale file, the upload must hold exactly its own bytes, none of the stale
    // ones.
    EXPECT_EQ(d.params[1].content, "upload data");
    EXPECT_EQ(testutil::ReadFile(target), "keep me");
  }
}

TEST_F(CgiParseMultipartTest, UploadFilesAreOwnerOnlyAndListedWhileTheyLive) {
  const std::string body = FilePart("f", "f.txt", "Content-Type: a/b", "x") +
                           FilePart("g", "g.txt", "Content-Type: a/b", "y") + EndLine();
  ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()).c_str());
  StdinFeed feed(body);
  CgiParamSet set = {0, nullptr, nullptr, nullptr, nullptr};
  // The set is built by hand from cgiParseInput's outputs so cgiSetParam and cgiFreeParams can be
  // called on it.
  set.count = cgiParseInput(&set.names, &set.values, &set.fileNames, &set.contentTypes, uploadDir_.c_str());
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(cgiUploadCount(), 2);
  struct stat st;
  ASSERT_EQ(stat(set.values[0], &st), 0);
  // Permission bits 0600: read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // "G" matches "g" ignoring case; replacing an upload's value deletes its file and takes it off
  // the list, leaving one.
  EXPECT_EQ(cgiSetParam("G", "plain now", &set, false), 0);  // the upload's file goes
  EXPECT_EQ(cgiUploadCount(), 1);
  cgiFreeParams(set.count, set.names, set.values, set.fileNames, set.contentTypes);
  EXPECT_EQ(cgiUploadCount(), 0);
  // A failed decode leaves nothing listed either.
  EXPECT_EQ(Decode(FilePart("f", "f.txt", "Content-Type: a/b", "x") + FilePart("g", "g.txt", "", "y").substr(0, 100)).rc,
            kCgiMultipart);
  EXPECT_EQ(cgiUploadCount(), 0);
}

// ------------------------------------------------------------------ cookies

TEST(CgiCookie, Values) {
  struct {
    const char* header;
    const char* name;
    std::vector<std::string> values;
  } cases[] = {
      {"lang=ja; zemtasid=abc; lang=en", "lang", {"ja", "en"}},
      {"lang=ja; zemtasid=abc; lang=en", "zemtasid", {"abc"}},
      {"lang=ja;zemtasid=abc", "zemtasid", {}},  // no blank after ";"
      {"lang=ja;zemtasid=abc", "lang", {"ja"}},
      {"xlang=1; lang=2", "lang", {"2"}},
      {"lang=a=b; lang", "lang", {"a=b", ""}},
      {"Lang=1", "lang", {}},  // case matters
      {"lang=%41", "lang", {"%41"}},
      {"", "lang", {}},
      {nullptr, "lang", {}},
  };
  for (const auto& c : cases) {
    ScopedEnv cookie("HTTP_COOKIE", c.header);
    // A non-null pointer that no array could have, so the check below shows cgiGetCookie set
    // values to null when it found nothing.
    char** values = reinterpret_cast<char**>(1);
    int n = cgiGetCookie(c.name, &values);
    ASSERT_EQ(n, static_cast<int>(c.values.size())) << (c.header ? c.header : "(none)");
    for (int i = 0; i < n; ++i) EXPECT_EQ(values[i], c.values[i]);
    if (n == 0) {
      EXPECT_EQ(values, nullptr);
    }
    // Freed with n even when it is 0; a null values array is accepted.
    cgiFreeParams(n, values, nullptr, nullptr, nullptr);
  }
}

// ------------------------------------------------------------------ helpers

TEST(CgiText, HexUnescapeSplitTrimEncode) {
  // Lowercase and uppercase hex digits give the same byte.
  EXPECT_EQ(cgiHexByte("41"), 0x41);
  EXPECT_EQ(cgiHexByte("fF"), 0xFF);
  EXPECT_EQ(cgiHexByte("0a"), 0x0A);

  char word[32];
  char line[32] = "a&b&c";
  EXPECT_TRUE(cgiSplitWord(word, line, '&'));
  EXPECT_STREQ(word, "a");
  EXPECT_STREQ(line, "b&c");
  char single[] = "abc";
  EXPECT_FALSE(cgiSplitWord(word, single, '&'));
  EXPECT_STREQ(word, "abc");
  EXPECT_STREQ(single, "");
  // Null word and line give false.
  EXPECT_FALSE(cgiSplitWord(nullptr, nullptr, '&'));

  struct {
    const char* in;
    bool sjis;
    bool check;
    // An incomplete ideographic space at the end ("E3 80 80 E3 80") is not blank and stays; a
    // leading blank stays because only trailing ones are dropped.
    const char* out;
  } trims[] = {{"ab \r\n \r", false, true, "ab"},
               {"\xE3\x80\x80\xE3\x80\x80  ", false, true, ""},
               {"\xE3\x80\x80\xE3\x80\x80", false, false, "\xE3\x80\x80\xE3\x80\x80"},
               {"\xE3\x80\x80\xE3\x80", false, true, "\xE3\x80\x80\xE3\x80"},
               {"\x81\x40\x81\x40", true, true, ""},
               {"\x81\x40\x81\x40", false, true, "\x81\x40\x81\x40"},
               {" a", false, true, " a"}};
  for (const auto& t : trims) {
    std::string buffer = t.in;
    cgiTrimValue(buffer.data(), t.sjis, t.check);
    EXPECT_STREQ(buffer.c_str(), t.out) << t.in;
  }
  // A null text is accepted.
  cgiTrimValue(nullptr, false, true);

  char* encoded = cgiUrlEncode("a b&c\xE3-_.~Z9");
  // "-", "_", "." and "~" are encoded too, since only letters, digits and blanks stay; hex digits
  // come out in uppercase.
  EXPECT_STREQ(encoded, "a+b%26c%E3%2D%5F%2E%7EZ9");
  free(encoded);
  encoded = cgiUrlEncode("");
  EXPECT_STREQ(encoded, "");
  free(encoded);

  char trailing[] = "100%";
  cgiUnescape(trailing);
  EXPECT_STREQ(trailing, "100%");
}

// ------------------------------------------------------------------ parameter set

class ParamSetTest : public ::testing::Test {
 protected:
  // Frees whatever set_ holds at the end of each test; tests that free it themselves reset set_ to
  // nulls first, so nothing is freed twice.
  ~ParamSetTest() override {
    cgiFreeParams(set_.count, set_.names, set_.values, set_.fileNames, set_.contentTypes);
  }
  // "(missing)" tells an absent name apart from an empty value.
  std::string Value(const char* name) {
    int i = cgiFindParam(name, set_.count, set_.names, set_.values);
    return i < 0 ? "(missing)" : set_.values[i];
  }
  CgiParamSet set_ = {0, nullptr, nullptr, nullptr, nullptr};
};

TEST_F(ParamSetTest, SetAddAndFind) {
  // With addIfMissing false and no match, nothing is added and 0 is still returned.
  EXPECT_EQ(cgiSetParam("a", "1", &set_, false), 0);
  EXPECT_EQ(set_.count, 0);
  EXPECT_EQ(cgiSetParam("a", "1", &set_, true), 0);
  // forceAdd false with a new name adds it, and a null value is stored as "".
  EXPECT_EQ(cgiAddParam("B", nullptr, &set_, false), 0);
  EXPECT_EQ(cgiAddParam("a", "dup", &set_, true), 0);
  EXPECT_EQ(set_.count, 3);
  EXPECT_EQ(Value("A"), "1");  // first match, case ignored
  EXPECT_EQ(Value("b"), "");
  EXPECT_EQ(cgiFindParam("c", set_.count, set_.names, nullptr), -1);

  char* before = set_.values[0];
  // A value that fits the old string is written over it, so the pointer stays the same.
  EXPECT_EQ(cgiSetParam("a", "", &set_, false), 0);  // shorter: buffer reused
  EXPECT_EQ(set_.values[0], before);
  EXPECT_EQ(cgiSetParam("A", "longer value", &set_, false), 0);
  EXPECT_EQ(Value("a"), "longer value");
  EXPECT_EQ(cgiSetParam("a", nullptr, &set_, false), 0);
  EXPECT_EQ(Value("a"), "");
  EXPECT_EQ(set_.values[2], std::string("dup"));

  // kCgiParamBadArg is the -2 the header gives for an absent name or set.
  EXPECT_EQ(cgiSetParam(nullptr, "x", &set_, true), kCgiParamBadArg);
  EXPECT_EQ(cgiSetParam("x", "x", nullptr, true), kCgiParamBadArg);
  EXPECT_EQ(cgiAddParam(nullptr, "x", &set_, true), kCgiParamBadArg);
  EXPECT_EQ(cgiAddParam("x", "x", nullptr, true), kCgiParamBadArg);
  EXPECT_EQ(cgiFindParam(nullptr, set_.count, set_.names, nullptr), -1);

  // Arrays grown one entry at a time keep every entry.
  for (int i = 0; i < 3000; ++i) {
    // Each forced add appends, so the arrays must grow by doubling through thousands of entries
    // while keeping every earlier one.
    ASSERT_EQ(cgiAddParam(("n" + std::to_string(i)).c_str(), std::to_string(i).c_str(), &set_, true), 0);
  }
  EXPECT_EQ(set_.count, 3003);
  EXPECT_EQ(Value("n2999"), "2999");
  EXPECT_EQ(Value("n0"), "0");
}

TEST_F(ParamSetTest, UploadEntries) {
  testutil::TempDir dir;
  const std::string upload = dir / "tmp1.1";
  const std::string other = dir / "keep.txt";
  testutil::WriteFile(upload, "u");
  testutil::WriteFile(other, "k");
  // An upload set as the decoder makes it, with both extra arrays.
  set_.names = static_cast<char**>(malloc(2 * sizeof(char*)));
  set_.values = static_cast<char**>(malloc(2 * sizeof(char*)));
  set_.fileNames = static_cast<char**>(malloc(2 * sizeof(char*)));
  set_.contentTypes = static_cast<char**>(malloc(2 * sizeof(char*)));
  set_.names[0] = strdup("file");
  set_.values[0] = strdup(upload.c_str());
  set_.fileNames[0] = strdup("a.txt");
  set_.contentTypes[0] = strdup("text/plain");
  set_.names[1] = strdup("path");
  set_.values[1] = strdup(other.c_str());
  set_.fileNames[1] = nullptr;
  set_.contentTypes[1] = nullptr;
  set_.count = 2;

  // A set that has the extra arrays gets null entries in them, keeping all four arrays parallel.
  ASSERT_EQ(cgiAddParam("x", "1", &set_, true), 0);  // extra arrays grow with a null entry
  EXPECT_EQ(set_.fileNames[2], nullptr);
  EXPECT_EQ(set_.contentTypes[2], nullptr);

  // Only entry 0 has a file name, so only its path is deleted; "keep.txt" is a value of a plain
  // entry and survives.
  cgiFreeParams(set_.count, set_.names, set_.values, set_.fileNames, set_.contentTypes);
  // Reset so the fixture's destructor does not free the released arrays again.
  set_ = {0, nullptr, nullptr, nullptr, nullptr};
  EXPECT_FALSE(testutil::Exists(upload));  // exactly the upload's file goes
  EXPECT_TRUE(testutil::Exists(other));
}

TEST_F(ParamSetTest, ReplacingAnUploadValueNeverDeletesTheNewPath) {
  // Regression: a query parameter named like an upload replaced its value,
  // and releasing the set then deleted the file the query named.
  testutil::TempDir dir;
  const std::string upload = dir / "tmp1.1";
  const std::string victim = dir / "victim.txt";
  testutil::WriteFile(upload, "u");
  testutil::WriteFile(victim, "v");
  set_.names = static_cast<char**>(malloc(sizeof(char*)));
  set_.values = static_cast<char**>(malloc(sizeof(char*)));
  set_.fileNames = static_cast<char**>(malloc(sizeof(char*)));
  set_.contentTypes = static_cast<char**>(malloc(sizeof(char*)));
  set_.names[0] = strdup("file");
  set_.values[0] = strdup(upload.c_str());
  set_.fileNames[0] = strdup("a.txt");
  set_.contentTypes[0] = strdup("text/plain");
  set_.count = 1;
  // "FILE" matches "file" ignoring case; the entry stops being an upload, so its old file is
  // deleted now and the new path is never taken for an upload file.
  ASSERT_EQ(cgiSetParam("FILE", victim.c_str(), &set_, true), 0);
  EXPECT_EQ(set_.fileNames[0], nullptr);
  EXPECT_EQ(set_.contentTypes[0], nullptr);
  EXPECT_FALSE(testutil::Exists(upload));  // the replaced upload's file is gone now
  cgiFreeParams(set_.count, set_.names, set_.values, set_.fileNames, set_.contentTypes);
  set_ = {0, nullptr, nullptr, nullptr, nullptr};
  EXPECT_TRUE(testutil::Exists(victim));
}

}  // namespace
