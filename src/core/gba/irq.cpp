// GBA interrupts: when a request reaches the CPU, the IRQ exception entry, and waking from HALT and STOP.
#include <algorithm>
#include "core/core_options.h"
#include "core/gba/bus.h"
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/gba/scheduler.h"
#include "core/gba/arm/arm.h"

uint8_t irqDelayMatured;
int32_t IRQRecentTicks;
uint8_t irqBiosCallActive;
uint32_t irqBiosCallStack;

namespace {
// BIOS-area reads from outside the BIOS see the last word the BIOS fetched. The hardware IRQ handler
// calls the game's handler with LDR PC two words before SUBS PC, LR, #4, and once it has returned
// through that instruction its last fetch is the LDRB two words further on. The built-in image is
// different code, so these two words are kept here rather than taken from its fetches.
constexpr u32 kBiosWordDuringIrqHandler = 0xE25EF004;
constexpr u32 kBiosWordAfterIrqReturn = 0xE55EC002;
constexpr u32 kBiosWordAtStart = 0xE129F000; // the BIOS's last fetch before it starts the cartridge
constexpr int kModeIrq = 0x12;
constexpr int kBankedIrqSp = 18;
} // namespace

// The tuning values below are read once; the ranges only keep absurd settings from running time
// backwards or overflowing the cycle arithmetic.
constexpr int kTuningMax = 1 << 20;

int irqEntryCost() {
    static const int value = readTuningVariable("TOVRIK_IRQ_ENTRY", 3, 0, kTuningMax);
    return value;
}
static int irqMaturedDelay() {
    static const int value = readTuningVariable("TOVRIK_IRQ_RETURN", 2, 0, kTuningMax);
    return value;
}
static int haltWakeCycles() {
    static const int value = readTuningVariable("TOVRIK_HALT_WAKE", 7, 0, kTuningMax);
    return value;
}
// Until the first reset the machine counts as running the built-in BIOS.
BiosTimings biosTimings = {26, 270, false};

// Waking from HALT on HBlank takes much longer through the real BIOS handler than through the
// built-in one; the handler's timing also moves where a BG enabled from it starts on the line.
void chooseBiosTimings() {
    static const std::optional<int> hblankWakeSetting = readTuningSetting("TOVRIK_HB_WAKE", 0, kTuningMax);
    const bool biosFile = coreOptions.biosFileLoaded != 0;
    biosTimings.hblankWakeCycles = hblankWakeSetting.value_or(biosFile ? 4 : 26);
    biosTimings.spliceThreshold = biosFile ? 262 : 270;
    biosTimings.spliceAtOrAbove = biosFile;
}
int timerIrqP1Delay() {
    static const int value = readTuningVariable("TOVRIK_IRQ_P1", 0, 0, kTuningMax);
    return value;
}

void raiseInterrupt(u16 bits, int extraDelay) {
    IF |= bits;
    ioWrite16(0x202, IF);
    CPUTestIRQ(false, extraDelay, false);
}

void CPUTestIRQ(bool ieWrite, int extraDelay, bool returning) {
    static const int hwDelay = readTuningVariable("TOVRIK_IRQ_DELAY", 5, 0, kTuningMax);
    static const int recentDelay = readTuningVariable("TOVRIK_IRQ_RECENT", 5, 0, kTuningMax);
    if ((IE & IF) == 0) {
        gbaScheduler::Cancel(IrqDelivery);
        irqDelayMatured = 0;
        return;
    }
    const bool accepting = (IME & 1) && armIrqEnable;
    int delay;
    if (returning && irqDelayMatured && accepting) {
        delay = irqMaturedDelay();
        gbaScheduler::Cancel(IrqDelivery);
    } else if (holdState && accepting) {
        delay = 0;
        gbaScheduler::Cancel(IrqDelivery);
    } else if (ieWrite && accepting) {
        delay = 1;
        gbaScheduler::Cancel(IrqDelivery);
    } else {
        // A delivery already on its way is not moved by further requests.
        if (gbaScheduler::IsScheduled(IrqDelivery)) return;
        delay = std::max(0, extraDelay + (IRQRecentTicks > 0 ? recentDelay : hwDelay));
    }
    gbaScheduler::Schedule(IrqDelivery, delay);
    // The scheduler's clock stands at the last batch while the CPU runs, so stop the interpreter at
    // the delivery point for the next batch to reach it.
    if (cpuTotalTicks + delay < cpuNextEvent) cpuNextEvent = cpuTotalTicks + delay;
}

void irqDeliveryEvent() {
    const bool wasHalted = holdState;
    holdState = 0;
    stopState = 0;
    holdType = 0;
    const u16 pending = IE & IF;
    if (pending == 0 || !(IME & 1)) {
        if (pending) irqDelayMatured = 1;
        return;
    }
    if (wasHalted && armIrqEnable) {
        if (pending & 0x78)
            pendingWakeCharge = haltWakeCycles();
        else if (pending & 0x02)
            pendingWakeCharge = biosTimings.hblankWakeCycles;
    } else if (!armIrqEnable) {
        irqDelayMatured = 1;
        return;
    }
    if (wasHalted) {
        // Leaving HALT overlaps part of the exception entry.
        const int k = std::min(irqEntryCost(), 2);
        cpuTotalTicks -= k;
    }
    CPUInterrupt();
    if (IF & 0x78) IRQRecentTicks = 130;
    SWITicks = 0;
    irqDelayMatured = 0;
}

void CPUInterrupt() {
    const bool wasArm = armState;
    const u32 pc = reg[15];
    CPUSwitchMode(0x12, true, false);
    armState = 1;
    interpreterRecheck = 1;
    armIrqEnable = 0;
    reg[14] = wasArm ? pc : pc + 2;
    armNextPC = 0x18;
    reg[15] = 0x1C;
    if (map[0].base) {
        cpuPrefetch[0] = mapReadWord(0x18);
        cpuPrefetch[1] = mapReadWord(0x1C);
    }
    biosProtected = kBiosWordDuringIrqHandler;
    irqBiosCallActive = 1;
    irqBiosCallStack = reg[13];
    const int cost = irqEntryCost();
    cpuTotalTicks += cost;
}

void CPURaiseSioIRQ() {
    if (!g_ioMem) return;
    raiseInterrupt(0x80, 0);
}

void CPUScheduleSioCompletion(int cycles) {
    gbaScheduler::Schedule(SioComplete, cycles);
}

// The BIOS handler pushes six registers on the IRQ stack before it calls the game's handler and pops
// them on the way out, so the IRQ stack pointer back at its entry value means the handler returned,
// even when the game's handler switched to System mode to allow nested interrupts.
void irqUpdateBiosWordAfterReturn() {
    const u32 sp = armMode == kModeIrq ? reg[13] : reg[kBankedIrqSp];
    if (sp < irqBiosCallStack) return;
    biosProtected = kBiosWordAfterIrqReturn;
    irqBiosCallActive = 0;
}

// The image keeps neither the last word the BIOS fetched nor whether the game's interrupt handler is
// running. IRQ mode outside the BIOS means the BIOS handler has called the game's, below the six
// registers it pushed; otherwise a game that takes interrupts has last been in the BIOS on the way
// out of one, and one that takes none still sees the word it saw at start-up.
void irqRebuildAfterLoad() {
    irqBiosCallActive = 0;
    irqBiosCallStack = 0;
    if (armNextPC >= 0x4000 && armMode == kModeIrq) {
        biosProtected = kBiosWordDuringIrqHandler;
        irqBiosCallActive = 1;
        irqBiosCallStack = reg[13] + 24;
    } else if (armNextPC >= 0x4000) {
        biosProtected = (IME & 1) && IE ? kBiosWordAfterIrqReturn : kBiosWordAtStart;
    }
}
