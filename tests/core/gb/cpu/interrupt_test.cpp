// Game Boy CPU: HALT and its bug, EI delay, DI, RETI, STOP, the undefined opcodes and interrupt dispatch.
#include "core/gb/cpu/cpu_fixture.h"

namespace gbcpu_test {
namespace {

constexpr u8 kVblank = 0x01, kTimer = 0x04;

u16 stackWord(const std::vector<u8> &m, u16 sp) {
    return u16(m[sp] | (m[u16(sp + 1)] << 8));
}

// EI; HALT with an interrupt pending: the interrupt is taken at once, and HALT runs again after RETI.
TEST_F(GbCpuTest, HaltRightAfterEiTakesTheInterruptAndHaltsAfterReturn) {
    place(0x0100, {0xFB, 0x76, 0x00});
    place(0x0040, {0xD9});
    register_IE = register_IF = kVblank;
    step(); // EI: not yet enabled
    EXPECT_EQ(PC, 0x0101);
    step(); // HALT, then the dispatch
    EXPECT_EQ(PC, 0x0040);
    EXPECT_EQ(stackWord(memory, SP), 0x0101);
    EXPECT_EQ(register_IF, 0);
    step(); // RETI
    EXPECT_EQ(PC, 0x0101);
    step(); // HALT again, now with nothing pending
    EXPECT_TRUE(IFF & GB_IFF_HALTED);
    EXPECT_EQ(PC, 0x0102);
}

// HALT with IME clear and an interrupt pending does not halt; the next byte is fetched twice.
TEST_F(GbCpuTest, HaltBugRunsTheNextInstructionTwice) {
    place(0x0100, {0x76, 0x3C, 0x00});
    register_IE = register_IF = kTimer;
    step();
    EXPECT_FALSE(IFF & GB_IFF_HALTED);
    step();
    EXPECT_EQ(PC, 0x0101);
    step();
    EXPECT_EQ(PC, 0x0102);
    EXPECT_EQ(AF.H, 2);
}

// With IME clear the pending interrupt wakes a halted CPU without a dispatch; with IME set it dispatches.
TEST_F(GbCpuTest, HaltWakesOnAnEnabledRequest) {
    for (const u16 ime : {u16(0), GB_IFF_IME}) {
        SetUp();
        place(0x0100, {0x76, 0x00});
        IFF = ime;
        register_IE = kTimer;
        step();
        ASSERT_TRUE(IFF & GB_IFF_HALTED);
        EXPECT_EQ(step(), 1); // halted: time passes one pass at a time
        register_IF = kTimer;
        step();
        EXPECT_FALSE(IFF & GB_IFF_HALTED);
        EXPECT_EQ(PC, ime ? 0x0050 : 0x0101);
        EXPECT_EQ(register_IF, ime ? 0 : kTimer);
    }
}

// EI enables interrupts after the instruction that follows it.
TEST_F(GbCpuTest, EiTakesEffectAfterTheNextInstruction) {
    place(0x0100, {0xFB, 0x00, 0x00});
    register_IE = register_IF = kVblank;
    step();
    EXPECT_EQ(PC, 0x0101);
    step();
    EXPECT_EQ(PC, 0x0040);
    EXPECT_EQ(stackWord(memory, SP), 0x0102);
    EXPECT_EQ(IFF & GB_IFF_IME, 0);
}

// DI at the moment an interrupt is pending: a CGB still takes it, a DMG does not.
TEST_F(GbCpuTest, DiWithAnInterruptPending) {
    for (const int hardware : {1, 2, 4, 8}) {
        SetUp();
        gbHardware = hardware;
        place(0x0100, {0xF3, 0x00});
        IFF = GB_IFF_IME;
        register_IE = register_IF = kVblank;
        step();
        const bool taken = hardware & 0xA;
        EXPECT_EQ(PC, taken ? 0x0040 : 0x0101) << "hardware " << hardware;
        EXPECT_EQ(IFF, 0) << "hardware " << hardware;
    }
}

// RETI enables interrupts without a delay: a pending one is dispatched right after it.
TEST_F(GbCpuTest, RetiDispatchesAtOnce) {
    place(0x0100, {0xD9});
    SP = 0xC000;
    place(0xC000, {0x00, 0x02});
    register_IE = register_IF = kTimer;
    step();
    EXPECT_EQ(PC, 0x0050);
    EXPECT_EQ(SP, 0xC000);
    EXPECT_EQ(stackWord(memory, SP), 0x0200);
}

// The dispatch takes 5 ticks (4 after an instruction abandoned after its first tick), calls the cheat writer
// once, clears the lowest requested IF bit and mirrors IF.
TEST_F(GbCpuTest, DispatchStagesAndTicks) {
    for (const bool abandoned : {false, true}) {
        SetUp();
        IFF = GB_IFF_IME;
        PC = 0x1234;
        register_IE = 0x1F;
        register_IF = 0x1C;
        gbIntBreak = abandoned ? 2 : 0;
        int32_t ticks = 0, steps = 0;
        for (int32_t t; (t = gbCpuInterruptStep()) != 0; ++steps)
            ticks += t;
        EXPECT_EQ(ticks, abandoned ? 4 : 5);
        EXPECT_EQ(steps, 4);
        EXPECT_EQ(gbIntBreak, 0);
        EXPECT_EQ(PC, 0x0050);
        EXPECT_EQ(register_IF, 0x18);
        EXPECT_EQ(memory[0xFF0F], 0x18);
        EXPECT_EQ(SP, 0xFFFC);
        EXPECT_EQ(stackWord(memory, SP), 0x1234);
        EXPECT_EQ(testBus().cheatWrites, 1);
    }
}

// An interrupt raised while halted makes the interrupt step wait one boundary; the halt then ends.
TEST_F(GbCpuTest, InterruptWaitHoldsTheDispatchOneBoundary) {
    IFF = GB_IFF_IME | GB_IFF_HALTED;
    register_IE = register_IF = kVblank;
    gbInterruptWait = 1;
    EXPECT_EQ(gbCpuInterruptStep(), 0);
    EXPECT_EQ(IFF, GB_IFF_IME | GB_IFF_HALTED);
    gbInterruptWait = 0;
    EXPECT_EQ(gbCpuInterruptStep(), 2);
    EXPECT_EQ(IFF, GB_IFF_IME);
}

// IE is sampled after the high byte of PC has been pushed: with SP at 0x0000 that byte lands in IE and
// chooses the vector, or leaves none and sends the CPU to 0x0000 with IF untouched.
TEST_F(GbCpuTest, DispatchPushIntoIeChoosesTheVector) {
    struct Case {
        u16 pc;
        u8 iF;
        u16 vector;
        u8 ifAfter;
    };
    const Case cases[] = {
        {0x1234, kVblank, 0x0000, kVblank},          // high byte 0x12 enables neither
        {0x0412, kVblank | kTimer, 0x0050, kVblank}, // 0x04 enables the timer only
        {0x0112, kVblank | kTimer, 0x0040, kTimer},  // 0x01 keeps VBlank
    };
    for (const Case &c : cases) {
        SetUp();
        IFF = GB_IFF_IME;
        SP = 0x0000;
        PC = c.pc;
        register_IE = 0x1F;
        register_IF = c.iF;
        while (gbCpuInterruptStep() != 0) {
        }
        EXPECT_EQ(PC, c.vector) << std::hex << c.pc;
        EXPECT_EQ(register_IF, c.ifAfter) << std::hex << c.pc;
        EXPECT_EQ(register_IE, u8(c.pc >> 8)) << std::hex << c.pc;
    }
}

// The undefined opcodes, the former breakpoint 0xFC among them, lock the CPU on themselves, one tick each,
// with interrupts and halt off.
TEST_F(GbCpuTest, UndefinedOpcodesLockTheCpu) {
    for (const u8 op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
        SetUp();
        place(0x0100, {op, 0x00});
        IFF = GB_IFF_IME | GB_IFF_EI_DELAY;
        register_IE = register_IF = kVblank;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(step(), 1) << std::hex << int(op);
            EXPECT_EQ(PC, 0x0100) << std::hex << int(op);
            EXPECT_EQ(IFF, 0) << std::hex << int(op);
        }
    }
}

// STOP only ever switches the CGB's speed, when KEY1 asks for it; it always skips the byte after it.
TEST_F(GbCpuTest, StopPreparesTheSpeedSwitch) {
    struct Case {
        bool cgb, dmgCompat;
        u8 key1;
        int32_t speed;
        int64_t ticks;
    };
    const Case cases[] = {
        {true, false, 0x01, 0, 1 + 0x8000}, {true, false, 0x01, 1, 1 + 0x10000}, {true, false, 0x00, 0, 1},
        {true, true, 0x01, 0, 1},           {false, false, 0x01, 0, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        place(0x0100, {0x10, 0x00});
        gbCgbMode = c.cgb;
        gbCgbDmgCompat = c.dmgCompat;
        memory[0xFF4D] = c.key1;
        memory[0xFF04] = 0x55;
        gbSpeed = c.speed;
        EXPECT_EQ(step(), c.ticks);
        EXPECT_EQ(PC, 0x0102);
        const bool switching = c.ticks > 1;
        EXPECT_EQ(gbSpeedSwitchPending, switching);
        EXPECT_EQ(memory[0xFF04], switching ? 0 : 0x55);
    }
}

// The one-step dispatch functions: each takes its own source, whatever else is requested.
TEST_F(GbCpuTest, PerSourceDispatch) {
    void (*const dispatch[])() = {gbVblank_interrupt, gbLcd_interrupt, gbTimer_interrupt, gbSerial_interrupt,
                                  gbJoypad_interrupt};
    for (unsigned bit = 0; bit < 5; ++bit) {
        SetUp();
        PC = 0x4321;
        register_IF = 0x1F;
        dispatch[bit]();
        EXPECT_EQ(PC, 0x40 + 8 * bit);
        EXPECT_EQ(register_IF, 0x1F & ~(1u << bit));
        EXPECT_EQ(memory[0xFF0F], register_IF);
        EXPECT_EQ(stackWord(memory, SP), 0x4321);
        EXPECT_EQ(testBus().cheatWrites, bit <= 1 ? 1 : 0);
    }
}

} // namespace
} // namespace gbcpu_test
