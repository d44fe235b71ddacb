// DMA: the cost tree, address control and masks, repeat and reload, FIFO refills, the end interrupt,
// and where VBlank and HBlank transfers are charged.
#include <gtest/gtest.h>
#include "loop_test_support.h"
#include "machine_power_on.h"

namespace {
using namespace gbatest;

// EWRAM 2/2 (5/5 for words), IWRAM and I/O 0, Game Pak wait state 0 as given.
void setWaits(int w0n, int w0s, bool prefetch) {
    for (int r = 0; r < 16; ++r)
        memoryWait[r] = memoryWaitSeq[r] = memoryWait32[r] = memoryWaitSeq32[r] = 0;
    memoryWait[2] = memoryWaitSeq[2] = 2;
    memoryWait32[2] = memoryWaitSeq32[2] = 5;
    for (int r = 8; r < 14; ++r) {
        memoryWait[r] = u8(w0n);
        memoryWaitSeq[r] = u8(w0s);
        memoryWait32[r] = u8(w0n + 1 + w0s);
        memoryWaitSeq32[r] = u8(2 * w0s + 1);
    }
    busPrefetchEnable = prefetch;
}

// setWaits rewrites the wait tables the whole machine shares; later suites expect the power-on ones.
class GbaDma : public ::testing::Test {
  protected:
    void TearDown() override { powerOnMachine(); }
};

TEST_F(GbaDma, CostTree) {
    struct Case {
        const char *what;
        bool word;
        u32 units, src, dst, code;
        bool arm, prefetch;
        int w0n, w0s;
        int cost;      // added to cpuDmaTicksToUpdate
        int immediate; // added to the cycles-since-reset clock
    };
    const Case cases[] = {
        {"IWRAM to EWRAM, code in IWRAM", true, 1, 0x03000000, 0x02000000, 0x03000000, true, false, 4, 2, 9,
         0},
        {"IWRAM to EWRAM, code in EWRAM", true, 1, 0x03000000, 0x02000000, 0x02000000, true, false, 4, 2, 9,
         9},
        {"IWRAM to EWRAM, code in ROM", true, 1, 0x03000000, 0x02000000, 0x08000000, true, false, 4, 2, 9, 9},
        {"ROM to IWRAM, 4 units, prefetch", false, 4, 0x08000000, 0x03000000, 0x08000000, true, true, 3, 1,
         16, 17},
        {"as above with W0N 4", false, 4, 0x08000000, 0x03000000, 0x08000000, true, true, 4, 1, 20, 18},
        {"as above in Thumb", false, 4, 0x08000000, 0x03000000, 0x08000000, false, true, 3, 1, 16, 0},
        {"IWRAM to ROM, 2 units, no prefetch", false, 2, 0x03000000, 0x08000000, 0x08000000, true, false, 3,
         2, 11, 11},
        {"ROM to EWRAM, 1 unit, prefetch", true, 1, 0x08000000, 0x02000000, 0x08000000, true, true, 3, 1, 14,
         15},
        {"IWRAM to ROM, 1 unit, no prefetch", false, 1, 0x03000000, 0x08000000, 0x08000000, true, false, 4, 1,
         7, 8},
        {"IWRAM to ROM, 1 unit, prefetch", false, 1, 0x03000000, 0x08000000, 0x08000000, true, true, 4, 2, 8,
         9},
        {"IWRAM to ROM, 3 units, prefetch", false, 3, 0x03000000, 0x08000000, 0x08000000, true, true, 4, 2,
         16, 17},
    };
    for (const Case &c : cases) {
        resetMachine();
        setWaits(c.w0n, c.w0s, c.prefetch);
        armNextPC = c.code;
        armState = c.arm;
        cpuDmaTicksToUpdate = 100;
        cpuAbsCycleSet(1000);
        u32 src = c.src, dst = c.dst;
        doDMA(3, src, dst, 4, 4, c.units, c.word, false);
        EXPECT_EQ(cpuDmaTicksToUpdate, 100 + c.cost) << c.what;
        EXPECT_EQ(int64_t(cpuAbsCycleNow()) - 1000, c.immediate) << c.what;
        EXPECT_EQ(cpuTotalTicks, 0) << c.what;
        EXPECT_EQ(bool(g_dmaBrokeBurst), c.src >= 0x08000000 || c.dst >= 0x08000000) << c.what;
        EXPECT_FALSE(cpuDmaRunning);
        EXPECT_EQ(cpuDmaCount, 0);
    }
}

TEST_F(GbaDma, BlankingTransfersArePaidAsCpuTime) {
    // HBlank DMA with the CPU running: C + 2 CPU cycles, nothing left for the peripherals.
    for (const u32 code : {0x03000000u, 0x08000000u}) {
        resetMachine();
        setWaits(4, 2, false);
        armNextPC = code;
        dma3Source = 0x03000000;
        dma3Dest = 0x02000000;
        dma3Count = 1;
        DM3CNT_H = 0xA400 | 0x0200; // HBlank, 32-bit, repeat
        cpuDmaTicksToUpdate = 7;
        CPUCheckDMA(2, 15);
        EXPECT_EQ(cpuDmaTicksToUpdate, 7);
        EXPECT_EQ(cpuTotalTicks, 9 + 2);
        EXPECT_EQ(cpuAbsCycleNow(), 11u) << std::hex << code;
    }
    // VBlank DMA while halted: the cost stays peripheral time.
    resetMachine();
    setWaits(4, 2, false);
    holdState = 1;
    dma3Source = 0x03000000;
    dma3Dest = 0x02000000;
    dma3Count = 1;
    DM3CNT_H = 0x9400;
    CPUCheckDMA(1, 15);
    EXPECT_EQ(cpuDmaTicksToUpdate, 9);
    EXPECT_EQ(cpuTotalTicks, 0);
    // A ROM source in a blanking transfer marks both burst flags.
    resetMachine();
    setWaits(4, 2, false);
    dma3Source = 0x08000000;
    dma3Dest = 0x02000000;
    dma3Count = 1;
    DM3CNT_H = 0x9400;
    CPUCheckDMA(1, 8);
    EXPECT_TRUE(g_dmaBrokeBurst);
    EXPECT_TRUE(g_dmaBreakSkipOne);
}

TEST_F(GbaDma, AddressControlAndMasks) {
    struct Case {
        int channel;
        u16 control; // without enable and timing
        u32 src, dst;
        int units;
        u32 srcAfter, dstAfter;
    };
    const Case cases[] = {
        {3, 0x0080, 0x02000100, 0x03000000, 4, 0x020000F8, 0x03000008}, // halfword source decrement
        {3, 0x0080, 0x08000100, 0x03000000, 4, 0x08000108, 0x03000008}, // ROM counts up regardless
        {3, 0x0100, 0x02000100, 0x03000000, 4, 0x02000100, 0x03000008}, // fixed source
        {3, 0x0420, 0x02000000, 0x03000100, 4, 0x02000010, 0x030000F0}, // word destination decrement
        {3, 0x0420, 0x02000000, 0x08000000, 4, 0x02000010, 0x08000010}, // ROM destination counts up
        {3, 0x0020, 0x02000000, 0x03000000, 4, 0x02000008, 0x02FFFFF8}, // halfword destination decrement
        {3, 0x0040, 0x02000000, 0x03000000, 4, 0x02000008, 0x03000000}, // fixed destination
        {3, 0x0400, 0x02000003, 0x03000000, 1, 0x02000004, 0x03000004}, // source aligned first
        {0, 0x0400, 0x07FFFFFC, 0x03000000, 2, 0x00000004, 0x03000008}, // channel 0 masks to 27 bits
        {1, 0x0400, 0x02000000, 0x07FFFFFC, 2, 0x02000008, 0x00000004},
        {3, 0x0400, 0x00001000, 0x03000000, 3, 0x00001000, 0x0300000C}, // BIOS source does not move
    };
    u16 *const cntH[4] = {&DM0CNT_H, &DM1CNT_H, &DM2CNT_H, &DM3CNT_H};
    u32 *const src[4] = {&dma0Source, &dma1Source, &dma2Source, &dma3Source};
    u32 *const dst[4] = {&dma0Dest, &dma1Dest, &dma2Dest, &dma3Dest};
    int32_t *const count[4] = {&dma0Count, &dma1Count, &dma2Count, &dma3Count};
    for (const Case &c : cases) {
        resetMachine();
        cpuDmaBusValue = 0x5555;
        *src[c.channel] = c.src;
        *dst[c.channel] = c.dst;
        *count[c.channel] = c.units;
        *cntH[c.channel] = u16(0x8000 | c.control);
        CPUCheckDMA(0, 1 << c.channel);
        EXPECT_EQ(*src[c.channel], c.srcAfter) << std::hex << c.control << " " << c.src;
        EXPECT_EQ(*dst[c.channel], c.dstAfter) << std::hex << c.control << " " << c.dst;
        EXPECT_EQ(*cntH[c.channel] & 0x8000, 0); // immediate transfers end disabled
        if (c.src < 0x02000000) {
            EXPECT_EQ(cpuDmaBusValue, 0x5555u); // nothing was read
        }
    }
}

TEST_F(GbaDma, RepeatReloadsCountAndOnlyControlThreeReloadsDestination) {
    for (const u16 destControl : {u16(0x0060), u16(0x0000)}) {
        resetMachine();
        DM3DAD_L = 0x0000;
        DM3DAD_H = 0x0300;
        DM3CNT_L = 4;
        dma3Source = 0x02000000;
        dma3Dest = 0x03000000;
        dma3Count = 2;
        DM3CNT_H = u16(0xA600 | destControl); // HBlank, repeat, 32-bit
        CPUCheckDMA(2, 15);
        EXPECT_TRUE(DM3CNT_H & 0x8000);
        EXPECT_EQ(dma3Count, 4);
        EXPECT_EQ(dma3Source, 0x02000008u);
        EXPECT_EQ(dma3Dest, destControl == 0x60 ? 0x03000000u : 0x03000008u);
        CPUCheckDMA(2, 15); // the reloaded count is used next time
        EXPECT_EQ(dma3Source, 0x02000018u);
    }
    // Immediate transfers never repeat; other timings wait for their own trigger.
    resetMachine();
    dma3Count = 1;
    DM3CNT_H = 0x8200;
    CPUCheckDMA(0, 8);
    EXPECT_EQ(DM3CNT_H & 0x8000, 0);
    resetMachine();
    DM3CNT_H = 0x9000;
    dma3Source = 0x02000000;
    CPUCheckDMA(2, 15);
    CPUCheckDMA(0, 15);
    EXPECT_EQ(dma3Source, 0x02000000u);
    EXPECT_TRUE(DM3CNT_H & 0x8000);
    // The special timing is only requested by the sound FIFOs, for channels 1 and 2.
    DM3CNT_H = 0xB000;
    DM0CNT_H = 0xB000;
    dma0Source = 0x02000000;
    CPUCheckDMA(3, 2);
    CPUCheckDMA(3, 4);
    EXPECT_EQ(dma3Source, 0x02000000u);
    EXPECT_EQ(dma0Source, 0x02000000u);
}

TEST_F(GbaDma, SoundFifoRefillMovesFourWords) {
    for (const int channel : {1, 2}) {
        resetMachine();
        setWaits(4, 2, false);
        u32 &source = channel == 1 ? dma1Source : dma2Source;
        u32 &dest = channel == 1 ? dma1Dest : dma2Dest;
        int32_t &count = channel == 1 ? dma1Count : dma2Count;
        u16 &control = channel == 1 ? DM1CNT_H : DM2CNT_H;
        source = 0x02000000;
        dest = 0x040000A0;
        count = 7;
        control = 0xB640; // special timing, repeat, 32-bit, destination fixed
        armNextPC = 0x03000000;
        CPUCheckDMA(3, 1 << channel);
        EXPECT_EQ(source, 0x02000010u);
        EXPECT_EQ(dest, 0x040000A0u);
        EXPECT_EQ(count, 7);
        EXPECT_TRUE(control & 0x8000);
        // 4 units EWRAM to I/O: 4 + 5 + 0 + 3 x (2 + 5 + 0), charged to the clock at once as well.
        EXPECT_EQ(cpuDmaTicksToUpdate, 30);
        EXPECT_EQ(cpuAbsCycleNow(), 30u);
    }
}

TEST_F(GbaDma, EndInterruptStopsTheInterpreter) {
    for (int n = 0; n < 4; ++n) {
        resetMachine();
        u16 *const cntH[4] = {&DM0CNT_H, &DM1CNT_H, &DM2CNT_H, &DM3CNT_H};
        int32_t *const count[4] = {&dma0Count, &dma1Count, &dma2Count, &dma3Count};
        *count[n] = 1;
        *cntH[n] = 0xC000;
        cpuTotalTicks = 40;
        cpuNextEvent = 400;
        CPUCheckDMA(0, 1 << n);
        EXPECT_EQ(IF, 0x100 << n);
        EXPECT_EQ(io16(0x202), IF);
        EXPECT_EQ(cpuNextEvent, 40);
    }
}

TEST_F(GbaDma, HblankTransfersRunOnVisibleLinesOnly) {
    resetMachine();
    holdState = 1;
    VCOUNT = 0;
    lcdTicks = 1008;
    dma3Source = 0x02000000;
    dma3Dest = 0x03000000;
    dma3Count = 1;
    DM3CNT_L = 1;
    DM3CNT_H = 0xA600; // HBlank, repeat, 32-bit
    while (soundTicks < 280896)
        CPULoop(280896 - soundTicks); // the frame end returns early
    EXPECT_EQ(soundTicks, 280896);
    EXPECT_EQ(dma3Source, 0x02000000u + 160u * 4u);
    EXPECT_EQ(VCOUNT, 0);
}
} // namespace
