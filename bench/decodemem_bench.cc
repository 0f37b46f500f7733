// Peak memory of request decoding for the body shapes that cost the most
// per byte: URL-encoded bodies made only of separators ("&", "a=&") and a
// multipart body of one-byte fields. Each shape is decoded in a child of
// its own, against a baseline child in the same run that only reads the
// same body into memory; the peaks are the children's ru_maxrss from wait4.
// Goal: every decode peak at most 20 times the body plus 16 MB.
//   decodemem_bench [body MB]   (default 32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tmcom/cgiparse.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// Writes the body in chunks (the parent stays small, and a forked child
// starts from the parent's resident size); returns its size.
size_t WriteBody(const std::string& path, size_t size, const std::string& unit, const std::string& tail) {
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) {
    perror(path.c_str());
    exit(1);
  }
  std::string chunk;
  while (chunk.size() < 65536) chunk += unit;
  size_t written = 0;
  while (written + chunk.size() <= size) {
    fwrite(chunk.data(), 1, chunk.size(), out);
    written += chunk.size();
  }
  while (written + unit.size() <= size) {
    fwrite(unit.data(), 1, unit.size(), out);
    written += unit.size();
  }
  fwrite(tail.data(), 1, tail.size(), out);
  fclose(out);
  return written + tail.size();
}

// Runs body in a child with the file on standard input; its peak resident
// size in bytes, or -1 when it failed.
double PeakOfChild(const std::string& path, const std::function<int()>& body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) _exit(2);
    close(fd);
    _exit(body());
  }
  int status = 0;
  rusage usage;
  memset(&usage, 0, sizeof usage);
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "child failed, wait status %d\n", status);
    return -1;
  }
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// The baseline: the whole body read into memory, every page touched.
int ReadIntoMemory(size_t size) {
  char* buffer = static_cast<char*>(malloc(size + 1));
  if (buffer == nullptr) return 3;
  size_t total = 0;
  while (total < size) {
    const ssize_t got = read(0, buffer + total, size - total);
    if (got <= 0) return 4;
    total += static_cast<size_t>(got);
  }
  buffer[size] = '\0';
  volatile char sink = buffer[size / 2];
  (void)sink;
  free(buffer);
  return 0;
}

int Decode(const char* contentType, size_t size, int expected, const std::string& uploadDir) {
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", contentType, 1);
  setenv("CONTENT_LENGTH", std::to_string(size).c_str(), 1);
  cgiSetFormLimits(INT_MAX, INT_MAX);  // the decoder's own memory, whatever the limits
  char** names = nullptr;
  char** values = nullptr;
  char** fileNames = nullptr;
  char** contentTypes = nullptr;
  const int count = cgiParseInput(&names, &values, &fileNames, &contentTypes, uploadDir.c_str());
  if (count != expected) {
    fprintf(stderr, "decoded %d parameters, expected %d\n", count, expected);
    return 5;
  }
  cgiFreeParams(count, names, values, fileNames, contentTypes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t target = (argc > 1 ? static_cast<size_t>(atoi(argv[1])) : 32) << 20;
  char tmpl[] = "/tmp/zemta-decodemem-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string path = dir + "/body";
  const std::string uploadDir = dir + "/up/";

  const std::string field = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n";
  struct Shape {
    const char* what;
    const char* contentType;
    std::string unit;   // repeated to fill the body
    std::string tail;   // after the units
  } shapes[] = {
      {"\"&\"", "application/x-www-form-urlencoded", "&", ""},
      {"\"a=&\"", "application/x-www-form-urlencoded", "a=&", ""},
      {"multipart, one-byte fields", "multipart/form-data; boundary=b", field, "--b--\r\n"},
  };
  printf("peak resident size of decoding vs reading the body into memory (child processes)\n");
  printf("  %-28s %8s %12s %12s %8s %8s %10s\n", "body", "MB", "baseline MB", "decode MB",
         "ratio", "x body", "bound");
  bool allHold = true;
  for (const Shape& s : shapes) {
    const size_t size = WriteBody(path, target, s.unit, s.tail);
    const size_t units = (size - s.tail.size()) / s.unit.size();
    // "&" repeated: the last "&" ends the last pair; "a=&": one pair each;
    // multipart: one parameter per field.
    const int expected = static_cast<int>(units);
    const double baseline = PeakOfChild(path, [&] { return ReadIntoMemory(size); });
    const double decode = PeakOfChild(path, [&] { return Decode(s.contentType, size, expected, uploadDir); });
    if (baseline < 0 || decode < 0) return 1;
    const double bound = 20.0 * static_cast<double>(size) + 16 * kMB;
    const bool holds = decode <= bound;
    allHold = allHold && holds;
    printf("  %-28s %8.1f %12.1f %12.1f %8.2f %8.2f %10s\n", s.what, size / kMB, baseline / kMB,
           decode / kMB, decode / baseline, decode / static_cast<double>(size),
           holds ? "holds" : "EXCEEDED");
  }
  printf("  goal: decode peak <= 20 x body + 16 MB for every shape: %s\n", allHold ? "holds" : "EXCEEDED");
  unlink(path.c_str());
  rmdir(uploadDir.c_str());
  rmdir(dir.c_str());
  return 0;
}
