// Reading and writing a setting file with NUFileIO, against a baseline in the
// same run: std::getline over an ifstream splitting each line at its first
// "=" into a vector of string pairs (reading), and encoding those pairs into
// one buffer written with one write() to a temporary file renamed over the
// target (writing).
// The file has session-sized records, every tenth continued over two TAB
// lines, written with CR LF. Runs are interleaved; min and median times and
// the ratio NUFileIO / baseline are reported.
// Goals: reading and writing each within 2x of their baselines.
//
//   settings_bench [RECORDS] [RUNS]        (defaults 20000 and 9)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cmsbase/cmsio.h"
#include "cmsbase/nufileio.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Fill(CMSioObj* obj, int records) {
  for (int i = 0; i < records; ++i) {
    std::string key = "key" + std::to_string(i);
    std::string value = "value of record " + std::to_string(i) + " with some text to carry";
    if (i % 10 == 0) value += "\nsecond line\nthird line";
    if (obj->PutValue(key.c_str(), value.c_str()) != 0) exit(2);
  }
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs BaselineRead(const std::string& path) {
  std::ifstream in(path);
  Pairs records;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '\t') {
      if (!records.empty()) records.back().second += "\n" + line.substr(1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    records.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return records;
}

void BaselineWrite(const std::string& path, const Pairs& records) {
  std::string bytes;
  for (const auto& kv : records) {
    bytes += kv.first;
    bytes += '=';
    for (char c : kv.second) {
      if (c == '\n') bytes += "\r\n\t";
      else bytes += c;
    }
    bytes += "\r\n";
  }
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) exit(3);
  close(fd);
  if (rename(temp.c_str(), path.c_str()) != 0) exit(3);
}

void Report(const char* what, std::vector<double> ours, std::vector<double> base) {
  std::sort(ours.begin(), ours.end());
  std::sort(base.begin(), base.end());
  double oursMed = ours[ours.size() / 2], baseMed = base[base.size() / 2];
  printf("%-6s NUFileIO min %.2f ms med %.2f ms | baseline min %.2f ms med %.2f ms | ratio (med) %.2fx\n",
         what, ours[0] * 1e3, oursMed * 1e3, base[0] * 1e3, baseMed * 1e3, oursMed / baseMed);
}

}  // namespace

int main(int argc, char** argv) {
  int records = argc > 1 ? atoi(argv[1]) : 20000;
  int runs = argc > 2 ? atoi(argv[2]) : 9;
  if (records <= 0 || runs <= 0) return 1;
  char dirTemplate[] = "/tmp/settings-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  std::string path = std::string(dirTemplate) + "/data";
  std::string basePath = std::string(dirTemplate) + "/base";

  CMSioObj source;
  if (source.SetPath(path.c_str(), nullptr) != 0) return 1;
  Fill(&source, records);
  NUFileIO writer;
  if (writer.FileOutValue(&source, false) != 0) return 1;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  printf("%d records, %zu bytes, %d runs\n", records, bytes.size(), runs);

  std::vector<double> readOurs, readBase, writeOurs, writeBase;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    CMSioObj obj;
    if (obj.SetPath(path.c_str(), nullptr) != 0) return 1;
    NUFileIO io;
    io.SetLockHeld(true);
    if (io.FileInValue(&obj, false) != 0) return 1;
    readOurs.push_back(Seconds(start));

    start = std::chrono::steady_clock::now();
    Pairs pairs = BaselineRead(path);
    if (pairs.size() != static_cast<size_t>(records)) return 1;
    readBase.push_back(Seconds(start));

    start = std::chrono::steady_clock::now();
    NUFileIO out;
    if (out.FileOutValue(&source, false) != 0) return 1;
    writeOurs.push_back(Seconds(start));

    start = std::chrono::steady_clock::now();
    BaselineWrite(basePath, pairs);
    writeBase.push_back(Seconds(start));
  }
  Report("read", readOurs, readBase);
  Report("write", writeOurs, writeBase);

  unlink(path.c_str());
  unlink((path + ".lk").c_str());
  unlink(basePath.c_str());
  rmdir(dirTemplate);
  return 0;
}
