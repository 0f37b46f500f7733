// The page renderer (comHtmlTemplate) against the line engine
// (OutputTemplateFile) on the same HTML page: 1,000 variables, one form
// control and five "$name$" per kilobyte (so 200 controls at 200 KB), values
// escaped by both (renderer mode 1, line engine verbatim 0). The renderer's
// time includes making the object and setting the variables. Pages of 50,
// 200 and 800 KB show how the time grows with the page. Both write to
// /dev/null; runs are interleaved and repeated, min/median times and the
// renderer's speed relative to the line engine (engine time / renderer time)
// are printed, and the renderer's fixed cost apart.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "tmcom/comcgiconv.h"
#include "tmcom/comhtmltemplate.h"

namespace {

constexpr int kVariables = 1000;
constexpr int kRounds = 11;

std::string Control(int n) {
  std::string name = "v" + std::to_string(n % kVariables);
  switch (n % 5) {
    case 0:
      return "<INPUT TYPE=\"text\" NAME=\"" + name + "\" VALUE=\"old\" SIZE=\"40\">\n";
    case 1:
      return "<INPUT TYPE=\"checkbox\" NAME=\"" + name + "\" VALUE=\"1\" CHECKED>\n";
    case 2:
      return "<SELECT NAME=\"" + name + "\">\n<OPTION VALUE=\"a\" SELECTED>First\n"
             "<OPTION VALUE=\"b\">Second\n<OPTION VALUE=\"c\">Third\n</SELECT>\n";
    case 3:
      return "<TEXTAREA NAME=\"" + name + "\" ROWS=\"4\" COLS=\"60\">\nold content\n</TEXTAREA>\n";
    default:
      return "<INPUT TYPE=\"hidden\" NAME=\"" + name + "\" VALUE=\"\">\n";
  }
}

// About one kilobyte per block: a table row of text with five variables and
// one form control.
std::string MakePage(size_t kilobytes) {
  std::string page = "<HTML><HEAD><TITLE>$v0$</TITLE></HEAD><BODY>\n<FORM METHOD=\"POST\">\n<TABLE>\n";
  for (size_t n = 0; n < kilobytes; ++n) {
    std::string row = "<TR CLASS=\"row\"><TD>";
    for (int k = 0; k < 5; ++k) {
      row += "Item $v" + std::to_string((n * 5 + static_cast<size_t>(k)) % kVariables) +
             "$ of the list, with some ordinary text around it. ";
    }
    row += "</TD>\n<TD>" + Control(static_cast<int>(n)) + "</TD></TR>\n";
    while (row.size() < 1000) row += "<!-- padding of the row -->\n";
    page += row;
  }
  page += "</TABLE>\n</FORM></BODY></HTML>\n";
  return page;
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
    perror("write page");
    exit(1);
  }
}

struct Variables {
  std::vector<std::string> names, values;
  std::vector<const char*> namePtrs, valuePtrs;
  std::vector<int> verbatim;
  Variables() {
    for (int i = 0; i < kVariables; ++i) {
      names.push_back("v" + std::to_string(i));
      values.push_back(i % 5 == 1 ? "1" : i % 5 == 2 ? "2" : "value <" + std::to_string(i) + "> & more");
    }
    for (int i = 0; i < kVariables; ++i) {
      namePtrs.push_back(names[i].c_str());
      valuePtrs.push_back(values[i].c_str());
      verbatim.push_back(0);
    }
  }
};

// Runs body with standard output on /dev/null; returns its time.
template <typename Body>
double ToDevNull(Body body) {
  fflush(stdout);
  int saved = dup(1);
  int fd = open("/dev/null", O_WRONLY);
  dup2(fd, 1);
  close(fd);
  auto start = std::chrono::steady_clock::now();
  int rc = body();
  fflush(stdout);
  double t = benchutil::SecondsSince(start);
  dup2(saved, 1);
  close(saved);
  if (rc != 0) {
    fprintf(stderr, "run returned %d\n", rc);
    exit(1);
  }
  return t;
}

double RunRenderer(const std::string& path, const Variables& v) {
  return ToDevNull([&] {
    comHtmlTemplate page;
    for (int i = 0; i < kVariables; ++i) {
      int rc = page.SetVariable(v.namePtrs[i], v.valuePtrs[i], 1);
      if (rc != 0) return rc;
    }
    int rc = page.SetFile(path.c_str());
    return rc != 0 ? rc : page.Render();
  });
}

double RunLineEngine(const std::string& path, const Variables& v) {
  return ToDevNull([&] {
    ResetTemplateState();
    return OutputTemplateFile(path.c_str(), v.namePtrs.data(), v.valuePtrs.data(), v.verbatim.data(), kVariables,
                              -1, -1, nullptr);
  });
}

double Median(const std::vector<double>& t) { return benchutil::Summarize(t).median; }
double Min(const std::vector<double>& t) { return benchutil::Summarize(t).min; }

// The renderer's fixed cost: the object and its variables, nothing rendered.
double RunSetup(const Variables& v) {
  auto start = std::chrono::steady_clock::now();
  comHtmlTemplate page;
  for (int i = 0; i < kVariables; ++i) {
    if (page.SetVariable(v.namePtrs[i], v.valuePtrs[i], 1) != 0) exit(1);
  }
  return benchutil::SecondsSince(start);
}

}  // namespace

int main() {
  char dirTemplate[] = "/tmp/pagetemplate-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    perror("mkdtemp");
    return 1;
  }
  std::string dir = dirTemplate;
  Variables vars;
  printf("pagetemplate_bench: %d variables, one control per KB, %d interleaved rounds\n", kVariables, kRounds);
  std::vector<double> setup;
  for (int i = 0; i < kRounds; ++i) setup.push_back(RunSetup(vars));
  printf("renderer setup (object and %d variables): min %.3f ms median %.3f ms\n", kVariables, Min(setup) * 1e3,
         Median(setup) * 1e3);
  printf("%8s %18s %18s %15s %15s %12s\n", "page", "renderer ms", "engine ms", "renderer us/KB",
         "engine us/KB", "speed");
  printf("%8s %18s %18s %15s %15s %12s\n", "", "min / median", "min / median", "median", "median",
         "min / median");
  for (size_t kb : {50, 200, 800}) {
    std::string path = dir + "/page" + std::to_string(kb) + ".html";
    std::string page = MakePage(kb);
    WriteFile(path, page);
    std::vector<double> renderer, engine;
    RunRenderer(path, vars);  // warm the file cache and the allocator
    RunLineEngine(path, vars);
    for (int i = 0; i < kRounds; ++i) {
      renderer.push_back(RunRenderer(path, vars));
      engine.push_back(RunLineEngine(path, vars));
    }
    double r = Median(renderer), e = Median(engine);
    double size = static_cast<double>(page.size()) / 1024.0;
    printf("%6zuKB %8.2f / %7.2f %8.2f / %7.2f %15.2f %15.2f %5.2f / %4.2f\n", kb, Min(renderer) * 1e3, r * 1e3,
           Min(engine) * 1e3, e * 1e3, r * 1e6 / size, e * 1e6 / size, Min(engine) / Min(renderer), e / r);
    unlink(path.c_str());
  }
  rmdir(dir.c_str());
  return 0;
}
