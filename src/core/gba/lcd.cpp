// GBA LCD timing: the four line transitions, V-count match, VBlank duties, line output into the frame
// buffer, the mid-line BG-enable splice and the frame end.
#include <algorithm>
#include <bit>
#include <cstring>
#include "core/core_options.h"
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/gba/scheduler.h"
#include "core/gba/render/render.h"
#include "core/sound/sound.h"
#include "core/system.h"

constexpr int kDrawCycles = 1008;
constexpr int kHblankCycles = 224;
constexpr u16 kLastVisibleLine = 159;
constexpr u16 kLinesPerFrame = 228;

// Power-on value for the start without the BIOS intro; the reset sets it again.
int32_t lcdTicks = 208;
int64_t lcdNextEventAbsCycle = 208;
int32_t bgFetchMask;
int32_t layerEnableDelay;
int32_t pendingBgGlitchBits, pendingBgGlitchVCount = -1, pendingBgGlitchSpliceCol;
int32_t hblankIrqRaiseVCount = -1;
int64_t hblankIrqRaiseAbsCycle = -1;
int64_t g_hdmaActAbs = -1;
int32_t frameCount;
uint32_t lastTime;
u32 g_count;

namespace {
bool capture, capturePrevious;
int captureNumber;
u32 backdropSnapshot[240];
u32 line0Snapshot[240], line1Snapshot[240], line2Snapshot[240], line3Snapshot[240];
u32 prevLineRender[240];

void setDispstat(u16 v) {
    DISPSTAT = v;
    ioWrite16(0x004, v);
}
void setVcount(u16 v) {
    VCOUNT = v;
    ioWrite16(0x006, v);
}

void windowVerticalUpdate() {
    const u16 winV[2] = {WIN0V, WIN1V};
    bool *active[2] = {&winYActive0, &winYActive1};
    for (int n = 0; n < 2; ++n) {
        const unsigned top = winV[n] >> 8, bottom = winV[n] & 0xFF;
        if (VCOUNT == top || VCOUNT == bottom) *active[n] = VCOUNT != bottom;
    }
}

// Which background fetches the line makes; the VRAM stall model matches it against its slot table.
void rebuildFetchMask() {
    bgFetchMask = 0;
    const unsigned mode = dispcntMode(DISPCNT);
    if (dispcntForcedBlank(DISPCNT) || mode > 5) return;
    const u16 bgcnt[4] = {BG0CNT, BG1CNT, BG2CNT, BG3CNT};
    auto textBg = [&](int n) {
        if (!(DISPCNT & (0x100 << n))) return;
        const int bit = 0x10 << n;
        bgFetchMask |= (bgcnt[n] & 0x80) ? bit : (bit | (1 << n));
    };
    switch (mode) {
    case 0:
        for (int n = 0; n < 4; ++n)
            textBg(n);
        break;
    case 1:
        textBg(0);
        textBg(1);
        if (DISPCNT & 0x400) bgFetchMask |= 0x100;
        break;
    case 2:
        if (DISPCNT & 0x400) bgFetchMask |= 0x100;
        if (DISPCNT & 0x800) bgFetchMask |= 0x200;
        break;
    default:
        if (DISPCNT & 0x400) bgFetchMask |= 0x400;
        break;
    }
}

// The colour-map index of column x: the low half of its g_lineMix word. On a little-endian host that
// half is read straight from memory, which folds the load and the masking into one instruction.
inline u32 mixIndex(int x) {
    if constexpr (std::endian::native == std::endian::little) {
        u16 v;
        std::memcpy(&v, reinterpret_cast<const u8 *>(g_lineMix) + 4 * x, 2);
        return v;
    } else {
        return g_lineMix[x] & 0xFFFF;
    }
}

// Unrolled by eight: the table look-up leaves little else per pixel, so the loop's own count and branch
// would otherwise be a third of the work.
template <typename Out, typename Map> void convertLine(u8 *dst, const Map *map) {
#pragma GCC unroll 8
    for (int x = 0; x < 240; ++x) {
        const Out c = Out(map[mixIndex(x)]);
        std::memcpy(dst + sizeof(Out) * size_t(x), &c, sizeof(Out));
    }
}

void outputLine() {
    if (!g_pix || VCOUNT > kLastVisibleLine) return;
    const unsigned v = VCOUNT;
    if (v == 0) systemPixOverwriting(); // a finished picture not yet handed over is still in g_pix
    switch (systemColorDepth) {
    case 8: convertLine<u8>(g_pix + 240 * v, systemColorMap8); break;
    case 16: convertLine<u16>(g_pix + 480 * v, systemColorMap16); break;
    case 24: {
        // The 24-bit layout starts one line lower than the others; 241 x 162 x 4 bytes leave room.
        u8 *dst = g_pix + 720 * (v + 1);
        for (int x = 0; x < 240; ++x) {
            const u32 c = systemColorMap32[mixIndex(x)];
            dst[3 * x] = u8(c);
            dst[3 * x + 1] = u8(c >> 8);
            dst[3 * x + 2] = u8(c >> 16);
        }
        break;
    }
    case 32: convertLine<u32>(g_pix + 960 * v, systemColorMap32); break;
    default: break;
    }
}

// A BG switched on just after the previous line's HBlank shows on this line only from pixel 8, with
// the previous line's leftmost pixels in front: the hardware had already fetched them without it.
void bgEnableSplice() {
    if (pendingBgGlitchBits == 0 || VCOUNT != pendingBgGlitchVCount) return;
    const int col = std::max(0, pendingBgGlitchSpliceCol);
    if (col <= 239) {
        std::memcpy(backdropSnapshot, g_lineMix, sizeof(u32) * size_t(col));
        std::memcpy(line0Snapshot, g_line0, sizeof line0Snapshot);
        std::memcpy(line1Snapshot, g_line1, sizeof line1Snapshot);
        std::memcpy(line2Snapshot, g_line2, sizeof line2Snapshot);
        std::memcpy(line3Snapshot, g_line3, sizeof line3Snapshot);
        const u16 line = VCOUNT;
        const int32_t savedMask = coreOptions.activeLayerMask;
        VCOUNT = line ? u16(line - 1) : 0;
        coreOptions.activeLayerMask |= coreOptions.userLayerMask & pendingBgGlitchBits;
        renderLine();
        std::memcpy(prevLineRender, g_lineMix, sizeof prevLineRender);
        VCOUNT = line;
        renderLine();
        coreOptions.activeLayerMask = savedMask;
        std::memcpy(g_line0, line0Snapshot, sizeof line0Snapshot);
        std::memcpy(g_line1, line1Snapshot, sizeof line1Snapshot);
        std::memcpy(g_line2, line2Snapshot, sizeof line2Snapshot);
        std::memcpy(g_line3, line3Snapshot, sizeof line3Snapshot);
        std::memcpy(g_lineMix, backdropSnapshot, sizeof(u32) * size_t(col));
        for (int x = col; x < 8; ++x)
            g_lineMix[x] = prevLineRender[x - col];
    }
    pendingBgGlitchVCount = -1;
    pendingBgGlitchBits = 0;
}

void scheduleHblankIrq() {
    gbaScheduler::Schedule(HblankIrq, 1);
    hblankIrqRaiseVCount = VCOUNT;
    hblankIrqRaiseAbsCycle = int64_t(cpuAbsCycleNow()) + 1;
}

void frameEnd(int frameSkipLimit) {
    ++g_count;
    systemFrame();
    if (g_count % 10 == 0) {
        system10Frames();
        if (g_count == 60) {
            const u32 clock = systemGetClock();
            systemShowSpeed(clock == lastTime ? 0 : int(100000u / (clock - lastTime)));
            g_count = 0;
            lastTime = clock;
        }
    }
    if (coreOptions.cheatsActive && mastercode == 0) {
        const int extra = cheatsCheckKeys(u32(P1 ^ 0x3FF), joy >> 10);
        if (extra > 0) loopOvershootLeft += extra;
    }
    capture = (joy >> 11) & 1;
    coreOptions.speedupActive = (joy >> 10) & 1;
    if (capture && !capturePrevious) systemScreenCapture(++captureNumber);
    capturePrevious = capture;
    soundReadNR52();
    if (frameCount < frameSkipLimit) {
        ++frameCount;
        systemSendScreen();
    } else {
        systemDrawScreen();
        frameCount = 0;
    }
    if (systemPauseOnFrame()) loopBudget = 0;
    cpuBreakLoop = true;
    gbaFrameEnded = true;
}

// The drawing period of a visible line ends: the line is drawn and HBlank starts.
void endOfDrawing() {
    const int limit = (joy & 0x400) ? 9 : systemFrameSkip;
    if (frameCount >= limit) {
        renderLine();
        bgEnableSplice();
        outputLine();
    }
    // Sprites of the next line see OAM as it stood at this HBlank start, drawn or not.
    if (g_oamShadow && g_oam) std::memcpy(g_oamShadow, g_oam, 0x400);
    setDispstat(DISPSTAT | 2);
    bgFetchMask = 0;
    lcdTicks += kHblankCycles;
    if (VCOUNT <= kLastVisibleLine) {
        // HBlank DMA starts 2 cycles into HBlank, or at once when the CPU already ran past that.
        g_hdmaActAbs = int64_t(cpuAbsCycleNow()) - g_eventBatchOvershoot + 2;
        gbaScheduler::Schedule(HblankDma, std::max(0, 2 - g_eventBatchOvershoot));
    }
    if (DISPSTAT & 0x10) scheduleHblankIrq();
    if (VCOUNT == kLastVisibleLine) frameEnd(limit);
}

void startVblank() {
    P1 = u16(0x3FF & ~joy);
    ioWrite16(0x130, P1);
    systemUpdateMotionSensor();
    // In STOP the keypad interrupt is tested whatever KEYCNT's enable says: it is the way out.
    const u16 keycnt = ioRead16(0x132);
    if (stopState || (keycnt & 0x4000)) {
        const u16 pressed = u16(0x3FF & ~P1);
        const bool hit = (keycnt & 0x8000) ? (keycnt & 0x3FF) == pressed : (keycnt & pressed) != 0;
        if (hit) raiseInterrupt(0x1000, 0);
    }
    setDispstat(u16((DISPSTAT | 1) & ~2));
    if (DISPSTAT & 0x08) raiseInterrupt(0x01, 0);
    CPUCheckDMA(1, 15);
    CPUCompareVCOUNT();
}

// HBlank of a visible line ends: the next line starts, or VBlank at line 160.
void endOfVisibleHblank() {
    setVcount(u16(VCOUNT + 1));
    windowVerticalUpdate();
    setDispstat(DISPSTAT & ~2);
    lcdTicks += kDrawCycles;
    if (VCOUNT <= kLastVisibleLine) {
        rebuildFetchMask();
        CPUCompareVCOUNT();
    } else {
        // Only line 160 arrives here normally; a damaged state with a later line starts VBlank too,
        // so the frame still wraps at line 228.
        startVblank();
    }
}

void wrapToLineZero() {
    setDispstat(DISPSTAT & ~3);
    setVcount(0);
    const u16 winV[2] = {WIN0V, WIN1V};
    bool *active[2] = {&winYActive0, &winYActive1};
    for (int n = 0; n < 2; ++n) {
        const unsigned top = winV[n] >> 8, bottom = winV[n] & 0xFF;
        if (top == 0 || bottom == 0) *active[n] = bottom != 0;
    }
    if (DISPSTAT >> 8) {
        setDispstat(DISPSTAT & ~7);
    } else {
        setDispstat(DISPSTAT | 4);
        if (DISPSTAT & 0x20) raiseInterrupt(0x04, 0);
    }
    layerDelayStep();
    gfxNewFrame();
}

// HBlank of a VBlank line ends: the next VBlank line starts, or line 0 after line 227.
void endOfVblankHblank() {
    lcdTicks += kDrawCycles;
    setVcount(u16(VCOUNT + 1));
    if (VCOUNT < kLinesPerFrame) windowVerticalUpdate();
    setDispstat(DISPSTAT & ~2);
    // Compared before the wrap, so an LYC of 228 matches here.
    CPUCompareVCOUNT();
    if (VCOUNT >= kLinesPerFrame) wrapToLineZero();
}
} // namespace

void lcdRebuildFetchMask() {
    bgFetchMask = 0;
    if ((DISPSTAT & 3) == 0 && VCOUNT <= kLastVisibleLine) rebuildFetchMask();
}

void layerDelayStep() {
    if (layerEnableDelay > 0 && --layerEnableDelay == 1)
        coreOptions.activeLayerMask = coreOptions.userLayerMask & DISPCNT;
}

void CPUCompareVCOUNT() {
    if (VCOUNT == (DISPSTAT >> 8)) {
        setDispstat(DISPSTAT | 4);
        if (DISPSTAT & 0x20) raiseInterrupt(0x04, 0);
    } else {
        setDispstat(DISPSTAT & ~4);
    }
    layerDelayStep();
}

// DISPSTAT's HBlank and VBlank flags (bits 1-0) tell which of the line's four phases is ending.
void lcdTransition() {
    switch (DISPSTAT & 3) {
    case 0: endOfDrawing(); break;
    case 2: endOfVisibleHblank(); break;
    case 1: // HBlank starts on a VBlank line; nothing is drawn, copied or transferred.
        lcdTicks += kHblankCycles;
        setDispstat(DISPSTAT | 2);
        bgFetchMask = 0;
        if (DISPSTAT & 0x10) scheduleHblankIrq();
        break;
    default: endOfVblankHblank(); break;
    }
}
