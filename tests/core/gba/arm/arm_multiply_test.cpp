// Multiplies: results, the quirky flags of the long forms, and cycles by multiplier value and code region.
#include <gtest/gtest.h>
#include "cpu_fixture.h"

namespace {
using namespace cpu_test;

class ArmDataProcMul : public CpuTest {};

// Opcode builders. Short: Rd, Rn, Rs, Rm. Long: RdHi, RdLo, Rs, Rm.
constexpr u32 mulOp(u32 row, u32 d, u32 n, u32 s, u32 m) {
    // 0x90 puts the 1001 multiply pattern in bits 4-7. The row fills bits 20-23, and the four
    // registers go to bits 16, 12, 8 and 0. For example, mulOp(MLA, 3, 2, 1, 0) = 0xE0232190.
    return 0xE0000090 | (row << 20) | (d << 16) | (n << 12) | (s << 8) | m;
}
// Row bit 0 is S, bit 1 is accumulate, bit 2 is signed, and bit 3 is the long form.
constexpr u32 MUL = 0x00, MULS = 0x01, MLA = 0x02, UMULL = 0x08, UMULLS = 0x09, UMLAL = 0x0A, SMULL = 0x0C,
              SMULLS = 0x0D, SMLAL = 0x0E, SMLALS = 0x0F;

struct ResultCase {
    const char *what;
    u32 row;
    u32 rm, rs, lo, hi; // R0 = Rm, R1 = Rs, R2 = RdLo/Rn, R3 = RdHi/Rd
    u32 expectLo, expectHi;
};

// mulOp(row, 3, 2, 1, 0) makes R3 the Rd or RdHi and R2 the Rn or RdLo. For "MUL wraps", 0x10000 *
// 0x10001 = 0x100010000, so R3 keeps 0x10000 and R2 stays 0. For "UMLAL", 2 * 3 = 6 is added to
// 0x1_FFFFFFFF to give 0x2_00000005. For "SMLAL", -1 * 1 + 1 gives 0 in both halves.
TEST_F(ArmDataProcMul, Results) {
    const ResultCase cases[] = {
        {"MUL wraps", MUL, 0x10000, 0x10001, 0, 0, 0, 0x10000},
        {"MLA adds Rn", MLA, 3, 5, 100, 0, 100, 115},
        {"UMULL", UMULL, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0x00000001, 0xFFFFFFFE},
        {"UMLAL accumulates", UMLAL, 2, 3, 0xFFFFFFFF, 1, 0x00000005, 2},
        {"SMULL negative", SMULL, 0xFFFFFFFE, 3, 0, 0, 0xFFFFFFFA, 0xFFFFFFFF},
        {"SMLAL accumulates", SMLAL, 0xFFFFFFFF, 1, 1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[0] = c.rm;
        reg[1] = c.rs;
        reg[2] = c.lo;
        reg[3] = c.hi;
        runArm(kIwram, mulOp(c.row, 3, 2, 1, 0));
        EXPECT_EQ(reg[2], c.expectLo);
        EXPECT_EQ(reg[3], c.expectHi);
    }
}

struct FlagCase {
    const char *what;
    u32 opcode;
    u32 rm, rs;
    u32 nzcvIn, nzcvOut;
};

// The nibbles are N, Z, C, V from high to low. "MULS zero" turns 0b0011 into 0b0111: Z is set and
// C and V are carried over. In the long forms C follows the listed Rm bits, depending on the Rs
// value. "UMULLS RdLo = RdHi" computes 0x10 * 0x10 = 0x100, and the zero high word is the value
// left in R3, so Z is set.
TEST_F(ArmDataProcMul, FlagsOfFlagSettingForms) {
    const FlagCase cases[] = {
        {"MULS zero keeps C and V", mulOp(MULS, 3, 0, 1, 0), 0, 5, 0b0011, 0b0111},
        {"MULS negative", mulOp(MULS, 3, 0, 1, 0), 0xFFFFFFFF, 1, 0b0000, 0b1000},
        {"UMULLS Rs all ones: C from bit 30", mulOp(UMULLS, 3, 2, 1, 0), 0x40000000, 0xFFFFFFFF, 0b0001,
         0b0011},
        {"UMULLS Rs all ones, bit 30 clear", mulOp(UMULLS, 3, 2, 1, 0), 0x80000000, 0xFFFFFFFF, 0b0010,
         0b0000},
        {"UMULLS Rs 0x100: C from bit 31", mulOp(UMULLS, 3, 2, 1, 0), 0x80000000, 0x100, 0b0000, 0b0010},
        {"UMULLS Rs 0xFF: C clear", mulOp(UMULLS, 3, 2, 1, 0), 0xFFFFFFFF, 0xFF, 0b0010, 0b0000},
        {"SMULLS Rs -0x101 sets C", mulOp(SMULLS, 3, 2, 1, 0), 5, 0xFFFFFEFF, 0b0000, 0b1010},
        {"SMULLS Rs -0x100 clears C", mulOp(SMULLS, 3, 2, 1, 0), 5, 0xFFFFFF00, 0b0010, 0b1000},
        {"SMULLS Rs 0x100, same sign", mulOp(SMULLS, 3, 2, 1, 0), 5, 0x100, 0b0010, 0b0000},
        {"SMLALS zero result", mulOp(SMLALS, 3, 2, 1, 0), 0, 7, 0b1001, 0b0101},
        // RdLo = RdHi: the register ends with the high word, and Z follows it alone.
        {"UMULLS RdLo = RdHi", mulOp(UMULLS, 3, 3, 1, 0), 0x10, 0x10, 0b0000, 0b0100},
        // RdHi = Rm: C is read from the register after the writes.
        {"UMULLS RdHi = Rm", mulOp(UMULLS, 0, 2, 1, 0), 0x80000000, 0x100, 0b0000, 0b0000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[0] = c.rm;
        reg[1] = c.rs;
        setFlagsNZCV(c.nzcvIn);
        runArm(kIwram, c.opcode);
        EXPECT_EQ(flagsNZCV(), c.nzcvOut);
    }
}

// 0xFFFFFFFF * 2 = 0x1_FFFFFFFE; both halves target R3, and the high word 1 is the one kept.
TEST_F(ArmDataProcMul, SameRegisterForBothHalvesHoldsHighWord) {
    resetMachine();
    reg[0] = 0xFFFFFFFF;
    reg[1] = 2;
    runArm(kIwram, mulOp(UMULL, 3, 3, 1, 0));
    EXPECT_EQ(reg[3], 1u);
}

struct CycleCase {
    const char *what;
    u32 row;
    u32 rs;
    int32_t cycles;
};

// The multiplier width m counts Rs bytes above the lowest one that are not all zeros, with all
// ones also skipped for MUL and the signed forms: 5 gives m = 1 and 2 cycles, 0xFFFF gives m = 2,
// 0x10000 gives m = 3, and 0x1000000 gives m = 4. Accumulate adds one and the long form adds one.
// UMULL does not fold 0xFFFFFF00, so that case costs m = 4, plus 1 for long, plus 1 = 6.
TEST_F(ArmDataProcMul, CyclesByMultiplierFromIwram) {
    // From IWRAM the closing fetch is free: I internal cycles + 1.
    const CycleCase cases[] = {
        {"MUL Rs 5", MUL, 5, 2},
        {"MUL Rs -256 folds to m = 1", MUL, 0xFFFFFF00, 2},
        {"UMULL Rs -256 is m = 4", UMULL, 0xFFFFFF00, 6},
        {"MUL Rs 0xFFFF", MUL, 0xFFFF, 3},
        {"MUL Rs 0x10000", MUL, 0x10000, 4},
        {"MUL Rs 0x1000000", MUL, 0x1000000, 5},
        {"MLA Rs 5", MLA, 5, 3},
        {"UMLAL Rs 0xFF", UMLAL, 0xFF, 4},
        {"SMLAL Rs -1 folds to 0", SMLAL, 0xFFFFFFFF, 4},
        {"SMULL Rs 0x80000000", SMULL, 0x80000000, 6},
        {"UMULL Rs 0xFFFFFF", UMULL, 0xFFFFFF, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[1] = c.rs;
        EXPECT_EQ(runArm(kIwram, mulOp(c.row, 3, 2, 1, 0)), c.cycles);
    }
}

// From ROM with the prefetcher off, MUL costs 2 + 7; with it on, it costs 6. The m = 4 accumulate
// forms leave busPrefetchAccum at 1 with bit 0 of busPrefetchCount set, so at least one halfword
// was queued during the internal cycles.
TEST_F(ArmDataProcMul, CyclesFromCartridge) {
    struct Case {
        const char *what;
        u32 row;
        u32 rs;
        u8 prefetch;
        int32_t cycles;
        int32_t accum;
    } cases[] = {
        {"MUL prefetcher off", MUL, 5, 0, 2 + 7, 0}, {"MUL prefetcher on", MUL, 5, 1, 6, 0},
        {"MLA prefetcher on", MLA, 5, 1, 6, 0},      {"UMULL prefetcher on", UMULL, 5, 1, 6, 0},
        {"SMULL prefetcher on", SMULL, 5, 1, 6, 0},  {"UMLAL m = 4", UMLAL, 0x01000000, 1, 7, 1},
        {"SMLAL m = 4", SMLAL, 0x01000000, 1, 7, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        busPrefetchEnable = c.prefetch;
        reg[1] = c.rs;
        EXPECT_EQ(runArm(kRom + 0x100, mulOp(c.row, 3, 2, 1, 0)), c.cycles);
        EXPECT_EQ(busPrefetchAccum, c.accum);
        if (c.accum) {
            EXPECT_EQ(busPrefetchCount & 1, 1u);
        }
    }
}

// MUL writes target * 1 into R15, but no refill happens: the two zero words already queued behind
// it run first, and only after them does fetching continue from target.
TEST_F(ArmDataProcMul, R15DestinationDoesNotRefill) {
    resetMachine();
    const u32 a = kIwram + 0x100;
    const u32 target = kIwram + 0x400;
    placeArm(a, {mulOp(MUL, 15, 0, 1, 0), 0x00000000, 0x00000000});
    placeArm(target, {0xAAAAAAAA, 0xBBBBBBBB});
    reg[0] = target;
    reg[1] = 1;
    startArmAt(a);
    stepArm();
    EXPECT_EQ(reg[15], target);
    EXPECT_EQ(armNextPC, a + 4); // the two queued opcodes still run
    stepArm();
    stepArm();
    EXPECT_EQ(armNextPC, target + 4);
    // After the two steps the pipeline holds the word at target + 4.
    EXPECT_EQ(cpuPrefetch[0], 0xBBBBBBBBu);
}

} // namespace
