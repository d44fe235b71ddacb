// Barrel shifter, flag classes and the register-operand data-processing handlers, run one instruction at a
// time.
#include <gtest/gtest.h>
#include "cpu_fixture.h"

namespace {
using namespace cpu_test;

class ArmDataProc : public CpuTest {};

enum Form : u32 {
    LslImm = 0,
    LslReg = 1,
    LsrImm = 2,
    LsrReg = 3,
    AsrImm = 4,
    AsrReg = 5,
    RorImm = 6,
    RorReg = 7
};

// ANDS R0, R1, R2 <shift> with R1 = all ones: R0 is the shifter operand and C its carry-out.
u32 andsShifted(Form form, u32 amount) {
    const u32 base = 0xE0110002;                                            // ANDS R0, R1, R2
    if (form & 1) return base | (3u << 8) | ((u32(form) >> 1) << 5) | 0x10; // amount in R3
    return base | ((amount & 31) << 7) | ((u32(form) >> 1) << 5);
}

struct ShiftCase {
    Form form;
    u32 rm;
    u32 amount;
    u8 carryIn;
    u32 value;
    u8 carryOut;
};

TEST_F(ArmDataProc, ShifterOperandsAndCarryOut) {
    const ShiftCase cases[] = {
        {LslImm, 0x80000001, 0, 1, 0x80000001, 1}, // LSL #0 passes Rm and C through
        {LslImm, 0x80000001, 0, 0, 0x80000001, 0},
        {LslImm, 0x80000001, 1, 0, 0x00000002, 1},
        {LslImm, 0x00000003, 31, 0, 0x80000000, 1},
        {LslReg, 0x80000001, 0x100, 1, 0x80000001, 1}, // only the low byte of Rs counts
        {LslReg, 0x1000000F, 4, 0, 0x000000F0, 1},
        {LslReg, 0x00000001, 32, 0, 0, 1},
        {LslReg, 0x00000002, 32, 1, 0, 0},
        {LslReg, 0xFFFFFFFF, 33, 1, 0, 0},
        {LsrImm, 0x80000000, 0, 0, 0, 1}, // LSR #0 means #32
        {LsrImm, 0x00000003, 1, 0, 1, 1},
        {LsrImm, 0x80000000, 31, 1, 1, 0},
        {LsrReg, 0x80000000, 0, 1, 0x80000000, 1},
        {LsrReg, 0x80000000, 32, 0, 0, 1},
        {LsrReg, 0xFFFFFFFF, 255, 1, 0, 0},
        {LsrReg, 0xF8000000, 28, 0, 0xF, 1},
        {AsrImm, 0x80000000, 0, 0, 0xFFFFFFFF, 1}, // ASR #0 means #32
        {AsrImm, 0x7FFFFFFF, 0, 1, 0, 0},
        {AsrImm, 0x80000010, 4, 1, 0xF8000001, 0},
        {AsrReg, 0x80000000, 200, 0, 0xFFFFFFFF, 1},
        {AsrReg, 0x7FFFFFFF, 32, 1, 0, 0},
        {AsrReg, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, 1},
        {AsrReg, 0x12345678, 0x100, 0, 0x12345678, 0},
        {RorImm, 0x00000001, 0, 1, 0x80000000, 1}, // ROR #0 means RRX
        {RorImm, 0x00000002, 0, 0, 0x00000001, 0},
        {RorImm, 0x0000001F, 4, 0, 0xF0000001, 1},
        {RorReg, 0x80000001, 32, 0, 0x80000001, 1},
        {RorReg, 0x7FFFFFFF, 64, 1, 0x7FFFFFFF, 0},
        {RorReg, 0x80000000, 224, 0, 0x80000000, 1},
        {RorReg, 0x00000003, 33, 0, 0x80000001, 1}, // ROR 33 is ROR 1
        {RorReg, 0x0000001F, 4, 0, 0xF0000001, 1},
        {RorReg, 0x0000001F, 0x100, 1, 0x0000001F, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "form " << c.form << " rm " << std::hex << c.rm << " by " << c.amount);
        resetMachine();
        reg[1] = 0xFFFFFFFF;
        reg[2] = c.rm;
        reg[3] = c.amount;
        C_FLAG = c.carryIn;
        V_FLAG = 1; // the logical class never touches V
        const int32_t cycles = runArm(kIwram, andsShifted(c.form, c.amount));
        EXPECT_EQ(reg[0], c.value);
        EXPECT_EQ(C_FLAG, c.carryOut);
        EXPECT_EQ(N_FLAG, c.value >> 31);
        EXPECT_EQ(Z_FLAG, c.value == 0);
        EXPECT_EQ(V_FLAG, 1);
        EXPECT_EQ(cycles, (c.form & 1) ? 2 : 1);
    }
}

TEST_F(ArmDataProc, RotatedImmediate) {
    struct Case {
        u32 field;
        u32 carryIn;
        u32 value;
        u32 carry;
    } cases[] = {
        {0x0FF, 1, 0x000000FF, 1}, // no rotation: carry unchanged
        {0x0FF, 0, 0x000000FF, 0}, {0x4FF, 0, 0xFF000000, 1},
        {0x201, 1, 0x10000000, 0}, {0xF02, 1, 0x00000008, 0},
    };
    for (const auto &c : cases) {
        const ShifterResult r = rotatedImmediate(c.field, c.carryIn);
        EXPECT_EQ(r.value, c.value) << std::hex << c.field;
        EXPECT_EQ(r.carry, c.carry) << std::hex << c.field;
    }
}

struct ArithCase {
    const char *what;
    u32 opcode; // Rd = R0, Rn = R1, operand = R2 LSL #0
    u32 rn, operand;
    u8 carryIn;
    u32 result;
    u32 nzcv;
};

TEST_F(ArmDataProc, ArithmeticAndLogicalFlags) {
    const ArithCase cases[] = {
        {"ADDS carry out", 0xE0910002, 0xFFFFFFFF, 1, 0, 0, 0b0110},
        {"ADDS overflow", 0xE0910002, 0x7FFFFFFF, 1, 0, 0x80000000, 0b1001},
        {"SUBS borrow", 0xE0510002, 0, 1, 0, 0xFFFFFFFF, 0b1000},
        {"SUBS equal", 0xE0510002, 5, 5, 0, 0, 0b0110},
        {"SUBS overflow", 0xE0510002, 0x80000000, 1, 0, 0x7FFFFFFF, 0b0011},
        {"SBCS borrow in", 0xE0D10002, 5, 5, 0, 0xFFFFFFFF, 0b1000},
        {"SBCS no borrow in", 0xE0D10002, 5, 5, 1, 0, 0b0110},
        {"ADCS carry in", 0xE0B10002, 0xFFFFFFFF, 0, 1, 0, 0b0110},
        {"ADCS overflow via carry", 0xE0B10002, 0x7FFFFFFF, 0, 1, 0x80000000, 0b1001},
        {"RSBS", 0xE0710002, 1, 0, 0, 0xFFFFFFFF, 0b1000},
        {"RSCS", 0xE0F10002, 0, 5, 0, 4, 0b0010},
        {"ANDS keeps V", 0xE0110002, 0xF0F0F0F0, 0x0F0F0F0F, 1, 0, 0b0111},
        {"EORS", 0xE0310002, 0xF0F0F0F0, 0x0F0F0F0F, 0, 0xFFFFFFFF, 0b1001},
        // Without S nothing changes.
        {"ADD", 0xE0810002, 0xFFFFFFFF, 2, 1, 1, 0b1111},
        {"SBC", 0xE0C10002, 5, 5, 1, 0, 0b1111},
        {"RSC", 0xE0E10002, 1, 5, 1, 4, 0b1111},
        {"EOR", 0xE0210002, 0xFF, 0x0F, 1, 0xF0, 0b1111},
        {"AND", 0xE0010002, 0xFF, 0x0F, 1, 0x0F, 0b1111},
        {"SUB", 0xE0410002, 3, 5, 1, 0xFFFFFFFE, 0b1111},
        {"RSB", 0xE0610002, 3, 5, 1, 2, 0b1111},
        {"ADC", 0xE0A10002, 3, 5, 1, 9, 0b1111},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        reg[1] = c.rn;
        reg[2] = c.operand;
        // Non-S rows start from all flags set, S rows from V set and the given C.
        const bool s = c.opcode & 0x00100000;
        setFlagsNZCV(s ? (0b0001 | (c.carryIn << 1)) : 0b1111);
        if (!s) C_FLAG = c.carryIn;
        runArm(kIwram, c.opcode);
        EXPECT_EQ(reg[0], c.result);
        if (!s) C_FLAG = 1;
        EXPECT_EQ(flagsNZCV(), c.nzcv);
    }
}

// The carry and overflow rules against wide arithmetic, over the operands where they can go wrong: the
// extremes and their neighbours, with both carry-ins (the SBC/RSC borrow with b = 0xFFFFFFFF included).
TEST_F(ArmDataProc, FlagRulesMatchWideArithmetic) {
    const u32 edges[] = {0, 1, 2, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    for (u32 a : edges)
        for (u32 b : edges)
            for (u32 carry = 0; carry <= 1; ++carry) {
                SCOPED_TRACE(testing::Message() << std::hex << a << " " << b << " c" << carry);
                const int64_t sa = int32_t(a), sb = int32_t(b);

                const u32 sum = a + b + carry;
                additionFlags(a, b, carry, sum);
                EXPECT_EQ(C_FLAG, (uint64_t(a) + b + carry) > 0xFFFFFFFFu);
                const int64_t wideSum = sa + sb + carry;
                EXPECT_EQ(V_FLAG, wideSum != int32_t(sum));
                EXPECT_EQ(N_FLAG, sum >> 31);
                EXPECT_EQ(Z_FLAG, sum == 0);

                const u32 diff = a - b - (1 - carry);
                subtractionFlags(a, b, carry, diff);
                EXPECT_EQ(C_FLAG, int64_t(a) - int64_t(b) - (1 - carry) >= 0); // no borrow
                const int64_t wideDiff = sa - sb - (1 - int64_t(carry));
                EXPECT_EQ(V_FLAG, wideDiff != int32_t(diff));
                EXPECT_EQ(N_FLAG, diff >> 31);
                EXPECT_EQ(Z_FLAG, diff == 0);
            }
}

TEST_F(ArmDataProc, CarryInIsTheOldCarryEvenWithRrx) {
    resetMachine();
    reg[1] = 0;
    reg[2] = 1;
    C_FLAG = 1;
    runArm(kIwram, 0xE0B10062); // ADCS R0, R1, R2, RRX: operand 0x80000000, shifter carry 1 discarded
    EXPECT_EQ(reg[0], 0x80000001u);
    EXPECT_EQ(flagsNZCV(), 0b1000u);
}

TEST_F(ArmDataProc, OddImmediateShiftColumnSharesHandler) {
    resetMachine();
    reg[1] = 0xFF;
    reg[2] = 3;
    runArm(kIwram, 0xE0010082); // AND R0, R1, R2, LSL #1: column 8
    EXPECT_EQ(reg[0], 6u);
}

TEST_F(ArmDataProc, R15AsOperandReadsPlusEightOrPlusTwelve) {
    const u32 a = kIwram + 0x100;
    resetMachine();
    reg[1] = 0;
    runArm(a, 0xE020011F); // EOR R0, R0, R15, LSL R1
    EXPECT_EQ(reg[0], a + 12);
    EXPECT_EQ(reg[15], a + 8);
    EXPECT_EQ(armNextPC, a + 4);

    resetMachine();
    runArm(a, 0xE08F0001); // ADD R0, R15, R1
    EXPECT_EQ(reg[0], a + 8);

    resetMachine();
    reg[0] = 0;
    reg[1] = 1;
    runArm(a, 0xE08F0F11); // ADD R0, R15, R1, LSL R15: Rn and Rs both + 12
    EXPECT_EQ(reg[0], (a + 12) + (1u << ((a + 12) & 0xFF)));
}

struct JumpCase {
    const char *what;
    u32 address;
    u32 opcode;
    u32 r1, r2;
    u32 target;
    int32_t cycles;
};

TEST_F(ArmDataProc, WritesToR15RefillInArmState) {
    const JumpCase cases[] = {
        // ADD R15, R15, R1, LSL #2
        {"immediate shift from IWRAM", kIwram + 0x100, 0xE08FF101, 4, 0, kIwram + 0x118, 3},
        {"immediate shift from ROM", kRom + 0x100, 0xE08FF101, 4, 0, kRom + 0x118, 3 + 7 + 5 + 5},
        // ADD R15, R15, R1, LSL R2: base + 12, constant 4
        {"register shift from IWRAM", kIwram + 0x100, 0xE08FF211, 4, 2, kIwram + 0x11C, 4},
        {"register shift from ROM", kRom + 0x100, 0xE08FF211, 4, 2, kRom + 0x11C, 4 + 7 + 5 + 5},
        // AND R15, R1, R2: low bits dropped
        {"AND clears low bits", kIwram, 0xE001F002, 0x03000207, 0xFFFFFFFF, 0x03000204, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        placeArm(c.target, {0x11111111, 0x22222222});
        reg[1] = c.r1;
        reg[2] = c.r2;
        setFlagsNZCV(0b0101);
        EXPECT_EQ(runArm(c.address, c.opcode), c.cycles);
        EXPECT_EQ(armNextPC, c.target);
        EXPECT_EQ(reg[15], c.target + 4);
        EXPECT_EQ(cpuPrefetch[0], 0x11111111u);
        EXPECT_EQ(cpuPrefetch[1], 0x22222222u);
        EXPECT_EQ(flagsNZCV(), 0b0101u);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armMode, 0x1F);
    }
}

TEST_F(ArmDataProc, SubsPcRestoresThumbStateFromSpsr) {
    resetMachine();
    CPUSwitchMode(0x12, true);
    reg[17] = 0x2000003F; // System, Thumb, C set
    reg[14] = 0x08000105;
    reg[0] = 4;
    placeArm(kIwram, {0xE05EF000}); // SUBS R15, R14, R0
    startArmAt(kIwram);
    cpuNextEvent = 1000;
    EXPECT_EQ(armExecute(), 1); // leaving ARM state ends the call after the step
    EXPECT_EQ(armMode, 0x1F);
    EXPECT_EQ(armState, 0);
    EXPECT_EQ(flagsNZCV(), 0b0010u);
    EXPECT_EQ(armNextPC, 0x08000100u);
    EXPECT_EQ(reg[15], 0x08000102u);
    EXPECT_EQ(cpuTotalTicks, 3 + 4 + 2 * 2); // N16 then one S16 counted twice
}

TEST_F(ArmDataProc, FlagSettingWriteToPcInSystemModeKeepsFlags) {
    resetMachine();
    reg[17] = 0x0000001F;
    setFlagsNZCV(0b1010);
    reg[1] = 0x03000100;
    reg[2] = 0;
    runArm(kIwram, 0xE091F002); // ADDS R15, R1, R2
    EXPECT_EQ(flagsNZCV(), 0b1010u);
    EXPECT_EQ(armMode, 0x1F);
    EXPECT_EQ(armNextPC, 0x03000100u);
}

} // namespace
