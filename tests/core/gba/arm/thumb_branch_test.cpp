// Thumb branches: the fourteen conditions, branch costs against the prefetch queue and the DMA burst flags,
// offsets, the long branch with link in and out of pairing, and the software interrupt.
#include <gtest/gtest.h>
#include "thumb_fixture.h"

namespace {
using namespace cpu_test;

constexpr u32 kCode = kIwram + 0x100;
constexpr u32 kRomCode = kRom + 0x100;

TEST_F(Thumb, ConditionalBranchConditions) {
    // Bit i of each mask: taken when N,Z,C,V = bits 3..0 of i.
    const u16 taken[14] = {0xF0F0, 0x0F0F, 0xCCCC, 0x3333, 0xFF00, 0x00FF, 0xAAAA,
                           0x5555, 0x0C0C, 0xF3F3, 0xAA55, 0x55AA, 0x0A05, 0xF5FA};
    for (u16 cond = 0; cond < 14; ++cond)
        for (u32 nzcv = 0; nzcv < 16; ++nzcv) {
            resetCpu();
            setFlagsNZCV(nzcv);
            runThumb(kCode, u16(0xD000 | (cond << 8) | 0x10)); // B<cond> +32
            const bool expected = (taken[cond] >> nzcv) & 1;
            EXPECT_EQ(armNextPC, expected ? kCode + 4 + 32 : kCode + 2)
                << "cond " << cond << " nzcv " << nzcv;
            EXPECT_EQ(flagsNZCV(), nzcv);
        }
}

TEST_F(Thumb, ConditionalBranchCosts) {
    struct Case {
        const char *what;
        u32 code;
        u16 opcode;
        u32 queue;
        int32_t cycles;
        u32 queueAfter;
    } cases[] = {
        // Not taken: only the sequential fetch of the next instruction, here a ready halfword.
        {"not taken, halfword ready", kRomCode, 0xD110, 0x1, 1, 0},
        {"not taken, nothing ready", kRomCode, 0xD110, 0x0, 3, 0},
        // Taken: S0 at the next instruction, then S and N at the target.
        {"taken in ROM, empty queue", kRomCode, 0xD010, 0x0, 3 + 2 + 2 + 4, 0},
        {"taken in ROM, two ready", kRomCode, 0xD010, 0x3, 3 + 0 + 0 + 4, 0},
        {"taken in IWRAM", kCode, 0xD010, 0x0, 3, 0},
        {"taken backwards in IWRAM", kCode, 0xD0F0, 0x0, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        Z_FLAG = 1;
        busPrefetchCount = c.queue;
        busPrefetchFrac = 1;
        EXPECT_EQ(runThumb(c.code, c.opcode), c.cycles);
        EXPECT_EQ(busPrefetchCount, c.queueAfter);
    }
}

TEST_F(Thumb, BranchOffsets) {
    struct Case {
        u16 opcode;
        u32 target;
    } cases[] = {
        {0xE7FE, kCode},            // B to itself
        {0xE400, kCode + 4 - 2048}, // most negative
        {0xE3FF, kCode + 4 + 2046}, // most positive
        {0xE000, kCode + 4},
        {0xD0FE, kCode}, // BEQ to itself
        {0xD080, kCode + 4 - 256},
        {0xD07F, kCode + 4 + 254},
    };
    for (const auto &c : cases) {
        resetCpu();
        Z_FLAG = 1;
        runThumb(kCode, c.opcode);
        EXPECT_EQ(armNextPC, c.target) << std::hex << c.opcode;
        EXPECT_EQ(reg[15], c.target + 2);
        EXPECT_EQ(armState, 0);
    }
}

TEST_F(Thumb, UnconditionalBranchCosts) {
    struct Case {
        const char *what;
        u32 code;
        u32 queue;
        u8 broke, skip;
        int32_t cycles;
    } cases[] = {
        {"IWRAM", kCode, 0, 0, 0, 3},
        {"ROM, empty queue", kRomCode, 0, 0, 0, 3 + 2 * 2 + 4},
        {"ROM, three ready", kRomCode, 0x7, 0, 0, 3 + 0 + 0},
        {"ROM, one ready", kRomCode, 0x1, 0, 0, 3 + 0 + 4},
        // The burst break turns the sequential fetch into a non-sequential one, counted twice.
        {"ROM, burst broken", kRomCode, 0, 1, 0, 3 + 3 * 4},
        {"ROM, burst broken after one fetch", kRomCode, 0, 1, 1, 3 + 2 * 2 + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchCount = c.queue;
        busPrefetchFrac = 2; // not above s: no fractional saving on the sequential fetch
        g_dmaBrokeBurst = c.broke;
        g_dmaBreakSkipOne = c.skip;
        EXPECT_EQ(runThumb(c.code, 0xE010), c.cycles); // B +32
        EXPECT_EQ(busPrefetchCount, 0u);
        EXPECT_EQ(busPrefetchFrac, 0);
        EXPECT_EQ(g_dmaBrokeBurst, 0);
        EXPECT_EQ(g_dmaBreakSkipOne, 0);
    }
}

TEST_F(Thumb, LongBranchWithLink) {
    struct Case {
        const char *what;
        u32 a1;
        u16 high, low;
        u32 target;
    } cases[] = {
        {"forward", kCode, 0x001, 0x010, kCode + 4 + 0x1000 + 0x20},
        {"backward", kCode + 0x4000, 0x7FF, 0x7F0, kCode + 0x4000 + 4 - 0x1000 + 0xFE0},
        {"largest backward", kRom + 0x400000, 0x400, 0x000, kRom + 0x400000 + 4 - 0x400000},
        {"largest forward", kRom, 0x3FF, 0x7FF, kRom + 4 + 0x3FF000 + 0xFFE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        placeThumb(c.a1, {u16(0xF000 | c.high), u16(0xF800 | c.low)});
        startThumbAt(c.a1);
        EXPECT_EQ(stepThumb(), c.a1 >= kRom ? 1 + 2 : 1); // first half: 1 + S at the next address
        EXPECT_EQ(armNextPC, c.a1 + 2);
        stepThumb();
        EXPECT_EQ(armNextPC, c.target);
        EXPECT_EQ(reg[14], (c.a1 + 4) | 1);
        EXPECT_EQ(armState, 0);
    }
}

TEST_F(Thumb, LongBranchSecondHalfAlone) {
    struct Case {
        u32 lr;
        u16 low;
        u32 target;
    } cases[] = {
        {0x03000401, 0x000, 0x03000400}, // an odd target is rounded down
        {0x03000400, 0x008, 0x03000410},
        {0x03000403, 0x001, 0x03000404},
    };
    for (const auto &c : cases) {
        resetCpu();
        reg[14] = c.lr;
        EXPECT_EQ(runThumb(kCode, u16(0xF800 | c.low)), 3);
        EXPECT_EQ(armNextPC, c.target) << std::hex << c.lr;
        EXPECT_EQ(reg[14], (kCode + 2) | 1);
    }
}

// The print-buffer flush costs nothing on any dispatcher path: only the SWI's own 3 cycles.
TEST_F(Thumb, SoftwareInterruptCostsThree) {
    resetCpu();
    busPrefetchCount = 0x3;
    busPrefetchFrac = 2;
    EXPECT_EQ(runThumb(kRomCode, 0xDFFA), 3);
    EXPECT_EQ(armState, 0);
    EXPECT_EQ(armNextPC, kRomCode + 2);
    EXPECT_EQ(busPrefetchCount, 0u);
    EXPECT_EQ(busPrefetchFrac, 0);
}

TEST_F(Thumb, EmptySlotE800IsANoOperation) {
    resetCpu();
    reg[14] = 0x1234;
    setFlagsNZCV(0b1010);
    EXPECT_EQ(runThumb(kRomCode, 0xE83F), 3);
    EXPECT_EQ(armNextPC, kRomCode + 2);
    EXPECT_EQ(reg[14], 0x1234u);
    EXPECT_EQ(flagsNZCV(), 0b1010u);
}

} // namespace
