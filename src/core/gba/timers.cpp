// GBA timers: countdowns to the next overflow stepped by the main loop, count-up cascading, overflow
// interrupts and sound FIFO clocks, and the deferred start and stop of control writes.
#include <algorithm>
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/sound/sound.h"

uint8_t timer0On, timer1On, timer2On, timer3On;
int32_t timer0Reload, timer1Reload, timer2Reload, timer3Reload;
int32_t timer0ClockReload, timer1ClockReload, timer2ClockReload, timer3ClockReload;
int32_t timer0Ticks, timer1Ticks, timer2Ticks, timer3Ticks;
u16 timer0Value, timer1Value, timer2Value, timer3Value;
int64_t timerEnableAbsCycle[4];
int64_t timerDisableAbsCycle[4];
u16 timerReloadAtEnable[4];
uint8_t timerOnOffDelay;
uint8_t timerPeriod1Armed;
const int32_t TIMER_TICKS[4] = {0, 6, 8, 10};

namespace {
// The named per-timer globals, reachable by timer number.
constexpr uint8_t *kOn[4] = {&timer0On, &timer1On, &timer2On, &timer3On};
constexpr int32_t *kReload[4] = {&timer0Reload, &timer1Reload, &timer2Reload, &timer3Reload};
constexpr int32_t *kShift[4] = {&timer0ClockReload, &timer1ClockReload, &timer2ClockReload,
                                &timer3ClockReload};
constexpr int32_t *kTicks[4] = {&timer0Ticks, &timer1Ticks, &timer2Ticks, &timer3Ticks};
constexpr u16 *kValue[4] = {&timer0Value, &timer1Value, &timer2Value, &timer3Value};
constexpr u16 *kCnt[4] = {&TM0CNT, &TM1CNT, &TM2CNT, &TM3CNT};
constexpr u16 *kData[4] = {&TM0D, &TM1D, &TM2D, &TM3D};

// Restored state is not trusted to hold only 0, 6, 8 or 10, and a reload only 16 bits.
int shiftOf(int n) {
    return std::clamp(*kShift[n], 0, 10);
}
int32_t reloadOf(int n) {
    return *kReload[n] & 0xFFFF;
}
int32_t periodOf(int n) {
    return (0x10000 - reloadOf(n)) << shiftOf(n);
}

int32_t shiftRightSigned(int32_t v, int s) {
    return v >= 0 ? v >> s : ~(~v >> s);
}

void storeData(int n, u16 v) {
    *kData[n] = v;
    ioWrite16(0x100 + 4 * n, v);
}

// The counter shown by a running timer, from its countdown to the next overflow.
inline u16 counterFromTicks(int n) {
    const int s = shiftOf(n);
    if (s == 0 && reloadOf(n) == 0xFFFF) return 0xFFFF;
    return u16(~shiftRightSigned(*kTicks[n], s));
}

unsigned phaseFor(int n, int shift) {
    if (shift < 1) return 0;
    return (u32(uint64_t(timerEnableAbsCycle[n])) + u32(timerPhaseBias())) & ((1u << shift) - 1);
}

void overflowInterrupt(int n, int extraDelay) {
    if (*kCnt[n] & 0x40) raiseInterrupt(u16(0x08 << n), extraDelay);
}

// The counter at the moment of the disabling write, from the absolute stamps of both writes.
void freezeCounter(int n) {
    const int s = shiftOf(n);
    const int freeze = timerFreezeOffset() + ((n == 0 && timerReloadAtEnable[0] == 0xFFFF) ? 1 : 0);
    const int64_t phase = phaseFor(n, s);
    const int64_t t = std::max<int64_t>(0, timerDisableAbsCycle[n] - timerEnableAbsCycle[n] - freeze + phase);
    const int64_t atEnable = timerReloadAtEnable[n];
    const int64_t first = (0x10000 - atEnable) << s;
    int64_t counter;
    if (t < first) {
        counter = atEnable + (t >> s);
    } else {
        const int64_t r = reloadOf(n);
        const int64_t period = (0x10000 - r) << s;
        counter = r + (((t - first) % period) >> s);
    }
    storeData(n, u16(counter));
}
} // namespace

int timerPhaseBias() {
    static const int value = readTuningVariable("TOVRIK_TIMER_PHASE", 0, -(1 << 20), 1 << 20);
    return value;
}
int timerFreezeOffset() {
    static const int value = readTuningVariable("TOVRIK_TIMER_FREEZE", 1, -(1 << 20), 1 << 20);
    return value;
}

unsigned gbaTimerEnablePhase(int n) {
    n = std::clamp(n, 0, 3);
    return phaseFor(n, shiftOf(n));
}

namespace {
// One timer's share of a pass; `carry` says the timer below overflowed in it. Returns whether this
// timer overflowed. A template, so each timer's globals are reached directly.
template <int n> bool stepTimer(int cycles, bool carry) {
    if (!*kOn[n]) return false;
    if (n > 0 && (*kCnt[n] & 4)) {
        if (!carry) return false;
        const u32 next = u32(*kData[n]) + 1;
        if (next <= 0xFFFF) {
            storeData(n, u16(next));
            return false;
        }
        storeData(n, u16(reloadOf(n)));
        if (n == 1) soundTimerOverflow(1);
        overflowInterrupt(n, 0);
        return true;
    }
    bool overflowed = false;
    *kTicks[n] -= cycles;
    if (*kTicks[n] <= 0) {
        int extra = 0;
        if (n == 0 && (timerPeriod1Armed & 1)) {
            timerPeriod1Armed &= ~1;
            if (reloadOf(0) != 0xFFFF) extra = timerIrqP1Delay();
        }
        *kTicks[n] += periodOf(n);
        // Passes never exceed a countdown, so only a damaged restored countdown is still spent.
        if (*kTicks[n] <= 0) *kTicks[n] = periodOf(n);
        if (n < 2) soundTimerOverflow(n);
        overflowInterrupt(n, extra);
        overflowed = true;
    }
    storeData(n, counterFromTicks(n));
    return overflowed;
}
} // namespace

void timerStep(int cycles) {
    if (!(timer0On | timer1On | timer2On | timer3On)) return; // most passes, in most games
    const bool o0 = stepTimer<0>(cycles, false);
    const bool o1 = stepTimer<1>(cycles, o0);
    const bool o2 = stepTimer<2>(cycles, o1);
    stepTimer<3>(cycles, o2);
}

// A state image carries each running timer's countdown to its next overflow, but not the moments its
// timers were switched on and off: those belong to the session that wrote the image. They are rebuilt from
// the countdown, so that a live read goes on from it (at most one prescaler tick apart) and a later stop
// freezes the right value.
void timerRebuildStampsAfterLoad() {
    const int64_t now = int64_t(cpuAbsCycleNow());
    for (int n = 0; n < 4; ++n) {
        timerReloadAtEnable[n] = u16(reloadOf(n));
        timerDisableAbsCycle[n] = now;
        timerEnableAbsCycle[n] = now;
        if (!*kOn[n] || (n > 0 && (*kCnt[n] & 4))) continue;
        const int64_t period = periodOf(n);
        const int64_t elapsed = period - std::clamp<int64_t>(*kTicks[n], 1, period);
        // Reads take 2 cycles off and add the stamp's phase within the prescaler period; the stamp is
        // moved forward to a phase of 0, which puts the count less than one tick behind.
        int64_t stamp = now - 2 - elapsed;
        const int64_t mask = (int64_t(1) << shiftOf(n)) - 1;
        stamp += (mask + 1 - ((stamp + timerPhaseBias()) & mask)) & mask;
        timerEnableAbsCycle[n] = stamp;
    }
}

int64_t timerReducedSinceEnable(int n, int64_t now) {
    const int64_t raw = now - timerEnableAbsCycle[n];
    if (!*kOn[n] || raw < 0) return 0;
    // Whole periods beyond the first two change neither the count nor the prescaler phase.
    const int64_t first = (0x10000 - int64_t(timerReloadAtEnable[n])) << shiftOf(n);
    const int64_t period = periodOf(n);
    if (raw <= first + 2 * period) return raw;
    return first + period + (raw - first) % period;
}

void timerRestoreSinceEnable(int n, int64_t since, u16 reloadAtEnable) {
    if (!*kOn[n]) return;
    timerReloadAtEnable[n] = reloadAtEnable;
    timerEnableAbsCycle[n] = int64_t(cpuAbsCycleNow()) - since;
}

void applyTimer() {
    for (int n = 0; n < 4; ++n) {
        if (!(timerOnOffDelay & (1 << n))) continue;
        const u16 v = *kValue[n];
        const bool countUp = n > 0 && (*kCnt[n] & 4);
        if (*kOn[n] && !(v & 0x80) && !countUp) freezeCounter(n);
        *kShift[n] = TIMER_TICKS[v & 3];
        if (!*kOn[n] && (v & 0x80)) {
            storeData(n, u16(reloadOf(n)));
            const bool noPhase = (v & 3) == 0 || (n > 0 && (v & 4));
            const int64_t phase = noPhase ? 0 : phaseFor(n, *kShift[n]);
            *kTicks[n] = int32_t(periodOf(n) - phase);
            if (n == 0) {
                if (*kShift[0] == 0 && TM0D == 0xFFFF)
                    timerPeriod1Armed |= 1;
                else
                    timerPeriod1Armed &= ~1;
            }
        }
        *kOn[n] = (v & 0x80) ? 1 : 0;
        *kCnt[n] = v & 0xC7;
        ioWrite16(0x102 + 4 * n, *kCnt[n]);
        if (n < 2) interp_rate();
    }
    timerOnOffDelay = 0;
    cpuNextEvent = eventHorizon(lcdTicks);
}
