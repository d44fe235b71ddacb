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
#include "machine_power_on.h"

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
        gbatest::powerOnMachine();
        coreOptions.saveType = GBA_SAVE_NONE;
    }

    // Frees what boot() allocated and puts the machine back to power-on, so later suites start clean.
    void TearDown() override {
        CPUCleanUp();
        gbatest::powerOnMachine();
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
};
