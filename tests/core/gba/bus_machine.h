// Shared set-up for the GBA machine tests: a loaded, reset machine with the test doubles cleared.
#pragma once
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bus.h"
#include "core/gba/bus_doubles.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/system.h"

// ROM byte k of the images the tests load; distinct in every byte lane.
inline u8 testRomByte(u32 k) {
    return u8(k * 7 + 3 + (k >> 8));
}

inline std::vector<char> testRomImage(size_t size) {
    std::vector<char> image(size);
    for (size_t k = 0; k < size; ++k)
        image[k] = char(testRomByte(u32(k)));
    return image;
}

class GbaMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        busDoubles::clear();
        // Other suites point the memories at buffers of their own; forget them rather than free them.
        for (u8 **m : {&g_rom, &g_rom2, &g_bios, &g_workRAM, &g_internalRAM, &g_ioMem, &g_paletteRAM, &g_vram,
                       &g_oam, &g_oamShadow, &g_pix})
            *m = nullptr;
        saved = Saved{coreOptions,   cpuEEPROMEnabled, cpuSramEnabled, cpuFlashEnabled, eepromInUse,
                      eepromMask,    cpuSaveGameFunc,  GBAMatrix,      bgFetchMask,     lcdTicks,
                      cpuTotalTicks, cpuNextEvent,     cpuDmaRunning,  DISPCNT};
        coreOptions.saveType = GBA_SAVE_NONE;
    }

    // Puts back every global the tests change, so suites that run later see the state they expect.
    void TearDown() override {
        CPUCleanUp();
        busDoubles::clear();
        coreOptions = saved.options;
        cpuEEPROMEnabled = saved.eeprom;
        cpuSramEnabled = saved.sram;
        cpuFlashEnabled = saved.flash;
        eepromInUse = saved.eepromInUse;
        eepromMask = saved.eepromMask;
        cpuSaveGameFunc = saved.saveFunc;
        GBAMatrix = saved.matrix;
        bgFetchMask = saved.fetchMask;
        lcdTicks = saved.lcdTicks;
        cpuTotalTicks = saved.totalTicks;
        cpuNextEvent = saved.nextEvent;
        cpuDmaRunning = saved.dmaRunning;
        DISPCNT = saved.dispcnt;
        vramContentionCycles = 0;
        holdState = stopState = 0;
        holdType = 0;
    }

    // Loads an image through the memory loader, installs the built-in BIOS and resets.
    void boot(size_t romBytes = 0x400000) {
        std::vector<char> image = testRomImage(romBytes);
        ASSERT_NE(CPULoadRomData(image.data(), int(image.size())), 0);
        ASSERT_TRUE(CPUInit(nullptr, false));
        CPUReset();
        reg[15] = 0x08000100; // executing from the cartridge unless a test says otherwise
        armState = 1;
    }

  private:
    struct Saved {
        CoreOptions options;
        bool eeprom, sram, flash, eepromInUse;
        int eepromMask;
        void (*saveFunc)(u32, u8);
        MatrixMapper matrix;
        int32_t fetchMask, lcdTicks, totalTicks, nextEvent;
        uint8_t dmaRunning;
        u16 dispcnt;
    } saved{};
};
