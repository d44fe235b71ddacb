// ARM load and store multiple: addressing forms, writeback, base in the list, R15, the user bank and CPSR
// restore of the S bit, and the cycle costs with the game-pak prefetcher.
#include <gtest/gtest.h>
#include "thumb_fixture.h"
#include "core/gba/arm/block_transfer.h"

namespace {
using namespace cpu_test;

constexpr u32 kCode = kIwram + 0x100; // code outside the cartridge: no prefetch effects
constexpr u32 kRomCode = kRom + 0x100;
constexpr u32 kList12 = (1u << 1) | (1u << 2);

// Every addressing form with and without writeback, from R0 = 0x03000010 with the list {R1, R2}.
struct FormCase {
    u32 row; // store row; the load row is row + 1
    u32 addrR1, addrR2, finalR0;
};
constexpr FormCase kForms[] = {
    {0x80, 0x0300000C, 0x03000010, 0x03000010}, // DA
    {0x82, 0x0300000C, 0x03000010, 0x03000008}, // DA!
    {0x88, 0x03000010, 0x03000014, 0x03000010}, // IA
    {0x8A, 0x03000010, 0x03000014, 0x03000018}, // IA!
    {0x90, 0x03000008, 0x0300000C, 0x03000010}, // DB
    {0x92, 0x03000008, 0x0300000C, 0x03000008}, // DB!
    {0x98, 0x03000014, 0x03000018, 0x03000010}, // IB
    {0x9A, 0x03000014, 0x03000018, 0x03000018}, // IB!
};

TEST_F(ArmBlock, StoreMultipleAddressingForms) {
    for (const auto &c : kForms) {
        SCOPED_TRACE(::testing::Message() << "row 0x" << std::hex << c.row);
        resetCpu();
        reg[0] = 0x03000010;
        reg[1] = 0x11111111;
        reg[2] = 0x22222222;
        EXPECT_EQ(runArm(kCode, armBlockOp(c.row, 0, kList12)), 3); // 1 + 1 + 1 internal, IWRAM fetch free
        EXPECT_EQ(peek32(c.addrR1), 0x11111111u);
        EXPECT_EQ(peek32(c.addrR2), 0x22222222u);
        EXPECT_EQ(reg[0], c.finalR0);
    }
}

TEST_F(ArmBlock, LoadMultipleAddressingForms) {
    for (const auto &c : kForms) {
        SCOPED_TRACE(::testing::Message() << "row 0x" << std::hex << c.row + 1);
        resetCpu();
        for (u32 a = 0x03000004; a <= 0x0300001C; a += 4)
            poke32(a, a ^ 0xA5A50000);
        reg[0] = 0x03000010;
        EXPECT_EQ(runArm(kCode, armBlockOp(c.row + 1, 0, kList12)), 4); // 1 + 1 + 2 internal
        EXPECT_EQ(reg[1], c.addrR1 ^ 0xA5A50000);
        EXPECT_EQ(reg[2], c.addrR2 ^ 0xA5A50000);
        EXPECT_EQ(reg[0], c.finalR0);
    }
}

TEST_F(ArmBlock, PushFramesOntoTheStack) {
    resetCpu();
    reg[13] = 0x03007F00;
    for (u32 k : {4u, 5u, 6u, 7u, 14u})
        reg[k] = 0x100 + k;
    runArm(kCode, 0xE92D40F0); // STMDB SP!, {R4-R7, LR}
    EXPECT_EQ(reg[13], 0x03007EECu);
    EXPECT_EQ(peek32(0x03007EEC), 0x104u);
    EXPECT_EQ(peek32(0x03007EF0), 0x105u);
    EXPECT_EQ(peek32(0x03007EF4), 0x106u);
    EXPECT_EQ(peek32(0x03007EF8), 0x107u);
    EXPECT_EQ(peek32(0x03007EFC), 0x10Eu);
}

// The base register changes as soon as the first word is stored.
TEST_F(ArmBlock, StoredBaseIsOldOnlyWhenLowest) {
    struct Case {
        u32 list;
        u32 storedBaseAddress;
        u32 storedBase;
    } cases[] = {
        {(1u << 1) | (1u << 2), 0x03000040, 0x03000040}, // R1 lowest: old base
        {(1u << 0) | (1u << 1), 0x03000044, 0x03000048}, // R1 second: new base
    };
    for (const auto &c : cases) {
        resetCpu();
        reg[1] = 0x03000040;
        runArm(kCode, armBlockOp(0x8A, 1, c.list)); // STMIA R1!, {...}
        EXPECT_EQ(peek32(c.storedBaseAddress), c.storedBase);
        EXPECT_EQ(reg[1], 0x03000048u);
    }
}

TEST_F(ArmBlock, StoredPcIsInstructionPlus12) {
    resetCpu();
    reg[0] = 0x03000040;
    runArm(kCode, armBlockOp(0x88, 0, 1u << 15)); // STMIA R0, {PC}
    EXPECT_EQ(peek32(0x03000040), kCode + 12);
}

TEST_F(ArmBlock, UnalignedBaseKeepsLowBitsInWriteback) {
    resetCpu();
    reg[0] = 0x03000002;
    reg[1] = 0xCAFEF00D;
    runArm(kCode, armBlockOp(0x8A, 0, 1u << 1)); // STMIA R0!, {R1}
    EXPECT_EQ(peek32(0x03000000), 0xCAFEF00Du);
    EXPECT_EQ(reg[0], 0x03000006u);

    resetCpu();
    poke32(0x03000000, 0x600DF00D);
    reg[0] = 0x03000002;
    runArm(kCode, armBlockOp(0x8B, 0, 1u << 1)); // LDMIA R0!, {R1}
    EXPECT_EQ(reg[1], 0x600DF00Du);
    EXPECT_EQ(reg[0], 0x03000006u);
}

// Backup memory decodes every address line, so a base in its window keeps its low bits, decided on the base.
TEST_F(ArmBlock, BackupWindowStartAddress) {
    struct Case {
        u32 base, start, expected;
    } cases[] = {
        {0x0E000001, 0x0E000001, 0x0E000001}, // IA in the window
        {0x0E000001, 0x0DFFFFFD, 0x0DFFFFFD}, // DB below the window, base inside: unaligned
        {0x0F000003, 0x0F000007, 0x0F000007}, // second half of the window
        {0x0DFFFFFF, 0x0E000003, 0x0E000000}, // IB into the window, base outside: aligned
        {0x03000002, 0x03000002, 0x03000000}, {0x10000001, 0x10000001, 0x10000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(blockAlignStart(c.base, c.start), c.expected) << std::hex << c.base;
}

TEST_F(ArmBlock, StoreCosts) {
    struct Case {
        const char *what;
        u32 code;
        u8 prefetch;
        u32 opcode;
        u32 base;
        int32_t cycles;
        u32 countAfter;
    } cases[] = {
        // Eight IWRAM words fill the queue to 255, the closing fetch takes two halfwords, and the idle
        // overlap keeps t = 9 as the cost.
        {"STMDB SP!, {R0-R7}, prefetch on", kRomCode, 1, armBlockOp(0x92, 13, 0xFF), 0x03007F00, 9, 63},
        {"STMDB SP!, {R0-R7}, prefetch off", kRomCode, 0, armBlockOp(0x92, 13, 0xFF), 0x03007F00, 16, 0},
        // One word: the overlap floor of two halfword fetches, 2·(2 + 1).
        {"STMIA R13, {R1}, prefetch on", kRomCode, 1, armBlockOp(0x88, 13, 1u << 1), 0x03000000, 6, 0},
        {"STMIA R13!, {R1, R2} to EWRAM from IWRAM", kCode, 1, armBlockOp(0x8A, 13, kList12), 0x02000000, 13,
         0},
        // 0x08000000 crossed a 16 MiB boundary: non-sequential (7), not sequential (5).
        {"words across into the cartridge", kCode, 0, armBlockOp(0x88, 13, kList12), 0x07FFFFFC, 10, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchEnable = c.prefetch;
        reg[13] = c.base;
        EXPECT_EQ(runArm(c.code, c.opcode), c.cycles);
        EXPECT_EQ(busPrefetchCount, c.countAfter);
    }
}

TEST_F(ArmBlock, WordsAboveTheBusCostOneAndLeaveThePrefetcherAlone) {
    struct Case {
        u32 base;
        int32_t fracAfter;
    } cases[] = {
        {0x10000000, 3}, // off the bus: wait 0, prefetch state untouched
        {0x00004000, 0}, // BIOS region: wait 0 too, but the game-pak bus is taken from the prefetcher
    };
    for (const auto &c : cases) {
        resetCpu();
        busPrefetchFrac = 3;
        reg[0] = c.base;
        EXPECT_EQ(runArm(kCode, armBlockOp(0x88, 0, 1u << 1)), 2);
        EXPECT_EQ(busPrefetchFrac, c.fracAfter) << std::hex << c.base;
    }
}

TEST_F(ArmBlock, LoadCosts) {
    struct Case {
        const char *what;
        u32 code;
        u8 prefetch;
        u32 opcode;
        u32 base;
        int32_t cycles;
        u32 countAfter;
        int32_t accumAfter;
    } cases[] = {
        // Six words fill the queue to 63, the closing fetch takes two, t = 8 beats the floor of 6 by two
        // cycles, which leave one halfword and a fraction of two.
        {"LDMIA {R1-R6} from IWRAM", kRomCode, 1, armBlockOp(0x89, 0, 0x7E), 0x03000000, 8, 15, 2},
        {"LDMIA {R1, R2}, under the floor", kRomCode, 1, armBlockOp(0x89, 0, kList12), 0x03000000, 6, 0, 0},
        {"LDMIA {R1, R2}, prefetch off", kRomCode, 0, armBlockOp(0x89, 0, kList12), 0x03000000, 11, 0, 0},
        // The word at 0x08000000 crossed into ROM on a halfword boundary of the prefetcher: one extra cycle,
        // then its non-sequential wait; no overlap since the last word is in the cartridge.
        {"LDMIA {R1-R3} across into ROM", kRomCode, 1, armBlockOp(0x89, 0, 0xE), 0x07FFFFF8, 20, 0, 0},
        {"LDMIA {R1, R2} from EWRAM, IWRAM code", kCode, 1, armBlockOp(0x89, 0, kList12), 0x02000000, 14, 0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchEnable = c.prefetch;
        reg[0] = c.base;
        EXPECT_EQ(runArm(c.code, c.opcode), c.cycles);
        EXPECT_EQ(busPrefetchCount, c.countAfter);
        EXPECT_EQ(busPrefetchAccum, c.accumAfter);
        EXPECT_EQ(busPrefetchFrac, c.accumAfter);
        EXPECT_EQ(reg[0], c.base); // nothing written back
    }
}

TEST_F(ArmBlock, LoadingPcRefillsInArmState) {
    struct Case {
        const char *what;
        u8 prefetch;
        u32 loaded;
        u32 nextPC;
        int32_t cycles;
        u32 countAfter;
    } cases[] = {
        // One sequential fetch at the new PC (two halfwords taken), + 1, then 2 + the closing fetch.
        {"prefetch on", 1, 0x08000200, 0x08000200, 8, 1},
        {"prefetch off", 0, 0x08000200, 0x08000200, 20, 0},
        {"low bits cleared, still ARM", 0, 0x08000203, 0x08000200, 20, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchEnable = c.prefetch;
        poke32(0x03007EFC, c.loaded);
        placeArm(0x08000200, {0xE1A01001, 0xE1A02002});
        reg[13] = 0x03007EEC;
        EXPECT_EQ(runArm(kRomCode, 0xE8BD80F0), c.cycles); // LDMIA SP!, {R4-R7, PC}
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armNextPC, c.nextPC);
        EXPECT_EQ(reg[15], c.nextPC + 4);
        EXPECT_EQ(cpuPrefetch[0], 0xE1A01001u);
        EXPECT_EQ(cpuPrefetch[1], 0xE1A02002u);
        EXPECT_EQ(reg[13], 0x03007F00u);
        EXPECT_EQ(busPrefetchCount, c.countAfter);
    }

    resetCpu();
    reg[0] = 0x03000000;
    poke32(0x03000000, 0x03000100);
    EXPECT_EQ(runArm(kRomCode, armBlockOp(0x89, 0, 0x8000)), 4); // LDMIA R0, {PC}, continuing in IWRAM
    EXPECT_EQ(armNextPC, 0x03000100u);
}

TEST_F(ArmBlock, LoadWritebackRules) {
    // A base in the list keeps the loaded word.
    resetCpu();
    poke32(0x03000040, 0xAAAA0000);
    poke32(0x03000044, 0xBBBB0000);
    reg[0] = 0x03000040;
    runArm(kCode, armBlockOp(0x8B, 0, 0x3)); // LDMIA R0!, {R0, R1}
    EXPECT_EQ(reg[0], 0xAAAA0000u);
    EXPECT_EQ(reg[1], 0xBBBB0000u);

    // R15 as a written-back base: a plain register write, no jump.
    resetCpu();
    poke32(kCode + 8, 0x12345678);
    runArm(kCode, armBlockOp(0x8B, 15, 1u << 1)); // LDMIA PC!, {R1}
    EXPECT_EQ(reg[1], 0x12345678u);
    EXPECT_EQ(reg[15], kCode + 12);
    EXPECT_EQ(armNextPC, kCode + 4);
}

// =============================================================================================
// S bit
// =============================================================================================
void fillBanks() {
    for (u32 i = 0; i < 45; ++i)
        if (i != 15 && i != 16 && i != 17) reg[i] = 0xB0000000u + i;
}

TEST_F(ArmBlock, StoreUserBankPicksEntriesByMode) {
    struct Case {
        const char *what;
        int32_t mode;
        u32 opcode;
        u32 base;
        u32 expectedBase;
        std::initializer_list<std::pair<u32, u32>> words; // address, stored value
    } cases[] = {
        {"FIQ STMIA R0, {R8-R14}^",
         0x11,
         armBlockOp(0x8C, 0, 0x7F00),
         0x03000040,
         0x03000040,
         {{0x03000040, 0xB0000025},
          {0x03000044, 0xB0000026},
          {0x03000048, 0xB0000027},
          {0x0300004C, 0xB0000028},
          {0x03000050, 0xB0000029},
          {0x03000054, 0xB000001A},
          {0x03000058, 0xB000001B}}},
        {"SVC STMDB R13!, {R13, R14}^",
         0x13,
         armBlockOp(0x96, 13, 0x6000),
         0x03000040,
         0x03000038,
         {{0x03000038, 0xB000001A}, {0x0300003C, 0xB000001B}}},
        {"SVC STMDA R13!, {R0, R13}^ stores the User R13",
         0x13,
         armBlockOp(0x86, 13, 0x2001),
         0x03000040,
         0x03000038,
         {{0x0300003C, 0xB0000000}, {0x03000040, 0xB000001A}}},
        {"System STMDA R13!, {R0, R13}^ stores the new base",
         0x1F,
         armBlockOp(0x86, 13, 0x2001),
         0x03000040,
         0x03000038,
         {{0x0300003C, 0xB0000000}, {0x03000040, 0x03000038}}},
        {"FIQ STMDA R8!, {R0, R8}^ stores the User R8",
         0x11,
         armBlockOp(0x86, 8, 0x0101),
         0x03000040,
         0x03000038,
         {{0x03000040, 0xB0000025}}},
        {"IRQ STMDA R8!, {R0, R8}^ stores the new base",
         0x12,
         armBlockOp(0x86, 8, 0x0101),
         0x03000040,
         0x03000038,
         {{0x03000040, 0x03000038}}},
        {"Abort STMIA R14!, {R0, R1, R14}^",
         0x17,
         armBlockOp(0x8E, 14, 0x4003),
         0x03000040,
         0x0300004C,
         {{0x03000040, 0xB0000000}, {0x03000044, 0xB0000001}, {0x03000048, 0xB000001B}}},
        {"unnamed mode 0x15 uses the User R13 and R14",
         0x15,
         armBlockOp(0x9E, 13, 0x6000),
         0x03000040,
         0x03000048,
         {{0x03000044, 0xB000001A}, {0x03000048, 0xB000001B}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        fillBanks();
        armMode = c.mode;
        const u32 rn = (c.opcode >> 16) & 15;
        reg[rn] = c.base;
        const u32 user26 = reg[26], user37 = reg[37];
        runArm(kCode, c.opcode);
        for (auto [address, value] : c.words)
            EXPECT_EQ(peek32(address), value) << std::hex << address;
        EXPECT_EQ(reg[rn], c.expectedBase);
        EXPECT_EQ(reg[26], user26); // the User copies are never written back to
        EXPECT_EQ(reg[37], user37);
        EXPECT_EQ(armMode, c.mode);
    }
}

TEST_F(ArmBlock, LoadUserBankWithoutPc) {
    struct Case {
        const char *what;
        int32_t mode;
        u32 opcode;
        std::initializer_list<u32> loadedEntries; // in list order
        u32 base, expectedBase;
    } cases[] = {
        {"FIQ {R8, R13}", 0x11, armBlockOp(0x8D, 0, 0x2100), {37, 26}, 0x03000040, 0x03000040},
        {"IRQ {R8, R13, R14}", 0x12, armBlockOp(0x8D, 0, 0x6100), {8, 26, 27}, 0x03000040, 0x03000040},
        {"System {R8, R13}", 0x1F, armBlockOp(0x8D, 0, 0x2100), {8, 13}, 0x03000040, 0x03000040},
        {"FIQ LDMIA R8!, {R9, R10}^", 0x11, armBlockOp(0x8F, 8, 0x0600), {38, 39}, 0x03000040, 0x03000048},
        {"IRQ LDMIA R13!, {R0-R3}^",
         0x12,
         armBlockOp(0x8F, 13, 0x000F),
         {0, 1, 2, 3},
         0x03000040,
         0x03000050},
        {"IRQ LDMIA R13!, {R13, R14}^: base listed",
         0x12,
         armBlockOp(0x8F, 13, 0x6000),
         {26, 27},
         0x03000040,
         0x03000040},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        fillBanks();
        armMode = c.mode;
        const u32 rn = (c.opcode >> 16) & 15;
        reg[rn] = c.base;
        u32 value = 0xD0000000;
        for (u32 a = c.base; a < c.base + 0x40; a += 4)
            poke32(a, value++);
        u32 before[45];
        std::copy(reg, reg + 45, before);
        runArm(kCode, c.opcode);
        value = 0xD0000000;
        for (u32 entry : c.loadedEntries) {
            EXPECT_EQ(reg[entry], value++) << "entry " << entry;
            before[entry] = reg[entry];
        }
        before[rn] = c.expectedBase;
        before[15] = reg[15];
        for (u32 i = 0; i < 45; ++i)
            EXPECT_EQ(reg[i], before[i]) << "entry " << i;
        EXPECT_EQ(armMode, c.mode);
    }
}

TEST_F(ArmBlock, LoadUserBankWithoutPcCostsThePlainLoad) {
    for (u32 queue : {0x3u, 0x100u}) { // two halfwords ready, or only the non-sequential mark
        resetCpu();
        busPrefetchEnable = 1;
        busPrefetchCount = queue;
        reg[0] = 0x03000000;
        EXPECT_EQ(runArm(kRomCode, armBlockOp(0x8D, 0, 1u << 1)), 6) << queue; // the floor 2·(2 + 1)
    }
}

// An empty list moves R15 alone, at the address and with the base step of a sixteen-register block; it
// costs what a transfer of {R15} costs.
struct EmptyListCase {
    u32 row; // store row; the load row is row + 1
    u32 address, finalR0;
};
constexpr u32 kEmptyBase = 0x03000300; // clear of the code at kCode
constexpr EmptyListCase kEmptyForms[] = {
    {0x80, kEmptyBase - 0x3C, kEmptyBase}, {0x82, kEmptyBase - 0x3C, kEmptyBase - 0x40}, // DA
    {0x88, kEmptyBase, kEmptyBase},        {0x8A, kEmptyBase, kEmptyBase + 0x40},        // IA
    {0x90, kEmptyBase - 0x40, kEmptyBase}, {0x92, kEmptyBase - 0x40, kEmptyBase - 0x40}, // DB
    {0x98, kEmptyBase + 4, kEmptyBase},    {0x9A, kEmptyBase + 4, kEmptyBase + 0x40},    // IB
};

TEST_F(ArmBlock, EmptyListStoresR15AndMovesTheBaseBySixteenWords) {
    for (const u32 code : {kCode, kRomCode}) {
        for (const auto &c : kEmptyForms) {
            SCOPED_TRACE(::testing::Message() << "row 0x" << std::hex << c.row << ", code at " << code);
            resetCpu();
            busPrefetchEnable = 1;
            reg[0] = kEmptyBase;
            const int32_t pcOnly = runArm(code, armBlockOp(c.row, 0, 1u << 15));
            resetCpu();
            busPrefetchEnable = 1;
            reg[0] = kEmptyBase;
            EXPECT_EQ(runArm(code, armBlockOp(c.row, 0, 0)), pcOnly);
            EXPECT_EQ(peek32(c.address), code + 12);
            EXPECT_EQ(reg[0], c.finalR0);
            EXPECT_EQ(armNextPC, code + 4);
        }
    }
}

TEST_F(ArmBlock, EmptyListLoadsR15AndMovesTheBaseBySixteenWords) {
    constexpr u32 kTarget = kIwram + 0x400;
    for (const auto &c : kEmptyForms) {
        SCOPED_TRACE(::testing::Message() << "row 0x" << std::hex << c.row + 1);
        resetCpu();
        poke32(c.address, kTarget | 3); // an ARM load into R15 drops bits 1-0
        placeArm(kTarget, {0xE3A01001, 0xE3A02002});
        reg[0] = kEmptyBase;
        const int32_t pcOnly = runArm(kRomCode, armBlockOp(c.row + 1, 0, 1u << 15));
        reg[0] = kEmptyBase;
        EXPECT_EQ(runArm(kRomCode, armBlockOp(c.row + 1, 0, 0)), pcOnly);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armNextPC, kTarget);
        EXPECT_EQ(reg[15], kTarget + 4);
        EXPECT_EQ(cpuPrefetch[0], 0xE3A01001u);
        EXPECT_EQ(reg[0], c.finalR0);
    }
}

TEST_F(ArmBlock, EmptyListWithTheSBitIsAnExceptionReturn) {
    resetCpu();
    reg[13] = 0x03007F00;      // System's stack
    CPUSwitchMode(0x12, true); // IRQ, SPSR = the System CPSR
    reg[0] = kEmptyBase;
    poke32(kEmptyBase, 0x03000200);
    runArm(kCode, armBlockOp(0x8B | 0x04, 0, 0)); // LDMIA R0!, {}^
    EXPECT_EQ(armMode, 0x1F);
    EXPECT_EQ(reg[13], 0x03007F00u);
    EXPECT_EQ(armNextPC, 0x03000200u);
    EXPECT_EQ(reg[0], kEmptyBase + 0x40);
}

TEST_F(ArmBlock, ExceptionReturnRestoresCpsrAfterWriteback) {
    resetCpu();
    reg[13] = 0x03007F00;      // System's stack
    CPUSwitchMode(0x12, true); // IRQ, SPSR = the System CPSR
    reg[13] = 0x03007FA0;
    for (u32 i = 0; i < 5; ++i)
        poke32(0x03007FA0 + 4 * i, 0x100 + i);
    poke32(0x03007FB0, 0x03000201);
    placeArm(0x03000200, {0xE1A00000, 0xE1A00001});
    runArm(kCode, armBlockOp(0x8F, 13, 0x800F)); // LDMIA R13!, {R0-R3, R15}^
    EXPECT_EQ(armMode, 0x1F);
    EXPECT_EQ(armState, 1);
    EXPECT_EQ(reg[0], 0x100u);
    EXPECT_EQ(reg[3], 0x103u);
    EXPECT_EQ(reg[13], 0x03007F00u); // System's own
    EXPECT_EQ(reg[18], 0x03007FB4u); // IRQ's bank holds the advanced stack pointer
    EXPECT_EQ(armNextPC, 0x03000200u);
    EXPECT_EQ(reg[15], 0x03000204u);
    EXPECT_EQ(cpuPrefetch[1], 0xE1A00001u);
}

TEST_F(ArmBlock, ExceptionReturnIntoThumb) {
    struct Case {
        u32 loaded;
        u32 nextPC;
    } cases[] = {{0x08000123, 0x08000122}, {0x08000100, 0x08000100}};
    for (const auto &c : cases) {
        resetCpu();
        CPUSwitchMode(0x13, true);
        reg[17] = 0x2000003F; // System, Thumb, C
        reg[0] = 0x03000040;
        poke32(0x03000040, c.loaded);
        placeThumb(c.nextPC, {0x2001, 0x2102});
        // The PC word from IWRAM, then 1 + S(5) and 2 + N(7): 32-bit rules even into Thumb code.
        EXPECT_EQ(runArm(kCode, armBlockOp(0x8D, 0, 0x8000)), 16);
        EXPECT_EQ(armState, 0);
        EXPECT_EQ(armMode, 0x1F);
        EXPECT_EQ(C_FLAG, 1);
        EXPECT_EQ(armNextPC, c.nextPC);
        EXPECT_EQ(reg[15], c.nextPC + 2);
        EXPECT_EQ(cpuPrefetch[0], 0x2001u);
        EXPECT_EQ(cpuPrefetch[1], 0x2102u);
    }
}

TEST_F(ArmBlock, ExceptionReturnInSystemModeKeepsState) {
    resetCpu();
    reg[17] = 0x1F;
    setFlagsNZCV(0b1010);
    reg[0] = 0x03000040;
    poke32(0x03000040, 0x03000300);
    runArm(kCode, armBlockOp(0x8D, 0, 0x8000));
    EXPECT_EQ(armMode, 0x1F);
    EXPECT_EQ(armState, 1);
    EXPECT_EQ(flagsNZCV(), 0b1010u);
    EXPECT_EQ(reg[17], reg[16]);
    EXPECT_EQ(armNextPC, 0x03000300u);
}

TEST_F(ArmBlock, ExceptionReturnWithDecrementingWriteback) {
    resetCpu();
    CPUSwitchMode(0x13, true); // Supervisor, SPSR = System
    reg[13] = 0x03000048;
    poke32(0x03000040, 7);
    poke32(0x03000044, 0x03000400);
    runArm(kCode, armBlockOp(0x97, 13, 0x8001)); // LDMDB R13!, {R0, R15}^
    EXPECT_EQ(armMode, 0x1F);
    EXPECT_EQ(reg[0], 7u);
    EXPECT_EQ(reg[28], 0x03000040u); // Supervisor's R13, advanced before the switch banked it
    EXPECT_EQ(armNextPC, 0x03000400u);
}

} // namespace

namespace {
using namespace cpu_test;

// Leaving FIQ mode: the words go to FIQ's own registers, which the mode switch then banks away, bringing the
// User R8-R14 back.
TEST_F(ArmBlock, ExceptionReturnFromFiqRestoresUserBank) {
    reg[8] = 0x88;  // User R8
    reg[14] = 0xEE; // User R14
    CPUSwitchMode(0x11, true);
    reg[17] = 0x10; // FIQ's SPSR: User mode, ARM
    reg[0] = 0x03000040;
    poke32(0x03000040, 0xF8);
    poke32(0x03000044, 0xFE);
    poke32(0x03000048, 0x03000300);
    runArm(0x03000100, armBlockOp(0x8D, 0, 0xC100)); // LDMIA R0, {R8, R14, PC}^
    EXPECT_EQ(armMode, 0x10);
    EXPECT_EQ(reg[8], 0x88u);
    EXPECT_EQ(reg[14], 0xEEu);
    EXPECT_EQ(reg[37], 0xF8u); // FIQ's R8, banked
    EXPECT_EQ(reg[43], 0xFEu); // FIQ's R14, banked
    EXPECT_EQ(armNextPC, 0x03000300u);
}

} // namespace
