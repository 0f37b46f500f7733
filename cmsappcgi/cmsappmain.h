/// \file
/// The entry point of every program on the framework. One program, two
/// modes, told apart by how it was started:
///
/// - CGI: the web server starts the program for one request. One
///   application object serves it; the process then ends.
/// - FastCGI: the program was started with a listening socket on standard
///   input (lighttpd's mod_fastcgi "bin-path", spawn-fcgi, a systemd socket
///   unit). It is then a worker that answers request after request, each with
///   a new application object and the whole run sequence, over the request's
///   own streams and environment (cmsbase/cmsrequestio.h); after each request
///   everything the request set is reset (cmsappcgi/cmsrequeststate.h).
///
/// A worker ends itself after "fcgimaxrequests" requests (default 10,000) and
/// once its resident memory passes "fcgimaxmemory" MiB (default 128): the
/// configuration file's settings, read when the worker starts. A worker
/// ignores SIGPIPE: a client gone away makes the request's writes fail, and
/// the request ends without an answer. SIGTERM, SIGINT and SIGHUP end it: at
/// once and cleanly (exit status 0) while it waits for a request; during a
/// request as they end a CGI process, the request's upload files deleted
/// first (tmcom/cgiupload.h). A fatal signal ends that worker only: the
/// server (or the supervisor below) starts another.
///
/// With ZEMTA_FCGI_WORKERS=n (1 to 256) in its environment, the process
/// started on the socket is a supervisor instead: it answers nothing itself,
/// keeps n workers on the socket, starts a new one whenever one ends (after
/// its request count, its memory bound, a crash or kill -9), and ends them
/// all when it gets SIGTERM, SIGINT or SIGHUP. Servers that start the
/// workers once and never again (spawn-fcgi, a systemd socket unit) need it.
///
/// A program's main is one line:
/// \code
///   int main(int argc, char** argv) { return CMSRunProgram<CMSAppMemo>(argc, argv); }
/// \endcode
#ifndef CMSAPPCGI_CMSAPPMAIN_H
#define CMSAPPCGI_CMSAPPMAIN_H

/// What the entry knows of a program: how to serve one request with a new
/// application object, and where the program's directory is.
/// CMSRunProgram fills it; a program does not need to.
struct CMSProgram {
  /// Serves one request: a new application object, its Run's result.
  int (*run)(int argc, char** argv);
  /// The program's directory into dir (size bytes), as
  /// CMSApp::GetProgramLocation: 0 or a code. A worker reads its settings
  /// below it.
  int (*locate)(int argc, char** argv, char* dir, int size);
};

constexpr long kWorkerRequestsDefault = 10000;  ///< "fcgimaxrequests": requests a worker serves before it ends
constexpr long kWorkerMemoryMiBDefault = 128;   ///< "fcgimaxmemory": resident MiB past which a worker ends
constexpr int kWorkersMax = 256;                ///< the most workers ZEMTA_FCGI_WORKERS asks for

/// Serves as CGI or as FastCGI worker or supervisor (above). Returns the
/// process's exit status: 0 (also when the request failed: the client
/// learns that from the answer), 1 when a FastCGI worker could not start.
int CMSAppMain(int argc, char** argv, const CMSProgram& program);

/// The whole main of a program whose application class is App (derived
/// from CMSAppCgi, default-constructible): CMSAppMain with a CMSProgram
/// that makes a new App for every request. Returns CMSAppMain's result.
template <class App>
int CMSRunProgram(int argc, char** argv) {
  const CMSProgram program = {
      [](int c, char** v) {
        App app;
        return app.Run(c, v);
      },
      [](int c, char** v, char* dir, int size) {
        App app;
        return app.GetProgramLocation(c, v, dir, size);
      }};
  return CMSAppMain(argc, argv, program);
}

#endif
