// Game Boy event loop: runs the CPU an instruction at a time and advances DIV, the timer, the serial port,
// the LCD, HBlank DMA and the speed switch in passes that never step past the next event.
#include <algorithm>
#include "core/gb/cart_data.h"
#include "core/gb/cpu/cpu.h"
#include "core/gb/machine_internal.h"
#include "core/sound/gb_sound.h"
#include "core/sound/sound.h"
#include "core/system.h"

int32_t GBLCD_MODE_0_CLOCK_TICKS = kGbTickFigures[0].lcdMode0;
int32_t GBLCD_MODE_1_CLOCK_TICKS = kGbTickFigures[0].lcdMode1;
int32_t GBLCD_MODE_2_CLOCK_TICKS = kGbTickFigures[0].lcdMode2;
int32_t GBLCD_MODE_3_CLOCK_TICKS = kGbTickFigures[0].lcdMode3;
int32_t GBLY_INCREMENT_CLOCK_TICKS = kGbTickFigures[0].lyIncrement;
int32_t GBDIV_CLOCK_TICKS = kGbTickFigures[0].div;
int32_t GBTIMER_MODE_0_CLOCK_TICKS = kGbTickFigures[0].timerMode[0];
int32_t GBTIMER_MODE_1_CLOCK_TICKS = kGbTickFigures[0].timerMode[1];
int32_t GBTIMER_MODE_2_CLOCK_TICKS = kGbTickFigures[0].timerMode[2];
int32_t GBTIMER_MODE_3_CLOCK_TICKS = kGbTickFigures[0].timerMode[3];
int32_t GBSERIAL_CLOCK_TICKS = kGbTickFigures[0].serial;
int32_t GBSYNCHRONIZE_CLOCK_TICKS = kGbTickFigures[0].synchronize;

void gbSetTickFigures(int32_t speed) {
    const GbTickFigures &f = kGbTickFigures[speed ? 1 : 0];
    GBLCD_MODE_0_CLOCK_TICKS = f.lcdMode0;
    GBLCD_MODE_1_CLOCK_TICKS = f.lcdMode1;
    GBLCD_MODE_2_CLOCK_TICKS = f.lcdMode2;
    GBLCD_MODE_3_CLOCK_TICKS = f.lcdMode3;
    GBLY_INCREMENT_CLOCK_TICKS = f.lyIncrement;
    GBDIV_CLOCK_TICKS = f.div;
    GBTIMER_MODE_0_CLOCK_TICKS = f.timerMode[0];
    GBTIMER_MODE_1_CLOCK_TICKS = f.timerMode[1];
    GBTIMER_MODE_2_CLOCK_TICKS = f.timerMode[2];
    GBTIMER_MODE_3_CLOCK_TICKS = f.timerMode[3];
    GBSERIAL_CLOCK_TICKS = f.serial;
    GBSYNCHRONIZE_CLOCK_TICKS = f.synchronize;
}

u64 gbCycleCounter = 0;
int32_t clockTicks = 0;
int32_t gbOldClockTicks = 0;
int32_t gbIntBreak = 0;
int32_t gbDmaTicks = 0;
int32_t gbInterruptWait = 0;
int32_t gbInterruptLaunched = 0;
int32_t gbSpeed = 0;
bool gbSpeedSwitchPending = false;
int32_t gbSpeedSwitchDivCarry = 0;
int32_t gbDivTicks = GBDIV_CLOCK_TICKS;
int32_t gbSynchronizeTicks =
    GBSYNCHRONIZE_CLOCK_TICKS; // carried by the state image; pacing frames is the frontend's work
int32_t gbInternalTimer = 0xFF;
int32_t gbTimerOn = 0;
int32_t gbTimerMode = 0;
int32_t gbTimerClockTicks = 256;
int32_t gbTimerTicks = 256;
u8 gbTimerModeChange = 0;
u8 gbTimerOnChange = 0;
bool gbTimaReloadPending = false;
u64 gbTimaReloadCycle = 0;
u64 gbTimaReloadAppliedCycle = ~u64(0);
int32_t gbSerialOn = 0;
int32_t gbSerialTicks = 0;
int32_t gbSerialBits = 0;
bool gbSerialMasterWait = false;
int32_t gbSerialEdgesLeft = 0;
bool gbSerialPeriodCycles = false;
int32_t register_LCDCBusy = 0;
int32_t gbHdmaOn = 0;
int32_t gbHdmaSource = 0x99D0;
int32_t gbHdmaDestination = 0x99D0;
int32_t gbHdmaBytes = 0;
u8 gbBlackScreen = 0;
u32 gbJoymask[4] = {};

u8 register_DIV, register_TIMA, register_TMA, register_TAC, register_IF, register_LCDC, register_STAT,
    register_SCY, register_SCX, register_LY, register_LYC, register_DMA, register_WY, register_WX,
    register_VBK, register_HDMA1, register_HDMA2, register_HDMA3, register_HDMA4, register_HDMA5,
    register_SVBK, register_IE;

bool gbFrameDone = false;
int32_t gbEmulateBudget = 0;
int32_t gbDeferredTicks = 0;
int32_t gbQuietTicks = -1;

namespace {

// Passes of the plain serial path; every fifth pass does not advance it.
u32 SIOctr = 0;

bool halted() {
    return IFF & GB_IFF_HALTED;
}

void requestInterrupt(u8 bit) {
    register_IF |= bit;
    gbMemory[0xFF0F] = register_IF;
}

void applyTimaReload() {
    register_TIMA = register_TMA;
    gbTimaReloadPending = false;
    gbTimaReloadAppliedCycle = gbTimaReloadCycle;
}

void runSerial(int32_t n) {
    if (gbSerialMasterWait) {
        gbSerialTicks -= n;
        while (gbSerialTicks < 1) {
            if (gbSerialEdgesLeft <= 1) {
                // No link partner: the eight bits shifted in are all 1.
                gbMemory[0xFF01] = 0xFF;
                gbMemory[0xFF02] &= 0x7F;
                requestInterrupt(8);
                gbSerialOn = 0;
                gbSerialMasterWait = false;
                gbSerialTicks = 0;
                break;
            }
            gbSerialTicks += gbSerialPeriodCycles ? 4 : 128;
            --gbSerialEdgesLeft;
        }
    }
    ++SIOctr;
    if (!gbSerialOn || gbSerialMasterWait || SIOctr % 5 == 0 || !(gbMemory[0xFF02] & 1)) return;
    gbSerialTicks -= n;
    while (gbSerialTicks < 1) {
        gbMemory[0xFF01] = u8((gbMemory[0xFF01] << 1) | 1);
        if (gbSerialBits < 7) {
            gbSerialTicks += GBSERIAL_CLOCK_TICKS;
            ++gbSerialBits;
            continue;
        }
        gbMemory[0xFF02] &= 0x7F;
        requestInterrupt(8);
        gbSerialBits = 0;
        gbSerialOn = 0;
        break;
    }
}

void runTimer(int32_t n, int32_t t) {
    if (gbTimaReloadPending && gbCycleCounter >= gbTimaReloadCycle) applyTimaReload();
    const int32_t e = (gbInternalTimer & kGbTimerMasks[gbTimerMode & 3]) + 1;
    u64 incrementAt = gbCycleCounter - u64(n) + u64(e);
    gbTimerTicks = e - t;
    while (gbTimerTicks < 1) {
        if (++register_TIMA == 0) {
            // TIMA reads 0 for the tick after the overflow, then takes TMA.
            requestInterrupt(4);
            gbTimaReloadCycle = incrementAt + 1;
            gbTimaReloadPending = true;
            if (halted()) gbInterruptWait = 1;
        }
        gbTimerTicks += gbTimerClockTicks;
        incrementAt += u64(gbTimerClockTicks);
    }
    if (gbTimaReloadPending && gbCycleCounter >= gbTimaReloadCycle) applyTimaReload();
    gbTimerModeChange = gbTimerOnChange = 0;
    gbMemory[0xFF05] = register_TIMA;
}

// One pass of n ticks over every timed part of the machine.
void runPass(int32_t n) {
    if (gbInterruptWait)
        gbInterruptWait = 0;
    else
        gbInterruptLaunched = 0;
    if (IFF & (GB_IFF_DI_PENDING | GB_IFF_EI_DELAY)) gbCpuCountEiDelay(n);
    if (register_LCDCBusy) register_LCDCBusy = std::max(0, register_LCDCBusy - n);
    if (gbSgbMode && gbSgbPacketTimeout) {
        gbSgbPacketTimeout -= n;
        if (gbSgbPacketTimeout < 1) gbSgbResetPacketState();
    }
    gbCycleCounter += u64(n);
    soundTicks += gbSpeed ? n : 2 * n;

    // While a switch back from double speed stalls, the divider and timer already run at the new rate.
    int32_t t = n;
    if (gbSpeed && gbSpeedSwitchPending) {
        t = (n + gbSpeedSwitchDivCarry) / 2;
        gbSpeedSwitchDivCarry = (n + gbSpeedSwitchDivCarry) & 1;
    }
    gbDivTicks -= t;
    while (gbDivTicks < 1) {
        gbDivTicks += GBDIV_CLOCK_TICKS;
        ++register_DIV;
    }
    gbMemory[0xFF04] = register_DIV;

    gbEmulateBudget -= n;
    if (register_LCDC & 0x80) {
        gbLcdEvents(n); // mirrors STAT itself
    } else {
        gbLcdOffEvents(n);
        gbMemory[0xFF41] = register_STAT;
    }
    runSerial(n);
    if (gbTimerOn) runTimer(n, t);
    gbInternalTimer = gbInternalTimer > t ? gbInternalTimer - t : (((gbInternalTimer - t) % 256) + 256) % 256;
    gbQuietTicks = -1;
}

// The pass of clockTicks ticks that the CPU's own steps run.
void runClockTicks() {
    runPass(clockTicks);
    clockTicks = 0;
}

void readJoypads() {
    if (!systemReadJoypads()) return;
    if (gbSgbMode && gbSgbMultiplayer) {
        gbJoymask[0] = u32(systemReadJoypad(0));
        gbJoymask[1] = u32(systemReadJoypad(1));
        if (gbSgbFourPlayers) {
            gbJoymask[2] = u32(systemReadJoypad(2));
            gbJoymask[3] = u32(systemReadJoypad(3));
        }
    } else {
        gbJoymask[0] = u32(systemReadJoypad(-1));
    }
}

// The one rule for how far time may run: ticks to the next event of the LCD (a mode or LY change, also in
// the delayed copies) or of the timer (the prescaler edge that steps TIMA), at most `limit`. The callers
// below add what only they must stop at.
inline int32_t ticksToEvent(int32_t limit) {
    int32_t a = std::min(limit, gbLcdLYIncrementTicks);
    if (register_LCDC & 0x80) a = std::min({a, gbLcdTicks, gbLcdTicksDelayed, gbLcdLYIncrementTicksDelayed});
    if (gbTimerOn) a = std::min(a, (gbInternalTimer & kGbTimerMasks[gbTimerMode & 3]) + 1);
    return a;
}

// Work that must see every pass, so no pass may be merged with another: the one-tick interrupt wait, an
// interrupt launched in an instruction's first tick that could still pre-empt it, the serial port (its
// plain path counts passes) and a pending speed switch (the timers run at half rate).
inline bool everyPassCounts() {
    return gbInterruptWait || gbInterruptLaunched || gbSerialOn || gbSerialMasterWait || gbSpeedSwitchPending;
}

// An EI or DI is counting down; it changes IME at an instruction boundary, so none may be skipped.
inline bool imeChangePending() {
    return (IFF & (GB_IFF_DI_PENDING | GB_IFF_EI_DELAY)) != 0;
}

// The bound of a pass: ticks to the next event of the LCD, timer or serial port, at most `limit` and at
// least 1. The interrupt wait makes the pass one tick.
inline int32_t nextEvent(int32_t limit) {
    int32_t a = ticksToEvent(limit);
    if (gbSerialOn) a = std::min(a, gbSerialTicks);
    return (gbInterruptWait || a < 1) ? 1 : a;
}

// Passes the deferred ticks stand for: the serial port's pass counter counts them all.
u32 deferredPasses = 0;

// How many ticks may be deferred: ticks to the first event, counting also the Super Game Boy packet timeout
// and the fading LCD-off picture, which a pass handles inside itself but deferred ticks would step past; 0
// while a pass must run at once (every pass counts, a TIMA reload is due, an OAM DMA holds the bus).
int32_t quietTicks() {
    if (everyPassCounts() || gbTimaReloadPending) return 0;
    if (gbOamDmaSrcBusClass >= 0 && gbCycleCounter < gbOamDmaBlockUntil + 4) return 0;
    int32_t a = ticksToEvent(gbLcdLYIncrementTicks);
    if (!(register_LCDC & 0x80) && gbWhiteScreen == 0) a = std::min(a, gbScreenTicks);
    if (gbSgbMode && gbSgbPacketTimeout) a = std::min(a, gbSgbPacketTimeout);
    return std::max(a, 0);
}

// True when `ticks` more ticks can join the deferred ones: all of them end before the next event, and no EI
// or DI is counting down. Such ticks change nothing but counters, which the deferred pass brings up to date
// in one step.
inline bool canDefer(int32_t ticks) {
    if (imeChangePending()) return false;
    if (gbQuietTicks < 0) gbQuietTicks = quietTicks();
    return gbDeferredTicks + ticks < gbQuietTicks;
}

void defer(int32_t ticks, u32 passes) {
    gbDeferredTicks += ticks;
    deferredPasses += passes;
}

// Defers a fetched instruction's ticks: the operand of a read-modify-write is read one tick before the end,
// and the passes the split would have made are counted for the serial port.
inline void deferInstruction(const gbFetchResult &f) {
    if (f.readModifyWrite) {
        defer(f.ticks - 1, 2);
        gbCpuPreRead();
        defer(1, 1);
    } else {
        defer(f.ticks, f.ticks > 1 ? 2 : 1);
    }
}

// True when an instruction of `ticks` ticks can run in one pass: no event falls due inside it, no interrupt
// launched in its first tick could pre-empt it, and nothing that counts passes or halves ticks is running.
bool quietFor(int32_t ticks) {
    if (everyPassCounts() || imeChangePending()) return false;
    return nextEvent(ticks + 1) > ticks;
}

// The run has come to its end: its budget is spent, or the frame is done and the frame's sound ticks have
// passed, counting `deferred` ticks not yet run.
inline bool runEnds(int32_t deferred) {
    return gbEmulateBudget - deferred < 1 ||
           (gbFrameDone && soundTicks + (gbSpeed ? deferred : 2 * deferred) >= SOUND_CLOCK_TICKS);
}

// Runs the stall and the interrupt dispatch stages at an instruction boundary. A speed switch stalls the CPU
// for about two frames: the run may end inside that stall as it does between instructions (it returns with
// the rest of the stall in gbDmaTicks), and the next run goes on with it.
void runBoundary() {
    for (;;) {
        if (gbDmaTicks == 0 && gbSpeedSwitchPending) {
            gbRunDeferredTicks();
            gbSpeedSwitchPending = false;
            gbSpeedSwitch();
            gbMemory[0xFF4D] = gbSpeed ? 0xFE : 0x7E;
        }
        if (gbDmaTicks == 0) {
            gbDmaTicks = gbCpuInterruptStep();
            if (gbDmaTicks == 0) return;
        }
        if (canDefer(gbDmaTicks)) {
            defer(gbDmaTicks, 1);
            gbDmaTicks = 0;
            continue;
        }
        const int32_t d = gbDeferredTicks;
        if (d && canDefer(0)) {
            // The deferred ticks end before the next event: they join the stall's pass up to it.
            const int32_t ticks = nextEvent(d + gbDmaTicks) - d;
            gbDmaTicks -= ticks;
            defer(ticks, 1);
            gbRunDeferredTicks();
            continue;
        }
        gbRunDeferredTicks();
        clockTicks = nextEvent(gbDmaTicks);
        gbDmaTicks -= clockTicks;
        runClockTicks();
        if (gbSpeedSwitchPending && runEnds(0)) return;
    }
}

// Reads a DMA source byte: cartridge RAM through the bus, echo RAM from work RAM, the rest from its page.
u8 dmaSourceByte(u16 address) {
    if (address >= 0xA000 && address < 0xC000) return gbReadMemory(address);
    if (address >= 0xE000 && address < 0xFE00) address = u16(address - 0x2000);
    return gbMemoryMap[address >> 12][address & 0xFFF];
}

// Copies `count` bytes into the current video RAM bank. The source wraps at 0xFFFF and the destination
// inside 0x8000-0x9FFF, so a block can reach nothing but video RAM.
void copyToVram(u16 source, u16 destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const u16 to = u16(0x8000 | ((destination + i) & 0x1FFF));
        gbMemoryMap[to >> 12][to & 0xFFF] = dmaSourceByte(u16(source + i));
    }
}

void setHdmaRegisters(u8 hdma1, u8 hdma2, u8 hdma3, u8 hdma4) {
    gbMemory[0xFF51] = register_HDMA1 = hdma1;
    gbMemory[0xFF52] = register_HDMA2 = hdma2;
    gbMemory[0xFF53] = register_HDMA3 = hdma3;
    gbMemory[0xFF54] = register_HDMA4 = hdma4;
}

} // namespace

int32_t gbGetNextEvent(int32_t limit) {
    return nextEvent(limit);
}

void gbRunDeferredTicks() {
    if (gbDeferredTicks == 0) return;
    const int32_t n = gbDeferredTicks;
    gbDeferredTicks = 0;
    SIOctr += deferredPasses - 1;
    deferredPasses = 0;
    // An EI or DI among the deferred instructions starts its countdown after its own ticks, so none of the
    // deferred ticks count towards it.
    const u16 countdown = IFF & (GB_IFF_DI_PENDING | GB_IFF_EI_DELAY);
    IFF &= u16(~countdown);
    runPass(n);
    IFF |= countdown;
}

void gbDoHdma() {
    copyToVram(u16(gbHdmaSource & 0xFFF0), u16((gbHdmaDestination & 0x1FF0) | 0x8000), 16);
    gbHdmaBytes -= 16;
    const u8 before = register_HDMA5;
    gbMemory[0xFF55] = --register_HDMA5;
    gbHdmaDestination += 16;
    if (gbHdmaDestination == 0xA000) gbHdmaDestination = 0x8000;
    gbHdmaSource = (gbHdmaSource + 16) & 0xFFFF;
    if (gbHdmaSource == 0x8000) gbHdmaSource = 0xA000;
    setHdmaRegisters(u8(gbHdmaSource >> 8), u8(gbHdmaSource & 0xF0), u8((gbHdmaDestination >> 8) & 0x1F),
                     u8(gbHdmaDestination & 0xF0));
    if (before == 0) gbHdmaOn = 0;
    gbDmaTicks = (gbSpeed ? 17 : 9) + (halted() ? 1 : 0);
}

void gbCopyToVram(int32_t bytes) {
    copyToVram(u16(gbHdmaSource & 0xFFF0), u16(0x8000 | (gbHdmaDestination & 0x1FF0)), bytes);
    gbHdmaSource = (gbHdmaSource + bytes) & 0xFFFF;
    gbHdmaDestination = 0x8000 | ((gbHdmaDestination + bytes) & 0x1FFF);
    setHdmaRegisters(0xFF, 0xFF, 0xFF, 0xFF);
    gbMemory[0xFF55] = register_HDMA5 = 0xFF;
}

void gbSpeedSwitch() {
    gbBlackScreen = 1;
    if (gbSpeed == 0) {
        gbSpeed = 1;
        gbSetTickFigures(1);
        gbLcdTicks *= 2;
        gbLcdLYIncrementTicks *= 2;
        gbSerialTicks *= 2;
        gbLcdTicksDelayed = gbLcdTicksDelayed * 2 - 1;
        gbLcdLYIncrementTicksDelayed = gbLcdLYIncrementTicksDelayed * 2 - 1;
        gbLine99Ticks = 3;
    } else {
        gbSpeed = 0;
        gbSetTickFigures(0);
        gbLcdTicks >>= 1;
        gbLcdLYIncrementTicks >>= 1;
        gbLcdTicksDelayed = (gbLcdTicksDelayed + 1) / 2;
        gbLcdLYIncrementTicksDelayed = (gbLcdLYIncrementTicksDelayed + 1) / 2;
        gbSerialTicks /= 2;
        gbLine99Ticks = (gbHardware & 8) ? 2 : 1;
    }
}

// The picture is the faded screen's white, with no line drawn since, and the next picture ends
// `ticksToPicture` ticks from now: the screen has just been switched on (its first picture ends 144 lines
// on), or the switched-off screen has just faded (the next white picture goes out when the switched-off
// LCD's count reaches line 144). Where that picture would end past the run's frame of time and the run has
// finished no frame yet, the run ends here with no new picture, so that no run holds more than a frame's
// time; the next run finishes the picture. The state image holds the white screen: a state written here
// loads exactly.
void gbRunMayEndAtWhiteScreen(int32_t ticksToPicture) {
    if (gbFrameDone || !gbPictureWhite) return;
    const int32_t k = gbSpeed ? 1 : 2; // sound ticks per tick
    if (soundTicks + k * (gbDeferredTicks + ticksToPicture) <= SOUND_CLOCK_TICKS) return;
    gbEmulateBudget = 0;
    gbQuietTicks = -1;
    systemFrame();
}

namespace {

enum class QuietRun { Stopped, Fetched, AtBoundary };

// Brings every part of the machine up to the end of the run and hands over its sound.
void endRun() {
    gbRunDeferredTicks();
    gbSoundTick(soundTicks);
    soundTicks = 0;
}

// Runs instructions whose ticks all join the deferred ones with the fewest checks: each leaves nothing for
// its boundary to do (no extra ticks, stall, EI, DI, halt or interrupt dispatch) and no pass runs in between,
// so the budget and the frame's end stand still (and the black screen of a speed switch stays cleared).
// Leaves with `Fetched` for an instruction that does not fit (its address in `pc`), with `AtBoundary` after
// one that needs the general boundary and end-of-run test, and with `Stopped` when emulation stopped during a
// fetch.
inline QuietRun runQuiet(u16 &pc, gbFetchResult &f) {
    // A pass sets gbQuietTicks to -1: the budget, the frame-done flag and the sound clock read here hold
    // until then. The run ends at the deferred count the end-of-run test in gbEmulate stops at.
    int32_t endAt = gbEmulateBudget;
    if (gbFrameDone) {
        const int32_t k = gbSpeed ? 1 : 2;
        endAt = std::min(endAt, (SOUND_CLOCK_TICKS - soundTicks + k - 1) / k);
    }
    // An enabled request makes the boundary start a dispatch once IME is set.
    const u16 leave = u16(GB_IFF_HALTED | GB_IFF_DI_PENDING | GB_IFF_EI_DELAY | GB_IFF_AFTER_EI |
                          ((register_IE & register_IF & 0x1F) ? GB_IFF_IME : 0));
    for (;;) {
        pc = PC;
        f = gbCpuFetch();
        if (!emulating) return QuietRun::Stopped;
        // Also after a pass during the fetch, which leaves gbQuietTicks at -1.
        if (gbDeferredTicks + f.ticks >= gbQuietTicks) return QuietRun::Fetched;
        deferInstruction(f);
        gbCpuExecute();
        if ((IFF & leave) | gbDmaTicks || gbQuietTicks < 0) return QuietRun::AtBoundary;
        if (clockTicks) {
            // A taken branch's extra ticks, deferred as the boundary would.
            if (gbDeferredTicks + clockTicks >= gbQuietTicks) return QuietRun::AtBoundary;
            defer(clockTicks, 1);
            clockTicks = 0;
        }
        if (gbDeferredTicks >= endAt) return QuietRun::AtBoundary;
    }
}

} // namespace

void gbEmulate(int ticksToStop) {
    if (!emulating || !gbMemory) return;
    if (!gbSpeedSwitchPending) gbDmaTicks = 0;
    clockTicks = 0;
    readJoypads();
    if (g_gbCartData.hasSensor) systemUpdateMotionSensor();
    gbEmulateBudget = ticksToStop;
    gbFrameDone = false;
    gbQuietTicks = -1; // a state may have been loaded

    // The last run ended inside a speed switch's stall: the rest of it, and the boundary it ends in, first.
    if (gbSpeedSwitchPending) {
        runBoundary();
        gbBlackScreen = 0;
        if (runEnds(gbDeferredTicks)) {
            endRun();
            return;
        }
    }

    for (;;) {
        u16 instructionPC = PC;
        bool fetched = false;
        bool readModifyWrite = false;
        bool deferred = false;
        bool firstTickRun = false;
        gbFetchResult f{};
        if (!(IFF & (GB_IFF_HALTED | GB_IFF_DI_PENDING | GB_IFF_EI_DELAY)) && gbIrqDispatchStage == 0 &&
            !gbBlackScreen) {
            if (gbQuietTicks < 0) gbQuietTicks = quietTicks();
            switch (runQuiet(instructionPC, f)) {
            case QuietRun::Stopped: gbRunDeferredTicks(); return;
            case QuietRun::Fetched: fetched = true; break;
            case QuietRun::AtBoundary: deferred = true; break;
            }
        }
        if (deferred) {
            // The instruction has run; its boundary follows.
        } else if (halted()) {
            gbRunDeferredTicks();
            clockTicks = nextEvent((register_LCDC & 0x80) ? gbLcdTicks : 1000);
        } else {
            if (!fetched) {
                f = gbCpuFetch();
                if (!emulating) {
                    gbRunDeferredTicks();
                    return;
                }
                fetched = true;
            }
            readModifyWrite = f.readModifyWrite;
            if (canDefer(f.ticks)) {
                // Nothing falls due before the instruction ends: its ticks wait with the deferred ones.
                deferred = true;
                deferInstruction(f);
            } else if (!readModifyWrite && canDefer(1)) {
                // The first event falls after the instruction's first tick, so no interrupt can pre-empt it:
                // the deferred ticks and the whole instruction run as one pass, the events at their own
                // ticks, and the serial pass counter counts the passes the split would have made.
                deferred = true;
                defer(f.ticks, 2);
                gbRunDeferredTicks();
            } else {
                // Deferred ticks that end just before an event at the instruction's first tick join that
                // tick's pass.
                const int32_t d = gbDeferredTicks;
                if (d && canDefer(0) && nextEvent(d + 2) <= d + 1) {
                    defer(1, 1);
                    firstTickRun = true;
                }
                gbRunDeferredTicks();
                gbIntBreak = 1;
                gbOldClockTicks = f.ticks - (readModifyWrite ? 2 : 1);
                // The first tick runs alone, so that an LCD interrupt raised in it can pre-empt the
                // instruction.
                clockTicks = 1;
                if (!firstTickRun && !readModifyWrite && quietFor(f.ticks)) {
                    // Only what no event is, such as the end of a switched-off screen's fading, falls inside:
                    // the instruction still runs as one pass, and the serial pass counter counts the split.
                    SIOctr += f.ticks > 1 ? 1 : 0;
                    clockTicks = f.ticks;
                    gbOldClockTicks = 0;
                    gbIntBreak = 0;
                }
            }
        }

        bool abandoned = false;
        while (!deferred) {
            if (firstTickRun) {
                firstTickRun = false;
                clockTicks = 0;
            } else {
                runClockTicks();
            }
            if (gbIntBreak == 1) {
                gbIntBreak = 0;
                if ((gbInterruptLaunched & register_IE & register_IF & 3) && (IFF & GB_IFF_IME) &&
                    !halted() && !gbInterruptWait && fetched) {
                    PC = instructionPC;
                    gbIntBreak = 2;
                    gbOldClockTicks = 0;
                    abandoned = true;
                    break;
                }
            }
            // The rest of the instruction joins the deferred ticks when no event falls due in it.
            if (gbOldClockTicks) {
                clockTicks = gbOldClockTicks;
                gbOldClockTicks = 0;
                if (!canDefer(clockTicks)) continue;
                defer(clockTicks, 1);
                clockTicks = 0;
            }
            if (readModifyWrite) {
                gbCpuPreRead();
                readModifyWrite = false;
                clockTicks = 1;
                if (!canDefer(clockTicks)) continue;
                defer(clockTicks, 1);
                clockTicks = 0;
            }
            break;
        }
        if (fetched && !abandoned) {
            gbCpuExecute();
        }
        if ((fetched || deferred) && !abandoned) {
            gbDmaTicks += clockTicks;
            clockTicks = 0;
        }

        runBoundary();
        gbBlackScreen = 0;
        if (runEnds(gbDeferredTicks)) {
            endRun();
            return;
        }
    }
}

void gbSetSerialPassPhase(u32 phase) {
    SIOctr = phase % 5;
    deferredPasses = 0;
}

void gbLoopClearInFlight() {
    gbSetTickFigures(0);
    gbCycleCounter = 0;
    clockTicks = gbOldClockTicks = gbIntBreak = gbDmaTicks = 0;
    gbInterruptWait = gbInterruptLaunched = 0;
    gbSpeed = 0;
    gbSpeedSwitchPending = false;
    gbSpeedSwitchDivCarry = 0;
    gbDivTicks = GBDIV_CLOCK_TICKS;
    gbSynchronizeTicks = GBSYNCHRONIZE_CLOCK_TICKS;
    gbInternalTimer = 0xFF;
    gbTimerOn = gbTimerMode = 0;
    gbTimerClockTicks = gbTimerTicks = 256;
    gbTimerModeChange = gbTimerOnChange = 0;
    gbTimaReloadPending = false;
    gbTimaReloadCycle = 0;
    gbTimaReloadAppliedCycle = ~u64(0);
    gbSerialOn = gbSerialTicks = gbSerialBits = 0;
    gbSerialMasterWait = false;
    gbSerialEdgesLeft = 0;
    gbSerialPeriodCycles = false;
    register_LCDCBusy = 0;
    gbHdmaOn = 0;
    gbHdmaSource = gbHdmaDestination = 0x99D0;
    gbHdmaBytes = 0;
    gbBlackScreen = 0;
    std::fill_n(gbJoymask, 4, 0u);
    register_DIV = register_TIMA = register_TMA = register_TAC = register_IF = register_LCDC = 0;
    register_STAT = register_SCY = register_SCX = register_LY = register_LYC = register_DMA = 0;
    register_WY = register_WX = register_VBK = register_HDMA1 = register_HDMA2 = register_HDMA3 = 0;
    register_HDMA4 = register_HDMA5 = register_SVBK = register_IE = 0;
    gbFrameDone = false;
    gbEmulateBudget = gbDeferredTicks = 0;
    gbQuietTicks = -1;
    SIOctr = 0;
    deferredPasses = 0;
}
