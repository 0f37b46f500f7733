/*
 * Tests for the file utilities, each run in a fresh temporary directory held by the fixture. Make
 * builds files and directories under it, the utility under test runs, and the test checks the
 * return value, errno, the resulting tree as read back by Tree, and lines in the trace or lock
 * log. SetUp points the trace log into the temporary directory and TearDown detaches it, so
 * failure-path log lines can be searched per test.
 */
#include "cmsbase/fileutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "testutil/testutil.h"

namespace {

using testutil::Exists;
using testutil::ReadFile;
using testutil::WriteFile;

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trace log lives inside dir_ so tests can find the lines written by failure paths, such
    // as "rename unlink[" or "_mkdir[".
    trace_ = dir_ / "trace.log";
    SetTraceLogFile(trace_.c_str(), nullptr);
  }
  void TearDown() override {
    // Detached before dir_ is destroyed; ClearLogFiles also drops the lock log that LockFileOpens
    // registers.
    SetTraceLogFile(nullptr, nullptr);
    ClearLogFiles();
  }

  // Makes dir_/rel with its directories; a name ending in "/" is a directory.
  void Make(const std::string& rel, const std::string& content = "") {
    std::string full = dir_ / rel;
    // The search starts past dir_ and its "/", so only directories below dir_ are made, one per
    // "/" found: "t/a/b/f1" makes t, t/a, t/a/b. mkdir errors are ignored, so directories that
    // already exist are fine.
    for (size_t at = dir_.path().size() + 1; (at = full.find('/', at)) != std::string::npos; ++at) {
      mkdir(full.substr(0, at).c_str(), 0777);
    }
    // A name ending in "/" stops here, leaving only the directories made by the loop.
    if (rel.back() != '/') WriteFile(full, content);
  }

  // Sorted "name" / "name/" entries of a tree, relative to dir_/rel.
  std::vector<std::string> Tree(const std::string& rel) {
    std::vector<std::string> out;
    Walk(dir_ / rel, "", &out);
    // Sorted so comparisons do not depend on the order in which the platform lists entries.
    std::sort(out.begin(), out.end());
    return out;
  }

  void Walk(const std::string& path, const std::string& prefix, std::vector<std::string>* out) {
    PlatformDirList entries;
    // A missing path or a file yields no entries, so Tree of either is empty.
    if (PlatformListDir(path.c_str(), &entries) != 0) return;
    for (int i = 0; i < entries.count; ++i) {
      const PlatformDirEntry& e = entries.entries[i];
      // Skipping "." and ".." keeps the recursion from looping on itself.
      if (!strcmp(e.name, ".") || !strcmp(e.name, "..")) continue;
      std::string name = prefix + e.name;
      // A file is recorded as "name=content", so one vector comparison checks names, kinds and
      // contents together.
      out->push_back(e.isDir ? name + "/" : name + "=" + ReadFile(path + "/" + e.name));
      if (e.isDir) Walk(path + "/" + e.name, name + "/", out);
    }
    PlatformFreeDirList(&entries);
  }

  testutil::TempDir dir_;
  std::string trace_;
};

TEST_F(FileUtilTest, RemoveTreeRemovesTreesFilesAndNothing) {
  Make("t/a/b/f1", "1");
  Make("t/a/f2", "2");
  Make("t/empty/");
  Make("t/f3", "3");
  // Covers nested directories, an empty directory and a loose file in one call.
  EXPECT_EQ(0, RemoveTree((dir_ / "t").c_str(), nullptr));
  EXPECT_FALSE(Exists(dir_ / "t"));
  EXPECT_EQ(0, RemoveTree((dir_ / "t").c_str(), nullptr)) << "a missing path is already removed";
  Make("plain", "x");
  EXPECT_EQ(0, RemoveTree((dir_ / "plain").c_str(), nullptr));
  EXPECT_FALSE(Exists(dir_ / "plain"));
}

TEST_F(FileUtilTest, RemoveTreeDoesNotFollowLinks) {
  Make("target/keep", "k");
  Make("t/");
  ASSERT_EQ(0, symlink((dir_ / "target").c_str(), (dir_ / "t/link").c_str()));
  ASSERT_EQ(0, symlink((dir_ / "target").c_str(), (dir_ / "toplink").c_str()));
  // Both links are removed as links; the target's file surviving shows that neither was followed.
  EXPECT_EQ(0, RemoveTree((dir_ / "t").c_str(), nullptr));
  EXPECT_EQ(0, RemoveTree((dir_ / "toplink").c_str(), nullptr));
  EXPECT_FALSE(Exists(dir_ / "toplink"));
  EXPECT_EQ("k", ReadFile(dir_ / "target/keep"));
}

bool KeepOldDirs(const char* name, bool isFile, const PlatformDirEntry*) {
  // True means remove: every file reached, and directories sorting at or before "20240101". Only
  // "20240102" answers false, and its file remains, so a kept directory's contents are not offered
  // to the filter.
  return isFile || strcmp(name, "20240101") <= 0;
}

TEST_F(FileUtilTest, RemoveTreeWithAFilterKeepsEntriesAndSucceeds) {
  Make("s/20231231/f");
  Make("s/20240101/f");
  Make("s/20240102/f");
  Make("s/loose");
  EXPECT_EQ(0, RemoveTree((dir_ / "s").c_str(), &KeepOldDirs));
  EXPECT_EQ((std::vector<std::string>{"20240102/", "20240102/f="}), Tree("s"));
  auto keepAll = [](const char*, bool, const PlatformDirEntry*) { return false; };
  // Every entry answers false, so nothing is removed and the two entries stay.
  EXPECT_EQ(0, RemoveTree((dir_ / "s").c_str(), keepAll)) << "keeping everything still answers 0";
  EXPECT_EQ(2u, Tree("s").size());
}

TEST_F(FileUtilTest, Sizes) {
  Make("f", std::string(1234, 'x'));
  std::string f = dir_ / "f";
  EXPECT_EQ(1234, FileSizeOf(f.c_str()));
  EXPECT_EQ(1234, FileSizeOf((f + "/").c_str())) << "a trailing slash is forgiven";
  EXPECT_EQ(-1, FileSizeOf((dir_ / "missing").c_str()));
  EXPECT_EQ(-1, FileSizeOf(""));

  Make("t/a", std::string(10, 'a'));
  Make("t/sub/b", std::string(20, 'b'));
  Make("t/sub/skip", std::string(1000, 's'));
  Make("t/skip/c", std::string(1000, 'c'));
  // Only file bytes count: a directory's own size on disk once made an
  // attachment folder with a sub-folder look 4 KB bigger.
  const char* const skip[] = {"skip", nullptr};
  // With "skip" excluded at any depth, t/sub/skip and t/skip/c drop out: 10 + 20 = 30. Without the
  // list: 10 + 20 + 1000 + 1000 = 2030.
  EXPECT_EQ(30.0, TreeSizeOf((dir_ / "t").c_str(), skip));
  EXPECT_EQ(2030.0, TreeSizeOf((dir_ / "t").c_str(), nullptr));
  EXPECT_EQ(1234.0, TreeSizeOf(f.c_str(), nullptr));
  EXPECT_EQ(0.0, TreeSizeOf((dir_ / "missing").c_str(), nullptr));
}

TEST_F(FileUtilTest, CopyTreeMirrorsOrKeepsExtras) {
  Make("src/a", "A");
  Make("src/d/b", "B");
  Make("src/clash/c", "C");  // a directory where the destination has a file
  Make("dst/old", "O");
  Make("dst/a", "stale");
  Make("dst/clash", "file");
  Make("dst/olddir/x", "X");
  // With keepExtra, "a" is overwritten, the file "clash" becomes the source's directory, and "old"
  // and "olddir" stay.
  EXPECT_EQ(0, CopyTree((dir_ / "src").c_str(), (dir_ / "dst").c_str(), nullptr, true));
  EXPECT_EQ((std::vector<std::string>{"a=A", "clash/", "clash/c=C", "d/", "d/b=B", "old=O", "olddir/",
                                      "olddir/x=X"}),
            Tree("dst"));
  // Without keepExtra, "old" and "olddir" are removed, leaving an exact mirror.
  EXPECT_EQ(0, CopyTree((dir_ / "src").c_str(), (dir_ / "dst").c_str(), nullptr, false));
  EXPECT_EQ(Tree("src"), Tree("dst"));

  // The missing parents "new" and "new/deep" are created.
  EXPECT_EQ(0, CopyTree((dir_ / "src").c_str(), (dir_ / "new/deep").c_str(), nullptr, false));
  EXPECT_EQ(Tree("src"), Tree("new/deep"));

  // False skips the entry named "d" and everything below it.
  auto skipD = [](const char*, const char*, const PlatformDirEntry* e) { return strcmp(e->name, "d") != 0; };
  EXPECT_EQ(0, CopyTree((dir_ / "src").c_str(), (dir_ / "filtered").c_str(), skipD, false));
  EXPECT_EQ((std::vector<std::string>{"a=A", "clash/", "clash/c=C"}), Tree("filtered"));

  // A source file is copied as a file, replacing a destination tree.
  EXPECT_EQ(0, CopyTree((dir_ / "src/a").c_str(), (dir_ / "new").c_str(), nullptr, false));
  EXPECT_EQ("A", ReadFile(dir_ / "new"));
  // A missing source removes the destination and copies nothing.
  EXPECT_EQ(0, CopyTree((dir_ / "nosrc").c_str(), (dir_ / "filtered").c_str(), nullptr, false));
  EXPECT_FALSE(Exists(dir_ / "filtered"));
}

TEST_F(FileUtilTest, CopyFiles) {
  Make("src", "data");
  std::string src = dir_ / "src";
  std::string dst = dir_ / "x/y/dst";
  // A missing source answers 0 and creates none of the destination's directories.
  EXPECT_EQ(0, CopyFileMakeDirs((dir_ / "missing").c_str(), dst.c_str(), false));
  EXPECT_FALSE(Exists(dir_ / "x")) << "nothing to copy, nothing created";
  EXPECT_EQ(0, CopyFileMakeDirs(src.c_str(), dst.c_str(), true));
  EXPECT_EQ("data", ReadFile(dst));
  // failIfExists with an existing destination answers -1 and EEXIST.
  EXPECT_EQ(-1, CopyFileMakeDirs(src.c_str(), dst.c_str(), true));
  EXPECT_EQ(EEXIST, errno);
  WriteFile(src, "new");
  EXPECT_EQ(0, CopyFileMakeDirs(src.c_str(), dst.c_str(), false));
  EXPECT_EQ("new", ReadFile(dst));

  struct Case {
    std::string source, destination;
    bool failIfExists;
    int errnoWanted;
  } cases[] = {
      {dir_ / "missing", dir_ / "d1", false, ENOENT},
      {src, dir_ / "nodir/d2", false, ENOENT},
      {src, dst, true, EEXIST},
      {dir_ / "x", dir_ / "d3", false, ENOSPC},  // a directory is no file to copy
  };
  for (const Case& c : cases) {
    // Cleared so that a value left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_FALSE(CopyFileOnce(c.source.c_str(), c.destination.c_str(), c.failIfExists)) << c.source;
    EXPECT_EQ(c.errnoWanted, errno) << c.source << " -> " << c.destination;
  }
}

// A database copied from its template is opened by other processes as soon
// as its name exists: the name must never stand for a partial copy.
TEST_F(FileUtilTest, CopyFileNewAppearsWholeAndNeverReplaces) {
  Make("template", std::string(100000, 't'));
  // The permission bits are checked on the copy below.
  ASSERT_EQ(0, chmod((dir_ / "template").c_str(), 0640));
  const std::string target = dir_ / "copy";
  const std::string temp = target + "." + std::to_string(getpid()) + ".tmp";
  // A leftover under the temporary name CopyFileNew uses (target, ".", process id, ".tmp") must
  // neither block the copy nor survive it.
  Make("copy." + std::to_string(getpid()) + ".tmp", "a dead copier's leftover");
  ASSERT_EQ(0, CopyFileNew((dir_ / "template").c_str(), target.c_str()));
  EXPECT_EQ(std::string(100000, 't'), ReadFile(target));
  struct stat st;
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  // One link means the temporary name no longer points at the copy.
  EXPECT_EQ(1u, st.st_nlink);
  EXPECT_FALSE(Exists(temp));

  Make("other", "other");
  errno = 0;
  // An existing target is never replaced: -1 with EEXIST, its content unchanged, and no temporary
  // file left.
  EXPECT_EQ(-1, CopyFileNew((dir_ / "other").c_str(), target.c_str()));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(std::string(100000, 't'), ReadFile(target));
  EXPECT_FALSE(Exists(temp));

  errno = 0;
  EXPECT_EQ(-1, CopyFileNew((dir_ / "missing").c_str(), (dir_ / "new").c_str()));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_FALSE(Exists(dir_ / "new"));
  EXPECT_EQ(-1, CopyFileNew((dir_ / "template").c_str(), (dir_ / "nodir/new").c_str()));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(FileUtilTest, RenameReplaceReplacesFilesAndTrees) {
  Make("a", "A");
  Make("b", "B");
  EXPECT_EQ(0, RenameReplace((dir_ / "a").c_str(), (dir_ / "b").c_str()));
  EXPECT_EQ("A", ReadFile(dir_ / "b"));
  EXPECT_FALSE(Exists(dir_ / "a"));
  Make("tree/sub/f", "F");
  // A file replaces a whole directory tree; the trace log records removing that tree.
  EXPECT_EQ(0, RenameReplace((dir_ / "b").c_str(), (dir_ / "tree").c_str()));
  EXPECT_EQ("A", ReadFile(dir_ / "tree"));
  EXPECT_NE(std::string::npos, ReadFile(trace_).find("rename unlink[" + (dir_ / "tree") + "]"));
  // A missing source fails without touching the destination.
  EXPECT_EQ(-1, RenameReplace((dir_ / "missing").c_str(), (dir_ / "tree").c_str()));
  EXPECT_EQ("A", ReadFile(dir_ / "tree"));
}

TEST_F(FileUtilTest, MakeParentDirs) {
  std::string path = dir_ / "a/b/c/file";
  ASSERT_EQ(0, MakeParentDirs(path.c_str()));
  // Only the directories are made; the file itself is not created.
  EXPECT_EQ((std::vector<std::string>{"b/", "b/c/"}), Tree("a"));
  struct stat st;
  EXPECT_FALSE(Exists(path));
  errno = 0;
  // An existing parent is reported as EEXIST, and the trace line records the mkdir of "a/b/c" with
  // its errno.
  EXPECT_EQ(-1, MakeParentDirs(path.c_str()));
  EXPECT_EQ(EEXIST, errno) << "an existing parent answers EEXIST, which callers test";
  EXPECT_NE(std::string::npos, ReadFile(trace_).find("_mkdir[" + (dir_ / "a/b/c") + "] errno=[17]"));

  // The last separator may be a backslash.
  EXPECT_EQ(0, MakeParentDirs((dir_ / "p\\file").c_str()));
  EXPECT_EQ(0, stat((dir_ / "p").c_str(), &st));

  // Paths with no separator, or whose only separator sits at the root or right after a drive, have
  // no parent to make and answer -1.
  for (const char* noParent : {"file", "/file", "C:\\file", "C:/file", ""}) {
    EXPECT_EQ(-1, MakeParentDirs(noParent)) << noParent;
  }
  std::string longParent = dir_ / (std::string(600, 'l') + "/file");
  // The 600-character parent exceeds kParentPathMax (511) and is refused with ENAMETOOLONG rather
  // than truncated.
  EXPECT_EQ(-1, MakeParentDirs(longParent.c_str()));
  EXPECT_EQ(ENAMETOOLONG, errno) << "a parent that does not fit is refused, not cut";
}

TEST_F(FileUtilTest, CreateNewFileIsExclusive) {
  std::string path = dir_ / "new";
  EXPECT_EQ(0, CreateNewFile(path.c_str()));
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(-1, CreateNewFile(path.c_str()));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_NE(std::string::npos, ReadFile(trace_).find("CreateFile[" + path + "] errno=[17]"));
  // Both a missing directory and a file standing where a directory should be answer ENOENT.
  EXPECT_EQ(-1, CreateNewFile((dir_ / "no/dir").c_str()));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, CreateNewFile((path + "/under-a-file").c_str()));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(FileUtilTest, LockFileOpens) {
  std::string lockLog = dir_ / "lock.log";
  // The lock log is registered so that the lines written when attempts run out can be counted.
  ASSERT_EQ(0, RegisterLogFile(lockLog.c_str(), kLockLogId));
  std::string lock = dir_ / "d1/d2/x.lk";
  errno = 0;
  // A shared open never creates the lock file, so it fails with ENOENT even with three attempts.
  EXPECT_EQ(kNoHandle, OpenShared(lock.c_str(), 3, 0));
  EXPECT_EQ(ENOENT, errno) << "a shared open needs the file";

  int exclusive = OpenExclusive(lock.c_str(), 1, 0);
  ASSERT_NE(kNoHandle, exclusive) << "the exclusive open makes the directories, without spending its one attempt";
  // While the exclusive handle is held, a second exclusive open and a shared open each exhaust
  // their one attempt with EACCES; these two failures are the two RETRY lines counted below.
  EXPECT_EQ(kNoHandle, OpenExclusive(lock.c_str(), 1, 0));
  EXPECT_EQ(EACCES, errno);
  EXPECT_EQ(kNoHandle, OpenShared(lock.c_str(), 1, 0));
  EXPECT_EQ(EACCES, errno);
  PlatformCloseHandle(exclusive);

  // Two shared handles coexist once the exclusive one is closed.
  int shared1 = OpenShared(lock.c_str(), 1, 0);
  int shared2 = OpenShared(lock.c_str(), 1, 0);
  EXPECT_NE(kNoHandle, shared1);
  EXPECT_NE(kNoHandle, shared2);
  PlatformCloseHandle(shared1);
  PlatformCloseHandle(shared2);

  std::string log = ReadFile(lockLog);
  // Mode 0 is kLockModeExclusive and mode 1 is kLockModeShared.
  EXPECT_NE(std::string::npos, log.find("LOCKMODE[0]"));
  EXPECT_NE(std::string::npos, log.find("LOCKMODE[1]"));
  size_t entries = 0;
  // Searching again from one past each match counts every "RETRY[" occurrence.
  for (size_t at = log.find("RETRY["); at != std::string::npos; at = log.find("RETRY[", at + 1)) ++entries;
  EXPECT_EQ(2u, entries) << log;

  // A file where a directory is needed is no lock file and no busy lock.
  Make("plain", "");
  EXPECT_EQ(kNoHandle, OpenShared((dir_ / "plain/x.lk").c_str(), 3, 0));
  EXPECT_EQ(ENOENT, errno);
  // A blocked path is reported with some errno other than EACCES, so callers do not mistake it for
  // a busy lock.
  EXPECT_EQ(kNoHandle, OpenExclusive((dir_ / "plain/x.lk").c_str(), 3, 0));
  EXPECT_NE(EACCES, errno);
}

}  // namespace
