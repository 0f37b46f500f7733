/*
 * Serves one XML definition file from "zemtaxml/" under the base directory, named by the request
 * parameter "xml" or else "ZTDefault.xml". Main decodes the request first, rejects names holding
 * "..", and if the named file can't be sent falls back to the default file, whose result it
 * ignores.
 */
#include "zemtajsxml/cmsappjsxml.h"

#include <cstdio>
#include <cstring>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/ztrcom.h"

namespace {

constexpr int kPathBufferSize = 1024;
constexpr char kDefaultFile[] = "ZTDefault.xml";

void BuildPath(char* path, const char* name) {
  const char* base = CMSioObjApp::GetBaseDir();
  // An absent base directory gives an empty prefix; snprintf cuts the path to 1023 characters.
  snprintf(path, kPathBufferSize, "%szemtaxml/%s", base ? base : "", name);
}

}  // namespace

CMSAppJsXml::CMSAppJsXml() { (void)programName_.SetText("zemtajsxml.exe"); }

int CMSAppJsXml::AfterMain() { return 0; }

int CMSAppJsXml::Main(int /*argc*/, char** /*argv*/) {
  CMSString scratch;
  int rc = ParseInput(&scratch, &scratch);
  if (rc != 0) return rc;
  const char* name = kDefaultFile;
  int i = cgiFindParam("xml", params_.count, params_.names, params_.values);
  if (i >= 0) {
    // An absent value becomes an empty name, which yields the directory path itself.
    name = params_.values[i] ? params_.values[i] : "";
    if (strstr(name, "..")) {
      CMS_ERROR_LOG(" ret=[%d] xml=[%s]", kErrXmlName, name);
      return kErrXmlName;
    }
  }
  char path[kPathBufferSize];
  BuildPath(path, name);
  if (SendXmlFile(path) != 0) {
    BuildPath(path, kDefaultFile);
    (void)SendXmlFile(path);
  }
  return 0;
}
