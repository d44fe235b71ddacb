// Game Boy bus: echo RAM, the unusable area, video-RAM and OAM locks, cartridge RAM without a controller,
// and the OAM DMA's blocking window, bus conflicts and deferred copy.
#include "core/gb/gb_machine.h"

using GbBus = GbMachineTest;

TEST_F(GbBus, EchoRamAndTheUnusableArea) {
    loadHeader({});
    // Echo RAM mirrors work RAM 0x2000 lower: 0xC123 reads back at 0xE123, and 0xFDFF, the last
    // echoed byte, reaches 0xDDFF.
    gbWriteMemory(0xC123, 0x42);
    EXPECT_EQ(gbReadMemory(0xE123), 0x42);
    gbWriteMemory(0xFDFF, 0x99);
    EXPECT_EQ(gbReadMemory(0xDDFF), 0x99);
    gbWriteMemory(0xFE00, 0x11); // OAM, not an echo of 0xDE00
    EXPECT_EQ(gbMemory[0xFE00], 0x11);
    // 0xDE00 is where 0xFE00 would land if the echo ran one byte further, so it must not pick up
    // the OAM value.
    EXPECT_NE(gbReadMemory(0xDE00), 0x11);

    struct Case {
        int hardware;
        u16 address;
        u8 value;
    };
    // Reads of 0xFEA0-0xFEFF depend on gbHardware. With 1, 0xFEA0-0xFEA3 and 0xFEB0 read 0xFF
    // while 0xFEA4-0xFEA7 and 0xFEF0 read 0x00. With 4 the same addresses read the opposite
    // values. With 8, 0xFEA0 reads 0xAA, 0xFEB0 reads 0xBB and 0xFEFF reads 0xFF.
    const Case cases[] = {
        {1, 0xFEA0, 0xFF}, {1, 0xFEA3, 0xFF}, {1, 0xFEA4, 0x00}, {1, 0xFEA7, 0x00}, {1, 0xFEB0, 0xFF},
        {1, 0xFEF0, 0x00}, {4, 0xFEA0, 0x00}, {4, 0xFEA4, 0xFF}, {4, 0xFEB0, 0x00}, {4, 0xFEF0, 0xFF},
        {8, 0xFEA0, 0xAA}, {8, 0xFEB0, 0xBB}, {8, 0xFEFF, 0xFF}, {2, 0xFEC5, 0x5C}, {0, 0xFEC5, 0x5C},
    };
    for (const Case &c : cases) {
        gbWriteMemory(0xFEC5, 0x5C); // stored without any test; only CGB (and no hardware) read it back
        // gbHardware is set after the write, so only the read depends on the case's hardware.
        gbHardware = c.hardware;
        EXPECT_EQ(gbReadMemory(c.address), c.value)
            << "hardware " << c.hardware << std::hex << " at " << c.address;
    }
}

TEST_F(GbBus, VideoRamAndOamLocks) {
    struct Case {
        const char *what;
        int emulatorType;
        int32_t mode, delayed, ticksDelayed;
        bool glitch, colorizer;
        bool vramOpen, oamReadOpen, oamWriteOpen;
    };
    // Only the DMG's first OAM-scan tick (ticksDelayed 1) lets OAM writes through; the same tick
    // on a CGB stays locked.
    const Case cases[] = {
        {"DMG HBlank", 3, 0, 0, 40, false, false, true, true, true},
        {"DMG drawing", 3, 3, 3, 40, false, false, false, false, false},
        {"CGB drawing", 1, 3, 3, 40, false, false, false, false, false},
        {"DMG OAM scan", 3, 2, 2, 10, false, false, true, false, false},
        {"DMG OAM scan, first tick", 3, 2, 2, 1, false, false, true, false, true},
        {"CGB OAM scan, first tick", 1, 2, 2, 1, false, false, true, false, false},
        {"first line after LCD on", 3, 3, 3, 40, true, false, true, true, true},
        {"colorizer hack on CGB", 1, 3, 3, 40, false, true, true, false, false},
        {"colorizer hack on DMG", 3, 3, 3, 40, false, true, false, false, false},
    };
    for (const Case &c : cases) {
        loadHeader({}, 0x8000, c.emulatorType);
        gbLcdMode = c.mode;
        gbLcdModeDelayed = c.delayed;
        gbLcdTicksDelayed = c.ticksDelayed;
        gbLcdOnGlitchMode0 = c.glitch;
        allow_colorizer_hack = c.colorizer;
        // Video RAM and OAM are seeded directly, past the locks, so each case starts from 0x5A
        // whatever the previous case wrote.
        page(0x8010) = 0x5A;
        gbMemory[0xFE10] = 0x5A;
        // A locked read yields 0xFF and a locked write leaves the stored byte untouched.
        EXPECT_EQ(gbReadMemory(0x8010), c.vramOpen ? 0x5A : 0xFF) << c.what;
        gbWriteMemory(0x8010, 0xA5);
        EXPECT_EQ(page(0x8010), c.vramOpen ? 0xA5 : 0x5A) << c.what;
        EXPECT_EQ(gbReadMemory(0xFE10), c.oamReadOpen ? 0x5A : 0xFF) << c.what;
        gbWriteMemory(0xFE10, 0xA5);
        EXPECT_EQ(gbMemory[0xFE10], c.oamWriteOpen ? 0xA5 : 0x5A) << c.what;
        // Cleared so the code after the loop runs without the glitch flag or the colorizer hack.
        gbLcdOnGlitchMode0 = false;
        allow_colorizer_hack = false;
    }

    // The LCD has just been switched on: the line's first pixel transfer reads open on a DMG.
    loadHeader({});
    page(0x8010) = 0x5A;
    gbLcdMode = 3;
    gbLcdModeDelayed = 0;
    gbScreenOn = 0;
    register_LY = 0;
    register_LCDC = 0x80;
    // The tick counter runs down. At exactly the LY period minus the mode 2 length, video RAM
    // still reads. One tick less, pixel transfer has begun and the read gives 0xFF.
    gbLcdLYIncrementTicks = GBLY_INCREMENT_CLOCK_TICKS - GBLCD_MODE_2_CLOCK_TICKS;
    EXPECT_EQ(gbReadMemory(0x8010), 0x5A);
    --gbLcdLYIncrementTicks;
    EXPECT_EQ(gbReadMemory(0x8010), 0xFF);
    gbLcdMode = 0;
    // Even in mode 0, gbHardware 0 keeps the read locked.
    gbHardware = 0;
    EXPECT_EQ(gbReadMemory(0x8010), 0xFF) << "no hardware chosen";
}

TEST_F(GbBus, CartridgeRamWithoutAController) {
    std::vector<uint8_t> genie(0x8000, 0);
    std::memcpy(genie.data(), "Game Genie(TM) s", 16);
    load(genie);
    // With no RAM read hook, cartridge-RAM reads take the direct path checked below.
    ASSERT_EQ(g_mapperReadRAM, nullptr);
    page(0xA000) = 0x3C;
    page(0xA001) = 0x3D;
    EXPECT_EQ(gbReadMemory(0xA000), 0x3C) << "ramMask 0: only 0xA000 itself reads memory";
    EXPECT_EQ(gbReadMemory(0xA001), 0xFF);
    EXPECT_EQ(gbReadMemory(0xBFFF), 0xFF);
    gbWriteMemory(0xA000, 0x77);
    EXPECT_EQ(page(0xA000), 0x3C) << "no RAM hook: the write goes nowhere";

    // The same seeded byte now reads 0xFF, because the read goes through the hooks instead of the
    // page.
    loadHeader({}); // kind 0 answers through the MBC1 hooks, which see no RAM
    page(0xA000) = 0x3C;
    EXPECT_EQ(gbReadMemory(0xA000), 0xFF);
}

TEST_F(GbBus, OamDmaBlocksOamAndDefersItsCopy) {
    loadHeader({});
    for (int i = 0; i < 160; ++i)
        page(static_cast<u16>(0xC000 + i)) = static_cast<u8>(0x40 + i);
    // A marker in OAM shows when the transfer starts hiding OAM.
    gbMemory[0xFE00] = 0x01;
    gbCycleCounter = 1000;
    gbStartOamDma(0xC0);
    EXPECT_EQ(register_DMA, 0xC0);
    EXPECT_EQ(gbMemory[0xFF46], 0xC0);
    gbCycleCounter = 1001;
    EXPECT_EQ(gbReadMemory(0xFE00), 0x01) << "the transfer starts two ticks after the write";
    gbCycleCounter = 1002;
    EXPECT_EQ(gbReadMemory(0xFE00), 0xFF);
    // The block covers 160 ticks, 1002 to 1161, and that last tick still reads 0xFF.
    gbCycleCounter = 1161;
    EXPECT_EQ(gbReadMemory(0xFE00), 0xFF);
    // Restarted inside the window: the block runs on from the first start without a gap.
    gbCycleCounter = 1100;
    // A restart at 1100 keeps the start at 1002 and moves the end to 1100 + 2 + 160 = 1262.
    gbStartOamDma(0xC0);
    EXPECT_EQ(gbOamDmaBlockFrom, 1002u);
    EXPECT_EQ(gbOamDmaBlockUntil, 1262u);
    gbCycleCounter = 1200;
    EXPECT_EQ(gbReadMemory(0xFE9F), 0xFF);
    gbCycleCounter = 1262;
    EXPECT_TRUE(gbOamDmaCopyPending);
    // At 1262 the window has closed, so this read runs the pending copy of all 160 source bytes.
    EXPECT_EQ(gbReadMemory(0xFE00), 0x40) << "the first access after the window performs the copy";
    EXPECT_EQ(gbReadMemory(0xFE9F), 0x40 + 159);
    EXPECT_FALSE(gbOamDmaCopyPending);
}

TEST_F(GbBus, OamDmaOwnsItsSourceBus) {
    struct Case {
        const char *what;
        int emulatorType;
        u8 dmaValue;
        u16 cpuAddress;
        bool collides;
    };
    const Case cases[] = {
        {"DMG: work RAM shares the cartridge bus", 3, 0xC0, 0xD000, true},
        {"DMG: so does ROM", 3, 0xC0, 0x0150, true},
        {"DMG: video RAM is another bus", 3, 0xC0, 0x8000, false},
        {"CGB: work RAM has its own bus", 1, 0x40, 0xD000, false},
        {"CGB: cartridge RAM shares ROM's bus", 1, 0x40, 0xA000, true},
        {"high RAM never collides", 3, 0xC0, 0xFF80, false},
    };
    for (const Case &c : cases) {
        loadHeader({}, 0x8000, c.emulatorType);
        for (int i = 0; i < 160; ++i)
            page(static_cast<u16>(c.dmaValue << 8 | i)) = static_cast<u8>(0x40 + i);
        gbCycleCounter = 1000;
        gbStartOamDma(c.dmaValue);
        // Transfer index is ticks since the block began: 1007 - 1002 = 5.
        gbCycleCounter = 1007; // transfer index 5
        // Addresses from 0xFF00 live in gbMemory; the others are read through the page map.
        const u8 expectedIfFree = c.cpuAddress >= 0xFF00 ? gbMemory[c.cpuAddress] : page(c.cpuAddress);
        const u8 read = gbReadMemory(c.cpuAddress);
        if (c.collides) {
            // A colliding CPU read sees the byte DMA is moving at index 5: 0x40 + 5 = 0x45.
            EXPECT_EQ(read, 0x45) << c.what;
        } else {
            EXPECT_EQ(read, expectedIfFree) << c.what;
        }
    }
}

TEST_F(GbBus, CpuWriteDuringOamDmaReachesOamNotItsAddress) {
    loadHeader({});
    for (int i = 0; i < 160; ++i)
        page(static_cast<u16>(0xC000 + i)) = static_cast<u8>(i);
    page(0xC100) = 0x10;
    gbCycleCounter = 1000;
    gbStartOamDma(0xC0);
    // Index 1009 - 1002 = 7. The write goes to 0xC100, which is on the same bus as the 0xC0
    // source.
    gbCycleCounter = 1009; // index 7
    gbWriteMemory(0xC100, 0x77);
    EXPECT_EQ(page(0xC100), 0x10);
    gbCycleCounter = 1300;
    // The CPU write replaced OAM slot 7, while slot 6 kept its source byte.
    EXPECT_EQ(gbReadMemory(0xFE07), 0x77);
    EXPECT_EQ(gbReadMemory(0xFE06), 6);

    // The copy the LCD makes at the start of its OAM scan uses the staged bytes alone.
    gbCycleCounter = 2000;
    gbStartOamDma(0xC0);
    gbCycleCounter = 2009;
    gbWriteMemory(0xC000, 0x55);
    gbOamDmaDeferredCopy(false);
    // Slot 7 held 0x77 from the first transfer. This copy restores source byte 7, and the 0x55
    // written during the transfer is not applied.
    EXPECT_EQ(gbMemory[0xFE07], 7);
}

TEST_F(GbBus, OamDmaFromTheTopPages) {
    struct Case {
        int emulatorType;
        u8 value;
        u16 source;
    };
    for (const Case &c :
         {Case{3, 0xFE, 0xDE00}, Case{3, 0xFF, 0xDF00}, Case{1, 0xFE, 0xFE00}, Case{1, 0xFF, 0xFF00}}) {
        loadHeader({}, 0x8000, c.emulatorType);
        for (int i = 0; i < 160; ++i) {
            page(static_cast<u16>(0xDE00 + i)) = 0xDE;
            page(static_cast<u16>(0xDF00 + i)) = 0xDF;
        }
        gbStartOamDma(c.value);
        EXPECT_EQ(gbOamDmaCopySource, c.source);
        // Sources from 0xFE00 up get bus class 2; the lower mirrors get class 0.
        EXPECT_EQ(gbOamDmaSrcBusClass, c.source >= 0xFE00 ? 2 : 0);
    }
}
