// Timers: start phase, counting with each prescaler, overflow and reload, cascading, the freeze on
// stop, STOP mode and damaged restored values.
#include <gtest/gtest.h>
#include "loop_test_support.h"

namespace {
using namespace gbatest;

// A control write to timer n at absolute cycle `at`, applied as the next batch would.
void control(int n, u16 value, uint64_t at) {
    cpuAbsCycleSet(at);
    CPUUpdateRegister(0x102 + 4 * u32(n), value);
    applyTimer();
}

TEST(GbaTimer, StartCountdownTakesThePrescalerPhase) {
    struct Case {
        u16 control;
        u16 reload;
        uint64_t enable;
        int32_t ticks;
    };
    const Case cases[] = {
        {0x80, 0xFF00, 330, 256},                // prescaler 1 has no phase
        {0x81, 0xFF00, 330, 256 * 64 - 10},      // 330 & 63 = 10
        {0x82, 0x0000, 330, 0x10000 * 256 - 74}, // 330 & 255 = 74
        {0x83, 0xFFFF, 2047, 1024 - 1023},
        {0x81, 0xFF00, 320, 256 * 64},
    };
    for (const Case &c : cases) {
        resetMachine();
        CPUUpdateRegister(0x100, c.reload);
        control(0, c.control, c.enable);
        EXPECT_TRUE(timer0On);
        EXPECT_EQ(timer0Ticks, c.ticks) << std::hex << c.control << " " << c.reload;
        EXPECT_EQ(TM0D, c.reload);
        EXPECT_EQ(TM0CNT, c.control & 0xC7);
        EXPECT_EQ(io16(0x102), TM0CNT);
        EXPECT_EQ(timerOnOffDelay, 0);
        EXPECT_EQ(gbaTimerEnablePhase(0),
                  (c.control & 3) ? unsigned(c.enable & ((1u << TIMER_TICKS[c.control & 3]) - 1)) : 0u);
    }
    // A count-up timer starts without a phase; a period-1 start of timer 0 is armed.
    resetMachine();
    CPUUpdateRegister(0x104, 0xFF00);
    control(1, 0x85, 330);
    EXPECT_EQ(timer1Ticks, 256 * 64);
    resetMachine();
    CPUUpdateRegister(0x100, 0xFFFF);
    control(0, 0x80, 5);
    EXPECT_EQ(timerPeriod1Armed & 1, 1);
    EXPECT_EQ(gbaTimerEnablePhase(9), gbaTimerEnablePhase(3));
}

TEST(GbaTimer, CounterFollowsTheCountdown) {
    struct Case {
        u16 control;
        u16 reload;
        int elapsed;
        u16 counter; // NOT(countdown >> shift)
    };
    const Case cases[] = {
        {0x80, 0xFF00, 100, 0xFF63},         {0x81, 0x0000, 64 * 10 + 1, 10},
        {0x82, 0x8000, 256 * 3 + 7, 0x8003}, {0x83, 0xFFF0, 1024 * 15 + 1, 0xFFFF},
        {0x80, 0xFFFF, 0, 0xFFFF}, // period 1 always reads 0xFFFF
    };
    for (const Case &c : cases) {
        resetMachine();
        CPUUpdateRegister(0x100, c.reload);
        control(0, c.control, 0);
        timerStep(c.elapsed);
        EXPECT_EQ(TM0D, c.counter) << std::hex << c.control << " " << c.reload;
        EXPECT_EQ(io16(0x100), TM0D);
    }
}

TEST(GbaTimer, OverflowReloadsAndRequestsWhenEnabled) {
    for (const bool irq : {true, false}) {
        resetMachine();
        CPUUpdateRegister(0x100, 0xFFF0);
        control(0, irq ? 0xC0 : 0x80, 0);
        timerStep(15);
        EXPECT_EQ(IF & 8, 0);
        timerStep(1);
        EXPECT_EQ(bool(IF & 8), irq);
        EXPECT_EQ(timer0Ticks, 16);
    }
    // Reloads pick up the current reload value.
    resetMachine();
    CPUUpdateRegister(0x100, 0xFFF0);
    control(0, 0x80, 0);
    CPUUpdateRegister(0x100, 0xFF00);
    timerStep(16);
    EXPECT_EQ(timer0Ticks, 256);
}

TEST(GbaTimer, StoppedTimerFreezesAtTheDisablingWrite) {
    struct Case {
        u16 control;
        u16 reload;
        uint64_t enable, disable;
        u16 counter;
    };
    const Case cases[] = {
        {0x80, 0x0000, 1000, 1100, 99},       // the default freeze offset of 1
        {0x80, 0xFFF0, 0, 40, 0xFFF7},        // past the first overflow: (39 - 16) mod 16
        {0x81, 0x0000, 1000, 1000 + 640, 10}, // phase 40 of the 64-cycle prescaler
        {0x80, 0xFFFF, 1000, 1100, 0xFFFF},   // reload 0xFFFF freezes one cycle earlier
        {0x80, 0x0000, 1000, 1000, 0},        // never ran
    };
    for (const Case &c : cases) {
        resetMachine();
        CPUUpdateRegister(0x100, c.reload);
        control(0, c.control, c.enable);
        control(0, 0x00, c.disable);
        EXPECT_FALSE(timer0On);
        EXPECT_EQ(TM0D, c.counter) << c.enable << " " << c.disable;
        EXPECT_EQ(io16(0x100), c.counter);
    }
    // A count-up timer keeps what it counted.
    resetMachine();
    control(1, 0x84, 0);
    TM1D = 0x1234;
    control(1, 0x04, 5000);
    EXPECT_EQ(TM1D, 0x1234);
    // Keeping the enable bit changes the prescaler but not the countdown.
    resetMachine();
    control(0, 0x80, 0);
    timerStep(100);
    control(0, 0x83, 100);
    EXPECT_TRUE(timer0On);
    EXPECT_EQ(timer0Ticks, 0x10000 - 100);
    EXPECT_EQ(timer0ClockReload, 10);
}

TEST(GbaTimer, CountUpTimersCascadeWithinOnePass) {
    resetMachine();
    CPUUpdateRegister(0x100, 0xFFFF);
    control(0, 0x80, 0);
    CPUUpdateRegister(0x104, 0xFFFE);
    control(1, 0xC4, 0);
    timerStep(1);
    EXPECT_EQ(TM1D, 0xFFFF);
    EXPECT_EQ(IF & 0x10, 0);
    timerStep(1);
    EXPECT_EQ(TM1D, 0xFFFE); // wrapped to the reload
    EXPECT_EQ(IF & 0x10, 0x10);

    // Timer 2 overflowing drives timer 3 in the same pass; a stopped timer 2 drives nothing.
    resetMachine();
    CPUUpdateRegister(0x108, 0xFFFF);
    control(2, 0x80, 0);
    CPUUpdateRegister(0x10C, 0x1234);
    control(3, 0xC4, 0);
    TM3D = 0xFFFF;
    timerStep(1);
    EXPECT_EQ(TM3D, 0x1234);
    EXPECT_EQ(IF & 0x40, 0x40);
    control(2, 0x00, 1);
    const u16 before = TM3D;
    timerStep(1);
    EXPECT_EQ(TM3D, before);
}

TEST(GbaTimer, RunningTimersBoundTheHaltedSkip) {
    resetMachine();
    holdState = 1;
    lcdTicks = 100000;
    CPUUpdateRegister(0x100, 0xFF00);
    control(0, 0xC0, 0);
    CPULoop(1);
    EXPECT_EQ(cpuAbsCycleNow(), 256u);
    EXPECT_EQ(IF & 8, 8);
    // Count-up timers do not bound it.
    resetMachine();
    holdState = 1;
    lcdTicks = 5000;
    control(1, 0x84, 0);
    timer1Ticks = 10;
    CPULoop(1);
    EXPECT_EQ(cpuAbsCycleNow(), 5000u);
    // A start written before the CPU halted takes effect after the next batch; the skip after
    // that batch must already see the new countdown, within the same call.
    resetMachine();
    holdState = 1;
    lcdTicks = 100000;
    gbaScheduler::Schedule(SioComplete, 100);
    CPUUpdateRegister(0x100, 0xFFC0);
    CPUUpdateRegister(0x102, 0xC0);
    ASSERT_FALSE(timer0On);
    CPULoop(164); // a batch at 100, then the first overflow 64 cycles later
    EXPECT_EQ(cpuAbsCycleNow(), 164u);
    EXPECT_EQ(IF & 8, 8);
}

TEST(GbaTimer, StopModeLosesTimerCycles) {
    resetMachine();
    CPUUpdateRegister(0x100, 0x0000);
    control(0, 0x80, 0);
    holdState = stopState = 1;
    CPULoop(300000); // a whole frame's worth of LCD events
    EXPECT_GT(cpuAbsCycleNow(), 40000u);
    EXPECT_EQ(timer0Ticks, 0x10000);
    stopState = 0;
    CPULoop(1);
    EXPECT_LT(timer0Ticks, 0x10000);
    EXPECT_GT(timer0Ticks, 0x10000 - 2000);
}

TEST(GbaTimer, DamagedReloadAndShiftStayInRange) {
    resetMachine();
    timer0On = 1;
    timer0Reload = 0x1FFFF; // more than 16 bits
    timer0ClockReload = 99; // no such prescaler
    timer0Ticks = 0;
    timerStep(0);
    EXPECT_GT(timer0Ticks, 0);
    EXPECT_EQ(gbaTimerEnablePhase(0) < 1024u, true);
    holdState = 1;
    CPULoop(1000); // must return
    EXPECT_GT(cpuAbsCycleNow(), 0u);
}
} // namespace
