// The login request of zemtalogin.exe (local passwords) as a whole process,
// and what a guesser gets per second, on one installation laid out by
// scripts/lay-out.sh with a user and password made by zemtaadmin.
//
// 1. Argon2id alone, in this process: libsodium's crypto_pwhash_str_verify
//    of a hash made with the interactive limits the login uses. The
//    baseline, printed with its parameters (opslimit, memlimit).
// 2. Requests as processes, interleaved, the way a web server starts them:
//    a login with the right password, with a wrong one, with a login id
//    nobody has (the throttle's limits raised out of reach, so that each
//    is checked); a login past the throttle's limit (refused unchecked);
//    a request of the memo program with a session token that names no
//    session. Goals: the right login at most 1.5 times the hash (the hash
//    is the cost); the unknown login id 0.8 to 1.25 times the wrong
//    password (the time tells nothing of the login id).
// 3. Requests per second through lighttpd on 127.0.0.1 (wrk, bounded
//    rounds): wrong session tokens (no throttle: each is answered "not
//    logged in"), then wrong passwords for one login id with the limits
//    raised (each one hashed), then with the default limits (after five,
//    each refused unchecked). Skipped when lighttpd, wrk or curl is missing.
//
//   login_bench [RUNS] [SECONDS]    (default 30 runs, 5 s rounds)
//
// Skipped (status 0) until zemtalogin.exe is built.
#include <dirent.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchutil.h"

namespace {

const char kPassword[] = "correct horse battery staple";
// The login form's cookie and field carry the same value (login CSRF).
const char kFormToken[] = "0123456789abcdef0123456789abcdef";
// Limits no run of this benchmark reaches.
const char kLimitsRaised[] = "loginfailmax=100000\r\nloginaddrfailmax=100000\r\n";

using benchutil::FirstLine;
using benchutil::Quote;

// Whether text holds what, ignoring ASCII case (the page renderer writes
// tags and attributes in upper case: DATA-ERRORNO="-10420").
bool Holds(const std::string& text, const std::string& what) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(text).find(lower(what)) != std::string::npos;
}

std::string LoginBody(const char* loginId, const char* password) {
  return std::string("pg=login&logintoken=") + kFormToken + "&loginid=" + loginId + "&password=" + password;
}

// One kind of request: its program, environment and body, and what its
// answer must hold.
struct Kind {
  const char* name;
  std::string program;
  std::vector<std::string> env;
  std::string bodyPath;
  const char* expect;
  std::vector<double> ms;
};

Kind MakeKind(const char* name, const std::string& inst, int port, const char* program, const std::string& method,
              const std::string& cookie, const std::string& body, const char* expect) {
  Kind k{name, inst + "/" + program, {}, inst + "/" + name + ".body", expect, {}};
  k.env = {"GATEWAY_INTERFACE=CGI/1.1",
           "SERVER_SOFTWARE=lighttpd/1.4.69",
           "SERVER_NAME=127.0.0.1",
           "SERVER_PORT=" + std::to_string(port),
           "REMOTE_ADDR=127.0.0.1",
           "REQUEST_METHOD=" + method,
           "QUERY_STRING=",
           std::string("SCRIPT_NAME=/cgi-bin/") + program,
           "SCRIPT_FILENAME=" + k.program,
           "HTTP_HOST=127.0.0.1:" + std::to_string(port),
           "HTTP_ORIGIN=http://127.0.0.1:" + std::to_string(port),
           "HTTP_COOKIE=" + cookie,
           "HTTP_ACCEPT_LANGUAGE=en",
           "HTTP_USER_AGENT=Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
           "Safari/537.36"};
  if (method == "POST") {
    k.env.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
    k.env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
  }
  benchutil::WriteText(k.bodyPath, body);
  return k;
}

// Runs kind once; false when it failed or its answer lacks what it must hold.
bool RunKind(Kind* kind, const std::string& dir, bool keep) {
  std::vector<char*> envp;
  for (std::string& e : kind->env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {kind->program.data(), nullptr};
  const std::string out = dir + "/answer";
  benchutil::ProcessRun run{};
  const std::string inst = kind->program.substr(0, kind->program.rfind('/'));
  if (!benchutil::RunProcessWithInput(kind->program, argv, envp.data(), inst, kind->bodyPath, out, &run)) {
    fprintf(stderr, "login_bench: %s: the program failed\n", kind->name);
    return false;
  }
  const std::string answer = benchutil::ReadText(out);
  if (!Holds(answer, kind->expect)) {
    fprintf(stderr, "login_bench: %s: the answer lacks %s:\n%.600s\n", kind->name, kind->expect, answer.c_str());
    return false;
  }
  if (keep) kind->ms.push_back(run.ms);
  return true;
}

double Median(std::vector<double> samples) { return benchutil::Summarize(std::move(samples)).median; }

// Argon2id as the login uses it: the median of runs verifications, in ms.
double HashMs(int runs) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, kPassword, strlen(kPassword), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return -1;
  }
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    ms.push_back(1e3 * benchutil::Seconds([&hash] {
      if (crypto_pwhash_str_verify(hash, kPassword, strlen(kPassword)) != 0) exit(2);
    }));
  }
  return Median(ms);
}

// Requests per second of wrk against url with the given script (POST) or
// cookie (GET).
double Rps(const std::string& url, const std::string& script, const std::string& cookie, int seconds) {
  // A login takes a hash's time or more: wrk waits for each as long as the
  // round lasts.
  std::string command = "wrk -t2 -c8 --timeout " + std::to_string(seconds) + "s -d" + std::to_string(seconds) + "s ";
  command += script.empty() ? "-H " + Quote("Cookie: " + cookie) + " " : "-s " + Quote(script) + " ";
  command += Quote(url) + " | awk '/^Requests\\/sec:/ { print $2 }'";
  return atof(FirstLine(command).c_str());
}

// The answer of one POST of body to url (curl), for a check before wrk.
std::string Posted(const std::string& url, const std::string& origin, const std::string& body) {
  const std::string command = "curl -s -H " + Quote("Cookie: zemtapre=" + std::string(kFormToken)) + " -H " +
                              Quote("Origin: " + origin) + " --data-raw " + Quote(body) + " " + Quote(url);
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

// Waits (at most two minutes) until no process runs a program of the
// installation: wrk stops sending, but the server's last requests may still
// be hashing.
void WaitIdle(const std::string& inst) {
  const std::string prefix = inst + "/";
  for (int i = 0; i < 1200; ++i) {
    bool busy = false;
    DIR* proc = opendir("/proc");
    for (struct dirent* e; proc != nullptr && !busy && (e = readdir(proc)) != nullptr;) {
      char exe[PATH_MAX];
      const ssize_t n = readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
      busy = n > 0 && std::string(exe, static_cast<size_t>(n)).compare(0, prefix.size(), prefix) == 0;
    }
    if (proc != nullptr) closedir(proc);
    if (!busy) return;
    usleep(100000);
  }
}

// The throttle's counts of the installation, forgotten once no request is
// left to write them.
bool ForgetFailures(const std::string& inst) {
  WaitIdle(inst);
  return system(("rm -rf " + Quote(inst + "/zemtadata/share/throttle")).c_str()) == 0;
}

int ThroughLighttpd(const std::string& dir, int port, const std::string& inst, const std::string& app,
                    const std::string& appText, int seconds) {
  const pid_t server = benchutil::StartLighttpd(dir + "/run/lighttpd.conf", port, dir + "/server.out");
  if (server <= 0) return server < 0 ? 1 : 0;
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string memo = origin + "/cgi-bin/zemtamemo.exe";
  const std::string login = origin + "/cgi-bin/zemtalogin.exe";
  const std::string script = dir + "/wrongpassword.lua";
  const std::string body = LoginBody("taro", "wrong");
  benchutil::WriteText(script, "wrk.method = \"POST\"\n"
                               "wrk.body = \"" + body + "\"\n"
                               "wrk.headers[\"Content-Type\"] = \"application/x-www-form-urlencoded\"\n"
                               "wrk.headers[\"Cookie\"] = \"zemtapre=" + std::string(kFormToken) + "\"\n"
                               "wrk.headers[\"Origin\"] = \"" + origin + "\"\n");
  // "Set-Cookie"-less answers: the token names no session.
  const std::string wrongToken = "zemtasid=" + std::string(40, 'A');
  double tokens = 0, hashed = 0, throttled = 0;
  int rc = 0;
  for (int round = 1; round <= 2 && rc == 0; ++round) {
    // Each round starts with the limits out of reach, then the defaults.
    if (!ForgetFailures(inst) || !benchutil::WriteText(app, appText + kLimitsRaised) ||
        !Holds(Posted(login, origin, body), "data-errorno=\"-10420\"")) {
      fprintf(stderr, "login_bench: a wrong password through lighttpd is not refused as one\n");
      rc = 1;
      break;
    }
    const double t = Rps(memo, "", wrongToken, seconds);
    const double h = Rps(login, script, "", seconds);
    if (!ForgetFailures(inst) || !benchutil::WriteText(app, appText)) rc = 1;
    for (int i = 0; i < 6; ++i) (void)Posted(login, origin, body);
    if (!Holds(Posted(login, origin, body), "data-errorno=\"-10421\"")) {
      fprintf(stderr, "login_bench: six wrong passwords through lighttpd did not engage the throttle\n");
      rc = 1;
      break;
    }
    const double d = Rps(login, script, "", seconds);
    printf("lighttpd round %d: wrong session tokens %.0f req/s; wrong passwords %.1f req/s checked, %.1f req/s "
           "throttled\n",
           round, t, h, d);
    tokens = std::max(tokens, t);
    hashed = std::max(hashed, h);
    throttled = std::max(throttled, d);
  }
  if (rc == 0) {
    // A guess must match a live session's 128-bit key; before it, one of
    // the 10^10 ids of a minute directory (117 live sessions in one: one
    // hit in 85 million guesses).
    const double year = 365.25 * 86400;
    printf("best of rounds: wrong session tokens %.0f req/s (not throttled): with the session key a hit takes "
           "2^128 / %.0f s = %.1e years; without it (85 million guesses a hit) %.1f days\n",
           tokens, tokens, std::ldexp(1.0, 128) / tokens / year, 85e6 / tokens / 86400);
    printf("best of rounds: wrong passwords for one login id %.1f req/s while checked, %.1f req/s once throttled "
           "(none checked: 5 passwords per login id, then waits of 30 s doubling to 15 min)\n",
           hashed, throttled);
  }
  benchutil::StopServer(server);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 30;
  int seconds = argc > 2 ? atoi(argv[2]) : 5;
  if (runs < 5) runs = 5;
  if (seconds < 1) seconds = 1;
  const std::string self = benchutil::SelfDir();
  const std::string login = self + "/../zemtalogin/zemtalogin.exe";
  if (access(login.c_str(), X_OK) != 0) {
    printf("login_bench: skipped (zemtalogin.exe not built)\n");
    return 0;
  }
  const std::string program = self + "/../zemtajsxml/zemtajsxml.exe";
  const std::string memo = self + "/../examples/memo/zemtamemo.exe";
  const std::string admin = self + "/../admin/zemtaadmin";
  for (const std::string& p : {program, memo, admin}) {
    if (access(p.c_str(), X_OK) != 0) {
      fprintf(stderr, "login_bench: program not built: %s\n", p.c_str());
      return 1;
    }
  }
  if (sodium_init() < 0) {
    fprintf(stderr, "login_bench: libsodium can't start\n");
    return 1;
  }

  int port = 0;
  const std::string dir = benchutil::LayOut("loginbench", program, memo, admin, &port);
  if (dir.empty()) return 1;
  const std::string inst = dir + "/run/cgi-bin";
  int rc = 1;
  do {
    if (system(("cp " + Quote(login) + " " + Quote(inst + "/zemtalogin.exe")).c_str()) != 0) {
      fprintf(stderr, "login_bench: zemtalogin.exe can't be laid out\n");
      break;
    }
    const std::string bin = dir + "/run/bin/zemtaadmin";
    const std::string user = FirstLine("printf '%s\\n' " + Quote(kPassword) + " | " + Quote(bin) +
                                       " add-user --login taro --password-stdin " + Quote(inst));
    if (user.empty()) {
      fprintf(stderr, "login_bench: no user\n");
      break;
    }
    const std::string app = inst + "/zemtadata/app";
    const std::string appText = benchutil::ReadText(app);
    if (!benchutil::WriteText(app, appText + kLimitsRaised)) break;

    const std::string formCookie = std::string("zemtapre=") + kFormToken;
    std::vector<Kind> kinds;
    kinds.push_back(MakeKind("right", inst, port, "zemtalogin.exe", "POST", formCookie,
                             LoginBody("taro", "correct+horse+battery+staple"), "Set-Cookie: zemtasid="));
    kinds.push_back(MakeKind("wrong", inst, port, "zemtalogin.exe", "POST", formCookie,
                             LoginBody("taro", "correct+horse+battery+stable"), "data-errorno=\"-10420\""));
    kinds.push_back(MakeKind("unknown", inst, port, "zemtalogin.exe", "POST", formCookie,
                             LoginBody("jiro", "correct+horse+battery+staple"), "data-errorno=\"-10420\""));
    // The "not logged in" page (-10011, a warning).
    kinds.push_back(MakeKind("token", inst, port, "zemtamemo.exe", "GET", "zemtasid=" + std::string(40, 'A'), "",
                             "zemtamsgwarn"));
    const double hashMs = HashMs(runs);
    bool ok = hashMs > 0;
    for (Kind& k : kinds) ok = ok && RunKind(&k, dir, false);
    for (int i = 0; i < runs && ok; ++i) {
      for (size_t j = 0; j < kinds.size() && ok; ++j) ok = RunKind(&kinds[(i + j) % kinds.size()], dir, true);
    }
    // Past the limit: five wrong passwords with the default limits, then
    // each attempt is refused unchecked (and counted nowhere).
    Kind throttled = MakeKind("throttled", inst, port, "zemtalogin.exe", "POST", formCookie,
                              LoginBody("taro", "correct+horse+battery+stable"), "data-errorno=\"-10421\"");
    ok = ok && ForgetFailures(inst) && benchutil::WriteText(app, appText);
    for (int i = 0; i < 5 && ok; ++i) ok = RunKind(&kinds[1], dir, false);
    for (int i = 0; i < runs && ok; ++i) ok = RunKind(&throttled, dir, true);
    if (!ok) break;

    printf("Argon2id (libsodium %s, crypto_pwhash_str interactive: opslimit %llu, memlimit %zu MiB): median "
           "%.1f ms per verification\n",
           sodium_version_string(), static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_INTERACTIVE),
           static_cast<size_t>(crypto_pwhash_MEMLIMIT_INTERACTIVE) >> 20, hashMs);
    const std::string heading = "request as a process (" + std::to_string(runs) + " runs each)";
    printf("%-44s %10s %14s\n", heading.c_str(), "median ms", "ratio to hash");
    const char* labels[] = {"login, right password", "login, wrong password", "login, unknown login id",
                            "memo program, wrong session token"};
    double medians[4];
    for (size_t j = 0; j < kinds.size(); ++j) {
      medians[j] = Median(kinds[j].ms);
      printf("%-44s %10.1f %13.2fx\n", labels[j], medians[j], medians[j] / hashMs);
    }
    const double throttledMs = Median(throttled.ms);
    printf("%-44s %10.1f %13.2fx\n", "login, throttled (password not checked)", throttledMs, throttledMs / hashMs);
    const double loginRatio = medians[0] / hashMs;
    const double unknownRatio = medians[2] / medians[1];
    printf("right login / hash %.2fx (goal: at most 1.5x) -> %s; unknown login id / wrong password %.2fx (goal: "
           "0.8x to 1.25x) -> %s\n",
           loginRatio, loginRatio <= 1.5 ? "met" : "MISSED", unknownRatio,
           unknownRatio >= 0.8 && unknownRatio <= 1.25 ? "met" : "MISSED");

    rc = ThroughLighttpd(dir, port, inst, app, appText, seconds);
  } while (false);
  if (!getenv("KEEP")) system(("rm -rf " + Quote(dir)).c_str());
  return rc;
}
