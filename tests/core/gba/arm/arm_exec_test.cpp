// ARM execution loop and instruction table: conditions, default cost, undefined slots, stop rules, census.
#include <set>
#include <gtest/gtest.h>
#include "cpu_fixture.h"
#include "core/gba/arm/arm_rows_00_0f.h"

namespace {
using namespace cpu_test;

class ArmCore : public CpuTest {};

// Opcodes whose slots are undefined in the table.
constexpr u32 kUndefinedSlot0ED = 0xE0E000D0; // row 0x0E, column 0xD: signed load in a store row
// A slot number joins bits 27..20 of the opcode to bits 7..4, so 0xE0E000D0 lands in row 0x0E,
// column 0xD (slot 0x0ED), and 0xEC000000 lands in slot 0xC00, the first coprocessor row.
constexpr u32 kCoprocessor = 0xEC000000;      // rows 0xC0-0xEF
// Condition field 0 is EQ; after resetMachine the tests expect Z to be clear, so this word is
// skipped and only its fetch is paid.
constexpr u32 kAndEq = 0x00000000;            // ANDEQ R0, R0, R0: fails while Z is clear

TEST_F(ArmCore, ConditionTruthTable) {
    // Bit i of each mask: passes when N,Z,C,V = bits 3..0 of i.
    const u16 expected[16] = {0xF0F0, 0x0F0F, 0xCCCC, 0x3333, 0xFF00, 0x00FF, 0xAAAA, 0x5555,
                              0x0C0C, 0xF3F3, 0xAA55, 0x55AA, 0x0A05, 0xF5FA, 0xFFFF, 0x0000};
    // Example: EQ's mask 0xF0F0 sets bits 4-7 and 12-15, exactly the nzcv values 0b01xx and 0b11xx
    // where Z is set. Condition 15 has mask 0, so it passes for no flag value.
    for (u32 cond = 0; cond < 16; ++cond)
        for (u32 nzcv = 0; nzcv < 16; ++nzcv) {
            setFlagsNZCV(nzcv);
            EXPECT_EQ(armConditionPasses(cond), bool((expected[cond] >> nzcv) & 1))
                << "cond " << cond << " nzcv " << nzcv;
        }
}

TEST_F(ArmCore, SkippedInstructionChargedAtOwnAddress) {
    struct Case {
        const char *what;
        u32 address;
        u32 opcode;
        int32_t cycles;
    } cases[] = {
        {"failed condition in IWRAM", kIwram + 0x100, kAndEq, 1},
        {"failed condition in ROM", kRom + 0x100, kAndEq, 6},
        {"failed condition in EWRAM", kEwram + 0x100, kAndEq, 6},
        {"never condition in IWRAM", kIwram + 0x100, 0xF0801002, 1},
        {"never condition in ROM", kRom + 0x100, 0xF0801002, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[1] = 5;
        // The skipped instruction still pays its fetch at its own address: 1 cycle from IWRAM and
        // 6 from ROM or EWRAM in these cases. R1 stays 5, and the pipeline moves on by one word.
        EXPECT_EQ(runArm(c.address, c.opcode), c.cycles);
        EXPECT_EQ(reg[1], 5u);
        EXPECT_EQ(armNextPC, c.address + 4);
        EXPECT_EQ(reg[15], c.address + 8);
        // The absolute cycle clock must move by exactly the charged cycles, no more.
        EXPECT_EQ(cpuAbsCycleNow(), u64(c.cycles));
    }
}

TEST_F(ArmCore, PipelineAdvancesOneWordPerStep) {
    resetMachine();
    placeArm(kIwram, {kAndEq, 0x11111111, 0x22222222});
    startArmAt(kIwram);
    // One step executes the ANDEQ and shifts the next two words into the prefetch pair.
    stepArm();
    EXPECT_EQ(cpuPrefetch[0], 0x11111111u);
    EXPECT_EQ(cpuPrefetch[1], 0x22222222u);
    EXPECT_EQ(armNextPC, kIwram + 4);
}

TEST_F(ArmCore, UndefinedSlotsEnterUndefinedMode) {
    struct Case {
        const char *what;
        u32 address;
        u32 opcode;
        int32_t cycles;
    } cases[] = {
        {"slot 0x0ED from IWRAM", kIwram + 0x40, kUndefinedSlot0ED, 1},
        {"slot 0x0ED from ROM", kRom + 0x40, kUndefinedSlot0ED, 6},
        {"coprocessor row from IWRAM", kIwram + 0x40, kCoprocessor, 1},
        {"multiply column of row 0x04", kIwram + 0x40, 0xE0400090, 1},
        {"slot 0x02B", kIwram + 0x40, 0xE02000B0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // The vector words at 0x04 and 0x08 are marked so the refill after the mode change shows
        // up in cpuPrefetch.
        poke32(0x04, 0xAAAA0004);
        poke32(0x08, 0xAAAA0008);
        setFlagsNZCV(0b1010);
        reg[13] = 0x03007F00;
        // reg[34] holds the R13 value that the test expects to become live once mode 0x1B is
        // entered.
        reg[34] = 0x03007FF0;
        // Flags 0b1010 set N and C, giving bits 31 and 29 (0xA0000000), plus System mode 0x1F. The
        // saved status must equal this.
        const u32 cpsrBefore = 0xA000001F;
        EXPECT_EQ(runArm(c.address, c.opcode), c.cycles);
        EXPECT_EQ(armMode, 0x1B);
        EXPECT_EQ(reg[14], c.address + 4);
        EXPECT_EQ(reg[13], 0x03007FF0u);
        EXPECT_EQ(reg[17], cpsrBefore);
        EXPECT_EQ(armNextPC, 0x04u);
        EXPECT_EQ(reg[15], 0x08u);
        EXPECT_EQ(cpuPrefetch[0], 0xAAAA0004u);
        EXPECT_EQ(cpuPrefetch[1], 0xAAAA0008u);
        EXPECT_EQ(armIrqEnable, 0);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(flagsNZCV(), 0b1010u);
    }
}

TEST_F(ArmCore, EntryAtEventRunsExactlyOneInstruction) {
    resetMachine();
    placeArm(kIwram, {kAndEq, kAndEq, kAndEq});
    startArmAt(kIwram);
    cpuTotalTicks = 100;
    cpuNextEvent = 50;
    // cpuTotalTicks is already past cpuNextEvent, yet one instruction still runs and adds its 1
    // cycle.
    EXPECT_EQ(armExecute(), 1);
    EXPECT_EQ(cpuTotalTicks, 101);
    EXPECT_EQ(armNextPC, kIwram + 4);
}

TEST_F(ArmCore, LoopRunsUntilEventAndStopsOnHoldOrBiosCall) {
    resetMachine();
    for (u32 i = 0; i < 16; ++i)
        poke32(kIwram + 4 * i, kAndEq);
    startArmAt(kIwram);
    cpuNextEvent = 5;
    // At 1 cycle per skipped ANDEQ in IWRAM, an event at 5 lets five instructions run, leaving
    // armNextPC 20 bytes on.
    EXPECT_EQ(armExecute(), 1);
    EXPECT_EQ(cpuTotalTicks, 5);
    EXPECT_EQ(armNextPC, kIwram + 20);

    // Either flag set before the call ends the loop after the first instruction, even though the
    // event is far off.
    for (auto *flag : {&holdState, &debugger}) {
        startArmAt(kIwram);
        cpuTotalTicks = 0;
        cpuNextEvent = 100;
        *flag = 1;
        EXPECT_EQ(armExecute(), 1);
        EXPECT_EQ(cpuTotalTicks, 1);
        *flag = 0;
    }
    startArmAt(kIwram);
    cpuTotalTicks = 0;
    // A nonzero SWITicks ends the loop after one instruction in the same way.
    SWITicks = 3;
    EXPECT_EQ(armExecute(), 1);
    EXPECT_EQ(cpuTotalTicks, 1);
}

TEST_F(ArmCore, OddHundredTwentyEightKiBBoundaryEmptiesPrefetchBuffer) {
    struct Case {
        u32 address;
        int32_t cycles;
    } cases[] = {
        {0x08020000, 1 + 7}, // buffer dropped, fetch non-sequential
        {0x08060000, 1 + 7}, {0x0A020000, 1 + 9},
        {0x08040000, 1 + 0}, // even multiple: two ready halfwords serve the fetch
        {0x08000000, 1 + 0}, {0x08020004, 1 + 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        resetMachine();
        // 0b11 marks two halfwords already waiting in the ROM prefetch buffer.
        busPrefetchCount = 0b11;
        // At an odd multiple of 0x20000 the buffer is dropped, so the cost is 1 plus a
        // non-sequential fetch: 7 at 0x08 and 9 at 0x0A in these cases. Elsewhere the ready
        // halfwords make the fetch free, so the cost is 1.
        EXPECT_EQ(runArm(c.address, kAndEq), c.cycles);
    }
}

TEST_F(ArmCore, StepBookkeepingOfPrefetchState) {
    resetMachine();
    busPrefetchAccum = 3;
    busPrefetch = 1;
    busPrefetchCount = 0x203; // a data access pushed queue bits past bit 8
    placeArm(kIwram, {kAndEq});
    startArmAt(kIwram);
    // A single step in IWRAM is expected to clear all three pieces of prefetch bookkeeping.
    armExecute();
    EXPECT_EQ(busPrefetchAccum, 0); // only the Thumb loop hands the count on to its transfers
    EXPECT_EQ(busPrefetch, 0);
    EXPECT_EQ(busPrefetchCount, 0u); // folded to 0x103, then emptied by the IWRAM fetch
}

TEST_F(ArmCore, VramStallIsPaidWithTheInstruction) {
    resetMachine();
    vramContentionCycles = 3;
    // The 3 pending VRAM contention cycles are added to the instruction's 1 cycle and then used
    // up.
    EXPECT_EQ(runArm(kIwram, kAndEq), 4);
    EXPECT_EQ(vramContentionCycles, 0);
    EXPECT_EQ(cpuAbsCycleNow(), 4u);
}

TEST_F(ArmCore, TableRowsOfDataProcessingAndTransfers) {
    // Irregular aliases and shared immediate-shift columns.
    const std::pair<u32, u32> same[] = {
        {0x03D, 0x01D}, {0x03F, 0x01F}, {0x07D, 0x05D}, {0x07F, 0x05F}, {0x0BD, 0x09D},
        {0x0BF, 0x09F}, {0x0EB, 0x0CB}, {0x0FB, 0x0DB}, {0x0FD, 0x0DD}, {0x0FF, 0x0DF},
        {0x008, 0x000}, {0x00A, 0x002}, {0x0FC, 0x0F4}, {0x0FE, 0x0F6},
    };
    // Each pair is an aliased slot and the slot whose handler it must share.
    for (auto [slot, base] : same)
        EXPECT_EQ(armInsnTable[slot], armInsnTable[base]) << std::hex << slot;
    EXPECT_EQ(armInsnTable[0x03D], &armcore::arm01D);
    EXPECT_EQ(armInsnTable[0x0B3], &armcore::arm0B3);
    EXPECT_EQ(armInsnTable[0x0F9], &armcore::arm0F9);

    const u32 undefinedSlots[] = {0x00D, 0x00F, 0x02B, 0x02D, 0x02F, 0x03B, 0x04D, 0x04F, 0x06B,
                                  0x06D, 0x06F, 0x07B, 0x08D, 0x08F, 0x0AB, 0x0AD, 0x0AF, 0x0BB,
                                  0x0CD, 0x0CF, 0x0ED, 0x0EF, 0x049, 0x059, 0x069, 0x079};
    for (u32 slot : undefinedSlots)
        EXPECT_EQ(armInsnTable[slot], &armUnknownInsn) << std::hex << slot;

    std::set<ArmInsnHandler> distinct;
    int unknown = 0;
    // Only the first 256 slots, rows 0x00-0x0F, are counted here. The 26 undefined slots are
    // exactly the ones listed above.
    for (u32 slot = 0; slot < 0x100; ++slot) {
        if (armInsnTable[slot] == &armUnknownInsn)
            ++unknown;
        else
            distinct.insert(armInsnTable[slot]);
    }
    EXPECT_EQ(unknown, 26);
    EXPECT_EQ(distinct.size(), 156u); // 128 data processing, 12 multiplies, 16 transfers
}

TEST_F(ArmCore, TableCensus) {
    std::set<ArmInsnHandler> distinct;
    int unknown = 0;
    // Every slot of the whole table must hold a handler; none may be left null.
    for (auto h : armInsnTable) {
        ASSERT_NE(h, nullptr);
        if (h == &armUnknownInsn)
            ++unknown;
        else
            distinct.insert(h);
    }
    EXPECT_EQ(distinct.size(), 477u);
    EXPECT_EQ(unknown, 1154);
    // Rows 0xC0-0xEF are undefined, except slot 0xE80.
    for (u32 slot = 0xC00; slot < 0xF00; ++slot) {
        if (slot == 0xE80) continue;
        EXPECT_EQ(armInsnTable[slot], &armUnknownInsn) << std::hex << slot;
    }
}

TEST_F(ArmCore, GeneratorRejectsOverlapsAndStrayBits) {
    // Each row is a mask, a value and a handler, and it covers the slots whose masked bits equal
    // the value. Row a covers 0x120-0x12F, and row b covers only 0x12F, so 0x12F is the first
    // overlap.
    static constexpr ArmInsnRow a[] = {{0xFF0, 0x120, &armUnknownInsn}};
    static constexpr ArmInsnRow b[] = {{0xFFF, 0x12F, &armUnknownInsn}};
    // The value 0x121 has a bit outside the mask 0xFF0, so the check must reject this row.
    static constexpr ArmInsnRow stray[] = {{0xFF0, 0x121, &armUnknownInsn}};
    static_assert(insnTableFirstOverlap<kArmInsnSlots>(
                      std::array{std::span<const ArmInsnRow>(a), std::span<const ArmInsnRow>(b)}) == 0x12F);
    static_assert(insnTableFirstOverlap<kArmInsnSlots>(std::array{std::span<const ArmInsnRow>(a)}) == -1);
    static_assert(!insnRowsValid<kArmInsnSlots>(std::array{std::span<const ArmInsnRow>(stray)}));
    static_assert(insnRowsValid<kThumbInsnSlots>(std::array{std::span<const ArmInsnRow>(a)}));
    // A zero mask matches every slot, so the row's handler fills the table from slot 0 to slot
    // 1023, and the nullptr default is never used.
    static constexpr ArmInsnRow wide[] = {{0x000, 0x000, &armUnknownInsn}};
    constexpr auto t = buildInsnTable<kThumbInsnSlots>(std::array{std::span<const ArmInsnRow>(wide)},
                                                       ArmInsnHandler(nullptr));
    static_assert(t[0] == &armUnknownInsn && t[1023] == &armUnknownInsn);
    SUCCEED();
}

} // namespace
