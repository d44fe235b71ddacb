// GBA power-on reset: registers and I/O defaults of the three start paths, memory map, peripherals.
#include <cstring>
#include <initializer_list>
#include "core/core_options.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bus.h"
#include "core/gba/cart/cart.h"
#include "core/gba/machine_internal.h"
#include "core/gba/render/render.h"
#include "core/gba/scheduler.h"
#include "core/sound/sound.h"
#include "core/system.h"

namespace {

enum class StartPath { BiosBoot, PostBios, Multiboot };

StartPath chooseStartPath() {
    if (coreOptions.multibootImage) return StartPath::Multiboot;
    if (coreOptions.biosFileLoaded && !coreOptions.skipBiosIntro) return StartPath::BiosBoot;
    return StartPath::PostBios;
}

void resetIoRegisters(u16 vcount) {
    DISPCNT = 0x0080; // forced blank until the program sets up the display
    DISPSTAT = 0;
    VCOUNT = vcount;
    BG0CNT = BG1CNT = BG2CNT = BG3CNT = 0;
    BG0HOFS = BG0VOFS = BG1HOFS = BG1VOFS = BG2HOFS = BG2VOFS = BG3HOFS = BG3VOFS = 0;
    BG2PA = BG2PD = 0x0100; // identity affine matrices (1.0 in 8.8 fixed point)
    BG2PB = BG2PC = 0;
    BG2X_L = BG2X_H = BG2Y_L = BG2Y_H = 0;
    BG3PA = BG3PD = 0x0100;
    BG3PB = BG3PC = 0;
    BG3X_L = BG3X_H = BG3Y_L = BG3Y_H = 0;
    WIN0H = WIN1H = WIN0V = WIN1V = 0;
    WININ = WINOUT = 0;
    MOSAIC = 0;
    BLDMOD = COLEV = COLY = 0;
    for (u16 *r : {&DM0SAD_L, &DM0SAD_H, &DM0DAD_L, &DM0DAD_H, &DM0CNT_L, &DM0CNT_H, &DM1SAD_L, &DM1SAD_H,
                   &DM1DAD_L, &DM1DAD_H, &DM1CNT_L, &DM1CNT_H, &DM2SAD_L, &DM2SAD_H, &DM2DAD_L, &DM2DAD_H,
                   &DM2CNT_L, &DM2CNT_H, &DM3SAD_L, &DM3SAD_H, &DM3DAD_L, &DM3DAD_H, &DM3CNT_L, &DM3CNT_H})
        *r = 0;
    TM0D = TM0CNT = TM1D = TM1CNT = TM2D = TM2CNT = TM3D = TM3CNT = 0;
    P1 = 0x03FF; // no key pressed
    IE = IF = IME = 0;
}

void fillMap() {
    busStore32(dummyAddress, 0);
    for (MapEntry &e : map)
        e = {dummyAddress, 0};
    map[0x00] = {g_bios, 0x3FFF};
    map[0x02] = {g_workRAM, 0x3FFFF};
    map[0x03] = {g_internalRAM, 0x7FFF};
    map[0x04] = {g_ioMem, 0x3FF};
    map[0x05] = {g_paletteRAM, 0x3FF};
    map[0x06] = {g_vram, 0x1FFFF};
    map[0x07] = {g_oam, 0x3FF};
    // 0x0B stays unmapped: code run from the third ROM mirror's upper half fetches the dummy word.
    for (int r : {0x08, 0x09, 0x0A, 0x0C})
        map[r] = {g_rom, 0x1FFFFFF};
    map[0x0E] = {flashSaveMemory, 0xFFFF};
}

} // namespace

// Machine state that lives within one event batch, one instruction or one stretch of LCD and timer
// work: power-on and every state load start it as at a batch's end with nothing on its way, so nothing a
// previous game or session left acts on the run that follows.
void clearInFlightState() {
    gbaScheduler::Reset();
    SWITicks = 0;
    cpuTotalTicks = 0;
    cpuNextEvent = 0;
    loopOvershootLeft = 0;
    cpuDmaTicksToUpdate = 0;
    g_eventBatchOvershoot = 0;
    vramContentionCycles = 0;
    interpreterRecheck = 1; // the processor state may differ in set, hold or owed stalls
    pendingWakeCharge = 0;
    busPrefetchFrac = busPrefetchAccum = busPrefetchHalfwords = 0;
    g_dmaBrokeBurst = g_dmaBreakSkipOne = 0;
    g_dmaEventTriggered = 0;
    timerOnOffDelay = 0;
    timerPeriod1Armed = 0;
    IRQRecentTicks = 0;
    irqDelayMatured = 0;
    layerEnableDelay = 0;
    pendingBgGlitchBits = 0;
    pendingBgGlitchVCount = -1;
    pendingBgGlitchSpliceCol = 0;
    lastBgDisableVCount = -100;
    lastHblankPollCycle = -1;
    hblankIrqRaiseVCount = -1;
    hblankIrqRaiseAbsCycle = -1;
    g_hdmaActAbs = -1;
    bgFetchMask = 0;
    frameCount = 0; // the next frame is drawn, whatever the frame skip
}

void CPUReset() {
    if (!g_rom || !g_ioMem) {
        log("CPUReset: no game is loaded\n");
        return;
    }
    const StartPath path = chooseStartPath();
    const bool biosIntro = coreOptions.biosFileLoaded && !coreOptions.skipBiosIntro;

    // The e-Reader cartridges' card-scan entry points get a SWI 0xE0 the emulation answers.
    static constexpr u32 kEReaderHook[4] = {0, 0x08009134, 0x08008A8C, 0x080091A8};
    const int ereader = CheckEReaderRegion();
    if (ereader >= 1 && ereader <= 3) EReaderWriteMemory(kEReaderHook[ereader], 0x46C0DFE0);

    chooseBiosTimings();
    rtcReset();
    gbaDebugLog::Reset();
    clearInFlightState();
    IRQTicks = 0;
    stopState = 0;
    cpuDmaPC = 0;
    cpuDmaCount = 0;
    cpuDmaBusValue = 0;
    std::memset(cpuDmaLatchData, 0, sizeof cpuDmaLatchData);
    dma0Count = dma1Count = dma2Count = dma3Count = 0;
    for (int n = 0; n < 4; ++n) {
        timerEnableAbsCycle[n] = timerDisableAbsCycle[n] = 0;
        timerReloadAtEnable[n] = 0;
    }

    cpuAbsCycleSet(0);
    std::memset(reg, 0, sizeof reg);

    std::memset(g_oam, 0, 0x400);
    std::memset(g_paletteRAM, 0, 0x400);
    std::memset(g_pix, 0, 240 * 160 * 4);
    std::memset(g_vram, 0, 0x20000);
    std::memset(g_ioMem, 0, 0x400);

    const u16 vcount = biosIntro ? 0 : 126;
    resetIoRegisters(vcount);

    // Registers as the BIOS leaves them when it hands over, or all zero when the BIOS itself runs.
    armMode = 0x1F;
    u32 start = 0x08000000;
    if (path == StartPath::BiosBoot) {
        armMode = 0x13;
        start = 0;
    } else {
        reg[13] = 0x03007F00;
        reg[18] = 0x03007FA0;
        reg[28] = 0x03007FE0;
        if (path == StartPath::Multiboot) start = 0x02000000;
    }
    armState = 1;
    armIrqEnable = path == StartPath::BiosBoot ? 0 : 1;
    N_FLAG = Z_FLAG = C_FLAG = V_FLAG = 0;

    busStore16(g_ioMem + 0x000, 0x0080);
    busStore16(g_ioMem + 0x006, vcount);
    busStore16(g_ioMem + 0x020, 0x0100);
    busStore16(g_ioMem + 0x026, 0x0100);
    busStore16(g_ioMem + 0x030, 0x0100);
    busStore16(g_ioMem + 0x036, 0x0100);
    busStore16(g_ioMem + 0x088, 0x0200); // sound bias at its midpoint
    busStore16(g_ioMem + 0x130, 0x03FF);
    reg[16] = path == StartPath::BiosBoot ? 0xD3 : 0x5F;

    holdState = 0;
    holdType = 0;
    biosProtected = 0xE129F000;
    irqBiosCallActive = 0;
    irqBiosCallStack = 0;

    armNextPC = start;
    reg[15] = start + 4;

    // The BIOS intro starts at the top of line 0; after it the LCD is found on line 126.
    lcdTicks = biosIntro ? 1008 : 208;
    lcdNextEventAbsCycle = lcdTicks;

    timer0On = timer1On = timer2On = timer3On = false;
    timer0Ticks = timer1Ticks = timer2Ticks = timer3Ticks = 0;
    timer0Reload = timer1Reload = timer2Reload = timer3Reload = 0;
    timer0ClockReload = timer1ClockReload = timer2ClockReload = timer3ClockReload = 0;
    dma0Source = dma0Dest = dma1Source = dma1Dest = dma2Source = dma2Dest = dma3Source = dma3Dest = 0;

    for (u32 *line : {g_line0, g_line1, g_line2, g_line3})
        for (int x = 0; x < 240; ++x)
            line[x] = 0x80000000;
    renderLine = mode0RenderLine;
    fxOn = false;
    windowOn = false;
    winYActive0 = winYActive1 = false;
    gfxNewFrame();
    coreOptions.activeLayerMask = DISPCNT & coreOptions.userLayerMask;
    frameCount = 0;

    fillMap();
    soundReset();
    CPUUpdateWindow0();
    CPUUpdateWindow1();

    // Without a BIOS file nobody else clears memory and sets the registers; a multiboot image must
    // survive in work RAM.
    if (!coreOptions.biosFileLoaded)
        BIOS_RegisterRamReset(path == StartPath::Multiboot ? 0xFE : 0xFF);
    else if (path == StartPath::Multiboot)
        BIOS_RegisterRamReset(0xFE);

    flashReset();
    eepromReset();
    SetSaveType(coreOptions.saveType);

    cpuPrefetch[0] = mapReadWord(armNextPC);
    cpuPrefetch[1] = mapReadWord(armNextPC + 4);

    cpuDmaRunning = false;
    lastTime = systemGetClock();
    SWITicks = 0;

    if (pristineRomSize > 0x2000000 && g_rom[0xAC] == 'M') GBAMatrixReset(&GBAMatrix);
}
