// Power-on image of the GBA machine globals, captured before any test runs and put back on request.
#include "machine_power_on.h"
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"
#include "core/gba/bus.h"
#include "core/gba/bus_doubles.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/gba/render/render.h"
#include "core/gba/scheduler.h"
#include "core/system.h"

namespace gbatest {
namespace {

struct Field {
    void *at;
    size_t size;
};
template <typename T> Field field(T &x) {
    return {&x, sizeof x};
}

// Every global a test may change and a later one may read: bus timing and cartridge media, the
// processor, the loop and LCD timing, the video, DMA, timer and interrupt registers with their
// internal counters, the renderer's state and the memory map. The sprite line is left as the sprite
// drawer left it: the drawer skips clearing a line it knows it left transparent.
std::vector<Field> fields() {
    std::vector<Field> f = {
        // Bus timing, prefetch, cartridge media.
        field(memoryWait), field(memoryWaitSeq), field(memoryWait32), field(memoryWaitSeq32),
        field(busPrefetchEnable), field(busPrefetch), field(busPrefetchCount), field(busPrefetchFrac),
        field(busPrefetchAccum), field(busPrefetchHalfwords), field(g_dmaBrokeBurst),
        field(g_dmaBreakSkipOne), field(cpuEEPROMEnabled), field(cpuSramEnabled), field(cpuFlashEnabled),
        field(eepromInUse), field(eepromMask), field(cpuSaveGameFunc), field(GBAMatrix), field(biosProtected),
        field(lastHblankPollCycle), field(biosPorts), field(disableMessage), field(map), field(romSize),
        field(pristineRomSize),
        // Processor.
        field(reg), field(N_FLAG), field(C_FLAG), field(Z_FLAG), field(V_FLAG), field(armState),
        field(armIrqEnable), field(armNextPC), field(armMode), field(cpuPrefetch), field(pendingWakeCharge),
        field(cpuModeSwitching), field(interpreterRecheck),
        // Loop, interrupts, LCD timing.
        field(cpuTotalTicks), field(cpuNextEvent), field(SWITicks), field(holdType), field(holdState),
        field(stopState), field(vramContentionCycles), field(cpuAbsBase), field(IRQTicks),
        field(IRQRecentTicks), field(irqDelayMatured), field(irqBiosCallActive), field(irqBiosCallStack),
        field(g_eventBatchOvershoot), field(cpuDmaTicksToUpdate), field(loopOvershootLeft), field(loopBudget),
        field(lcdTicks), field(lcdNextEventAbsCycle), field(bgFetchMask), field(layerEnableDelay),
        field(pendingBgGlitchBits), field(pendingBgGlitchVCount), field(pendingBgGlitchSpliceCol),
        field(hblankIrqRaiseVCount), field(hblankIrqRaiseAbsCycle), field(g_hdmaActAbs), field(frameCount),
        field(lastBgDisableVCount),
        // DMA.
        field(cpuDmaRunning), field(cpuDmaBusValue), field(cpuDmaCount), field(cpuDmaPC),
        field(cpuDmaLatchData), field(g_dmaEventTriggered), field(dma0Source), field(dma0Dest),
        field(dma0Count), field(dma1Source), field(dma1Dest), field(dma1Count), field(dma2Source),
        field(dma2Dest), field(dma2Count), field(dma3Source), field(dma3Dest), field(dma3Count),
        // Timers.
        field(timer0On), field(timer1On), field(timer2On), field(timer3On), field(timer0Reload),
        field(timer1Reload), field(timer2Reload), field(timer3Reload), field(timer0ClockReload),
        field(timer1ClockReload), field(timer2ClockReload), field(timer3ClockReload), field(timer0Ticks),
        field(timer1Ticks), field(timer2Ticks), field(timer3Ticks), field(timer0Value), field(timer1Value),
        field(timer2Value), field(timer3Value), field(timerEnableAbsCycle), field(timerDisableAbsCycle),
        field(timerReloadAtEnable), field(timerOnOffDelay), field(timerPeriod1Armed),
        // Renderer.
        field(g_line0), field(g_line1), field(g_line2), field(g_line3), field(g_lineOBJWin), field(g_lineMix),
        field(renderLine), field(gfxInWin0), field(gfxInWin1), field(gfxBG2X), field(gfxBG2Y), field(gfxBG3X),
        field(gfxBG3Y), field(winYActive0), field(winYActive1), field(fxOn), field(windowOn),
        field(customBackdropColor)};
    // The registers the machine keeps as named globals.
    for (u16 *r :
         {&DISPCNT,  &DISPSTAT, &VCOUNT,   &BG0CNT,   &BG1CNT,   &BG2CNT,   &BG3CNT,   &BG0HOFS,  &BG0VOFS,
          &BG1HOFS,  &BG1VOFS,  &BG2HOFS,  &BG2VOFS,  &BG3HOFS,  &BG3VOFS,  &BG2PA,    &BG2PB,    &BG2PC,
          &BG2PD,    &BG2X_L,   &BG2X_H,   &BG2Y_L,   &BG2Y_H,   &BG3PA,    &BG3PB,    &BG3PC,    &BG3PD,
          &BG3X_L,   &BG3X_H,   &BG3Y_L,   &BG3Y_H,   &WIN0H,    &WIN1H,    &WIN0V,    &WIN1V,    &WININ,
          &WINOUT,   &MOSAIC,   &BLDMOD,   &COLEV,    &COLY,     &DM0SAD_L, &DM0SAD_H, &DM0DAD_L, &DM0DAD_H,
          &DM0CNT_L, &DM0CNT_H, &DM1SAD_L, &DM1SAD_H, &DM1DAD_L, &DM1DAD_H, &DM1CNT_L, &DM1CNT_H, &DM2SAD_L,
          &DM2SAD_H, &DM2DAD_L, &DM2DAD_H, &DM2CNT_L, &DM2CNT_H, &DM3SAD_L, &DM3SAD_H, &DM3DAD_L, &DM3DAD_H,
          &DM3CNT_L, &DM3CNT_H, &TM0D,     &TM0CNT,   &TM1D,     &TM1CNT,   &TM2D,     &TM2CNT,   &TM3D,
          &TM3CNT,   &P1,       &IE,       &IF,       &IME})
        f.push_back(field(*r));
    return f;
}

// The globals above are constant-initialized, so this object's dynamic initializer sees the values a
// fresh process starts with, before any test writes them.
struct PowerOnImage {
    std::vector<Field> at = fields();
    std::vector<unsigned char> bytes;

    PowerOnImage() {
        for (const Field &f : at) {
            const auto *p = static_cast<const unsigned char *>(f.at);
            bytes.insert(bytes.end(), p, p + f.size);
        }
    }
    void restore() const {
        size_t offset = 0;
        for (const Field &f : at) {
            std::memcpy(f.at, bytes.data() + offset, f.size);
            offset += f.size;
        }
    }
};

const PowerOnImage powerOn;

} // namespace

void powerOnMachine() {
    busDoubles::clear();
    for (u8 **m : {&g_rom, &g_rom2, &g_bios, &g_workRAM, &g_internalRAM, &g_ioMem, &g_paletteRAM, &g_vram,
                   &g_oam, &g_oamShadow, &g_pix})
        *m = nullptr;
    // The e-Reader file names are the options' own copies: released, not dropped.
    SetLoadDotCodeFile(nullptr);
    SetSaveDotCodeFile(nullptr);
    coreOptions = CoreOptions{};
    powerOn.restore();
    for (MapEntry &e : map)
        e = {dummyAddress, 0}; // every region unmapped until a fixture maps its own memories
    gbaScheduler::Reset();
}

} // namespace gbatest
