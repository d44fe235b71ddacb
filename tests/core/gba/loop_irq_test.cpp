// Interrupts: delivery delays, rescheduling rules, HALT and STOP wake-up, the exception entry and the
// environment overrides of the delays.
#include <gtest/gtest.h>
#include <cstdlib>
#include "core/gba/bios/bios.h"
#include "loop_test_support.h"

namespace {
using namespace gbatest;

// The CPU busy with an emulated BIOS call stands in for a running CPU: it is neither halted nor in
// the interpreters, so the loop only skips from event to event.
void hblankIrqScenario() {
    resetMachine();
    SWITicks = 1000000;
    VCOUNT = 10;
    DISPSTAT = 0x10;
    lcdTicks = 100;
    IE = 2;
    IME = 1;
}

// Cycles from the HBlank start to the delivery of its interrupt.
int hblankDeliveryOffset() {
    hblankIrqScenario();
    CPULoop(101); // HBlank starts at 100, its request reaches IF at 101
    if (!gbaScheduler::IsScheduled(IrqDelivery)) return -1;
    return 1 + gbaScheduler::DeltaOf(IrqDelivery);
}

TEST(GbaLoopIrq, HblankRequestIsDeliveredTwelveCyclesAfterHblankStarts) {
    EXPECT_EQ(hblankDeliveryOffset(), 12);

    hblankIrqScenario();
    CPULoop(112);
    EXPECT_EQ(armNextPC, 0x18u);
    EXPECT_EQ(reg[14], 0x08000004u);
    EXPECT_EQ(gbaScheduler::Now(), 112);
    EXPECT_EQ(cpuAbsCycleNow(), 112u + 3u); // the exception entry is charged
    EXPECT_EQ(SWITicks, 0);
}

TEST(GbaLoopIrq, DeliveryIsScheduledByTheRequestRules) {
    // An IME write that makes a pending request deliverable: 1 cycle, replacing the later delivery.
    resetMachine();
    IE = IF = 1;
    CPUTestIRQ(false, 0, false);
    EXPECT_EQ(gbaScheduler::DeltaOf(IrqDelivery), 5);
    cpuNextEvent = 1000;
    cpuTotalTicks = 30;
    CPUUpdateRegister(0x208, 1);
    EXPECT_EQ(gbaScheduler::DeltaOf(IrqDelivery), 1);
    EXPECT_EQ(cpuNextEvent, 31); // the interpreter stops at the delivery point

    // A further request leaves a scheduled delivery where it is.
    resetMachine();
    IE = 0x3FFF;
    IME = 1;
    IF = 1;
    CPUTestIRQ(false, 0, false);
    gbaScheduler::AdvanceCycles(2);
    IF |= 8;
    CPUTestIRQ(false, 0, false);
    EXPECT_EQ(gbaScheduler::DeltaOf(IrqDelivery), 3);

    // Acknowledging every pending request through IF cancels it.
    CPUUpdateRegister(0x202, 0x0009);
    EXPECT_EQ(IF, 0);
    EXPECT_FALSE(gbaScheduler::IsScheduled(IrqDelivery));

    // An extra delay adds to the normal one; IE & IF = 0 schedules nothing.
    resetMachine();
    IE = 1;
    IME = 1;
    CPUTestIRQ(false, 6, false);
    EXPECT_FALSE(gbaScheduler::IsScheduled(IrqDelivery));
    IF = 1;
    CPUTestIRQ(false, 6, false);
    EXPECT_EQ(gbaScheduler::DeltaOf(IrqDelivery), 11);
}

TEST(GbaLoopIrq, HaltedCpuWakesInTheSameBatchWithTheShortEntry) {
    struct Case {
        u16 source;      // the IF bit raised
        int wakeCharge;  // pendingWakeCharge afterwards
        int recentTicks; // IRQRecentTicks afterwards
    };
    const Case cases[] = {{0x08, 7, 130}, {0x02, 26, 0}, {0x01, 0, 0}};
    for (const Case &c : cases) {
        resetMachine();
        holdState = 1;
        holdType = -1;
        IE = c.source;
        IME = 1;
        IF = c.source;
        CPUTestIRQ(false, 0, false);
        EXPECT_EQ(gbaScheduler::DeltaOf(IrqDelivery), 0);
        // A budget of 0 ends the loop after its first batch, before the handler's first
        // instruction runs, so the cycle count shows the entry charge alone.
        CPULoop(0);
        EXPECT_FALSE(holdState);
        EXPECT_EQ(holdType, 0);
        EXPECT_EQ(reg[14], 0x08000004u);
        // Entry cost 3 less the 2 that overlap with leaving HALT.
        EXPECT_EQ(cpuAbsCycleNow(), 1u) << c.source;
        EXPECT_EQ(pendingWakeCharge, c.wakeCharge) << c.source;
        EXPECT_EQ(IRQRecentTicks, c.recentTicks) << c.source;
    }
}

TEST(GbaLoopIrq, RequestMaturedWhileMaskedIsDeliveredAfterReenable) {
    resetMachine();
    armIrqEnable = 0;
    IE = IF = 1;
    IME = 1;
    CPUTestIRQ(false, 0, false);
    gbaScheduler::AdvanceCycles(5);
    ASSERT_EQ(gbaScheduler::PopExpired(), IrqDelivery);
    irqDeliveryEvent();
    EXPECT_TRUE(irqDelayMatured);
    EXPECT_EQ(armNextPC, 0x08000000u);

    armIrqEnable = 1;
    CPUTestIRQ(false, 0, true);
    EXPECT_EQ(gbaScheduler::DeltaOf(IrqDelivery), 2);

    // Once (IE & IF) is 0 the record is dropped.
    IF = 0;
    CPUTestIRQ(false, 0, false);
    EXPECT_FALSE(irqDelayMatured);
}

TEST(GbaLoopIrq, DeliveryWithImeClearEndsHaltWithoutException) {
    resetMachine();
    holdState = 1;
    IE = IF = 1;
    CPUTestIRQ(false, 0, false); // not accepting: the normal delay
    EXPECT_EQ(gbaScheduler::DeltaOf(IrqDelivery), 5);
    CPULoop(5);
    EXPECT_FALSE(holdState);
    EXPECT_TRUE(irqDelayMatured);
    EXPECT_EQ(reg[14], 0u);
    EXPECT_EQ(cpuAbsCycleNow(), 5u);
}

TEST(GbaLoopIrq, StopEndsOnTheKeypadInterruptAndFreezesTimers) {
    resetMachine();
    holdState = stopState = 1;
    VCOUNT = 159;
    DISPSTAT = 2;
    lcdTicks = 100;
    ioMem[0x132] = 0x01; // KEYCNT: A, OR mode, interrupt enable bit clear
    joy = 1;
    IE = 0x1000;
    IME = 1;
    timer0On = 1;
    timer0Ticks = 50000;
    CPULoop(101);
    EXPECT_TRUE(IF & 0x1000);
    EXPECT_FALSE(stopState);
    EXPECT_FALSE(holdState);
    EXPECT_EQ(reg[14], 0x08000004u);
    // The wake comes at cycle 100; only the time after it (the exception entry and the handler's
    // first instruction) reaches the timers, none of the 100 stopped cycles.
    ASSERT_GT(cpuAbsCycleNow(), 100u);
    EXPECT_EQ(timer0Ticks, 50000 - int(cpuAbsCycleNow() - 100));
}

TEST(GbaLoopIrq, ExceptionEntryFromThumbAndArm) {
    for (const bool thumb : {true, false}) {
        resetMachine();
        bios[0x18] = 0x11;
        bios[0x1C] = 0x22;
        armState = thumb ? 0 : 1;
        reg[15] = 0x08000102;
        cpuTotalTicks = 10;
        CPUInterrupt();
        EXPECT_EQ(reg[14], thumb ? 0x08000104u : 0x08000102u);
        EXPECT_EQ(armNextPC, 0x18u);
        EXPECT_EQ(reg[15], 0x1Cu);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armIrqEnable, 0);
        EXPECT_EQ(cpuPrefetch[0], 0x11u);
        EXPECT_EQ(cpuPrefetch[1], 0x22u);
        EXPECT_EQ(biosProtected, 0xE25EF004u); // what the BIOS handler fetched before calling the game's
        EXPECT_EQ(cpuTotalTicks, 13);
    }
}

// BIOS-area reads from game code see the last word the hardware BIOS fetched: the word behind the
// handler's call while the game's interrupt handler runs (also from System mode, where games go to
// allow nested interrupts), the word behind its return once it has returned, and an emulated call
// made in between takes over until the handler returns.
TEST(GbaLoopIrq, BiosAreaReadsFollowTheInterruptHandler) {
    resetMachine();
    reg[16] = 0x1F;
    armMode = 0x1F;
    reg[13] = 0x03007F00;
    reg[18] = 0x03007FA0; // IRQ-mode stack, banked while in System mode
    irqBiosCallActive = 0;
    biosProtected = 0xE129F000;
    CPUInterrupt();
    reg[13] -= 24; // the BIOS handler's six pushed registers
    reg[15] = 0x08000200;
    EXPECT_EQ(CPUReadMemory(0), 0xE25EF004u);
    CPUSwitchMode(0x1F, false);
    EXPECT_EQ(CPUReadMemory(0), 0xE25EF004u) << "System mode inside the handler";
    EXPECT_EQ(CPUReadHalfWord(2), 0xE25Eu);
    reg[0] = 16;
    CPUSoftwareInterrupt(0x080000); // Sqrt, emulated
    EXPECT_EQ(reg[0], 4u);
    EXPECT_EQ(CPUReadMemory(0), 0xE3A02004u) << "after an emulated call in the handler";
    CPUSwitchMode(0x12, false);
    reg[13] += 24;
    CPUSwitchMode(0x1F, false);
    EXPECT_EQ(CPUReadMemory(0), 0xE55EC002u) << "after the return";
    EXPECT_EQ(CPUReadByte(1), 0xC0u);
    EXPECT_FALSE(irqBiosCallActive);

    // A handler that returned unobserved, then an emulated call: the call's word is the last one.
    CPUInterrupt();
    CPUSwitchMode(0x1F, false);
    reg[15] = 0x08000200;
    CPUSoftwareInterrupt(0x080000);
    EXPECT_EQ(CPUReadMemory(0), 0xE3A02004u);
}

TEST(GbaLoopIrq, SerialCompletionRaisesTheSerialInterrupt) {
    resetMachine();
    ioMem[0x128] = 0x81;
    ioMem[0x129] = 0x40; // busy, interrupt enabled
    CPUScheduleSioCompletion(20);
    holdState = 1;
    CPULoop(20);
    EXPECT_EQ(io16(0x128), 0x4001);
    EXPECT_TRUE(IF & 0x80);
    EXPECT_EQ(io16(0x202), IF);
    CPURaiseSioIRQ();
    EXPECT_TRUE(IF & 0x80);
}

// The tuning values are cached for the life of the process, so overrides are tested in a freshly
// started copy of this test binary.
TEST(GbaLoopIrqEnv, DelayOverrideIsReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TOVRIK_IRQ_DELAY", "9", 1);
            const int first = hblankDeliveryOffset();
            setenv("TOVRIK_IRQ_DELAY", "30", 1);
            const int second = hblankDeliveryOffset();
            std::exit(first == 16 && second == 16 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GbaLoopIrqEnv, EntryCostOverrideIsClampedAtZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TOVRIK_IRQ_ENTRY", "-40", 1);
            std::exit(irqEntryCost() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
