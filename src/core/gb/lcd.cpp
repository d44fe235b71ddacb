// Game Boy LCD timing: the mode sequence of each line in an immediate and a delayed copy, LY and its
// compare, the STAT interrupt line, VBlank, the pixel-transfer length, the OAM latch and the frame end.
#include <algorithm>
#include <cstring>
#include <utility>
#include "core/core_options.h"
#include "core/gb/cpu/cpu.h"
#include "core/gb/machine_internal.h"
#include "core/system.h"

int32_t gbLcdMode = 1;
int32_t gbLcdTicks = 0;
int32_t gbLcdModeDelayed = 1;
int32_t gbLcdTicksDelayed = 1;
int32_t gbLcdLYIncrementTicks = 0;
int32_t gbLcdLYIncrementTicksDelayed = 1;
u8 gbLCDChangeHappened = 0;
u8 gbLYChangeHappened = 0;
int32_t gbLine99Ticks = 1;
int32_t gbInt48Signal = 0;
bool gbVblankEndOamIrqPending = false;
u8 gbScreenOn = 0;
int32_t gbScreenTicks = 0;
int32_t gbWhiteScreen = 0;
bool gbPictureWhite = false;
int32_t gbScxMode3Extra = 0;
int32_t gbScxMode3ExtraDelayed = 0;
u8 gbSpritesTicks[300] = {};

// The sprite selection and the window charge their stalls in dots (6 to 11 a sprite) along the line, where
// the renderer places its fetches; the line itself runs on in whole ticks of 4 dots, 2 in double speed.
int32_t gbSpriteStallTicks() {
    return gbSpritesTicks[299] >> (gbSpeed ? 1 : 2);
}
u8 gbSCYLine[300], gbSCXLine[300], gbLcdcLine[300], gbBgpLine[300], gbObp0Line[300], gbObp1Line[300];
u8 gbOAMLatch[160] = {};
int32_t gbWindowLine = -1;
u8 oldRegister_WY = 146;
int32_t inUseRegister_WY = 0;
bool gbLcdOnGlitchMode0 = false;
int32_t gbFrameCount = 0;
u32 gbLastTime = 0;
int32_t gbFrameSkipCount = 0;
u8 gbCapture = 0, gbCapturePrevious = 0;
int32_t gbCaptureNumber = 0;
u64 gbLcdIfRaisedAt[2] = {};

namespace {

constexpr int kLine = 300; // entries of a line log; entry 299 is the line's final value

// The first lines of the frame as they went out, and how many of them this frame has drawn in order.
u16 keptLines[kGbKeptLines][160];
int32_t keptCount = 0;

void keepLine() {
    const int ly = register_LY;
    if (ly >= kGbKeptLines) return;
    if (ly == 0)
        keptCount = 0;
    else if (keptCount != ly)
        return;
    std::copy_n(gbLineMix, 160, keptLines[ly]);
    keptCount = ly + 1;
}

// The tick at which the event being handled fell due; a pass can run past it.
u64 eventCycle = 0;
bool vblankStatPending = false;

// The HBlank and VBlank requests land late in their machine cycle, after a read of IF in that cycle.
void requestLcdInterrupt(u8 bit, bool late = false) {
    register_IF |= bit;
    if (late) gbLcdIfRaisedAt[bit >> 1] = eventCycle + 1;
}

bool halted() {
    return IFF & GB_IFF_HALTED;
}
bool lcdOn() {
    return register_LCDC & 0x80;
}

void mirrorStatAndIf() {
    gbMemory[0xFF41] = register_STAT;
    gbMemory[0xFF0F] = register_IF;
}

// Raises the STAT interrupt. A waking raise lets a halted CGB see it a pass late; "always" does so
// whether halted or not.
enum : unsigned { kWake = 1, kWakeAlways = 2, kLaunched = 4, kLate = 8 };
void raiseStat(unsigned how) {
    requestLcdInterrupt(2, how & kLate);
    if (gbHardwareIsCgbType() && ((how & kWakeAlways) || ((how & kWake) && halted()))) gbInterruptWait = 1;
    if (how & kLaunched) gbInterruptLaunched |= 2;
}

// The fetcher drops SCX & 7 pixels at the start of the line. The line's pixel clock runs two dots behind
// the CPU's machine cycles, so in whole ticks the HBlank edge moves by one for 3-6 dropped pixels and by
// two for 7; on the first line after the LCD is switched on the two clocks are in step (1-4 and 5-7).
int32_t scxExtra() {
    const int32_t extra = ((register_SCX & 7) + (gbLcdOnGlitchMode0 ? 3 : 1)) / 4;
    return gbSpeed ? 2 * extra : extra;
}

int32_t skipLimit() {
    return (gbJoymask[0] & 0x400) ? 9 : systemFrameSkip;
}

// The increment after LY 153 comes after a few ticks, the one after LY 0 a line later less those.
int32_t lyPeriod(int32_t mode) {
    if (mode == 1) {
        if (register_LY == 153) return gbLine99Ticks;
        if (register_LY == 0) return 2 * GBLY_INCREMENT_CLOCK_TICKS - gbLine99Ticks;
    }
    return GBLY_INCREMENT_CLOCK_TICKS;
}

void fillLine(u16 colour) {
    std::fill_n(gbLineMix, 160, colour);
    if (gbLineBuffer) std::fill_n(gbLineBuffer, 160, u16(0));
}

// The line at LY goes out: drawn, or black while the screen is blanked, then written to the frame.
void drawLineOut() {
    gbPictureWhite = false;
    if (gbBlackScreen) {
        fillLine(gbCgbMode ? 0 : u16(gbPalette[3] & 0x7FFF));
    } else {
        gbRenderLine();
        gbDrawSprites(true);
    }
    keepLine();
    gbDrawLine();
}

void presentFrame() {
    if (gbSgbMask == 0) {
        if (gbBorderShown || gbBorderOn) gbSgbRenderBorder();
        if (gbSgbMode) gbSgbKeepScreen();
        systemDrawScreen();
        if (systemPauseOnFrame()) gbEmulateBudget = 0;
    }
}

void countFrame() {
    ++gbFrameCount;
    systemFrame();
    if (gbFrameCount % 10 == 0) system10Frames();
    if (gbFrameCount > 59) {
        const u32 t = systemGetClock();
        systemShowSpeed(t == gbLastTime ? 0 : int(100000u / (t - gbLastTime)));
        gbFrameCount = 0;
        gbLastTime = t;
    }
}

void frameEnd() {
    countFrame();
    if (gbJoymask[0] & 0xFF) {
        register_IF |= 0x10;
        gbMemory[0xFF0F] = register_IF;
    }
    gbCapture = (gbJoymask[0] >> 11) & 1;
    coreOptions.speedupActive = gbJoymask[0] & 0x400;
    if (gbCapture && !gbCapturePrevious) systemScreenCapture(++gbCaptureNumber);
    gbCapturePrevious = gbCapture;
    if (gbFrameSkipCount < skipLimit()) {
        ++gbFrameSkipCount;
        systemSendScreen();
    } else {
        presentFrame();
        gbFrameSkipCount = 0;
    }
    gbFrameDone = true;
}

void immediateLy() {
    register_LY = u8((register_LY + 1) % 154);
    gbMemory[0xFF44] = register_LY;
    gbLYChangeHappened = 1;
    if (gbHardwareIsDmgType()) register_STAT &= u8(~4);
    if (register_LY == 145 && lcdOn()) gbScreenOn = 1;
    gbLcdLYIncrementTicks += lyPeriod(gbLcdMode);
    // A halted DMG sees the compare at once: its delayed handling is done here.
    if (gbHardwareIsDmgType() && halted() && register_LY == register_LYC && register_LY != 0 &&
        (register_STAT & 0x40)) {
        gbInt48Signal &= ~9;
        if (lcdOn()) {
            register_STAT |= 4;
            if (gbInt48Signal == 0) requestLcdInterrupt(2);
            gbInt48Signal |= 8;
        }
        gbLYChangeHappened = 0;
        mirrorStatAndIf();
        gbLcdLYIncrementTicksDelayed += GBLY_INCREMENT_CLOCK_TICKS - gbLine99Ticks + 1;
    }
}

void latchOam() {
    if (gbOamDmaCopyPending) {
        gbOamDmaCopyPending = false;
        std::memcpy(gbMemory + 0xFE00, gbOamDmaStaging, 160);
    }
    std::memcpy(gbOAMLatch, gbMemory + 0xFE00, 160);
    const u64 now = gbCycleCounter - u64(int64_t(gbMemAccessCycleAdj));
    if (now >= gbOamDmaBlockFrom && now < gbOamDmaBlockUntil) {
        // The scan reads two entries a tick; those read while the DMA holds the bus come back as 0xFF.
        for (u64 k = 0; k < 20; ++k)
            if (gbCycleCounter + k < gbOamDmaBlockUntil) std::memset(gbOAMLatch + 8 * k, 0xFF, 8);
    }
}

void windowPenalty() {
    const bool bgOn = (register_LCDC & 1) || (gbCgbMode && !(gbMemory[0xFF6C] & 1));
    if (!(register_LCDC & 0x20) || !bgOn || gbWindowLine == -2) return;
    int32_t w = gbWindowLine;
    if (w == -1 || w > 144) {
        if (oldRegister_WY > register_LY) return;
        if (oldRegister_WY < register_LY) w = 146;
    } else if (inUseRegister_WY > register_LY) {
        return;
    }
    // Only the line's total: the renderer places the stall at the column where the window really starts.
    const int x = std::max<int>(register_WX, 7) - 7;
    if (w < 144 && x <= 159) gbSpritesTicks[kLine - 1] = u8(gbSpritesTicks[kLine - 1] + (gbSpeed ? 6 : 4));
}

void immediateMode() {
    gbLCDChangeHappened = 1;
    switch (gbLcdMode) {
    case 0:
        if (register_LY == 144) {
            if (gbHardwareIsDmgType()) requestLcdInterrupt(1, true);
            gbInt48Signal &= ~6;
            if ((register_STAT & 0x10) || (gbHardwareIsDmgType() && (register_STAT & 0x20))) {
                if (!(gbInt48Signal & 1) && !(gbHardwareIsDmgType() && (gbInt48Signal & 8))) {
                    // The DMG's VBlank status source reaches the interrupt line a tick after VBlank itself.
                    if (gbHardwareIsDmgType() && (register_STAT & 0x10) && !halted())
                        vblankStatPending = true;
                    else
                        raiseStat(kLaunched | kWakeAlways | kLate);
                }
                // The DMG's OAM-scan source only pulses at the start of line 144; the line stays high
                // through VBlank for the VBlank source alone, so the scan of line 0 raises its interrupt.
                if (register_STAT & 0x10) gbInt48Signal |= 2;
            }
            gbInt48Signal &= ~1;
            gbLcdMode = 1;
            gbLcdTicks += GBLCD_MODE_1_CLOCK_TICKS;
        } else {
            gbLcdMode = 2;
            gbLcdTicks += GBLCD_MODE_2_CLOCK_TICKS;
            gbInt48Signal &= ~6;
            if (register_STAT & 0x20) {
                if (gbInt48Signal == 0) raiseStat(kLaunched | kWake);
                gbInt48Signal |= 4;
            }
            gbInt48Signal &= ~1;
        }
        break;
    case 1:
        gbInt48Signal &= ~5;
        if ((register_STAT & 0x20) && gbInt48Signal == 0) {
            if (gbHardwareIsDmgType())
                gbVblankEndOamIrqPending = true;
            else
                raiseStat(kLaunched | kWake);
        }
        if (register_STAT & 0x20) gbInt48Signal |= 4;
        gbInt48Signal &= ~2;
        gbLcdMode = 2;
        register_LY = 0;
        gbMemory[0xFF44] = 0;
        gbLcdTicks += GBLCD_MODE_2_CLOCK_TICKS;
        break;
    case 2:
        latchOam();
        // The fetcher stalls for sprites and the window whether or not the frame will be shown.
        if (lcdOn()) {
            gbDrawSprites(false);
            windowPenalty();
        }
        gbInt48Signal &= ~7;
        gbScxMode3Extra = scxExtra();
        gbLcdMode = 3;
        gbLcdTicks += GBLCD_MODE_3_CLOCK_TICKS + gbSpriteStallTicks() + gbScxMode3Extra;
        break;
    default:
        gbInt48Signal &= ~7;
        if (register_STAT & 0x08) {
            if (!(gbInt48Signal & 8)) raiseStat(kWake | kLate);
            gbInt48Signal |= 1;
        }
        gbLcdMode = 0;
        gbLcdTicks += GBLCD_MODE_0_CLOCK_TICKS - gbSpriteStallTicks() - gbScxMode3Extra;
        if (gbHdmaOn && (!halted() || (register_IE & register_IF & 0x1F))) gbDoHdma();
        break;
    }
}

void delayedMode() {
    gbLCDChangeHappened = 0;
    switch (gbLcdModeDelayed) {
    case 0:
        // Only a log written partway through the last line needs its latest value spread again. The sprite
        // stalls are filled afresh by the penalty pass before the line is drawn.
        if (gbLineLogsSplit) {
            for (const auto &[log, split] :
                 {std::pair{gbSCYLine, kGbLogScy}, std::pair{gbSCXLine, kGbLogScx},
                  std::pair{gbLcdcLine, kGbLogLcdc}, std::pair{gbBgpLine, kGbLogBgp},
                  std::pair{gbObp0Line, kGbLogObp0}, std::pair{gbObp1Line, kGbLogObp1}})
                if (gbLineLogsSplit & split) std::fill_n(log, kLine - 1, log[kLine - 1]);
            gbLineLogsSplit = 0;
        }
        if (gbWindowLine < 0) oldRegister_WY = register_WY;
        if (register_LY == 144) {
            if (lcdOn() && gbHardwareIsCgbType()) {
                requestLcdInterrupt(1);
                gbInterruptLaunched |= 1;
            }
            if (vblankStatPending) {
                vblankStatPending = false;
                raiseStat(kLaunched | kWakeAlways);
            }
            gbLcdModeDelayed = 1;
            gbLcdTicksDelayed += GBLCD_MODE_1_CLOCK_TICKS;
            frameEnd();
        } else {
            gbLcdModeDelayed = 2;
            gbInt48Signal &= ~3;
            gbLcdTicksDelayed += GBLCD_MODE_2_CLOCK_TICKS;
        }
        break;
    case 1:
        if (gbVblankEndOamIrqPending) {
            gbVblankEndOamIrqPending = false;
            requestLcdInterrupt(2);
            gbInterruptLaunched |= 2;
        }
        oldRegister_WY = register_WY;
        gbWindowLine = -1;
        gbLcdModeDelayed = 2;
        gbLcdTicksDelayed += GBLCD_MODE_2_CLOCK_TICKS;
        break;
    case 2:
        gbScxMode3ExtraDelayed = scxExtra();
        gbLcdOnGlitchMode0 = false;
        gbLcdModeDelayed = 3;
        gbLcdTicksDelayed += GBLCD_MODE_3_CLOCK_TICKS + gbSpriteStallTicks() + gbScxMode3ExtraDelayed;
        break;
    default:
        if (register_LY < 144 && lcdOn() && gbScreenOn && gbSgbMask == 0 && gbFrameSkipCount >= skipLimit())
            drawLineOut();
        gbLcdModeDelayed = 0;
        gbLcdTicksDelayed += GBLCD_MODE_0_CLOCK_TICKS - gbSpriteStallTicks() - gbScxMode3ExtraDelayed;
        break;
    }
}

void delayedLy() {
    gbLYChangeHappened = 0;
    if (gbLcdMode == 1 || register_LY != 0) {
        gbInt48Signal &= ~8;
        if (lcdOn()) {
            if (register_LY == register_LYC) {
                register_STAT |= 4;
                if (register_STAT & 0x40) {
                    const bool wasFree = gbInt48Signal == 0;
                    if (wasFree) raiseStat(kWake);
                    gbInt48Signal |= 8;
                    if (wasFree && (register_LY != 0 || !(gbHardware & 1))) gbInterruptLaunched |= 2;
                }
            } else {
                register_STAT &= u8(~4);
            }
        }
        if (register_LY == 0 && (gbHardware & (gbSpeed ? 8 : 2)) && gbLcdLYIncrementTicksDelayed == 0 &&
            (register_STAT & 0x44) == 0x44)
            gbInterruptWait = 1;
    }
    gbLcdLYIncrementTicksDelayed += lyPeriod(gbLcdModeDelayed);
    mirrorStatAndIf();
}

// The colour of a screen that shows nothing: the LCD off, or switched on without a line drawn yet.
u16 whiteColour() {
    return gbCgbMode ? u16(0x7FFF) : u16(gbPalette[0] & 0x7FFF);
}

void whiteLine(int line) {
    fillLine(whiteColour());
    register_LY = u8(line);
    gbDrawLine();
}

} // namespace

void gbLcdEvents(int32_t n) {
    gbLcdTicks -= n;
    gbLcdTicksDelayed -= n;
    gbLcdLYIncrementTicks -= n;
    gbLcdLYIncrementTicksDelayed -= n;
    for (;;) {
        bool any = false;
        if (gbLcdLYIncrementTicks < 1 && !gbLYChangeHappened) {
            eventCycle = gbCycleCounter + u64(int64_t(gbLcdLYIncrementTicks));
            immediateLy();
            any = true;
        }
        if (gbLcdTicks < 1 && !gbLCDChangeHappened) {
            eventCycle = gbCycleCounter + u64(int64_t(gbLcdTicks));
            immediateMode();
            any = true;
        }
        if (gbLCDChangeHappened && gbLcdTicksDelayed < 1) {
            eventCycle = gbCycleCounter + u64(int64_t(gbLcdTicksDelayed));
            delayedMode();
            any = true;
        }
        if (gbLYChangeHappened && gbLcdLYIncrementTicksDelayed < 1) {
            eventCycle = gbCycleCounter + u64(int64_t(gbLcdLYIncrementTicksDelayed));
            delayedLy();
            any = true;
        }
        if (!any) break;
    }
    gbMemory[0xFF0F] = register_IF;
    register_STAT = u8((register_STAT & 0xFC) | (gbLcdModeDelayed & 3));
    gbMemory[0xFF41] = register_STAT;
}

void gbLcdOffEvents(int32_t n) {
    vblankStatPending = false; // switched off before the request came through
    gbLcdLYIncrementTicks -= n;
    if (gbWhiteScreen == 0) {
        gbScreenTicks -= n;
        while (gbLcdLYIncrementTicks < 1) {
            gbLcdLYIncrementTicks += GBLY_INCREMENT_CLOCK_TICKS;
            register_LY = u8((register_LY + 1) % 154);
        }
        if (gbScreenTicks < 1) {
            // The old picture has faded: the whole screen turns white.
            const u8 ly = register_LY;
            for (int line = 0; line < 144; ++line)
                whiteLine(line);
            register_LY = ly;
            gbWhiteScreen = 1;
            gbPictureWhite = true;
            gbRunMayEndAtWhiteScreen((144 + 153 - ly) % 154 * GBLY_INCREMENT_CLOCK_TICKS +
                                     gbLcdLYIncrementTicks);
        }
        return;
    }
    while (gbLcdLYIncrementTicks < 1) {
        gbLcdLYIncrementTicks += GBLY_INCREMENT_CLOCK_TICKS;
        register_LY = u8((register_LY + 1) % 154);
        if (register_LY < 144) {
            const u8 ly = register_LY;
            whiteLine(ly);
            register_LY = ly;
        } else if (register_LY == 144 && systemFrameSkip == 0) {
            // Frames keep coming while the LCD is off.
            gbWhiteScreen = 2;
            presentFrame();
            countFrame();
            gbFrameDone = true;
        }
    }
}

void gbCompareLYToLYC() {
    if (!lcdOn()) return;
    if (register_LY == register_LYC) {
        register_STAT |= 4;
        if (register_STAT & 0x40) {
            if (gbInt48Signal == 0) {
                register_IF |= 2;
                if (gbHardwareIsCgbType() && halted()) gbInterruptWait = 1;
            }
            gbInt48Signal |= 8;
        }
    } else {
        register_STAT &= u8(~4);
        gbInt48Signal &= ~8;
    }
    mirrorStatAndIf();
}

namespace {

// The lines of the running frame that have gone out: a line goes out when its delayed mode 3 ends.
int linesSentSoFar() {
    if (!lcdOn() || !gbScreenOn || gbSgbMask != 0 || register_LY >= 144 || gbFrameSkipCount < skipLimit())
        return 0;
    return register_LY + (gbLcdModeDelayed == 0 ? 1 : 0);
}

} // namespace

int gbLcdKeptLines(u16 (*lines)[160]) {
    const int count = std::min<int>(linesSentSoFar(), keptCount);
    for (int line = 0; line < count; ++line)
        std::copy_n(keptLines[line], 160, lines[line]);
    return count;
}

void gbLcdRedrawFrameSoFar() {
    const int drawn = linesSentSoFar();
    if (drawn == 0) return;
    const u8 ly = register_LY, oldWy = oldRegister_WY, split = gbLineLogsSplit;
    const int32_t windowLine = gbWindowLine, inUseWy = inUseRegister_WY;
    u8 ticks[kLine], latch[160], obp[2][4], logs[6][kLine];
    u8 *const lineLogs[6] = {gbSCYLine, gbSCXLine, gbLcdcLine, gbBgpLine, gbObp0Line, gbObp1Line};
    std::memcpy(ticks, gbSpritesTicks, kLine);
    std::memcpy(latch, gbOAMLatch, 160);
    std::memcpy(obp[0], gbObp0, 4);
    std::memcpy(obp[1], gbObp1, 4);
    for (int i = 0; i < 6; ++i) {
        std::memcpy(logs[i], lineLogs[i], kLine);
        std::fill_n(lineLogs[i], kLine - 1, lineLogs[i][kLine - 1]);
    }
    gbLineLogsSplit = 0;
    // The frame's window state as its first line found it.
    gbWindowLine = -1;
    oldRegister_WY = register_WY;
    for (int line = 0; line < drawn; ++line) {
        register_LY = u8(line);
        std::memcpy(gbOAMLatch, gbMemory + 0xFE00, 160);
        gbDrawSprites(false);
        drawLineOut();
    }
    register_LY = ly;
    oldRegister_WY = oldWy;
    gbWindowLine = windowLine;
    inUseRegister_WY = inUseWy;
    std::memcpy(gbSpritesTicks, ticks, kLine);
    std::memcpy(gbOAMLatch, latch, 160);
    std::memcpy(gbObp0, obp[0], 4);
    std::memcpy(gbObp1, obp[1], 4);
    for (int i = 0; i < 6; ++i)
        std::memcpy(lineLogs[i], logs[i], kLine);
    gbRenderForgetLine();
    gbLineLogsSplit = split;
}

void gbLcdShowLoadedPicture() {
    if (gbPictureWhite) {
        // Nothing has been drawn since the switched-off screen turned white, and whatever the LCD does
        // now it has not drawn a line yet: the picture is the white screen.
        const u8 ly = register_LY;
        for (int line = 0; line < 144; ++line)
            whiteLine(line);
        register_LY = ly;
        return;
    }
    gbLcdRedrawFrameSoFar();
}

void gbLcdPutKeptLines(const u16 (*lines)[160], int count) {
    keptCount = std::clamp(count, 0, std::min<int>(linesSentSoFar(), kGbKeptLines));
    const u8 ly = register_LY;
    for (int line = 0; line < keptCount; ++line) {
        std::copy_n(lines[line], 160, keptLines[line]);
        std::copy_n(lines[line], 160, gbLineMix);
        register_LY = u8(line);
        gbDrawLine();
    }
    register_LY = ly;
}

bool gbLcdVblankStatPending() {
    return vblankStatPending;
}

void gbLcdSetVblankStatPending(bool pending) {
    vblankStatPending = pending;
}

void gbLcdClearInFlight() {
    gbLcdMode = 1;
    gbLcdTicks = 0;
    gbLcdModeDelayed = 1;
    gbLcdTicksDelayed = 1;
    gbLcdLYIncrementTicks = 0;
    gbLcdLYIncrementTicksDelayed = 1;
    gbLCDChangeHappened = gbLYChangeHappened = 0;
    gbLine99Ticks = 1;
    gbInt48Signal = 0;
    gbVblankEndOamIrqPending = false;
    gbScreenOn = 0;
    gbScreenTicks = gbWhiteScreen = 0;
    gbPictureWhite = false;
    keptCount = 0;
    gbScxMode3Extra = gbScxMode3ExtraDelayed = 0;
    for (u8 *log : {gbSpritesTicks, gbSCYLine, gbSCXLine, gbLcdcLine, gbBgpLine, gbObp0Line, gbObp1Line})
        std::fill_n(log, kLine, u8(0));
    std::fill_n(gbOAMLatch, 160, u8(0));
    gbWindowLine = -1;
    oldRegister_WY = 146;
    inUseRegister_WY = 0;
    gbLcdOnGlitchMode0 = false;
    gbFrameCount = 0;
    gbLastTime = 0;
    gbFrameSkipCount = 0;
    gbCapture = gbCapturePrevious = 0;
    gbCaptureNumber = 0;
    gbLcdIfRaisedAt[0] = gbLcdIfRaisedAt[1] = 0;
    eventCycle = 0;
    vblankStatPending = false;
    gbRenderForgetLine();
}

void gbDrawShownScreen(u8 *out, unsigned &width, unsigned &height) {
    if (gbSgbCopyFrozenScreen(out, width, height)) return;
    width = unsigned(gbBorderLineSkip);
    height = width == 256 ? 224 : 144;
    const size_t bytes = size_t(width) * height * size_t(systemColorDepth / 8);
    if (!g_pix) {
        std::memset(out, 0, bytes);
        return;
    }
    std::memcpy(out, g_pix, bytes);
    // A black or colour-0 mask, an LCD that is off or one switched on that has not drawn its first line
    // yet show no line of the game; g_pix keeps what the machine drew and will show again, so the fill is
    // drawn into the copy, by the same routines.
    if (gbSgbMask < 2 && lcdOn() && gbScreenOn) return;
    u8 *const pix = g_pix;
    g_pix = out;
    gbSgbFillScreen(gbSgbMask == 2 ? u16(0) : gbSgbMask == 3 ? gbPalette[0] : whiteColour());
    if (width == 256) gbSgbRenderBorder();
    g_pix = pix;
}
