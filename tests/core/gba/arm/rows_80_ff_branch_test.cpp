// ARM B, BL, SWI and the coprocessor slots: branch targets, refill costs against the prefetch queue and the
// DMA burst flags, SWI cost, and which coprocessor encodings trap.
#include <gtest/gtest.h>
#include "thumb_fixture.h"
#include "core/gba/arm/arm_rows_80_ff.h"

namespace {
using namespace cpu_test;

constexpr u32 kCode = kIwram + 0x100;

TEST_F(ArmBlock, BranchTargets) {
    struct Case {
        u32 opcode;
        u32 target;
    } cases[] = {
        {0xEAFFFFFE, kCode},     // to itself
        {0xEAFFFFFF, kCode + 4}, // to the next instruction
        {0xEA000000, kCode + 8},
        {0xEA7FFFFF, kCode + 8 + 0x1FFFFFC}, // largest forward offset
        {0xEA800000, kCode + 8 - 0x2000000}, // largest backward offset
        {0x0A000010, kCode + 8 + 0x40},      // BEQ, Z set below
    };
    for (const auto &c : cases) {
        resetCpu();
        Z_FLAG = 1;
        const bool mapped = (c.target >> 24) >= 2 && c.target != kCode; // and not the branch's own word
        if (mapped) placeArm(c.target, {0xE3A01001, 0xE3A02002});
        runArm(kCode, c.opcode);
        EXPECT_EQ(armNextPC, c.target) << std::hex << c.opcode;
        EXPECT_EQ(reg[15], c.target + 4);
        if (mapped) {
            EXPECT_EQ(cpuPrefetch[0], 0xE3A01001u);
            EXPECT_EQ(cpuPrefetch[1], 0xE3A02002u);
        }
        EXPECT_EQ(reg[14], 0u);
    }
}

TEST_F(ArmBlock, BranchWithLinkSavesNextAddress) {
    for (u32 opcode : {0xEBFFFFFEu, 0xEB000010u, 0xEBFFFF00u}) {
        resetCpu();
        runArm(kCode, opcode);
        EXPECT_EQ(reg[14], kCode + 4) << std::hex << opcode;
    }
}

TEST_F(ArmBlock, BranchCostByTargetRegion) {
    struct Case {
        u32 from, to;
        int32_t cycles;
    } cases[] = {
        {kCode, kIwram + 0x400, 3},          // 2·0 + 0 + 3
        {kIwram + 0x10, kEwram + 0x100, 18}, // 2·5 + 5 + 3
        {kRom + 0x100, kRom + 0x200, 20},    // 2·5 + 7 + 3
        {kRom + 0x10000, kRom + 0x100, 20},  // backwards
    };
    for (const auto &c : cases) {
        for (bool link : {false, true}) {
            resetCpu();
            EXPECT_EQ(runArm(c.from, armBranchOp(c.from, c.to, link)), c.cycles) << std::hex << c.to;
            EXPECT_EQ(armNextPC, c.to);
        }
    }
}

// Into the cartridge the queue left by the code before the branch is used for the target.
TEST_F(ArmBlock, BranchCostAgainstPrefetchQueue) {
    struct Case {
        u32 queue;
        int32_t cycles;
    } cases[] = {
        {0x003, 10}, // S takes two halfwords (0), N finds nothing (7)
        {0x007, 6},  // S takes two (0), N takes the third (5 - 2)
        {0x00F, 3},  // both free
        {0x001, 20}, // S takes one halfword but pays 5, N pays 7
        {0x100, 24}, // S is non-sequential (7), the count is cleared, N 7
        {0x103, 10},
    };
    for (const auto &c : cases) {
        resetCpu();
        busPrefetchCount = c.queue;
        busPrefetchFrac = 5;
        EXPECT_EQ(runArm(kRom + 0x100, armBranchOp(kRom + 0x100, kRom + 0x200, false)), c.cycles)
            << std::hex << c.queue;
        EXPECT_EQ(busPrefetchCount, 0u);
        EXPECT_EQ(busPrefetchFrac, 0);
    }
}

TEST_F(ArmBlock, BranchAfterDmaBrokeTheBurst) {
    struct Case {
        u32 from, to;
        int32_t cycles;
        u8 brokeAfter;
    } cases[] = {
        {kRom + 0x100, kRom + 0x200, 3 + 3 * 7, 0}, // S charged non-sequential, both flags consumed
        {kCode, kIwram + 0x400, 3, 1},              // outside the cartridge the flags wait
    };
    for (const auto &c : cases) {
        resetCpu();
        g_dmaBrokeBurst = 1;
        EXPECT_EQ(runArm(c.from, armBranchOp(c.from, c.to, false)), c.cycles);
        EXPECT_EQ(g_dmaBrokeBurst, c.brokeAfter);
        EXPECT_EQ(g_dmaBreakSkipOne, 0);
    }
    resetCpu();
    g_dmaBrokeBurst = 1;
    g_dmaBreakSkipOne = 1;
    EXPECT_EQ(runArm(kRom + 0x100, armBranchOp(kRom + 0x100, kRom + 0x200, false)), 20);
    EXPECT_EQ(g_dmaBrokeBurst, 0);
    EXPECT_EQ(g_dmaBreakSkipOne, 0);
}

// The print-buffer flush is free on every dispatcher path, so the SWI's own cost is all that is charged.
TEST_F(ArmBlock, SoftwareInterruptChargesThreeAndEmptiesTheQueue) {
    resetCpu();
    busPrefetchCount = 0x7;
    busPrefetchFrac = 4;
    EXPECT_EQ(runArm(kRom + 0x100, 0xEFFA0000), 3);
    EXPECT_EQ(busPrefetchCount, 0u);
    EXPECT_EQ(busPrefetchFrac, 0);
    EXPECT_EQ(armNextPC, kRom + 0x104);
}

TEST_F(ArmBlock, CoprocessorSlots) {
    struct Case {
        u32 opcode;
        bool undefined;
    } cases[] = {
        {0xEE800000, false}, {0xEE83FF0F, false}, // CDP 8 to CRn 0-3, always: accepted
        {0xEE840000, true},                       // CRn 4
        {0x0E800000, true},                       // condition EQ (passes here)
        {0xEE800010, true},                       // bit 4: register transfer, slot 0xE81
        {0xED900000, true},                       // coprocessor data transfer
        {0xEC000000, true},  {0xEE000000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.opcode);
        resetCpu();
        Z_FLAG = 1;
        placeArm(0x04, {0xE1A00000, 0xE1A00001});
        EXPECT_EQ(runArm(kCode, c.opcode), 1); // the default cost at its own IWRAM address
        if (c.undefined) {
            EXPECT_EQ(armMode, 0x1B);
            EXPECT_EQ(reg[14], kCode + 4);
            EXPECT_EQ(armNextPC, 0x04u);
        } else {
            EXPECT_EQ(armMode, 0x1F);
            EXPECT_EQ(armNextPC, kCode + 4);
        }
    }
}

TEST_F(ArmBlock, TableRowsOfBlockTransfersAndBranches) {
    EXPECT_EQ(armInsnTable[0x800], &armcore::arm800);
    EXPECT_EQ(armInsnTable[0x80F], &armcore::arm800);
    EXPECT_EQ(armInsnTable[0x9F7], &armcore::arm9F0);
    EXPECT_EQ(armInsnTable[0x8D9], &armcore::arm8D0);
    for (u32 slot = 0xA00; slot < 0xB00; ++slot)
        EXPECT_EQ(armInsnTable[slot], &armcore::armA00);
    for (u32 slot = 0xB00; slot < 0xC00; ++slot)
        EXPECT_EQ(armInsnTable[slot], &armcore::armB00);
    for (u32 slot = 0xF00; slot < 0x1000; ++slot)
        EXPECT_EQ(armInsnTable[slot], &armcore::armF00);
    EXPECT_EQ(armInsnTable[0xE80], &armcore::armE80);
    EXPECT_EQ(armInsnTable[0xE81], &armUnknownInsn);
    EXPECT_EQ(armInsnTable[0xE90], &armUnknownInsn);
}

} // namespace
