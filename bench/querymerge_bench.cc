// The query merge of a multipart request: a form of 1,000,000 fields whose
// URL carries 10,000 query parameters (half of them naming a field, in
// another case, half new), decoded by CMSAppCgi::ParseInput as the program
// decodes it, against the same request without a query, in the same run.
// Goal: the merge costs time in proportion to fields plus names, so the
// ratio stays near 1. Runs are interleaved; min and median are printed.
//   querymerge_bench [fields] [query names] [rounds] [sequential]
// With "sequential", the merge by one cgiSetParam per name (a search of the
// whole set each) is timed once as well, for comparison.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmsappcgi/cmsappcgi.h"
#include "cmsbase/cmsstring.h"
#include "bench/benchutil.h"
#include "tmcom/cgiparse.h"

namespace {

using benchutil::Seconds;
using benchutil::Stats;
using benchutil::StdinFromFile;
using benchutil::Summarize;

const char kBoundary[] = "----zemtaMergeBench";

class BenchApp : public CMSAppCgi {
 public:
  int AfterMain() override { return 0; }
  int Main(int, char**) override { return 0; }
};

void SetRequest(size_t length, const char* query) {
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", (std::string("multipart/form-data; boundary=") + kBoundary).c_str(), 1);
  setenv("CONTENT_LENGTH", std::to_string(length).c_str(), 1);
  if (query != nullptr) {
    setenv("QUERY_STRING", query, 1);
  } else {
    unsetenv("QUERY_STRING");
  }
  unsetenv("HTTP_COOKIE");
}

// ParseInput of the request on standard input; the parameter count, and the
// time into *seconds (releasing the set is not timed).
int TimedParseInput(const std::string& bodyPath, size_t length, const char* query, double* seconds) {
  SetRequest(length, query);
  StdinFromFile(bodyPath);
  BenchApp app;
  CMSString userId, password;
  int rc = 0;
  *seconds = Seconds([&] { rc = app.ParseInput(&userId, &password); });
  return rc == 0 ? app.Params().count : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int fields = argc > 1 ? atoi(argv[1]) : 1000000;
  const int names = argc > 2 ? atoi(argv[2]) : 10000;
  const int rounds = argc > 3 ? atoi(argv[3]) : 3;
  const bool sequential = argc > 4 && strcmp(argv[4], "sequential") == 0;
  char tmpl[] = "/tmp/zemta-querymerge-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string bodyPath = dir + "/body";
  size_t length = 0;
  {
    FILE* out = fopen(bodyPath.c_str(), "wb");
    if (out == nullptr) return 1;
    for (int i = 0; i < fields; ++i) {
      const std::string part = std::string("--") + kBoundary +
                               "\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) +
                               "\"\r\n\r\nv\r\n";
      fwrite(part.data(), 1, part.size(), out);
      length += part.size();
    }
    const std::string end = std::string("--") + kBoundary + "--\r\n";
    fwrite(end.data(), 1, end.size(), out);
    length += end.size();
    fclose(out);
  }
  // Every other name matches a field spread over the whole form ("F" finds
  // "f" ignoring case); the others are new and appended.
  std::string query;
  const int step = names > 0 ? std::max(1, fields / names) : 1;
  for (int k = 0; k < names; ++k) {
    if (!query.empty()) query += "&";
    query += (k % 2 == 0 ? "F" + std::to_string((k * step) % std::max(fields, 1)) : "q" + std::to_string(k)) + "=x";
  }
  const int expectedWith = fields + names / 2;

  std::vector<double> with, without;
  for (int r = 0; r < rounds; ++r) {
    double s = 0;
    if (TimedParseInput(bodyPath, length, nullptr, &s) != fields) {
      fprintf(stderr, "decode without query failed\n");
      return 1;
    }
    without.push_back(s);
    const int count = TimedParseInput(bodyPath, length, query.c_str(), &s);
    if (count != expectedWith) {
      fprintf(stderr, "decode with query: %d parameters, expected %d\n", count, expectedWith);
      return 1;
    }
    with.push_back(s);
  }
  const Stats w = Summarize(with), wo = Summarize(without);
  printf("multipart form of %d fields (%.1f MB), query of %d names, %d rounds (CMSAppCgi::ParseInput)\n",
         fields, length / 1048576.0, names, rounds);
  printf("  without query  min %8.1f ms  median %8.1f ms\n", wo.min * 1e3, wo.median * 1e3);
  printf("  with query     min %8.1f ms  median %8.1f ms\n", w.min * 1e3, w.median * 1e3);
  printf("  with / without: %.2f (median), %.2f (min)   goal: near 1 (linear merge)\n", w.median / wo.median,
         w.min / wo.min);

  if (sequential) {
    // The same merge by one cgiSetParam per query name, on a decoded set.
    SetRequest(length, nullptr);
    StdinFromFile(bodyPath);
    CgiParamSet set = {0, nullptr, nullptr, nullptr, nullptr};
    set.count = cgiParseInput(&set.names, &set.values, &set.fileNames, &set.contentTypes, "/nonexistent/");
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    char** qNames = nullptr;
    char** qValues = nullptr;
    const int n = cgiParseInput(&qNames, &qValues, nullptr, nullptr, "/nonexistent/");
    const double s = Seconds([&] {
      for (int i = 0; i < n; ++i) (void)cgiSetParam(qNames[i], qValues[i], &set, true);
    });
    printf("  sequential cgiSetParam merge alone: %.1f ms\n", s * 1e3);
    cgiFreeParams(n, qNames, qValues, nullptr, nullptr);
    cgiFreeParams(set.count, set.names, set.values, set.fileNames, set.contentTypes);
  }
  unlink(bodyPath.c_str());
  rmdir(dir.c_str());
  return 0;
}
