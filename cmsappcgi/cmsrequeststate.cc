/*
 * Puts every process-wide variable back to what a new process has, through one table. Each entry
 * names the variables of one source file and either a reset function or a null reset with the
 * reason none is needed. ResetRequestState walks the table in order and calls each reset that is
 * set. RequestStateList hands out the same table and its length, so the variables named can be
 * checked against those the build defines. The small helpers wrap resets that take arguments or
 * need several calls.
 */
#include "cmsappcgi/cmsrequeststate.h"

#include "cmsapp/cmsapp.h"
#include "cmsapp/cmsappdbhooks.h"
#include "cmsbase/cmsclock.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmsrequestio.h"
#include "cmsbase/cmssessiontoken.h"
#include "cmsdb/cmsdberr.h"
#include "tmcom/cgiparse.h"
#include "tmcom/cgiupload.h"
#include "tmcom/comcgiconv.h"

namespace {

// A null set of streams puts the standard streams back in place of the request's.
void ResetStreams() { RequestSetStreams(nullptr); }

void ResetLogs() {
  // The trace file goes first, so that nothing after this point writes to the request's trace.
  SetTraceLogFile(nullptr, nullptr);
  (void)TakeTraceLogFailure();
  // TakeTraceLogFailure is called to clear the recorded failure; its value is dropped.
  ClearLogFiles();
  ResetResponse();
}

void ResetClock() {
  // A pinned value of 0 unpins the clocks, so ClockNow and ClockTickCount read real time again.
  ClockPinTime(0);
  ClockPinTicks(0);
}

void ResetPlatformHooks() {
  // Null hooks bring back the real sleep and the kernel's random source.
  PlatformSetSleepHook(nullptr);
  PlatformSetRandomHook(nullptr);
}

// Seed 1 is the generator's start value, so the next request draws the same sequence a new process
// would.
void ResetSessionRandom() { SessionSeedRandom(1); }

void ResetLastDbError() { SetLastDbError(0); }

// Through the hooks, so that a program without database links none of it.
void ResetDatabaseLayer() {
  const CMSAppDbHooks* hooks = GetAppDbHooks();
  // Either the hooks or their reset may be null. In that case there is no database state to reset.
  if (hooks && hooks->resetRequestState) hooks->resetRequestState();
}

// -1 for both limits restores the default form limits after a request that set its own.
void ResetFormLimits() { cgiSetFormLimits(-1, -1); }

// In the order they run: the uploads go first (their signal handlers with
// them), the configuration (and with it the current user, the language and
// the collected error log entries) before the logs it registered.
const RequestStateEntry kRequestState[] = {
    {"tmcom/cgiupload.cc", "gTable gOwner gLive gUsed gHandlersInstalled gReplaced gReplacedSet", cgiUploadEndRequest,
     "upload files still listed are deleted, the list emptied, the signal dispositions put back"},
    {"tmcom/cgiupload.cc", "gTombstone", nullptr, "a marker whose address alone is used; never written"},
    {"cmsbase/cmsioobjapp.cc", "g_app", CMSioObjApp::ReleaseConfig,
     "the configuration with the language, current user and password, resources and collected error log "
     "entries: read again by the next request"},
    {"cmsapp/cmsapp.cc", "g_languageResources g_lastReport", CMSApp::ResetRequestState,
     "the language resource table and the last report's path"},
    {"cmsbase/cmslog.cc", "g_traceEnabled g_tracePath g_traceFailure g_logs g_logCount g_response", ResetLogs,
     "trace log off, per-id logs cleared, response state back to nothing written"},
    {"cmsbase/cmsrequestio.cc", "g_streams", ResetStreams, "the standard streams again"},
    {"cmsbase/cmsrequestio.cc",
     "g_savedEnvironment g_environment g_environmentCount g_environmentCapacity g_entries g_entryCount "
     "g_entryCapacity",
     RequestEnvEnd, "the environment before the request, without the entries the request set"},
    {"cmsbase/cmsrequestio.cc", "g_restored", nullptr,
     "the process's environment list put back after a request: the process's until a request or setenv replaces it"},
    {"cmsbase/cmsclock.cc", "g_pinned g_pinnedTicks", ResetClock, "the clocks unpinned"},
    {"cmsbase/cmsplatform.cc", "g_sleepHook g_randomHook", ResetPlatformHooks,
     "the real sleep and the kernel's random source"},
    {"cmsbase/cmssessiontoken.cc", "g_randomState", ResetSessionRandom, "the generator's start value"},
    {"cmsbase/cmssession.cc", "g_purgeDate", nullptr, "set and put back within one Purge call"},
    {"cmsdb/cmsdberr.cc", "g_lastDbError", ResetLastDbError, "no last database error"},
    {"cmsdb/cmsdbid.cc", "g_idSecond g_idOfSecond", ResetDatabaseLayer, "the id kept for the current second"},
    {"tmcom/cgimultipart.cc", "gMaxParts gMaxFiles", ResetFormLimits, "the default form limits"},
    {"tmcom/cgimultipart.cc", "gReader", nullptr, "set and put back within one multipart decode"},
    {"tmcom/cgiparams.cc", "gBlocks gBlockCount gBlockCapacity gLastBlock", nullptr,
     "empty once every parameter set is released; the application object releases its own"},
    {"tmcom/comcgiconv.cc", "g_state", ResetTemplateState, "the template engine's start values"},
    {"zemtalogin/imapauth.cc", "ready", nullptr,
     "libcurl's global set-up, done once per process and the same for every request"},
    {"cmsappcgi/cmsappmain.cc", "g_workers g_workerCount g_stopSignal", nullptr,
     "the FastCGI supervisor's, a process that serves no request"},
};

}  // namespace

const RequestStateEntry* RequestStateList(int* count) {
  // The length comes from the array's size, so adding an entry needs no other change. A null count
  // is allowed.
  if (count) *count = static_cast<int>(sizeof kRequestState / sizeof kRequestState[0]);
  return kRequestState;
}

void ResetRequestState() {
  // Entries with a null reset are skipped. The order follows the table, which puts the uploads
  // first and the configuration before the logs.
  for (const RequestStateEntry& entry : kRequestState) {
    if (entry.reset) entry.reset();
  }
}
