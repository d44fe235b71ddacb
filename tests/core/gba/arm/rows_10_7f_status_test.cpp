// MRS, MSR and BX run one instruction at a time: field masks, User-mode limits, mode and state switches,
// pipeline re-reads and the branch-and-exchange refill cost.
#include <gtest/gtest.h>
#include "cpu_fixture.h"
#include "rows_10_7f_encode.h"

namespace {
using namespace cpu_test;
using namespace arm_mid_test;

// Runs single MRS, MSR and BX instructions through the CpuTest fixture and checks the packed
// status word, the banked SPSR slot, the mode and state after a switch, the prefetched pipeline
// words and the cycle count. Each case starts from resetMachine and sets registers or globals
// directly. It then runs one opcode with runArm, or places a short sequence with placeArm and
// advances it with stepArm. CPUUpdateCPSR is called before reading reg[16] wherever a test needs
// the packed value. Mode entry goes through enterMode, which wraps the CPU's own switch routine.
class ArmMidStatus : public CpuTest {};

constexpr u32 kCode = kIwram + 0x40;

// Switches mode through the CPU's own routine with false as its second argument; callers then set
// banked values such as reg[17] in the new mode.
void enterMode(int mode) {
    CPUSwitchMode(mode, false);
}

// ---------------------------------------------------------------------------------------------
// MRS
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidStatus, MrsReadsThePackedStatus) {
    resetMachine();
    setFlagsNZCV(0b1001);
    armIrqEnable = 0;
    reg[16] = 0x0000FF5F; // stale bits 8-15 never survive a repack; F (bit 6) does
    const int32_t cycles = runArm(kCode, mrs(false, 3));
    // 0x900000DF traced: N and V from 0b1001 give 0x90000000, the low byte keeps mode 0x1F and F
    // (0x40) from 0x5F, and I (0x80) is added because armIrqEnable is 0.
    EXPECT_EQ(reg[3], 0x900000DFu);
    EXPECT_EQ(cycles, 1);

    resetMachine();
    enterMode(0x12);
    reg[17] = 0x12345678;
    // In the IRQ mode entered above, reg[17] is the SPSR slot that MRS with the SPSR bit returns.
    runArm(kCode, mrs(true, 4));
    EXPECT_EQ(reg[4], 0x12345678u);
}

TEST_F(ArmMidStatus, MrsSpsrInSystemModeAfterMsrGivesThePreviousCpsr) {
    resetMachine();
    setFlagsNZCV(0b0100);
    reg[0] = 0xF0000000;
    // The MSR writes only the flags byte, yet it still passes through a switch into System mode,
    // which stores the previous CPSR (Z set, so 0x4000001F) into reg[17]; the final MRS shows the
    // new flags 0xF0000000.
    placeArm(kCode, {msrReg(false, kFieldF, 0), mrs(true, 1), mrs(false, 2)});
    startArmAt(kCode);
    stepArm();
    stepArm();
    stepArm();
    EXPECT_EQ(reg[1], 0x4000001Fu) << "the switch made by the MSR left the old CPSR in the SPSR slot";
    EXPECT_EQ(reg[2], 0xF000001Fu);
}

// ---------------------------------------------------------------------------------------------
// MSR to the CPSR
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidStatus, MsrCpsr) {
    struct Case {
        const char *what;
        int startMode;
        u32 opcode;
        u32 r0;
        u32 cpsrAfter; // packed afterwards
        int modeAfter;
    };
    // Worked immediates: 0x05 with rot 2 rotates right by 4 to 0x50000000, and 0xA0 with rot 4
    // rotates right by 8 to 0xA0000000. In User mode the control byte of 0xF00000D3 is ignored, so
    // mode 0x10 stays.
    const Case cases[] = {
        {"User mode: only the flags change", 0x10, msrReg(false, kFieldC | kFieldF, 0), 0xF00000D3,
         0xF0000010, 0x10},
        {"User mode: immediate flags", 0x10, msrImm(false, kFieldF, 0x05, 2), 0, 0x50000010, 0x10},
        {"mode bits 0 become User", 0x1F, msrReg(false, kFieldC, 0), 0x00, 0x00000010, 0x10},
        {"System to IRQ with IRQs off", 0x1F, msrReg(false, kFieldC, 0), 0xD2, 0x000000D2, 0x12},
        {"extension and status bytes do not stick", 0x1F, msrReg(false, 0xF, 0), 0x00FFFF1F, 0x0000001F,
         0x1F},
        {"flags only, from an immediate", 0x13, msrImm(false, kFieldF, 0xA0, 4), 0, 0xA0000013, 0x13},
        {"control from an immediate", 0x13, msrImm(false, kFieldC, 0x1B), 0, 0x0000001B, 0x1B},
        {"F bit kept", 0x1F, msrReg(false, kFieldC, 0), 0x5F, 0x0000005F, 0x1F},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        enterMode(c.startMode);
        // Packs the freshly entered mode into reg[16] so that before holds the CPSR a User to User
        // write is expected to bank.
        CPUUpdateCPSR();
        const u32 before = reg[16];
        reg[0] = c.r0;
        const int32_t cycles = runArm(kCode, c.opcode);
        EXPECT_EQ(cycles, 1) << "the loop's default cost";
        EXPECT_EQ(armMode, c.modeAfter);
        CPUUpdateCPSR();
        EXPECT_EQ(reg[16], c.cpsrAfter);
        EXPECT_EQ(armState, 1);
        if (c.startMode == 0x10) {
            EXPECT_EQ(reg[17], before) << "User to User still banks the old CPSR";
        }
        // After one step armNextPC is the next word in every case, including the mode switches, so
        // an MSR never redirects execution.
        EXPECT_EQ(armNextPC, kCode + 4);
    }
}

TEST_F(ArmMidStatus, MsrSettingTheThumbBitContinuesInThumbAfterTheMsr) {
    resetMachine();
    enterMode(0x13);
    // 0x3F sets the T bit (0x20) together with mode 0x1F.
    reg[0] = 0x3F;
    placeArm(kCode, {msrReg(false, kFieldC, 0), 0x46C04770});
    startArmAt(kCode);
    EXPECT_EQ(stepArm(), 1);
    EXPECT_EQ(armState, 0);
    EXPECT_EQ(armMode, 0x1F);
    EXPECT_EQ(armNextPC, kCode + 4);
    // In Thumb state the refill reads the two halfwords of the word at kCode + 4, low half first,
    // so reg[15] sits one halfword past armNextPC.
    EXPECT_EQ(reg[15], kCode + 6);
    EXPECT_EQ(cpuPrefetch[0], 0x4770u);
    EXPECT_EQ(cpuPrefetch[1], 0x46C0u);
}

TEST_F(ArmMidStatus, MsrRereadsThePipelineOnlyWhenTheModeChanges) {
    struct Case {
        const char *what;
        int startMode;
        u32 opcode;
        u32 r0;
        bool reread;
    };
    const Case cases[] = {
        {"CPSR_f in System", 0x1F, msrReg(false, kFieldF, 0), 0x80000000, false},
        {"CPSR_c to the same mode", 0x1F, msrReg(false, kFieldC, 0), 0x1F, false},
        {"CPSR_c from IRQ to System", 0x12, msrReg(false, kFieldC, 0), 0x1F, true},
        {"CPSR_c from System to Supervisor", 0x1F, msrImm(false, kFieldC, 0x13), 0, true},
    };
    // A re-read happens only when the written mode differs from the current one; writing mode 0x1F
    // while already in System counts as no change.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        enterMode(c.startMode);
        reg[0] = c.r0;
        placeArm(kCode, {c.opcode, 0x11111111, 0x22222222});
        startArmAt(kCode);
        // The pipeline has the word at + 4 already; a re-read would see the new one.
        poke32(kCode + 4, 0x33333333);
        stepArm();
        EXPECT_EQ(cpuPrefetch[0], c.reread ? 0x33333333u : 0x11111111u);
        EXPECT_EQ(cpuPrefetch[1], 0x22222222u);
        EXPECT_EQ(armNextPC, kCode + 4);
        EXPECT_EQ(reg[15], kCode + 8);
    }
}

TEST_F(ArmMidStatus, MsrToTheSpsr) {
    struct Case {
        const char *what;
        int mode;
        u32 opcode;
        u32 spsrAfter; // SPSR slot starts at 0x12345678, R0 = 0xAABBCCDD
    };
    // Worked bytes: the flags field takes 0xAA into bits 24-31; control and status take 0xDD and
    // 0xBB into bytes 0 and 2; the immediate 0x3C rotated right by 24 is 0x3C00, which lands in
    // the extension byte.
    const Case cases[] = {
        {"IRQ, flags byte only", 0x12, msrReg(true, kFieldF, 0), 0xAA345678},
        {"IRQ, all bytes", 0x12, msrReg(true, 0xF, 0), 0xAABBCCDD},
        {"Supervisor, control and status", 0x13, msrReg(true, kFieldC | kFieldS, 0), 0x12BB56DD},
        {"FIQ, extension from an immediate", 0x11, msrImm(true, kFieldX, 0x3C, 12), 0x12343C78},
        {"System has no SPSR", 0x1F, msrReg(true, 0xF, 0), 0x12345678},
        {"User has no SPSR", 0x10, msrReg(true, 0xF, 0), 0x12345678},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        enterMode(c.mode);
        reg[17] = 0x12345678;
        reg[0] = 0xAABBCCDD;
        setFlagsNZCV(0b0101);
        const int32_t cycles = runArm(kCode, c.opcode);
        EXPECT_EQ(reg[17], c.spsrAfter);
        EXPECT_EQ(armMode, c.mode);
        // An SPSR write leaves the CPSR flags set above untouched, in every mode including those
        // without an SPSR.
        EXPECT_EQ(flagsNZCV(), 0b0101u);
        EXPECT_EQ(cycles, 1);
    }
}

TEST_F(ArmMidStatus, MsrEnablingIrqsCompletesNormally) {
    // Unmasking IRQs only asks for delivery; the exception is taken later by the machine, never inside MSR.
    resetMachine();
    enterMode(0x13);
    armIrqEnable = 0;
    IE = IF = 1;
    IME = 1;
    reg[0] = 0x13;
    runArm(kCode, msrReg(false, kFieldC, 0));
    EXPECT_EQ(armIrqEnable, 1);
    EXPECT_EQ(armMode, 0x13);
    EXPECT_EQ(armNextPC, kCode + 4);
    IE = IF = IME = 0;
}

// ---------------------------------------------------------------------------------------------
// BX
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidStatus, BranchAndExchange) {
    struct Case {
        const char *what;
        u32 target;
        u32 prefetchCount;
        int32_t frac;
        u8 brokeBurst, skipOne;
        u8 thumb;
        u32 newPc;
        int32_t cycles;
    };
    const u32 rom = kRom + 0x100;
    // Bit 0 of the target selects Thumb; ARM targets drop bits 1-0 and Thumb targets only bit 0,
    // so rom + 3 runs from rom + 2. The costs are written as sums so neighbouring cases differ
    // visibly, for example the broken-burst Thumb case against the plain one.
    const Case cases[] = {
        {"ARM code in ROM", rom, 0, 0, 0, 0, 0, rom, 3 + 10 + 7},
        {"ARM code in ROM: the buffer is emptied first", rom, 3, 5, 0, 0, 0, rom, 20},
        {"ARM code in ROM after a DMA broke the burst", rom, 0, 0, 1, 0, 0, rom, 3 + 5 + 14},
        {"ARM code in ROM after a DMA broke the burst, skip flag set", rom, 0, 0, 1, 1, 0, rom, 3 + 5 + 14},
        {"ARM code in internal work RAM", kIwram + 0x200, 0, 0, 0, 0, 0, kIwram + 0x200, 3},
        {"ARM code in external work RAM", kEwram + 0x200, 0, 0, 0, 0, 0, kEwram + 0x200, 3 + 10 + 5},
        {"bits 1-0 = 10 run from the aligned address", kIwram + 0x202, 0, 0, 0, 0, 0, kIwram + 0x200, 3},
        {"Thumb code in ROM", rom + 1, 0, 0, 0, 0, 1, rom, 3 + 2 + 2 + 4},
        {"Thumb code in ROM: progress is discarded", rom + 3, 1, 5, 0, 0, 1, rom + 2, 3 + 2 + 2 + 4},
        {"Thumb code in internal work RAM", kIwram + 0x201, 0, 0, 0, 0, 1, kIwram + 0x200, 3},
        {"Thumb code in ROM after a DMA broke the burst", rom + 1, 0, 0, 1, 0, 1, rom, 3 + 2 + 4 + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // Places a known word at the aligned target so the refilled pipeline can be compared in
        // either state.
        poke32(c.newPc & ~3u, 0x46C04770);
        reg[3] = c.target;
        busPrefetchCount = c.prefetchCount;
        busPrefetchFrac = c.frac;
        g_dmaBrokeBurst = c.brokeBurst;
        g_dmaBreakSkipOne = c.skipOne;
        setFlagsNZCV(0b0110);
        const int32_t cycles = runArm(kCode, bx(3));
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(armState, c.thumb ? 0 : 1);
        EXPECT_EQ(armNextPC, c.newPc);
        // reg[15] stays one fetch ahead of armNextPC: 2 bytes in Thumb, 4 in ARM.
        EXPECT_EQ(reg[15], c.newPc + (c.thumb ? 2 : 4));
        if (c.thumb) {
            EXPECT_EQ(cpuPrefetch[0], mapReadHalf(c.newPc));
            EXPECT_EQ(cpuPrefetch[1], mapReadHalf(c.newPc + 2));
        } else {
            EXPECT_EQ(cpuPrefetch[0], peek32(c.newPc));
            EXPECT_EQ(cpuPrefetch[1], peek32(c.newPc + 4));
        }
        // Every case leaves the prefetch count, its progress and the DMA burst flag at zero; the
        // skip flag is cleared only when a broken burst was present.
        EXPECT_EQ(busPrefetchCount, 0u);
        EXPECT_EQ(busPrefetchFrac, 0);
        EXPECT_EQ(g_dmaBrokeBurst, 0);
        EXPECT_EQ(g_dmaBreakSkipOne, c.brokeBurst ? 0 : c.skipOne);
        EXPECT_EQ(flagsNZCV(), 0b0110u);
        EXPECT_EQ(armMode, 0x1F);
    }
}

TEST_F(ArmMidStatus, BxPcBranchesToPlusEight) {
    resetMachine();
    // R15 reads as kCode + 8 with bit 0 clear, so BX stays in ARM state, skips the zero word at
    // kCode + 4 and lands on the MOV R5, #1.
    placeArm(kCode, {bx(15), 0, dpImm(MOV, false, 5, 0, 1)});
    startArmAt(kCode);
    EXPECT_EQ(stepArm(), 3);
    EXPECT_EQ(armState, 1);
    EXPECT_EQ(armNextPC, kCode + 8);
    stepArm();
    EXPECT_EQ(reg[5], 1u);
}

} // namespace
