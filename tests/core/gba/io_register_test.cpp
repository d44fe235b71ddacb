// I/O register writes: masks and stores as one table, then the registers with side effects: IF,
// JOYCNT, KEYINPUT, byte merges, WAITCNT, DISPCNT, DMA start, timer control and the serial port.
#include <gtest/gtest.h>
#include "loop_test_support.h"

namespace {
using namespace gbatest;

// Each row starts from a fresh reset with DISPSTAT preset to 0x0005, writes one halfword and then
// checks two things: the named global, when the row gives one, and the halfword the I/O image
// shows at that offset. A row therefore fixes both the write mask and whether the value is
// mirrored into the image.
TEST(GbaIo, RegisterWriteMasksAndStores) {
    struct Case {
        u32 offset;
        u16 value;
        u16 *global;  // named register, or null when it lives only in the image
        // Rows with a null global carry -1 here, and the loop never reads it for them.
        int expected; // the named register afterwards
        int image;    // the image halfword afterwards
    };
    // Worked row: DISPSTAT preset 0x0005 and written 0xFFFF gives 0xFF3D. Bits 0-2 stay 0x5, bits
    // 6-7 are dropped, and bits 3-5 and 8-15 come from the write.
    const Case cases[] = {
        {0x004, 0xFFFF, &DISPSTAT, 0xFF3D, 0xFF3D}, // status bits 0-2 kept (0x5 here), 6-7 dropped
        {0x006, 0x1234, &VCOUNT, 126, 0},           // read-only
        {0x008, 0xFFFF, &BG0CNT, 0xDFFF, 0xDFFF},
        {0x00A, 0xFFFF, &BG1CNT, 0xDFFF, 0xDFFF},
        {0x00C, 0xFFFF, &BG2CNT, 0xFFFF, 0xFFFF},
        {0x010, 0xFFFF, &BG0HOFS, 0x01FF, 0x01FF},
        {0x01E, 0xFFFF, &BG3VOFS, 0x01FF, 0x01FF},
        {0x026, 0xFFFF, &BG2PD, 0xFFFF, 0xFFFF},
        {0x02A, 0xFFFF, &BG2X_H, 0x0FFF, 0x0FFF},
        {0x03E, 0xFFFF, &BG3Y_H, 0x0FFF, 0x0FFF},
        {0x040, 0xFFFF, &WIN0H, 0xFFFF, 0xFFFF},
        {0x046, 0xFFFF, &WIN1V, 0xFFFF, 0xFFFF},
        {0x048, 0xFFFF, &WININ, 0x3F3F, 0x3F3F},
        {0x04A, 0xFFFF, &WINOUT, 0x3F3F, 0x3F3F},
        {0x04C, 0xFFFF, &MOSAIC, 0xFFFF, 0xFFFF},
        {0x050, 0xFFFF, &BLDMOD, 0x3FFF, 0x3FFF},
        {0x052, 0xFFFF, &COLEV, 0x1F1F, 0x1F1F},
        {0x054, 0xFFFF, &COLY, 0x001F, 0x001F},
        {0x0B2, 0xFFFF, &DM0SAD_H, 0x07FF, 0x07FF},
        {0x0B6, 0xFFFF, &DM0DAD_H, 0x07FF, 0x07FF},
        {0x0BE, 0xFFFF, &DM1SAD_H, 0x0FFF, 0x0FFF},
        {0x0C2, 0xFFFF, &DM1DAD_H, 0x07FF, 0x07FF},
        {0x0CA, 0xFFFF, &DM2SAD_H, 0x0FFF, 0x0FFF},
        {0x0D6, 0xFFFF, &DM3SAD_H, 0x0FFF, 0x0FFF},
        {0x0DA, 0xFFFF, &DM3DAD_H, 0x0FFF, 0x0FFF},
        {0x0B8, 0xFFFF, &DM0CNT_L, 0x3FFF, 0}, // count registers read 0
        {0x0D0, 0xFFFF, &DM2CNT_L, 0x3FFF, 0},
        {0x0DC, 0xFFFF, &DM3CNT_L, 0xFFFF, 0},
        {0x0BA, 0x7FFF, &DM0CNT_H, 0x77E0, 0x77E0}, // enable left clear: no transfer
        {0x0DE, 0x7FFF, &DM3CNT_H, 0x7FE0, 0x7FE0},
        {0x100, 0xFFFF, nullptr, -1, 0}, // reload only: the image keeps the counter
        {0x102, 0xFFFF, nullptr, -1, 0}, // applied later by the timer step
        {0x124, 0xFFFF, nullptr, -1, 0},
        {0x12A, 0x1234, nullptr, -1, 0x1234},
        {0x132, 0xFFFF, nullptr, -1, 0xC3FF},
        {0x150, 0xFFFF, nullptr, -1, 0},
        {0x158, 0xFFFF, nullptr, -1, 0xFFF5},
        {0x200, 0xFFFF, &IE, 0x3FFF, 0x3FFF},
        {0x204, 0xFFFF, nullptr, -1, 0x7FFF},
        {0x208, 0xFFFF, &IME, 0x0001, 0x0001},
        {0x300, 0xFFFF, nullptr, -1, 0xFFFE},
        {0x0E0, 0xABCD, nullptr, -1, 0xABCD}, // unnamed offsets are stored as written
        {0x3FE, 0x5555, nullptr, -1, 0x5555},
    };
    // The reset inside the loop keeps a write made by one row from leaking into the next row.
    for (const Case &c : cases) {
        resetMachine();
        DISPSTAT = 0x0005;
        CPUUpdateRegister(c.offset, c.value);
        if (c.global) {
            // The offset is streamed in hex so a failing row can be found in the table.
            EXPECT_EQ(*c.global, c.expected) << std::hex << c.offset;
        }
        EXPECT_EQ(io16(c.offset), c.image) << std::hex << c.offset;
    }
}

// Writing 0x0040 to BLDMOD sets fxOn, while 0x003F clears it again. In the same way, DISPCNT bit
// 13 drives windowOn, so these flags are recomputed from each write.
TEST(GbaIo, EffectFlagsFollowTheirRegisters) {
    resetMachine();
    CPUUpdateRegister(0x050, 0x0040);
    EXPECT_TRUE(fxOn);
    CPUUpdateRegister(0x050, 0x003F);
    EXPECT_FALSE(fxOn);
    CPUUpdateRegister(0x000, 0x2000);
    EXPECT_TRUE(windowOn);
    CPUUpdateRegister(0x000, 0x0000);
    EXPECT_FALSE(windowOn);
    // Timer writes at 0x100 and 0x10C land in the reload variables, while the table above shows
    // the image at 0x100 staying 0.
    CPUUpdateRegister(0x100, 0xFFFF);
    EXPECT_EQ(timer0Reload, 0xFFFF);
    CPUUpdateRegister(0x10C, 0x1234);
    EXPECT_EQ(timer3Reload, 0x1234);
}

// Writing ones to IF clears those bits and zeros leave bits alone. For example, 0x0003 written
// with 0x0001 leaves 0x0002, and the image is cleared along with IF.
TEST(GbaIo, InterruptFlagsAcknowledgeByWritingOnes) {
    resetMachine();
    IF = 0x3FFF;
    CPUUpdateRegister(0x202, 0xFFFF);
    EXPECT_EQ(IF, 0);
    EXPECT_EQ(io16(0x202), 0);
    IF = 0x0003;
    CPUUpdateRegister(0x202, 0x0001);
    EXPECT_EQ(IF, 0x0002);
}

TEST(GbaIo, ByteWritesMergeTheOtherByte) {
    resetMachine();
    // IF: a byte acknowledges only its own byte's requests.
    IF = 0x0101;
    // The low-byte write at 0x202 clears bit 0 only, taking 0x0101 to 0x0100. The high-byte write
    // at 0x203 then clears bit 8.
    CPUUpdateRegisterByte(0x202, 0x01);
    EXPECT_EQ(IF, 0x0100);
    CPUUpdateRegisterByte(0x203, 0x01);
    EXPECT_EQ(IF, 0x0000);
    // A timer reload merges with the reload, not with the counter shown in the image.
    timer0Reload = 0x1234;
    // The image is preloaded with 0xABCD to show it is ignored. Writing 0x56 to the high byte
    // yields 0x5634, taking 0x34 from the reload rather than 0xCD from the image.
    ioMem[0x100] = 0xCD;
    ioMem[0x101] = 0xAB;
    CPUUpdateRegisterByte(0x101, 0x56);
    EXPECT_EQ(timer0Reload, 0x5634);
    CPUUpdateRegisterByte(0x100, 0x78);
    EXPECT_EQ(timer0Reload, 0x5678);
    // Everything else merges with the image.
    CPUUpdateRegister(0x008, 0x0034);
    CPUUpdateRegisterByte(0x009, 0x12);
    EXPECT_EQ(BG0CNT, 0x1234);
}

TEST(GbaIo, JoyControlAndKeyInput) {
    resetMachine();
    // Bit 6 of JOYCNT is sticky: writing 0x0040 and then 0x0000 still leaves 0x0040 in the image.
    CPUUpdateRegister(0x140, 0x0040);
    CPUUpdateRegister(0x140, 0x0000);
    EXPECT_EQ(io16(0x140), 0x0040); // bit 6 can be set but never cleared
    // The image starts at 0x47 (bits 0, 1, 2 and 6 set). Writing 0x0005 clears bits 0 and 2, keeps
    // bit 1 and keeps the sticky bit 6, giving 0x42.
    ioMem[0x140] = 0x47;
    CPUUpdateRegister(0x140, 0x0005); // ones acknowledge bits 0-2
    EXPECT_EQ(io16(0x140), 0x0042);

    P1 = 0x3FE; // A held
    // A written one sets that bit of P1, so 0x3FE becomes 0x3FF and the image follows. Writing
    // zero leaves P1 as it was.
    CPUUpdateRegister(0x130, 0x0001);
    EXPECT_EQ(P1, 0x3FF);
    EXPECT_EQ(io16(0x130), 0x3FF);
    P1 = 0x3F0;
    CPUUpdateRegister(0x130, 0x0000);
    EXPECT_EQ(P1, 0x3F0);

    ioMem[0x135] = 0xC0; // RCNT in JOY bus mode
    // With RCNT in JOY bus mode, this write is not stored at 0x154, and bit 3 of the halfword at
    // 0x158 comes out set.
    CPUUpdateRegister(0x154, 0x1234);
    EXPECT_EQ(io16(0x158) & 8, 8);
    EXPECT_EQ(io16(0x154), 0); // not stored
}

// Both passes write 0x4317. They also check that the write enables prefetch, zeroes busPrefetch
// and its count, leaves memoryWait[3] (preset to 77) alone and keeps the value in the image.
TEST(GbaIo, WaitControlDecodesIntoTheWaitTables) {
    struct Region {
        int index;
        int n, s, n32, s32;
    };
    const Region expected[] = {{8, 3, 1, 5, 3},    {9, 3, 1, 5, 3},    {10, 4, 4, 9, 9},  {11, 4, 4, 9, 9},
                               {12, 8, 8, 17, 17}, {13, 8, 8, 17, 17}, {14, 8, 8, 17, 17}};
    const Region fixed[] = {{8, 3, 1, 5, 3},  {9, 3, 1, 5, 3},  {10, 3, 1, 5, 3},  {11, 3, 1, 5, 3},
                            {12, 3, 1, 5, 3}, {13, 3, 1, 5, 3}, {14, 8, 8, 17, 17}};
    for (const bool fixedTimings : {false, true}) {
        resetMachine();
        // With fixedCartTimings set, regions 8-13 keep 3/1/5/3 whatever was written, while region
        // 14 still takes the decoded 8/8/17/17.
        coreOptions.fixedCartTimings = fixedTimings;
        busPrefetch = 1;
        busPrefetchCount = 5;
        memoryWait[3] = 77;
        CPUUpdateRegister(0x204, 0x4317);
        // In every row, n32 equals n + s + 1 and s32 equals 2s + 1. For example, region 10 has 4
        // and 4, giving 9 and 9.
        for (const Region &r : fixedTimings ? fixed : expected) {
            EXPECT_EQ(memoryWait[r.index], r.n) << r.index << fixedTimings;
            EXPECT_EQ(memoryWaitSeq[r.index], r.s) << r.index << fixedTimings;
            EXPECT_EQ(memoryWait32[r.index], r.n32) << r.index << fixedTimings;
            EXPECT_EQ(memoryWaitSeq32[r.index], r.s32) << r.index << fixedTimings;
        }
        EXPECT_EQ(busPrefetchEnable, 1);
        EXPECT_EQ(busPrefetch, 0);
        EXPECT_EQ(busPrefetchCount, 0u);
        EXPECT_EQ(memoryWait[3], 77); // regions 0-7 untouched
        EXPECT_EQ(io16(0x204), 0x4317);
    }
    // This write runs after the loop, so it still has fixedCartTimings true from the second pass;
    // region 14 is not fixed and is decoded again, to 4.
    CPUUpdateRegister(0x204, 0x0000);
    EXPECT_EQ(busPrefetchEnable, 0);
    EXPECT_EQ(memoryWait[14], 4);
}

TEST(GbaIo, DisplayControlDelaysNewlyEnabledLayers) {
    struct Case {
        const char *what;
        int raiseVCount;
        int64_t raiseAbs, poll;
        int lastDisable;
        uint64_t now;
        int delay;
        int pendingLine, spliceCol;
        bool biosFile = false; // the real BIOS's slower handler moves the splice the other way
    };
    const Case cases[] = {
        {"no HBlank request recorded", -1, -1, -1, -100, 300, 4, -1, 0},
        {"request on the previous line, not polled", 49, 100, 50, -100, 300, 3, -1, 0},
        {"polled, previous line, BG switched off just before", 49, 100, 150, 49, 300, 4, 50, 2},
        {"as above but late in the line", 49, 100, 150, 49, 400, 4, 50, 0},
        {"polled, but no switch-off on the previous line", 49, 100, 150, 40, 300, 4, -1, 0},
        {"BIOS file: early in the line", 49, 100, 150, 49, 300, 4, 50, 0, true},
        {"BIOS file: late in the line", 49, 100, 150, 49, 400, 4, 50, 2, true},
    };
    for (const Case &c : cases) {
        resetMachine();
        coreOptions.biosFileLoaded = c.biosFile;
        // This call must follow the biosFileLoaded assignment, because the BIOS-file rows expect
        // the splice column to move the other way with the cycle.
        chooseBiosTimings(); // as the reset does for the game it starts
        VCOUNT = 50;
        DISPCNT = 0x0100;
        coreOptions.activeLayerMask = 0x0100;
        hblankIrqRaiseVCount = c.raiseVCount;
        hblankIrqRaiseAbsCycle = c.raiseAbs;
        lastHblankPollCycle = c.poll;
        lastBgDisableVCount = c.lastDisable;
        cpuAbsCycleSet(c.now);
        CPUUpdateRegister(0x000, 0x0300);
        EXPECT_EQ(layerEnableDelay, c.delay) << c.what;
        // The enable does not reach the mask at the moment of the write.
        EXPECT_EQ(coreOptions.activeLayerMask, 0x0100) << c.what;
        EXPECT_EQ(pendingBgGlitchVCount, c.pendingLine) << c.what;
        if (c.pendingLine >= 0) {
            EXPECT_EQ(pendingBgGlitchBits, 0x0200) << c.what;
            EXPECT_EQ(pendingBgGlitchSpliceCol, c.spliceCol) << c.what;
        }
        // The layer shows from the (delay - 1)-th line start on.
        for (int line = 1; line < c.delay - 1; ++line) {
            CPUCompareVCOUNT();
            EXPECT_EQ(coreOptions.activeLayerMask, 0x0100) << c.what << line;
        }
        // With delay 4, the loop made two calls with the mask unchanged, and this third call adds
        // bit 9; with delay 3, this is the second call.
        CPUCompareVCOUNT();
        EXPECT_EQ(coreOptions.activeLayerMask, 0x0300) << c.what;
    }
}

// Switching to mode 7 with BG0 already on still yields delay 4 and takes BG0 out of
// activeLayerMask, so every layer is treated as newly enabled. The mode bits are stored, but a
// later write with bit 3 set leaves DISPCNT at 0x0107.
TEST(GbaIo, DisplayControlModeSevenCountsEveryLayerAsNew) {
    resetMachine();
    DISPCNT = 0x0100;
    CPUUpdateRegister(0x000, 0x0107);
    EXPECT_EQ(layerEnableDelay, 4);
    EXPECT_EQ(coreOptions.activeLayerMask & 0x0100, 0);
    EXPECT_EQ(DISPCNT, 0x0107);
    CPUUpdateRegister(0x000, 0x010F);
    EXPECT_EQ(DISPCNT, 0x0107); // bit 3 is not writable
}

TEST(GbaIo, DisplayControlRecordsWhenALayerIsSwitchedOff) {
    for (const uint64_t now : {uint64_t(289), uint64_t(290)}) {
        resetMachine();
        VCOUNT = 30;
        DISPSTAT = 2;
        DISPCNT = 0x0100;
        hblankIrqRaiseVCount = 30;
        hblankIrqRaiseAbsCycle = 100;
        cpuAbsCycleSet(now);
        CPUUpdateRegister(0x000, 0x0000);
        EXPECT_EQ(lastBgDisableVCount, now >= 290 ? 31 : 30);
    }
}

// Clearing forced blank (DISPCNT bit 7) compares VCOUNT with the LYC byte of DISPSTAT straight
// away. It requests interrupt bit 2 only on a match with the LYC interrupt enabled and DISPSTAT
// bit 0 clear.
TEST(GbaIo, ReleasingForcedBlankComparesTheLineAtOnce) {
    struct Case {
        u16 dispstat;
        bool request;
    };
    const Case cases[] = {
        {(40 << 8) | 0x20 | 2, true},  // drawing area, LYC = VCOUNT, interrupt on
        {(40 << 8) | 0x00 | 2, false}, // interrupt off
        {(41 << 8) | 0x20 | 2, false}, // other line
        {(40 << 8) | 0x20 | 3, false}, // in VBlank: no effect
    };
    for (const Case &c : cases) {
        resetMachine();
        VCOUNT = 40;
        DISPCNT = 0x0080;
        DISPSTAT = c.dispstat;
        CPUUpdateRegister(0x000, 0x0000);
        EXPECT_EQ(bool(IF & 4), c.request) << std::hex << c.dispstat;
        // Outside VBlank, the write clears the two low status bits, sets bit 2 exactly when LYC is
        // 40 and mirrors the result into the image. In VBlank, DISPSTAT is left exactly as it was.
        if (!(c.dispstat & 1)) {
            EXPECT_EQ(DISPSTAT & 3, 0);
            EXPECT_EQ(bool(DISPSTAT & 4), (c.dispstat >> 8) == 40);
            EXPECT_EQ(io16(0x004), DISPSTAT);
        } else {
            EXPECT_EQ(DISPSTAT, c.dispstat);
        }
    }
}

// DMA0 with VBlank timing latches source, destination and count when it is enabled and then waits.
// A second enabling write while bit 15 is still set relatches nothing, so source and count stay at
// 0x02000000 and 4 even though the low halves and the count changed.
TEST(GbaIo, DmaEnableLatchesOnceAndStartsImmediateTransfers) {
    resetMachine();
    CPUUpdateRegister(0x0B0, 0x0000);
    CPUUpdateRegister(0x0B2, 0x0200); // source 0x02000000
    CPUUpdateRegister(0x0B4, 0x0000);
    CPUUpdateRegister(0x0B6, 0x0300); // destination 0x03000000
    CPUUpdateRegister(0x0B8, 4);
    CPUUpdateRegister(0x0BA, 0x9000); // VBlank timing: latched, waits
    EXPECT_EQ(dma0Source, 0x02000000u);
    EXPECT_EQ(dma0Dest, 0x03000000u);
    EXPECT_EQ(dma0Count, 4);
    CPUUpdateRegister(0x0B0, 0x0100);
    CPUUpdateRegister(0x0B8, 8);
    CPUUpdateRegister(0x0BA, 0x9000); // already enabled: nothing relatched
    EXPECT_EQ(dma0Source, 0x02000000u);
    EXPECT_EQ(dma0Count, 4);

    CPUUpdateRegister(0x0D6, 0x0200);
    CPUUpdateRegister(0x0DA, 0x0300);
    CPUUpdateRegister(0x0DC, 4);
    CPUUpdateRegister(0x0DE, 0x8400); // immediate, 32-bit
    // The immediate DMA3 runs at once. Four 32-bit units move both addresses by 4 × 4 = 16 bytes,
    // after which the enable bit is clear in the register and the image and DMA ticks are pending.
    EXPECT_EQ(dma3Source, 0x02000010u);
    EXPECT_EQ(dma3Dest, 0x03000010u);
    EXPECT_EQ(DM3CNT_H & 0x8000, 0);
    EXPECT_EQ(io16(0x0DE) & 0x8000, 0);
    EXPECT_GT(cpuDmaTicksToUpdate, 0);
}

// Writing 0x00C1 to TM2CNT sets timerOnOffDelay to 4 and pulls cpuNextEvent down to cpuTotalTicks
// (17) so the batch ends. It also records the enable cycle and the reload and clears
// IRQRecentTicks. The value is held in timer2Value, while TM2CNT and timer2On stay 0 for the
// deferred step.
TEST(GbaIo, TimerControlIsDeferredToTheNextBatch) {
    resetMachine();
    timer2Reload = 0xFF00;
    cpuTotalTicks = 17;
    cpuAbsCycleSet(1234);
    cpuNextEvent = 500;
    IRQRecentTicks = 50;
    CPUUpdateRegister(0x10A, 0x00C1);
    EXPECT_EQ(timerOnOffDelay, 4);
    EXPECT_EQ(cpuNextEvent, 17);
    EXPECT_EQ(timerEnableAbsCycle[2], 1234);
    EXPECT_EQ(timerReloadAtEnable[2], 0xFF00);
    EXPECT_EQ(IRQRecentTicks, 0);
    EXPECT_EQ(timer2Value, 0x00C1);
    EXPECT_FALSE(timer2On);
    EXPECT_EQ(TM2CNT, 0);

    // With the timer marked on, a write with bit 7 clear records the cycle of the disable.
    timer2On = 1;
    cpuAbsCycleSet(2000);
    CPUUpdateRegister(0x10A, 0x0001);
    EXPECT_EQ(timerDisableAbsCycle[2], 2000);
}

// Only an internal-clock normal-mode start with no transfer running schedules SioComplete. Its
// delay is bits × cycles per bit + 37 − 3; for example, 8 bits at the slow clock give 8 × 64 + 34
// = 546.
TEST(GbaIo, SerialTransferWithoutPartnerCompletesOnItsOwn) {
    struct Case {
        u16 rcnt, busy, value;
        int delay; // -1: no completion scheduled
        u16 stored;
    };
    const Case cases[] = {
        {0x0000, 0, 0x0081, 8 * 64 + 37 - 3, 0x0081},  // 8 bits at 256 KHz
        {0x0000, 0, 0x0083, 8 * 8 + 37 - 3, 0x0083},   // 8 bits at 2 MHz
        {0x0000, 0, 0x1081, 32 * 64 + 37 - 3, 0x1081}, // 32 bits
        {0x0000, 0, 0x0080, -1, 0x0080},               // external clock
        {0x0000, 0, 0x2081, -1, 0x2081},               // multiplayer
        {0x8000, 0, 0x0081, -1, 0x0081},               // general-purpose mode
        {0x0000, 0x80, 0x0081, -1, 0x0081},            // already running
        {0x0000, 0, 0x3000, -1, 0x3020},               // UART mode reports bit 5
        {0x0000, 0, 0xFFFF, -1, 0x7FAF},
    };
    for (const Case &c : cases) {
        resetMachine();
        ioMem[0x134] = u8(c.rcnt);
        ioMem[0x135] = u8(c.rcnt >> 8);
        // A low byte of 0x80 marks a transfer as already running, so a start write then schedules
        // nothing.
        ioMem[0x128] = u8(c.busy);
        CPUUpdateRegister(0x128, c.value);
        EXPECT_EQ(io16(0x128), c.stored) << std::hex << c.value;
        if (c.delay < 0) {
            // Rows with delay -1 only require that no completion is pending.
            EXPECT_FALSE(gbaScheduler::IsScheduled(SioComplete)) << std::hex << c.value;
        } else {
            EXPECT_EQ(gbaScheduler::DeltaOf(SioComplete), c.delay) << std::hex << c.value;
        }
    }
}

// SioStandaloneRcntWrite returns what it stored at 0x134. In multiplayer (SIOCNT 0x2000), the
// player number changes the SIOCNT result: 0x2008 for player 0 and 0x202C for player 2.
TEST(GbaIo, SerialRegistersWithoutPartner) {
    struct Case {
        u16 value, siocnt;
        int player;
        u16 stored, siocntAfter;
    };
    const Case cases[] = {
        {0xC0FF, 0x0000, 0, 0xC0FC, 0x0000}, {0x80FF, 0x0000, 0, 0x80FF, 0x0000},
        {0x00FF, 0x0000, 0, 0x00F5, 0x0000}, {0x00FF, 0x2000, 0, 0x00FF, 0x2008}, // multiplayer parent
        {0x00FF, 0x2000, 2, 0x00FF, 0x202C},                                      // child 2
        {0x0000, 0x2000, 1, 0x0000, 0x2000}, // nothing stored: SIOCNT untouched
    };
    for (const Case &c : cases) {
        resetMachine();
        ioMem[0x128] = u8(c.siocnt);
        ioMem[0x129] = u8(c.siocnt >> 8);
        EXPECT_EQ(SioStandaloneRcntWrite(c.value, c.player), c.stored) << std::hex << c.value;
        EXPECT_EQ(io16(0x134), c.stored);
        EXPECT_EQ(io16(0x128), c.siocntAfter) << std::hex << c.value;
    }
    resetMachine();
    // RCNT written through CPUUpdateRegister stores the same 0x00F5 as the direct call with player
    // 0.
    CPUUpdateRegister(0x134, 0x00FF);
    EXPECT_EQ(io16(0x134), 0x00F5);
    // The direct SIOCNT write stores 0x0081 but leaves SioComplete unscheduled.
    SioStandaloneSiocntWrite(0x0081);
    EXPECT_EQ(io16(0x128), 0x0081);
    EXPECT_FALSE(gbaScheduler::IsScheduled(SioComplete));

    // SIODATA32 is taken only in normal 32-bit mode.
    CPUUpdateRegister(0x120, 0x1234);
    EXPECT_EQ(io16(0x120), 0);
    ioMem[0x129] = 0x10;
    CPUUpdateRegister(0x120, 0x1234);
    EXPECT_EQ(io16(0x120), 0x1234);

    // With g_ioMem null, the RCNT write returns 0 and both calls must return. The saved pointer is
    // put back so later tests see the machine's I/O memory again.
    u8 *saved = g_ioMem;
    g_ioMem = nullptr;
    EXPECT_EQ(SioStandaloneRcntWrite(0x00FF, 0), 0);
    SioStandaloneSiocntWrite(0x0081);
    g_ioMem = saved;
}
} // namespace
