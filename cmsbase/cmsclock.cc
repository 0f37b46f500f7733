/*
 * Serves the wall clock and a monotonic millisecond count, unless a test has pinned either one
 * through the file-level values; a pin stays in force until it is set back to 0.
 */
#include "cmsbase/cmsclock.h"

namespace {
time_t g_pinned = 0;
unsigned g_pinnedTicks = 0;
}

void ClockPinTime(time_t t) { g_pinned = t; }

void ClockPinTicks(unsigned ticks) { g_pinnedTicks = ticks; }

time_t ClockNow() { return g_pinned ? g_pinned : time(nullptr); }

void ClockLocalTime(struct tm* out) {
  time_t now = ClockNow();
  localtime_r(&now, out);
}

unsigned ClockTickCount() {
  if (g_pinnedTicks) return g_pinnedTicks;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds times 1000 plus nanoseconds divided by a million, in 64 bits, then cut to 32 bits, so
  // the count wraps after about 49.7 days.
  unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ULL +
                          static_cast<unsigned long long>(ts.tv_nsec) / 1000000ULL;
  return static_cast<unsigned>(ms);
}
