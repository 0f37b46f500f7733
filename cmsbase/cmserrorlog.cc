// The error log: entries are kept hex-encoded in the configuration's pending
// error text, so that any bytes (Shift_JIS paths, control characters) survive
// until a failed request writes them into its report.
#include <cstdarg>
#include <cstdio>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmslogmask.h"

namespace {
constexpr size_t kErrorLogBuffer = 8192;
// Every byte may become two hex digits; line ends add the final CR LF.
constexpr size_t kEncodedBuffer = kErrorLogBuffer * 2 + 3;
}  // namespace

int ErrorLog(const char* format, ...) {
  // Creates the configuration object when it is missing.
  if (CMSioObjApp::AppendErrorText("") != 0) return kErrNoMemory;

  if (!format) return kOk;  // an absent message adds nothing

  char raw[kErrorLogBuffer];
  va_list args;
  va_start(args, format);
  vsnprintf(raw, sizeof raw, format, args);
  va_end(args);
  // Entries reach report files: a session token in them would open the
  // session for whoever reads the report.
  char message[kErrorLogBuffer];
  (void)MaskSessionTokens(raw, message, sizeof message);

  // "a\r\nb" -> "61" CR LF "62": line feeds stay as line ends, CRs go.
  static const char kHex[] = "0123456789abcdef";
  char encoded[kEncodedBuffer];
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(message); *p; ++p) {
    if (*p == '\n') {
      encoded[n++] = '\r';
      encoded[n++] = '\n';
    } else if (*p != '\r') {
      encoded[n++] = kHex[*p >> 4];
      encoded[n++] = kHex[*p & 0x0F];
    }
  }
  // An empty message adds nothing, not even a line end.
  if (n == 0) return kOk;
  encoded[n++] = '\r';
  encoded[n++] = '\n';
  encoded[n] = '\0';
  return CMSioObjApp::AppendErrorText(encoded) != 0 ? kStrNoMemory : kOk;
}
