/*
 * Tests the setting-text parser and NUFileIO's file and lock handling. Parser cases run text
 * through ParseSettingText into a fresh CMSioObj and compare the records that GetEntry returns.
 * File tests use a fixture that puts the data path in a temporary directory, registers the lock
 * and trace logs, and swaps the platform sleep hook for a recorder, so retries cost no time.
 * Cross-process tests fork children. LockHolder keeps a lock until it is told through a pipe to
 * let go, Spawn exits with a body's return value, and WaitExit turns the child's status into that
 * value. Memory tests parse in a child under an address-space limit.
 */
#include "cmsbase/nufileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsio.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "testutil/testutil.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Walks indices from 0 until GetEntry returns nonzero, so the first missing index ends the list. A
// null key or value becomes "(null)", so a null never compares equal to an empty string.
Records RecordsOf(CMSioObj* obj) {
  Records out;
  const char* key = nullptr;
  const char* value = nullptr;
  for (int i = 0; obj->GetEntry(i, &key, &value) == 0; ++i) {
    out.emplace_back(key ? key : "(null)", value ? value : "(null)");
  }
  return out;
}

// Uses a new object for each call, so records from different cases never mix. A nonzero parse
// result fails the test, but the records are still returned for comparison.
Records Parse(const std::string& text) {
  CMSioObj obj;
  EXPECT_EQ(0, ParseSettingText(&obj, text.data(), text.size()));
  return RecordsOf(&obj);
}

// Escapes line feed, CR, TAB and NUL so a failing case's input is readable in the message; for
// example "a=1\r\n" prints as a=1\r\n.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

// ---------------------------------------------------------------- format

TEST(SettingFormatTest, LineRules) {
  // Trace: "b = two ;x" gives key "b" with its blank trimmed and keeps " two ;x", because the ";"
  // follows no TAB. "c=3\t;note" gives "3". "x;y=5" keeps its ";", which is neither first nor
  // after a blank. "novalue" adds no record, and "\tmore" extends the last value "5" to "5\nmore".
  const std::string kSample =
      "a=1\nb = two ;x\nc=3\t;note\n; comment\nx;y=5\n\nnovalue\n\tmore\n";
  struct Case {
    std::string text;
    Records want;
  } cases[] = {
      {kSample, {{"a", "1"}, {"b", " two ;x"}, {"c", "3"}, {"x;y", "5\nmore"}}},
      {" k =v", {{" k", "v"}}},
      {"k\t=\tv\t \n", {{"k", "\tv"}}},
      {"=v\n", {{"", "v"}}},
      {"k=\n", {{"k", ""}}},
      // Comments: ";" first, or after a blank, and before any "=".
      {";c=1\n ;c=1\n\t;c=1\na;c=1\n", {{"a;c", "1"}}},
      {"k=1;x\nl=a\tb;c\nm=a;b\t;c\n", {{"k", "1;x"}, {"l", "a\tb"}, {"m", "a;b\t;c"}}},
      {"; only\n ;\n", {}},
      // Continuation lines: TAB alone adds a line feed, TAB + blanks nothing,
      // no comments there, and nothing before the first record.
      {"\tlost\nk=v\n\t\n\t  \n\t a \n\t;x\n", {{"k", "v\n\n a\n;x"}}},
      {"k=v\n\tx\r\ny=1\n", {{"k", "v\nx"}, {"y", "1"}}},
      // Line ends: CR LF, a lone CR kept inside, trailing CR trimmed, no final LF.
      {"a=1\r\nb=x\ry\r\nc=2\r\r\nd=3\r", {{"a", "1"}, {"b", "x\ry"}, {"c", "2"}, {"d", "3"}}},
      {"k=v", {{"k", "v"}}},
      // A NUL ends the text of its line only.
      {std::string("k=v\0junk\nz=1\n", 13), {{"k", "v"}, {"z", "1"}}},
      {std::string("\0=1\nz=1", 7), {{"z", "1"}}},
      // Bytes pass unchanged (Shift_JIS "日本").
      {"name=\x93\xfa\x96\x7b\n", {{"name", "\x93\xfa\x96\x7b"}}},
      {"", {}},
      {"\n\n\r\n", {}},
  };
  // Each case is parsed on its own, and a mismatch prints its input in escaped form.
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Parse(c.text)) << Printable(c.text);
  }
}

TEST(SettingFormatTest, LongLinesAreReadInPiecesAndJoined) {
  // "k=" plus 2998 characters is 3000, longer than one 2047-character piece, so the value arrives
  // in two pieces that are joined with nothing between them. The trailing "z" has no "=" and adds
  // no record.
  std::string value(2998, 'v');
  EXPECT_EQ((Records{{"k", value}}), Parse("k=" + value + "\nz"));

  // A piece boundary right after a blank loses the blank to trimming.
  std::string head(2044, 'x');
  // "k=" plus 2044 'x' plus the blank is exactly 2047 characters. The first piece therefore ends
  // in the blank, which is trimmed, and the 'y' piece is joined straight on.
  std::string tail(954, 'y');
  EXPECT_EQ((Records{{"k", head + tail}}), Parse("k=" + head + " " + tail + "\n"));

  // Continuation pieces cut at a ";" that follows a TAB.
  std::string first(2045, 'a');
  // "k=" plus 2045 'a' fills the first piece. The continuation piece "b\tc;d\n" is cut at the ";"
  // after its TAB, so only "b\tc" is appended.
  EXPECT_EQ((Records{{"k", first + "b\tc"}}), Parse("k=" + first + "b\tc;d\n"));

  // A line of exactly 2,047 characters: its line feed comes as its own
  // piece, and the next line is a line again.
  std::string exact(2045, 'e');
  // 2 + 2045 = 2047, so the first piece is the whole line without its line feed, and that lone
  // line feed adds nothing.
  EXPECT_EQ((Records{{"k", exact}, {"z", "1"}}), Parse("k=" + exact + "\nz=1\n"));

  // The pieces after the first of any overlong line continue the last
  // record, even when the line itself is no record.
  std::string noise(2047, 'n');
  // The 2047 'n' characters make a first piece with no "=", so they give no record. Their next
  // piece, "tail", is then appended to the earlier value "1".
  EXPECT_EQ((Records{{"a", "1tail"}}), Parse("a=1\n" + noise + "tail\n"));

  std::string huge(1 << 20, 'h');
  // A 1 MiB value ending in CR LF must come back whole, with the CR trimmed, and "next" must still
  // start a record of its own.
  Records got = Parse("k=" + huge + "\r\nnext=1\r\n");
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(huge, got[0].second);
}

TEST(SettingFormatTest, AFailingPutValueStopsTheRead) {
  // Refuses only the key "bad", with -3, and passes every other record to the base class.
  struct Refusing : CMSioObj {
    int PutValue(const char* key, const char* value) override {
      if (strcmp(key, "bad") == 0) return -3;
      return CMSioObj::PutValue(key, value);
    }
  } obj;
  std::string text = "a=1\nbad=2\nc=3\n";
  // The refusal ends the parse and its code is returned, so "c" is never stored and only "a"
  // remains.
  EXPECT_EQ(-3, ParseSettingText(&obj, text.data(), text.size()));
  EXPECT_EQ((Records{{"a", "1"}}), RecordsOf(&obj));
  EXPECT_EQ(kFioNoObject, ParseSettingText(nullptr, text.data(), text.size()));
}

// ---------------------------------------------------------------- files

class NUFileIOTest : public ::testing::Test {
 protected:
  // The sleep recorder is cleared here because it is static and shared by all tests. Replacing the
  // sleep hook makes each retry wait record its seconds instead of sleeping.
  void SetUp() override {
    path_ = dir_ / "data";
    lockLog_ = dir_ / "lock.log";
    traceLog_ = dir_ / "trace.log";
    ASSERT_EQ(0, RegisterLogFile(lockLog_.c_str(), kLockLogId));
    SetTraceLogFile(traceLog_.c_str(), nullptr);
    sleeps_.clear();
    PlatformSetSleepHook(&RecordSleep);
  }
  // Undoes SetUp, and removes the sleep hook first.
  void TearDown() override {
    PlatformSetSleepHook(nullptr);
    SetTraceLogFile(nullptr, nullptr);
    ClearLogFiles();
    CMSioObjApp::ReleaseConfig();
  }

  // Appends each requested wait in seconds, so tests can compare the whole sequence of waits.
  static void RecordSleep(int seconds) { sleeps_.push_back(seconds); }

  // Reads path_ with the lock-held flag (no lock file).
  Records ReadBack(int* rc = nullptr) {
    // The lock-held flag makes the read take no lock, so it needs no lock file and creates none.
    CMSioObj obj;
    EXPECT_EQ(0, obj.SetPath(path_.c_str(), nullptr));
    NUFileIO io;
    io.SetLockHeld(true);
    int result = io.FileInValue(&obj, false);
    if (rc) *rc = result;
    return RecordsOf(&obj);
  }

  testutil::TempDir dir_;
  std::string path_;
  std::string lockLog_;
  std::string traceLog_;
  // Static so that the static hook RecordSleep can reach it.
  static std::vector<int> sleeps_;
};
std::vector<int> NUFileIOTest::sleeps_;

// The path-level lock operations, which NUFileIO keeps to itself.
class LockingIO : public NUFileIO {
 public:
  using NUFileIO::LockFileRead_;
  using NUFileIO::LockFileWrite_;
};

// A child process that takes a lock on path and keeps it until told to go.
class LockHolder {
 public:
  // The child takes the lock with default retries, answers 'y' or 'n' on the ready pipe, then
  // blocks on the release pipe. _exit skips destructors, so the lock lasts until the child ends.
  // The parent blocks on the ready pipe, so construction returns only after the child holds the
  // lock or has failed to get it.
  LockHolder(const std::string& path, bool exclusive) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      PlatformSetSleepHook(nullptr);
      LockingIO io;
      int rc = exclusive ? io.LockFileWrite_(path.c_str()) : io.LockFileRead_(path.c_str());
      char c = rc == 0 ? 'y' : 'n';
      if (write(ready_[1], &c, 1) != 1) _exit(2);
      if (read(release_[0], &c, 1) != 1) _exit(3);
      _exit(0);
    }
    char c = 0;
    ok_ = read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~LockHolder() { Release(); }
  bool ok() const { return ok_; }
  // Sends 'g' and waits for the child, so the lock is gone before this returns. Setting pid_ to -1
  // makes later calls, including the one from the destructor, do nothing.
  void Release() {
    if (pid_ <= 0) return;
    char c = 'g';
    if (write(release_[1], &c, 1) != 1) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Returns the exit code, 128 plus the signal number if the child was killed (SIGKILL, 9, gives
// 137), or -1 if waitpid fails.
int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child exits with body's result through _exit, skipping destructors and test teardown. Bodies
// return small codes that the parent reads through WaitExit.
pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

TEST_F(NUFileIOTest, WriteThenReadRoundTrips) {
  CMSioObj out;
  ASSERT_EQ(0, out.SetPath(path_.c_str(), nullptr));
  std::string big(5000, 'b');
  // More than one read of the reader's chunk (64 KiB) after its buffer was
  // sized from the file.
  std::string huge(70000, 'h');
  // The key "a" appears twice and both records must survive the round trip in order. The values
  // test line feeds, a blank line inside a value, a leading blank, raw bytes and sizes beyond the
  // reader's chunk.
  Records values = {{"a", "a\nb"},  {"empty", ""},       {"spaced", " x y"}, {"multi", "one\n\ntwo\n"},
                    {"big", big},   {"a", "repeated"},    {"sjis", "\x93\xfa\x96\x7b"}, {"huge", huge}};
  for (const auto& kv : values) ASSERT_EQ(0, out.PutValue(kv.first.c_str(), kv.second.c_str()));
  // A record with a null value is read back as an empty string.
  ASSERT_EQ(0, out.PutValue("absent", nullptr));
  NUFileIO io;
  ASSERT_EQ(0, io.FileOutValue(&out, false));
  // After an unlocked write, the temporary file has been renamed away, the lock file remains and
  // no lock is held.
  EXPECT_FALSE(testutil::Exists(path_ + ".bk"));
  EXPECT_TRUE(testutil::Exists(path_ + ".lk"));
  EXPECT_FALSE(io.HoldsLock());

  Records want = values;
  want.emplace_back("absent", "");
  EXPECT_EQ(want, ReadBack());

  // With the lock file present, a locked read gives the same.
  CMSioObj in;
  ASSERT_EQ(0, in.SetPath(path_.c_str(), nullptr));
  // This locked read succeeds because the write created the lock file.
  EXPECT_EQ(0, io.FileInValue(&in, false));
  EXPECT_EQ(want, RecordsOf(&in));
  EXPECT_FALSE(io.HoldsLock());
}

TEST_F(NUFileIOTest, WrittenBytesUseCrLfAndTabContinuations) {
  // A CMSio that serves five fixed entries and reports kIoNoRecord past them, which ends the
  // write.
  struct Fixed : CMSio {
    explicit Fixed(std::string p) : path(std::move(p)) {}
    int GetPath(char* out) override {
      snprintf(out, kIoPathSize, "%s", path.c_str());
      return 0;
    }
    int PutValue(const char*, const char*) override { return 0; }
    int GetEntry(int index, const char** key, const char** value) override {
      static const char* const kKeys[] = {"k", "r", nullptr, "n", "t"};
      static const char* const kValues[] = {"a\nb", "a\r\nb", "skipped", nullptr, "x\r\r\n"};
      if (index < 0 || index >= 5) return kIoNoRecord;
      *key = kKeys[index];
      *value = kValues[index];
      return 0;
    }
    std::string path;
  } obj(path_);
  NUFileIO io;
  ASSERT_EQ(0, io.FileOutValue(&obj, false));
  // Trace: each line feed becomes CR LF plus TAB, so "a\nb" and "a\r\nb" produce the same bytes.
  // The entry with a null key is left out, and a null value is written as "n=". In "x\r\r\n" only
  // the CR right before the line feed merges into it; the trailing line feed leaves an empty
  // continuation "\t".
  EXPECT_EQ("k=a\r\n\tb\r\nr=a\r\n\tb\r\nn=\r\nt=x\r\r\n\t\r\n", testutil::ReadFile(path_));
}

TEST_F(NUFileIOTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string old = "keep=1\r\n";
  testutil::WriteFile(path_, old);
  CMSioObj obj;
  ASSERT_EQ(0, obj.SetPath(path_.c_str(), nullptr));
  ASSERT_EQ(0, obj.PutValue("new", "2"));

  // Every write to the temporary file fails with ENOSPC.
  ASSERT_EQ(0, symlink("/dev/full", (path_ + ".bk").c_str()));
  NUFileIO io;
  // The write fails with kFioWrite and the old file's bytes are untouched. lstat checks the link
  // itself, so this proves the temporary file was removed, not just its target.
  EXPECT_EQ(kFioWrite, io.FileOutValue(&obj, false));
  EXPECT_EQ(old, testutil::ReadFile(path_));
  struct stat st;
  EXPECT_NE(0, lstat((path_ + ".bk").c_str(), &st)) << "the temporary file is removed";

  // A temporary file that can't be opened at all.
  ASSERT_EQ(0, mkdir((path_ + ".bk").c_str(), 0777));
  EXPECT_EQ(kFioOpen, io.FileOutValue(&obj, false));
  EXPECT_EQ(old, testutil::ReadFile(path_));

  CMSioObj noPath;
  // An object without a path passes its GetPath code, kIoNoPath, through unchanged.
  EXPECT_EQ(kIoNoPath, io.FileOutValue(&noPath, false));
  EXPECT_EQ(kFioNoObject, io.FileOutValue(nullptr, false));
}

TEST_F(NUFileIOTest, MissingFilesAndLockFiles) {
  CMSioObj obj;
  ASSERT_EQ(0, obj.SetPath(path_.c_str(), nullptr));
  NUFileIO held;
  held.SetLockHeld(true);
  // With the lock-held flag, a missing data file gives kFioNoFile.
  EXPECT_EQ(kFioNoFile, held.FileInValue(&obj, false));
  EXPECT_FALSE(testutil::Exists(path_ + ".lk")) << "an unlocked read creates no lock file";

  testutil::WriteFile(path_, "a=1\n");
  NUFileIO io;
  // Without the flag, the data file exists but the lock file does not, and that alone gives
  // kFioNoFile.
  EXPECT_EQ(kFioNoFile, io.FileInValue(&obj, false)) << "read locks need an existing lock file";
  EXPECT_EQ(kFioNoFile, io.LockFileRead(&obj));
  EXPECT_FALSE(testutil::Exists(path_ + ".lk"));

  ASSERT_EQ(0, io.LockFileWrite(&obj));  // creates the lock file
  io.LockRelease_();
  ASSERT_EQ(0, io.FileInValue(&obj, false));
  EXPECT_EQ((Records{{"a", "1"}}), RecordsOf(&obj));
  // Once the data file is removed, a read gives kFioNoFile even though the lock file is present.
  unlink(path_.c_str());
  EXPECT_EQ(kFioNoFile, io.FileInValue(&obj, false));

  ASSERT_EQ(0, mkdir((dir_ / "adir").c_str(), 0777));
  CMSioObj dirObj;
  ASSERT_EQ(0, dirObj.SetPath((dir_ / "adir").c_str(), nullptr));
  // The directory's path leads to kFioOpen rather than kFioNoFile.
  EXPECT_EQ(kFioOpen, held.FileInValue(&dirObj, false)) << "a directory is no setting file";
  EXPECT_EQ(kFioNoObject, io.FileInValue(nullptr, false));
  EXPECT_EQ(kFioNoObject, io.LockFileRead(nullptr));
  EXPECT_EQ(kFioNoObject, io.LockFileWrite(nullptr));
  EXPECT_EQ(kFioNoObject, io.FileDelete(nullptr, false));
}

TEST_F(NUFileIOTest, LocksExcludeEachOtherOnlyWhenOneIsExclusive) {
  const char* path = path_.c_str();
  LockingIO writer, reader1;
  auto reader2 = std::make_unique<LockingIO>();
  // One attempt with a zero wait, so a conflict is reported as kFioBusy at once, with no sleep.
  for (NUFileIO* io : {&writer, &reader1, reader2.get()}) io->SetRetry(1, 0);
  // All three objects are in one process, yet their locks still conflict. The sequence is:
  // exclusive excludes shared, two shared locks coexist, and the writer stays busy while either
  // reader holds its lock.
  ASSERT_EQ(0, writer.LockFileWrite_(path));
  EXPECT_EQ(kFioBusy, reader1.LockFileRead_(path));
  writer.LockRelease_();
  ASSERT_EQ(0, reader1.LockFileRead_(path));
  ASSERT_EQ(0, reader2->LockFileRead_(path));
  EXPECT_EQ(kFioBusy, writer.LockFileWrite_(path));
  reader1.LockRelease_();
  EXPECT_EQ(kFioBusy, writer.LockFileWrite_(path));
  reader2.reset();  // destruction releases
  EXPECT_EQ(0, writer.LockFileWrite_(path));
}

TEST_F(NUFileIOTest, ExhaustedRetriesSleepBetweenAttemptsAndLogOnce) {
  LockHolder holder(path_, true);
  ASSERT_TRUE(holder.ok());
  LockingIO io;
  // Default retry settings: three attempts give two waits of 2 seconds, with none after the last
  // attempt.
  EXPECT_EQ(kFioBusy, io.LockFileWrite_(path_.c_str()));
  EXPECT_EQ((std::vector<int>{2, 2}), sleeps_);
  std::string lockPath = path_ + ".lk";
  std::string log = testutil::ReadFile(lockLog_);
  std::string want = "RETRY[3] SLEEPTIME[2] LOCKMODE[0] ERRNO[13] WINERRNO[" +
                     std::to_string(EWOULDBLOCK) + "]\n                    FILE[" + lockPath + "]\n";
  ASSERT_NE(std::string::npos, log.find(want)) << log;
  // find and rfind agree only if exactly one log entry was written for the three attempts.
  EXPECT_EQ(log.find("RETRY["), log.rfind("RETRY[")) << "exactly one lock log entry";
  EXPECT_NE(std::string::npos,
            testutil::ReadFile(traceLog_).find("NUFileIO::LockFileWrite_[" + lockPath + "]errno=[13]"));

  // The shared open logs lock mode 1; a count of 0 makes no attempt at all.
  sleeps_.clear();
  // Two attempts with a 1-second wait record one sleep. The mode logged for this shared open
  // differs from the exclusive one.
  io.SetRetry(2, 1);
  EXPECT_EQ(kFioBusy, io.LockFileRead_(path_.c_str()));
  EXPECT_EQ((std::vector<int>{1}), sleeps_);
  io.SetRetry(0, 5);
  EXPECT_EQ(kFioBusy, io.LockFileRead_(path_.c_str()));
  log = testutil::ReadFile(lockLog_);
  EXPECT_NE(std::string::npos, log.find("RETRY[2] SLEEPTIME[1] LOCKMODE[1] ERRNO[13]"));
  EXPECT_NE(std::string::npos, log.find("RETRY[0] SLEEPTIME[5] LOCKMODE[1] ERRNO[13] WINERRNO[0]"));
  // The count of 0 added no sleep to the list.
  EXPECT_EQ((std::vector<int>{1}), sleeps_);
}

TEST_F(NUFileIOTest, NoWaitReadsDespiteAWriterAndReportsBusy) {
  testutil::WriteFile(path_, "a=1\n");
  LockHolder holder(path_, true);
  ASSERT_TRUE(holder.ok());
  CMSioObj obj;
  ASSERT_EQ(0, obj.SetPath(path_.c_str(), nullptr));
  NUFileIO io;
  // No-wait makes a single attempt without sleeping, reads anyway and reports kFioBusy. The retry
  // settings it set, 1 and 0, stay on the object afterwards.
  EXPECT_EQ(kFioBusy, io.FileInValue(&obj, true));
  EXPECT_EQ((Records{{"a", "1"}}), RecordsOf(&obj));
  EXPECT_EQ(1, io.GetRetryCount());
  EXPECT_EQ(0, io.GetRetryWait());
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_FALSE(io.HoldsLock());

  NUFileIO waiting;
  waiting.SetRetry(2, 0);
  // Without no-wait, the busy lock stops the read before any record is added, so the object still
  // holds only the one earlier record.
  EXPECT_EQ(kFioBusy, waiting.FileInValue(&obj, false)) << "without no-wait a busy lock stops the read";
  EXPECT_EQ(1u, RecordsOf(&obj).size());
}

TEST_F(NUFileIOTest, KeepLockWritesAndDeletesUnderOneLock) {
  CMSioObj obj;
  ASSERT_EQ(0, obj.SetPath(path_.c_str(), nullptr));
  ASSERT_EQ(0, obj.PutValue("a", "1"));
  NUFileIO io;
  ASSERT_EQ(0, io.LockFileWrite(&obj));
  // keepLock reuses the held write lock and keeps it, so another object is refused.
  ASSERT_EQ(0, io.FileOutValue(&obj, true));
  EXPECT_TRUE(io.HoldsLock());
  NUFileIO other;
  other.SetRetry(1, 0);
  EXPECT_EQ(kFioBusy, other.LockFileWrite(&obj));

  // Deleting with keepLock removes only the data file; the lock file and the lock remain.
  ASSERT_EQ(0, io.FileDelete(&obj, true));
  EXPECT_FALSE(testutil::Exists(path_));
  EXPECT_TRUE(testutil::Exists(path_ + ".lk"));
  EXPECT_TRUE(io.HoldsLock());

  // Without keepLock, the write takes its own lock and releases it, so the lock held before is
  // gone too. The delete that follows also removes the lock file.
  ASSERT_EQ(0, io.FileOutValue(&obj, false));
  EXPECT_FALSE(io.HoldsLock());
  ASSERT_EQ(0, io.FileDelete(&obj, false));
  EXPECT_FALSE(testutil::Exists(path_));
  EXPECT_FALSE(testutil::Exists(path_ + ".lk"));
  EXPECT_EQ(0, io.FileDelete(&obj, false)) << "deleting what is gone is no error";
}

TEST_F(NUFileIOTest, WriteLockMakesMissingDirectories) {
  CMSioObj obj;
  std::string deep = dir_ / "x/y/data";
  ASSERT_EQ(0, obj.SetPath(deep.c_str(), nullptr));
  ASSERT_EQ(0, obj.PutValue("a", "1"));
  NUFileIO io;
  // A single attempt, so a failed lock ends the test at once instead of recording waits.
  io.SetRetry(1, 0);
  ASSERT_EQ(0, io.FileOutValue(&obj, false));
  EXPECT_EQ("a=1\r\n", testutil::ReadFile(deep));
}

// ---------------------------------------------------------------- processes

TEST_F(NUFileIOTest, AWriterWaitsForAReaderAndAReaderForAWriter) {
  // Created in advance because a read lock needs an existing lock file. Without it the reader
  // would get kFioNoFile instead of waiting.
  testutil::WriteFile(path_ + ".lk", "");
  for (bool readerFirst : {true, false}) {
    // First round: a shared holder with a writing waiter. Second round: an exclusive holder with a
    // reading waiter, which must find "b" from the first round's write.
    LockHolder holder(path_, !readerFirst);
    ASSERT_TRUE(holder.ok());
    int tried[2];
    ASSERT_EQ(0, pipe(tried));
    static int s_triedFd;
    // The hook lambda captures nothing, so the pipe's write end reaches it through a static.
    s_triedFd = tried[1];
    std::string path = path_;
    pid_t waiter = Spawn([&]() {
      // Each retry sleep tells the parent one attempt has been refused.
      PlatformSetSleepHook([](int) {
        char c = 's';
        if (write(s_triedFd, &c, 1) != 1) _exit(5);
        // Each wait takes 1 ms instead of the requested second.
        usleep(1000);
      });
      CMSioObj obj;
      if (obj.SetPath(path.c_str(), nullptr) != 0) return 4;
      NUFileIO io;
      io.SetRetry(100000, 1);
      if (readerFirst) {
        if (obj.PutValue("b", "2") != 0) return 4;
        return io.FileOutValue(&obj, false) == 0 ? 0 : 1;
      }
      if (io.FileInValue(&obj, false) != 0) return 1;
      return obj.GetValue("b") ? 0 : 2;
    });
    char c;
    // Blocks until the waiter's first refusal, so the holder lets go only after the waiter has
    // provably waited.
    ASSERT_EQ(1, read(tried[0], &c, 1)) << "the waiter was refused at least once";
    holder.Release();
    EXPECT_EQ(0, WaitExit(waiter)) << (readerFirst ? "writer" : "reader");
    close(tried[0]);
    close(tried[1]);
  }
  // The file holds exactly the first round's write, in CR LF form.
  EXPECT_EQ("b=2\r\n", testutil::ReadFile(path_));
}

// Writers keep replacing the file with records that must stay together;
// readers, locked and unlocked, must always see one whole version.
TEST_F(NUFileIOTest, ReadersNeverSeeAHalfWrittenFile) {
  // Each write stores 300 records that all share the value "v\nv" for one version v, so any mix of
  // two versions shows up as differing values.
  constexpr int kWriters = 3;
  constexpr int kReaders = 3;
  constexpr int kRounds = 40;
  constexpr int kRecords = 300;
  auto fill = [&](CMSioObj* obj, int version) {
    std::string v = std::to_string(version);
    for (int i = 0; i < kRecords; ++i) {
      if (obj->PutValue(("r" + std::to_string(i)).c_str(), (v + "\n" + v).c_str()) != 0) return false;
    }
    return true;
  };
  {
    CMSioObj first;
    ASSERT_EQ(0, first.SetPath(path_.c_str(), nullptr));
    // Version 0 is written before any child starts, so readers always find a file.
    ASSERT_TRUE(fill(&first, 0));
    NUFileIO io;
    ASSERT_EQ(0, io.FileOutValue(&first, false));
  }
  std::string path = path_;
  std::vector<pid_t> children;
  for (int w = 1; w <= kWriters; ++w) {
    children.push_back(Spawn([&, w]() {
      PlatformSetSleepHook([](int) { usleep(200); });
      for (int round = 0; round < kRounds; ++round) {
        CMSioObj obj;
        // Versions w*1000+round never repeat across writers; for example writer 2 in round 5
        // writes 2005.
        if (obj.SetPath(path.c_str(), nullptr) != 0 || !fill(&obj, w * 1000 + round)) return 4;
        NUFileIO io;
        io.SetRetry(1000000, 1);
        if (io.FileOutValue(&obj, false) != 0) return 1;
      }
      return 0;
    }));
  }
  for (int r = 0; r < kReaders; ++r) {
    children.push_back(Spawn([&, r]() {
      PlatformSetSleepHook([](int) { usleep(200); });
      for (int round = 0; round < kRounds * 2; ++round) {
        CMSioObj obj;
        if (obj.SetPath(path.c_str(), nullptr) != 0) return 4;
        NUFileIO io;
        io.SetRetry(1000000, 1);
        // Readers run twice as many rounds as writers. Return codes tell the failures apart: 2 for
        // mixed versions and 3 for a wrong record count.
        io.SetLockHeld(r == 0);  // one reader trusts the rename alone
        if (io.FileInValue(&obj, false) != 0) return 1;
        const char* key = nullptr;
        const char* value = nullptr;
        std::string seen;
        int n = 0;
        for (; obj.GetEntry(n, &key, &value) == 0; ++n) {
          if (n == 0) seen = value;
          if (seen != value) return 2;
        }
        if (n != kRecords) return 3;
      }
      return 0;
    }));
  }
  for (pid_t pid : children) EXPECT_EQ(0, WaitExit(pid));
  // No temporary file remains after all the writers, and the file holds one complete version.
  EXPECT_FALSE(testutil::Exists(path_ + ".bk"));
  EXPECT_EQ(static_cast<size_t>(kRecords), ReadBack().size());
}

}  // namespace

namespace {

// ---------------------------------------------------------------- memory

// Regression: the reader grew standard strings, so running out of memory
// threw std::bad_alloc and aborted the process instead of answering -3.
TEST(SettingMemoryTest, ReaderAnswersOutOfMemoryUnderAnAddressLimit) {
  // Skipped under ASan, which does not work with address-space limits.
  if (testutil::kUnderSanitizer) GTEST_SKIP() << "address-space limits do not work with ASan";
  // 120 MiB of one long continued value: the reader copies the text and
  // joins the value, far beyond the 64 MiB the child may add.
  std::string text = "key=" + std::string(120u << 20, 'v') + "\n";
  int status = testutil::RunWithAddressLimit(64u << 20, [&] {
    CMSioObj obj;
    // The result is negated so that a negative code becomes a positive exit status.
    return -ParseSettingText(&obj, text.data(), text.size());
  });
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), -kIoNoMemory);
}

TEST(SettingMemoryTest, AFileLargerThanMemoryIsRefusedWithItsCode) {
  if (testutil::kUnderSanitizer) GTEST_SKIP() << "address-space limits do not work with ASan";
  testutil::TempDir dir;
  // A sparse 300 MB file: its size alone is more than the child may map.
  std::string path = dir / "big";
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // 300 << 20 is 314,572,800 bytes. ftruncate makes the file sparse, so it takes no disk space.
    ASSERT_EQ(ftruncate(fileno(f), 300 << 20), 0);
    fclose(f);
  }
  int status = testutil::RunWithAddressLimit(64u << 20, [&] {
    CMSioObj obj;
    // The codes 200 and 201 mark a setup failure and a missing log entry, keeping them apart from
    // the expected code.
    if (obj.SetPath("big", dir.path().c_str()) != 0) return 200;
    NUFileIO io;
    // The lock-held flag means the read needs no lock file.
    io.SetLockHeld(true);
    int rc = io.FileInValue(&obj, false);
    const char* logged = CMSioObjApp::GetErrorText();
    if (!logged || !*logged) return 201;  // the failure must leave its entry
    return -rc;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), -kIoNoMemory);
}

}  // namespace
