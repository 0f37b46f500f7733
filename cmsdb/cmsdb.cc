/*
 * Holds the connection-independent state of CMSdb: the last failure's code and message, the SQL
 * trace path and the change count. Implementations store failures through RecordFailure, which
 * also writes them to the current trace log.
 */
#include "cmsdb/cmsdb.h"

#include <cstdio>

#include "cmsbase/cmstext.h"

CMSdb::CMSdb() : errorCode_(0), errorMessage_(), tracePath_(), changes_(0) {}

CMSdb::~CMSdb() = default;

int CMSdb::GetErrorCode() const { return errorCode_; }

const char* CMSdb::GetErrorMessage() const { return errorMessage_; }

int CMSdb::GetChanges() const { return changes_; }

void CMSdb::SetTraceFile(const char* path) {
  // snprintf cuts longer paths to the buffer, and a null path is stored as "", which turns Tracing
  // off.
  snprintf(tracePath_, sizeof tracePath_, "%s", OrEmpty(path));
}

bool CMSdb::SelectTrace() const {
  if (!Tracing()) return false;
  SetTraceLogFile(tracePath_, nullptr);
  return true;
}

void CMSdb::RecordFailure(int code, const char* message) {
  errorCode_ = code;
  snprintf(errorMessage_, sizeof errorMessage_, "%s", OrEmpty(message));
  TraceLog("******************************\n");
  TraceLog("Error      [%d]\n", errorCode_);
  TraceLog("ErrorMsg   [%s]\n", errorMessage_);
  TraceLog("******************************\n");
}
