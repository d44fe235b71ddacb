// Fixture for the Game Boy bus and controller tests: a synthetic cartridge loaded and reset, with the LCD
// and timing state the bus reads put back to a quiet line (mode 0, no DMA) around every test.
#pragma once
#include <gtest/gtest.h>
#include <vector>
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/memory.h"
#include "core/gb/gb_image.h"
#include "core/gba/bus_doubles.h"

class GbMachineTest : public ::testing::Test {
  protected:
    void SetUp() override { quiet(); }
    void TearDown() override {
        gbCleanUp();
        quiet();
        gbEmulatorType = 0;
        gbHardware = 0;
        gbCgbMode = gbSgbMode = false;
    }
    // Loads the image on the hardware of `emulatorType` (3 DMG, 1 CGB, ...) and resets the machine.
    static void load(const std::vector<uint8_t> &rom, int emulatorType = 3) {
        gbEmulatorType = emulatorType;
        ASSERT_TRUE(
            gbLoadRomData(reinterpret_cast<const char *>(rom.data()), static_cast<unsigned>(rom.size())));
        gbReset();
        ASSERT_NE(gbMemoryMap[0], nullptr);
    }
    static void loadHeader(const gbTest::Header &h, size_t size = 0x8000, int emulatorType = 3) {
        load(gbTest::image(h, size), emulatorType);
    }
    static u8 &page(u16 address) { return gbMemoryMap[address >> 12][address & 0xFFF]; }
    // Which ROM offset the page holding `address` shows.
    static ptrdiff_t romOffsetAt(u16 address) { return gbMemoryMap[address >> 12] - gbRom; }

  private:
    static void quiet() {
        busDoubles::clear();
        gbCycleCounter = 0;
        gbMemAccessCycleAdj = 0;
        gbSpeed = 0;
        gbLcdMode = gbLcdModeDelayed = 0;
        gbLcdTicks = gbLcdTicksDelayed = 40;
        gbLcdLYIncrementTicks = gbLcdLYIncrementTicksDelayed = 50;
        gbLcdOnGlitchMode0 = false;
        gbScreenOn = 1;
        register_LY = 0;
        register_LCDC = 0x91;
        allow_colorizer_hack = false;
        inBios = false;
        gbOamDmaSrcBusClass = -1;
        gbOamDmaCopyPending = false;
        gbOamDmaTransferStart = gbOamDmaBlockFrom = gbOamDmaBlockUntil = 0;
    }
};
