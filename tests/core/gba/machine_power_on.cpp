// Power-on image of the GBA machine globals, captured before any test runs and put back on request.
#include "machine_power_on.h"
#include <cstring>
#include <initializer_list>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bus.h"
#include "core/gba/bus_doubles.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/system.h"

namespace gbatest {
namespace {

// The globals below are constant-initialized, so this object's dynamic initializer sees the values a fresh
// process starts with, before any test writes them.
struct PowerOnImage {
    u8 wait[16], waitSeq[16], wait32[16], waitSeq32[16];
    u8 prefetchEnable, prefetch;
    u32 prefetchCount;
    int32_t prefetchFrac, prefetchAccum, prefetchHalfwords;
    bool eeprom, sram, flash, eepromInUse;
    int eepromMask;
    void (*saveFunc)(u32, u8);
    MatrixMapper matrix;
    int32_t fetchMask, lcdTicks, totalTicks, nextEvent, holdType, vramContention;
    uint8_t dmaRunning, holdState, stopState;
    u16 dispcnt;

    PowerOnImage() {
        std::memcpy(wait, memoryWait, sizeof wait);
        std::memcpy(waitSeq, memoryWaitSeq, sizeof waitSeq);
        std::memcpy(wait32, memoryWait32, sizeof wait32);
        std::memcpy(waitSeq32, memoryWaitSeq32, sizeof waitSeq32);
        prefetchEnable = busPrefetchEnable;
        prefetch = busPrefetch;
        prefetchCount = busPrefetchCount;
        prefetchFrac = busPrefetchFrac;
        prefetchAccum = busPrefetchAccum;
        prefetchHalfwords = busPrefetchHalfwords;
        eeprom = cpuEEPROMEnabled;
        sram = cpuSramEnabled;
        flash = cpuFlashEnabled;
        eepromInUse = ::eepromInUse;
        eepromMask = ::eepromMask;
        saveFunc = cpuSaveGameFunc;
        matrix = GBAMatrix;
        fetchMask = bgFetchMask;
        lcdTicks = ::lcdTicks;
        totalTicks = cpuTotalTicks;
        nextEvent = cpuNextEvent;
        holdType = ::holdType;
        vramContention = vramContentionCycles;
        dmaRunning = cpuDmaRunning;
        holdState = ::holdState;
        stopState = ::stopState;
        dispcnt = DISPCNT;
    }
};

const PowerOnImage powerOn;

} // namespace

void powerOnMachine() {
    busDoubles::clear();
    for (u8 **m : {&g_rom, &g_rom2, &g_bios, &g_workRAM, &g_internalRAM, &g_ioMem, &g_paletteRAM, &g_vram,
                   &g_oam, &g_oamShadow, &g_pix})
        *m = nullptr;
    coreOptions = CoreOptions{};
    std::memcpy(memoryWait, powerOn.wait, sizeof powerOn.wait);
    std::memcpy(memoryWaitSeq, powerOn.waitSeq, sizeof powerOn.waitSeq);
    std::memcpy(memoryWait32, powerOn.wait32, sizeof powerOn.wait32);
    std::memcpy(memoryWaitSeq32, powerOn.waitSeq32, sizeof powerOn.waitSeq32);
    busPrefetchEnable = powerOn.prefetchEnable;
    busPrefetch = powerOn.prefetch;
    busPrefetchCount = powerOn.prefetchCount;
    busPrefetchFrac = powerOn.prefetchFrac;
    busPrefetchAccum = powerOn.prefetchAccum;
    busPrefetchHalfwords = powerOn.prefetchHalfwords;
    cpuEEPROMEnabled = powerOn.eeprom;
    cpuSramEnabled = powerOn.sram;
    cpuFlashEnabled = powerOn.flash;
    eepromInUse = powerOn.eepromInUse;
    eepromMask = powerOn.eepromMask;
    cpuSaveGameFunc = powerOn.saveFunc;
    GBAMatrix = powerOn.matrix;
    bgFetchMask = powerOn.fetchMask;
    lcdTicks = powerOn.lcdTicks;
    cpuTotalTicks = powerOn.totalTicks;
    cpuNextEvent = powerOn.nextEvent;
    holdType = powerOn.holdType;
    vramContentionCycles = powerOn.vramContention;
    cpuDmaRunning = powerOn.dmaRunning;
    holdState = powerOn.holdState;
    stopState = powerOn.stopState;
    DISPCNT = powerOn.dispcnt;
}

} // namespace gbatest
