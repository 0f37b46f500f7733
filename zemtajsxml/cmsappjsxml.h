// CMSAppJsXml: the XML definition service. Main decodes the request and
// sends the definition file named by the parameter "xml" from "zemtaxml/"
// below the program directory, falling back to "ZTDefault.xml". It opens no
// database and needs no logged-in user.
#ifndef ZEMTAJSXML_CMSAPPJSXML_H
#define ZEMTAJSXML_CMSAPPJSXML_H

#include "cmsappcgi/cmsappcgi.h"

class CMSAppJsXml : public CMSAppCgi {
 public:
  CMSAppJsXml();

  [[nodiscard]] int AfterMain() override;
  [[nodiscard]] int Main(int argc, char** argv) override;
};

#endif
