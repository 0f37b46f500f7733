// Fuzzes the request decoder with the request taken from the input: the
// first byte picks the method and body kind (bits 0-1), the user agent
// (bits 2-4), how CONTENT_LENGTH relates to the body (bits 5-6) and whether
// the body comes from a memory file or trickles through a pipe in small
// writes (bit 7), so that lines straddle reads; the rest is the body (or,
// for GET, the query string). Every input must leave the upload directory
// empty once the result is released. The input is also merged as a query
// string into the decoded set, which must give what one cgiSetParam per
// query parameter gives.
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tmcom/cgiparse.h"

namespace {

std::string gBaseDir;

void RemoveDirs() {
  rmdir((gBaseDir + "/up").c_str());
  rmdir(gBaseDir.c_str());
}

const char* UploadDir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/zemta-cgiparse-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    gBaseDir = tmpl;
    dir = gBaseDir + "/up/";
    atexit(RemoveDirs);
  }
  return dir.c_str();
}

bool DirIsEmpty(const char* path) {
  DIR* d = opendir(path);
  if (d == nullptr) return true;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
  }
  closedir(d);
  return empty;
}

const char* const kAgents[] = {
    nullptr,
    "Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)",
    "Mozilla/5.0 (Macintosh) AppleWebKit/533.16 Version/5.0 Safari/533.16",
    "Mozilla/5.0 (Windows; U; ja) Gecko/20070309 Firefox/2.0.0.3",
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X) Gecko Camino/1.6",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Firefox/1.5",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36",
};

// Merges the query string (the input decoded as GET) into set, and the
// same parameters one cgiSetParam at a time into a plain copy of it: both
// must end with the same names and values.
void MergeQueryAndCompare(CgiParamSet* set) {
  const char* method = getenv("REQUEST_METHOD");
  const std::string savedMethod = method != nullptr ? method : "";
  setenv("REQUEST_METHOD", "GET", 1);
  char** names = nullptr;
  char** values = nullptr;
  const int count = cgiParseInput(&names, &values, nullptr, nullptr, UploadDir());
  setenv("REQUEST_METHOD", savedMethod.c_str(), 1);
  if (count <= 0) return;
  CgiParamSet copy = {0, nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < set->count; ++i) {
    if (cgiAddParam(set->names[i], set->values[i], &copy, true) != 0) abort();
  }
  for (int i = 0; i < count; ++i) {
    if (cgiSetParam(names[i], values[i], &copy, true) != 0) abort();
  }
  if (cgiMergeParams(count, names, values, set) != 0) abort();
  if (copy.count != set->count) abort();
  for (int i = 0; i < copy.count; ++i) {
    if (strcmp(copy.names[i], set->names[i]) != 0 || strcmp(copy.values[i], set->values[i]) != 0) abort();
  }
  cgiFreeParams(copy.count, copy.names, copy.values, nullptr, nullptr);
  cgiFreeParams(count, names, values, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const char* body = reinterpret_cast<const char*>(data + 1);
  const size_t bodySize = size - 1;

  const int kind = mode & 3;
  setenv("REQUEST_METHOD", kind == 3 ? "GET" : "POST", 1);
  if (kind == 0 || kind == 2) {
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=x", 1);
  } else {
    setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
  }
  const char* agent = kAgents[(mode >> 2) & 7];
  if (agent != nullptr) {
    setenv("HTTP_USER_AGENT", agent, 1);
  } else {
    unsetenv("HTTP_USER_AGENT");
  }
  char length[32];
  switch ((mode >> 5) & 3) {
    case 0: snprintf(length, sizeof length, "%zu", bodySize); break;
    case 1: snprintf(length, sizeof length, "%zu", bodySize / 2); break;
    case 2: snprintf(length, sizeof length, "%zu", bodySize + 100000000); break;
    default: snprintf(length, sizeof length, "-%zu", bodySize); break;
  }
  setenv("CONTENT_LENGTH", length, 1);
  std::string query(body, bodySize);
  setenv("QUERY_STRING", query.c_str(), 1);

  const int savedStdin = dup(0);
  std::thread writer;
  if (mode & 0x80) {
    static bool ignoring = (signal(SIGPIPE, SIG_IGN), true);
    (void)ignoring;
    int fds[2];
    if (pipe(fds) != 0) abort();
    dup2(fds[0], 0);
    close(fds[0]);
    const size_t chunk = 1 + bodySize % 61;
    const int out = fds[1];
    writer = std::thread([out, body, bodySize, chunk] {
      for (size_t done = 0; done < bodySize;) {
        const size_t n = chunk < bodySize - done ? chunk : bodySize - done;
        const ssize_t w = write(out, body + done, n);
        if (w <= 0) break;  // the decoder stopped reading
        done += static_cast<size_t>(w);
      }
      close(out);
    });
  } else {
    int memfd = memfd_create("body", 0);
    if (memfd < 0) abort();
    if (bodySize > 0 && write(memfd, body, bodySize) != static_cast<ssize_t>(bodySize)) abort();
    lseek(memfd, 0, SEEK_SET);
    dup2(memfd, 0);
    close(memfd);
  }

  char** names = nullptr;
  char** values = nullptr;
  char** fileNames = nullptr;
  char** contentTypes = nullptr;
  const int count = cgiParseInput(&names, &values, &fileNames, &contentTypes, UploadDir());
  for (int i = 0; i < count; ++i) {
    if (names[i] == nullptr || values[i] == nullptr) abort();
    if (fileNames != nullptr && fileNames[i] != nullptr && access(values[i], F_OK) != 0) abort();
  }
  if (count > 0) {
    // Lookups and replacements on the decoded set must hold up as well.
    CgiParamSet set = {count, names, values, fileNames, contentTypes};
    if (cgiFindParam(names[0], count, names, values) < 0) abort();
    if (cgiSetParam(names[count - 1], "replaced", &set, true) != 0) abort();
    if (cgiAddParam("extra", nullptr, &set, true) != 0) abort();
    MergeQueryAndCompare(&set);
    cgiFreeParams(set.count, set.names, set.values, set.fileNames, set.contentTypes);
  } else {
    if (count < 0 && (names != nullptr || values != nullptr)) abort();
    cgiFreeParams(0, names, values, fileNames, contentTypes);
  }
  dup2(savedStdin, 0);  // closes the pipe's read end: a blocked writer gives up
  close(savedStdin);
  if (writer.joinable()) writer.join();
  if (!DirIsEmpty(UploadDir())) abort();  // an upload file outlived its set
  return 0;
}
