// The one place where the host's clock is read, so tests can fix the date.
#pragma once
#include <ctime>

// Seconds since the epoch: the host's time, or the fixed time a test set.
time_t hostTime();
// Local calendar time of t (false when the C library cannot convert it).
bool hostLocalTime(time_t t, struct tm *out);
// Tests: fix the clock at `fixed`; hostClockRestore() returns to the real clock.
void hostClockFix(time_t fixed);
void hostClockRestore();
