// Shared set-up for the GBA machine tests: a loaded, reset machine with the test doubles cleared.
#pragma once
#include <gtest/gtest.h>
#include <vector>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bus.h"
#include "core/gba/bus_doubles.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"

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
        savedOptions = coreOptions;
        coreOptions.saveType = GBA_SAVE_NONE;
    }

    void TearDown() override {
        CPUCleanUp();
        busDoubles::clear();
        coreOptions = savedOptions;
        cpuEEPROMEnabled = cpuSramEnabled = cpuFlashEnabled = false;
        eepromInUse = false;
        eepromMask = 0;
        cpuSaveGameFunc = nullptr;
        GBAMatrix = {};
        bgFetchMask = 0;
        vramContentionCycles = 0;
        cpuDmaRunning = false;
        DISPCNT = 0x80;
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

    CoreOptions savedOptions;
};
