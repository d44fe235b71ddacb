// Host clock seam: every read of the wall clock goes through here.
#include "core/host_clock.h"

static bool clockFixed = false;
static time_t fixedTime = 0;

time_t hostTime() {
    return clockFixed ? fixedTime : std::time(nullptr);
}

bool hostLocalTime(time_t t, struct tm *out) {
    return localtime_r(&t, out) != nullptr;
}

void hostClockFix(time_t fixed) {
    clockFixed = true;
    fixedTime = fixed;
}

void hostClockRestore() {
    clockFixed = false;
}
