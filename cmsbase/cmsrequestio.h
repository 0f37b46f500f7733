/// \file
/// The request's input and output: the one seam between the framework and the
/// client it answers. Every response byte (WriteOut and WriteOutBytes of
/// cmsbase/cmslog.h), every body byte the decoder reads (tmcom/cgiparse) and
/// every line said to the web server's error log passes here, and the CGI
/// variables are read with getenv from a process environment that is the
/// request's own while it runs (RequestEnvBegin .. RequestEnvEnd).
///
/// A CGI process keeps the standard streams and the environment it was started
/// with. The FastCGI worker (cmsappcgi/cmsappmain.h) plugs in each request's
/// streams and environment; tests plug in their own. What the framework puts
/// into the environment (RequestSetEnv) lasts as long as the request: as CGI
/// until the process ends, as FastCGI until RequestEnvEnd.
/// Process-wide state; single-threaded.
#ifndef CMSBASE_CMSREQUESTIO_H
#define CMSBASE_CMSREQUESTIO_H

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>

/// The streams of one request. Every function is given context.
struct RequestStreams {
  void* context;  ///< handed to every function below
  /// Up to size bytes of the request body: their count, 0 at its end, or -1
  /// with errno set.
  ssize_t (*read)(void* context, void* buffer, size_t size);
  /// The response: 0, or -1 once the stream failed (the client went away);
  /// a failed stream takes nothing more.
  int (*write)(void* context, const char* data, size_t length);
  /// The response, formatted with printf semantics: as write.
  int (*vprint)(void* context, const char* format, va_list args);
  /// Sends what the response holds on: 0, or -1 once the stream failed.
  int (*flush)(void* context);
  /// The error stream, which the web server keeps in its error log.
  void (*writeError)(void* context, const char* data, size_t length);
};

/// Plugs in streams (kept by pointer: they must outlive their use), or the
/// standard streams again for null.
void RequestSetStreams(const RequestStreams* streams);

/// Up to size bytes of the current request's body: their count, 0 at its
/// end, or -1 with errno set.
ssize_t RequestRead(void* buffer, size_t size);
/// Bytes to the current response: 0, or -1 once the stream failed.
int RequestWrite(const char* data, size_t length);
/// Formatted text to the current response: as RequestWrite.
int RequestPrint(const char* format, va_list args);
/// Flushes the current response: 0, or -1 once the stream failed.
int RequestFlush();
/// One line, formatted, to the error stream (a line end is added when the
/// text has none).
void RequestSayError(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Makes env (null-ended "NAME=value" texts that the caller keeps alive until
/// RequestEnvEnd) the process environment: 0, or -1 (out of memory; nothing
/// changed).
[[nodiscard]] int RequestEnvBegin(char* const* env);
/// Puts back the environment RequestEnvBegin replaced and releases what
/// RequestSetEnv put in since.
void RequestEnvEnd();
/// NAME=value in the request's environment, replacing an entry of that name:
/// 0, or -1 (out of memory; nothing changed).
[[nodiscard]] int RequestSetEnv(const char* name, const char* value);
/// Removes NAME from the request's environment (an invalid name: nothing).
void RequestUnsetEnv(const char* name);

#endif
