// Request decoder speed. First: a 100 MB upload decoded from standard input
// against copying the same bytes from standard input to a file (goal: the
// decoder at least half as fast as the copy). Second: inputs built to make a
// careless decoder quadratic, each against merely reading the same bytes,
// with the upload files the decode leaves in the upload directory until the
// set is released. The multipart cases run without part and upload limits
// (the decoder's own cost), except the one of 100,000 one-byte uploads,
// which also runs under the default limits: it must fail within 50 ms and
// leave no file (without limits it creates and deletes 100,000 files).
// Runs are interleaved and repeated; min and median are printed.
//   multipart_bench [upload MB] [rounds] [upload|inputs]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "tmcom/cgiparse.h"
#include "tmcom/tmerr.h"

namespace {

using benchutil::Seconds;
using benchutil::Stats;
using benchutil::StdinFromFile;
using benchutil::Summarize;

const char kBoundary[] = "----zemtaBenchBoundary7MA4YWxkTrZu0gW";

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) {
      perror("write");
      exit(1);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Decodes and releases; *filesLeft (when given) receives the number of
// files in uploadDir between the two.
int Decode(const std::string& uploadDir, int* filesLeft = nullptr) {
  char** names = nullptr;
  char** values = nullptr;
  char** fileNames = nullptr;
  char** contentTypes = nullptr;
  int count = cgiParseInput(&names, &values, &fileNames, &contentTypes, uploadDir.c_str());
  if (filesLeft != nullptr) {
    *filesLeft = 0;
    if (DIR* d = opendir(uploadDir.c_str())) {
      while (const dirent* e = readdir(d)) *filesLeft += e->d_name[0] != '.';
      closedir(d);
    }
  }
  cgiFreeParams(count > 0 ? count : 0, names, values, fileNames, contentTypes);
  return count;
}

// Decodes with the clock stopped before the result is released (releasing
// deletes the upload file, which the copy baseline does not time either).
double TimedDecode(const std::string& uploadDir, int* count) {
  char** names = nullptr;
  char** values = nullptr;
  char** fileNames = nullptr;
  char** contentTypes = nullptr;
  double s = Seconds([&] {
    *count = cgiParseInput(&names, &values, &fileNames, &contentTypes, uploadDir.c_str());
  });
  cgiFreeParams(*count > 0 ? *count : 0, names, values, fileNames, contentTypes);
  return s;
}

// The baseline: blocks of 128 KiB, as cat(1) copies.
void CopyStdinTo(const std::string& path) {
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  static std::vector<char> buffer(131072);
  ssize_t n;
  while ((n = read(0, buffer.data(), buffer.size())) > 0) WriteAll(out, buffer.data(), static_cast<size_t>(n));
  close(out);
}

void ReadStdin() {
  static std::vector<char> buffer(131072);
  while (read(0, buffer.data(), buffer.size()) > 0) {
  }
}

void SetRequest(const char* contentType, size_t length) {
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", contentType, 1);
  setenv("CONTENT_LENGTH", std::to_string(length).c_str(), 1);
  unsetenv("HTTP_USER_AGENT");
}

std::string Field(const std::string& name, const std::string& value) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"\r\n\r\n" + value + "\r\n";
}

std::string End() { return std::string("--") + kBoundary + "--\r\n"; }

const char kMultipart[] = "multipart/form-data; boundary=----zemtaBenchBoundary7MA4YWxkTrZu0gW";

}  // namespace

int main(int argc, char** argv) {
  const size_t uploadMb = argc > 1 ? static_cast<size_t>(atoi(argv[1])) : 100;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  const std::string only = argc > 3 ? argv[3] : "";
  char tmpl[] = "/tmp/zemta-multipart-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string uploadDir = dir + "/up/";
  mkdir(uploadDir.c_str(), 0777);

  // ---- First: the upload.
  const std::string bodyPath = dir + "/body";
  if (only != "inputs") {
  size_t bodySize = 0;
  {
    int fd = open(bodyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    std::string head = Field("title", "bench") + "--" + kBoundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n";
    WriteAll(fd, head.data(), head.size());
    bodySize += head.size();
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(1 << 17);  // 1 MB of random bytes
    for (size_t mb = 0; mb < uploadMb; ++mb) {
      for (auto& w : block) w = rng();
      WriteAll(fd, reinterpret_cast<const char*>(block.data()), block.size() * 8);
      bodySize += block.size() * 8;
    }
    std::string tail = "\r\n" + End();
    WriteAll(fd, tail.data(), tail.size());
    bodySize += tail.size();
    close(fd);
  }
  SetRequest(kMultipart, bodySize);
  std::vector<double> decodeTimes, copyTimes;
  const std::string copyPath = dir + "/copy";
  for (int r = 0; r < rounds; ++r) {
    StdinFromFile(bodyPath);
    int count = 0;
    decodeTimes.push_back(TimedDecode(uploadDir, &count));
    if (count != 2) {
      fprintf(stderr, "decode failed: %d\n", count);
      return 1;
    }
    StdinFromFile(bodyPath);
    copyTimes.push_back(Seconds([&] { CopyStdinTo(copyPath); }));
    unlink(copyPath.c_str());
  }
  Stats decode = Summarize(decodeTimes), copy = Summarize(copyTimes);
  const double mb = static_cast<double>(bodySize) / (1 << 20);
  printf("multipart upload, %.1f MB, %d rounds\n", mb, rounds);
  printf("  decode  min %8.1f ms  median %8.1f ms  (%.0f MB/s)\n", decode.min * 1e3, decode.median * 1e3,
         mb / decode.median);
  printf("  copy    min %8.1f ms  median %8.1f ms  (%.0f MB/s)\n", copy.min * 1e3, copy.median * 1e3,
         mb / copy.median);
  printf("  decoder speed / copy speed: %.2f (median), %.2f (min)   goal >= 0.50\n",
         copy.median / decode.median, copy.min / decode.min);
  unlink(bodyPath.c_str());
  }
  if (only == "upload") return 0;

  // ---- Second: inputs that punish quadratic work.
  struct Case {
    const char* what;
    const char* contentType;
    std::string body;
    int expected;        // count, or the decoder's code
    bool limited;        // the default part and upload limits, else none
    double goalMs;       // the decode's median must stay within (0: no goal)
  };
  std::vector<Case> cases;
  {
    std::string body;
    body.reserve(2000000);
    for (int i = 0; i < 500000; ++i) body += "a=1&";
    cases.push_back({"URL-encoded, 500,000 fields (2 MB)", "application/x-www-form-urlencoded", body, 500000, false, 0});
  }
  {
    std::string body;
    for (int i = 0; i < 100000; ++i) body += Field("p" + std::to_string(i), "v");
    body += End();
    cases.push_back({"multipart, 100,000 parts", kMultipart, body, 100000, false, 0});
  }
  {
    // Each upload file is listed for the signal cleanup and left out again
    // when the set is released (timed here): both stay O(1) per file.
    std::string body;
    for (int i = 0; i < 100000; ++i) {
      body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"u" + std::to_string(i) +
              "\"; filename=\"u.bin\"\r\nContent-Type: application/octet-stream\r\n\r\nz\r\n";
    }
    body += End();
    cases.push_back({"multipart, 100,000 one-byte uploads", kMultipart, body, 100000, false, 0});
    // Regression: this body took seconds and made 100,000 files before the
    // program looked at the request.
    cases.push_back({"the same under the default limits", kMultipart, body, kCgiTooManyFiles, true, 50});
  }
  {
    std::string crlf;
    crlf.reserve(10 << 20);
    while (crlf.size() < (10u << 20)) crlf += "\r\n";
    cases.push_back({"10 MB of CR LF before the first boundary", kMultipart,
                     crlf + Field("a", "1") + End(), -10, false, 0});
    cases.push_back({"10 MB of CR LF inside a value", kMultipart, Field("a", crlf) + End(), 1, false, 0});
  }
  {
    const std::string line(5 << 20, 'x');
    cases.push_back({"5 MB line without LF as the first line", kMultipart, line + Field("a", "1") + End(), -10,
                     false, 0});
    cases.push_back({"5 MB line without LF inside a value", kMultipart, Field("a", line) + End(), 1, false, 0});
    cases.push_back({"5 MB line without LF inside an upload", kMultipart,
                     std::string("--") + kBoundary +
                         "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n"
                         "Content-Type: text/plain\r\n\r\n" + line + "\r\n" + End(), 1, false, 0});
  }
  printf("\npathological inputs, %d rounds: decode vs reading the same bytes\n", rounds);
  for (const Case& c : cases) {
    const std::string path = dir + "/case";
    {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      WriteAll(fd, c.body.data(), c.body.size());
      close(fd);
    }
    SetRequest(c.contentType, c.body.size());
    cgiSetFormLimits(c.limited ? -1 : INT_MAX, c.limited ? -1 : INT_MAX);
    std::vector<double> d, rd;
    for (int r = 0; r < rounds; ++r) {
      StdinFromFile(path);
      int count = 0;
      d.push_back(Seconds([&] { count = Decode(uploadDir); }));
      if (count != c.expected) {
        fprintf(stderr, "%s: got %d, expected %d\n", c.what, count, c.expected);
        return 1;
      }
      StdinFromFile(path);
      rd.push_back(Seconds(ReadStdin));
    }
    Stats ds = Summarize(d), rs = Summarize(rd);
    StdinFromFile(path);
    int filesLeft = 0;
    Decode(uploadDir, &filesLeft);
    printf("  %-44s decode median %7.1f ms (min %7.1f)  read %6.2f ms  ratio %6.1f  files after decode %d", c.what,
           ds.median * 1e3, ds.min * 1e3, rs.median * 1e3, ds.median / rs.median, filesLeft);
    if (c.goalMs > 0) printf("  goal <= %.0f ms: %s", c.goalMs, ds.median * 1e3 <= c.goalMs ? "holds" : "MISSED");
    printf("\n");
    unlink(path.c_str());
  }
  rmdir(uploadDir.c_str());
  rmdir(dir.c_str());
  return 0;
}
