// Thumb execution loop and table: stop rules, pipeline, step bookkeeping, default cost, undefined slots and
// the table census.
#include <algorithm>
#include <set>
#include <gtest/gtest.h>
#include "thumb_fixture.h"
#include "core/gba/arm/thumb_internal.h"

namespace {
using namespace cpu_test;

constexpr u32 kCode = kIwram + 0x100;
constexpr u16 kMovR0_1 = 0x2001;

TEST_F(Thumb, RunsOneInstructionEvenWhenTheEventIsDue) {
    resetCpu();
    placeThumb(kCode, {kMovR0_1, 0x2102});
    startThumbAt(kCode);
    cpuTotalTicks = 10;
    cpuNextEvent = 5;
    EXPECT_EQ(thumbExecute(), 1);
    EXPECT_EQ(reg[0], 1u);
    EXPECT_EQ(reg[1], 0u);
    EXPECT_EQ(cpuTotalTicks, 11);
    EXPECT_EQ(armNextPC, kCode + 2);
}

TEST_F(Thumb, StopsAtTheEventOrWhenLeavingThumbState) {
    struct Case {
        const char *what;
        int32_t nextEvent;
        std::initializer_list<u16> program;
        u32 stopAt; // armNextPC after the call
        u8 armState;
    } cases[] = {
        {"three one-cycle steps", 3, {0x2001, 0x2102, 0x2203, 0x2304}, kCode + 6, 0},
        // MOV R4, #0x80 then BX R4 into ARM code at 0x80 (BIOS area): the loop ends at once.
        {"BX to ARM", 100, {0x2480, 0x4720, 0x2203}, 0x80, 1},
        // The undefined-instruction exception enters ARM state too.
        {"undefined slot", 100, {0x2001, 0xDE00, 0x2203}, 0x04, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        placeThumb(kCode, c.program);
        startThumbAt(kCode);
        cpuNextEvent = c.nextEvent;
        EXPECT_EQ(thumbExecute(), 1);
        EXPECT_EQ(armNextPC, c.stopAt);
        EXPECT_EQ(armState, c.armState);
    }
}

TEST_F(Thumb, StopsOnOwedBiosCyclesHoldOrDebugger) {
    for (int which = 0; which < 3; ++which) {
        resetCpu();
        placeThumb(kCode, {0x2001, 0x2102, 0x2203});
        startThumbAt(kCode);
        cpuNextEvent = 100;
        if (which == 0) SWITicks = 5;
        if (which == 1) holdState = 1;
        if (which == 2) debugger = 1;
        thumbExecute();
        EXPECT_EQ(armNextPC, kCode + 2) << which; // one instruction, then the flag ends the call
    }
}

// Both following halfwords are already in the pipeline when an instruction stores over them.
TEST_F(Thumb, StoreOverTheNextInstructionsDoesNotChangeThem) {
    resetCpu();
    const u32 a = kIwram + 0x102;
    placeThumb(a, {0x6001, 0x2201, 0x2301}); // STR R1, [R0]; MOV R2, #1; MOV R3, #1
    reg[0] = a + 2;
    reg[1] = 0x23092209; // MOV R2, #9; MOV R3, #9
    startThumbAt(a);
    cpuNextEvent = 100;
    placeThumb(a + 6, {0xDE00}); // stop after three instructions
    thumbExecute();
    EXPECT_EQ(reg[2], 1u);
    EXPECT_EQ(reg[3], 1u);
    EXPECT_EQ(peek16(a + 2), 0x2209u);
}

TEST_F(Thumb, PipelineAdvancesOneHalfwordPerStep) {
    resetCpu();
    placeThumb(kCode, {kMovR0_1, 0x1111, 0x2222});
    startThumbAt(kCode);
    stepThumb();
    EXPECT_EQ(cpuPrefetch[0], 0x1111u);
    EXPECT_EQ(cpuPrefetch[1], 0x2222u);
    EXPECT_EQ(armNextPC, kCode + 2);
    EXPECT_EQ(reg[15], kCode + 4);
}

TEST_F(Thumb, DefaultCostAtTheInstructionsOwnAddress) {
    struct Case {
        const char *what;
        u32 address;
        u32 queue;
        int32_t cycles;
        u32 queueAfter;
    } cases[] = {
        {"IWRAM", kCode, 0, 1, 0},
        {"EWRAM", kEwram + 0x100, 0, 3, 0},
        {"ROM, nothing ready", kRom + 0x100, 0, 3, 0},
        {"ROM, one halfword ready", kRom + 0x100, 0x1, 1, 0},
        {"ROM, queue overflow folded into bit 8", kRom + 0x100, 0x3FF, 1, 0x17F},
        {"ROM, already folded", kRom + 0x100, 0x1FF, 1, 0x17F},
        {"ROM, non-sequential mark", kRom + 0x100, 0x100, 5, 0},
        // The last halfword of EWRAM: charged by its own region, though the prefetch reads region 3.
        {"below a region boundary", 0x02FFFFFE, 0, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchCount = c.queue;
        EXPECT_EQ(runThumb(c.address, kMovR0_1), c.cycles);
        EXPECT_EQ(busPrefetchCount, c.queueAfter);
        EXPECT_EQ(cpuAbsCycleNow(), u64(c.cycles));
    }
}

TEST_F(Thumb, StepBookkeepingMovesTheFillRemainder) {
    resetCpu();
    busPrefetchAccum = 2;
    busPrefetch = 1;
    runThumb(kCode, kMovR0_1);
    EXPECT_EQ(busPrefetchHalfwords, 2);
    EXPECT_EQ(busPrefetchAccum, 0);
    EXPECT_EQ(busPrefetch, 0);
}

TEST_F(Thumb, VramStallIsPaidOnceAlsoWithOwnCost) {
    for (u16 opcode : {kMovR0_1, u16(0x4640)}) { // default cost; MOV R0, R8 sets its own
        resetCpu();
        vramContentionCycles = 3;
        EXPECT_EQ(runThumb(kCode, opcode), 4) << std::hex << opcode;
        EXPECT_EQ(vramContentionCycles, 0);
    }
}

TEST_F(Thumb, UndefinedSlotsTakeTheException) {
    for (u16 opcode : {u16(0x4400), u16(0x443F), u16(0x4780), u16(0xB100), u16(0xB600), u16(0xBE00),
                       u16(0xDE00), u16(0xE840), u16(0xEFFF)}) {
        SCOPED_TRACE(::testing::Message() << std::hex << opcode);
        resetCpu();
        poke32(0x04, 0xE1A00000);
        EXPECT_EQ(runThumb(kCode, opcode), 1); // the default at its own IWRAM address
        EXPECT_EQ(armMode, 0x1B);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(reg[14], kCode + 2);
        EXPECT_EQ(armNextPC, 0x04u);
        EXPECT_EQ(cpuPrefetch[0], 0xE1A00000u);
        EXPECT_EQ(reg[17] & 0x20, 0x20u); // the saved CPSR says Thumb
    }
}

TEST_F(Thumb, NeighboursOfUndefinedSlotsRun) {
    struct Case {
        u16 opcode;
        u32 r0;
    } cases[] = {
        {0xE800, 0x77},        // no operation
        {0x4500, 0x77},        // CMP R0, R0
        {0x4608, 0x55},        // MOV R0, R1
        {0x4448, 0x77 + 0x99}, // ADD R0, R9
    };
    for (const auto &c : cases) {
        resetCpu();
        reg[0] = 0x77;
        reg[1] = 0x55;
        reg[9] = 0x99;
        runThumb(kCode, c.opcode);
        EXPECT_EQ(armMode, 0x1F) << std::hex << c.opcode;
        EXPECT_EQ(armState, 0);
        EXPECT_EQ(reg[0], c.r0);
    }
}

TEST_F(Thumb, TableCensus) {
    std::set<ThumbInsnHandler> distinct;
    std::vector<u32> undefined;
    for (u32 slot = 0; slot < 1024; ++slot) {
        ASSERT_NE(thumbInsnTable[slot], nullptr);
        distinct.insert(thumbInsnTable[slot]);
        if (thumbInsnTable[slot] == &thumbcore::thumbUnknownInsn) undefined.push_back(slot);
    }
    EXPECT_EQ(distinct.size(), 235u);

    std::vector<u32> expected;
    const std::pair<u32, u32> ranges[] = {{0x110, 0x110}, {0x11E, 0x11F}, {0x2C4, 0x2CF}, {0x2D8, 0x2EF},
                                          {0x2F8, 0x2FF}, {0x378, 0x37B}, {0x3A1, 0x3BF}};
    for (auto [first, last] : ranges)
        for (u32 s = first; s <= last; ++s)
            expected.push_back(s);
    EXPECT_EQ(undefined, expected);
    EXPECT_EQ(undefined.size(), 82u);

    // Family boundaries: each field that selects a slot is fixed in its own handler.
    EXPECT_EQ(thumbInsnTable[0x000], &thumbcore::thumb00_00);
    EXPECT_EQ(thumbInsnTable[0x05F], &thumbcore::thumb10_1F);
    EXPECT_EQ(thumbInsnTable[0x067], &thumbcore::thumb18_7);
    EXPECT_EQ(thumbInsnTable[0x083], &thumbcore::thumb20);
    EXPECT_EQ(thumbInsnTable[0x0FF], &thumbcore::thumb3F);
    EXPECT_EQ(thumbInsnTable[0x11D], &thumbcore::thumb47);
    EXPECT_EQ(thumbInsnTable[0x13F], &thumbcore::thumb48);
    EXPECT_EQ(thumbInsnTable[0x17F], &thumbcore::thumb5E);
    EXPECT_EQ(thumbInsnTable[0x37F], &thumbcore::thumbDF);
    EXPECT_EQ(thumbInsnTable[0x3A0], &thumbcore::thumbE8);
    EXPECT_EQ(thumbInsnTable[0x3CF], &thumbcore::thumbF0);
    EXPECT_EQ(thumbInsnTable[0x3D0], &thumbcore::thumbF4);
    EXPECT_EQ(thumbInsnTable[0x3FF], &thumbcore::thumbF8);
}

} // namespace
