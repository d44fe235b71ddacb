// Stand-ins for Game Boy machine parts not built yet; each goes when its real code lands. Those another
// part defines are weak, so the real definitions replace them without edits.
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

// --- bank controllers: stand in for the controllers (records and hooks) ---
mapperMBC3 gbDataMBC3{};                  // stands in for the MBC3 controller's record
mapperTAMA5 gbDataTAMA5{};                // stands in for the TAMA5 controller's record
mapperHuC3RTC gbRTCHuC3{};                // stands in for the HuC3 controller's clock
GB_STANDIN void mapperMBC1ROM(u16, u8) {} // stands in for the MBC1 bank registers
GB_STANDIN void mapperMBC1RAM(u16, u8) {} // stands in for the MBC1 RAM store
GB_STANDIN u8 mapperMBC1ReadRAM(u16) {
    return 0xFF;
} // stands in for the MBC1 RAM read
GB_STANDIN void mapperMBC2ROM(u16, u8) {} // stands in for the MBC2 bank registers
GB_STANDIN void mapperMBC2RAM(u16, u8) {} // stands in for the MBC2 RAM store
GB_STANDIN u8 mapperMBC2ReadRAM(u16) {
    return 0xFF;
} // stands in for the MBC2 RAM read
GB_STANDIN void mapperMBC3ROM(u16, u8) {} // stands in for the MBC3 bank registers
GB_STANDIN void mapperMBC3RAM(u16, u8) {} // stands in for the MBC3 RAM store
GB_STANDIN u8 mapperMBC3ReadRAM(u16) {
    return 0xFF;
} // stands in for the MBC3 RAM read
GB_STANDIN void mapperMBC5ROM(u16, u8) {} // stands in for the MBC5 bank registers
GB_STANDIN void mapperMBC5RAM(u16, u8) {} // stands in for the MBC5 RAM store
GB_STANDIN u8 mapperMBC5ReadRAM(u16) {
    return 0xFF;
} // stands in for the MBC5 RAM read
GB_STANDIN void mapperMBC7ROM(u16, u8) {} // stands in for the MBC7 bank registers
GB_STANDIN void mapperMBC7RAM(u16, u8) {} // stands in for the MBC7 EEPROM port
GB_STANDIN u8 mapperMBC7ReadRAM(u16) {
    return 0xFF;
} // stands in for the MBC7 sensor and EEPROM read
GB_STANDIN void mapperMMM01ROM(u16, u8) {} // stands in for the MMM01 bank registers
GB_STANDIN void mapperMMM01RAM(u16, u8) {} // stands in for the MMM01 RAM store
GB_STANDIN void mapperHuC1ROM(u16, u8) {}  // stands in for the HuC1 bank registers
GB_STANDIN void mapperHuC1RAM(u16, u8) {}  // stands in for the HuC1 RAM store
GB_STANDIN void mapperHuC3ROM(u16, u8) {}  // stands in for the HuC3 bank registers
GB_STANDIN void mapperHuC3RAM(u16, u8) {}  // stands in for the HuC3 RAM and clock port
GB_STANDIN u8 mapperHuC3ReadRAM(u16) {
    return 0xFF;
} // stands in for the HuC3 RAM and clock read
GB_STANDIN void mapperTAMA5RAM(u16, u8) {} // stands in for the TAMA5 register protocol
GB_STANDIN u8 mapperTAMA5ReadRAM(u16) {
    return 0xFF;
} // stands in for the TAMA5 data port
GB_STANDIN void mapperGGROM(u16, u8) {}  // stands in for the Game Genie registers
GB_STANDIN void mapperGS3ROM(u16, u8) {} // stands in for the GameShark bank register
GB_STANDIN u8 *gbMemoryMap[16];          // stands in for the bus's page map

// --- Super Game Boy: stand in for the packet interface and border ---
GB_STANDIN bool gbBorderShown = false;       // stands in for the border state
GB_STANDIN bool gbSgbBorderCaptured = false; // stands in for the border capture
GB_STANDIN int gbBorderLineSkip = 160;       // stands in for the frame-buffer layout
GB_STANDIN int gbBorderColumnSkip = 0;       // stands in for the frame-buffer layout
GB_STANDIN int gbBorderRowSkip = 0;          // stands in for the frame-buffer layout
GB_STANDIN void gbSgbInit() {}               // stands in for the border buffers' allocation
GB_STANDIN void gbSgbShutdown() {}           // stands in for freeing the border buffers

// --- renderer and registers ---
GB_STANDIN u16 gbPalette[128] = {}; // stands in for the renderer's palette
GB_STANDIN int gbVramBank = 0;      // stands in for the VBK register's bank
GB_STANDIN int gbWramBank = 1;      // stands in for the SVBK register's bank

// Stands in for the power-on reset: the hardware choice, the CGB memories, a blank bus image and the
// page map of a freshly reset machine, so the memory descriptors and the bus see a sound layout.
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
    gbVramBank = 0;
    gbWramBank = 1;
    gbMemoryMap[0] = gbRom;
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
