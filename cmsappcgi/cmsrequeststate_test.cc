// The list of request state (cmsappcgi/cmsrequeststate.h): every writable
// variable of the build's libraries is on it, and what a request sets is gone
// after ResetRequestState.
#include "cmsappcgi/cmsrequeststate.h"

#include <cxxabi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmsapp/cmsapp.h"
#include "cmsappcgi/cmsappcgi.h"
#include "cmsbase/cmsclock.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmsrequestio.h"
#include "cmsbase/cmssessiontoken.h"
#include "cmsdb/cmsdberr.h"
#include "tmcom/cgiparse.h"
#include "tmcom/cgiupload.h"
#include "testutil/testutil.h"

namespace {

// "source file name" -> the variables the list names for it.
std::map<std::string, std::set<std::string>> ListedVariables() {
  std::map<std::string, std::set<std::string>> listed;
  int count = 0;
  const RequestStateEntry* entries = RequestStateList(&count);
  for (int i = 0; i < count; ++i) {
    std::string source = entries[i].source;
    source = source.substr(source.rfind('/') + 1);
    std::istringstream names(entries[i].variables);
    std::string name;
    while (names >> name) listed[source].insert(name);
  }
  return listed;
}

bool IsWritableSection(const std::string& section) {
  auto starts = [&section](const char* prefix) { return section.rfind(prefix, 0) == 0; };
  return starts(".bss") || starts(".tbss") || starts(".tdata") || (starts(".data") && !starts(".data.rel.ro"));
}

// Every writable variable of the static libraries below dir, as
// "object.o variable" (the variable's own name, without its scopes). Not
// the administrator's command (no responder) nor the ICU data (constant).
std::vector<std::string> WritableVariables(const std::string& dir) {
  std::vector<std::string> found;
  const std::string command = "find '" + dir +
                              "' -name 'lib*.a' ! -name '*zemtaadmin*' ! -name '*icudata*' ! -name '*testutil*' "
                              "-exec objdump -t -C {} + 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return found;
  std::string object;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t format = text.find(":     file format");
    if (format != std::string::npos) {
      object = text.substr(0, format);
      continue;
    }
    // "0000000000000000 l     O .bss\t0000000000000001 (anonymous namespace)::g_x"
    if (text.size() < 26 || text[17] == ' ' || text.find(" O ") == std::string::npos) continue;
    const size_t sectionStart = text.find(" O ") + 3;
    const size_t tab = text.find('\t', sectionStart);
    if (tab == std::string::npos) continue;
    const std::string section = text.substr(sectionStart, tab - sectionStart);
    const size_t nameStart = text.find(' ', tab + 1);
    if (nameStart == std::string::npos || !IsWritableSection(section)) continue;
    std::string name = text.substr(nameStart + 1);
    // What the compiler and the sanitizers add is no variable of ours.
    if (name.rfind("guard variable", 0) == 0 || name.rfind("__", 0) == 0 || name.find("asan") != std::string::npos ||
        name.rfind("vtable", 0) == 0 || name.rfind("typeinfo", 0) == 0 || name.rfind(".L", 0) == 0) {
      continue;
    }
    // A compiler may split a variable into parts named "_Z...E.0", which
    // objdump leaves mangled: the part is the variable.
    const size_t dot = name.rfind('.');
    if (name.rfind("_Z", 0) == 0 && dot != std::string::npos && dot + 1 < name.size() &&
        name.find_first_not_of("0123456789", dot + 1) == std::string::npos) {
      int status = 0;
      char* plain = abi::__cxa_demangle(name.substr(0, dot).c_str(), nullptr, nullptr, &status);
      if (status == 0 && plain) name = plain;
      free(plain);
    }
    const size_t scope = name.rfind("::");
    if (scope != std::string::npos) name = name.substr(scope + 2);
    found.push_back(object + " " + name);
  }
  pclose(pipe);
  return found;
}

TEST(RequestStateTest, EveryWritableVariableOfTheLibrariesIsListed) {
  const auto listed = ListedVariables();
  const auto variables = WritableVariables(testutil::BinaryDir());
  ASSERT_FALSE(variables.empty()) << "no library found below " << testutil::BinaryDir() << " (objdump missing?)";
  std::vector<std::string> missing;
  for (const std::string& entry : variables) {
    const std::string object = entry.substr(0, entry.find(' '));
    const std::string name = entry.substr(entry.find(' ') + 1);
    // "cmslog.cc.o" -> "cmslog.cc"
    const std::string source = object.size() > 2 ? object.substr(0, object.size() - 2) : object;
    auto it = listed.find(source);
    if (it == listed.end() || it->second.count(name) == 0) missing.push_back(source + ": " + name);
  }
  EXPECT_TRUE(missing.empty()) << "process-wide variables missing from cmsappcgi/cmsrequeststate.cc:\n"
                               << ::testing::PrintToString(missing);
}

TEST(RequestStateTest, EveryListedVariableExists) {
  // A name left on the list after its variable went would hide a new one of
  // the same name.
  const auto variables = WritableVariables(testutil::BinaryDir());
  std::set<std::string> present;
  for (const std::string& entry : variables) {
    const std::string object = entry.substr(0, entry.find(' '));
    present.insert(object.substr(0, object.size() - 2) + " " + entry.substr(entry.find(' ') + 1));
  }
  for (const auto& [source, names] : ListedVariables()) {
    for (const std::string& name : names) {
      EXPECT_TRUE(present.count(source + " " + name)) << source << ": " << name << " is listed but not defined";
    }
  }
}

int CountingWrites = 0;
int CountWrite(void*, const char*, size_t) {
  ++CountingWrites;
  return 0;
}
ssize_t NoRead(void*, void*, size_t) { return 0; }
int NoPrint(void*, const char*, va_list) { return 0; }
int NoFlush(void*) { return 0; }
void NoError(void*, const char*, size_t) {}
void NoSleep(int) {}
int ZeroRandom(void* buffer, size_t length) {
  memset(buffer, 0, length);
  return 0;
}

// Regression guard for the FastCGI worker: each piece of state a request
// can set, set as a request would, is gone after ResetRequestState.
TEST(RequestStateTest, NothingARequestSetSurvivesTheReset) {
  testutil::TempDir dir;
  const std::string upload = dir.path() + "/tmp1.upload";
  const char* const requestEnv[] = {"HTTP_COOKIE=zemtasid=first", "REQUEST_METHOD=POST", nullptr};
  const char* cookieBefore = getenv("HTTP_COOKIE");
  const std::string cookieBeforeText = cookieBefore ? cookieBefore : "(none)";
  static const RequestStreams kCounting = {nullptr, NoRead, CountWrite, NoPrint, NoFlush, NoError};

  // The first request.
  ASSERT_EQ(RequestEnvBegin(const_cast<char* const*>(requestEnv)), 0);
  ASSERT_EQ(RequestSetEnv("HTTP_COOKIE", "zemtasid=fromrssid;"), 0);
  ASSERT_EQ(RequestSetEnv("ZEMTA_NEW", "1"), 0);
  RequestSetStreams(&kCounting);
  ASSERT_EQ(CMSioObjApp::SetLang("en"), 0);
  CMSList* user = new CMSList(4);
  ASSERT_EQ(user->AddText("USER_ID", "u1"), 0);
  ASSERT_EQ(CMSioObjApp::SetCurrentUser(user), 0);
  ASSERT_EQ(CMSioObjApp::SetCurrentPassword(""), 0);
  (void)ErrorLog("[x:1] first request's entry");
  SetTraceLogFile((dir.path() + "/trace.txt").c_str(), nullptr);
  ASSERT_EQ(RegisterLogFile((dir.path() + "/lock.txt").c_str(), kLockLogId), 0);
  WriteOut("Content-Type: text/xml\n\n");
  SetResponseKind(kResponseXml);
  ClockPinTime(1000000000);
  ClockPinTicks(42);
  PlatformSetSleepHook(NoSleep);
  PlatformSetRandomHook(ZeroRandom);
  SessionSeedRandom(12345);
  SetLastDbError(-10053);
  cgiSetFormLimits(1, 1);
  {
    CMSAppCgi app;
    (void)app.LoadLanguageResources("ja");
  }
  ASSERT_EQ(cgiUploadRegister(upload.c_str()), 0);
  testutil::WriteFile(upload, "left by its request");
  struct sigaction during;
  sigaction(SIGTERM, nullptr, &during);
  EXPECT_NE(during.sa_handler, SIG_DFL) << "the upload list handles SIGTERM during the request";

  ResetRequestState();

  // What the next request finds.
  EXPECT_STREQ(getenv("HTTP_COOKIE") ? getenv("HTTP_COOKIE") : "(none)", cookieBeforeText.c_str());
  EXPECT_EQ(getenv("ZEMTA_NEW"), nullptr);
  EXPECT_EQ(getenv("REQUEST_METHOD") ? std::string(getenv("REQUEST_METHOD")) : "", "");
  CountingWrites = 0;
  EXPECT_EQ(FlushOut(), 0);
  EXPECT_EQ(CountingWrites, 0);
  EXPECT_EQ(CMSioObjApp::GetLang(), nullptr) << "no configuration: the language is chosen again";
  CMSList* current = nullptr;
  EXPECT_NE(CMSioObjApp::GetCurrentUser(&current), 0);
  EXPECT_EQ(CMSioObjApp::GetErrorText(), nullptr);
  EXPECT_EQ(CMSApp::GetLanguageResources(), nullptr);
  TraceLog("after the request\n");
  IdLog(kLockLogId, "after the request\n");
  EXPECT_FALSE(testutil::Exists(dir.path() + "/trace.txt"));
  EXPECT_FALSE(testutil::Exists(dir.path() + "/lock.txt"));
  EXPECT_FALSE(ResponseHeaderSent());
  EXPECT_EQ(GetResponseKind(), kResponseNone);
  EXPECT_NE(ClockNow(), 1000000000);
  EXPECT_NE(ClockTickCount(), 42u);
  unsigned char bytes[16] = {};
  ASSERT_EQ(PlatformRandomBytes(bytes, sizeof bytes), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), std::string(sizeof bytes, '\0'));
  SessionSeedRandom(1);
  const int fromStart = SessionRandom();
  SessionSeedRandom(12345);
  (void)SessionRandom();
  ResetRequestState();
  EXPECT_EQ(SessionRandom(), fromStart);
  EXPECT_EQ(GetLastDbError(), 0);
  EXPECT_EQ(cgiUploadCount(), 0);
  EXPECT_FALSE(testutil::Exists(upload)) << "the request's upload file is deleted";
  struct sigaction after;
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL) << "between requests SIGTERM has its own disposition again";
}

// The form limits go back to the defaults: a form of two fields passes
// after a request that allowed one.
TEST(RequestStateTest, FormLimitsGoBackToTheDefaults) {
  cgiSetFormLimits(1, 1);
  ResetRequestState();
  const std::string body = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                           "--B\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--B--\r\n";
  testutil::TempDir dir;
  testutil::ScopedEnv method("REQUEST_METHOD", "POST");
  testutil::ScopedEnv type("CONTENT_TYPE", "multipart/form-data; boundary=B");
  testutil::ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()).c_str());
  testutil::StdinFeed feed(body);
  char** names = nullptr;
  char** values = nullptr;
  char** files = nullptr;
  char** types = nullptr;
  const int n = cgiParseInput(&names, &values, &files, &types, (dir.path() + "/").c_str());
  EXPECT_EQ(n, 2);
  if (n > 0) cgiFreeParams(n, names, values, files, types);
}

}  // namespace

// Fault: a setenv or unsetenv of code outside the framework, while the
// request's environment was in place, left its list stale, and the next
// RequestSetEnv read a null entry.
TEST(RequestStateTest, TheRequestEnvironmentFollowsTheCLibrarysChanges) {
  ASSERT_EQ(RequestSetEnv("ZEMTA_T_A", "1"), 0);
  ASSERT_EQ(setenv("ZEMTA_T_B", "2", 1), 0);  // a new list of the C library's
  ASSERT_EQ(RequestSetEnv("ZEMTA_T_C", "3"), 0);
  unsetenv("ZEMTA_T_A");  // entries moved within ours
  ASSERT_EQ(RequestSetEnv("ZEMTA_T_D", "4"), 0);
  RequestUnsetEnv("ZEMTA_T_B");
  EXPECT_EQ(getenv("ZEMTA_T_A"), nullptr);
  EXPECT_EQ(getenv("ZEMTA_T_B"), nullptr);
  EXPECT_STREQ(getenv("ZEMTA_T_C"), "3");
  EXPECT_STREQ(getenv("ZEMTA_T_D"), "4");
  RequestEnvEnd();
  EXPECT_EQ(getenv("ZEMTA_T_C"), nullptr);
  EXPECT_EQ(getenv("ZEMTA_T_D"), nullptr);
}
