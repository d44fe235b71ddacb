// Shared set-up for the GBA main loop, I/O, timer and DMA tests: a machine at rest with small
// memories and a recording line composer.
#pragma once
#include <cstring>
#include <vector>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bus.h"
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/gba/render/render.h"
#include "core/gba/scheduler.h"
#include "core/sound/sound.h"
#include "core/system.h"

namespace gbatest {

inline u8 ioMem[0x400];
inline u8 oam[0x400];
inline u8 oamShadow[0x400];
inline u8 pix[156168];
inline u8 bios[0x4000];
// The memories that transfers and bus accesses reach. The cartridge buffer spans the whole bus as the
// loader's does (untouched pages cost nothing); the image in it is the first 64 KiB.
inline u8 workRAM[0x40000];
inline u8 internalRAM[0x8000];
inline u8 paletteRAM[0x400];
inline u8 vram[0x20000];
inline u8 rom[0x8000000];
constexpr u32 kRomImageSize = 0x10000;

// Every renderLine call: the line, the cycle position (sum of event passes) and the active layers.
struct RenderCall {
    int vcount;
    int soundTicks;
    int32_t layers;
};
inline std::vector<RenderCall> renderCalls;

// Writes a line whose colour is (VCOUNT << 4) | x & 15, plus 0x8 in bit 12 when BG1 is active, so
// the splice's pieces can be told apart.
inline void recordingComposer() {
    renderCalls.push_back({VCOUNT, soundTicks, coreOptions.activeLayerMask});
    const u32 bg1 = (coreOptions.activeLayerMask & 0x200) ? 0x1000 : 0;
    for (int x = 0; x < 240; ++x)
        g_lineMix[x] = u32(VCOUNT << 4) | u32(x & 15) | bg1;
}

inline u16 io16(u32 offset) {
    return u16(ioMem[offset] | (ioMem[offset + 1] << 8));
}

// The post-BIOS start: line 126, 208 cycles to the end of its drawing period, CPU in ARM state with
// IRQs enabled, nothing pending.
inline void resetMachine() {
    std::memset(ioMem, 0, sizeof ioMem);
    std::memset(oam, 0, sizeof oam);
    std::memset(oamShadow, 0, sizeof oamShadow);
    std::memset(pix, 0, sizeof pix);
    std::memset(bios, 0, sizeof bios);
    g_ioMem = ioMem;
    g_oam = oam;
    g_oamShadow = oamShadow;
    g_pix = pix;
    g_bios = bios;
    std::memset(workRAM, 0, sizeof workRAM);
    std::memset(internalRAM, 0, sizeof internalRAM);
    std::memset(paletteRAM, 0, sizeof paletteRAM);
    std::memset(vram, 0, sizeof vram);
    std::memset(rom, 0, kRomImageSize);
    g_workRAM = workRAM;
    g_internalRAM = internalRAM;
    g_paletteRAM = paletteRAM;
    g_vram = vram;
    g_rom = rom;
    romSize = int(kRomImageSize); // bus reads past it see the address pattern
    for (MapEntry &e : map)
        e = {dummyAddress, 0};
    map[0] = {bios, 0x3FFF};
    map[2] = {workRAM, 0x3FFFF};
    map[3] = {internalRAM, 0x7FFF};
    map[4] = {ioMem, 0x3FF};
    map[5] = {paletteRAM, 0x3FF};
    map[6] = {vram, 0x1FFFF};
    map[7] = {oam, 0x3FF};
    for (int r : {0x08, 0x09, 0x0A, 0x0C})
        map[r] = {rom, 0x1FFFFFF};
    gbaScheduler::Reset();
    cpuTotalTicks = cpuNextEvent = SWITicks = holdType = 0;
    cpuAbsCycleSet(0);
    holdState = stopState = 0;
    IRQTicks = 0;
    cpuBreakLoop = 0;
    gbaFrameEnded = 0;
    joy = 0;
    g_eventBatchOvershoot = 0;
    cpuDmaTicksToUpdate = 0;
    irqDelayMatured = 0;
    IRQRecentTicks = 0;
    pendingWakeCharge = 0;
    soundTicks = 0;
    SOUND_CLOCK_TICKS = 280896;
    lcdTicks = 208;
    lcdNextEventAbsCycle = 208;
    DISPCNT = 0x80;
    BG0CNT = BG1CNT = BG2CNT = BG3CNT = 0;
    DISPSTAT = 0;
    VCOUNT = 126;
    WIN0V = WIN1V = 0;
    winYActive0 = winYActive1 = false;
    IE = IF = IME = 0;
    P1 = 0x3FF;
    frameCount = 0;
    g_count = 0;
    layerEnableDelay = 0;
    pendingBgGlitchBits = 0;
    pendingBgGlitchVCount = -1;
    pendingBgGlitchSpliceCol = 0;
    hblankIrqRaiseVCount = -1;
    hblankIrqRaiseAbsCycle = -1;
    lastHblankPollCycle = -1;
    lastBgDisableVCount = -100;
    bgFetchMask = 0;
    systemColorDepth = 16;
    coreOptions = CoreOptions{};
    chooseBiosTimings();
    coreOptions.cheatsActive = 0;
    coreOptions.activeLayerMask = 0; // DISPCNT & userLayerMask after the reset
    mastercode = 0;
    timer0On = timer1On = timer2On = timer3On = 0;
    timer0Reload = timer1Reload = timer2Reload = timer3Reload = 0;
    timer0ClockReload = timer1ClockReload = timer2ClockReload = timer3ClockReload = 0;
    timer0Ticks = timer1Ticks = timer2Ticks = timer3Ticks = 0;
    timer0Value = timer1Value = timer2Value = timer3Value = 0;
    TM0D = TM1D = TM2D = TM3D = TM0CNT = TM1CNT = TM2CNT = TM3CNT = 0;
    for (int n = 0; n < 4; ++n) {
        timerEnableAbsCycle[n] = timerDisableAbsCycle[n] = 0;
        timerReloadAtEnable[n] = 0;
        cpuDmaLatchData[n] = 0;
    }
    timerOnOffDelay = 0;
    timerPeriod1Armed = 0;
    DM0CNT_H = DM1CNT_H = DM2CNT_H = DM3CNT_H = 0;
    DM0CNT_L = DM1CNT_L = DM2CNT_L = DM3CNT_L = 0;
    dma0Count = dma1Count = dma2Count = dma3Count = 0;
    cpuDmaRunning = 0;
    g_dmaEventTriggered = 0;
    cpuDmaBusValue = 0;
    g_dmaBrokeBurst = g_dmaBreakSkipOne = 0;
    armState = 1;
    armIrqEnable = 1;
    armNextPC = 0x08000000;
    std::memset(reg, 0, sizeof reg);
    reg[15] = 0x08000004;
    renderLine = recordingComposer;
    renderCalls.clear();
}

} // namespace gbatest
