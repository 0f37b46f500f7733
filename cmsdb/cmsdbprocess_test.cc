// Requests as separate processes on the same files, as the web server runs
// them: real forks, real SQLite locks, the busy time-out doing the waiting.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmsplatform.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"
#include "testutil/dbtestutil.h"

namespace {

using testutil::SqlExec;
using testutil::SqlValue;

// Runs body in a child process; its result is the exit status.
pid_t Spawn(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A failed step of a child: its exit status names the step.
int Step(int rc, int step) { return rc == 0 ? 0 : step; }

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", SqlExec(files_.common(), "CREATE TABLE ZEMTATM_ITEMS (ID INTEGER, NAME TEXT)"));
  }

  int Insert(CMSdbSqlite* db, const char* table, const std::string& id) {
    CMSdbTable t;
    t.SetTableName(table);
    int rc = t.SetColumnQuoted("ID", id.c_str());
    return rc != 0 ? rc : t.Insert(db);
  }

  testutil::DbFiles files_;
};

TEST_F(ProcessTest, WritersOfOneFileWaitForEachOtherAndBothSucceed) {
  int held[2];
  ASSERT_EQ(0, pipe(held));
  pid_t first = Spawn([&]() {
    CMSdbSqlite db;
    int rc = files_.Open(&db);
    if (rc == 0) rc = Insert(&db, "ZEMTATM_ITEMS", "1");
    char c = 'h';
    if (rc != 0 || write(held[1], &c, 1) != 1) return 1;
    usleep(700 * 1000);  // holding the write lock
    return Step(db.Commit(), 2);
  });
  char c = 0;
  ASSERT_EQ(1, read(held[0], &c, 1));
  pid_t second = Spawn([&]() {
    CMSdbSqlite db;
    int rc = files_.Open(&db);
    if (rc == 0) rc = Insert(&db, "ZEMTATM_ITEMS", "2");
    if (rc != 0) return rc == kDbBusy ? 3 : 4;
    return Step(db.Commit(), 5);
  });
  EXPECT_EQ(0, ExitStatus(first));
  EXPECT_EQ(0, ExitStatus(second));
  EXPECT_EQ("1,2", SqlValue(files_.common(), "SELECT group_concat(ID) FROM (SELECT ID FROM ZEMTATM_ITEMS ORDER BY ID)"));
  close(held[0]);
  close(held[1]);
}

TEST_F(ProcessTest, AReaderNeverSeesHalfARequest) {
  constexpr int kRequests = 6;
  constexpr int kRowsPerRequest = 40;
  pid_t writer = Spawn([&]() {
    CMSdbSqlite db;
    if (files_.Open(&db) != 0) return 1;
    for (int r = 0; r < kRequests; ++r) {
      for (int i = 0; i < kRowsPerRequest; ++i) {
        if (Insert(&db, "ZEMTATM_ITEMS", std::to_string(r * 100 + i)) != 0) return 2;
        usleep(500);
      }
      if (db.Commit() != 0) return 3;
    }
    return 0;
  });
  pid_t reader = Spawn([&]() {
    CMSdbSqlite db;
    if (files_.Open(&db) != 0) return 1;
    CMSdbTable t;
    if (t.SetSql("select ID from ZEMTATM_ITEMS") != 0) return 2;
    time_t deadline = time(nullptr) + 60;
    std::set<int> seen;
    for (int count = 0; count < kRequests * kRowsPerRequest && time(nullptr) < deadline;) {
      count = t.Count(&db);
      if (count < 0) return 3;
      if (count % kRowsPerRequest != 0) return 4;
      seen.insert(count);
    }
    // Reading went on while the writer worked.
    return seen.size() >= 2 ? 0 : 5;
  });
  EXPECT_EQ(0, ExitStatus(writer));
  EXPECT_EQ(0, ExitStatus(reader));
}

// A request that fails leaves every file as it was, and the attachment trees
// it had scheduled for removal stay, whether it rolls back or dies.
TEST_F(ProcessTest, AFailedRequestChangesNoFile) {
  std::string tree = files_.fileDir() + "000000000011/r1";
  testutil::MakeDirs(tree);
  testutil::WriteFile(tree + "/a.txt", "keep");
  for (bool dies : {false, true}) {
    pid_t request = Spawn([&]() {
      CMSdbSqlite db;
      int rc = files_.Open(&db);
      if (rc == 0) rc = Insert(&db, "ZEMTA_TBL000000000011", "r1");
      if (rc == 0) rc = Insert(&db, "ZEMTA_TBL000000000021", "p1");
      if (rc == 0) rc = db.ScheduleFilesRemoval("ZEMTA_TBL000000000011", "000000000011/", "r1", nullptr);
      if (rc == 0) rc = Insert(&db, "ZEMTA_TBL000000000011", "r1");  // the failure: a duplicate id
      if (rc != kDbConstraint) return 1;
      if (dies) _exit(9);
      return Step(db.Rollback(), 2);
    });
    EXPECT_EQ(dies ? 9 : 0, ExitStatus(request));
    EXPECT_EQ("0", SqlValue(files_.common(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000011"));
    EXPECT_EQ("0", SqlValue(files_.priv(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000021"));
    EXPECT_EQ("keep", testutil::ReadFile(tree + "/a.txt"));
  }
  // The next request finds both files usable.
  CMSdbSqlite db;
  ASSERT_EQ(0, files_.Open(&db));
  ASSERT_EQ(0, Insert(&db, "ZEMTA_TBL000000000011", "r1"));
  ASSERT_EQ(0, Insert(&db, "ZEMTA_TBL000000000021", "p1"));
  ASSERT_EQ(0, db.Commit());
  EXPECT_EQ("1", SqlValue(files_.priv(), "SELECT COUNT(*) FROM ZEMTA_TBL000000000021"));
}

// Every process reads the same counter at the same time, several ids per
// request; the write lock taken before the read makes each id unique. The
// clock stands still, so every id comes from the counter.
TEST_F(ProcessTest, ConcurrentRequestsIssueDistinctRecordIds) {
  constexpr int kProcesses = 20;
  constexpr int kIds = 50;
  constexpr int kIdsPerRequest = 10;
  ClockPinTime(1325375999);
  int ids[2];
  ASSERT_EQ(0, pipe(ids));
  int start[2];
  ASSERT_EQ(0, pipe(start));
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(Spawn([&]() {
      close(ids[0]);
      close(start[1]);
      CMSdbSqlite db;
      if (files_.Open(&db, 60) != 0) return 1;
      char go = 0;
      if (read(start[0], &go, 1) != 0) return 2;  // all start together when the pipe closes
      CMSdbTable t("ZEMTA");
      for (int i = 0; i < kIds; ++i) {
        char id[kDbIdSize + 1];
        int rc = t.NextId(&db, "000000000011", "-1", id, nullptr, true);
        if (rc != 0) return 10 + (rc == kDbBusy);
        if (i % kIdsPerRequest == kIdsPerRequest - 1 && db.Commit() != 0) return 3;
        id[kDbIdLength] = '\n';
        if (write(ids[1], id, kDbIdSize) != kDbIdSize) return 4;
      }
      return 0;
    }));
  }
  ClockPinTime(0);
  close(ids[1]);
  close(start[0]);
  close(start[1]);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = read(ids[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
  close(ids[0]);
  for (pid_t child : children) EXPECT_EQ(0, ExitStatus(child));
  std::set<std::string> distinct;
  for (size_t at = 0; at + kDbIdSize <= all.size(); at += kDbIdSize) distinct.insert(all.substr(at, kDbIdLength));
  EXPECT_EQ(static_cast<size_t>(kProcesses * kIds), all.size() / kDbIdSize);
  EXPECT_EQ(static_cast<size_t>(kProcesses * kIds), distinct.size());
  EXPECT_EQ(*distinct.rbegin(), SqlValue(files_.common(), "SELECT LAST_ID FROM ZEMTATM_LASTID"));
}

// Requests that read a record in order to write it back take the write lock
// with the read: however they interleave, no increment is lost.
TEST(ProcessLockTest, LockingReadsThenUpdatesLoseNoUpdate) {
  constexpr int kProcesses = 4;
  constexpr int kRequests = 15;
  testutil::SchemaDbFiles files;
  ASSERT_EQ("", files.error());
  ASSERT_EQ("", SqlExec(files.priv(), std::string("INSERT INTO ZEMTA_TBL000000000021 (ID,PRIVATE_ID,COL000000002) "
                                                  "VALUES ('1j0537memo01','") +
                                          files.user() + "','0')"));
  int start[2];
  ASSERT_EQ(0, pipe(start));
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(Spawn([&]() {
      close(start[1]);
      char go = 0;
      if (read(start[0], &go, 1) != 0) return 1;
      for (int r = 0; r < kRequests; ++r) {
        CMSdbSqlite db;
        if (files.Open(&db, 60) != 0) return 2;
        CMSdbData memo("ZEMTA", nullptr, "000000000021", files.user().c_str(), "user");
        const char* value = nullptr;
        if (memo.LoadByKey(&db, "1j0537memo01", nullptr, true) != 0 ||
            memo.GetValueByName(1, "COL000000002", &value) != 1) {
          return 3;
        }
        std::string next = std::to_string(atoi(value) + 1);
        usleep(1000);  // another request would read the old value now
        if (memo.SetColumnQuoted("COL000000002", next.c_str()) != 0 ||
            memo.UpdateByKey(&db, "ID", "1j0537memo01") != 0) {
          return 4;
        }
        if (db.Commit() != 0) return 5;
      }
      return 0;
    }));
  }
  close(start[0]);
  close(start[1]);
  for (pid_t child : children) EXPECT_EQ(0, ExitStatus(child));
  EXPECT_EQ(std::to_string(kProcesses * kRequests),
            SqlValue(files.priv(), "select COL000000002 from ZEMTA_TBL000000000021 where ID='1j0537memo01'"));
}

}  // namespace
