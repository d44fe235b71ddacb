// Game Boy reset: with a boot ROM installed, which consoles start in it and the state it starts from; the
// colour palettes a CGB or GBA starts with.
#include <gtest/gtest.h>
#include <cstring>
#include "core/core_options.h"
#include "core/gb/cpu/cpu.h"
#include "core/gb/gb_machine.h"
#include "core/gb/machine_internal.h"
#include "core/gba/gba.h"

namespace {

class GbResetWithBootRom : public GbMachineTest {
  protected:
    void TearDown() override {
        coreOptions.biosFileLoaded = 0;
        coreOptions.skipBiosIntro = false;
        gbSkipBiosNextReset = false;
        GbMachineTest::TearDown();
    }
    // Loads a DMG cartridge on the console and installs a boot ROM whose bytes are 0xB0 | (offset & 0x0F).
    static void loadWithBootRom(int emulatorType) {
        loadHeader({}, 0x8000, emulatorType);
        for (int i = 0; i < 2304; ++i)
            g_bios[i] = u8(0xB0 | (i & 0x0F));
        coreOptions.biosFileLoaded = 1;
    }
};

struct BootCase {
    int emulatorType;
    const char *console;
    bool runs;
    u8 stat;
};

TEST_F(GbResetWithBootRom, StartsInTheBootRomOnTheConsolesThatHaveOne) {
    const BootCase cases[] = {
        {3, "DMG", true, 0x84},  {1, "CGB", true, 0x80},  {2, "SGB", true, 0x84},
        {5, "SGB2", true, 0x84}, {4, "GBA", false, 0x81}, // a GBA runs no Game Boy boot ROM
    };
    for (const BootCase &c : cases) {
        SCOPED_TRACE(c.console);
        loadWithBootRom(c.emulatorType);
        gbReset();
        EXPECT_EQ(inBios, c.runs);
        EXPECT_EQ(gbMemory[0xFF41], c.stat);
        EXPECT_EQ(register_STAT, c.stat);
        if (c.runs) {
            EXPECT_EQ(PC, 0x0000);
            EXPECT_EQ(gbMemoryMap[0], gbMemory);
            EXPECT_EQ(gbReadMemory(0x0001), 0xB1);
            EXPECT_EQ(gbReadMemory(0x0134), 'T'); // the header stays visible to the boot ROM
            // The LCD is off for the boot ROM's first frame, though its register byte reads as on.
            EXPECT_EQ(register_LCDC, 0x11);
            EXPECT_EQ(gbMemory[0xFF40], 0x91);
            EXPECT_EQ(register_DIV, 0);
            EXPECT_EQ(gbDivTicks, 63);
            EXPECT_EQ(gbInternalTimer, 62);
            EXPECT_EQ(gbMemory[0xFF6C], 0xFE);
            EXPECT_EQ(gbLcdTicks, 0);
        } else {
            EXPECT_EQ(PC, 0x0100);
            EXPECT_EQ(gbMemoryMap[0], gbRom);
        }
        inBios = false;
        gbCleanUp();
    }
}

TEST_F(GbResetWithBootRom, CgbBootRomSpansItsWholeSizeAroundTheHeader) {
    loadWithBootRom(1);
    gbReset();
    EXPECT_EQ(gbReadMemory(0x00FF), 0xBF);
    EXPECT_EQ(gbReadMemory(0x0100), gbRom[0x100]);
    EXPECT_EQ(gbReadMemory(0x0200), 0xB0);
    EXPECT_EQ(gbReadMemory(0x08FF), 0xBF);
    EXPECT_EQ(gbReadMemory(0x0900), gbRom[0x900]);
    inBios = false;
}

TEST_F(GbResetWithBootRom, SkippedWhenTheIntroIsOffOrForOneReset) {
    loadWithBootRom(3);
    coreOptions.skipBiosIntro = true;
    gbReset();
    EXPECT_EQ(PC, 0x0100);
    EXPECT_FALSE(inBios);
    coreOptions.skipBiosIntro = false;

    gbSkipBiosNextReset = true;
    gbReset();
    EXPECT_EQ(PC, 0x0100);
    EXPECT_FALSE(gbSkipBiosNextReset);
    gbReset(); // the flag lasted one reset
    EXPECT_EQ(PC, 0x0000);
    EXPECT_TRUE(inBios);
    inBios = false;
}

struct PaletteCase {
    const char *what;
    int emulatorType;
    u8 cgbFlag;
    const char *title;
    bool bootRom;
    u16 bg[2], obj0[2], obj1[2]; // the first two colours of background palette 0 and object palettes 0, 1
};

TEST_F(GbResetWithBootRom, ColourConsolesStartWithTheirPalettesAndColouriseMonochromeGames) {
    const PaletteCase cases[] = {
        // "DD" sums to 0x88, which licensee 0x01 turns into entry 8 with flags 0: P2 everywhere.
        {"DMG game, entry 8", 1, 0x00, "DD", false, {0x7E74, 0x03FF}, {0x7E74, 0x03FF}, {0x7E74, 0x03FF}},
        // No checksum matches: the default entry 28 with flags 7 (P2, then P0 for both object palettes).
        {"DMG game, default", 1, 0x00, "TOVRIK", false, {0x7FFF, 0x1BEF}, {0x7FFF, 0x421F}, {0x7FFF, 0x421F}},
        // A CGB-only game and a boot ROM that runs keep the console's power-on palettes.
        {"CGB-only game", 1, 0xC0, "DD", false, {0x7FFF, 0x7FFF}, {0x0600, 0xFDF3}, {0x4419, 0x57EA}},
        {"boot ROM", 1, 0x00, "DD", true, {0x7FFF, 0x7FFF}, {0x0600, 0xFDF3}, {0x4419, 0x57EA}},
        {"GBA, CGB-only game", 4, 0xC0, "DD", false, {0x7FFF, 0x7FFF}, {0x9C00, 0x6340}, {0x7622, 0x3E57}},
    };
    for (const PaletteCase &c : cases) {
        SCOPED_TRACE(c.what);
        gbTest::Header h;
        h.cgb = c.cgbFlag;
        h.title = c.title;
        loadHeader(h, 0x8000, c.emulatorType);
        if (c.bootRom) {
            for (int i = 0; i < 2304; ++i)
                g_bios[i] = 0;
            coreOptions.biosFileLoaded = 1;
            gbReset();
        }
        EXPECT_EQ(gbPalette[0], c.bg[0]);
        EXPECT_EQ(gbPalette[1], c.bg[1]);
        EXPECT_EQ(gbPalette[32], c.obj0[0]);
        EXPECT_EQ(gbPalette[33], c.obj0[1]);
        EXPECT_EQ(gbPalette[36], c.obj1[0]);
        EXPECT_EQ(gbPalette[37], c.obj1[1]);
        coreOptions.biosFileLoaded = 0;
        inBios = false;
        gbCleanUp();
    }
}

TEST_F(GbResetWithBootRom, CapturedSgbBorderKeepsItsColours) {
    gbTest::Header h;
    h.cgb = 0x80;
    loadHeader(h, 0x8000, 1);
    for (int i = 0; i < 128; ++i)
        gbPalette[i] = 0x1234;
    gbSgbBorderCaptured = true;
    gbReset();
    gbSgbBorderCaptured = false;
    EXPECT_EQ(gbPalette[63], 0x91FF); // the console's last power-on object colour
    for (int i = 64; i < 128; ++i)
        ASSERT_EQ(gbPalette[i], 0x1234) << i;
}

} // namespace
