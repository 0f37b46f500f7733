#include "zemtalogin/loginthrottle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmsplatform.h"
#include "testutil/testutil.h"

namespace {

constexpr LoginThrottleLimits kLimits = {5, 50, 15 * 60, 30, 900};
constexpr time_t kStart = 1300000000;

class LoginThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockPinTime(kStart);
    // Lock waits in these tests are no-ops: the clock is pinned anyway.
    PlatformSetSleepHook([](int) {});
    CMSioObjApp::ClearErrorText();
  }
  void TearDown() override {
    PlatformSetSleepHook(nullptr);
    ClockPinTime(0);
    CMSioObjApp::ReleaseConfig();
  }
  // Begin at now + seconds: the wait (0 when the attempt may go on).
  long Try(const char* loginId, const char* address, time_t seconds, const LoginThrottleLimits& limits = kLimits) {
    ClockPinTime(kStart + seconds);
    LoginThrottle throttle(dir_.c_str(), limits);
    long wait = -1;
    const int rc = throttle.Begin(loginId, address, &wait);
    EXPECT_TRUE(rc == 0 || rc == kErrLoginThrottled) << rc;
    EXPECT_EQ(rc == kErrLoginThrottled, wait > 0);
    return wait;
  }
  std::vector<std::string> Files() { return testutil::ListDir(dir_); }

  testutil::TempDir tmp_;
  std::string dir_ = tmp_ / "share/throttle/";
};

// The waits after the limit: 30 s, doubled per attempt past it, at most the
// cap; the same for a login id that exists or not (the throttle never asks).
TEST_F(LoginThrottleTest, WaitsDoubleFromTheLimitUpToTheCap) {
  time_t t = 0;
  for (int attempt = 1; attempt <= 5; ++attempt) EXPECT_EQ(Try("taro", "10.0.0.1", t), 0) << attempt;
  // The fifth went on and set the first wait.
  EXPECT_EQ(Try("taro", "10.0.0.1", t), 30);
  EXPECT_EQ(Try("taro", "10.0.0.2", t + 29), 1);  // the login id's count, from any address
  const long expected[] = {60, 120, 240, 480, 900, 900};
  long wait = 30;
  for (long next : expected) {
    t += wait;
    EXPECT_EQ(Try("taro", "10.0.0.1", t), 0);   // the wait is over: one more attempt
    EXPECT_EQ(Try("taro", "10.0.0.1", t), next);  // and the next wait
    wait = next;
  }
  // Other login ids are not held up by taro's count.
  EXPECT_EQ(Try("jiro", "10.0.0.3", t), 0);
  // The names of the files say nothing of what they count.
  for (const std::string& name : Files()) {
    EXPECT_EQ(name.find("taro"), std::string::npos) << name;
    EXPECT_EQ(name.find("10.0.0"), std::string::npos) << name;
  }
}

TEST_F(LoginThrottleTest, AnAddressIsHeldAfterItsOwnLimit) {
  const LoginThrottleLimits limits = {5, 8, 15 * 60, 30, 900};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Try(("user" + std::to_string(i)).c_str(), "192.0.2.7", i, limits), 0) << i;
  }
  EXPECT_EQ(Try("someone", "192.0.2.7", 8, limits), 30 - 1);
  EXPECT_EQ(Try("someone", "192.0.2.8", 8, limits), 0);  // another address goes on
}

TEST_F(LoginThrottleTest, CountsForgetAfterTheWindowAndASuccess) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Try("taro", "10.0.0.1", i), 0);
  // Fifteen minutes without an attempt: the count starts again.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Try("taro", "10.0.0.1", 3 + 15 * 60 + 1 + i), 0) << i;
  EXPECT_EQ(Try("taro", "10.0.0.1", 3 + 15 * 60 + 5), 0);  // the fifth
  EXPECT_GT(Try("taro", "10.0.0.1", 3 + 15 * 60 + 5), 0);
  // A success clears the login id's count and gives the address its attempt back.
  const LoginThrottleLimits addressOfTwo = {5, 2, 15 * 60, 30, 900};
  ClockPinTime(kStart + 2000);
  LoginThrottle throttle(dir_.c_str(), addressOfTwo);
  long wait = 0;
  ASSERT_EQ(throttle.Begin("hanako", "10.9.9.9", &wait), 0);
  ASSERT_EQ(throttle.Succeeded("hanako", "10.9.9.9"), 0);
  ASSERT_EQ(throttle.Begin("hanako", "10.9.9.9", &wait), 0);  // 1 counted: no wait yet
  ASSERT_EQ(throttle.Begin("hanako", "10.9.9.9", &wait), 0);  // 2: the limit, next one waits
  EXPECT_EQ(throttle.Begin("hanako", "10.9.9.9", &wait), kErrLoginThrottled);
  ASSERT_EQ(throttle.Succeeded("hanako", "10.9.9.9"), 0);     // below the limit again
  EXPECT_EQ(throttle.Begin("hanako", "10.9.9.9", &wait), 0);
}

// Regression guard: attempts sent all at once each passed the check before
// any of them had counted, so a guesser got as many tries as requests.
// Forked processes begin 20 attempts at once: exactly the limit go on.
TEST_F(LoginThrottleTest, ConcurrentAttemptsGetNoMoreTriesThanTheLimit) {
  constexpr int kProcesses = 20;
  PlatformSetSleepHook(nullptr);  // a busy lock is waited for, as in a request
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(results[0]);
      LoginThrottle throttle(dir_.c_str(), kLimits);
      long wait = 0;
      const int rc = throttle.Begin("taro", "10.0.0.1", &wait);
      const char answer = rc == 0 ? 'g' : rc == kErrLoginThrottled ? 'w' : 'f';
      (void)!write(results[1], &answer, 1);
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(results[1]);
  std::string answers;
  char c;
  while (read(results[0], &c, 1) == 1) answers += c;
  close(results[0]);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(answers.size(), static_cast<size_t>(kProcesses));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 'g'), kLimits.idFailures) << answers;
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 'w'), kProcesses - kLimits.idFailures) << answers;
}

TEST_F(LoginThrottleTest, ACountThatCantBeKeptRefusesTheLogin) {
  ASSERT_TRUE(testutil::MakeDirs(tmp_ / "share"));
  testutil::WriteFile(tmp_ / "share/throttle", "a file where the directory belongs");
  LoginThrottle throttle(dir_.c_str(), kLimits);
  long wait = 0;
  EXPECT_EQ(throttle.Begin("taro", "10.0.0.1", &wait), kErrLoginState);
  EXPECT_EQ(throttle.Succeeded("taro", "10.0.0.1"), kErrLoginState);
  EXPECT_NE(CMSioObjApp::GetErrorText(), nullptr);
}

TEST_F(LoginThrottleTest, LimitsComeFromTheConfiguration) {
  ASSERT_TRUE(testutil::MakeDirs(tmp_ / "zemtadata"));
  testutil::WriteFile(tmp_ / "zemtadata/app",
                      "loginfailmax=3\r\nloginaddrfailmax=0\r\nloginfailminutes=2\r\nloginwaitfirst=x\r\n"
                      "loginwaitmax=60\r\n");
  ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
  const LoginThrottleLimits limits = LoginThrottleLimitsOfConfig();
  EXPECT_EQ(limits.idFailures, 3);
  EXPECT_EQ(limits.addressFailures, kLoginAddressFailuresDefault);  // 0 is no limit to have
  EXPECT_EQ(limits.windowSeconds, 120);
  EXPECT_EQ(limits.firstWait, kLoginFirstWaitDefault);
  EXPECT_EQ(limits.maxWait, 60);
}

}  // namespace
