// One whole request of the example program: a user's memo list of 100 memos
// (decode, open the database, authenticate the session user, attach the
// private file, load the view and its records, render the page, commit),
// the way a web server starts it, against the floor: memorequest_floor, a
// static C program that makes the same SQLite calls and writes the same
// bytes (the program's answer, captured first). Both run on one
// installation laid out by scripts/lay-out.sh, its user and session made by
// zemtaadmin.
//
// 1. As processes, interleaved; wall time and minor page faults from wait4.
//    Goal: the program's median time at most 1.15 times the floor's.
// 2. Requests per second through lighttpd on 127.0.0.1 (wrk), both as CGI,
//    alternating rounds. Goal: the program at least 0.8 of the floor.
//    Skipped when lighttpd, wrk or curl is missing.
//
//   memorequest_bench [RUNS] [SECONDS]    (default 300 runs, 5 s rounds)
//
// With KEEP=1 in the environment the installation stays in /tmp, with the
// request's environment in request.env beside it, for profiling by hand:
//   cd DIR/run/cgi-bin && env -i sh -c 'set -a; . ../../request.env; exec ./zemtamemo.exe'
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/dbbench.h"

namespace {

const char kMemoView[] = "1j0537difsoy";
const int kMemos = 100;

using benchutil::FirstLine;
using benchutil::Quote;

// kMemos memos of the user, as the program stores them.
void Fill(const std::string& file, const std::string& user) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) exit(2);
  std::string fill = "BEGIN;";
  for (int i = 0; i < kMemos; ++i) {
    char row[640];
    snprintf(row, sizeof row,
             "INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID,REGIST_DATE,UPDATE_DATE,UPDATE_USER_ID,COL000000001,"
             "COL000000002,COL000000003) VALUES ('1j0537m%05d','%s','20261215%06d','20261215%06d','%s',"
             "'会議のメモ %d','第%d回の議事録、一行か二行の長さ','%s');",
             i, user.c_str(), 90000 + i, 90000 + i, user.c_str(), i, i, i % 3 ? "" : "議事録.pdf");
    fill += row;
  }
  dbbench::Exec(db, fill + "COMMIT;");
  sqlite3_close(db);
}

double Rps(const std::string& url, const std::string& token, int seconds) {
  std::string command = "wrk -t2 -c8 -d" + std::to_string(seconds) + "s -H " + Quote("Cookie: zemtasid=" + token) +
                        " -H 'Accept-Language: ja' " + Quote(url) + " | awk '/^Requests\\/sec:/ { print $2 }'";
  return atof(FirstLine(command).c_str());
}

// lighttpd on the installation's configuration; both programs through it.
int ServeAndCompare(const std::string& dir, int port, const std::string& token,
                    const std::string& answerBody, int seconds) {
  const pid_t server = benchutil::StartLighttpd(dir + "/run/lighttpd.conf", port, dir + "/server.out");
  if (server <= 0) return server < 0 ? 1 : 0;
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/";
  const std::string urls[2] = {base + "zemtamemo.exe", base + "floor.exe"};
  std::string fetch = "curl -s -H " + Quote("Cookie: zemtasid=" + token) + " -H 'Accept-Language: ja' ";
  int rc = 0;
  for (int p = 0; p < 2 && rc == 0; ++p) {
    std::string out = dir + "/served" + std::to_string(p);
    if (system((fetch + Quote(urls[p]) + " -o " + Quote(out)).c_str()) != 0 || benchutil::ReadText(out) != answerBody) {
      fprintf(stderr, "memorequest_bench: %s through lighttpd does not answer the program's page\n", urls[p].c_str());
      rc = 1;
    }
  }
  if (rc == 0) {
    double best[2] = {0, 0};
    for (int round = 1; round <= 2; ++round) {
      double floor = Rps(urls[1], token, seconds);
      double program = Rps(urls[0], token, seconds);
      printf("lighttpd round %d: floor %.0f req/s, program %.0f req/s\n", round, floor, program);
      best[0] = std::max(best[0], program);
      best[1] = std::max(best[1], floor);
    }
    double ratio = best[1] > 0 ? best[0] / best[1] : 0;
    printf("lighttpd best of rounds: program %.0f req/s, floor %.0f req/s, program/floor %.2f (goal: at least 0.8) "
           "-> %s\n",
           best[0], best[1], ratio, ratio >= 0.8 ? "met" : "MISSED");
  }
  benchutil::StopServer(server);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 300;
  int seconds = argc > 2 ? atoi(argv[2]) : 5;
  if (runs < 5) runs = 5;
  if (seconds < 1) seconds = 1;
  const std::string self = benchutil::SelfDir();
  const std::string program = self + "/../zemtajsxml/zemtajsxml.exe";
  const std::string memo = self + "/../examples/memo/zemtamemo.exe";
  const std::string admin = self + "/../admin/zemtaadmin";
  const std::string floor = self + "/memorequest_floor";
  for (const std::string& p : {program, memo, admin, floor}) {
    if (access(p.c_str(), X_OK) != 0) {
      fprintf(stderr, "memorequest_bench: program not built: %s\n", p.c_str());
      return 1;
    }
  }

  int port = 0;
  const std::string dir = benchutil::LayOut("memobench", program, memo, admin, &port);
  if (dir.empty()) return 1;
  const std::string inst = dir + "/run/cgi-bin";
  int rc = 1;
  do {
    const std::string bin = dir + "/run/bin/zemtaadmin";
    const std::string user = FirstLine(Quote(bin) + " add-user --login taro " + Quote(inst));
    const std::string token = user.empty() ? "" : FirstLine(Quote(bin) + " start-session " + user + " " + Quote(inst));
    if (token.empty()) {
      fprintf(stderr, "memorequest_bench: no user or session\n");
      break;
    }
    const std::string dbDir = inst + "/zemtadata/share/db";
    Fill(dbDir + "/zemtapri" + user + ".db", user);

    std::vector<std::string> env = {
        "GATEWAY_INTERFACE=CGI/1.1",
        "SERVER_SOFTWARE=lighttpd/1.4.69",
        "SERVER_NAME=127.0.0.1",
        "SERVER_PORT=" + std::to_string(port),
        "REMOTE_ADDR=127.0.0.1",
        "REQUEST_METHOD=GET",
        "QUERY_STRING=",
        "SCRIPT_NAME=/cgi-bin/zemtamemo.exe",
        "SCRIPT_FILENAME=" + inst + "/zemtamemo.exe",
        "HTTP_HOST=127.0.0.1:" + std::to_string(port),
        "HTTP_COOKIE=zemtasid=" + token,
        "HTTP_ACCEPT_LANGUAGE=ja",
        "HTTP_USER_AGENT=Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
        "Safari/537.36"};
    std::vector<char*> envp;
    std::string envText;
    for (std::string& e : env) {
      envp.push_back(e.data());
      const size_t eq = e.find('=');
      envText += e.substr(0, eq + 1) + "'" + e.substr(eq + 1) + "'\n";
    }
    envp.push_back(nullptr);
    if (getenv("KEEP") && !benchutil::WriteText(dir + "/request.env", envText)) break;

    // The program's answer, twice the same, becomes the floor's.
    const std::string answer = inst + "/memo.answer";
    std::string memoPath = inst + "/zemtamemo.exe";
    char* memoArgv[] = {memoPath.data(), nullptr};
    std::string floorPath = inst + "/floor.exe";
    char* floorArgv[] = {floorPath.data(), nullptr};
    benchutil::ProcessRun run{};
    if (!benchutil::RunProcess(memoPath, memoArgv, envp.data(), inst, answer, &run) ||
        !benchutil::RunProcess(memoPath, memoArgv, envp.data(), inst, dir + "/again", &run)) {
      fprintf(stderr, "memorequest_bench: the program failed\n");
      break;
    }
    const std::string page = benchutil::ReadText(answer);
    if (page != benchutil::ReadText(dir + "/again")) {
      fprintf(stderr, "memorequest_bench: the program does not answer the same page twice\n");
      break;
    }
    size_t rows = 0;
    for (size_t at = page.find("DATA-ID="); at != std::string::npos; at = page.find("DATA-ID=", at + 1)) ++rows;
    const size_t headerEnd = page.find("\n\n");
    if (headerEnd == std::string::npos || page.substr(0, headerEnd).find("Content-Type: text/html") == std::string::npos ||
        rows != kMemos) {
      fprintf(stderr, "memorequest_bench: the program's page is not the list of %d memos (%zu rows)\n", kMemos, rows);
      break;
    }
    // Readable by the server user, whom lighttpd runs the floor as.
    if (chmod(answer.c_str(), 0644) != 0 || system(("cp " + Quote(floor) + " " + Quote(floorPath)).c_str()) != 0 ||
        !benchutil::WriteText(inst + "/floor.args",
                   dbDir + "\n" + user + "\n" + kMemoView + "\nja\n" + answer + "\n")) {
      break;
    }
    if (!benchutil::RunProcess(floorPath, floorArgv, envp.data(), inst, dir + "/floor.out", &run) ||
        benchutil::ReadText(dir + "/floor.out") != page) {
      fprintf(stderr, "memorequest_bench: the floor does not answer the program's bytes\n");
      break;
    }
    printf("one GET of the memo list (%d memos, a %zu-byte answer), %d interleaved runs each, SQLite %s\n", kMemos,
           page.size(), runs, sqlite3_libversion());

    const char* const names[2] = {"program", "floor"};
    const std::string paths[2] = {memoPath, floorPath};
    char* const* const argvs[2] = {memoArgv, floorArgv};
    if (!benchutil::CompareWithFloor(names, paths, argvs, envp.data(), inst, runs, 1.15)) {
      fprintf(stderr, "memorequest_bench: a run failed\n");
      break;
    }

    // Through the server the headers are its own; the page must be equal.
    const size_t body = page.find("\n\n");
    rc = ServeAndCompare(dir, port, token, body == std::string::npos ? page : page.substr(body + 2), seconds);
  } while (false);
  if (getenv("KEEP")) {
    printf("kept: %s\n", dir.c_str());
  } else if (system(("rm -rf " + Quote(dir)).c_str()) != 0) {
    fprintf(stderr, "memorequest_bench: can't remove %s\n", dir.c_str());
  }
  return rc;
}
