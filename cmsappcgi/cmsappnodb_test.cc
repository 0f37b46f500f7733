// A program built CMSAPP_WITHOUT_DATABASE, as zemtajsxml is: the frame's
// database part (cmsapp/cmsappdb.cc) must stay out of the link (were it
// pulled in, its GetAppDbHooks would clash with this file's and the test
// would not link), and every database hook answers as a database that
// can't be opened, with its error log entry, touching no database file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "cmsapp/cmsappdbhooks.h"
#include "cmsappcgi/cmsappcgi.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "testutil/dbtestutil.h"
#include "testutil/errorlogtestutil.h"
#include "testutil/testutil.h"

CMSAPP_WITHOUT_DATABASE

namespace {

// Keeps the general request flow.
class NoDbApp : public CMSAppCgi {
 public:
  int AfterMain() override { return 0; }
  int Dispatch() override {
    ++dispatched;
    return 0;
  }
  int dispatched = 0;
};

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(NoDatabaseTest, TheHooksFailAsAnUnopenableDatabase) {
  testutil::SchemaInstallation inst;
  ASSERT_EQ(inst.error(), "");
  ASSERT_EQ(inst.Load(), 0);
  const off_t commonSize = SizeOf(inst.common());
  CMSioObjApp::ClearErrorText();
  NoDbApp app;
  EXPECT_EQ(app.CMSApp::Main(0, nullptr), kErrDbOpen);
  EXPECT_EQ(app.GetDatabase(), nullptr);
  EXPECT_EQ(app.AttachPrivateDatabase(true), kErrDbOpen);
  // Out pointers are null on failure, as after any failed factory.
  CMSdbData* data = reinterpret_cast<CMSdbData*>(&app);
  CMSdbViewColumn* viewColumns = reinterpret_cast<CMSdbViewColumn*>(&app);
  CMSdbColumn* columns = reinterpret_cast<CMSdbColumn*>(&app);
  EXPECT_EQ(app.CreateViewObjects("1j0537difsoy", &data, &viewColumns, nullptr, nullptr, 0), kErrTableLoad);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(viewColumns, nullptr);
  data = reinterpret_cast<CMSdbData*>(&app);
  EXPECT_EQ(app.CreateTableObjects("000000000021", &data, &columns, 0), kErrTableLoad);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(columns, nullptr);
  data = reinterpret_cast<CMSdbData*>(&app);
  EXPECT_EQ(app.OpenTable("000000000021", &data, nullptr, 0), kErrTableLoad);
  EXPECT_EQ(data, nullptr);
  CMSString user("1j08d4ucvd6z");
  CMSString password("Dd");
  EXPECT_EQ(app.AuthenticateUser(&user, &password), kErrTableLoad);
  // Nothing was opened: nothing to commit.
  EXPECT_EQ(app.CMSApp::Terminate(0), 0);

  const auto entries = testutil::ErrorLogEntries();
  ASSERT_EQ(entries.size(), 6u);
  for (const std::string& e : entries) EXPECT_NE(e.find("db=[not linked]"), std::string::npos) << e;
  EXPECT_EQ(testutil::ErrorLogEntries("[cmsappdbhooks.cc:").size(), 5u);
  EXPECT_EQ(testutil::ErrorLogEntries("[cmsappcgi.cc:").size(), 1u);
  EXPECT_EQ(SizeOf(inst.common()), commonSize);
  EXPECT_FALSE(testutil::Exists(inst.privateFile("1j08d4ucvd6z")));
}

TEST(NoDatabaseTest, TheGeneralRequestFlowAnswersTheOpenFailure) {
  testutil::SchemaInstallation inst;
  ASSERT_EQ(inst.error(), "");
  NoDbApp app;
  int status = -1;
  std::string answer = inst.RunGet(&app, "cmd=list", nullptr, &status);
  // The error output answered the failure; Run reports that it did.
  EXPECT_EQ(status, 0);
  EXPECT_NE(answer.find("<errorno>-10022</errorno>"), std::string::npos) << answer;
  EXPECT_EQ(app.dispatched, 0);
}

}  // namespace
