// Single data transfers of rows 0x10-0x7F run one instruction at a time: addressing, writeback order, loads
// into R15, halfword and signed loads, swaps, and the prefetch-aware cycle costs.
#include <gtest/gtest.h>
#include "cpu_fixture.h"
#include "rows_10_7f_encode.h"

namespace {
using namespace cpu_test;
using namespace arm_mid_test;

// Runs one load, store or swap at a time through the CpuTest fixture and checks the data moved,
// the base register after writeback, the pipeline after a load into R15, and the cycle count. Data
// areas are seeded with poke calls or with fillTags, whose words each hold tag of their own
// address, so the value a load returns shows which address it used. Prefetcher globals such as
// busPrefetchEnable, busPrefetchCount and busPrefetchFrac are set before runArm and read back
// afterwards. This matters because the charged cost depends on where the code runs and on that
// buffer state.
class ArmMidTransfer : public CpuTest {};

constexpr u32 kCode = kIwram + 0x40;  // the instruction's address A in most cases
constexpr u32 kData = kIwram + 0x400; // a base address in internal work RAM

// Every word of the data area holds a value that names its address, so a load tells where it read.
u32 tag(u32 address) {
    // Keeps the low 24 bits of the address under a fixed 0xA0 top byte, so two tagged words differ
    // by exactly their address difference.
    return 0xA0000000u | (address & 0xFFFFFF);
}
void fillTags(u32 from, u32 to) {
    // Steps by 4 from from and stops before to, writing one tag per word.
    for (u32 a = from; a < to; a += 4)
        poke32(a, tag(a));
}

// ---------------------------------------------------------------------------------------------
// Word and byte loads: access address, writeback, and Rd = Rn
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidTransfer, LoadAddressingAndWriteback) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 r0, r1, r2; // after the instruction (R1 starts at r1Start, R2 at 8)
        // Defaults to kData; only the tripled-base case overrides it, so 0x01000200 plus
        // 0x01000200 LSL 1 lands at 0x03000600.
        u32 r1Start = kData;
    };
    const u32 b = kData;
    const u32 tripled = 0x03000600; // 3 * 0x01000200
    // Worked offsets: [R1], R2 reads at the old base, writes back R1 + 8, and lets the loaded word
    // replace R2; R2 = 8 LSL #2 gives the b + 32 writeback; LSR #1 gives 4, so the byte comes from
    // b - 4; LDRB at b + 5 takes byte 1 of the little-endian word at b + 4. A load into the base
    // register wins over writeback, so R1 ends up holding the data.
    const Case cases[] = {
        {"LDR R0, [R1, #4]", sdtImm(true, false, Pre, Up, false, 0, 1, 4), tag(b + 4), b, 8},
        {"LDR R0, [R1, #-4]", sdtImm(true, false, Pre, Down, false, 0, 1, 4), tag(b - 4), b, 8},
        {"LDR R0, [R1, #4]!", sdtImm(true, false, Pre, Up, true, 0, 1, 4), tag(b + 4), b + 4, 8},
        {"LDR R0, [R1, #-0x10]!", sdtImm(true, false, Pre, Down, true, 0, 1, 0x10), tag(b - 0x10), b - 0x10,
         8},
        {"LDR R0, [R1], #4", sdtImm(true, false, Post, Up, false, 0, 1, 4), tag(b), b + 4, 8},
        {"LDR R0, [R1], #-4", sdtImm(true, false, Post, Down, false, 0, 1, 4), tag(b), b - 4, 8},
        {"LDRT R0, [R1], #4", sdtImm(true, false, Post, Up, true, 0, 1, 4), tag(b), b + 4, 8},
        {"LDRB R0, [R1, #5]", sdtImm(true, true, Pre, Up, false, 0, 1, 5), (tag(b + 4) >> 8) & 0xFF, b, 8},
        {"LDRB R0, [R1], #-1", sdtImm(true, true, Post, Down, false, 0, 1, 1), tag(b) & 0xFF, b - 1, 8},
        {"LDRBT R0, [R1], #7", sdtImm(true, true, Post, Up, true, 0, 1, 7), tag(b) & 0xFF, b + 7, 8},
        {"LDR R1, [R1], #4 keeps the data", sdtImm(true, false, Post, Up, false, 1, 1, 4), 0, tag(b), 8},
        {"LDR R1, [R1, #4]! keeps the data", sdtImm(true, false, Pre, Up, true, 1, 1, 4), 0, tag(b + 4), 8},
        {"LDR R0, [R1, R2]", sdtReg(true, false, Pre, Up, false, 0, 1, 2), tag(b + 8), b, 8},
        {"LDR R0, [R1, -R2]!", sdtReg(true, false, Pre, Down, true, 0, 1, 2), tag(b - 8), b - 8, 8},
        {"LDR R2, [R1], R2 uses the old R2", sdtReg(true, false, Post, Up, false, 2, 1, 2), 0, b + 8, tag(b)},
        {"LDR R1, [R1], R2 keeps the data", sdtReg(true, false, Post, Up, false, 1, 1, 2), 0, tag(b), 8},
        {"LDR R0, [R1, R1, LSL #1]! reads the old base once",
         sdtReg(true, false, Pre, Up, true, 0, 1, 1, LSL, 1), tag(tripled), tripled, 8, 0x01000200},
        {"LDRT R0, [R1], R2, LSL #2 (row 0x6B)", sdtReg(true, false, Post, Up, true, 0, 1, 2, LSL, 2), tag(b),
         b + 32, 8},
        {"LDRB R0, [R1, -R2, LSR #1]", sdtReg(true, true, Pre, Down, false, 0, 1, 2, LSR, 1),
         tag(b - 4) & 0xFF, b, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // Tags run from 0x40 below kData to 0x240 above it, the span the cases read from.
        fillTags(kData - 0x40, kData + 0x240);
        reg[0] = 0;
        reg[1] = c.r1Start;
        reg[2] = 8;
        setFlagsNZCV(0b1010);
        const int32_t cycles = runArm(kCode, c.opcode);
        EXPECT_EQ(reg[0], c.r0);
        EXPECT_EQ(reg[1], c.r1);
        EXPECT_EQ(reg[2], c.r2);
        EXPECT_EQ(cycles, 3) << "internal work RAM: 3 + 0 + 0 whatever the offset form";
        EXPECT_EQ(flagsNZCV(), 0b1010u) << "no transfer touches the flags";
    }
}

// ---------------------------------------------------------------------------------------------
// Word and byte stores: value stored, and writeback before or after reading Rd
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidTransfer, StoreAddressingAndWriteback) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 address; // where the word is stored
        u32 stored;  // the word there afterwards (the area starts zeroed)
        u32 r2;      // R2 afterwards (R2 starts at kData)
    };
    const u32 b = kData;
    const u32 a = kCode;
    // Word stores of R15 expect A + 12, byte stores A + 8. Worked: STRB at b + 1 puts 0x44 in byte
    // 1, so the word reads 0x4400; STRB at b - 1 fills the top byte of the word at b - 4; LSR with
    // imm5 0 encodes LSR #32, an offset of 0, so writeback keeps b; 0x10 ASR #2 is 4, giving b +
    // 4.
    const Case cases[] = {
        {"STR R0, [R2, #8]", sdtImm(false, false, Pre, Up, false, 0, 2, 8), b + 8, 0x11223344, b},
        {"STR R0, [R2], #-8", sdtImm(false, false, Post, Down, false, 0, 2, 8), b, 0x11223344, b - 8},
        {"STR R2, [R2, #4]! stores the old base", sdtImm(false, false, Pre, Up, true, 2, 2, 4), b + 4, b,
         b + 4},
        {"STR R2, [R2], #4 stores the old base", sdtImm(false, false, Post, Up, false, 2, 2, 4), b, b, b + 4},
        {"STRT R0, [R2], #4", sdtImm(false, false, Post, Up, true, 0, 2, 4), b, 0x11223344, b + 4},
        {"STRB R0, [R2, #1] leaves the other bytes", sdtImm(false, true, Pre, Up, false, 0, 2, 1), b, 0x4400,
         b},
        {"STRB R0, [R2, #-1]!", sdtImm(false, true, Pre, Down, true, 0, 2, 1), b - 4, 0x44000000, b - 1},
        {"STR R15 stores A + 12", sdtImm(false, false, Pre, Up, false, 15, 2, 0), b, a + 12, b},
        {"STRB R15 stores the low byte of A + 8", sdtImm(false, true, Pre, Up, false, 15, 2, 0), b,
         (a + 8) & 0xFF, b},
        {"STR R0, [R2, -R1, LSR #32] stores at R2", sdtReg(false, false, Pre, Down, true, 0, 2, 1, LSR, 0), b,
         0x11223344, b},
        {"STR R15, [R2, R3]", sdtReg(false, false, Pre, Up, false, 15, 2, 3), b + 0x10, a + 12, b},
        {"STRB R15, [R2, R3]", sdtReg(false, true, Pre, Up, false, 15, 2, 3), b + 0x10, (a + 8) & 0xFF, b},
        {"STR R2, [R2, R3]! stores the old base", sdtReg(false, false, Pre, Up, true, 2, 2, 3), b + 0x10, b,
         b + 0x10},
        {"STRBT R0, [R2], R3, ASR #2", sdtReg(false, true, Post, Up, true, 0, 2, 3, ASR, 2), b, 0x44, b + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[0] = 0x11223344;
        // R1 serves only as the offset of the LSR #32 case, where any value shifts to 0.
        reg[1] = 0x5555;
        reg[2] = kData;
        reg[3] = 0x10;
        const int32_t cycles = runArm(a, c.opcode);
        EXPECT_EQ(peek32(c.address), c.stored);
        EXPECT_EQ(reg[2], c.r2);
        EXPECT_EQ(cycles, 2) << "internal work RAM, prefetcher off: 2 + 0 + 0 + 0";
    }
}

TEST_F(ArmMidTransfer, PcAsBase) {
    resetMachine();
    const u32 a = kCode;
    // The literal lies at A + 8 + 0x20 because R15 read as a base is two instructions ahead.
    poke32(a + 8 + 0x20, 0x1234);
    runArm(a, sdtImm(true, false, Pre, Up, false, 0, 15, 0x20)); // LDR R0, [PC, #0x20]: a literal pool
    EXPECT_EQ(reg[0], 0x1234u);
    EXPECT_EQ(armNextPC, a + 4);

    // LDR R0, [R1, R15]: the offset register reads as A + 8 too.
    resetMachine();
    reg[1] = 0x100;
    poke32(a + 8 + 0x100, 0x4321);
    runArm(a, sdtReg(true, false, Pre, Up, false, 0, 1, 15));
    EXPECT_EQ(reg[0], 0x4321u);
}

// ---------------------------------------------------------------------------------------------
// Register offsets: the immediate shifter with its #0 cases, no flags
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidTransfer, RegisterOffsetValues) {
    struct Case {
        const char *what;
        Dir u;
        Shift type;
        u32 amount;
        u32 r1, r2;
        u8 carry;
        u32 address; // the word read
    };
    const u32 b = kData;
    // Worked: 3 LSL #31 is 0x80000000, and 0x83000400 + 0x80000000 wraps to 0x03000400. RRX with C
    // set turns 2 into 0x80000001, which subtracted from 0x83000401 gives 0x03000400. ROR #8 of
    // 0xFF is 0xFF000000, and adding it wraps 0x04000400 down by 0x01000000. ASR #0 acts as ASR
    // #32, giving -1 or 0 by the sign bit.
    const Case cases[] = {
        {"LSL #2", Up, LSL, 2, b, 5, 0, b + 20},
        {"LSL #31 of 3", Up, LSL, 31, 0x83000400, 3, 0, 0x03000400},
        {"LSR #0 is LSR #32: offset 0", Up, LSR, 0, b, 0xFFFFFFFF, 0, b},
        {"LSR #4", Down, LSR, 4, b, 0x80, 0, b - 8},
        {"ASR #0 of a negative value: R1 - 1", Up, ASR, 0, b + 1, 0x80000000, 0, b},
        {"ASR #0 subtracted: R1 + 1", Down, ASR, 0, b - 1, 0x80000000, 0, b},
        {"ASR #0 of a positive value: offset 0", Up, ASR, 0, b, 0x7FFFFFFF, 0, b},
        {"RRX with C set", Down, ROR, 0, 0x83000401, 2, 1, b},
        {"RRX with C clear", Up, ROR, 0, b - 1, 3, 0, b},
        {"ROR #8 of 0xFF: R1 - 0x01000000", Up, ROR, 8, 0x04000400, 0xFF, 0, b},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        fillTags(kData - 0x40, kData + 0x40);
        reg[1] = c.r1;
        reg[2] = c.r2;
        // The carry is the RRX input; N is also set so the check can see that neither flag is
        // rewritten.
        setFlagsNZCV((u32(c.carry) << 1) | 0b1000);
        // Pre-indexed with no writeback, so R1 must come back unchanged.
        const int32_t cycles = runArm(kCode, sdtReg(true, false, Pre, c.u, false, 0, 1, 2, c.type, c.amount));
        EXPECT_EQ(reg[0], tag(c.address));
        EXPECT_EQ(reg[1], c.r1);
        EXPECT_EQ(flagsNZCV(), (u32(c.carry) << 1) | 0b1000) << "the shifter's carry-out is dropped";
        EXPECT_EQ(cycles, 3);
    }
}

TEST_F(ArmMidTransfer, UnalignedLoads) {
    resetMachine();
    poke32(kData, 0x44332211);
    // The seeded bytes are 0x11, 0x22, 0x33, 0x44 in memory order: a word load at offset i rotates
    // right by 8 * i, while a byte load returns byte i.
    const u32 expected[4] = {0x44332211, 0x11443322, 0x22114433, 0x33221144};
    // There is no reset between iterations; R1 is rewritten each time and R0 is overwritten by the
    // load.
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        reg[1] = kData + i;
        runArm(kCode, sdtImm(true, false, Pre, Up, false, 0, 1, 0));
        EXPECT_EQ(reg[0], expected[i]) << "the aligned word rotated right by 8 per byte";
        runArm(kCode, sdtImm(true, true, Pre, Up, false, 0, 1, 0));
        EXPECT_EQ(reg[0], 0x11u * (i + 1));
    }
}

// ---------------------------------------------------------------------------------------------
// Loads into R15
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidTransfer, LoadIntoPc) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 base;   // R1 and R13 (R2 = 2)
        u32 wordAt; // where the loaded word lies
        u32 word;
        u32 prefetchCount;
        u32 newPc;
        int32_t cycles;
        u32 r13After;
    };
    const u32 t = kIwram + 0x201; // bit 0 set: stays in ARM state
    const u32 rom = kRom + 0x800;
    // newPc clears the low two bits of the loaded value: kRom + 0x103 gives kRom + 0x100, byte
    // 0x77 gives 0x74, the low half 0x0066 of 0x10066 gives 0x64, and the byte of 0x7000 at kData
    // + 1 is 0x70.
    const Case cases[] = {
        // 3 + t (2 + 2 * 0) + d 0 + f 0
        {"LDR PC, [R13], #4 in internal work RAM", sdtImm(true, false, Post, Up, false, 15, 13, 4), kData,
         kData, t, 0, t - 1, 5, kData + 4},
        // 3 + t (2 + 2 * 5) + d 7 + f 0; the ROM access empties the buffer
        {"LDR PC, [R1] from ROM", sdtImm(true, false, Pre, Up, false, 15, 1, 0), rom, rom, t, 3, t - 1, 22,
         rom},
        {"LDR PC, [R1, R2, LSL #2] from ROM", sdtReg(true, false, Pre, Up, false, 15, 1, 2, LSL, 2), rom - 8,
         rom, t, 3, t - 1, 22, rom - 8},
        {"LDR PC, [R1] from external work RAM", sdtImm(true, false, Pre, Up, false, 15, 1, 0), kEwram, kEwram,
         t, 0, t - 1, 3 + 12 + 5, kEwram},
        // the closing fetch falls on the new PC: a non-sequential ROM fetch
        {"LDR PC, [R1] into ROM code", sdtImm(true, false, Pre, Up, false, 15, 1, 0), kData, kData,
         kRom + 0x103, 0, kRom + 0x100, 3 + 2 + 7, kData},
        {"LDRB PC, [R1]", sdtImm(true, true, Pre, Up, false, 15, 1, 0), kData, kData, 0x77, 0, 0x74, 5,
         kData},
        {"LDRH PC, [R1]", halfImm(true, H, Up, false, 15, 1, 0), kData, kData, 0x10066, 0, 0x64, 5, kData},
        {"LDRSB PC, [R1, #1]!", halfImm(true, SB, Up, true, 15, 1, 1), kData, kData, 0x7000, 0, 0x70, 5,
         kData},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // R1 and R13 share the base so either addressing form finds it; R13 moves only in the
        // post-indexed R13 case.
        reg[1] = reg[13] = c.base;
        reg[2] = 2;
        poke32(c.wordAt, c.word);
        busPrefetchCount = c.prefetchCount;
        const int32_t cycles = runArm(kCode, c.opcode);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(armState, 1) << "bit 0 never selects Thumb";
        EXPECT_EQ(armNextPC, c.newPc);
        EXPECT_EQ(reg[15], c.newPc + 4);
        // The refill reads two words at the new PC, compared through peek32 because the ROM
        // targets hold no seeded values.
        EXPECT_EQ(cpuPrefetch[0], peek32(c.newPc));
        EXPECT_EQ(cpuPrefetch[1], peek32(c.newPc + 4));
        EXPECT_EQ(reg[13], c.r13After);
        // Every case ends with an empty prefetch buffer, including those that start with a count
        // of 3.
        EXPECT_EQ(busPrefetchCount, 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Cycle costs with the cartridge prefetcher
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidTransfer, PrefetchAwareCosts) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 address; // R1
        u8 prefetchEnable;
        u32 prefetchCount;
        int32_t fracBefore;
        int32_t cycles;
        u32 countAfter;
        int32_t fracAfter;
    };
    // Reading the table: with the prefetcher on, a word store to external work RAM costs 8 and
    // leaves a count of 7, against 14 with it off; a starting count of 0x100 costs the same 14; a
    // load above 0x0FFFFFFF keeps the progress value 3, while a ROM load clears it.
    const Case cases[] = {
        {"STR to external work RAM, prefetcher on", sdtImm(false, false, Pre, Up, false, 0, 1, 0), kEwram, 1,
         0, 0, 8, 7, 0},
        {"STR, [R1, R2] to external work RAM, prefetcher on", sdtReg(false, false, Pre, Up, false, 0, 1, 2),
         kEwram, 1, 0, 0, 8, 7, 0},
        {"STR to external work RAM, prefetcher off", sdtImm(false, false, Pre, Up, false, 0, 1, 0), kEwram, 0,
         0, 0, 14, 0, 0},
        {"STRB to external work RAM, prefetcher on", sdtImm(false, true, Pre, Up, false, 0, 1, 0), kEwram, 1,
         0, 0, 2 + 1 + 2 + 0, 0, 0},
        {"LDR from external work RAM, prefetcher off", sdtImm(true, false, Pre, Up, false, 0, 1, 0), kEwram,
         0, 0, 0, 15, 0, 0},
        {"LDR, [R1, R2] from external work RAM, prefetcher off", sdtReg(true, false, Pre, Up, false, 0, 1, 2),
         kEwram, 0, 0, 0, 15, 0, 0},
        {"LDR from external work RAM, prefetcher on", sdtImm(true, false, Pre, Up, false, 0, 1, 0), kEwram, 1,
         0, 0, 3 + 5 + 0, 7, 0},
        {"buffer marked non-sequential does not start the prefetcher",
         sdtImm(false, false, Pre, Up, false, 0, 1, 0), kEwram, 1, 0x100, 0, 14, 0, 0},
        {"LDR above 0x0FFFFFFF: no wait, prefetch state untouched",
         sdtImm(true, false, Pre, Up, false, 0, 1, 0), 0x10000000, 1, 0, 3, 10, 0, 3},
        {"LDR from ROM clears the progress", sdtImm(true, false, Pre, Up, false, 0, 1, 0), kRom + 0x800, 1, 0,
         3, 3 + 7 + 7, 0, 0},
        // one wait cycle buys one halfword, which the closing fetch then uses
        {"LDR from palette RAM adds one halfword", sdtImm(true, false, Pre, Up, false, 0, 1, 0), 0x05000000,
         1, 0, 0, 3 + 1 + 3, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[1] = c.address;
        reg[2] = 0;
        busPrefetchEnable = c.prefetchEnable;
        busPrefetchCount = c.prefetchCount;
        busPrefetchFrac = c.fracBefore;
        // Code runs from ROM, so the closing fetch goes through the cartridge and the prefetcher
        // state affects the cost.
        const int32_t cycles = runArm(kRom + 0x10, c.opcode);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(busPrefetchCount, c.countAfter);
        EXPECT_EQ(busPrefetchFrac, c.fracAfter);
    }
}

// A store that reprograms WAITCNT is charged after the access: the closing code fetch uses the new cartridge
// waits, and the prefetcher that the write stopped earns no cycle.
TEST_F(ArmMidTransfer, StoreToWaitcntIsChargedWithTheNewTables) {
    reg[0] = 0x4014; // cartridge waits 3 and 1, prefetcher on
    reg[1] = 0x04000204;
    busPrefetchEnable = 1;
    // The store goes to 0x04000204 from ROM code, and the charge is read after it, so the wait
    // entries used below are the reprogrammed ones.
    const int32_t cycles = runArm(kRom + 0x10, sdtImm(false, false, Pre, Up, false, 0, 1, 0));
    ASSERT_NE(memoryWait32[8], kStartWait32[8]) << "the WAITCNT store left the wait tables as they were";
    EXPECT_EQ(busPrefetch, 0);
    // Index 4 matches the top byte of the store address; index 8 is the entry checked against
    // kStartWait32 above.
    EXPECT_EQ(cycles, 2 + 0 + int32_t(memoryWait32[4]) + int32_t(memoryWait32[8]));
}

// ---------------------------------------------------------------------------------------------
// Pre-indexed halfword and signed transfers
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidTransfer, HalfwordAndSignedLoads) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 r0;
        u32 r1; // R1 starts at kData; R2 = 5
    };
    const u32 b = kData;
    // Worked: LDRH at b + 5 reads the halfword at b + 4, 0xBBAA, rotated right by 8 to 0xAA0000BB.
    // LDRSH at an odd address sign-extends only the byte there, so 0x80 gives 0xFFFFFF80 and 0x7F
    // stays 0x7F. imm8 0xA5 is split into two nibbles by halfImm and reads b + 0xA5, so 0xBEEF
    // rotates to 0xEF0000BE. R2 = 5 makes [R1, -R2] hit the byte 0xFE at b - 5.
    const Case cases[] = {
        {"LDRH even", halfImm(true, H, Up, false, 0, 1, 2), 0x8000, b},
        {"LDRH odd rotates", halfImm(true, H, Up, false, 0, 1, 5), 0xAA0000BB, b},
        {"LDRSH even", halfImm(true, SH, Up, false, 0, 1, 2), 0xFFFF8000, b},
        {"LDRSH odd sign-extends the byte", halfImm(true, SH, Up, false, 0, 1, 7), 0xFFFFFF80, b},
        {"LDRSH odd positive byte", halfImm(true, SH, Up, false, 0, 1, 9), 0x7F, b},
        {"LDRSB 0x7F", halfImm(true, SB, Up, false, 0, 1, 9), 0x7F, b},
        {"LDRSB 0x80", halfImm(true, SB, Up, false, 0, 1, 7), 0xFFFFFF80, b},
        {"LDRH [R1, #-0x10]!", halfImm(true, H, Down, true, 0, 1, 0x10), 0x1234, b - 0x10},
        {"LDRH imm8 0xA5", halfImm(true, H, Up, false, 0, 1, 0xA5), 0xEF0000BE, b},
        {"LDRH [R1, R2]", halfReg(true, H, Up, false, 0, 1, 2), 0xAA0000BB, b},
        {"LDRSB [R1, -R2]!", halfReg(true, SB, Down, true, 0, 1, 2), 0xFFFFFFFE, b - 5},
        {"LDRSH [R1, R2]! at an odd address", halfReg(true, SH, Up, true, 0, 1, 2), 0xFFFFFFBB, b + 5},
        {"LDRH R1, [R1, #2]! keeps the data", halfImm(true, H, Up, true, 1, 1, 2), 0, 0x8000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        poke16(b, 0x11FE);
        poke16(b + 2, 0x8000);
        poke8(b + 4, 0xAA);
        poke8(b + 5, 0xBB);
        poke8(b + 7, 0x80);
        poke8(b + 9, 0x7F);
        poke16(b - 0x10, 0x1234);
        poke16(b + 0xA4, 0xBEEF);
        poke8(b - 5, 0xFE);
        reg[1] = b;
        reg[2] = 5;
        reg[0] = 0;
        const int32_t cycles = runArm(kCode, c.opcode);
        EXPECT_EQ(reg[0], c.r0);
        EXPECT_EQ(reg[1], c.r1);
        EXPECT_EQ(cycles, 3);
    }
}

TEST_F(ArmMidTransfer, HalfwordStores) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 address;
        u16 stored;
        u32 r1after;
    };
    const u32 b = kData;
    const u32 a = kCode;
    // STRH of R15 expects A + 8, four less than the word store of R15. When the base is also the
    // source, the halfword of the old base is stored before writeback, and R2 = 4 sends the
    // register forms to b + 4 or b - 4.
    const Case cases[] = {
        {"STRH R0, [R1, #2]", halfImm(false, H, Up, false, 0, 1, 2), b + 2, 0x3344, b},
        {"STRH R0, [R1, #-2]!", halfImm(false, H, Down, true, 0, 1, 2), b - 2, 0x3344, b - 2},
        {"STRH R1, [R1, #2]! stores the old base", halfImm(false, H, Up, true, 1, 1, 2), b + 2, u16(b),
         b + 2},
        {"STRH R1, [R1, -R2]! stores the old base", halfReg(false, H, Down, true, 1, 1, 2), b - 4, u16(b),
         b - 4},
        {"STRH R15 stores A + 8", halfImm(false, H, Up, false, 15, 1, 0), b, u16(a + 8), b},
        {"STRH R0, [R1, R2]", halfReg(false, H, Up, false, 0, 1, 2), b + 4, 0x3344, b},
        {"STRH R0, [R1, -R2]!", halfReg(false, H, Down, true, 0, 1, 2), b - 4, 0x3344, b - 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[0] = 0x11223344;
        reg[1] = b;
        reg[2] = 4;
        const int32_t cycles = runArm(a, c.opcode);
        // With R0 = 0x11223344, only the low half 0x3344 reaches memory.
        EXPECT_EQ(peek16(c.address), c.stored);
        EXPECT_EQ(reg[1], c.r1after);
        EXPECT_EQ(cycles, 2);
    }
}

TEST_F(ArmMidTransfer, HalfwordCostsUseTheSixteenBitWaits) {
    // External work RAM: 2 waits for halfwords and bytes, 5 for words; code in internal work RAM.
    resetMachine();
    reg[1] = kEwram;
    // No reset between the runs: each uses R1 = kEwram, and the costs differ only in the width of
    // the data access.
    EXPECT_EQ(runArm(kCode, halfImm(true, H, Up, false, 0, 1, 0)), 3 + 2);
    EXPECT_EQ(runArm(kCode, halfImm(true, SB, Up, false, 0, 1, 0)), 3 + 2);
    EXPECT_EQ(runArm(kCode, halfImm(true, SH, Up, false, 0, 1, 0)), 3 + 2);
    EXPECT_EQ(runArm(kCode, halfImm(false, H, Up, false, 0, 1, 0)), 2 + 2);
    EXPECT_EQ(runArm(kCode, sdtImm(true, false, Pre, Up, false, 0, 1, 0)), 3 + 5);
}

// ---------------------------------------------------------------------------------------------
// Swaps
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidTransfer, Swap) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 code;
        u32 address; // R2
        u8 prefetchEnable;
        u32 prefetchCount;
        u32 r0;     // afterwards
        u32 memory; // word at address & ~3 afterwards
        int32_t cycles;
        u32 r1 = 0x11223344; // the value swapped in
    };
    // Worked: an unaligned SWP at kData + 1 reads 0x89ABCDEF rotated right by 8, which is
    // 0xEF89ABCD, and writes R1 to the aligned word. SWPB there reads byte 0xCD and writes 0x44
    // into byte 1, giving 0x89AB44EF. The last case sets R1 to 0, so the expected word is 0
    // whether or not the ROM write lands.
    const Case cases[] = {
        {"SWP in internal work RAM", swp(false, 0, 1, 2), kCode, kData, 0, 0, 0x89ABCDEF, 0x11223344, 4},
        {"SWP unaligned reads rotated, writes aligned", swp(false, 0, 1, 2), kCode, kData + 1, 0, 0,
         0xEF89ABCD, 0x11223344, 4},
        {"SWPB", swp(true, 0, 1, 2), kCode, kData + 1, 0, 0, 0xCD, 0x89AB44EF, 4},
        {"SWP R0, R0 writes the old R0", swp(false, 0, 0, 2), kCode, kData, 0, 0, 0x89ABCDEF, 0x55667788, 4},
        {"SWP in external work RAM", swp(false, 0, 1, 2), kCode, kEwram, 0, 0, 0, 0x11223344, 14},
        {"SWPB in external work RAM charges the word waits", swp(true, 0, 1, 2), kCode, kEwram, 0, 0, 0,
         0x00000044, 14},
        {"SWP from ROM code does not start the prefetcher", swp(false, 0, 1, 2), kRom + 0x10, kEwram, 1, 0, 0,
         0x11223344, 4 + 10 + 7},
        {"SWP in ROM empties the buffer before the fetch", swp(false, 0, 1, 2), kRom + 0x10, kRom + 0x800, 1,
         3, 0, 0, 4 + 14 + 7, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        poke32(kData, 0x89ABCDEF);
        // Only the SWP R0, R0 case starts R0 nonzero, so the word written is visibly the old R0.
        reg[0] = c.opcode == swp(false, 0, 0, 2) ? 0x55667788 : 0;
        reg[1] = c.r1;
        reg[2] = c.address;
        busPrefetchEnable = c.prefetchEnable;
        busPrefetchCount = c.prefetchCount;
        // c.code picks internal work RAM or ROM as the place the swap runs from, and the cost
        // depends on that choice.
        const int32_t cycles = runArm(c.code, c.opcode);
        EXPECT_EQ(reg[0], c.r0);
        EXPECT_EQ(peek32(c.address & ~3u), c.memory);
        // R2 is checked unchanged in every case: a swap has no writeback.
        EXPECT_EQ(reg[2], c.address);
        EXPECT_EQ(cycles, c.cycles);
    }
}

// ---------------------------------------------------------------------------------------------
// Writes into R15 that do not reload the pipeline: the emulated R15 may end up unaligned, but the next
// fetches must stay inside the host buffer (run under the sanitizer build).
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidTransfer, UnalignedPcWithoutReloadStaysInsideMemory) {
    struct Case {
        const char *what;
        u32 code;
        u32 opcode;
        u32 r15; // R15 right after the instruction
    };
    const u32 a = 0x03007F00;
    // Worked: R15 as a base reads A + 8 = 0x03007F08, and adding 0xF1 gives 0x03007FF9; 0x0203FF08
    // + 0xF5 is 0x0203FFFD; SWP loads the word 0x03007FFB seeded at kData; MRS in System mode with
    // Z and C set gives 0x6000001F.
    const Case cases[] = {
        {"STR R0, [R15], #0xF1", a, sdtImm(false, false, Post, Up, false, 0, 15, 0xF1), 0x03007FF9},
        {"STR R0, [R15], #0xF5 at the end of external work RAM", 0x0203FF00,
         sdtImm(false, false, Post, Up, false, 0, 15, 0xF5), 0x0203FFFD},
        {"LDR R0, [R15], R3", a, sdtReg(true, false, Post, Up, false, 0, 15, 3), a + 8 + 0xF5},
        {"LDRH R0, [R15, #0xF7]!", a, halfImm(true, H, Up, true, 0, 15, 0xF7), 0x03007FFF},
        {"SWP R15, R0, [R1]", a, swp(false, 15, 0, 1), 0x03007FFB},
        {"MRS R15, CPSR", a, mrs(false, 15), 0x6000001F},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[1] = kData;
        reg[3] = 0xF5;
        poke32(kData, 0x03007FFB);
        setFlagsNZCV(0b0110);
        // The two MOVs after the write give the loop valid instructions to run from the pipeline,
        // whatever R15 now holds.
        placeArm(c.code, {c.opcode, dpImm(MOV, false, 5, 0, 1), dpImm(MOV, false, 6, 0, 1)});
        startArmAt(c.code);
        // Read before the step, because the pipeline must still hold this word afterwards when
        // nothing reloads it.
        const u32 pipelineBefore = mapReadWord(c.code + 4);
        stepArm();
        EXPECT_EQ(reg[15], c.r15);
        EXPECT_EQ(armNextPC, c.code + 4) << "no reload";
        EXPECT_EQ(cpuPrefetch[0], pipelineBefore);
        // The loop carries on from the odd R15; these steps must not read outside the memories.
        stepArm();
        EXPECT_EQ(reg[5], 1u);
        // The two further steps run from the odd R15 only to exercise the memory bounds, so their
        // results go unchecked.
        stepArm();
        stepArm();
    }
}

} // namespace
