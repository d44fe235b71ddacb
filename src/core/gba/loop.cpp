// GBA frame driver: the emulate entry, the main loop's run and skip steps, its event batches, and the
// machine's hook record.
#include <algorithm>
#include <cstdlib>
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/gba/scheduler.h"
#include "core/gba/arm/arm.h"
#include "core/gba/cart/cart.h"
#include "core/sound/sound.h"
#include "core/system.h"

int32_t cpuTotalTicks, cpuNextEvent, SWITicks, holdType, vramContentionCycles;
uint64_t cpuAbsBase;
uint8_t holdState, stopState, debugger, gbaFrameEnded;
uint32_t thumbOpcodeCount;
int32_t IRQTicks;
uint8_t cpuBreakLoop;
uint32_t joy;
int32_t g_eventBatchOvershoot;
int32_t cpuDmaTicksToUpdate;
int32_t loopOvershootLeft;
int32_t loopBudget;

constexpr int kFrameCycles = 280896;

SystemHooks GBASystem = {
    GBAEmulate, CPUReset, CPUCleanUp, nullptr,       nullptr, CPUReadState, CPUWriteState, nullptr,
    nullptr,    nullptr,  nullptr,    CPUUpdateCPSR, 1,       300000,
};

std::optional<int> readTuningSetting(const char *name, int lo, int hi) {
    const char *text = std::getenv(name);
    if (!text) return std::nullopt;
    const long v = std::strtol(text, nullptr, 10);
    return int(std::clamp<long>(v, lo, hi));
}

int readTuningVariable(const char *name, int fallback, int lo, int hi) {
    return readTuningSetting(name, lo, hi).value_or(fallback);
}

// The distance to the next thing that needs the loop's attention, starting from `start` (the LCD).
int eventHorizon(int start) {
    int h = std::min(start, gbaScheduler::NextDelta()); // the largest int when nothing is scheduled
    if (timer0On) h = std::min(h, timer0Ticks);
    if (timer1On && !(TM1CNT & 4)) h = std::min(h, timer1Ticks);
    if (timer2On && !(TM2CNT & 4)) h = std::min(h, timer2Ticks);
    if (timer3On && !(TM3CNT & 4)) h = std::min(h, timer3Ticks);
    if (SWITicks) h = std::min(h, SWITicks);
    if (IRQTicks) h = std::min(h, IRQTicks);
    // Every term is positive in a consistent machine; a damaged state must not make the loop treat
    // a negative horizon as overshoot or run time backwards.
    return std::max(0, h);
}

static void handleSioComplete() {
    if (!g_ioMem) return;
    u16 siocnt = ioRead16(0x128);
    if (!(siocnt & 0x80)) return;
    siocnt &= ~0x80;
    ioWrite16(0x128, siocnt);
    if (siocnt & 0x4000) raiseInterrupt(0x80, 0);
}

static void handleEvent(int kind) {
    switch (kind) {
    case SioComplete: handleSioComplete(); break;
    // The request reaches IF a cycle after HBlank starts and is delivered six cycles later than others.
    case HblankIrq: raiseInterrupt(0x02, 6); break;
    case IrqDelivery: irqDeliveryEvent(); break;
    case HblankDma: CPUCheckDMA(2, 15); break;
    default: break;
    }
}

// One event pass of g cycles: every timed component sees the time and the next horizon is set.
static void eventPass(int g) {
    gbaScheduler::AdvanceCycles(g);
    for (int kind; (kind = gbaScheduler::PopExpired()) != gbaScheduler::kNothing;)
        handleEvent(kind);
    if (IRQTicks) IRQTicks = std::max(0, IRQTicks - g);
    if (IRQRecentTicks) IRQRecentTicks = std::max(0, IRQRecentTicks - g);
    lcdTicks -= g;
    soundTicks += g;
    // More than a frame behind can only come from a damaged state; catching up line by line would
    // keep the frontend waiting, so the LCD resumes at once.
    if (lcdTicks < -kFrameCycles) lcdTicks = 0;
    if (lcdTicks <= 0) lcdTransition();
    lcdNextEventAbsCycle = int64_t(cpuAbsCycleNow()) + lcdTicks;
    if (!stopState) timerStep(g);
    cpuNextEvent = eventHorizon(lcdTicks);
    loopBudget -= g;
}

void CPULoop(int ticks) {
    loopBudget = ticks;
    cpuBreakLoop = false;
    cpuAbsBase = cpuAbsCycleNow();
    cpuTotalTicks = 0;
    // The horizon as last taken, while nothing that moves it has run since; -1 when unknown. A halted
    // machine goes from one batch to the next, and the batch has just taken it.
    int horizon = eventHorizon(lcdTicks);
    cpuNextEvent = std::min(ticks, horizon);
    for (;;) {
        int skip = 0;
        if (holdState || SWITicks) {
            // Halted or paying for an emulated BIOS call: jump straight to the next event.
            skip = horizon >= 0 ? horizon : eventHorizon(lcdTicks);
        } else {
            int result;
            if (armState) {
                result = armExecute();
            } else {
                ++thumbOpcodeCount;
                result = thumbExecute();
            }
            if (!result) return;
        }
        horizon = -1;
        cpuTotalTicks += skip;
        if (rtcIsEnabled()) rtcUpdateTime(cpuTotalTicks);
        if (cpuTotalTicks < cpuNextEvent) continue;

        loopOvershootLeft = cpuTotalTicks - cpuNextEvent;
        if (SWITicks) SWITicks = std::max(0, SWITicks - skip);
        g_eventBatchOvershoot = loopOvershootLeft;
        int g = cpuNextEvent;
        cpuAbsBase = cpuAbsCycleNow();
        cpuTotalTicks = 0;
        for (;;) {
            eventPass(std::max(0, g));
            // No pass is longer than the distance to the next event, so each event gets its own
            // pass; DMA time is seen by the peripherals before the rest of the overshoot.
            const int l = std::max(0, cpuNextEvent);
            if (cpuDmaTicksToUpdate >= 1) {
                g = std::min(l, cpuDmaTicksToUpdate);
                cpuDmaTicksToUpdate = std::max(0, cpuDmaTicksToUpdate - g);
            } else if (loopOvershootLeft >= 1) {
                g = std::min(l, loopOvershootLeft);
                loopOvershootLeft = std::max(0, loopOvershootLeft - g);
            } else {
                break;
            }
        }
        if (timerOnOffDelay) applyTimer();
        horizon = cpuNextEvent; // the last pass, or applyTimer after it, ends by taking the horizon
        if (cpuNextEvent > loopBudget) cpuNextEvent = loopBudget;
        if (loopBudget < 1 || cpuBreakLoop) return;
    }
}

void GBAEmulate(int ticks) {
    gbaFrameEnded = false;
    if (systemReadJoypads()) joy = u32(systemReadJoypad(-1));
    while (soundTicks < SOUND_CLOCK_TICKS) {
        const int before = soundTicks;
        CPULoop(ticks);
        if (gbaFrameEnded) break;
        // An interpreter that stops without running any time would otherwise be called forever.
        if (soundTicks == before) break;
    }
    psoundTickfn();
}
