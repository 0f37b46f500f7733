// The template output engine against sed on the XML definition service's
// job: a 10 MB XML file with many "$docroot$" written with the document root
// filled in. Both write to the same target (/dev/null, then a file); runs are
// interleaved and repeated, and min/median times and ratios are printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tmcom/comcgiconv.h"

extern char** environ;

namespace {

// MakeXml appends whole items until the text reaches this size, so the file ends slightly above 10
// MB: at most one item plus the closing tag over.
constexpr size_t kFileSize = 10 * 1024 * 1024;
constexpr int kRounds = 9;
// The sed script in RunSed spells this same root with its slashes escaped; the two must agree or
// the first comparison in main fails.
constexpr char kDocRoot[] = "/zemta/docroot";

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each item carries three "$docroot$" markers, so the substitution work grows with the file size.
// Any open, write or close failure ends the program.
std::string MakeXml(const std::string& path) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions>\n";
  int n = 0;
  while (xml.size() < kFileSize) {
    xml += "  <item id=\"" + std::to_string(n) + "\" icon=\"$docroot$/img/i" + std::to_string(n % 97) +
           ".gif\" href=\"$docroot$/cgi/zemta.cgi?cmd=" + std::to_string(n) + "\">\n"
           "    <label>Item &amp; label number " + std::to_string(n) + "</label>\n"
           "    <help src=\"$docroot$/help/" + std::to_string(n % 13) + ".html\"/>\n"
           "  </item>\n";
    ++n;
  }
  xml += "</definitions>\n";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(xml.data(), 1, xml.size(), f) != xml.size() || fclose(f) != 0) {
    perror("write xml");
    exit(1);
  }
  return xml;
}

// OutputTemplateFile writes to standard output, so descriptor 1 is pointed at target for the call
// and restored afterwards.
double RunEngine(const char* xml, const char* target) {
  // Without this flush, output still buffered from earlier printf calls would land in target.
  fflush(stdout);
  int saved = dup(1);
  int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  const char* names[] = {"docroot"};
  const char* values[] = {kDocRoot};
  int verbatim[] = {0};
  auto start = std::chrono::steady_clock::now();
  int rc = OutputTemplateFile(xml, names, values, verbatim, 1, -1, -1, nullptr);
  // This flush happens inside the timed span, so the engine's buffered tail counts as engine time,
  // just as sed's own writes count in its time.
  fflush(stdout);
  double t = Seconds(start);
  dup2(saved, 1);
  close(saved);
  if (rc != 0) {
    fprintf(stderr, "OutputTemplateFile returned %d\n", rc);
    exit(1);
  }
  return t;
}

// The child opens target as its standard output. The time covers spawn, the whole sed run and the
// wait, so process startup is counted against sed.
double RunSed(const char* xml, const char* target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Slash is the s command's delimiter, so each slash in the root is escaped in the replacement.
  std::string script = std::string("s/\\$docroot\\$/") + "\\/zemta\\/docroot" + "/g";
  char* argv[] = {const_cast<char*>("sed"), const_cast<char*>(script.c_str()), const_cast<char*>(xml), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "sed", &actions, nullptr, argv, environ) != 0) {
    perror("posix_spawnp sed");
    exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double t = Seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "sed failed\n");
    exit(1);
  }
  return t;
}

std::string ReadAll(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

void Report(const char* label, std::vector<double> engine, std::vector<double> sed) {
  std::sort(engine.begin(), engine.end());
  std::sort(sed.begin(), sed.end());
  // The median is the element at size/2 after sorting; with kRounds of 9 that is index 4, the
  // fifth of nine.
  double eMin = engine.front(), eMed = engine[engine.size() / 2];
  double sMin = sed.front(), sMed = sed[sed.size() / 2];
  printf("%-10s engine min %7.1f ms median %7.1f ms | sed min %7.1f ms median %7.1f ms | "
         "engine/sed min %.2f median %.2f\n",
         label, eMin * 1e3, eMed * 1e3, sMin * 1e3, sMed * 1e3, eMin / sMin, eMed / sMed);
}

}  // namespace

int main() {
  char dirTemplate[] = "/tmp/template-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    perror("mkdtemp");
    return 1;
  }
  std::string dir = dirTemplate;
  std::string xml = dir + "/defs.xml";
  std::string engineOut = dir + "/engine.out";
  std::string sedOut = dir + "/sed.out";
  MakeXml(xml);

  // Same bytes out of both, or the comparison means nothing.
  RunEngine(xml.c_str(), engineOut.c_str());
  RunSed(xml.c_str(), sedOut.c_str());
  // Both runs above write real files, so any difference in bytes stops the benchmark before any
  // timing.
  if (ReadAll(engineOut) != ReadAll(sedOut)) {
    fprintf(stderr, "engine and sed outputs differ\n");
    return 1;
  }
  printf("template_bench: %zu MB XML, %d interleaved rounds\n", kFileSize >> 20, kRounds);
  for (const std::string& target : {std::string("/dev/null"), engineOut}) {
    std::vector<double> engine, sed;
    for (int i = 0; i < kRounds; ++i) {
      engine.push_back(RunEngine(xml.c_str(), target.c_str()));
      // For the file case, sed writes its own file, so each tool's timed run writes a separate
      // file and neither overwrites the other's.
      sed.push_back(RunSed(xml.c_str(), target == "/dev/null" ? target.c_str() : sedOut.c_str()));
    }
    Report(target == "/dev/null" ? "/dev/null" : "file", engine, sed);
  }
  // The exit status reports whether the temporary directory was removed.
  std::string cleanup = "rm -rf '" + dir + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
