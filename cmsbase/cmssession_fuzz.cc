// Cookie values as they come from a browser: the token decoder must stay in
// its areas, and Open must refuse, before any file access, every token whose
// id is not ten digits. No configuration is loaded, so an accepted token
// stops at the share-directory check (-10012) and nothing is ever read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmssession.h"
#include "tmcom/cgiparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string cookie(reinterpret_cast<const char*>(data), size);
  cookie.resize(strlen(cookie.c_str()));

  CMSSessionToken token;
  if (token.SetScrambled(cookie.c_str()) == 0) {
    cgiUnescape(token.ScrambledArea());
    if (token.UnscrambleToken() == 0) {
      // Whatever decodes must scramble and decode back to itself.
      std::string plain = token.GetPlain();
      CMSSessionToken again;
      if (again.SetPlain(plain.c_str()) != 0) abort();
      again.ScrambleToken();
      if (again.UnscrambleToken() != 0 || plain != again.GetPlain()) abort();
    }
  }

  CMSioObjSession session;
  int rc = session.Open(cookie.c_str());
  if (rc == kErrNoName) {
    // Got past every check: the id must be exactly ten digits.
    const char* id = session.GetSessionId();
    if (strlen(id) != static_cast<size_t>(kSessionIdDigits)) abort();
    for (const char* p = id; *p; ++p) {
      if (*p < '0' || *p > '9') abort();
    }
  } else if (rc == 0) {
    abort();  // nothing can be read without a share directory
  }
  CMSioObjApp::ClearErrorText();
  return 0;
}
