// Main loop: skips while halted or owing BIOS cycles, overshoot passes, the budget, frame length and
// the emulate entry. The CPU is kept out of the interpreters (halted or owing cycles) so the time
// base alone is under test.
#include <gtest/gtest.h>
#include <tuple>
#include "loop_test_support.h"

namespace {
using namespace gbatest;

struct Step {
    uint64_t abs;
    int vcount;
    int flags; // DISPSTAT bits 0-1
    bool operator==(const Step &) const = default;
};

// With a budget of 1 each call handles exactly the next event and returns.
std::vector<Step> stepHalted(int calls) {
    std::vector<Step> steps;
    for (int i = 0; i < calls; ++i) {
        CPULoop(1);
        const Step s{cpuAbsCycleNow(), VCOUNT, DISPSTAT & 3};
        if (steps.empty() || !(steps.back() == s)) steps.push_back(s);
    }
    return steps;
}

TEST(GbaLoop, HaltedCpuSkipsExactlyToEachLcdTransition) {
    resetMachine();
    holdState = 1;
    const std::vector<Step> steps = stepHalted(12);
    const std::vector<Step> expected = {
        {208, 126, 2}, {432, 127, 0}, {1440, 127, 2}, {1664, 128, 0}, {2672, 128, 2}, {2896, 129, 0},
    };
    ASSERT_GE(steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(steps[i].abs, expected[i].abs) << i;
        EXPECT_EQ(steps[i].vcount, expected[i].vcount) << i;
        EXPECT_EQ(steps[i].flags, expected[i].flags) << i;
    }
    // Every skipped cycle went through the event passes, and the LCD's absolute target follows.
    EXPECT_EQ(uint64_t(soundTicks), cpuAbsCycleNow());
    EXPECT_EQ(lcdNextEventAbsCycle, int64_t(cpuAbsCycleNow()) + lcdTicks);
}

TEST(GbaLoop, FramesAre280896CyclesApart) {
    resetMachine();
    holdState = 1;
    CPULoop(300000);
    ASSERT_TRUE(gbaFrameEnded);
    EXPECT_EQ(g_count, 1u);
    // Line 126 with 208 cycles left, to the end of line 159's drawing period.
    EXPECT_EQ(cpuAbsCycleNow(), 208u + 33u * 1232u);
    const uint64_t first = cpuAbsCycleNow();
    gbaFrameEnded = 0;
    CPULoop(300000);
    ASSERT_TRUE(gbaFrameEnded);
    EXPECT_EQ(g_count, 2u);
    EXPECT_EQ(cpuAbsCycleNow() - first, 280896u);
    EXPECT_EQ(VCOUNT, 159);
    EXPECT_EQ(DISPSTAT & 3, 2);
}

TEST(GbaLoop, OvershootIsPassedInPiecesNoLongerThanTheNextEvent) {
    resetMachine();
    holdState = 1;
    // A composer that charges 1500 CPU cycles inside the batch, like a VBlank or HBlank DMA does:
    // the next skip then overshoots its horizon by that much, across two LCD transitions.
    static bool charged;
    charged = false;
    renderLine = [] {
        recordingComposer();
        if (!charged) {
            charged = true;
            cpuTotalTicks += 1500;
            cpuAbsBase -= 1500; // CPU time that does not move the clock
        }
    };
    CPULoop(300000);
    ASSERT_TRUE(gbaFrameEnded);
    ASSERT_EQ(renderCalls.size(), 34u); // lines 126-159
    for (size_t i = 1; i < renderCalls.size(); ++i) {
        EXPECT_EQ(renderCalls[i].soundTicks - renderCalls[i - 1].soundTicks, 1232) << i;
        EXPECT_EQ(renderCalls[i].vcount, 126 + int(i));
    }
    // The charged cycles passed as peripheral time on top of the skipped ones.
    EXPECT_EQ(uint64_t(soundTicks) - cpuAbsCycleNow(), 1500u);
}

TEST(GbaLoop, DmaTimeIsSeenByThePeripheralsBeforeTheOvershoot) {
    resetMachine();
    holdState = 1;
    lcdTicks = 1000;
    DISPSTAT = 2; // in HBlank of line 126, so the next transition is B
    cpuDmaTicksToUpdate = 2500;
    // A budget of 1 makes the skip of 1000 overshoot by 999; the batch passes the 2500 DMA cycles
    // first, then the overshoot, each in pieces that stop at every LCD transition.
    CPULoop(1);
    EXPECT_EQ(cpuDmaTicksToUpdate, 0);
    EXPECT_EQ(g_eventBatchOvershoot, 999);
    EXPECT_EQ(soundTicks, 1000 + 2500);
    // B at 1000, A at 2008, B at 2232, A at 3240, B at 3464.
    EXPECT_EQ(VCOUNT, 129);
    EXPECT_EQ(DISPSTAT & 3, 0);
    EXPECT_EQ(lcdTicks, 1008 - 36);
    EXPECT_EQ(renderCalls.size(), 2u);
}

TEST(GbaLoop, BiosCallCyclesAreSkippedAndNeverGoNegative) {
    // {owed cycles, first LCD distance, budget} -> all owed cycles pass, in skips bounded by the LCD.
    const std::tuple<int, int, int> cases[] = {{40, 1000, 40}, {100, 30, 100}, {3000, 208, 3000}};
    for (const auto &[owed, lcd, budget] : cases) {
        resetMachine();
        SWITicks = owed;
        lcdTicks = lcd;
        CPULoop(budget);
        EXPECT_EQ(SWITicks, 0) << owed;
        EXPECT_EQ(cpuAbsCycleNow(), uint64_t(owed)) << owed;
        EXPECT_EQ(soundTicks, owed) << owed;
    }
}

TEST(GbaLoop, InterruptDeliveryEndsABiosCallWait) {
    resetMachine();
    SWITicks = 100000;
    IE = IF = 1;
    IME = 1;
    CPUTestIRQ(false, 0, false);
    CPULoop(5);
    EXPECT_EQ(SWITicks, 0);
    EXPECT_EQ(armNextPC, 0x18u);
}

TEST(GbaLoop, BudgetEndsTheCallAndCapsTheHorizon) {
    resetMachine();
    holdState = 1;
    CPULoop(1000);
    // 208 + 224 + 1008: the batch that took the budget below 1.
    EXPECT_EQ(cpuAbsCycleNow(), 1440u);
    EXPECT_LE(cpuNextEvent, loopBudget);
    EXPECT_LT(loopBudget, 1);
    resetMachine();
    holdState = 1;
    CPULoop(300);
    EXPECT_EQ(cpuAbsCycleNow(), 432u);
}

TEST(GbaLoop, EmulateWithAFullSoundFrameOnlyEndsIt) {
    resetMachine();
    holdState = 1;
    soundTicks = 280896;
    GBAEmulate(300000);
    EXPECT_EQ(cpuAbsCycleNow(), 0u);
    EXPECT_EQ(soundTicks, 0); // the sound frame was flushed
    EXPECT_FALSE(gbaFrameEnded);
}

TEST(GbaLoop, EmulateRunsToTheFrameEndAndReadsThePadOnce) {
    resetMachine();
    holdState = 1;
    joy = 0x3FF;
    GBAEmulate(300000);
    EXPECT_TRUE(gbaFrameEnded);
    EXPECT_EQ(g_count, 1u);
    EXPECT_EQ(cpuAbsCycleNow(), 208u + 33u * 1232u);
    EXPECT_EQ(soundTicks, 0);
    EXPECT_NE(joy, 0x3FFu); // replaced by the pad word
}

TEST(GbaLoop, EmulateReturnsWhenTheCpuMakesNoProgress) {
    resetMachine();
    // Not halted: the interpreter runs. Whatever it does, the call must come back.
    GBAEmulate(300000);
    EXPECT_EQ(soundTicks, 0);
}

TEST(GbaLoop, HookRecordSlots) {
    EXPECT_EQ(GBASystem.emulate, &GBAEmulate);
    EXPECT_EQ(GBASystem.resetMachine, &CPUReset);
    EXPECT_EQ(GBASystem.cleanUpMachine, &CPUCleanUp);
    EXPECT_EQ(GBASystem.readStateImage, &CPUReadState);
    EXPECT_EQ(GBASystem.writeStateImage, &CPUWriteState);
    EXPECT_EQ(GBASystem.updateCpsr, &CPUUpdateCPSR);
    EXPECT_EQ(GBASystem.spareSlotA, nullptr);
    EXPECT_EQ(GBASystem.spareSlotF, nullptr);
    EXPECT_EQ(GBASystem.hasDebugger, 1);
    EXPECT_EQ(GBASystem.ticksPerRun, 300000);
}
} // namespace

namespace {
using namespace gbatest;

// Values a damaged state could hold; each run must come back after about a frame.
TEST(GbaLoop, DamagedTimeValuesDoNotStallTheLoop) {
    struct Case {
        const char *what;
        int32_t lcd, irqTicks, swi, timerTicks;
    };
    const Case cases[] = {
        {"LCD far behind", -1000000000, 0, 0, 0},
        {"negative IRQ countdown", 208, -5, 0, 0},
        {"negative BIOS wait", 208, 0, -70, 0},
        {"timer countdown far behind", 208, 0, 0, -1000000000},
    };
    for (const Case &c : cases) {
        resetMachine();
        holdState = 1;
        lcdTicks = c.lcd;
        IRQTicks = c.irqTicks;
        SWITicks = c.swi;
        if (c.timerTicks) {
            timer0On = 1;
            timer0Reload = 0xFFFF;
            timer0Ticks = c.timerTicks;
        }
        GBAEmulate(300000);
        EXPECT_GE(IRQTicks, 0) << c.what;
        EXPECT_GE(SWITicks, 0) << c.what;
        EXPECT_GT(lcdTicks, 0) << c.what;
        EXPECT_GT(timer0Ticks, c.timerTicks ? 0 : -1) << c.what;
        EXPECT_LE(cpuAbsCycleNow(), 2u * 280896u) << c.what;
    }
}
} // namespace
