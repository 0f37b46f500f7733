/// \file
/// The four writers every module uses: standard output (every response byte),
/// the trace log (timestamped lines to a switchable file), the per-id logs
/// (id 1 is the lock log) and the error log, whose entries are collected
/// hex-encoded in the configuration's pending error text and reach a file only
/// in the report of a failed request. Process-wide state, single-threaded.
#ifndef CMSBASE_CMSLOG_H
#define CMSBASE_CMSLOG_H

#include <cstddef>

constexpr int kLogPathMax = 511;  ///< trace and per-id log paths, without the NUL
constexpr int kLockLogId = 1;     ///< the per-id log of lock retries that ran out

/// Formats to the response (standard output as CGI; the request's stream as
/// FastCGI: cmsbase/cmsrequestio.h); always 0.
int WriteOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Writes bytes to the response as they are: 0, or -1 when the stream failed.
int WriteOutBytes(const char* data, size_t length);
/// Flushes the response: 0, or -1 when the stream failed.
int FlushOut();

/// The response so far, kept here because every response byte passes these
/// writers: whether its header has gone out (the empty line that ends it was
/// written) and which body the header announced. Once the header is out no
/// second one may follow: an error then ends the body in its own markup
/// (CMSAppCgi::OutputError). The header writers of tmcom/cgiresponse.h name
/// the body; a header written by hand names none, and gets nothing added.
enum ResponseKind {
  kResponseNone = 0,   ///< no header writer ran
  kResponseHtml = 1,   ///< text/html: an HTML page
  kResponseXml = 2,    ///< text/xml: an XML document
  kResponseOther = 3,  ///< a download, a redirect: nothing may be added
};
/// Whether the response's header has gone out (its ending empty line was
/// written).
bool ResponseHeaderSent();
/// The body the header announced (kResponseNone before a header writer ran).
ResponseKind GetResponseKind();
/// Names the body a header announces; the header writers call it.
void SetResponseKind(ResponseKind kind);
/// Back to a fresh response (nothing written, kind none); CMSApp::Run calls
/// it as each request begins.
void ResetResponse();

/// previous (may be null, at least kLogPathMax + 1 bytes) receives the current
/// path when the trace log is enabled, else "". A non-empty path enables the
/// trace log; a null or empty one disables it.
void SetTraceLogFile(const char* path, char* previous);
/// One time-stamped, formatted line to the trace log when it is enabled
/// (session tokens masked: cmsbase/cmslogmask.h); nothing otherwise.
void TraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The errno of the first trace log line since the last call that could not
/// be written whole (ENOSPC on a full disk), or 0; the next call starts anew.
int TakeTraceLogFailure();

/// Names the file of per-id log id (replacing an earlier one; "" silences
/// it): 0, kLogNoPath (-99, null path) or kLogNoMemory (-10).
[[nodiscard]] int RegisterLogFile(const char* path, int id);
/// Forgets every per-id log file.
void ClearLogFiles();
/// One time-stamped, formatted line to the file of per-id log id; nothing
/// when the id has no file.
void IdLog(int id, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Encodes one entry into the configuration's pending error text: 0, -10002
/// (no configuration object) or -3 (out of memory).
int ErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The base name of a source path, for the "[%s:%d]" lead of error entries.
const char* LogSourceName(const char* path);

/// One error log entry with the lead "[module:line]" of the calling
/// statement, where the failure happens:
/// \verbatim
///   CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, savedErrno);
/// \endverbatim
/// The module is the source file's name unless the class's documentation
/// names its own source name (CMS_ERROR_LOG_AS, CMS_ERROR_LOG_AT).
#define CMS_ERROR_LOG(fmt, ...) \
  ErrorLog("[%s:%d]" fmt, LogSourceName(__FILE__), __LINE__, ##__VA_ARGS__)
/// CMS_ERROR_LOG with a module name of its own and the line of the call:
/// CMS_ERROR_LOG_AS("CMSioObjSession", " ret=[%d]", rc).
#define CMS_ERROR_LOG_AS(module, fmt, ...) \
  ErrorLog("[%s:%d]" fmt, module, __LINE__, ##__VA_ARGS__)
/// CMS_ERROR_LOG with module and line given:
/// CMS_ERROR_LOG_AT("CMSioObjApp", 224, " ret=[%d]", rc).
#define CMS_ERROR_LOG_AT(module, line, fmt, ...) \
  ErrorLog("[%s:%d]" fmt, module, line, ##__VA_ARGS__)

/// The entry "[m:l] ret=[%d] errno=[%d]" most failures write. The database
/// layer adds CMS_LOG_RET_DB (cmsdb/cmsdb.h).
#define CMS_LOG_RET_ERRNO(rc, err) CMS_ERROR_LOG(" ret=[%d] errno=[%d]", (rc), (err))
/// The entry "[m:l] ret=[%d]".
#define CMS_LOG_RET(rc) CMS_ERROR_LOG(" ret=[%d]", (rc))

#endif
