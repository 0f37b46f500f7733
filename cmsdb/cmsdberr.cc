/*
 * Keeps the last database error in one file-local int, 0 until set.
 */
#include "cmsdb/cmsdberr.h"

namespace {
int g_lastDbError = 0;
}

void SetLastDbError(int code) { g_lastDbError = code; }

int GetLastDbError() { return g_lastDbError; }
