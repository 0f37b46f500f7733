// Tests of the IMAP backend: the settings as the configuration file gives
// them; the loopback test of addresses; logins against real Dovecot
// servers of the test's own (testutil/dovecot.sh: one without TLS, one
// with STARTTLS and IMAPS and a certificate the test made), and against
// sockets of the test that refuse, never answer, or greet with PREAUTH.
// The Dovecot cases are skipped only when Dovecot is not installed.
#include "zemtalogin/imapauth.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "testutil/errorlogtestutil.h"
#include "testutil/testutil.h"

namespace {

using testutil::ErrorLogEntries;

// ------------------------------------------------------------- settings

class ImapSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMSioObjApp::ReleaseConfig();
    program_ = dir_.path() + "/cgi";
    ASSERT_TRUE(testutil::MakeDirs(program_ + "/zemtadata"));
  }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }
  int Read(const std::string& config, ImapSettings* settings) {
    CMSioObjApp::ReleaseConfig();
    testutil::WriteFile(program_ + "/zemtadata/app", config);
    EXPECT_EQ(CMSioObjApp::LoadConfig(program_.c_str()), 0);
    return ImapReadSettings(settings);
  }

  testutil::TempDir dir_;
  std::string program_;
};

TEST_F(ImapSettingsTest, ReadsTheServerWithItsDefaults) {
  struct Case {
    const char* config;
    const char* host;
    int port;
    ImapSecurity security;
    int timeout;
    const char* caFile;
  } cases[] = {
      {"imaphost=mail.example.jp\n", "mail.example.jp", 993, kImapSecurityImaps, 10, ""},
      {"imaphost=mail.example.jp\nimapsecurity=starttls\n", "mail.example.jp", 143, kImapSecurityStarttls, 10, ""},
      {"imaphost=127.0.0.1\nimapsecurity=NONE\nimapport=1143\nimaptimeout=3\n", "127.0.0.1", 1143,
       kImapSecurityNone, 3, ""},
      {"imaphost=[::1]\nimapsecurity=none\n", "::1", 143, kImapSecurityNone, 10, ""},
      {"imaphost=::1\nimapsecurity=imaps\nimapport=65535\nimaptimeout=120\n", "::1", 65535, kImapSecurityImaps,
       120, ""},
      {"imaphost=mail\nimapcafile=/etc/zemta/ca.pem\nimapport=\n", "mail", 993, kImapSecurityImaps, 10,
       "/etc/zemta/ca.pem"},
  };
  for (const Case& c : cases) {
    ImapSettings settings;
    ASSERT_EQ(Read(c.config, &settings), 0) << c.config;
    EXPECT_STREQ(settings.host.GetText(), c.host) << c.config;
    EXPECT_EQ(settings.port, c.port) << c.config;
    EXPECT_EQ(settings.security, c.security) << c.config;
    EXPECT_EQ(settings.timeout, c.timeout) << c.config;
    EXPECT_STREQ(settings.caFile.GetText(), c.caFile) << c.config;
  }
}

TEST_F(ImapSettingsTest, RefusesBadValuesNamingTheKey) {
  struct Case {
    const char* config;
    const char* key;
  } cases[] = {
      {"", "imaphost"},
      {"imaphost=\n", "imaphost"},
      // Whatever would make the URL reach another host, user or path.
      {"imaphost=mail.example.jp/x\n", "imaphost"},
      {"imaphost=user@mail.example.jp\n", "imaphost"},
      {"imaphost=mail.example.jp:25\n", "imaphost"},
      {"imaphost=mail example\n", "imaphost"},
      {"imaphost=-mail\n", "imaphost"},
      {"imaphost=[::1\n", "imaphost"},
      {"imaphost=::g\n", "imaphost"},
      {"imaphost=[]\n", "imaphost"},
      {"imaphost=m\nimapsecurity=tls\n", "imapsecurity"},
      {"imaphost=m\nimapsecurity=ssl\n", "imapsecurity"},
      {"imaphost=m\nimapport=0\n", "imapport"},
      {"imaphost=m\nimapport=65536\n", "imapport"},
      {"imaphost=m\nimapport=-1\n", "imapport"},
      {"imaphost=m\nimapport=993x\n", "imapport"},
      {"imaphost=m\nimaptimeout=0\n", "imaptimeout"},
      {"imaphost=m\nimaptimeout=121\n", "imaptimeout"},
      {"imaphost=m\nimaptimeout=1e3\n", "imaptimeout"},
      {"imaphost=m\nimapcafile=ca.pem\n", "imapcafile"},
  };
  for (const Case& c : cases) {
    ImapSettings settings;
    EXPECT_EQ(Read(c.config, &settings), kErrImapSettings) << c.config;
    std::vector<std::string> entries = ErrorLogEntries();
    ASSERT_EQ(entries.size(), 1u) << c.config;
    EXPECT_NE(entries[0].find(std::string(" ") + c.key + "=["), std::string::npos) << entries[0];
  }
  EXPECT_EQ(ImapReadSettings(nullptr), kErrNoArg);
}

// ------------------------------------------------------------- loopback

TEST(ImapLoopbackTest, KnowsLoopbackAddresses) {
  struct Case {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},        {"127.255.255.254", true},  {"126.255.255.255", false},
      {"128.0.0.1", false},       {"10.0.0.1", false},        {"0.0.0.0", false},
      {"::1", true},              {"::", false},              {"::2", false},
      {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", false}, {"fe80::1", false},
      {"::127.0.0.1", false},
  };
  for (const Case& c : cases) {
    struct sockaddr_storage storage = {};
    size_t length = 0;
    if (strchr(c.address, ':') != nullptr) {
      auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &in6->sin6_addr), 1) << c.address;
      length = sizeof *in6;
    } else {
      auto* in = reinterpret_cast<struct sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.address, &in->sin_addr), 1) << c.address;
      length = sizeof *in;
    }
    const auto* address = reinterpret_cast<const struct sockaddr*>(&storage);
    EXPECT_EQ(ImapIsLoopbackAddress(address, length), c.loopback) << c.address;
    // A length too short for the family proves nothing.
    EXPECT_FALSE(ImapIsLoopbackAddress(address, length - 1)) << c.address;
  }
  EXPECT_FALSE(ImapIsLoopbackAddress(nullptr, 0));
}

// ------------------------------------------------------------- sockets of the test

// A port of 127.0.0.1 nothing listens on: a connection is refused.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length), 0);
  close(fd);
  return ntohs(address.sin_port);
}

// A listening socket on a free port of 127.0.0.1; closed with the object.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<struct sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

ImapSettings* NewSettings(const char* host, int port, ImapSecurity security, int timeout, const std::string& ca) {
  ImapSettings* settings = new ImapSettings;
  EXPECT_EQ(settings->host.SetText(host), 0);
  settings->port = port;
  settings->security = security;
  settings->timeout = timeout;
  EXPECT_EQ(settings->caFile.SetText(ca.c_str()), 0);
  return settings;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ImapCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { CMSioObjApp::ClearErrorText(); }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }
};

// Fault guarded: with an empty login id or password libcurl skips the login
// instead of failing it; CR LF in either would end a LOGIN command and start
// another.
TEST_F(ImapCheckTest, SendsNoEmptyLongOrMultiLineText) {
  // A refused port: had anything been sent, the answer would be -10401.
  std::unique_ptr<ImapSettings> settings(NewSettings("127.0.0.1", ClosedPort(), kImapSecurityNone, 5, ""));
  const std::string longText(kImapTextMax + 1, 'a');
  struct Case {
    const char* loginId;
    const char* password;
  } cases[] = {
      {"", "secret1"},
      {"taro", ""},
      {nullptr, "secret1"},
      {"taro", nullptr},
      {"taro", "secret1\r\nA9 LOGOUT"},
      {"taro\r\nA9 LOGOUT", "secret1"},
      {"taro", "x\ny"},
      {"taro\r", "secret1"},
      {longText.c_str(), "secret1"},
      {"taro", longText.c_str()},
  };
  for (const Case& c : cases) {
    CMSioObjApp::ClearErrorText();
    EXPECT_EQ(ImapCheckLogin(*settings, c.loginId, c.password), kErrImapRefused)
        << testutil::Hex(c.loginId ? c.loginId : "") << " " << testutil::Hex(c.password ? c.password : "");
    std::vector<std::string> entries = ErrorLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].find("LOGOUT"), std::string::npos) << entries[0];
  }
  // The longest text that is sent reaches the (refused) port.
  const std::string longest(kImapTextMax, 'a');
  EXPECT_EQ(ImapCheckLogin(*settings, "taro", longest.c_str()), kErrImapUnreachable);
}

TEST_F(ImapCheckTest, NoneOnlyToLoopback) {
  // TEST-NET-1: no socket is made for it, so nothing goes out.
  std::unique_ptr<ImapSettings> remote(NewSettings("192.0.2.1", 143, kImapSecurityNone, 5, ""));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ImapCheckLogin(*remote, "taro", "secret1"), kErrImapSettings);
  EXPECT_LT(SecondsSince(start), 2.0);
  std::vector<std::string> entries = ErrorLogEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("loopback"), std::string::npos) << entries[0];
  EXPECT_EQ(entries[0].find("secret1"), std::string::npos) << entries[0];

  // A name that resolves to loopback is let through (to a refused port).
  std::unique_ptr<ImapSettings> local(NewSettings("localhost", ClosedPort(), kImapSecurityNone, 5, ""));
  EXPECT_EQ(ImapCheckLogin(*local, "taro", "secret1"), kErrImapUnreachable);

  // Settings that did not come from ImapReadSettings are checked all the same.
  std::unique_ptr<ImapSettings> bad(NewSettings("127.0.0.1", 0, kImapSecurityNone, 5, ""));
  EXPECT_EQ(ImapCheckLogin(*bad, "taro", "secret1"), kErrImapSettings);
  bad.reset(NewSettings("127.0.0.1/x", 143, kImapSecurityNone, 5, ""));
  EXPECT_EQ(ImapCheckLogin(*bad, "taro", "secret1"), kErrImapSettings);
  bad.reset(NewSettings("127.0.0.1", 143, kImapSecurityNone, 0, ""));
  EXPECT_EQ(ImapCheckLogin(*bad, "taro", "secret1"), kErrImapSettings);
}

TEST_F(ImapCheckTest, ServerDownOrSilentEndsInTime) {
  // Nothing listens: refused at once.
  std::unique_ptr<ImapSettings> down(NewSettings("127.0.0.1", ClosedPort(), kImapSecurityNone, 5, ""));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ImapCheckLogin(*down, "taro", "secret1"), kErrImapUnreachable);
  EXPECT_LT(SecondsSince(start), 5.0);

  // The kernel takes the connection and nothing ever answers: the time-out
  // ends the check, for every security (the greeting or the TLS handshake
  // never comes).
  Listener silent;
  for (ImapSecurity security : {kImapSecurityNone, kImapSecurityStarttls, kImapSecurityImaps}) {
    constexpr int kTimeout = 1;
    std::unique_ptr<ImapSettings> settings(NewSettings("127.0.0.1", silent.port(), security, kTimeout, ""));
    CMSioObjApp::ClearErrorText();
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ImapCheckLogin(*settings, "taro", "secret1"), kErrImapTimeout) << security;
    EXPECT_LT(SecondsSince(start), kTimeout + 2.0) << security;
    EXPECT_EQ(ErrorLogEntries().size(), 1u);
  }
}

// Fault guarded: a server that greets with PREAUTH has logged the
// connection in before any password, so its "success" checked nothing.
TEST_F(ImapCheckTest, PreauthGreetingIsNoCheckedPassword) {
  Listener listener;
  std::thread server([&listener] {
    int fd = accept(listener.fd(), nullptr, nullptr);
    if (fd < 0) return;
    const char greeting[] = "* PREAUTH [CAPABILITY IMAP4rev1] logged in already\r\n";
    (void)!write(fd, greeting, sizeof greeting - 1);
    // Every command (tagged "A001 ...") is answered OK until the client
    // leaves.
    std::string pending;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
        const std::string reply = pending.substr(0, pending.find(' ')) + " OK done\r\n";
        (void)!write(fd, reply.data(), reply.size());
      }
    }
    close(fd);
  });
  std::unique_ptr<ImapSettings> settings(NewSettings("127.0.0.1", listener.port(), kImapSecurityNone, 5, ""));
  EXPECT_EQ(ImapCheckLogin(*settings, "taro", "anything"), kErrImapFailed);
  shutdown(listener.fd(), SHUT_RDWR);
  server.join();
  std::vector<std::string> entries = ErrorLogEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("PREAUTH"), std::string::npos) << entries[0];
}

// ------------------------------------------------------------- Dovecot

// The users of the servers; a password with blanks, quotes, a backslash
// and Japanese, as IMAP must carry it unchanged.
const char kUsers[] =
    "taro secret1\n"
    "hanako@example.jp pa ss \"w\\rd\"\n"
    "jiro パスワード2\n";

class ImapServerTest : public ImapCheckTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testutil::ReachableTempDir;
    if (Start("plain")) (void)Start("tls");
  }
  static void TearDownTestSuite() {
    for (const char* mode : {"plain", "tls"}) {
      testutil::RunProgram("/bin/bash", {Script(), "stop", *dir_ / mode});
    }
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ImapCheckTest::SetUp();
    if (status_ == 77) GTEST_SKIP() << "dovecot not installed";
    ASSERT_EQ(status_, 0) << startError_;
  }

  static std::string Script() { return testutil::SourceDir() + "/testutil/dovecot.sh"; }
  // Starts the server of mode in its own directory: true when it runs.
  static bool Start(const char* mode) {
    const std::string dir = *dir_ / mode;
    if (mkdir(dir.c_str(), 0755) != 0) {
      status_ = 1;
      startError_ = "cannot make " + dir;
      return false;
    }
    testutil::WriteFile(dir + "/users", kUsers);
    testutil::ProgramResult r =
        testutil::RunProgram("/bin/bash", {Script(), "start", dir, mode, std::to_string(getpid())});
    status_ = r.status;
    startError_ = r.out + r.err;
    return r.status == 0;
  }
  static int Port(const char* mode, const char* name) {
    return std::stoi(testutil::ReadFile(*dir_ / mode + "/" + name + ".port"));
  }
  static std::string CaFile() { return *dir_ / "tls/cert.pem"; }

  static testutil::ReachableTempDir* dir_;
  static int status_;
  static std::string startError_;
};

testutil::ReachableTempDir* ImapServerTest::dir_ = nullptr;
int ImapServerTest::status_ = -1;
std::string ImapServerTest::startError_;

TEST_F(ImapServerTest, TakesRightPasswordsOnly) {
  struct Server {
    const char* what;
    ImapSettings* settings;
  };
  std::unique_ptr<ImapSettings> plain(NewSettings("127.0.0.1", Port("plain", "imap"), kImapSecurityNone, 10, ""));
  std::unique_ptr<ImapSettings> starttls(
      NewSettings("localhost", Port("tls", "imap"), kImapSecurityStarttls, 10, CaFile()));
  std::unique_ptr<ImapSettings> imaps(NewSettings("127.0.0.1", Port("tls", "imaps"), kImapSecurityImaps, 10, CaFile()));
  struct Case {
    const char* loginId;
    const char* password;
    int rc;
  } cases[] = {
      {"taro", "secret1", 0},
      {"hanako@example.jp", "pa ss \"w\\rd\"", 0},
      {"jiro", "パスワード2", 0},
      {"taro", "secret2", kErrImapRefused},
      {"taro", "SECRET1", kErrImapRefused},
      {"taro", "secret1 ", kErrImapRefused},
      {"hanako@example.jp", "secret1", kErrImapRefused},
      {"saburo", "secret1", kErrImapRefused},  // no such user
  };
  for (const Server& server : {Server{"none", plain.get()}, Server{"starttls", starttls.get()},
                               Server{"imaps", imaps.get()}}) {
    for (const Case& c : cases) {
      CMSioObjApp::ClearErrorText();
      EXPECT_EQ(ImapCheckLogin(*server.settings, c.loginId, c.password), c.rc)
          << server.what << " " << c.loginId << " " << c.password;
      std::vector<std::string> entries = ErrorLogEntries();
      EXPECT_EQ(entries.size(), c.rc == 0 ? 0u : 1u) << server.what << " " << c.loginId;
      for (const std::string& e : entries) {
        EXPECT_EQ(e.find(c.password), std::string::npos) << e;
      }
    }
  }
}

TEST_F(ImapServerTest, NoPasswordWithoutTrustedTls) {
  struct Case {
    const char* what;
    const char* host;
    const char* mode;
    const char* port;
    ImapSecurity security;
    bool ca;
  } cases[] = {
      // The server offers no STARTTLS: the login is not sent in clear.
      {"starttls to a server without TLS", "localhost", "plain", "imap", kImapSecurityStarttls, true},
      // The system's CA certificates don't vouch for the test's own.
      {"starttls, certificate of no known CA", "localhost", "tls", "imap", kImapSecurityStarttls, false},
      {"imaps, certificate of no known CA", "localhost", "tls", "imaps", kImapSecurityImaps, false},
      // IMAPS to a port that speaks IMAP in clear: no handshake.
      {"imaps to a port without TLS", "localhost", "plain", "imap", kImapSecurityImaps, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ImapSettings> settings(
        NewSettings(c.host, Port(c.mode, c.port), c.security, 10, c.ca ? CaFile() : std::string()));
    CMSioObjApp::ClearErrorText();
    EXPECT_EQ(ImapCheckLogin(*settings, "taro", "secret1"), kErrImapTls) << c.what;
    EXPECT_EQ(ErrorLogEntries().size(), 1u) << c.what;
  }
  // A CA file libcurl can't read is the settings' fault.
  std::unique_ptr<ImapSettings> missing(
      NewSettings("localhost", Port("tls", "imaps"), kImapSecurityImaps, 10, *dir_ / "tls/missing.pem"));
  EXPECT_EQ(ImapCheckLogin(*missing, "taro", "secret1"), kErrImapSettings);
}

}  // namespace
