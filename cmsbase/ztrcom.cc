/*
 * Sends an XML definition file through the template engine with "docroot" filled in. The XML
 * header is written first, but only while no response header has gone out. A failure is logged
 * with errno.
 */
#include "cmsbase/ztrcom.h"

#include <cerrno>

#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/comcgiconv.h"

int SendXmlFile(const char* path) {
  if (!ResponseHeaderSent()) (void)WriteXmlHeader();
  const char* docroot = CMSioObjApp::GetDocRoot();
  const char* names[] = {"docroot"};
  const char* values[] = {docroot ? docroot : ""};
  int verbatim[] = {0};
  int rc = OutputTemplateFile(path, names, values, verbatim, 1, -1, -1, nullptr);
  if (rc == 0) return 0;
  // Captured before the log call, which may itself change errno.
  int savedErrno = errno;
  CMS_ERROR_LOG(" ret=[%d] errno[%d] path=[%s]", rc, savedErrno, path ? path : "");
  return -1;
}
