// Stand-ins for Game Boy machine parts not built yet; each goes when its real code lands. Those another
// part defines are weak, so the real definitions replace them without edits.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/memory.h"
#include "core/gb/cheats.h"
#include "core/sound/sound.h"
#include "core/system.h"
#include "core/standin_calls.h"

#define GB_STANDIN __attribute__((weak))

// --- event loop, LCD timing and CPU: stand in for the state the bus reads, at their power-on values ---
GB_STANDIN u64 gbCycleCounter = 0;
GB_STANDIN int32_t gbMemAccessCycleAdj = 0;
GB_STANDIN int32_t gbSpeed = 0;
GB_STANDIN int32_t GBLCD_MODE_0_CLOCK_TICKS = 51;
GB_STANDIN int32_t GBLCD_MODE_2_CLOCK_TICKS = 20;
GB_STANDIN int32_t GBLY_INCREMENT_CLOCK_TICKS = 114;
GB_STANDIN int32_t gbLcdMode = 0;
GB_STANDIN int32_t gbLcdTicks = 19;
GB_STANDIN int32_t gbLcdModeDelayed = 0;
GB_STANDIN int32_t gbLcdTicksDelayed = 20;
GB_STANDIN int32_t gbLcdLYIncrementTicks = 0;
GB_STANDIN int32_t gbLcdLYIncrementTicksDelayed = 0;
GB_STANDIN u8 gbScreenOn = 0;
GB_STANDIN bool gbLcdOnGlitchMode0 = false;
GB_STANDIN u8 gbSpritesTicks[300] = {};
GB_STANDIN u8 register_LY = 0;
GB_STANDIN u8 register_LCDC = 0;
GB_STANDIN u8 register_DMA = 0;
GB_STANDIN u8 register_SCX = 0;
GB_STANDIN u8 register_WX = 0;

// --- registers and LCD timing: stand in for the line logs, shade maps, OAM copy and window state the
// renderer reads, at their power-on values ---
GB_STANDIN u8 gbSCYLine[300] = {};
GB_STANDIN u8 gbSCXLine[300] = {};
GB_STANDIN u8 gbLcdcLine[300] = {};
GB_STANDIN u8 gbBgpLine[300] = {};
GB_STANDIN u8 gbObp0Line[300] = {};
GB_STANDIN u8 gbObp1Line[300] = {};
GB_STANDIN u8 gbBgp[4] = {};
GB_STANDIN u8 gbObp0[4] = {};
GB_STANDIN u8 gbObp1[4] = {};
GB_STANDIN u8 gbOAMLatch[160] = {};
GB_STANDIN int32_t gbWindowLine = -1;
GB_STANDIN u8 oldRegister_WY = 0;
GB_STANDIN int32_t inUseRegister_WY = 0;

// --- register file: stands in for the I/O registers; the DMA register starts the OAM DMA, every other
// address reads and stores its gbMemory byte ---
GB_STANDIN u8 gbReadIoRegister(u16 address) {
    return gbMemory[address];
}
GB_STANDIN void gbWriteIoRegister(u16 address, u8 value) {
    if (address == 0xFF46)
        gbStartOamDma(value);
    else
        gbMemory[address] = value;
}

// --- Game Genie read hook: stands in for the cheat map (empty) and its reader ---
GB_STANDIN u8 gbCheatMap[0x10000] = {};
GB_STANDIN u8 gbCheatRead(u16 address) {
    return gbMemoryMap[address >> 12][address & 0xFFF];
}

// --- reset: stands in for the flag that makes the next reset skip the boot ROM ---
GB_STANDIN bool gbSkipBiosNextReset = false;

// --- renderer and registers ---
GB_STANDIN u16 gbPalette[128] = {}; // stands in for the renderer's palette
GB_STANDIN int gbVramBank = 0;      // stands in for the VBK register's bank
GB_STANDIN int gbWramBank = 1;      // stands in for the SVBK register's bank

// Stands in for the power-on reset: the hardware choice, the CGB memories, a blank bus image, the bus and
// bank-controller records and the page map of a freshly reset machine, so the memory descriptors and the
// bus see a sound layout.
GB_STANDIN void gbReset() {
    gbGetHardwareType();
    if (gbCgbMode) {
        if (!gbVram) gbVram = static_cast<u8 *>(std::calloc(0x4000, 1));
        if (!gbWram) gbWram = static_cast<u8 *>(std::calloc(0x8000, 1));
        if (!gbVram || !gbWram) return;
    } else {
        std::free(gbVram);
        std::free(gbWram);
        gbVram = gbWram = nullptr;
    }
    if (!gbMemory || !gbRom) return;
    std::memset(gbMemory, 0xFF, 0x10000);
    gbOamDmaBlockUntil = gbOamDmaBlockFrom = 0;
    gbOamDmaCopyPending = false;
    gbLcdOnGlitchMode0 = false;
    gbCartBus = 0xFF;
    gbDataMBC1 = {};
    gbDataMBC2 = {};
    gbDataMBC5 = {};
    gbDataMBC7 = {};
    gbDataHuC1 = {};
    gbDataHuC3 = {};
    gbDataMMM01 = {};
    // The clock blocks survive a reset; only the controller words before them are cleared.
    std::memset(&gbDataMBC3, 0, offsetof(mapperMBC3, clock));
    std::memset(&gbDataTAMA5, 0, offsetof(mapperTAMA5, clock));
    gbDataMBC1.romBank = gbDataMBC2.romBank = gbDataMBC3.romBank = gbDataMBC5.romBank = 1;
    gbDataMBC7.romBank = gbDataHuC1.romBank = gbDataHuC3.romBank = gbDataMMM01.romBank = 1;
    gbDataTAMA5.romBank = 1;
    if (g_gbCartData.mapperKind == GB_MAPPER_MBC1 && gbIsMBC1Multicart()) gbDataMBC1.multicart = 3;
    gbDataMBC5.rumble = g_gbCartData.hasRumble;
    gbDataHuC3.clockNibble = 1;
    gbRTCHuC3.readMode = 1;
    gbVramBank = 0;
    gbWramBank = 1;
    gbMemoryMap[0] = inBios ? gbMemory : gbRom;
    for (int page = 1; page < 8; ++page)
        gbMemoryMap[page] = gbRom + page * 0x1000;
    for (int page = 8; page < 16; ++page)
        gbMemoryMap[page] = gbMemory + page * 0x1000;
    if (gbCgbMode) {
        gbMemoryMap[8] = gbVram;
        gbMemoryMap[9] = gbVram + 0x1000;
        gbMemoryMap[12] = gbWram;
        gbMemoryMap[13] = gbWram + 0x1000;
    }
    if (gbRam) {
        gbMemoryMap[10] = gbRam;
        gbMemoryMap[11] = g_gbCartData.mapperKind == GB_MAPPER_MBC2 ? gbRam : gbRam + 0x1000;
    }
}

// Stands in for the event loop: while a game runs, each call presents the (blank) frame buffer once.
GB_STANDIN void gbEmulate(int) {
    if (!emulating) return;
    systemFrame();
    systemDrawScreen();
}

GB_STANDIN bool gbReadSaveState(const u8 *, size_t) {
    return false;
} // stands in for the state reader
GB_STANDIN unsigned gbWriteSaveState(u8 *) {
    return 0;
} // stands in for the state writer

// --- sound bridge ---
GB_STANDIN void gbSoundSetSampleRate(long) {} // stands in for the Game Boy output rate
GB_STANDIN void gbSoundSetDeclicking(bool) {} // stands in for the Game Boy click reduction

// --- cheats: stand in for the Game Boy cheat decoders; each records its call and accepts the code ---
GB_STANDIN bool gbAddGsCheat(const char *code, const char *desc) {
    recordStandinCall("gbAddGsCheat(%s,%s)", code, desc);
    return true;
}
GB_STANDIN bool gbAddGgCheat(const char *code, const char *desc) {
    recordStandinCall("gbAddGgCheat(%s,%s)", code, desc);
    return true;
}
GB_STANDIN void gbCheatRemoveAll() {
    recordStandinCall("gbCheatRemoveAll()");
} // stands in for the cheat list

// --- event loop, interrupt latches and GameShark writer: stand in for what the CPU uses of them ---
GB_STANDIN int32_t clockTicks = 0;            // stands in for the event loop's pass length
GB_STANDIN int32_t gbDmaTicks = 0;            // stands in for the event loop's stall counter
GB_STANDIN int32_t gbIntBreak = 0;            // stands in for the event loop's abandoned-instruction mark
GB_STANDIN int32_t gbInterruptWait = 0;       // stands in for the event loop's interrupt wait
GB_STANDIN bool gbSpeedSwitchPending = false; // stands in for the event loop's speed switch
GB_STANDIN u8 register_IF = 0;                // stands in for the I/O register latches
GB_STANDIN u8 register_IE = 0;                // stands in for the I/O register latches
GB_STANDIN void gbCheatWrite(bool) {}         // stands in for the GameShark writer

// --- sound bridge: stands in for the Game Boy sound bridge's effects settings ---
GB_STANDIN gb_effects_config_t gb_effects_config = {false, 0.2f, 0.15f, false};
