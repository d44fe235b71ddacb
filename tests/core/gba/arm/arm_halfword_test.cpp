// Post-indexed halfword and signed transfers: values, writeback rules, R15 and costs.
#include <gtest/gtest.h>
#include "cpu_fixture.h"

namespace {
using namespace cpu_test;

class ArmDataProcHalf : public CpuTest {};

// Post-indexed transfer: row bits U (0x8), I (0x4), W (0x2), L (0x1); column 0xB, 0xD or 0xF.
constexpr u32 halfOp(u32 row, u32 column, u32 rn, u32 rd, u32 low) {
    // Sets P, B27 and B24 to zero (post-indexed) and puts the row into bits 20-23, so the U, I, W
    // and L bits land at 23, 22, 21 and 20; Rn goes to bits 16-19, Rd to 12-15, the column to 4-7,
    // and `low` to 0-3. For example, halfOp(kUp | kImm | kLoad, H, 1, 0, 0) = 0xE0D100B0.
    return 0xE0000000 | (row << 20) | (rn << 16) | (rd << 12) | (column << 4) | low;
}
// With kImm set, `low` is the low nibble of an immediate offset; without it, `low` names the
// offset register Rm.
constexpr u32 kUp = 0x8, kImm = 0x4, kWb = 0x2, kLoad = 0x1;
// Column values pick the transfer: unsigned halfword, signed byte or signed halfword.
constexpr u32 H = 0xB, SB = 0xD, SH = 0xF;

struct LoadCase {
    const char *what;
    u32 column;
    u32 address;
    u32 data; // word placed at address & ~3
    u32 expected;
};

// Each case runs a post-indexed load with immediate offset 0, so it reads at reg[1] and leaves the
// base unchanged. For "LDRH odd rotates", the halfword 0xBBAA at 0x03000000 is rotated right by 8
// to give 0xAA0000BB. For "LDRSH odd", only the byte at 0x03000001 (0x80) is read and
// sign-extended to 0xFFFFFF80.
TEST_F(ArmDataProcHalf, LoadedValues) {
    const LoadCase cases[] = {
        {"LDRH even", H, 0x03000000, 0x0000BBAA, 0x0000BBAA},
        {"LDRH odd rotates", H, 0x03000001, 0x0000BBAA, 0xAA0000BB},
        {"LDRSH even negative", SH, 0x03000000, 0x00008001, 0xFFFF8001},
        {"LDRSH even positive", SH, 0x03000002, 0x7FFF0000, 0x00007FFF},
        {"LDRSH odd is a signed byte", SH, 0x03000001, 0x00008000, 0xFFFFFF80},
        {"LDRSH odd positive byte", SH, 0x03000003, 0x7F000000, 0x0000007F},
        {"LDRSB positive", SB, 0x03000002, 0x007F0000, 0x0000007F},
        {"LDRSB negative", SB, 0x03000001, 0x00008000, 0xFFFFFF80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the machine for each case so memory and registers from the previous case cannot
        // leak into this one.
        resetMachine();
        // The data is a whole word, so it is placed at the aligned address below the odd
        // addresses.
        poke32(c.address & ~3u, c.data);
        reg[1] = c.address;
        runArm(kIwram + 0x100, halfOp(kUp | kImm | kLoad, c.column, 1, 0, 0));
        EXPECT_EQ(reg[0], c.expected);
    }
}

struct WritebackCase {
    const char *what;
    u32 opcode;
    u32 r0, r1, r2; // r1 is the base
    u32 expectR0, expectR1;
    u32 storedAt; // 0 for loads
    u16 stored;
};

// Every case reads or writes at the base b, then moves R1 by the offset. When Rd = Rn on a load,
// the loaded 0x1234 wins over the writeback b + 2. When Rd = Rm, the offset 0x40 is read before
// the load overwrites R2, so R1 = b + 0x40. A store with Rd = Rn writes the low 16 bits of the
// unmodified base.
TEST_F(ArmDataProcHalf, WritebackRules) {
    const u32 b = kEwram + 0x100;
    const WritebackCase cases[] = {
        {"LDRH imm add", halfOp(kUp | kImm | kLoad, H, 1, 0, 0x2), 0, b, 0, 0x1234, b + 0x2, 0, 0},
        {"LDRH imm subtract", halfOp(kImm | kLoad, H, 1, 0, 0x2), 0, b, 0, 0x1234, b - 0x2, 0, 0},
        {"LDRH reg add", halfOp(kUp | kLoad, H, 1, 0, 2), 0, b, 0x40, 0x1234, b + 0x40, 0, 0},
        {"LDRSB reg subtract", halfOp(kLoad, SB, 1, 0, 2), 0, b, 0x40, 0x34, b - 0x40, 0, 0},
        {"load Rd = Rn keeps the value", halfOp(kUp | kImm | kLoad, H, 1, 1, 0x2), 0, b, 0, 0, 0x1234, 0, 0},
        {"load Rd = Rm uses the old offset", halfOp(kUp | kLoad, H, 1, 2, 2), 0, b, 0x40, 0, b + 0x40, 0, 0},
        {"STRH imm add", halfOp(kUp | kImm, H, 1, 0, 0x4), 0xABCD5678, b, 0, 0xABCD5678, b + 0x4, b, 0x5678},
        {"STRH reg subtract", halfOp(0, H, 1, 0, 2), 0x9999, b, 8, 0x9999, b - 8, b, 0x9999},
        {"store Rd = Rn stores old base", halfOp(kUp | kImm, H, 1, 1, 0x4), 0, b, 0, 0, b + 4, b, u16(b)},
        // W = 1 slots that alias their W = 0 rows, writeback included.
        {"0x03D LDRSB", halfOp(kWb | kLoad, SB, 1, 0, 2), 0, b, 0x10, 0x34, b - 0x10, 0, 0},
        {"0x0FF LDRSH", halfOp(kUp | kImm | kWb | kLoad, SH, 1, 0, 0x6), 0, b, 0, 0x1234, b + 6, 0, 0},
        {"0x0EB STRH", halfOp(kUp | kImm | kWb, H, 1, 0, 0x2), 0x4321, b, 0, 0x4321, b + 2, b, 0x4321},
        {"0x0FB LDRH", halfOp(kUp | kImm | kWb | kLoad, H, 1, 0, 0x2), 0, b, 0, 0x1234, b + 2, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // Gives b the halfword 0x1234 and the byte 0x34 that the load cases expect.
        poke32(b, 0x00001234);
        reg[0] = c.r0;
        reg[1] = c.r1;
        reg[2] = c.r2;
        runArm(kIwram + 0x100, c.opcode);
        EXPECT_EQ(reg[0], c.expectR0);
        EXPECT_EQ(reg[1], c.expectR1);
        // A storedAt of 0 marks a load; b is never 0, so a store case always has its memory
        // checked.
        if (c.storedAt) {
            EXPECT_EQ(peek16(c.storedAt), c.stored);
        }
        // Mode 0x1F is where resetMachine leaves the core, and 0x1B is the mode reached by
        // undefined-instruction entry in the next test, so an unchanged mode shows that no
        // exception was taken.
        EXPECT_EQ(armMode, 0x1F); // no undefined-instruction entry
    }
}

TEST_F(ArmDataProcHalf, UnaliasedWritebackSlotsAreUndefined) {
    // W = 1 halfword slots other than 0x0EB/0x0FB, and signed transfers in store rows.
    const std::pair<u32, u32> undefinedSlots[] = {{0x02, H}, {0x03, H},  {0x06, H},  {0x07, H}, {0x0A, H},
                                                  {0x0B, H}, {0x00, SB}, {0x0C, SH}, {0x0E, SB}};
    for (auto [row, column] : undefinedSlots) {
        resetMachine();
        reg[1] = kEwram;
        runArm(kIwram + 0x100, halfOp(row, column, 1, 0, 0));
        // There is no SCOPED_TRACE here, so the failure message prints the row and column in hex
        // to identify the slot.
        EXPECT_EQ(armMode, 0x1B) << std::hex << row << " " << column;
        EXPECT_EQ(reg[1], kEwram);
    }
}

// Rd = 15 stores the instruction address plus 8: with a = kIwram + 0x1F0, the halfword at kEwram
// is the low 16 bits of kIwram + 0x1F8.
TEST_F(ArmDataProcHalf, StoreOfR15UsesPlusEight) {
    resetMachine();
    const u32 a = kIwram + 0x1F0;
    reg[1] = kEwram;
    runArm(a, halfOp(kUp | kImm, H, 1, 15, 0));
    EXPECT_EQ(peek16(kEwram), (a + 8) & 0xFFFF);
}

// Writeback to base R15 gives (a + 8) + 4 = a + 12, but armNextPC stays at a + 4, so the pipeline
// is not refilled.
TEST_F(ArmDataProcHalf, BaseR15MovesWithoutRefill) {
    resetMachine();
    const u32 a = kIwram + 0x100;
    runArm(a, halfOp(kUp | kImm | kLoad, H, 15, 0, 4));
    EXPECT_EQ(reg[15], a + 12);
    EXPECT_EQ(armNextPC, a + 4);
}

// The loaded halfword is aligned down to a word before it becomes the PC: 0x0107 becomes 0x0104,
// and 0x0203 becomes 0x0200. Execution stays in ARM state.
TEST_F(ArmDataProcHalf, LoadIntoR15RefillsArm) {
    struct Case {
        const char *what;
        u32 base;
        u16 value;
        u32 target;
        int32_t cycles;
    } cases[] = {
        // x = 2 + 2 * memoryWaitSeq32 of the data region, then 3 + w + N32 at the new PC (BIOS: 0).
        {"from IWRAM", kIwram + 0x200, 0x0107, 0x0104, 2 + 3},
        {"from EWRAM", kEwram + 0x200, 0x0203, 0x0200, (2 + 2 * 5) + 3 + 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        poke16(c.base, c.value);
        // A marker opcode at the target shows that the refill fetched from there, through
        // cpuPrefetch[0].
        poke32(c.target, 0xE1A0BEEF);
        reg[1] = c.base;
        EXPECT_EQ(runArm(kIwram + 0x100, halfOp(kUp | kImm | kLoad, H, 1, 15, 0)), c.cycles);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armNextPC, c.target);
        EXPECT_EQ(reg[15], c.target + 4);
        EXPECT_EQ(cpuPrefetch[0], 0xE1A0BEEFu);
        EXPECT_EQ(reg[1], c.base); // Rd is not Rn: the base moves by 0
    }
}

// Cycle totals depend on where the code runs and where the data goes. busPrefetch afterwards shows
// whether the cartridge prefetcher was left running.
TEST_F(ArmDataProcHalf, Costs) {
    struct Case {
        const char *what;
        u32 code;
        u32 opcode;
        u32 base;
        u8 prefetchEnable;
        int32_t cycles;
        u8 prefetchAfter;
    } cases[] = {
        {"STRH to EWRAM from IWRAM", kIwram, halfOp(kUp | kImm, H, 1, 0, 0), kEwram, 0, 2 + 0 + 2 + 0, 0},
        {"LDRH from EWRAM from IWRAM", kIwram, halfOp(kUp | kImm | kLoad, H, 1, 0, 0), kEwram, 0, 3 + 2 + 0,
         0},
        {"LDRSB from ROM code in ROM", kRom + 0x100, halfOp(kUp | kImm | kLoad, SB, 1, 0, 0), kRom + 0x800, 0,
         3 + 4 + 7, 0},
        // The prefetcher runs during the store: one extra cycle, and it keeps running past the bus end.
        {"STRH above the bus", kRom + 0x100, halfOp(kUp | kImm, H, 1, 0, 0), 0x10000000, 1, 2 + 1 + 0 + 7, 1},
        {"STRH to IWRAM from ROM, prefetching", kRom + 0x100, halfOp(kUp | kImm, H, 1, 0, 0), kIwram, 1,
         2 + 1 + 0 + 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // Set after resetMachine so each case chooses the prefetcher enable itself.
        busPrefetchEnable = c.prefetchEnable;
        reg[1] = c.base;
        EXPECT_EQ(runArm(c.code, c.opcode), c.cycles);
        EXPECT_EQ(busPrefetch, c.prefetchAfter);
    }
}

// The test runs twice without a reset in between. 0xFFFFFFFE + 4 wraps to 2, then 2 - 4 wraps back
// to 0xFFFFFFFE, so the base arithmetic is modulo 2^32 in both directions.
TEST_F(ArmDataProcHalf, AddressArithmeticWraps) {
    resetMachine();
    reg[1] = 0xFFFFFFFE;
    reg[2] = 4;
    runArm(kIwram, halfOp(kUp | kLoad, H, 1, 0, 2));
    EXPECT_EQ(reg[1], 2u);
    reg[1] = 2;
    runArm(kIwram, halfOp(kLoad, H, 1, 0, 2));
    EXPECT_EQ(reg[1], 0xFFFFFFFEu);
}

} // namespace
