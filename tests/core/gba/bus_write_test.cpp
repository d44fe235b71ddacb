// GBA bus writes: alignment, video byte rules, I/O routing, HALTCNT, cartridge ports, backup, VRAM stall.
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include "core/gba/bus_machine.h"

namespace {

using BusWrite = GbaMachineTest;
using IoCall = std::pair<u32, u32>;

// Each address is forced down to its access size and the value is stored unrotated. For example,
// word 0x03000003 lands at internal RAM offset 0, halfword 0x02000011 at work RAM offset 0x10, and
// halfword 0x07000003 at OAM offset 2.
TEST_F(BusWrite, UnalignedWritesStoreUnrotatedAtTheAlignedAddress) {
    boot();
    CPUWriteMemory(0x03000003, 0x11223344);
    EXPECT_EQ(busLoad32(g_internalRAM), 0x11223344u);
    CPUWriteHalfWord(0x02000011, 0xAABB);
    EXPECT_EQ(busLoad16(g_workRAM + 0x10), 0xAABBu);
    CPUWriteMemory(0x05000006, 0xCAFEBABE);
    EXPECT_EQ(busLoad32(g_paletteRAM + 4), 0xCAFEBABEu);
    CPUWriteHalfWord(0x07000003, 0x1234);
    EXPECT_EQ(busLoad16(g_oam + 2), 0x1234u);
}

TEST_F(BusWrite, ByteWritesToVideoMemoryFollowTheSixteenBitBus) {
    boot();
    // Each case is one byte write under one display mode. If stored is true, the halfword at
    // offset must read 0x5A5A; otherwise it must stay zero. Mode 0 takes bytes below 0x10000, mode
    // 3 takes them below 0x14000, and the object area takes none.
    struct Case {
        u16 mode;
        u32 address;
        u32 offset; // VRAM halfword that a byte write would double into
        bool stored;
    } cases[] = {
        {0, 0x06000001, 0x00000, true},  {0, 0x0600FFFF, 0x0FFFE, true},
        {0, 0x06010000, 0x10000, false}, {0, 0x06018001, 0x10000, false}, // object tiles take no bytes
        {3, 0x06010000, 0x10000, true},  {3, 0x06013FFF, 0x13FFE, true},
        {3, 0x06014000, 0x14000, false}, {4, 0x06018000, 0x10000, false}, // the bitmap hole
        {7, 0x06014001, 0x14000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " mode " << c.mode);
        // Clearing all 0x20000 bytes of VRAM means a stray store from an earlier case cannot pass
        // as this case's result.
        std::memset(g_vram, 0, 0x20000);
        DISPCNT = c.mode;
        CPUWriteByte(c.address, 0x5A);
        // A stored byte fills both halves of the aligned halfword. For example, 0x0600FFFF gives
        // 0x5A5A at offset 0x0FFFE.
        EXPECT_EQ(busLoad16(g_vram + c.offset), c.stored ? 0x5A5Au : 0u);
    }
    // Halfwords: the hole drops them in bitmap modes; otherwise 0x18000 lands on 0x10000.
    std::memset(g_vram, 0, 0x20000);
    // In mode 3, both writes below are dropped: offset 0x10000, the word at 0x13FFC (0x1BFFC less
    // 0x8000) and offset 0x18000 all stay zero.
    DISPCNT = 3;
    CPUWriteHalfWord(0x06018000, 0x1234);
    CPUWriteMemory(0x0601BFFC, 0x12345678);
    EXPECT_EQ(busLoad16(g_vram + 0x10000), 0u);
    EXPECT_EQ(busLoad32(g_vram + 0x13FFC), 0u);
    EXPECT_EQ(busLoad16(g_vram + 0x18000), 0u);
    // In mode 0, the same halfword is not dropped, and the check below finds it at 0x10000.
    DISPCNT = 0;
    CPUWriteHalfWord(0x06018000, 0x1234);
    EXPECT_EQ(busLoad16(g_vram + 0x10000), 0x1234u);

    // Palette: the byte lands in both halves; OAM ignores bytes.
    CPUWriteByte(0x05000001, 0x12);
    // A palette byte at odd address 0x05000001 is doubled into the halfword at offset 0.
    EXPECT_EQ(busLoad16(g_paletteRAM), 0x1212u);
    // The last palette halfword, offset 0x3FE, shows that the doubling holds up to the top of
    // palette RAM.
    CPUWriteByte(0x050003FE, 0x34);
    EXPECT_EQ(busLoad16(g_paletteRAM + 0x3FE), 0x3434u);
    // Preloading 0xBEEF makes a byte write to OAM visible if one were stored.
    busStore16(g_oam + 4, 0xBEEF);
    CPUWriteByte(0x07000004, 0x00);
    EXPECT_EQ(busLoad16(g_oam + 4), 0xBEEFu);
}

TEST_F(BusWrite, IoWritesReachTheRegisterLogicAsHalfwordsOrMergedBytes) {
    boot();
    std::vector<IoCall> calls, bytes, sound;
    // The three hooks record each call in order, so each case can check the routing, the offsets,
    // the values and the number of calls.
    busDoubles::updateRegister = [&](u32 o, u16 v) { calls.emplace_back(o, v); };
    busDoubles::updateRegisterByte = [&](u32 o, u8 v) { bytes.emplace_back(o, v); };
    busDoubles::soundEvent8 = [&](u32 o, u8 v) { sound.emplace_back(o, v); };

    // Width picks the write function (4, 2 or 1 bytes); the three vectors list the calls each hook
    // must receive.
    struct Case {
        int width;
        u32 address, value;
        std::vector<IoCall> expectCalls, expectBytes, expectSound;
    } cases[] = {
        {4, 0x04000100, 0xAAAA5555, {{0x100, 0x5555}, {0x102, 0xAAAA}}, {}, {}}, // low half first
        {4, 0x04000106, 0x12345678, {{0x104, 0x5678}, {0x106, 0x1234}}, {}, {}},
        {2, 0x04000009, 0xBEEF, {{0x008, 0xBEEF}}, {}, {}},
        {1, 0x04000083, 0x34, {}, {{0x083, 0x34}}, {}},
        {1, 0x04000082, 0x34, {}, {{0x082, 0x34}}, {}},
        {1, 0x04000080, 0x12, {}, {}, {{0x80, 0x12}}},
        {1, 0x04000084, 0x80, {}, {}, {{0x84, 0x80}}},
        {1, 0x04000061, 0x12, {}, {{0x061, 0x12}}, {}}, // unused half of a sound register merges
        {1, 0x0400009F, 0x12, {}, {}, {{0x9F, 0x12}}},
        {1, 0x04000300, 0x01, {}, {{0x300, 0x01}}, {}},
        {1, 0x04000400, 0x01, {}, {}, {}},
        {2, 0x04000400, 0x01, {}, {}, {}},
        {4, 0x04FFF000, 0x01, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
        // The logs are cleared per case, so each expectation covers only that case's write.
        calls.clear();
        bytes.clear();
        sound.clear();
        if (c.width == 4)
            CPUWriteMemory(c.address, c.value);
        else if (c.width == 2)
            CPUWriteHalfWord(c.address, u16(c.value));
        else
            CPUWriteByte(c.address, u8(c.value));
        // Comparing whole vectors checks order too. For example, word 0xAAAA5555 at 0x100 must
        // reach updateRegister as 0x5555 at 0x100 before 0xAAAA at 0x102.
        EXPECT_EQ(calls, c.expectCalls);
        EXPECT_EQ(bytes, c.expectBytes);
        EXPECT_EQ(sound, c.expectSound);
    }
}

// A byte write merges into the stored halfword. High byte 0x15 over 0x0022 gives 0x1522, then low
// byte 0x07 gives 0x1507, as seen in I/O memory, in WININ and through a read.
TEST_F(BusWrite, IoByteWriteKeepsTheOtherHalfOfTheRegister) {
    boot();
    CPUWriteHalfWord(0x04000048, 0x0022);
    CPUWriteByte(0x04000049, 0x15);
    EXPECT_EQ(busLoad16(g_ioMem + 0x048), 0x1522u);
    EXPECT_EQ(WININ, 0x1522);
    CPUWriteByte(0x04000048, 0x07);
    EXPECT_EQ(WININ, 0x1507);
    EXPECT_EQ(CPUReadHalfWord(0x04000048), 0x1507u);
}

// Every value tried (0x80, 0x81, 0x00) sets holdState to 1 and holdType to -1, pulls cpuNextEvent
// down to cpuTotalTicks, and leaves I/O byte 0x301 alone. Only 0x80 also sets stopState.
TEST_F(BusWrite, HaltControlByteHaltsOrStopsWithoutStoring) {
    boot();
    std::vector<IoCall> calls;
    busDoubles::updateRegister = [&](u32 o, u16 v) { calls.emplace_back(o, v); };
    for (u8 value : {u8(0x80), u8(0x81), u8(0x00)}) {
        SCOPED_TRACE(int(value));
        holdState = 0;
        holdType = 0;
        stopState = 0;
        // cpuNextEvent starts at 1000, above cpuTotalTicks (77), so the check below proves the
        // write lowered it to 77.
        cpuTotalTicks = 77;
        cpuNextEvent = 1000;
        // The 0x42 sentinel shows the written value is never stored into I/O memory.
        g_ioMem[0x301] = 0x42;
        CPUWriteByte(0x04000301, value);
        EXPECT_EQ(stopState, value == 0x80 ? 1 : 0);
        EXPECT_EQ(holdState, 1);
        EXPECT_EQ(holdType, -1);
        EXPECT_EQ(cpuNextEvent, 77);
        EXPECT_EQ(g_ioMem[0x301], 0x42);
    }
    // The HALTCNT byte never reaches updateRegister.
    EXPECT_TRUE(calls.empty());
    // The halt flags are cleared so later code on the same machine does not start halted.
    holdState = stopState = 0;
    holdType = 0;
}

// Writes from 0x04FFF600 through 0x04FFF781 reach debugWrite with their address, value and width
// (4, 2 or 1). 0x04FFF5FF and 0x04FFF782 fall outside and are not recorded.
TEST_F(BusWrite, DebugLogRangeTakesEveryWidth) {
    boot();
    std::vector<std::tuple<u32, u32, int>> seen;
    busDoubles::debugWrite = [&](u32 a, u32 v, int w) { seen.emplace_back(a, v, w); };
    CPUWriteMemory(0x04FFF600, 0x64636261);
    CPUWriteHalfWord(0x04FFF780, 0xC0DE);
    CPUWriteByte(0x04FFF781, 0x01);
    CPUWriteByte(0x04FFF5FF, 0x01);     // just below the block
    CPUWriteHalfWord(0x04FFF782, 0x01); // just above
    EXPECT_EQ(seen, (std::vector<std::tuple<u32, u32, int>>{
                        {0x04FFF600, 0x64636261, 4}, {0x04FFF780, 0xC0DE, 2}, {0x04FFF781, 0x01, 1}}));
}

TEST_F(BusWrite, CartridgeSpaceRoutesMapperClockAndPrintWrites) {
    boot();
    std::vector<std::string> seen;
    // One formatted log shared by all four hooks keeps the cross-hook call order for the single
    // comparison below.
    auto note = [&](const char *who, u32 a, u32 v) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %08X %X", who, a, v);
        seen.emplace_back(text);
    };
    busDoubles::matrixWrite = [&](u32 o, u32 v) { note("matrix32", o, v); };
    busDoubles::matrixWrite16 = [&](u32 o, u16 v) { note("matrix16", o, v); };
    busDoubles::rtcWrite = [&](u32 a, u16 v) { note("rtc", a, v); };
    busDoubles::agbPrintWrite = [&](u32 a, u16 v) { note("print", a, v); };
    // A copy of the first 0x200 ROM bytes lets the test prove at the end that no cartridge write
    // changed ROM.
    const std::vector<u8> before(g_rom, g_rom + 0x200);

    // With length 0, the word at 0x08800104 reaches no hook, and the halfword at 0x08800108 goes
    // to the print hook.
    GBAMatrix.length = 0; // mapper not live: the window is plain ROM space
    CPUWriteMemory(0x08800104, 1);
    CPUWriteHalfWord(0x08800108, 2);
    // With a live mapper, writes in the window reach the matrix hooks as offsets, not addresses.
    // For example, 0x08800104 gives 4 and 0x0C800100 gives 0.
    GBAMatrix.length = 0x1000;
    CPUWriteMemory(0x08800104, 3);
    CPUWriteHalfWord(0x0A8001FE, 4);
    CPUWriteMemory(0x0C800100, 5);
    CPUWriteMemory(0x08800200, 6); // outside the window: dropped
    CPUWriteHalfWord(0x080000C4, 7);
    CPUWriteHalfWord(0x090000C8, 8); // the clock port sits only at 0x080000C4-C8
    CPUWriteHalfWord(0x0A0000C6, 9); // 0x0A-0x0C take only mapper writes
    CPUWriteByte(0x08800104, 10);    // bytes never reach anything

    // The order of the expected strings is the order of the writes above. Each dropped write is
    // simply absent.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"print 08800108 2", "matrix32 00000004 3", "matrix16 0000003C 4",
                                        "matrix32 00000000 5", "rtc 080000C4 7", "print 090000C8 8"}));
    // ROM is unchanged, so no path above stored into g_rom.
    EXPECT_EQ(std::vector<u8>(g_rom, g_rom + 0x200), before);
}

// The handler gets the unaligned address and the byte lane that address selects. For example, word
// 0x11223344 at offset 2 gives 0x22, halfword 0x1122 at odd address 0x0E000001 gives 0x11, and at
// an even address gives 0x22.
TEST_F(BusWrite, BackupWritesHandOverOneByte) {
    boot();
    // The handler lambda has no captures, so the log it fills is a static local.
    static std::vector<IoCall> handed;
    handed.clear();
    cpuSaveGameFunc = [](u32 a, u8 v) { handed.emplace_back(a, v); };
    coreOptions.saveType = GBA_SAVE_SRAM;
    cpuSramEnabled = true;
    CPUWriteMemory(0x0E000002, 0x11223344);
    CPUWriteHalfWord(0x0E000001, 0x1122);
    CPUWriteHalfWord(0x0F000000, 0x1122);
    CPUWriteByte(0x0E005555, 0xAA);
    EXPECT_EQ(handed, (std::vector<IoCall>{
                          {0x0E000002, 0x22}, {0x0E000001, 0x11}, {0x0F000000, 0x22}, {0x0E005555, 0xAA}}));

    handed.clear();
    // With EEPROM in use and SRAM disabled, the byte at 0x0E000000 is not handed over.
    eepromInUse = true;
    cpuSramEnabled = false;
    CPUWriteByte(0x0E000000, 1); // an EEPROM cartridge has nothing in this space
    // With save type NONE, the byte is dropped even while SRAM is enabled.
    coreOptions.saveType = GBA_SAVE_NONE;
    eepromInUse = false;
    cpuSramEnabled = true;
    CPUWriteByte(0x0E000000, 2);
    EXPECT_TRUE(handed.empty());
    coreOptions.saveType = GBA_SAVE_SRAM;
    cpuSaveGameFunc = nullptr;
    CPUWriteByte(0x0E000000, 3); // no handler installed: dropped
}

// While cpuEEPROMEnabled is false, the halfword at 0x0D000000 is not forwarded. Once it is
// enabled, eepromWrite gets the address as written and only the low byte: 0x0101 gives 0x01, and
// 0x12345600 gives 0x00.
TEST_F(BusWrite, EepromRegionTakesTheLowByteWhenEnabled) {
    boot();
    std::vector<IoCall> bits;
    busDoubles::eepromWrite = [&](u32 a, u8 v) { bits.emplace_back(a, v); };
    cpuEEPROMEnabled = false;
    CPUWriteHalfWord(0x0D000000, 1);
    cpuEEPROMEnabled = true;
    CPUWriteHalfWord(0x0D000002, 0x0101);
    CPUWriteMemory(0x0DFFFF00, 0x12345600);
    CPUWriteByte(0x0D000001, 0x03);
    EXPECT_EQ(bits, (std::vector<IoCall>{{0x0D000002, 0x01}, {0x0DFFFF00, 0x00}, {0x0D000001, 0x03}}));
}

TEST_F(BusWrite, ReadOnlyAndUnmappedSpaceDropsWrites) {
    boot();
    reg[15] = 0x00000000;
    const std::vector<u8> bios(g_bios, g_bios + 0x4000);
    // The five addresses cover both ends of the BIOS and three addresses outside any writable
    // region, each written at all three widths.
    for (u32 a : {0x00000000u, 0x00003FFCu, 0x01000000u, 0x10000000u, 0xFFFFFFFCu}) {
        CPUWriteMemory(a, 0xFFFFFFFF);
        CPUWriteHalfWord(a, 0xFFFF);
        CPUWriteByte(a, 0xFF);
    }
    EXPECT_EQ(std::vector<u8>(g_bios, g_bios + 0x4000), bios);
    // dummyAddress still reads zero, so no dropped write was parked there.
    EXPECT_EQ(busLoad32(dummyAddress), 0u);
}

// Stall of one VRAM access against the background fetch pattern.
TEST_F(BusWrite, VramContentionStallsUntilTheFetcherLeavesCycles) {
    boot();
    // fetchMask marks busy fetch slots. stall is the number of cycles chargeVramContention must
    // add for one access at offset, where word selects a 32-bit access.
    struct Case {
        const char *what;
        int32_t fetchMask;
        int32_t cyclesLeft; // lcdTicks - cpuTotalTicks
        u16 mode;
        u32 offset;
        bool word;
        int32_t stall;
    } cases[] = {
        {"no fetch on the line", 0, 100, 0, 0x0000, true, 0},
        {"every cycle busy, halfword", 0xFFFF, 100, 0, 0x0000, false, 100},
        {"every cycle busy, word", 0xFFFF, 100, 0, 0x0000, true, 99},
        {"no cycle left before the LCD event", 0xFFFF, 0, 0, 0x0000, true, 0},
        {"object VRAM in a tile mode", 0xFFFF, 100, 0, 0x10000, true, 0},
        {"object VRAM in a bitmap mode", 0xFFFF, 100, 3, 0x14000, true, 0},
        {"bitmap VRAM below the objects", 0xFFFF, 100, 3, 0x10000, false, 100},
        // Cycle k uses slot (k - R) & 31. Mask 0x001 is busy only in slots 0, 4 and 20.
        {"first cycle busy, second free, halfword", 0x001, 32, 0, 0x0000, false, 1},
        {"first cycle busy, then two free, word", 0x001, 32, 0, 0x0000, true, 1},
        {"cycles 0 and 2 free, 1 busy, word", 0x001, 29, 0, 0x0000, true, 1},
        {"cycle 0 free, halfword", 0x001, 29, 0, 0x0000, false, 0},
        // Mask 0x200 leaves slots 2 and 3 free: both cycles at once.
        {"two free cycles at once, word", 0x200, 30, 0, 0x0000, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DISPCNT = c.mode;
        bgFetchMask = c.fetchMask;
        // Only the difference lcdTicks - cpuTotalTicks matters here; the stall is clamped to it.
        // For example, a fully busy line with 100 cycles left gives 100 for a halfword and 99 for
        // a word.
        cpuTotalTicks = 1000;
        lcdTicks = 1000 + c.cyclesLeft;
        // The counter is zeroed so each case measures one access alone.
        vramContentionCycles = 0;
        chargeVramContention(c.offset, c.word);
        EXPECT_EQ(vramContentionCycles, c.stall);
    }

    // The accessors charge it on every VRAM access, reads and writes alike.
    DISPCNT = 0;
    bgFetchMask = 0xFFFF;
    cpuTotalTicks = 0;
    lcdTicks = 10;
    vramContentionCycles = 0;
    CPUReadMemory(0x06000000);     // 9
    CPUReadHalfWord(0x06000000);   // 10
    CPUWriteByte(0x06000000, 0);   // 10
    CPUWriteMemory(0x06010000, 0); // objects: 0
    EXPECT_EQ(vramContentionCycles, 29);
    // The timing globals are reset afterwards so later code does not inherit this window.
    lcdTicks = 208;
    cpuTotalTicks = 0;
}

} // namespace
