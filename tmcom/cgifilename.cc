// Upload file names, browser by browser.
#include "tmcom/cgifilename.h"

#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsstring.h"
#include "tmcom/cgiparse.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/tmconv.h"

namespace {

// The HTML standard's multipart/form-data encoding writes the name in the
// form's charset (UTF-8 here) and escapes exactly three bytes: '"' as %22,
// CR as %0D, LF as %0A. Nothing else is escaped, "%" included, so a "+" or
// a "%41" the user typed arrives as it is and must stay. A "%22" the user
// typed cannot be told from an escaped quote and becomes '"'; every reader
// of the standard's encoding shares that ambiguity.
void DecodeFormDataEscapes(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (in[0] == '%' && in[1] == '2' && in[2] == '2') {
      *out++ = '"';
    } else if (in[0] == '%' && in[1] == '0' && in[2] == 'D') {
      *out++ = '\r';
    } else if (in[0] == '%' && in[1] == '0' && in[2] == 'A') {
      *out++ = '\n';
    } else {
      *out++ = *in;
      continue;
    }
    in += 2;
  }
  *out = '\0';
}

}  // namespace

int cgiDecodeFileName(char** name, bool safari) {
  if (name == nullptr || *name == nullptr) return 0;
  if (IsCurrentBrowser()) {
    DecodeFormDataEscapes(*name);
    return 0;
  }
  // Mozilla-family browsers on the Mac of their time (Mozilla, Camino,
  // Firefox before 90) sent the name URL-encoded. Safari 3 to 7 match the
  // words as well but sent the name as it was.
  if (!safari && IsMacMozilla()) cgiUnescape(*name);
  // Firefox 1 and 2.0.0.1 to 2.0.0.3 sent the name's non-ASCII characters as
  // numeric character references ("&#12354;"), whatever the form's charset.
  if (IsFirefox() && IsOldFirefox()) {
    CMSString converted;
    if (ConvertToCharset(*name, "UTF-8", &converted, nullptr) != 0) return -1;
    char* decoded = strdup(converted.GetText());
    if (decoded == nullptr) return -1;
    free(*name);
    *name = decoded;
  }
  return 0;
}
