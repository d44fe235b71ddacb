// GBA power-on reset: start paths, I/O image, memory map, save-type handlers, e-Reader and Matrix start.
#include <cstring>
#include "core/gba/bus_machine.h"
#include "core/gba/render/render.h"
#include "core/system.h"

namespace {

using StartupReset = GbaMachineTest;

// Loads a small image (into work RAM for multiboot) without resetting.
void load(bool multiboot) {
    coreOptions.multibootImage = multiboot;
    std::vector<char> image = testRomImage(multiboot ? 0x40000 : 0x1000);
    ASSERT_NE(CPULoadRomData(image.data(), int(image.size())), 0);
    ASSERT_TRUE(CPUInit(nullptr, false));
}

TEST_F(StartupReset, EachStartPathSetsItsRegistersAndLcdStart) {
    struct Case {
        const char *what;
        bool multiboot, biosFile, skipIntro;
        u32 start, cpsr;
        int32_t mode;
        u8 irqEnable;
        u32 sp, spIrq, spSvc;
        u16 vcount;
        int32_t lcd;
        int ramResetFlags; // -1: not called
    } cases[] = {
        {"no BIOS file", false, false, false, 0x08000000, 0x5F, 0x1F, 1, 0x03007F00, 0x03007FA0, 0x03007FE0,
         126, 208, 0xFF},
        {"BIOS boot", false, true, false, 0x00000000, 0xD3, 0x13, 0, 0, 0, 0, 0, 1008, -1},
        {"BIOS file, intro skipped", false, true, true, 0x08000000, 0x5F, 0x1F, 1, 0x03007F00, 0x03007FA0,
         0x03007FE0, 126, 208, -1},
        {"multiboot without BIOS", true, false, false, 0x02000000, 0x5F, 0x1F, 1, 0x03007F00, 0x03007FA0,
         0x03007FE0, 126, 208, 0xFE},
        {"multiboot with BIOS", true, true, false, 0x02000000, 0x5F, 0x1F, 1, 0x03007F00, 0x03007FA0,
         0x03007FE0, 0, 1008, 0xFE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.multiboot);
        coreOptions.biosFileLoaded = c.biosFile;
        coreOptions.skipBiosIntro = c.skipIntro;
        int ramReset = -1;
        // The hook captures ramReset by reference and overwrites it with the flags it is given, so
        // ramReset stays -1 when a start path never calls the register reset; the -1 rows in the
        // table expect exactly that.
        busDoubles::registerRamReset = [&](u32 flags) { ramReset = int(flags); };
        // Every register is first filled with 0xDDDDDDDD, and the flags, hold state and SWI
        // countdown are set to non-reset values, so any of them the reset leaves alone fails the
        // checks below.
        for (u32 &r : reg)
            r = 0xDDDDDDDD;
        armState = 0;
        N_FLAG = Z_FLAG = C_FLAG = V_FLAG = 1;
        holdState = 1;
        holdType = -1;
        SWITicks = 50;
        cpuAbsCycleSet(12345);
        CPUReset();

        EXPECT_EQ(armNextPC, c.start);
        EXPECT_EQ(reg[15], c.start + 4);
        EXPECT_EQ(reg[16], c.cpsr);
        EXPECT_EQ(armMode, c.mode);
        EXPECT_EQ(armIrqEnable, c.irqEnable);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(N_FLAG | Z_FLAG | C_FLAG | V_FLAG, 0);
        EXPECT_EQ(reg[13], c.sp);
        EXPECT_EQ(reg[18], c.spIrq);
        EXPECT_EQ(reg[28], c.spSvc);
        EXPECT_EQ(reg[0] | reg[14] | reg[17] | reg[44], 0u);
        // The VCOUNT variable and the halfword at I/O offset 6 must agree: 126 for the paths
        // started without a BIOS, 0 for those where a BIOS file is loaded.
        EXPECT_EQ(VCOUNT, c.vcount);
        EXPECT_EQ(busLoad16(g_ioMem + 6), c.vcount);
        EXPECT_EQ(lcdTicks, c.lcd);
        // The clock was just rewound to 0, so the absolute cycle of the next LCD event equals the
        // relative countdown: 208, or 1008 with a BIOS file.
        EXPECT_EQ(lcdNextEventAbsCycle, c.lcd);
        EXPECT_EQ(ramReset, c.ramResetFlags);
        // The prefetch is compared with reads through the memory map at the start address, so the
        // map must already be built when the pipeline is filled.
        EXPECT_EQ(cpuPrefetch[0], mapReadWord(c.start));
        EXPECT_EQ(cpuPrefetch[1], mapReadWord(c.start + 4));
        EXPECT_EQ(holdState, 0);
        EXPECT_EQ(holdType, 0);
        EXPECT_EQ(SWITicks, 0);
        EXPECT_EQ(cpuAbsCycleNow(), 0u);
        // Each case loads its own image and cleans up at the end, so no case inherits memory or
        // options from the one before it.
        CPUCleanUp();
    }
}

TEST_F(StartupReset, PipelineHoldsTheFirstTwoWordsOfTheStartCode) {
    boot(0x1000);
    const u8 *rom = g_rom;
    EXPECT_EQ(cpuPrefetch[0], busLoad32(rom));
    EXPECT_EQ(cpuPrefetch[1], busLoad32(rom + 4));
    // Only the flag changes and nothing is reloaded, so this second reset alone moves the start
    // address from the cartridge to 0.
    coreOptions.biosFileLoaded = 1;
    CPUReset();
    EXPECT_EQ(cpuPrefetch[0], 0xEA000006u); // the BIOS's own reset vector
    EXPECT_EQ(cpuPrefetch[1], 0xEA000093u);
}

TEST_F(StartupReset, AssembledCartridgeStartsAtItsHeaderBranch) {
    ASSERT_GT(CPULoadRom(TOVRIK_FIXTURE_DIR "/startup_boot.gba"), 0xC0);
    ASSERT_TRUE(CPUInit(nullptr, false));
    CPUReset();
    // An ARM branch's target is its address plus 8 plus the offset times 4: 0x08000000 + 8 +
    // 0x2E*4 = 0x080000C0.
    EXPECT_EQ(cpuPrefetch[0], 0xEA00002Eu);          // b 0x080000C0, over the header
    EXPECT_EQ(cpuPrefetch[1], 0u);                   // the logo area, left blank
    EXPECT_EQ(mapReadWord(0x080000C0), 0xE3A00301u); // mov r0, #0x04000000
    EXPECT_EQ(CPUReadByte(0x080000AC), u32('T'));
    EXPECT_EQ(g_rom2, nullptr);
}

TEST_F(StartupReset, VideoMemoryAndIoImageAreClearedButWorkRamIsNot) {
    load(false);
    coreOptions.biosFileLoaded = 1; // no register reset call, so only the reset itself acts
    for (u8 *m : {g_vram, g_oam, g_paletteRAM, g_ioMem, g_workRAM, g_internalRAM, g_oamShadow})
        m[5] = 0x77;
    g_vram[0x1FFFF] = g_oam[0x3FF] = g_paletteRAM[0x3FF] = g_ioMem[0x3FF] = 0x77;
    g_pix[0] = g_pix[240 * 160 * 4 - 1] = 0x77;
    g_pix[240 * 160 * 4] = 0x55; // past the visible frame: untouched
    CPUReset();
    for (u8 *m : {g_vram, g_oam, g_paletteRAM})
        EXPECT_EQ(m[5], 0);
    EXPECT_EQ(g_vram[0x1FFFF] | g_oam[0x3FF] | g_paletteRAM[0x3FF] | g_ioMem[0x3FF], 0);
    EXPECT_EQ(g_pix[0] | g_pix[240 * 160 * 4 - 1], 0);
    EXPECT_EQ(g_pix[240 * 160 * 4], 0x55);
    // Work RAM, internal RAM and the OAM shadow are expected to keep their markers after the
    // reset.
    EXPECT_EQ(g_workRAM[5], 0x77);
    EXPECT_EQ(g_internalRAM[5], 0x77);
    EXPECT_EQ(g_oamShadow[5], 0x77);

    // 0x0100 is 1.0 in the 8.8 fixed-point affine parameters, so BG2 and BG3 start with PA = PD =
    // 1 and PB = 0. P1 at 0x130 reads 0x03FF, with all ten key bits set.
    struct Io {
        u32 offset;
        u16 value;
    } image[] = {{0x000, 0x0080}, {0x004, 0},      {0x006, 0},      {0x020, 0x0100},
                 {0x022, 0},      {0x026, 0x0100}, {0x030, 0x0100}, {0x036, 0x0100},
                 {0x088, 0x0200}, {0x130, 0x03FF}, {0x200, 0},      {0x208, 0}};
    for (const Io &io : image)
        EXPECT_EQ(busLoad16(g_ioMem + io.offset), io.value) << std::hex << io.offset;
    EXPECT_EQ(g_ioMem[0x005], 0); // the whole image was cleared first
    EXPECT_EQ(DISPCNT, 0x0080);
    EXPECT_EQ(BG2PA, 0x0100);
    EXPECT_EQ(BG3PD, 0x0100);
    EXPECT_EQ(BG2PB, 0);
    EXPECT_EQ(P1, 0x03FF);
    // ORing the registers together requires every one of them to be zero with a single check.
    EXPECT_EQ(IE | IF | IME | DM3CNT_H | TM0CNT | WIN0H | BLDMOD, 0);
}

TEST_F(StartupReset, PeripheralAndRendererStateReturnsToPowerOn) {
    load(false);
    timer2On = true;
    timer2Ticks = timer2Reload = timer2ClockReload = 9;
    dma3Source = dma1Dest = 0x02000000;
    cpuDmaRunning = true;
    fxOn = windowOn = true;
    frameCount = 3;
    g_line1[7] = 5;
    coreOptions.userLayerMask = 0xFF00;
    coreOptions.activeLayerMask = 0x1F00;
    CPUReset();
    EXPECT_FALSE(timer2On);
    EXPECT_EQ(timer2Ticks | timer2Reload | timer2ClockReload, 0);
    EXPECT_EQ(dma3Source | dma1Dest, 0u);
    EXPECT_FALSE(cpuDmaRunning);
    EXPECT_FALSE(fxOn);
    EXPECT_FALSE(windowOn);
    EXPECT_EQ(frameCount, 0);
    // The line buffer entry set to 5 above is expected to hold 0x80000000 after the reset.
    EXPECT_EQ(g_line1[7], 0x80000000u);
    EXPECT_EQ(renderLine, &mode0RenderLine);
    EXPECT_EQ(coreOptions.activeLayerMask, 0); // forced blank: DISPCNT 0x80 has no layer bits
    EXPECT_EQ(biosProtected, 0xE129F000u);
}

TEST_F(StartupReset, MemoryMapCoversEveryRegionAndLeavesTheRestOnTheDummyWord) {
    boot(0x1000);
    struct Entry {
        int index;
        const u8 *base;
        u32 mask;
    } entries[] = {
        {0x00, g_bios, 0x3FFF},   {0x02, g_workRAM, 0x3FFFF},  {0x03, g_internalRAM, 0x7FFF},
        {0x04, g_ioMem, 0x3FF},   {0x05, g_paletteRAM, 0x3FF}, {0x06, g_vram, 0x1FFFF},
        {0x07, g_oam, 0x3FF},     {0x08, g_rom, 0x1FFFFFF},    {0x09, g_rom, 0x1FFFFFF},
        {0x0A, g_rom, 0x1FFFFFF}, {0x0C, g_rom, 0x1FFFFFF},    {0x0E, flashSaveMemory, 0xFFFF},
    };
    // The flags mark the listed indices, so the loop below checks that each of the other 256
    // entries points at dummyAddress with a zero mask.
    bool mapped[256] = {};
    for (const Entry &e : entries) {
        EXPECT_EQ(map[e.index].base, e.base) << e.index;
        EXPECT_EQ(map[e.index].addressMask, e.mask) << e.index;
        mapped[e.index] = true;
    }
    for (int i = 0; i < 256; ++i) {
        if (mapped[i]) continue;
        EXPECT_EQ(map[i].base, dummyAddress) << i;
        EXPECT_EQ(map[i].addressMask, 0u) << i;
    }
    // The masks alone can be rewritten without touching the bases.
    for (MapEntry &e : map)
        e.addressMask = 0;
    // Every mask was zeroed above, so SetMapMasks alone must bring back each listed mask while
    // leaving the bases as they were.
    SetMapMasks();
    for (const Entry &e : entries)
        EXPECT_EQ(map[e.index].addressMask, e.mask) << e.index;
    // Index 0x0B sits between the ROM windows at 0x0A and 0x0C but is not mapped, so rewriting the
    // masks must leave it at 0.
    EXPECT_EQ(map[0x0B].addressMask, 0u);
}

// The handler does nothing; only its address matters, as a marker that the reset did not replace
// the handler.
void recordSave(u32, u8) {}

// In the row for type 9, which is not one of the named save types, the handler and all three
// enables are expected to keep the values set just before the reset.
TEST_F(StartupReset, SaveTypeChoosesTheBackupHandlerAndMedia) {
    using Handler = void (*)(u32, u8);
    struct Case {
        int saveType;
        Handler handler; // null: left as it was
        bool flash, sram, eeprom;
        bool unchanged; // enables left as they were
    } cases[] = {
        {GBA_SAVE_AUTO, flashSaveDecide, true, true, true, false},
        {GBA_SAVE_EEPROM, flashSaveDecide, false, false, true, false},
        {GBA_SAVE_SRAM, sramDelayedWrite, false, true, false, false},
        {GBA_SAVE_FLASH, flashDelayedWrite, true, false, false, false},
        {GBA_SAVE_EEPROM_SENSOR, flashSaveDecide, false, false, true, false},
        {GBA_SAVE_NONE, nullptr, false, false, false, false},
        {9, nullptr, true, false, true, true},
    };
    load(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saveType);
        coreOptions.saveType = c.saveType;
        // The handler and the enables are set to the same values before every reset (flash on,
        // SRAM off, EEPROM on), so any change comes from the reset.
        cpuSaveGameFunc = recordSave;
        cpuFlashEnabled = true;
        cpuSramEnabled = false;
        cpuEEPROMEnabled = true;
        CPUReset();
        EXPECT_EQ(cpuSaveGameFunc, c.handler ? c.handler : recordSave);
        EXPECT_EQ(cpuFlashEnabled, c.flash);
        EXPECT_EQ(cpuSramEnabled, c.sram);
        EXPECT_EQ(cpuEEPROMEnabled, c.eeprom);
    }
}

TEST_F(StartupReset, EReaderCartridgesGetTheirScanHook) {
    load(false);
    struct Case {
        int region;
        u32 address; // 0: no hook
    } cases[] = {{0, 0}, {1, 0x08009134}, {2, 0x08008A8C}, {3, 0x080091A8}, {4, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.region);
        // The write log starts empty in each case, so the hook rows require exactly one write, and
        // regions 0 and 4 require none.
        std::vector<std::pair<u32, u32>> writes;
        busDoubles::eReaderRegion = [&] { return c.region; };
        busDoubles::eReaderWrite = [&](u32 a, u32 v) { writes.emplace_back(a, v); };
        CPUReset();
        if (c.address) {
            EXPECT_EQ(writes, (std::vector<std::pair<u32, u32>>{{c.address, 0x46C0DFE0}}));
        } else {
            EXPECT_TRUE(writes.empty());
        }
    }
}

TEST_F(StartupReset, MatrixCartridgeStartsWithItsFirstPagesMapped) {
    int resets = 0;
    busDoubles::matrixReset = [&] { ++resets; };
    // The image is 0x2000002 bytes, two bytes more than the 0x1FFFFFF + 1 bytes the ROM window
    // covers.
    std::vector<char> image = testRomImage(0x2000002);
    image[0xAC] = 'M';
    ASSERT_NE(CPULoadRomData(image.data(), int(image.size())), 0);
    ASSERT_TRUE(CPUInit(nullptr, false));
    CPUReset();
    EXPECT_EQ(resets, 1);
    // The same oversized image, reloaded with a different byte at 0xAC, must not call the hook
    // again, so the count stays at 1.
    image[0xAC] = 'A';
    ASSERT_NE(CPULoadRomData(image.data(), int(image.size())), 0);
    ASSERT_TRUE(CPUInit(nullptr, false));
    CPUReset();
    EXPECT_EQ(resets, 1);
}

} // namespace
