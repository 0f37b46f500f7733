// Helpers for the screen tests: a small installation in a temporary
// directory (language resources, message file, page templates) loaded as
// the configuration, an application whose request, command, error detail
// and database the test sets directly, and the error log entries decoded.
#ifndef TESTUTIL_SCREENTESTUTIL_H
#define TESTUTIL_SCREENTESTUTIL_H

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cmsappcgi/cmsappcgi.h"
#include "cmsappcgi/cmswn.h"
#include "cmsbase/cmsioobjapp.h"
#include "testutil/errorlogtestutil.h"
#include "testutil/testutil.h"

namespace testutil {

// The files of dir whose names start with prefix, sorted.
inline std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// An application whose request state a test sets directly.
class ScreenApp : public CMSAppCgi {
 public:
  ScreenApp() { (void)programName_.SetText("prog.exe"); }
  int AfterMain() override { return 0; }
  int Main(int, char**) override { return 0; }
  void SetCommand(const char* command) { ASSERT_EQ(command_.SetText(command), 0); }
  void AddParam(const char* name, const char* value) {
    ASSERT_EQ(cgiAddParam(name, value, &params_, true), 0);
  }
  // An upload entry as the decoder makes it: the value is the temporary
  // file's path (removed with the parameters), the client's name and type
  // in the arrays of a multipart request, which are null for plain fields.
  void AddUpload(const char* name, const char* path, const char* clientName) {
    if (!params_.fileNames) {
      size_t slots = static_cast<size_t>(params_.count) + 16;
      params_.fileNames = static_cast<char**>(calloc(slots, sizeof(char*)));
      params_.contentTypes = static_cast<char**>(calloc(slots, sizeof(char*)));
    }
    AddParam(name, path);
    params_.fileNames[params_.count - 1] = strdup(clientName);
    params_.contentTypes[params_.count - 1] = strdup("application/octet-stream");
  }
  void SetErrorDetail(const char* text) { ASSERT_EQ(errorDetail_.SetText(text), 0); }
  void SetMessageFlag(const char* text) { ASSERT_EQ(messageFlag_.SetText(text), 0); }
  // Takes db (opened by the test) as the application's connection.
  void SetDatabase(CMSdb* db) { db_ = db; }
};

// A temporary installation: zemtalocal/<lang>/{com,version,message},
// zemtapage/<lang>/, zemtadata/share/; loaded as the configuration in the
// language "ja" until the end of the test.
class ScreenInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* lang : {"ja", "en"}) {
      ASSERT_TRUE(MakeDirs(tmp_ / "zemtalocal" + "/" + lang));
      ASSERT_TRUE(MakeDirs(tmp_ / "zemtapage" + "/" + lang));
      Resources(lang, "com", "comselect=-select-\r\n");
      Resources(lang, "version", "version=3.2.0\r\n");
      Resources(lang, "message", "");
    }
    ASSERT_TRUE(MakeDirs(tmp_ / "zemtadata/share"));
    Load("ja");
  }
  void TearDown() override { CMSioObjApp::ReleaseConfig(); }

  // Loads the configuration afresh in lang with its "com" and "version"
  // resources (the error log starts empty again).
  void Load(const char* lang) {
    CMSioObjApp::ReleaseConfig();
    ASSERT_EQ(CMSioObjApp::LoadConfig(tmp_.path().c_str()), 0);
    ASSERT_EQ(CMSioObjApp::SetLang(lang), 0);
    ASSERT_EQ(CMSioObjApp::LoadResource("com"), 0);
    ASSERT_EQ(CMSioObjApp::LoadResource("version"), 0);
  }
  // Writes the language resource file name of lang.
  void Resources(const char* lang, const char* name, const std::string& text) {
    WriteFile(tmp_ / "zemtalocal/" + lang + "/" + name, text);
  }
  // Copies the sample installation's pages and language files of lang.
  void SampleFiles(const char* lang) {
    std::string sample = SourceDir() + "/sample/";
    for (const char* page : {"zemtamsgwarn.html", "zemtamsgerr.html", "zemtamsgconfirm.html"}) {
      WriteFile(tmp_ / "zemtapage/" + lang + "/" + page,
                ReadFile(sample + "zemtapage/" + lang + "/" + page));
    }
    for (const char* name : {"com", "version", "message"}) {
      Resources(lang, name, ReadFile(sample + "zemtalocal/" + lang + "/" + name));
    }
  }
  // Show of screen; everything it wrote in out_.
  int Show(CMSWn* screen) {
    CaptureStdout capture;
    int rc = screen->Show();
    out_ = capture.Stop();
    return rc;
  }
  // Writes the template name of the current language.
  void Page(const char* name, const std::string& text) {
    WriteFile(tmp_ / "zemtapage/" + CMSioObjApp::GetLang() + "/" + name, text);
  }

  TempDir tmp_;
  std::string out_;
};

}  // namespace testutil

#endif
