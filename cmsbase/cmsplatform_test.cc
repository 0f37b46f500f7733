// Tests of the platform seam's random source: the kernel's bytes fill any
// length, differ from draw to draw and spread over every byte value; the
// test hook replaces them and is removed again. Sockets close on exec.
#include "cmsbase/cmsplatform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

TEST(PlatformRandomTest, FillsEveryLengthWithFreshBytes) {
  // Lengths around the 256 bytes getrandom always hands out whole, and one
  // it may hand out in pieces.
  for (size_t length : {size_t{1}, size_t{8}, size_t{255}, size_t{256}, size_t{257}, size_t{4} << 20}) {
    std::vector<unsigned char> first(length + 1, 0xA5), second(length + 1, 0xA5);
    ASSERT_EQ(PlatformRandomBytes(first.data(), length), 0) << length;
    ASSERT_EQ(PlatformRandomBytes(second.data(), length), 0) << length;
    EXPECT_EQ(first[length], 0xA5) << "wrote past " << length;
    if (length >= 8) {
      EXPECT_NE(memcmp(first.data(), second.data(), length), 0) << length;
    }
  }
  EXPECT_EQ(PlatformRandomBytes(nullptr, 0), 0);

  // Every byte value turns up, none far more often than the others: 4 MiB
  // give 16,384 of each on average; 15,000 to 17,800 is beyond 10 standard
  // deviations.
  std::vector<unsigned char> bytes(size_t{4} << 20);
  ASSERT_EQ(PlatformRandomBytes(bytes.data(), bytes.size()), 0);
  std::vector<int> counts(256, 0);
  for (unsigned char b : bytes) ++counts[b];
  for (int value = 0; value < 256; ++value) {
    EXPECT_GT(counts[value], 15000) << value;
    EXPECT_LT(counts[value], 17800) << value;
  }
}

int g_hookCalls = 0;

int FailingSource(void*, size_t) {
  ++g_hookCalls;
  errno = EIO;
  return -1;
}

TEST(PlatformRandomTest, HookReplacesTheSourceUntilRemoved) {
  unsigned char buffer[16] = {};
  PlatformSetRandomHook(FailingSource);
  errno = 0;
  EXPECT_EQ(PlatformRandomBytes(buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(g_hookCalls, 1);
  PlatformSetRandomHook(nullptr);
  EXPECT_EQ(PlatformRandomBytes(buffer, sizeof buffer), 0);
  EXPECT_EQ(g_hookCalls, 1);
}

// A program a request starts (a mail filter, a converter) must not inherit
// the connection to the mail server.
TEST(PlatformSocketTest, ClosesOnExec) {
  int fd = PlatformOpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  EXPECT_EQ(PlatformOpenSocket(-1, SOCK_STREAM, 0), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
}

}  // namespace
