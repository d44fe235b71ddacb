// Processor modes: status packing, banked registers for every mode pair, exception entry, wake charge.
#include <gtest/gtest.h>
#include "cpu_fixture.h"

namespace {
using namespace cpu_test;

class ArmCoreModes : public CpuTest {};

constexpr int kModes[] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F};

// R13/R14 bank and SPSR slot of each mode (User and System share one bank and have no SPSR).
int bankIndex(int mode) {
    switch (mode) {
    case 0x11: return 42;
    case 0x12: return 18;
    case 0x13: return 28;
    case 0x17: return 31;
    case 0x1B: return 34;
    default: return 26;
    }
}
bool hasSpsr(int mode) {
    return mode != 0x10 && mode != 0x1F;
}
// Seeded R13/R14 of a mode; User and System share System's.
u32 r13Of(int mode) {
    return 0x13000000u | u32(bankIndex(mode) == 26 ? 0x1F : mode);
}
u32 r14Of(int mode) {
    return 0x14000000u | u32(bankIndex(mode) == 26 ? 0x1F : mode);
}

// Fills every bank with values that name their mode, starting in System mode.
void seedBanks() {
    resetMachine();
    for (int m : kModes) {
        const int b = bankIndex(m);
        reg[b] = 0x13000000u | u32(m);
        reg[b + 1] = 0x14000000u | u32(m);
        if (hasSpsr(m)) reg[b + 2] = 0x0000001Fu | 0x80; // a System word with IRQs off
    }
    reg[13] = reg[26];
    reg[14] = reg[27];
    for (int i = 0; i < 5; ++i) {
        reg[8 + i] = 0x0800 + u32(i);     // User R8-R12
        reg[37 + i] = 0xF1F0800 + u32(i); // FIQ's
    }
}

TEST_F(ArmCoreModes, EveryModePairBanksAndRestores) {
    for (int from : kModes)
        for (int to : kModes) {
            SCOPED_TRACE(::testing::Message() << std::hex << from << " -> " << to);
            seedBanks();
            CPUSwitchMode(from, false);
            ASSERT_EQ(armMode, from);
            EXPECT_EQ(reg[13], r13Of(from));
            // Work in the mode: its R13/R14 change and must survive the round trip.
            reg[13] += 0x100;
            reg[14] += 0x100;
            CPUSwitchMode(to, false);
            EXPECT_EQ(armMode, to);
            EXPECT_EQ(reg[16] & 0x1F, u32(to));
            if (bankIndex(to) == bankIndex(from)) {
                EXPECT_EQ(reg[13], r13Of(from) + 0x100);
            } else {
                EXPECT_EQ(reg[13], r13Of(to));
                EXPECT_EQ(reg[14], r14Of(to));
            }
            const bool fiqNow = to == 0x11;
            EXPECT_EQ(reg[8], fiqNow ? 0xF1F0800u : 0x0800u);
            EXPECT_EQ(reg[12], fiqNow ? 0xF1F0804u : 0x0804u);
            CPUSwitchMode(from, false);
            EXPECT_EQ(reg[13], r13Of(from) + 0x100);
            EXPECT_EQ(reg[14], r14Of(from) + 0x100);
            EXPECT_EQ(reg[8], from == 0x11 ? 0xF1F0800u : 0x0800u);
            EXPECT_EQ(reg[37], from == 0x11 ? 0x0800u : 0xF1F0800u);
        }
}

TEST_F(ArmCoreModes, IrqFromUserSavesCpsrAndReturnRestoresIt) {
    resetMachine();
    CPUSwitchMode(0x10, false);
    reg[13] = 0x03007F00;
    reg[14] = 0x08000123;
    setFlagsNZCV(0b0110);
    armIrqEnable = 1;
    CPUSwitchMode(0x12, true, false);
    EXPECT_EQ(armMode, 0x12);
    EXPECT_EQ(reg[17], 0x60000010u); // SPSR_irq = the User CPSR
    EXPECT_EQ(reg[16], 0x60000012u); // flags, T and I kept; mode field 0x12
    EXPECT_EQ(reg[26], 0x03007F00u);
    EXPECT_EQ(reg[27], 0x08000123u);
    EXPECT_EQ(flagsNZCV(), 0b0110u);

    // The handler runs with other flags and IRQs off, then returns.
    setFlagsNZCV(0b1001);
    armIrqEnable = 0;
    reg[13] = 0x03007FA0;
    CPUSwitchMode(0x10, false);
    EXPECT_EQ(armMode, 0x10);
    EXPECT_EQ(reg[16], 0x60000010u);
    EXPECT_EQ(flagsNZCV(), 0b0110u);
    EXPECT_EQ(armIrqEnable, 1);
    EXPECT_EQ(reg[13], 0x03007F00u);
    EXPECT_EQ(reg[17], 0x60000010u); // the SPSR slot keeps the IRQ SPSR in User mode
    EXPECT_EQ(reg[18], 0x03007FA0u);
}

TEST_F(ArmCoreModes, ExceptionFromPrivilegedModeTakesFlagsFromItsSpsr) {
    resetMachine();
    CPUSwitchMode(0x13, false);
    reg[17] = 0x4000001F; // Supervisor's SPSR: Z only
    setFlagsNZCV(0b1000);
    armIrqEnable = 0;
    reg[15] = 0x03000108;
    CPUSoftwareInterrupt();
    EXPECT_EQ(armMode, 0x13);
    EXPECT_EQ(flagsNZCV(), 0b0100u); // from the SPSR slot of the mode being left
    EXPECT_EQ(reg[17], 0x80000093u); // the old CPSR, for the return
    EXPECT_EQ(reg[14], 0x03000104u);
    EXPECT_EQ(armNextPC, 0x08u);
    EXPECT_EQ(reg[15], 0x0Cu);
}

TEST_F(ArmCoreModes, UndefinedInstructionInThumbState) {
    resetMachine();
    poke32(0x04, 0xE1A00000);
    armState = 0;
    const u32 a = 0x08000200;
    reg[15] = a + 4; // Thumb: R15 = instruction + 4 while it runs
    CPUUndefinedException();
    EXPECT_EQ(armMode, 0x1B);
    EXPECT_EQ(reg[14], a + 2);
    EXPECT_EQ(armState, 1);
    EXPECT_EQ(armIrqEnable, 0);
    EXPECT_EQ(reg[17], 0x0000003Fu); // old CPSR with T set
    EXPECT_EQ(armNextPC, 0x04u);
    EXPECT_EQ(cpuPrefetch[0], 0xE1A00000u);
}

TEST_F(ArmCoreModes, StatusWordPacksAndUnpacks) {
    resetMachine();
    reg[16] = 0x40; // F bit lives only in the packed word
    setFlagsNZCV(0b1011);
    armState = 0;
    armIrqEnable = 0;
    armMode = 0x13;
    N_FLAG = 7; // any non-zero byte packs as 1
    CPUUpdateCPSR();
    EXPECT_EQ(reg[16], 0xB00000F3u);

    reg[16] = 0x600000F3u;
    CPUUpdateFlags();
    EXPECT_EQ(flagsNZCV(), 0b0110u);
    EXPECT_EQ(armState, 0);
    EXPECT_EQ(armIrqEnable, 0);
    EXPECT_EQ(armMode, 0x13); // unpacking never changes the mode
    reg[16] = 0x0000001F;
    CPUUpdateFlags(true);
    EXPECT_EQ(armState, 1);
    EXPECT_EQ(armIrqEnable, 1);
}

TEST_F(ArmCoreModes, WakeChargePaidOnlyWhenSwitchChangesMode) {
    struct Case {
        const char *what;
        int target;
        int32_t expectTicks;
    } cases[] = {
        {"switch to another mode", 0x1F, 7},
        {"switch to the same mode", 0x12, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        CPUSwitchMode(0x12, false);
        reg[17] = 0x0000001F; // IRQ SPSR with I clear
        armIrqEnable = 0;
        pendingWakeCharge = 7;
        CPUSwitchMode(c.target, false);
        EXPECT_EQ(cpuTotalTicks, c.expectTicks);
        EXPECT_EQ(cpuAbsCycleNow(), u64(c.expectTicks));
        EXPECT_EQ(armIrqEnable, 1);
        EXPECT_EQ(cpuModeSwitching, 0);
    }
    // An unpack by a handler never pays it.
    resetMachine();
    armIrqEnable = 0;
    pendingWakeCharge = 7;
    reg[16] = 0x1F;
    CPUUpdateFlags();
    EXPECT_EQ(cpuTotalTicks, 0);
    EXPECT_EQ(pendingWakeCharge, 7);
}

TEST_F(ArmCoreModes, UnsupportedModeBanksNothing) {
    resetMachine();
    reg[13] = 0x1313;
    reg[14] = 0x1414;
    reg[17] = 0x1717;
    setFlagsNZCV(0b0001);
    CPUSwitchMode(0x14, false);
    EXPECT_EQ(armMode, 0x14);
    EXPECT_EQ(reg[26], 0x1313u); // System's registers were saved
    EXPECT_EQ(reg[13], 0x1313u); // nothing loaded
    EXPECT_EQ(reg[16], 0x10000014u);
    EXPECT_EQ(flagsNZCV(), 0b0001u);
    // Leaving it saves nothing and takes the SPSR slot as the new status word.
    reg[17] = 0x8000001F;
    reg[13] = 0x5555;
    CPUSwitchMode(0x1F, false);
    EXPECT_EQ(armMode, 0x1F);
    EXPECT_EQ(flagsNZCV(), 0b1000u);
    EXPECT_EQ(reg[13], 0x1313u);
}

} // namespace
