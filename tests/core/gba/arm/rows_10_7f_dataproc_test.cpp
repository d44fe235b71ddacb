// Data processing of rows 0x11-0x3F run one instruction at a time: moves, test/compare, ORR/BIC with register
// operands and every immediate-operand operation, with their flags, R15 handling and cycle costs.
#include <algorithm>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include "cpu_fixture.h"
#include "rows_10_7f_encode.h"
#include "core/gba/arm/arm_rows_10_7f.h"

namespace {
using namespace cpu_test;
using namespace arm_mid_test;

class ArmMidDataProc : public CpuTest {};

constexpr u32 kRomT = kRom + 0x100; // a word-aligned target in the cartridge

// Puts the CPU in IRQ mode with the given SPSR, as an interrupt handler about to return would be.
void enterIrqWithSpsr(u32 spsr) {
    // The mode switch runs first and slot 17 is written after it, so whatever the switch itself
    // leaves in slot 17 (see the System-mode test below) is replaced by the SPSR the test chose.
    CPUSwitchMode(0x12, false);
    reg[17] = spsr;
}

// ---------------------------------------------------------------------------------------------
// Cost of the frame without a write to R15: the fetch term is taken at the next instruction's region.
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, CostWithoutPcWrite) {
    // Each case fixes where the instruction sits and how full the ROM prefetch buffer is. A
    // register-specified shift adds its form's extra cycle on top of immCycles.
    struct Case {
        const char *what;
        u32 address;
        u32 prefetchCount;
        int32_t immCycles; // MOV R0, R1 (and ORR, TST, CMP, #imm alike)
    };
    // The figures match 1 plus the region's entry in kStartWaitSeq32: 1 + 0 for region 3, 1 + 5
    // for regions 2 and 8. 0x02FFFFFC gives 1 because the next fetch at 0x03000000 falls in region
    // 3. A count of 3 gives 1, while a count of 1 still gives 6. A count of 0x100 gives 1 + 7, the
    // kStartWait32[8] entry.
    const Case cases[] = {
        {"internal work RAM", kIwram + 0x10, 0, 1},
        {"external work RAM", kEwram + 0x10, 0, 6},
        {"last word of region 2 is charged at region 3", 0x02FFFFFC, 0, 1},
        {"ROM, empty buffer", kRom + 0x10, 0, 6},
        {"ROM, one halfword ready", kRom + 0x10, 1, 6},
        {"ROM, two halfwords ready", kRom + 0x10, 3, 1},
        {"ROM, next fetch non-sequential", kRom + 0x10, 0x100, 8},
    };
    struct Form {
        u32 opcode;
        int32_t extra;
    };
    // No form writes R15, so the PC advances by one word. The forms built with dpShiftReg are the
    // register-shift ones and carry extra = 1.
    const Form forms[] = {
        {dpShiftImm(MOV, false, 0, 0, 1), 0},
        {dpShiftReg(MOV, false, 0, 0, 1, LSL, 2), 1},
        {dpShiftImm(ORR, true, 0, 3, 1, LSR, 1), 0},
        {dpShiftReg(BIC, false, 0, 3, 1, ROR, 2), 1},
        {dpShiftImm(TST, true, 0, 3, 1), 0},
        {dpShiftReg(CMN, true, 0, 3, 1, ASR, 2), 1},
        {dpImm(ADD, false, 0, 1, 4), 0},
        {dpImm(CMP, true, 0, 1, 4), 0},
        {dpImm(MVN, true, 0, 0, 4, 3), 0},
    };
    // Every form runs at every place, so the trace names both the case and the opcode when a fetch
    // term or a shift surcharge goes wrong.
    for (const auto &c : cases) {
        for (const auto &f : forms) {
            SCOPED_TRACE(::testing::Message() << c.what << ", opcode " << std::hex << f.opcode);
            resetMachine();
            // Applied after the reset, so each case starts from its own buffer fill rather than
            // one left by the previous case.
            busPrefetchCount = c.prefetchCount;
            const int32_t cycles = runArm(c.address, f.opcode);
            EXPECT_EQ(cycles, c.immCycles + f.extra);
            // startArmAt left R15 at address + 4 and one step advances a word. The register-shift
            // forms read PC as + 12 during execution, so this checks that nothing of that remains.
            EXPECT_EQ(reg[15], c.address + 8) << "a register shift puts R15 back to + 8";
            EXPECT_EQ(armNextPC, c.address + 4);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writes to R15 in ARM state: N, S, S at the new PC's region, in that order.
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, PcWriteRefillCost) {
    // brokeBurst and skipOne seed g_dmaBrokeBurst and g_dmaBreakSkipOne. Every case expects both
    // to be cleared after the R15 write.
    struct Case {
        const char *what;
        u32 target;
        u32 prefetchCount;
        u8 brokeBurst, skipOne;
        int32_t cycles; // immediate-shift form; the register-shift form costs one more
    };
    // Worked costs: internal work RAM 3 = 1 + 1 + 1. External work RAM 18 = 3 × (1 + 5). ROM with
    // an empty buffer 20 = (1 + 7) + (1 + 5) + (1 + 5), taking the kStartWait32 and
    // kStartWaitSeq32 entries of regions 2 and 8. Fuller buffers lower the ROM figure, and the set
    // skip flag adds 2 over the plain broken-burst case.
    const Case cases[] = {
        {"to internal work RAM", kIwram + 0x200, 0, 0, 0, 3},
        {"to external work RAM", kEwram + 0x200, 0, 0, 0, 18},
        {"to ROM, empty buffer", kRomT, 0, 0, 0, 20},
        {"to ROM, two halfwords ready", kRomT, 3, 0, 0, 13},
        {"to ROM, one halfword ready", kRomT, 1, 0, 0, 16},
        {"to ROM, four halfwords ready", kRomT, 0x0F, 0, 0, 8},
        {"to ROM after a DMA broke the burst, skip flag set", kRomT, 0, 1, 1, 22},
        {"to ROM after a DMA broke the burst", kRomT, 0, 1, 0, 20},
    };
    // Each handler writes R0 | R1 (R1 = 3 where it reaches the result) or R0 itself to R15.
    struct Form {
        const char *name;
        u32 opcode;
        int32_t extra;
    };
    // ORR with #3, or with R1 = 3, sets the target's two low bits, and BIC with R4 = 0 clears
    // nothing. armNextPC is still expected to equal c.target exactly, so bits 1-0 of the result
    // are dropped in ARM state.
    const Form forms[] = {
        {"MOV PC, R0", dpShiftImm(MOV, false, 15, 0, 0), 0},
        {"MOV PC, R0, LSL R2", dpShiftReg(MOV, false, 15, 0, 0, LSL, 2), 1},
        {"ORR PC, R0, R1", dpShiftImm(ORR, false, 15, 0, 1), 0},
        {"ORR PC, R0, R1, LSL R2", dpShiftReg(ORR, false, 15, 0, 1, LSL, 2), 1},
        {"BIC PC, R0, R4", dpShiftImm(BIC, false, 15, 0, 4), 0},
        {"ADD PC, R0, #0", dpImm(ADD, false, 15, 0, 0), 0},
        {"ORR PC, R0, #3", dpImm(ORR, false, 15, 0, 3), 0},
    };
    for (const auto &c : cases) {
        for (const auto &f : forms) {
            SCOPED_TRACE(::testing::Message() << f.name << " " << c.what);
            resetMachine();
            // R0 holds the target for every form. R2 = 0 makes LSL R2 a zero shift, and R4 = 0
            // makes BIC leave R0 unchanged.
            reg[0] = c.target;
            reg[1] = 3; // low bits of the result are dropped
            reg[2] = 0;
            reg[4] = 0;
            busPrefetchCount = c.prefetchCount;
            g_dmaBrokeBurst = c.brokeBurst;
            g_dmaBreakSkipOne = c.skipOne;
            // N is set before the step and 0b1000 is expected after it. None of these forms has S,
            // so any flag update on a PC write shows up.
            N_FLAG = 1;
            // The instruction always sits in internal work RAM, so the cases differ only in the
            // target's region and the buffer or DMA state.
            const int32_t cycles = runArm(kIwram + 0x10, f.opcode);
            EXPECT_EQ(cycles, c.cycles + f.extra);
            EXPECT_EQ(armNextPC, c.target);
            EXPECT_EQ(reg[15], c.target + 4);
            EXPECT_EQ(armState, 1);
            // After the refill the two prefetch slots hold the words at target and target + 4,
            // read back through mapReadWord.
            EXPECT_EQ(cpuPrefetch[0], peek32(c.target));
            EXPECT_EQ(cpuPrefetch[1], peek32(c.target + 4));
            EXPECT_EQ(g_dmaBrokeBurst, 0);
            EXPECT_EQ(g_dmaBreakSkipOne, 0);
            EXPECT_EQ(flagsNZCV(), 0b1000u) << "no form without S touches the flags";
        }
    }
}

// The immediate-shift and immediate forms read R15 as a + 8. A register-specified shift reads it
// as a + 12 for Rn and Rm. Either way R15 itself is back at a + 8 afterwards.
TEST_F(ArmMidDataProc, PcAsOperand) {
    const u32 a = kIwram + 0x10;
    struct Case {
        const char *what;
        u32 opcode;
        u32 r2;
        u32 expect;
    };
    // With a = 0x03000010, a + 8 = 0x03000018, so AND #0xFF gives 0x18. SUB #8 gives back the
    // instruction's own address, a.
    const Case cases[] = {
        {"MOV R0, PC", dpShiftImm(MOV, false, 0, 0, 15), 0, a + 8},
        {"MOV R0, PC, LSL R2", dpShiftReg(MOV, false, 0, 0, 15, LSL, 2), 0, a + 12},
        // a + 12 = 0x0300001C: the amount is its low byte, 28.
        {"MOV R0, R2, LSL PC", dpShiftReg(MOV, false, 0, 0, 2, LSL, 15), 1, 1u << 28},
        {"ORR R0, PC, R2", dpShiftImm(ORR, false, 0, 15, 2), 0, a + 8},
        {"ORR R0, PC, R2, LSL R2", dpShiftReg(ORR, false, 0, 15, 2, LSL, 2), 0, a + 12},
        {"AND R0, PC, #0xFF", dpImm(AND, false, 0, 15, 0xFF), 0, (a + 8) & 0xFF},
        {"ADD R0, PC, #0", dpImm(ADD, false, 0, 15, 0), 0, a + 8},
        {"SUB R0, PC, #8", dpImm(SUB, false, 0, 15, 8), 0, a},
        {"MVN R0, PC", dpShiftImm(MVN, false, 0, 0, 15), 0, ~(a + 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[2] = c.r2;
        runArm(a, c.opcode);
        EXPECT_EQ(reg[0], c.expect);
        EXPECT_EQ(reg[15], a + 8);
    }
}

// R0 = 0x03000203 with a zero shift: the jump drops bits 1-0 to reach 0x03000200. R15 must be that
// + 4, as for immediate-shift forms, even though this form read PC as + 12 during the instruction.
TEST_F(ArmMidDataProc, RegisterShiftWritingPcLeavesNoTraceOfThePlusFour) {
    resetMachine();
    reg[0] = kIwram + 0x203; // low bits dropped
    reg[2] = 0;
    runArm(kIwram + 0x10, dpShiftReg(MOV, false, 15, 0, 0, LSL, 2));
    EXPECT_EQ(armNextPC, kIwram + 0x200);
    EXPECT_EQ(reg[15], kIwram + 0x204);
}

// ---------------------------------------------------------------------------------------------
// MOV, MVN, MOVS, MVNS with register operands
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, MovesThroughTheShifter) {
    // r0-r2 seed the registers. nzcvIn and nzcvOut pack the flags as flagsNZCV does: N in bit 3
    // down to V in bit 0.
    struct Case {
        const char *what;
        u32 opcode;
        u32 r0, r1, r2;
        u32 nzcvIn;
        u32 result;
        u32 nzcvOut;
    };
    // LSR #0 of 0x80000001 shifts by 32: the result is 0, C takes old bit 31 = 1, giving Z and C
    // (0b0110). RRX of 2 with C = 1 gives 0x80000001, with C taking old bit 0 = 0. ROR by R2 = 36
    // uses 36 & 31 = 4, so 0x0F becomes 0xF0000000 with C = 1.
    const Case cases[] = {
        {"MOV R0, R0 changes nothing", dpShiftImm(MOV, false, 0, 0, 0), 0x1234, 0, 0, 0b1011, 0x1234, 0b1011},
        {"MOVS R0, R1 keeps C and V", dpShiftImm(MOV, true, 0, 0, 1), 0, 0x80000000, 0, 0b0011, 0x80000000,
         0b1011},
        {"MOVS LSR #0 is LSR #32", dpShiftImm(MOV, true, 0, 0, 1, LSR, 0), 0, 0x80000001, 0, 0b1000, 0,
         0b0110},
        {"MOVS ASR #0 of a negative value", dpShiftImm(MOV, true, 0, 0, 1, ASR, 0), 0, 0x80000000, 0, 0,
         0xFFFFFFFF, 0b1010},
        {"MOVS ASR #0 of a positive value", dpShiftImm(MOV, true, 0, 0, 1, ASR, 0), 0, 0x7FFFFFFF, 0, 0b0010,
         0, 0b0100},
        {"MOVS RRX", dpShiftImm(MOV, true, 0, 0, 1, ROR, 0), 0, 2, 0, 0b0010, 0x80000001, 0b1000},
        {"MVN LSR #0 is all ones", dpShiftImm(MVN, false, 0, 0, 1, LSR, 0), 0, 0x12345678, 0, 0, 0xFFFFFFFF,
         0},
        {"MVNS R0, R0 of all ones: C kept", dpShiftImm(MVN, true, 0, 0, 0), 0xFFFFFFFF, 0, 0, 0b1010, 0,
         0b0110},
        {"MVNS keeps the shifter's carry", dpShiftImm(MVN, true, 0, 0, 1, LSR, 1), 0, 3, 0, 0, 0xFFFFFFFE,
         0b1010},
        {"MOV LSL R2 = 0x100 is a shift by 0", dpShiftReg(MOV, false, 0, 0, 1, LSL, 2), 0, 0x55, 0x100, 0,
         0x55, 0},
        {"MOVS LSL R2 = 32 takes C from bit 0", dpShiftReg(MOV, true, 0, 0, 1, LSL, 2), 0, 3, 32, 0, 0,
         0b0110},
        {"MOVS LSL R2 = 33 clears C", dpShiftReg(MOV, true, 0, 0, 1, LSL, 2), 0, 3, 33, 0b0010, 0, 0b0100},
        {"MOVS ROR R2 = 32 passes Rm, C = bit 31", dpShiftReg(MOV, true, 0, 0, 1, ROR, 2), 0, 0x80000000, 32,
         0, 0x80000000, 0b1010},
        {"MOVS ROR R2 = 36 is ROR 4", dpShiftReg(MOV, true, 0, 0, 1, ROR, 2), 0, 0x0F, 36, 0, 0xF0000000,
         0b1010},
        {"MOVS ROR R2 = 0 keeps C", dpShiftReg(MOV, true, 0, 0, 1, ROR, 2), 0, 1, 0, 0b0011, 1, 0b0011},
        {"column 8: MOV R0, R1, LSL #1", dpShiftImm(MOV, false, 0, 0, 1, LSL, 1), 0, 0x40000001, 0, 0,
         0x80000002, 0},
        {"Rn is ignored", dpShiftImm(MOV, false, 0, 7, 1), 0, 9, 0, 0, 9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[0] = c.r0;
        reg[1] = c.r1;
        reg[2] = c.r2;
        // R7 holds a marker because the "Rn is ignored" case names R7 as Rn; using it would change
        // that case's result.
        reg[7] = 0xDEAD;
        setFlagsNZCV(c.nzcvIn);
        runArm(kIwram, c.opcode);
        EXPECT_EQ(reg[0], c.result);
        EXPECT_EQ(flagsNZCV(), c.nzcvOut);
    }
}

// ---------------------------------------------------------------------------------------------
// S forms writing R15: exception returns through the SPSR
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, ExceptionReturnToThumb) {
    // lrOffset puts a value above the target into LR: bit 0 for the MOV and ORR forms, 5 for SUBS
    // #4. frac seeds busPrefetchFrac, and fracAfter is its expected value after the return.
    struct Case {
        const char *what;
        u32 opcode;
        u32 target;
        u32 lrOffset; // LR = target + this
        int32_t frac;
        int32_t cycles;
        int32_t fracAfter;
    };
    const u32 movs = dpShiftImm(MOV, true, 15, 0, 14);
    // Thumb refills use the 16-bit tables. ROM 11 = (1 + 4) + (1 + 2) + (1 + 2), from
    // kStartWait[8] and kStartWaitSeq[8]. External work RAM 9 = 3 × (1 + 2), and internal work RAM
    // 3. The register-shift form adds 1, giving 12. With busPrefetchFrac = 5 the ROM figure drops
    // to 9 and the fraction is left at 2.
    const Case cases[] = {
        {"MOVS PC, LR to ROM", movs, kRomT, 1, 0, 11, 0},
        {"MOVS PC, LR to ROM, prefetch progress", movs, kRomT, 1, 5, 9, 2},
        {"MOVS PC, LR, LSL R2 to ROM", dpShiftReg(MOV, true, 15, 0, 14, LSL, 2), kRomT, 1, 0, 12, 0},
        {"ORRS PC, LR, R2 to ROM", dpShiftImm(ORR, true, 15, 14, 2), kRomT, 1, 0, 11, 0},
        {"ORRS PC, LR, R2 to ROM, prefetch progress", dpShiftImm(ORR, true, 15, 14, 2), kRomT, 1, 5, 9, 2},
        {"SUBS PC, LR, #4 to ROM", dpImm(SUB, true, 15, 14, 4), kRomT, 5, 0, 11, 0},
        {"MOVS PC, LR to external work RAM", movs, kEwram + 0x100, 1, 0, 9, 0},
        {"MOVS PC, LR to internal work RAM", movs, kIwram + 0x100, 1, 0, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // poke32 stores little-endian, so the halfword at target is 0x4770 and the one at target +
        // 2 is 0x46C0, the order the prefetch checks expect.
        poke32(c.target, 0x46C04770);
        enterIrqWithSpsr(0x3F | 0xA0000000 | 0x80); // System, Thumb, N and C set, IRQs off
        reg[14] = c.target + c.lrOffset;            // bit 0 is dropped in Thumb state
        reg[2] = 0;
        // Set right before the step so the handler sees exactly the fraction the case names.
        busPrefetchFrac = c.frac;
        const int32_t cycles = runArm(kIwram + 0x10, c.opcode);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(busPrefetchFrac, c.fracAfter);
        EXPECT_EQ(armState, 0);
        EXPECT_EQ(armMode, 0x1F);
        EXPECT_EQ(armIrqEnable, 0);
        EXPECT_EQ(flagsNZCV(), 0b1010u) << "the flags come from the SPSR, not from the result";
        EXPECT_EQ(armNextPC, c.target);
        // In Thumb state R15 runs 2 ahead of armNextPC between steps, matching startThumbAt.
        EXPECT_EQ(reg[15], c.target + 2);
        EXPECT_EQ(cpuPrefetch[0], 0x4770u);
        EXPECT_EQ(cpuPrefetch[1], 0x46C0u);
    }
}

// Every form must land in ARM state at kRomT, in mode 0x13 with IRQs on and flags 0b0101. The ROM
// refill costs 20, or 21 for the register shift.
TEST_F(ArmMidDataProc, ExceptionReturnToArm) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 lr;
        u32 r0;
        int32_t cycles;
    };
    // BICS clears R0 = 3 from LR = kRomT + 3. MVNS inverts R0 = ~kRomT back to kRomT. RSCS with C
    // clear computes 0 - ~kRomT - 1 = (kRomT + 1) - 1 = kRomT. LSR R0 with R0 = 0 passes LR
    // unchanged. The + 2 on LR in MOVS and ORRS checks that bit 1 is dropped in ARM state.
    const Case cases[] = {
        {"MOVS PC, LR", dpShiftImm(MOV, true, 15, 0, 14), kRomT + 2, 0, 20},
        {"MVNS PC, R0", dpShiftImm(MVN, true, 15, 0, 0), 0, ~kRomT, 20},
        {"ORRS PC, R0, LR", dpShiftImm(ORR, true, 15, 0, 14), kRomT + 2, 0, 20},
        {"BICS PC, LR, R0", dpShiftImm(BIC, true, 15, 14, 0), kRomT + 3, 3, 20},
        {"MOVS PC, LR, LSR R0", dpShiftReg(MOV, true, 15, 0, 14, LSR, 0), kRomT, 0, 21},
        {"ADDS PC, LR, #0", dpImm(ADD, true, 15, 14, 0), kRomT, 0, 20},
        {"RSCS PC, R0, #0 with C clear", dpImm(RSC, true, 15, 0, 0), 0, ~kRomT, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // Reset left System mode with all flags clear, so the SPSR is the only source of Z, V,
        // mode 0x13 and IRQ enable afterwards.
        enterIrqWithSpsr(0x50000013); // Supervisor, Z and V, IRQs on
        reg[14] = c.lr;
        reg[0] = c.r0;
        const int32_t cycles = runArm(kIwram + 0x10, c.opcode);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armMode, 0x13);
        EXPECT_EQ(armIrqEnable, 1);
        EXPECT_EQ(flagsNZCV(), 0b0101u);
        EXPECT_EQ(armNextPC, kRomT);
        EXPECT_EQ(reg[15], kRomT + 4);
    }
}

TEST_F(ArmMidDataProc, ExceptionReturnFromSystemModeUsesSlot17) {
    // System mode has no SPSR: slot 17 holds what the last switch left there, and the handler passes its mode
    // field on unchecked. Leaving System mode keeps the live flags.
    resetMachine();
    // 0x10 is a mode field with no flag bits. The return lands in mode 0x10, and N stays set
    // rather than being cleared from slot 17.
    reg[17] = 0x00000010;
    setFlagsNZCV(0b1000);
    reg[14] = kIwram + 0x100;
    runArm(kIwram + 0x10, dpShiftImm(MOV, true, 15, 0, 14));
    EXPECT_EQ(armMode, 0x10);
    EXPECT_EQ(flagsNZCV(), 0b1000u);
    EXPECT_EQ(armNextPC, kIwram + 0x100);
}

// No resetMachine here: the single case relies on SetUp's reset. armMode takes 0x14, but state
// stays ARM and the flags stay 0b1000 rather than taking the SPSR's C bit. 0x03000203 is masked to
// 0x03000200 and costs 3, like any internal work RAM refill.
TEST_F(ArmMidDataProc, ExceptionReturnToAnUnsupportedModeStillJumps) {
    // An SPSR naming no mode is handed on unchecked; the mode switch reports it, keeps the current status
    // word, and the jump is taken in the state that leaves.
    enterIrqWithSpsr(0x20000014);
    setFlagsNZCV(0b1000);
    reg[14] = kIwram + 0x203;
    const int32_t cycles = runArm(kIwram + 0x10, dpShiftImm(MOV, true, 15, 0, 14));
    EXPECT_EQ(armMode, 0x14);
    EXPECT_EQ(armState, 1);
    EXPECT_EQ(flagsNZCV(), 0b1000u);
    EXPECT_EQ(armNextPC, kIwram + 0x200);
    EXPECT_EQ(cycles, 3);
}

// ---------------------------------------------------------------------------------------------
// Logical operations with an immediate operand
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, RotatedImmediateCarry) {
    // imm8 and rot are the raw encoding fields: the operand is imm8 rotated right by 2 × rot, so
    // rot 1 means ROR 2 and rot 5 means ROR 10.
    struct Case {
        const char *what;
        u32 imm8, rot;
        u32 carryIn;
        u32 value;
        u32 carryOut;
    };
    // 0xFF ROR 10 = 0x3FC00000, whose bits sit at 22-29, so bit 31, and with it C, stays 0. rot 15
    // is ROR 30, turning 0xFF into 0x3FC. With rot 0 nothing rotates and C keeps carryIn.
    const Case cases[] = {
        {"0x02 ROR 2 = 0x80000000", 0x02, 1, 0, 0x80000000, 1},
        {"0x80 ROR 8 = 0x80000000", 0x80, 4, 0, 0x80000000, 1},
        {"0 with a rotation clears C", 0x00, 1, 1, 0, 0},
        {"rot 4 without bit 31", 0x40, 4, 1, 0x40000000, 0},
        {"rot 5 can never set C", 0xFF, 5, 1, 0x3FC00000, 0},
        {"rot 15", 0xFF, 15, 1, 0x000003FC, 0},
        {"rot 0 keeps C set", 0xFF, 0, 1, 0xFF, 1},
        {"rot 0 keeps C clear", 0x80, 0, 0, 0x80, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // MOVS and TST against all ones see the same operand and carry; V is never touched.
        for (u32 opcode : {dpImm(MOV, true, 0, 0, c.imm8, c.rot), dpImm(TST, true, 0, 1, c.imm8, c.rot)}) {
            reg[0] = 0xDEAD;
            reg[1] = 0xFFFFFFFF;
            // V is set to 1 before each run, and the expected flags keep it, since these logical
            // forms leave V alone.
            setFlagsNZCV((c.carryIn << 1) | 1);
            runArm(kIwram, opcode);
            // The loop variable holds only the opcode, so the MOV pass is recognised by encoding
            // the MOV form again.
            if (opcode == dpImm(MOV, true, 0, 0, c.imm8, c.rot)) {
                EXPECT_EQ(reg[0], c.value);
            } else {
                EXPECT_EQ(reg[0], 0xDEADu) << "TST writes no register";
            }
            // The expected flags are computed, not listed: N is bit 31 of value, Z is whether
            // value is zero, C is carryOut, and V is 1. TST against 0xFFFFFFFF ANDs to the operand
            // itself, so one formula fits both opcodes.
            EXPECT_EQ(flagsNZCV(), ((c.value >> 31) << 3) | (u32(c.value == 0) << 2) | (c.carryOut << 1) | 1);
        }
    }
}

// Every case starts from flags 0b0011, so forms without S, and S forms that keep C or V, show
// those bits unchanged.
TEST_F(ArmMidDataProc, LogicalImmediateOperations) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 result; // R0 afterwards (R0 starts at 0xDEAD, R1 = 0xF0F0)
        u32 nzcvOut;
    };
    const u32 r1 = 0xF0F0;
    // BICS with Rn = R2 = 0xF00 and 0xF0 rot 14 (ROR 28 = 0xF00) gives 0, with C from bit 31 of
    // the operand = 0, so 0b0011 becomes 0b0101. ORRS 0x0F rot 4 (ROR 8 = 0x0F000000) clears C the
    // same way. EORS 0x02 rot 1 is 0x80000000, whose bit 31 sets both N and C.
    const Case cases[] = {
        {"AND", dpImm(AND, false, 0, 1, 0xFF), 0xF0, 0b0011},
        {"ANDS to zero", dpImm(AND, true, 0, 1, 0x0F), 0, 0b0111},
        {"EOR", dpImm(EOR, false, 0, 1, 0xFF), 0xF00F, 0b0011},
        {"EORS with bit 31", dpImm(EOR, true, 0, 1, 0x02, 1), 0x8000F0F0, 0b1011},
        {"ORR", dpImm(ORR, false, 0, 1, 0x0F), 0xF0FF, 0b0011},
        {"ORRS", dpImm(ORR, true, 0, 1, 0x0F, 4), 0x0F00F0F0, 0b0001},
        {"BIC", dpImm(BIC, false, 0, 1, 0xF0), 0xF000, 0b0011},
        {"BICS to zero", dpImm(BIC, true, 0, 2, 0xF0, 14), 0, 0b0101},
        {"MOV ignores Rn", dpImm(MOV, false, 0, 9, 0x3F, 2), 0xF0000003, 0b0011},
        {"MOVS #0", dpImm(MOV, true, 0, 0, 0), 0, 0b0111},
        {"MVN", dpImm(MVN, false, 0, 0, 0), 0xFFFFFFFF, 0b0011},
        {"MVNS #0 is never zero", dpImm(MVN, true, 0, 0, 0), 0xFFFFFFFF, 0b1011},
        {"TST leaves R0", dpImm(TST, true, 0, 1, 0x0F), 0xDEAD, 0b0111},
        {"TST Rd field 3 is as Rd field 0", dpImm(TST, true, 3, 1, 0xF0), 0xDEAD, 0b0011},
        {"TEQ unequal", dpImm(TEQ, true, 0, 1, 0xF0, 0), 0xDEAD, 0b0011},
        {"TEQ to zero", dpImm(TEQ, true, 0, 2, 0xF0, 14), 0xDEAD, 0b0101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[0] = 0xDEAD;
        reg[1] = r1;
        reg[2] = 0xF00;
        reg[3] = 0x5555;
        setFlagsNZCV(0b0011);
        runArm(kIwram, c.opcode);
        EXPECT_EQ(reg[0], c.result);
        // R3 must stay 0x5555, including for the TST whose Rd field is 3.
        EXPECT_EQ(reg[3], 0x5555u);
        EXPECT_EQ(flagsNZCV(), c.nzcvOut);
    }
}

// ---------------------------------------------------------------------------------------------
// Arithmetic with an immediate operand: flags always from the arithmetic, carry-in read once
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, ArithmeticImmediateFlags) {
    // rn seeds R1, used as Rn. The result goes to R0 except for CMP and CMN. Each case is expected
    // to cost 1 from internal work RAM.
    struct Case {
        const char *what;
        Op op;
        bool s;
        u32 rn;
        u32 imm8, rot;
        u32 carryIn;
        u32 result;
        u32 nzcv; // after; for forms without S the flags stay at carryIn << 1
    };
    // Subtractions set C when nothing is borrowed: 0 - 0 gives C = 1, 0 - 1 gives C = 0. SBC
    // subtracts a further 1 - C, so SBCS 5 - 5 with C = 0 gives 0xFFFFFFFF. RSC computes imm - Rn
    // - (1 - C), so 0x10 - 1 - 0 = 0x0F. SUB computes 0 - (0x01 ROR 8 = 0x01000000) = 0xFF000000.
    const Case cases[] = {
        {"SUBS 0 - 0", SUB, true, 0, 0, 0, 0, 0, 0b0110},
        {"SUBS 7 - 0", SUB, true, 7, 0, 0, 0, 7, 0b0010},
        {"CMP 0 - 1", CMP, true, 0, 1, 0, 1, 0xFFFFFFFF, 0b1000},
        {"CMP 0x80000000 - 1", CMP, true, 0x80000000, 1, 0, 0, 0x7FFFFFFF, 0b0011},
        {"ADDS 0xFFFFFFFF + 1", ADD, true, 0xFFFFFFFF, 1, 0, 0, 0, 0b0110},
        {"CMN 0xFFFFFFFF + 1", CMN, true, 0xFFFFFFFF, 1, 0, 0, 0, 0b0110},
        {"ADDS 0x7FFFFFFF + 1", ADD, true, 0x7FFFFFFF, 1, 0, 0, 0x80000000, 0b1001},
        {"ADDS with bit 31 from the rotation: C from the sum", ADD, true, 0, 0x02, 1, 0, 0x80000000, 0b1000},
        {"ADCS carry from the carry-in alone", ADC, true, 0xFFFFFFFF, 0, 0, 1, 0, 0b0110},
        {"ADCS overflow from the carry-in", ADC, true, 0x7FFFFFFF, 0, 0, 1, 0x80000000, 0b1001},
        {"SBCS equal, C = 1", SBC, true, 5, 5, 0, 1, 0, 0b0110},
        {"SBCS equal, C = 0", SBC, true, 5, 5, 0, 0, 0xFFFFFFFF, 0b1000},
        {"SBCS 0x80000000 - 0, C = 0", SBC, true, 0x80000000, 0, 0, 0, 0x7FFFFFFF, 0b0011},
        {"RSBS 0 - 0x80000000", RSB, true, 0x80000000, 0, 0, 0, 0x80000000, 0b1001},
        {"RSBS 0 - 1", RSB, true, 1, 0, 0, 1, 0xFFFFFFFF, 0b1000},
        {"RSCS 0 - 0, C = 1", RSC, true, 0, 0, 0, 1, 0, 0b0110},
        {"RSCS 0 - 0, C = 0", RSC, true, 0, 0, 0, 0, 0xFFFFFFFF, 0b1000},
        {"ADC without S", ADC, false, 0x10, 1, 0, 1, 0x12, 0b0010},
        {"SBC without S", SBC, false, 0x10, 1, 0, 0, 0x0E, 0b0000},
        {"RSC without S", RSC, false, 1, 0x10, 0, 1, 0x0F, 0b0010},
        {"SUB with a rotated immediate", SUB, false, 0, 0x01, 4, 0, 0xFF000000, 0b0000},
        {"RSB", RSB, false, 0x10, 0x11, 0, 0, 1, 0b0000},
        {"ADD", ADD, false, 0xFFFFFFFF, 2, 0, 1, 1, 0b0010},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        const bool compare = c.op == CMP || c.op == CMN;
        reg[0] = 0xDEAD;
        reg[1] = c.rn;
        // Only C is seeded; N, Z and V start clear, so forms without S must end with just that C.
        setFlagsNZCV(c.carryIn << 1);
        const int32_t cycles = runArm(kIwram, dpImm(c.op, c.s, 0, 1, c.imm8, c.rot));
        EXPECT_EQ(reg[0], compare ? 0xDEADu : c.result);
        EXPECT_EQ(flagsNZCV(), c.nzcv);
        EXPECT_EQ(cycles, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// TST, TEQ, CMP, CMN with register operands
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, CompareRegisterFlags) {
    struct Case {
        const char *what;
        u32 opcode;
        u32 r1, r2, r3;
        u32 nzcvIn;
        u32 nzcvOut;
    };
    // CMP equal from N and V set gives 0b0110: a zero result sets Z, no borrow sets C, and N and V
    // clear. CMN computes 0xFFFFFFFF + (1 LSL 1 = 2) = 1 with a carry, giving 0b0010. ROR 64 has
    // 64 & 31 = 0 but a nonzero amount, so it acts as ROR 32 and takes C from bit 31 of 0x7FFFFFFF
    // = 0. ROR 33 of 3 gives 0x80000001 with C = 1.
    const Case cases[] = {
        {"CMP equal", dpShiftImm(CMP, true, 0, 1, 2), 7, 7, 0, 0b1001, 0b0110},
        {"CMP 0x80000000 - 1", dpShiftImm(CMP, true, 0, 1, 2), 0x80000000, 1, 0, 0, 0b0011},
        {"CMP 0 - 1", dpShiftImm(CMP, true, 0, 1, 2), 0, 1, 0, 0b0010, 0b1000},
        {"CMN 0xFFFFFFFF + 1", dpShiftImm(CMN, true, 0, 1, 2), 0xFFFFFFFF, 1, 0, 0, 0b0110},
        {"CMN 0x7FFFFFFF + 1", dpShiftImm(CMN, true, 0, 1, 2), 0x7FFFFFFF, 1, 0, 0, 0b1001},
        // R2 LSR #1 shifts out a 1, but 0 - 2 borrows: C comes from the subtraction.
        {"CMP takes no carry from the shifter", dpShiftImm(CMP, true, 0, 1, 2, LSR, 1), 0, 5, 0, 0, 0b1000},
        {"CMN by register amount", dpShiftReg(CMN, true, 0, 1, 2, LSL, 3), 0xFFFFFFFF, 1, 1, 0, 0b0010},
        {"TST LSL #0 keeps C", dpShiftImm(TST, true, 0, 1, 2), 0xFFFFFFFF, 0x8000, 0, 0b0011, 0b0011},
        {"TST LSR #0 tests against 0", dpShiftImm(TST, true, 0, 1, 2, LSR, 0), 0xFFFFFFFF, 0x80000000, 0,
         0b0001, 0b0111},
        {"TST RRX", dpShiftImm(TST, true, 0, 1, 2, ROR, 0), 0xFFFFFFFF, 1, 0, 0b0010, 0b1010},
        {"TST amount 0 keeps C", dpShiftReg(TST, true, 0, 1, 2, LSR, 3), 0xFFFFFFFF, 1, 0, 0b0010, 0b0010},
        {"TST amount 0x100 keeps C", dpShiftReg(TST, true, 0, 1, 2, LSR, 3), 0xFFFFFFFF, 1, 0x100, 0b0010,
         0b0010},
        {"TST LSL 32: C = bit 0", dpShiftReg(TST, true, 0, 1, 2, LSL, 3), 0xFFFFFFFF, 1, 32, 0, 0b0110},
        {"TST LSR 32: C = bit 31", dpShiftReg(TST, true, 0, 1, 2, LSR, 3), 0xFFFFFFFF, 0x80000000, 32, 0,
         0b0110},
        {"TST ASR 40: copies of bit 31", dpShiftReg(TST, true, 0, 1, 2, ASR, 3), 0xFFFFFFFF, 0x80000000, 40,
         0, 0b1010},
        {"TST ROR 32: C = bit 31", dpShiftReg(TST, true, 0, 1, 2, ROR, 3), 0xFFFFFFFF, 0x80000000, 32, 0,
         0b1010},
        {"TST ROR 33 is ROR 1", dpShiftReg(TST, true, 0, 1, 2, ROR, 3), 0xFFFFFFFF, 3, 33, 0, 0b1010},
        {"TST ROR 64 is ROR 32", dpShiftReg(TST, true, 0, 1, 2, ROR, 3), 0xFFFFFFFF, 0x7FFFFFFF, 64, 0b0010,
         0b0000},
        {"TEQ keeps V", dpShiftImm(TEQ, true, 0, 1, 2), 0xF0, 0xF0, 0, 0b0001, 0b0101},
        {"Rd field 4 makes no difference", dpShiftImm(CMP, true, 4, 1, 2), 3, 3, 0, 0, 0b0110},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        // The Rd fields 0 and 4 appear in these cases, so R0 and R4 carry markers that the
        // compares must leave alone.
        reg[0] = 0xDEAD;
        reg[4] = 0xBEEF;
        reg[1] = c.r1;
        reg[2] = c.r2;
        reg[3] = c.r3;
        setFlagsNZCV(c.nzcvIn);
        runArm(kIwram, c.opcode);
        EXPECT_EQ(flagsNZCV(), c.nzcvOut);
        EXPECT_EQ(reg[0], 0xDEADu);
        EXPECT_EQ(reg[4], 0xBEEFu);
        // R15 at kIwram + 8 shows that the register-shift forms also restore the + 8 view.
        EXPECT_EQ(reg[15], kIwram + 8);
    }
}

// An Rd field of 15 on a test or compare never branches: the next instruction runs. In a privileged mode the
// SPSR becomes the CPSR (a mode switch that banks registers, flags from the SPSR); in User and System mode
// the flags are the operation's own. The cost is the plain one either way.
TEST_F(ArmMidDataProc, CompareWithRdFifteenRestoresStatus) {
    // The switch happens before the stack marker is written, so reg[13] holds the starting mode's
    // own R13. A real mode change must bank it out.
    struct Case {
        const char *what;
        u32 opcode;
        u32 address;
        int32_t mode; // mode before; 0x12 runs with the SPSR below
        u32 spsr;
        int32_t cycles;
        int32_t modeAfter;
        u32 nzcv; // R1 = R2 = 0, flags 0b1001 before
    };
    const u32 tstImm = dpImm(TST, true, 15, 1, 1);
    const u32 cmpImm = dpImm(CMP, true, 15, 1, 1);
    const u32 tstReg = dpShiftImm(TST, true, 15, 1, 1);
    const u32 cmpReg = dpShiftImm(CMP, true, 15, 1, 2);
    const u32 teqShift = dpShiftReg(TEQ, true, 15, 1, 1, LSL, 2);
    const u32 cmnShift = dpShiftReg(CMN, true, 15, 1, 1, LSL, 2);
    // TST #imm from IRQ takes Z and C from 0x6000001F (0b0110), whatever the AND gave. In System
    // mode TST R1, R1 with R1 = 0 sets Z and keeps C = 0 and V = 1 (0b0101), while CMP 0 - 1 gives
    // N and a borrow (0b1000). The costs are 1 in internal work RAM, 6 in external work RAM, 2 for
    // a register shift in internal work RAM, and 7 for a register shift in ROM.
    const Case cases[] = {
        {"TST #imm, IRQ to System", tstImm, kIwram + 0x10, 0x12, 0x6000001F, 1, 0x1F, 0b0110},
        {"CMP #imm, IRQ to Supervisor", cmpImm, kEwram + 0x10, 0x12, 0x80000013, 6, 0x13, 0b1000},
        {"CMP Rm, IRQ to System, flags from the SPSR", cmpReg, kIwram + 0x10, 0x12, 0x0000001F, 1, 0x1F,
         0b0000},
        {"TEQ Rm, LSL Rs, IRQ to User", teqShift, kIwram + 0x10, 0x12, 0xF0000010, 2, 0x10, 0b1111},
        {"CMN Rm, LSL Rs, ROM, IRQ to System", cmnShift, kRom + 0x10, 0x12, 0x1000001F, 7, 0x1F, 0b0001},
        {"TST Rm in System mode sets the flags only", tstReg, kIwram + 0x10, 0x1F, 0, 1, 0x1F, 0b0101},
        {"CMP #imm in System mode sets the flags only", cmpImm, kEwram + 0x10, 0x1F, 0, 6, 0x1F, 0b1000},
        {"CMN Rm, LSL Rs in User mode", cmnShift, kIwram + 0x10, 0x10, 0, 2, 0x10, 0b0100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        CPUSwitchMode(c.mode, false);
        reg[13] = 0x1300 + u32(c.mode); // the current mode's own R13
        // Only the IRQ cases load an SPSR; the User and System runs leave slot 17 untouched here.
        if (c.mode == 0x12) reg[17] = c.spsr;
        reg[1] = 0;
        reg[2] = 0;
        setFlagsNZCV(0b1001);
        // MOV R5, #1; MOV R6, #1 follow the compare.
        placeArm(c.address, {c.opcode, dpImm(MOV, false, 5, 0, 1), dpImm(MOV, false, 6, 0, 1)});
        startArmAt(c.address);
        const int32_t cycles = stepArm();
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(flagsNZCV(), c.nzcv);
        EXPECT_EQ(armMode, c.modeAfter);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armNextPC, c.address + 4);
        EXPECT_EQ(reg[15], c.address + 8);
        if (c.modeAfter != c.mode) {
            EXPECT_NE(reg[13], 0x1300 + u32(c.mode)) << "the new mode's R13 is banked in";
        }
        // The second step runs the instruction at address + 4. R6 staying 0 shows that only one
        // further instruction ran.
        stepArm();
        EXPECT_EQ(reg[5], 1u) << "the instruction at + 4 runs";
        EXPECT_EQ(reg[6], 0u);
    }
}

// A restored T bit leaves ARM state; the pipeline then holds the halfwords that follow, not ARM words.
TEST_F(ArmMidDataProc, CompareWithRdFifteenRestoresThumbState) {
    // An immediate-shift TEQ and a register-shift TEQ each restore SPSR 0x3F, System mode with the
    // T bit.
    for (const u32 opcode : {dpShiftImm(TEQ, true, 15, 1, 1), dpShiftReg(TEQ, true, 15, 1, 1, LSL, 2)}) {
        SCOPED_TRACE(::testing::Message() << std::hex << opcode);
        resetMachine();
        enterIrqWithSpsr(0x3F);
        // Little-endian storage puts 0x2206 at kIwram + 4 and 0x2205 at kIwram + 6, the order the
        // prefetch checks expect.
        placeArm(kIwram, {opcode, 0x22052206}); // Thumb MOV R2, #6 then MOV R2, #5
        startArmAt(kIwram);
        stepArm();
        EXPECT_EQ(armState, 0);
        EXPECT_EQ(armMode, 0x1F);
        // armNextPC stays one ARM word past the compare, while R15 gets the Thumb spacing of + 2.
        EXPECT_EQ(armNextPC, kIwram + 4);
        EXPECT_EQ(reg[15], kIwram + 6);
        EXPECT_EQ(cpuPrefetch[0], 0x2206u);
        EXPECT_EQ(cpuPrefetch[1], 0x2205u);
    }
}

// ---------------------------------------------------------------------------------------------
// ORR and BIC with register operands
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, OrrBicResultsAndCosts) {
    // romCycles is the cost from kRom + 0x10: 6 = 1 + 5 for the sequential ROM fetch, and 7 for
    // register-specified shifts.
    struct Case {
        const char *what;
        u32 opcode;
        u32 r0, r1, r2;
        u32 nzcvIn;
        u32 r3;
        u32 nzcvOut;
        int32_t romCycles;
    };
    // BICS RRX with R1 = 3 and C = 1 builds 0x80000001 with C = 1 out, and 0xFFFFFFFF &
    // ~0x80000001 = 0x7FFFFFFE, so the flags stay 0b0010. ORRS ROR R2 = 0x120 uses only the low
    // byte, 0x20 = 32, so R1 passes unchanged and C takes its bit 31. Column 8: 0xFF & ~(1 LSL 1)
    // = 0xFD.
    const Case cases[] = {
        {"ORR R3, R0, R1", dpShiftImm(ORR, false, 3, 0, 1), 0xF0, 0x0F, 0, 0b1111, 0xFF, 0b1111, 6},
        {"ORR R3, R0, R1, LSL R2", dpShiftReg(ORR, false, 3, 0, 1, LSL, 2), 0xF0, 0x0F, 4, 0, 0xF0, 0, 7},
        {"BICS to zero keeps C and V", dpShiftImm(BIC, true, 3, 0, 1), 0xF0, 0xFF, 0, 0b0011, 0, 0b0111, 6},
        {"BICS RRX: the inversion follows the shift", dpShiftImm(BIC, true, 3, 0, 1, ROR, 0), 0xFFFFFFFF, 3,
         0, 0b0010, 0x7FFFFFFE, 0b0010, 6},
        {"ORRS LSL R2 = 32", dpShiftReg(ORR, true, 3, 0, 1, LSL, 2), 0, 1, 32, 0, 0, 0b0110, 7},
        {"ORRS LSL R2 = 33", dpShiftReg(ORR, true, 3, 0, 1, LSL, 2), 0, 1, 33, 0b0010, 0, 0b0100, 7},
        {"ORRS LSL R2 = 0", dpShiftReg(ORR, true, 3, 0, 1, LSL, 2), 0, 1, 0, 0b0010, 1, 0b0010, 7},
        {"ORRS ROR R2 = 32", dpShiftReg(ORR, true, 3, 0, 1, ROR, 2), 0, 0x80000001, 0x120, 0, 0x80000001,
         0b1010, 7},
        {"column 8: BIC R3, R0, R1, LSL #1", dpShiftImm(BIC, false, 3, 0, 1, LSL, 1), 0xFF, 1, 0, 0, 0xFD, 0,
         6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[0] = c.r0;
        reg[1] = c.r1;
        reg[2] = c.r2;
        setFlagsNZCV(c.nzcvIn);
        const int32_t cycles = runArm(kRom + 0x10, c.opcode);
        EXPECT_EQ(reg[3], c.r3);
        EXPECT_EQ(flagsNZCV(), c.nzcvOut);
        EXPECT_EQ(cycles, c.romCycles);
    }
}

// ---------------------------------------------------------------------------------------------
// Table layout of rows 0x10-0x7F
// ---------------------------------------------------------------------------------------------
TEST_F(ArmMidDataProc, CensusOfRows10To7F) {
    // Slots are row << 4 | column, where row is opcode bits 27-20 and column is bits 7-4, so
    // 0x100-0x7FF covers rows 0x10-0x7F. Undefined slots are counted per range, and every other
    // handler pointer is counted once in distinct.
    std::vector<ArmInsnHandler> distinct;
    int undefined10 = 0, undefined20 = 0, undefined40 = 0, undefined60 = 0;
    for (u32 slot = 0x100; slot < 0x800; ++slot) {
        const ArmInsnHandler h = armInsnTable[slot];
        if (h == &armUnknownInsn) {
            if (slot < 0x200)
                ++undefined10;
            else if (slot < 0x400)
                ++undefined20;
            else if (slot < 0x600)
                ++undefined40;
            else
                ++undefined60;
        } else if (std::find(distinct.begin(), distinct.end(), h) == distinct.end()) {
            // A linear search keeps the list free of duplicates; over 0x700 slots the quadratic
            // cost stays small.
            distinct.push_back(h);
        }
    }
    // These totals pin the table layout: splitting or merging a handler, or marking another slot
    // undefined, changes one of them.
    EXPECT_EQ(distinct.size(), 285u);
    EXPECT_EQ(undefined10, 73);
    EXPECT_EQ(undefined20, 32);
    EXPECT_EQ(undefined40, 0);
    EXPECT_EQ(undefined60, 256);

    // Aliases: odd-amount columns, the T rows and the whole-row immediates.
    const std::pair<u32, ArmInsnHandler> aliases[] = {
        {0x1A8, armcore::arm1A0}, {0x1DE, armcore::arm1D6}, {0x17C, armcore::arm174},
        {0x2BF, armcore::arm2B0}, {0x325, armcore::arm320}, {0x42A, armcore::arm400},
        {0x4F3, armcore::arm4D0}, {0x6B8, armcore::arm690}, {0x6EE, armcore::arm6C6},
        {0x7F4, armcore::arm7F4}, {0x7FC, armcore::arm7F4}, {0x1FF, armcore::arm1FF},
    };
    // Each alias slot must hold the named handler pointer itself. 0x7F4 and 0x7FC share arm7F4.
    for (const auto &[slot, handler] : aliases)
        EXPECT_EQ(armInsnTable[slot], handler) << std::hex << slot;
}

// Undefined encodings in these rows take the undefined-instruction exception at the default cost, and do
// nothing else: no access, no register or flag change.
TEST_F(ArmMidDataProc, UndefinedEncodingsTakeTheException) {
    // The row and column in each note follow the slot layout: opcode bits 27-20 give the row and
    // bits 7-4 the column.
    const u32 undefinedOps[] = {
        0xE1A00091, // row 0x1A column 9
        0xE1100091, // row 0x11 column 9
        0xE18000D1, // row 0x18 column D
        0xE1E000F1, // row 0x1E column F
        0xE3000000, // row 0x30
        0xE3400000, // row 0x34
        0xE1200091, // row 0x12 column 9
        0xE10000D1, // row 0x10 column D
        0xE7910012, // row 0x79 column 1: LDR with bit 4 set
        0xE1030052, // row 0x10 column 5
        0xE10F0001, // MRS with bits 11-0 not zero
        0xE14F0100, // MRS SPSR with bits 11-8 set
        0xE129F101, // MSR CPSR with bits 11-8 set
        0xE1290001, // MSR CPSR with Rd field 0
        0xE3290001, // MSR CPSR, #imm with Rd field 0
        0xE16FF201, // MSR SPSR with bits 11-8 set
        0xE12FFE11, // BX with bits 11-8 not all ones
        0xE12EFF11, // BX with bits 19-16 not all ones
    };
    for (u32 opcode : undefinedOps) {
        SCOPED_TRACE(::testing::Message() << std::hex << opcode);
        resetMachine();
        const u32 a = kIwram + 0x40;
        reg[0] = 0x11111111;
        reg[1] = kIwram + 0x400;
        reg[2] = 4;
        // R1 + R2 points at a word of 0x22222222, so an access wrongly carried out by one of these
        // opcodes would show as a changed register.
        poke32(kIwram + 0x404, 0x22222222);
        setFlagsNZCV(0b1010);
        const int32_t cycles = runArm(a, opcode);
        EXPECT_EQ(cycles, 1);
        // The exception enters mode 0x1B with LR = a + 4 and continues at address 4, while R0-R2
        // and the flags stay as set.
        EXPECT_EQ(armMode, 0x1B);
        EXPECT_EQ(reg[14], a + 4);
        EXPECT_EQ(armNextPC, 4u);
        EXPECT_EQ(reg[0], 0x11111111u);
        EXPECT_EQ(reg[1], kIwram + 0x400);
        EXPECT_EQ(reg[2], 4u);
        EXPECT_EQ(flagsNZCV(), 0b1010u);
    }
    // Charged at the undefined instruction's own address: 1 + the sequential ROM fetch.
    resetMachine();
    // The same opcode from ROM costs 6 = 1 + kStartWaitSeq32[8].
    EXPECT_EQ(runArm(kRom + 0x10, 0xE1A00091), 6);
}

} // namespace
