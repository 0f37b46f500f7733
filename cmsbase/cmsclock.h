/// \file
/// The clocks of the framework: local time, the millisecond tick count and the
/// process id, behind one seam so that tests can pin them.
#ifndef CMSBASE_CMSCLOCK_H
#define CMSBASE_CMSCLOCK_H

#include <ctime>

/// Local broken-down time of now (or of the pinned time).
void ClockLocalTime(struct tm* out);
/// Seconds since the epoch (or the pinned time).
time_t ClockNow();
/// Milliseconds of a monotonic clock, truncated to 32 bits like a tick count.
unsigned ClockTickCount();

/// Tests: pin the current time to t (seconds since the epoch, local time zone);
/// 0 releases the pin.
void ClockPinTime(time_t t);
/// Tests: pin the tick count to ticks; 0 releases the pin.
void ClockPinTicks(unsigned ticks);

#endif
