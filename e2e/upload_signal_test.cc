// End-to-end tests of aborted uploads: the built program is started as a
// web server starts it (clean CGI environment, a fresh copy of the sample
// installation with the program copied in, in a directory the server user
// reaches; standard input a pipe), receives part of a multipart upload
// whose CONTENT_LENGTH promises more, and is sent the signal a web server
// sends when the client goes away. It must end by that signal and leave no
// upload temporary file ("tmp<n>.<pid>") in the share's tmp/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2eutil.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

const int kCleanupSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGPIPE};
const char kBoundary[] = "----zemtaAbortedUpload";

std::string PartHead(const std::string& name, const std::string& fileName) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// True when the signal's bit is set in the "SigCgt:" (caught signals) mask
// of /proc/<pid>/status.
bool Catches(pid_t pid, int signalNumber) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 7, "SigCgt:") != 0) continue;
    const unsigned long long mask = strtoull(line.c_str() + 7, nullptr, 16);
    return (mask >> (signalNumber - 1)) & 1u;
  }
  ADD_FAILURE() << "no SigCgt line for " << pid;
  return false;
}

class UploadSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(e2e::ProgramPath().c_str(), X_OK), 0)
        << "program not built: " << e2e::ProgramPath() << " (build the target zemtajsxml)";
    // Run as root, the program runs as the server user, which reaches the
    // installation and owns its share.
    ASSERT_TRUE(e2e::Reachable(root_));
    std::error_code ec;
    fs::copy(e2e::SampleDir(), inst_, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directories(ShareTmp(), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(e2e::InstallProgram(e2e::ProgramPath(), Script()));
    e2e::GiveToProgramUser(inst_ + "/zemtadata/share");
    // The program dies while this side still writes: a write then fails
    // with EPIPE instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (drain_ >= 0) close(drain_);
  }

  std::string ShareTmp() const { return inst_ + "/zemtadata/share/tmp"; }
  std::string Script() const { return inst_ + "/zemtajsxml.exe"; }

  std::vector<std::string> UploadFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ShareTmp(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.compare(0, 3, "tmp") == 0) names.push_back(name);
    }
    return names;
  }

  // Starts the program on a POST whose body arrives through a pipe, with the
  // CGI variables a web server sets; the test writes the body with Send.
  void Start(const std::string& contentType, size_t contentLength) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string script = Script();
    std::vector<std::string> entries = {
        "GATEWAY_INTERFACE=CGI/1.1",
        "SERVER_SOFTWARE=lighttpd/1.4.69",
        "SERVER_PROTOCOL=HTTP/1.1",
        "REQUEST_METHOD=POST",
        "QUERY_STRING=",
        "CONTENT_TYPE=" + contentType,
        "CONTENT_LENGTH=" + std::to_string(contentLength),
        "SCRIPT_NAME=/cgi-bin/zemtajsxml.exe",
        "SCRIPT_FILENAME=" + script,
        "HTTP_USER_AGENT=Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = getenv(name)) entries.push_back(std::string(name) + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = script;
    char* argv[] = {arg0.data(), nullptr};
    const std::string out = io_ / "stdout";
    // The read end stays open here too, so that the test can see when the
    // program has taken everything written (and so a write to a program
    // that is gone blocks rather than failing: Send has a deadline).
    drain_ = fds[0];
    in_ = fds[1];
    std::string failure;
    pid_ = e2e::StartProgramAs(
        script, argv, envp.data(),
        [&] {
          // As a web server leaves them: default dispositions, nothing
          // blocked (an ignored signal would stay ignored across exec).
          sigset_t none;
          sigemptyset(&none);
          sigprocmask(SIG_SETMASK, &none, nullptr);
          for (int s : kCleanupSignals) signal(s, SIG_DFL);
          const int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (fout < 0 || dup2(fds[0], 0) < 0 || dup2(fout, 1) < 0 || dup2(fout, 2) < 0 ||
              chdir(inst_.c_str()) != 0)
            return false;
          close(fds[0]);
          close(fds[1]);
          alarm(60);  // a hung program fails the test instead of hanging it
          return true;
        },
        &failure);
    ASSERT_GT(pid_, 0) << failure;
  }

  void Send(const std::string& data) { ASSERT_TRUE(e2e::WriteToProgram(in_, pid_, data)); }

  // Waits (at most 30 s) for the upload file tmp<n>.<pid> to appear.
  bool WaitForUploadFile(int n) {
    const std::string path = ShareTmp() + "/tmp" + std::to_string(n) + "." + std::to_string(pid_);
    return WaitFor([&] { return testutil::Exists(path); });
  }

  // Waits (at most 30 s) until the program has read everything written.
  bool WaitUntilDrained() {
    return WaitFor([&] {
      int unread = -1;
      return ioctl(drain_, FIONREAD, &unread) == 0 && unread == 0;
    });
  }

  template <typename Condition>
  static bool WaitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Sends signalNumber and expects the program to end by it.
  void KillAndExpectDeathBy(int signalNumber) {
    ASSERT_EQ(kill(pid_, signalNumber), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    close(in_);
    close(drain_);
    in_ = drain_ = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
        << "wait status " << status << ", expected death by signal " << signalNumber << "\n"
        << testutil::ReadFile(io_ / "stdout");
  }

  testutil::ReachableTempDir root_;
  std::string inst_ = root_ / "cgi-bin";
  TempDir io_;
  pid_t pid_ = -1;
  int in_ = -1;
  int drain_ = -1;
};

const std::string kMultipartType = std::string("multipart/form-data; boundary=") + kBoundary;

// Regression: an aborted upload left its partial temporary file in the
// share's tmp/ for ever.
TEST_F(UploadSignalTest, EachSignalRemovesThePartialUpload) {
  for (int signalNumber : kCleanupSignals) {
    SCOPED_TRACE(strsignal(signalNumber));
    Start(kMultipartType, 20u << 20);
    Send(std::string("--") + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nreport\r\n" +
         PartHead("file", "big.bin") + std::string(300000, 'x'));
    ASSERT_TRUE(WaitForUploadFile(2));
    EXPECT_TRUE(Catches(pid_, signalNumber));
    KillAndExpectDeathBy(signalNumber);
    EXPECT_EQ(UploadFiles(), std::vector<std::string>{});
    for (const std::string& name : UploadFiles()) fs::remove(ShareTmp() + "/" + name);
  }
}

// Regression: one aborted request of many one-byte upload parts left tens
// of thousands of files.
TEST_F(UploadSignalTest, ManyReceivedUploadsAreAllRemoved) {
  const int parts = 1000;
  // Limits that let the request take them all.
  std::ofstream(inst_ + "/zemtadata/app", std::ios::app) << "maxformparts=2000\r\nmaxuploadfiles=2000\r\n";
  std::string body;
  for (int i = 0; i < parts; ++i) body += PartHead("f" + std::to_string(i), "p.bin") + "z\r\n";
  body += PartHead("last", "last.bin") + "partial";
  Start(kMultipartType, body.size() + 1000000);
  Send(body);
  ASSERT_TRUE(WaitForUploadFile(parts + 1));
  EXPECT_EQ(UploadFiles().size(), static_cast<size_t>(parts + 1));
  KillAndExpectDeathBy(SIGTERM);
  EXPECT_EQ(UploadFiles(), std::vector<std::string>{});
}

// Regression: run from a checkout the server user can't reach, the child
// could not start the program and the test blocked for ever writing the
// body into a pipe whose read end it kept itself. A program that does not
// start is reported as such, and nothing is written.
TEST_F(UploadSignalTest, AProgramThatCannotStartIsReportedNotWaitedFor) {
  ASSERT_EQ(chmod(Script().c_str(), 0644), 0);  // no one may run it
  char* argv[] = {nullptr};
  char* envp[] = {nullptr};
  std::string failure;
  EXPECT_EQ(e2e::StartProgramAs(Script(), argv, envp, [] { return true; }, &failure), -1);
  EXPECT_EQ(failure, "could not start " + Script() + " as " + e2e::ProgramUserName() + ": " + strerror(EACCES));
  // A program that ends without reading fails the write instead of blocking it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t reader = fork();
  if (reader == 0) _exit(0);
  ASSERT_GT(reader, 0);
  testing::AssertionResult written = e2e::WriteToProgram(fds[1], reader, std::string(1 << 20, 'x'));
  EXPECT_FALSE(written);
  const std::string message = written.message();
  EXPECT_EQ(message.rfind("the program ended after reading ", 0), 0u) << message;
  EXPECT_NE(message.find(" of 1048576 bytes"), std::string::npos) << message;
  waitpid(reader, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
}

// A request without uploads installs no handler: the signals keep their
// default disposition, and the process still ends by them.
TEST_F(UploadSignalTest, RequestsWithoutUploadsCatchNoSignal) {
  Start("application/x-www-form-urlencoded", 1000000);
  Send("xml=menu.xml&" + std::string(5000, 'a'));
  ASSERT_TRUE(WaitUntilDrained());
  for (int signalNumber : kCleanupSignals) EXPECT_FALSE(Catches(pid_, signalNumber)) << signalNumber;
  KillAndExpectDeathBy(SIGTERM);
}

}  // namespace
