// Thumb loads and stores: PC- and SP-relative addressing, sign extension, the load/store costs with the
// prefetcher, stack adjustment, and PUSH/POP/STMIA/LDMIA.
#include <gtest/gtest.h>
#include "thumb_fixture.h"

namespace {
using namespace cpu_test;

constexpr u32 kCode = kIwram + 0x100;
constexpr u32 kRomCode = kRom + 0x100;

TEST_F(Thumb, PcRelativeLoadAndAddressUseTheAlignedPc) {
    for (u32 address : {kCode, kCode + 2}) {
        resetCpu();
        const u32 literal = (address + 4) & ~3u;
        poke32(literal + 8, 0xFEEDBEEF);
        runThumb(address, 0x4B02); // LDR R3, [PC, #8]
        EXPECT_EQ(reg[3], 0xFEEDBEEFu) << std::hex << address;
        runThumb(address, 0xA502); // ADD R5, PC, #8
        EXPECT_EQ(reg[5], literal + 8);
    }
}

TEST_F(Thumb, LoadsExtendAndRotateAsTheBusAnswers) {
    struct Case {
        const char *what;
        u16 opcode; // Rd = R0, Rb = R1, Ro = R2 = 0 or imm5 = 0
        u32 address;
        u32 result;
    } cases[] = {
        {"LDR", 0x5888, 0x03000040, 0x80FF7F01},
        {"LDR misaligned rotates", 0x5888, 0x03000041, 0x0180FF7F},
        {"LDRH", 0x5A88, 0x03000040, 0x00007F01},
        {"LDRH odd rotates", 0x5A88, 0x03000041, 0x0100007F},
        {"LDSH", 0x5E88, 0x03000042, 0xFFFF80FF},
        {"LDSH odd takes the byte", 0x5E88, 0x03000043, 0xFFFFFF80},
        {"LDSH odd positive byte", 0x5E88, 0x03000041, 0x0000007F},
        {"LDRB", 0x5C88, 0x03000043, 0x00000080},
        {"LDSB", 0x5688, 0x03000043, 0xFFFFFF80},
        {"LDRB imm", 0x7808, 0x03000042, 0x000000FF},
        {"LDRH imm", 0x8808, 0x03000042, 0x000080FF},
        {"LDR imm", 0x6808, 0x03000040, 0x80FF7F01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        poke32(0x03000040, 0x80FF7F01);
        reg[1] = c.address;
        runThumb(kCode, c.opcode);
        EXPECT_EQ(reg[0], c.result);
    }
}

TEST_F(Thumb, StoresTakeTheLowBitsOfRd) {
    struct Case {
        u16 opcode; // Rd = R0, Rb = R1, Ro = R2
        u32 word;
    } cases[] = {
        {0x5088, 0x89ABCDEF}, // STR
        {0x5288, 0x0000CDEF}, // STRH
        {0x5488, 0x000000EF}, // STRB
        {0x6008, 0x89ABCDEF}, // STR imm
        {0x8008, 0x0000CDEF}, // STRH imm
        {0x7008, 0x000000EF}, // STRB imm
    };
    for (const auto &c : cases) {
        resetCpu();
        reg[0] = 0x89ABCDEF;
        reg[1] = 0x03000040;
        runThumb(kCode, c.opcode);
        EXPECT_EQ(peek32(0x03000040), c.word) << std::hex << c.opcode;
    }
    // Register offset and scaled immediates.
    resetCpu();
    reg[0] = 0x11;
    reg[1] = 0x03000040;
    reg[2] = 0x10;
    runThumb(kCode, 0x5088); // STR R0, [R1, R2]
    EXPECT_EQ(peek32(0x03000050), 0x11u);
    runThumb(kCode, 0x6088); // STR R0, [R1, #8]
    EXPECT_EQ(peek32(0x03000048), 0x11u);
    runThumb(kCode, 0x8088); // STRH R0, [R1, #4]
    EXPECT_EQ(peek16(0x03000044), 0x11u);
    reg[13] = 0x03000100;
    runThumb(kCode, 0x9003); // STR R0, [SP, #12]
    EXPECT_EQ(peek32(0x0300010C), 0x11u);
}

TEST_F(Thumb, SingleTransferCosts) {
    struct Case {
        const char *what;
        u32 code;
        u8 prefetch;
        u16 opcode;
        u32 address; // R1
        int32_t accumBefore;
        int32_t cycles;
        u32 countAfter;
        int32_t accumAfter;
    } cases[] = {
        // 3 + the word from ROM (7) + the non-sequential fetch (4).
        {"LDR [PC] from ROM, prefetch off", kRomCode, 0, 0x4800, 0, 0, 14, 0, 0},
        {"LDR [PC] from ROM, prefetch on", kRomCode, 1, 0x4800, 0, 0, 14, 0, 0},
        // The EWRAM access fills five halfwords, the fetch takes two, the idle fill leaves the queue at
        // three and a remainder of two.
        {"LDR from EWRAM, ROM code", kRomCode, 1, 0x6808, 0x02000000, 0, 8, 7, 2},
        {"LDR from EWRAM, prefetch off", kRomCode, 0, 0x6808, 0x02000000, 0, 3 + 5 + 4, 0, 0},
        {"LDR from IWRAM, region-10 code", kRom + 0x02000100, 1, 0x6808, 0x03000000, 0, 5, 0, 0},
        {"LDR from IWRAM, region-10 code, prefetch off", kRom + 0x02000100, 0, 0x6808, 0x03000000, 0, 7, 0,
         0},
        {"LDR from IWRAM, IWRAM code", kCode, 1, 0x6808, 0x03000000, 0, 3, 0, 0},
        // A cartridge load after a fill remainder of 2 with s = 2 pays 2 - 2 + 1.
        {"LDR from ROM after a remainder", kRomCode, 1, 0x6808, 0x08001000, 2, 3 + 7 + 4 + 1, 0, 0},
        {"LDR from ROM, no remainder", kRomCode, 1, 0x6808, 0x08001000, 0, 3 + 7 + 4, 0, 0},
        {"LDRH from EWRAM, IWRAM code", kCode, 0, 0x8808, 0x02000000, 0, 3 + 2, 0, 0},
        {"STR to EWRAM from ROM", kRomCode, 0, 0x6008, 0x02000000, 0, 2 + 5 + 4, 0, 0},
        {"STRH to EWRAM from IWRAM", kCode, 0, 0x8008, 0x02000000, 0, 2 + 2, 0, 0},
        // Off the bus: wait 0, prefetcher untouched.
        {"STR above the bus", kCode, 0, 0x6008, 0x10000000, 0, 2, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchEnable = c.prefetch;
        busPrefetchAccum = c.accumBefore; // becomes busPrefetchHalfwords at the step
        reg[1] = c.address;
        EXPECT_EQ(runThumb(c.code, c.opcode), c.cycles);
        EXPECT_EQ(busPrefetchCount, c.countAfter);
        EXPECT_EQ(busPrefetchAccum, c.accumAfter);
    }
}

TEST_F(Thumb, AddressGenerationAndStackAdjustment) {
    struct Case {
        u16 opcode;
        u32 sp;
        u32 reg;
        u32 value;
    } cases[] = {
        {0xB0FF, 0x03007F00, 13, 0x03007F00 - 508}, // ADD SP, #-508
        {0xB07F, 0x03007F00, 13, 0x03007F00 + 508},
        {0xB080, 0x03007F00, 13, 0x03007F00}, // minus zero
        {0xAC10, 0x03007F02, 4, 0x03007F42},  // ADD R4, SP, #64: SP used unaligned
    };
    for (const auto &c : cases) {
        resetCpu();
        reg[13] = c.sp;
        EXPECT_EQ(runThumb(kRomCode, c.opcode), c.opcode == 0xAC10 ? 1 + 4 : 1 + 2) << std::hex << c.opcode;
        EXPECT_EQ(reg[c.reg], c.value);
    }
}

// SP-relative loads read straight through the map. A misaligned SP at the end of IWRAM must not read past
// the block: the aligned word is taken, rotated right by the byte offset as every word load is.
TEST_F(Thumb, SpRelativeLoadStaysInsideTheBlock) {
    struct Case {
        u32 sp;
        u16 opcode;
        u32 expected;
    } cases[] = {
        {0x03007FF8, 0x9801, 0xA1B2C3D4}, // LDR R0, [SP, #4]
        {0x03007FFD, 0x9800, 0xD4A1B2C3}, {0x03007FFA, 0x9801, 0xC3D4A1B2},
        {0x03007FFF, 0x9800, 0xB2C3D4A1}, {0x03FFFFFC, 0x9800, 0xA1B2C3D4}, // a mirror of the same word
    };
    for (const auto &c : cases) {
        resetCpu();
        poke32(0x03007FFC, 0xA1B2C3D4);
        reg[13] = c.sp;
        runThumb(kCode, c.opcode);
        EXPECT_EQ(reg[0], c.expected) << std::hex << c.sp;
    }
}

// =============================================================================================
// PUSH, POP, STMIA, LDMIA
// =============================================================================================
TEST_F(Thumb, PushAndPop) {
    resetCpu();
    reg[13] = 0x03007F00;
    reg[4] = 0x44;
    reg[5] = 0x55;
    reg[14] = 0x08000101;
    runThumb(kCode, 0xB530); // PUSH {R4, R5, LR}
    EXPECT_EQ(reg[13], 0x03007EF4u);
    EXPECT_EQ(peek32(0x03007EF4), 0x44u);
    EXPECT_EQ(peek32(0x03007EF8), 0x55u);
    EXPECT_EQ(peek32(0x03007EFC), 0x08000101u);
    reg[4] = reg[5] = 0;
    runThumb(kCode, 0xBC30); // POP {R4, R5}
    EXPECT_EQ(reg[4], 0x44u);
    EXPECT_EQ(reg[5], 0x55u);
    EXPECT_EQ(reg[13], 0x03007EFCu);

    // A misaligned SP: the words go to the aligned addresses and SP keeps its low bits.
    resetCpu();
    reg[13] = 0x03007F02;
    reg[0] = 0x1234;
    runThumb(kCode, 0xB401); // PUSH {R0}
    EXPECT_EQ(peek32(0x03007EFC), 0x1234u);
    EXPECT_EQ(reg[13], 0x03007EFEu);
    reg[0] = 0;
    runThumb(kCode, 0xBC01); // POP {R0}
    EXPECT_EQ(reg[0], 0x1234u);
    EXPECT_EQ(reg[13], 0x03007F02u);
}

TEST_F(Thumb, PopPcStaysInThumbState) {
    struct Case {
        u32 popped;
        u32 nextPC;
        int32_t cycles;
    } cases[] = {
        {0x08000100, 0x08000100, 1 + 3 + 2 * 4}, // the word, then the refill at twice the N wait
        {0x08000125, 0x08000124, 12},
        {0x03000200, 0x03000200, 1 + 3},
    };
    for (const auto &c : cases) {
        resetCpu();
        reg[13] = 0x03007F00;
        poke32(0x03007F00, c.popped);
        placeThumb(c.nextPC, {0x2001, 0x2102});
        busPrefetchCount = 0x3;
        busPrefetchFrac = 2;
        EXPECT_EQ(runThumb(kCode, 0xBD00), c.cycles) << std::hex << c.popped; // POP {PC}
        EXPECT_EQ(armState, 0);
        EXPECT_EQ(armNextPC, c.nextPC);
        EXPECT_EQ(reg[15], c.nextPC + 2);
        EXPECT_EQ(cpuPrefetch[0], 0x2001u);
        EXPECT_EQ(cpuPrefetch[1], 0x2102u);
        EXPECT_EQ(reg[13], 0x03007F04u);
        EXPECT_EQ(busPrefetchCount, 0u);
        EXPECT_EQ(busPrefetchFrac, 0);
    }
}

TEST_F(Thumb, PopPcClearsOneBurstFlagInTheCartridge) {
    struct Case {
        u32 popped;
        u8 broke, skip;
        u8 brokeAfter, skipAfter;
    } cases[] = {
        {0x08000100, 1, 1, 1, 0},
        {0x08000100, 1, 0, 0, 0},
        {0x03000100, 1, 1, 1, 1},
    };
    for (const auto &c : cases) {
        resetCpu();
        reg[13] = 0x03007F00;
        poke32(0x03007F00, c.popped);
        g_dmaBrokeBurst = c.broke;
        g_dmaBreakSkipOne = c.skip;
        runThumb(kCode, 0xBD00);
        EXPECT_EQ(g_dmaBrokeBurst, c.brokeAfter);
        EXPECT_EQ(g_dmaBreakSkipOne, c.skipAfter);
    }
}

TEST_F(Thumb, MultipleTransferCosts) {
    struct Case {
        const char *what;
        u32 code;
        u8 prefetch;
        u16 opcode;
        u32 base; // SP or R0
        int32_t cycles;
    } cases[] = {
        // R3 at 0x08000000 crossed into ROM on a prefetcher halfword boundary: one extra cycle.
        {"LDMIA R0!, {R1-R3} across into ROM", kRomCode, 1, 0xC80E, 0x07FFFFF8, 1 + 1 + 1 + 8 + 2 + 4},
        {"the same, prefetch off", kRomCode, 0, 0xC80E, 0x07FFFFF8, 1 + 1 + 8 + 2 + 4},
        // POP never takes the crossing cycle.
        {"POP {R0-R2} across into ROM", kRomCode, 1, 0xBC07, 0x07FFFFF8, 1 + 1 + 8 + 2 + 4},
        {"PUSH {R0, R1} to IWRAM from ROM", kRomCode, 0, 0xB403, 0x03007F00, 1 + 1 + 1 + 4},
        // No idle overlap for Thumb multiple transfers, whatever the queue.
        {"POP {R0} from IWRAM, prefetch on", kRomCode, 1, 0xBC01, 0x03007F00, 1 + 2 + 1},
        {"empty PUSH", kRomCode, 0, 0xB400, 0x03007F00, 1 + 4},
        {"empty POP", kRomCode, 0, 0xBC00, 0x03007F00, 2 + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchEnable = c.prefetch;
        reg[0] = reg[13] = c.base;
        EXPECT_EQ(runThumb(c.code, c.opcode), c.cycles);
    }
}

TEST_F(Thumb, EmptyPushAndPopTransferNothing) {
    for (u16 opcode : {u16(0xB400), u16(0xBC00)}) {
        resetCpu();
        reg[0] = reg[13] = 0x03000042;
        poke32(0x03000040, 0x5A5A5A5A);
        runThumb(kCode, opcode);
        EXPECT_EQ(reg[0], 0x03000042u) << std::hex << opcode;
        EXPECT_EQ(reg[13], 0x03000042u);
        EXPECT_EQ(peek32(0x03000040), 0x5A5A5A5Au);
        EXPECT_EQ(peek32(0x0300003C), 0u);
    }
}

// STMIA and LDMIA with an empty list move R15 alone and step the base by sixteen words. STMIA stores the
// instruction's address + 6; LDMIA branches in Thumb state and costs what POP {PC} from there costs.
TEST_F(Thumb, EmptyStmiaLdmiaTransferR15) {
    for (const u32 code : {kCode, kRomCode}) {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        resetCpu();
        reg[0] = 0x03000042; // the word is aligned, the base keeps its low bits
        const int32_t storeCycles = runThumb(code, 0xC000); // STMIA R0!, {}
        EXPECT_EQ(peek32(0x03000040), code + 6);
        EXPECT_EQ(reg[0], 0x03000082u);
        resetCpu();
        reg[0] = 0x03000040;
        EXPECT_EQ(runThumb(code, 0xC001), storeCycles) << "the cost of a one-word STMIA";

        constexpr u32 kTarget = kIwram + 0x400;
        resetCpu();
        poke32(0x03000040, kTarget | 1);
        placeThumb(kTarget, {0x2001, 0x2102});
        reg[0] = 0x03000042;
        const int32_t loadCycles = runThumb(code, 0xC800); // LDMIA R0!, {}
        EXPECT_EQ(armState, 0);
        EXPECT_EQ(armNextPC, kTarget);
        EXPECT_EQ(reg[15], kTarget + 2);
        EXPECT_EQ(cpuPrefetch[0], 0x2001u);
        EXPECT_EQ(reg[0], 0x03000082u);
        resetCpu();
        poke32(0x03000040, kTarget | 1);
        reg[13] = 0x03000040;
        EXPECT_EQ(runThumb(code, 0xBD00), loadCycles) << "the cost of POP {PC}";
    }
}

TEST_F(Thumb, StmiaLdmiaWriteback) {
    struct Case {
        const char *what;
        u16 opcode;
        u32 finalBase;    // of the base register named in the opcode
        u32 word1, word2; // at 0x03000040, 0x03000044 after a store
    } cases[] = {
        {"STMIA R1!, {R1, R2}: lowest stores the old base", 0xC106, 0x03000048, 0x03000040, 0x22},
        {"STMIA R1!, {R0, R1}: second stores the new base", 0xC103, 0x03000048, 0x00, 0x03000048},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        reg[1] = 0x03000040;
        reg[2] = 0x22;
        runThumb(kCode, c.opcode);
        EXPECT_EQ(reg[1], c.finalBase);
        EXPECT_EQ(peek32(0x03000040), c.word1);
        EXPECT_EQ(peek32(0x03000044), c.word2);
    }

    resetCpu();
    poke32(0x03000040, 0xAAAA);
    poke32(0x03000044, 0xBBBB);
    reg[0] = 0x03000040;
    runThumb(kCode, 0xC803); // LDMIA R0!, {R0, R1}: the loaded base stays
    EXPECT_EQ(reg[0], 0xAAAAu);
    EXPECT_EQ(reg[1], 0xBBBBu);
    reg[0] = 0x03000040;
    runThumb(kCode, 0xC802); // LDMIA R0!, {R1}
    EXPECT_EQ(reg[0], 0x03000044u);

    // A base in the backup window keeps its low bits in the writeback. (The scratch block only keeps the
    // fixture's plain bus from writing into the unmapped-area placeholder.)
    static u8 scratch[0x100];
    resetCpu();
    map[0x0E] = {scratch, 0xFF};
    reg[0] = 0x0E000003;
    runThumb(kCode, 0xC802);
    EXPECT_EQ(reg[0], 0x0E000007u);
    resetCpu();
    map[0x0E] = {scratch, 0xFF};
    reg[2] = 0x0E000002;
    runThumb(kCode, 0xC20F); // STMIA R2!, {R0-R3}
    EXPECT_EQ(reg[2], 0x0E000012u);
}

} // namespace
