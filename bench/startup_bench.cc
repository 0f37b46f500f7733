// One whole request of the program (a GET for a 4 KB definition file, the
// way a web server starts it) against the process floor: a minimal static C
// program, built by this benchmark, that writes the same header and the same
// bytes. Runs are interleaved; wall time and minor page faults of each run
// are taken from wait4. Goal: the program's median time at most 1.1x the
// floor's, its minor faults at most 1.2x.
//
//   startup_bench [PROGRAM] [RUNS]
//
// PROGRAM defaults to ../zemtajsxml/zemtajsxml.exe beside this benchmark's own
// directory (the build tree); RUNS to 300 of each.
//
// With KEEP=1 in the environment the installation stays in /tmp, with the
// request's environment in request.env beside it, for profiling by hand
// (tools/startup_order.py reads it):
//   cd DIR && env -i sh -c 'set -a; . ./request.env; exec PROGRAM'
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/benchutil.h"

namespace {

const char kDocroot[] = "/zemtaroot/";

std::string Substitute(std::string text) {
  const std::string var = "$docroot$";
  for (size_t at = text.find(var); at != std::string::npos; at = text.find(var, at))
    text.replace(at, var.size(), kDocroot);
  return text;
}

// A definition file of about 4 KB in the style of the client's menus.
std::string DefinitionFile() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<menu id=\"bench\" base=\"$docroot$\">\n";
  for (int i = 0; xml.size() < 4000; ++i) {
    xml += "  <item id=\"f" + std::to_string(i) + "\" icon=\"$docroot$img/menu/folder" + std::to_string(i) +
           ".gif\" cmd=\"list\">\n    <label lang=\"ja\">フォルダー" + std::to_string(i) +
           "</label><label lang=\"en\">Folder " + std::to_string(i) + "</label>\n  </item>\n";
  }
  return xml + "</menu>\n";
}

const char kFloorSource[] = R"(/* The floor: the least a CGI process can do for this answer. */
#include <fcntl.h>
#include <unistd.h>
int main(void) {
  static char buf[65536];
  int fd = open("expected.xml", O_RDONLY);
  if (fd < 0) return 1;
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n < 0) return 1;
  static const char head[] = "Content-Type: text/xml\n\n";
  if (write(1, head, sizeof head - 1) < 0 || write(1, buf, (size_t)n) < 0) return 1;
  return 0;
}
)";

using Sample = benchutil::ProcessRun;

// Runs path once as a CGI program in dir; standard output to outPath.
bool RunOnce(const std::string& path, const std::string& dir, char** envp, const std::string& outPath, Sample* s) {
  std::string script = dir + "/zemtajsxml.exe";
  char* argv[] = {script.data(), nullptr};
  return benchutil::RunProcess(path, argv, envp, dir, outPath, s);
}

// Lays out the installation in dir, checks both answers, then compares:
// 0, or 1 after a message.
int Measure(const std::string& program, const std::string& dir, int runs, bool keep) {
  std::string expected = "Content-Type: text/xml\n\n" + Substitute(DefinitionFile());
  bool ok = true;
  for (const char* sub :
       {"/zemtaxml", "/zemtadata", "/zemtadata/share", "/zemtadata/share/tmp", "/zemtalocal", "/zemtalocal/ja"})
    ok = ok && mkdir((dir + sub).c_str(), 0755) == 0;
  ok = ok && benchutil::WriteText(dir + "/zemtaxml/bench.xml", DefinitionFile());
  ok = ok && benchutil::WriteText(dir + "/zemtadata/app", std::string("docroot=") + kDocroot + "\r\nretrycnt=5\r\n");
  ok = ok && benchutil::WriteText(dir + "/zemtalocal/ja/com", "productname=ZEMTA\r\n");
  ok = ok && benchutil::WriteText(dir + "/zemtalocal/ja/version", "version=3.2.0\r\n");
  ok = ok && benchutil::WriteText(dir + "/zemtalocal/ja/carddb", "name=氏名\r\nemail=メールアドレス\r\n");
  ok = ok && benchutil::WriteText(dir + "/zemtalocal/ja/message", "-20052=E,定義ファイルの名前が正しくありません。\r\n");
  ok = ok && benchutil::WriteText(dir + "/expected.xml", expected.substr(strlen("Content-Type: text/xml\n\n")));
  ok = ok && benchutil::WriteText(dir + "/floor.c", kFloorSource);
  if (!ok) {
    fprintf(stderr, "startup_bench: can't lay out %s\n", dir.c_str());
    return 1;
  }
  std::string floor = dir + "/floor";
  const char* linkage = "static";
  std::string cc = "cc -static -O2 -o '" + floor + "' '" + dir + "/floor.c' 2>/dev/null";
  if (system(cc.c_str()) != 0) {
    linkage = "dynamic (no static libc)";
    cc = "cc -O2 -o '" + floor + "' '" + dir + "/floor.c'";
    if (system(cc.c_str()) != 0) {
      fprintf(stderr, "startup_bench: can't compile the floor program\n");
      return 1;
    }
  }

  std::vector<std::string> env = {
      "GATEWAY_INTERFACE=CGI/1.1",
      "SERVER_SOFTWARE=lighttpd/1.4.69",
      "REQUEST_METHOD=GET",
      "QUERY_STRING=xml=bench.xml",
      "SCRIPT_NAME=/cgi-bin/zemtajsxml.exe",
      "SCRIPT_FILENAME=" + dir + "/zemtajsxml.exe",
      "HTTP_COOKIE=lang=ja",
      "HTTP_ACCEPT_LANGUAGE=ja,en-US;q=0.7",
      "HTTP_USER_AGENT=Mozilla/5.0 (X11; Linux x86_64; rv:91.0) Gecko/20100101 Firefox/91.0"};
  std::vector<char*> envp;
  std::string envText;
  for (std::string& e : env) {
    envp.push_back(e.data());
    const size_t eq = e.find('=');
    envText += e.substr(0, eq + 1) + "'" + e.substr(eq + 1) + "'\n";
  }
  envp.push_back(nullptr);
  if (keep && !benchutil::WriteText(dir + "/request.env", envText)) {
    fprintf(stderr, "startup_bench: can't write %s/request.env\n", dir.c_str());
    return 1;
  }

  // Both must give the same answer before their times mean anything.
  std::string out = dir + "/out";
  Sample s{};
  for (const std::string& p : {program, floor}) {
    if (!RunOnce(p, dir, envp.data(), out, &s) || benchutil::ReadText(out) != expected) {
      fprintf(stderr, "startup_bench: %s does not answer the expected bytes\n", p.c_str());
      return 1;
    }
  }

  printf("one GET of a %zu-byte definition file, %d interleaved runs each (floor: %s C program)\n", expected.size(),
         runs, linkage);
  std::string script = dir + "/zemtajsxml.exe";
  char* scriptArgv[] = {script.data(), nullptr};
  const char* const names[2] = {"program", "floor"};
  const std::string paths[2] = {program, floor};
  char* const* const argvs[2] = {scriptArgv, scriptArgv};
  if (!benchutil::CompareWithFloor(names, paths, argvs, envp.data(), dir, runs, 1.1, 1.2)) {
    fprintf(stderr, "startup_bench: a run failed\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : benchutil::SelfDir() + "/../zemtajsxml/zemtajsxml.exe";
  int runs = argc > 2 ? atoi(argv[2]) : 300;
  if (runs < 5) runs = 5;
  char resolved[PATH_MAX];
  if (access(program.c_str(), X_OK) != 0 || !realpath(program.c_str(), resolved)) {
    fprintf(stderr, "startup_bench: program not built: %s\n", program.c_str());
    return 1;
  }
  program = resolved;  // the runs start in the installation's directory

  char tmpl[] = "/tmp/zemta-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("mkdtemp");
    return 1;
  }
  std::string dir = tmpl;
  // Whatever ends the run, the installation goes (unless KEEP asks for it).
  const bool keep = getenv("KEEP") != nullptr;
  int rc = Measure(program, dir, runs, keep);
  if (keep) {
    printf("kept: %s\n", dir.c_str());
  } else if (system(("rm -rf '" + dir + "'").c_str()) != 0) {
    fprintf(stderr, "startup_bench: can't remove %s\n", dir.c_str());
  }
  return rc;
}

