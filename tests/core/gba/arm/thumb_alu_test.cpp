// Thumb data operations: immediate shifts, add/subtract, 8-bit immediates, ALU operations with their flags
// and costs, and the high-register forms with their PC writes.
#include <gtest/gtest.h>
#include "thumb_fixture.h"

namespace {
using namespace cpu_test;

constexpr u32 kCode = kIwram + 0x100;
constexpr u32 kRomCode = kRom + 0x100;

// One instruction on R0 (destination) and R1 (source); flags as NZCV bits.
struct OpCase {
    const char *what;
    u16 opcode;
    u32 r0, r1;
    u32 flagsIn;
    u32 result, flagsOut;
};

void runOpCases(std::initializer_list<OpCase> cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        reg[0] = c.r0;
        reg[1] = c.r1;
        setFlagsNZCV(c.flagsIn);
        runThumb(kCode, c.opcode);
        EXPECT_EQ(reg[0], c.result);
        EXPECT_EQ(flagsNZCV(), c.flagsOut);
    }
}

// LSL/LSR/ASR Rd, Rs, #n: 0x0000/0x0800/0x1000 | n << 6 | Rs << 3 | Rd.
constexpr u16 shiftImm(u16 base, u16 n) {
    return u16(base | (n << 6) | (1 << 3));
}

TEST_F(Thumb, ShiftByImmediate) {
    runOpCases({
        {"LSL #0 keeps C and V", shiftImm(0x0000, 0), 0, 0x80000000, 0b0011, 0x80000000, 0b1011},
        {"LSL #0 of zero", shiftImm(0x0000, 0), 0, 0, 0b0010, 0, 0b0110},
        {"LSL #31 of 3", shiftImm(0x0000, 31), 0, 3, 0b0000, 0x80000000, 0b1010},
        {"LSL #1 carries bit 31", shiftImm(0x0000, 1), 0, 0x80000001, 0b0001, 2, 0b0011},
        {"LSR #0 shifts by 32", shiftImm(0x0800, 0), 0, 0x80000000, 0b1001, 0, 0b0111},
        {"LSR #1 of 1", shiftImm(0x0800, 1), 0, 1, 0b0000, 0, 0b0110},
        {"LSR #31", shiftImm(0x0800, 31), 0, 0xC0000000, 0b0010, 1, 0b0010},
        {"ASR #0 of negative", shiftImm(0x1000, 0), 0, 0x80000000, 0b0000, 0xFFFFFFFF, 0b1010},
        {"ASR #0 of positive", shiftImm(0x1000, 0), 0, 0x7FFFFFFF, 0b1010, 0, 0b0100},
        {"ASR #4 sign-fills", shiftImm(0x1000, 4), 0, 0x80000018, 0b0000, 0xF8000001, 0b1010},
        {"ASR #31 of positive", shiftImm(0x1000, 31), 0, 0x40000000, 0b0000, 0, 0b0110},
    });
}

TEST_F(Thumb, AddSubtractThreeOperand) {
    // 0x1800 ADD Rd, Rs, Rn / 0x1A00 SUB / 0x1C00 ADD #imm3 / 0x1E00 SUB #imm3; Rd = R0, Rs = R1, Rn = R2.
    runOpCases({
        {"ADD #0 clears C and V", 0x1C08, 0, 0x80000000, 0b0011, 0x80000000, 0b1000},
        {"SUB #0 sets C", 0x1E08, 0, 0, 0b0001, 0, 0b0110},
        {"ADD #1 to 0xFFFFFFFF", 0x1C48, 0, 0xFFFFFFFF, 0, 0, 0b0110},
        {"ADD #1 to 0x7FFFFFFF", 0x1C48, 0, 0x7FFFFFFF, 0, 0x80000000, 0b1001},
        {"SUB #1 from 0", 0x1E48, 0, 0, 0, 0xFFFFFFFF, 0b1000},
        {"SUB #1 from 0x80000000", 0x1E48, 0, 0x80000000, 0, 0x7FFFFFFF, 0b0011},
        {"SUB #7", 0x1FC8, 0, 10, 0, 3, 0b0010},
    });
    // Register forms read their sources before writing: SUB R3, R3, R3 and ADD R0, R0, R0.
    resetCpu();
    reg[3] = 0x1234;
    reg[0] = 0x80000000;
    runThumb(kCode, 0x1ADB); // SUB R3, R3, R3
    EXPECT_EQ(reg[3], 0u);
    EXPECT_EQ(flagsNZCV(), 0b0110u);
    runThumb(kCode, 0x1800); // ADD R0, R0, R0
    EXPECT_EQ(reg[0], 0u);
    EXPECT_EQ(flagsNZCV(), 0b0111u);
    reg[2] = 5;
    reg[1] = 7;
    runThumb(kCode, 0x1A88); // SUB R0, R1, R2
    EXPECT_EQ(reg[0], 2u);
}

TEST_F(Thumb, Immediate8) {
    runOpCases({
        {"MOV #0 keeps C and V", 0x2000, 5, 0, 0b1011, 0, 0b0111},
        {"MOV #0xFF", 0x20FF, 5, 0, 0b1100, 0xFF, 0b0000},
        {"CMP equal leaves Rd", 0x2842, 0x42, 0, 0, 0x42, 0b0110},
        {"CMP smaller", 0x2843, 0x42, 0, 0, 0x42, 0b1000},
        {"ADD #1 overflows", 0x3001, 0x7FFFFFFF, 0, 0, 0x80000000, 0b1001},
        {"SUB #1 from 0", 0x3801, 0, 0, 0b0010, 0xFFFFFFFF, 0b1000},
    });
    resetCpu();
    runThumb(kCode, 0x2780); // MOV R7, #0x80: the register is fixed by the handler
    EXPECT_EQ(reg[7], 0x80u);
}

// Register shifts and the other ALU operations of format 4: 0x4000 | op << 6 | Rs << 3 | Rd, Rd = R0, Rs =
// R1.
constexpr u16 alu(u16 op) {
    return u16(0x4000 | (op << 6) | (1 << 3));
}
enum : u16 { AND, EOR, LSL, LSR, ASR, ADC, SBC, ROR, TST, NEG, CMP, CMN, ORR, MUL, BIC, MVN };

TEST_F(Thumb, ShiftByRegister) {
    runOpCases({
        {"LSL by 0 keeps Rd and C, sets N Z", alu(LSL), 0x80000000, 0x100, 0b0110, 0x80000000, 0b1010},
        {"only the low byte counts: 0x120 is 32", alu(LSL), 3, 0x120, 0, 0, 0b0110},
        {"LSL by 32 carries bit 0", alu(LSL), 3, 32, 0, 0, 0b0110},
        {"LSL by 33", alu(LSL), 3, 33, 0b0010, 0, 0b0100},
        {"LSL by 4", alu(LSL), 0x1000000F, 4, 0b0001, 0xF0, 0b0011},
        {"LSR by 32 carries bit 31", alu(LSR), 0x80000000, 32, 0, 0, 0b0110},
        {"LSR by 255", alu(LSR), 0xFFFFFFFF, 255, 0b0010, 0, 0b0100},
        {"ASR by 40 of negative", alu(ASR), 0x80000000, 40, 0, 0xFFFFFFFF, 0b1010},
        {"ASR by 40 of positive", alu(ASR), 0x7FFFFFFF, 40, 0b0010, 0, 0b0100},
        {"ROR by 32", alu(ROR), 0x80000001, 32, 0, 0x80000001, 0b1010},
        {"ROR by 64", alu(ROR), 0x00000001, 64, 0b0010, 1, 0b0000},
        {"ROR by 33 is ROR by 1", alu(ROR), 0x00000003, 33, 0, 0x80000001, 0b1010},
        {"ROR by 0 keeps C", alu(ROR), 0, 0x100, 0b0011, 0, 0b0111},
    });
}

TEST_F(Thumb, AluArithmeticAndLogic) {
    runOpCases({
        {"ADC with carry into zero", alu(ADC), 0xFFFFFFFF, 0, 0b0010, 0, 0b0110},
        {"ADC with carry overflows", alu(ADC), 0x7FFFFFFF, 0, 0b0010, 0x80000000, 0b1001},
        {"ADC without carry", alu(ADC), 1, 2, 0, 3, 0},
        {"SBC 0 - 0 with borrow", alu(SBC), 0, 0, 0b0000, 0xFFFFFFFF, 0b1000},
        {"SBC 0 - 0 without borrow", alu(SBC), 0, 0, 0b0010, 0, 0b0110},
        {"NEG 0", alu(NEG), 9, 0, 0, 0, 0b0110},
        {"NEG 0x80000000", alu(NEG), 9, 0x80000000, 0, 0x80000000, 0b1001},
        {"NEG 1", alu(NEG), 9, 1, 0b0010, 0xFFFFFFFF, 0b1000},
        {"CMP equal", alu(CMP), 5, 5, 0b1001, 5, 0b0110},
        {"CMN 0x80000000 + 0x80000000", alu(CMN), 0x80000000, 0x80000000, 0, 0x80000000, 0b0111},
        {"TST leaves Rd and C, V", alu(TST), 0xF0, 0x0F, 0b0011, 0xF0, 0b0111},
        {"AND", alu(AND), 0xF0F0, 0xFF00, 0b0011, 0xF000, 0b0011},
        {"EOR", alu(EOR), 0x80000000, 0, 0, 0x80000000, 0b1000},
        {"ORR", alu(ORR), 0x1, 0x2, 0b0100, 0x3, 0b0000},
        {"BIC", alu(BIC), 0xFF, 0xFF, 0, 0, 0b0100},
        {"MVN of all ones", alu(MVN), 7, 0xFFFFFFFF, 0b1000, 0, 0b0100},
        {"MUL leaves C and V", alu(MUL), 3, 0x80000000, 0b0011, 0x80000000, 0b1011},
    });
}

TEST_F(Thumb, AluCosts) {
    struct Case {
        const char *what;
        u32 code;
        u8 prefetch;
        u16 opcode;
        u32 multiplier; // R0
        int32_t cycles;
    } cases[] = {
        {"logical: the loop default", kRomCode, 0, alu(EOR), 0, 3},
        {"shift by register: 2 + N", kRomCode, 0, alu(LSL), 0, 6},
        {"shift by 0 costs the same", kRomCode, 0, alu(ROR), 0, 6},
        {"shift in IWRAM", kCode, 0, alu(ASR), 0, 2},
        {"MUL m = 1 (negative folds)", kCode, 0, alu(MUL), 0xFFFFFF00, 2},
        {"MUL m = 2", kCode, 0, alu(MUL), 0xFFFF0000, 3},
        {"MUL m = 3", kCode, 0, alu(MUL), 0x00FFFFFF, 4},
        {"MUL m = 4", kCode, 0, alu(MUL), 0x01000000, 5},
        {"MUL m = 2 in ROM, prefetch off", kRomCode, 0, alu(MUL), 0x00001000, 7},
        // Two internal cycles leave two halfwords for the non-sequential fetch to take for free.
        {"MUL m = 2 in ROM, prefetch on", kRomCode, 1, alu(MUL), 0x00001000, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchEnable = c.prefetch;
        reg[0] = c.multiplier;
        reg[1] = 3;
        EXPECT_EQ(runThumb(c.code, c.opcode), c.cycles);
    }
}

// =============================================================================================
// High registers
// =============================================================================================
TEST_F(Thumb, HighRegisterCompareOperandOrder) {
    struct Case {
        u16 opcode;
        u32 flags;
    } cases[] = {
        {0x4508, 0b1000}, // format 5, both low: R1 - R0 = 3 - 5
        {0x4288, 0b0010}, // format 4 CMP R0, R1: 5 - 3
        {0x4548, 0b1000}, // CMP R0, R9: 5 - 9
        {0x4581, 0b0010}, // CMP R9, R0: 9 - 5
        {0x45C9, 0b0110}, // CMP R9, R9
    };
    for (const auto &c : cases) {
        resetCpu();
        reg[0] = 5;
        reg[1] = 3;
        reg[9] = 9;
        runThumb(kCode, c.opcode);
        EXPECT_EQ(flagsNZCV(), c.flags) << std::hex << c.opcode;
    }
}

TEST_F(Thumb, HighRegisterAddAndMove) {
    resetCpu();
    reg[8] = 0x10;
    reg[9] = 0x20;
    setFlagsNZCV(0b0101);
    runThumb(kCode, 0x44C8); // ADD R8, R9
    EXPECT_EQ(reg[8], 0x30u);
    runThumb(kCode, 0x4681); // MOV R9, R0
    EXPECT_EQ(reg[9], 0u);
    runThumb(kCode, 0x4678); // MOV R0, PC
    EXPECT_EQ(reg[0], kCode + 4);
    runThumb(kCode + 2, 0x4678); // also when the address is not word-aligned
    EXPECT_EQ(reg[0], kCode + 6);
    EXPECT_EQ(flagsNZCV(), 0b0101u); // no flags change
}

// A MOV into a low register is charged at the following address; ADD into R8 takes the loop default.
TEST_F(Thumb, HighRegisterCosts) {
    struct Case {
        u16 opcode;
        int32_t cycles;
    } cases[] = {
        {0x4640, 1}, // MOV R0, R8: 1 + S at 0x03000000 (IWRAM)
        {0x4608, 1}, // MOV R0, R1
        {0x44C8, 3}, // ADD R8, R9: 1 + S at its own EWRAM address
        {0x46C8, 3}, // MOV R8, R9
    };
    for (const auto &c : cases) {
        resetCpu();
        EXPECT_EQ(runThumb(0x02FFFFFE, c.opcode), c.cycles) << std::hex << c.opcode;
    }
}

TEST_F(Thumb, WritesToPcStayInThumbState) {
    struct Case {
        const char *what;
        u16 opcode;
        u32 lr;
        u32 nextPC;
        u8 armState;
    } cases[] = {
        {"MOV PC, LR with bit 0", 0x46F7, 0x08000123, 0x08000122, 0},
        {"MOV PC, LR even", 0x46F7, 0x08000120, 0x08000120, 0},
        {"BX LR to Thumb", 0x4770, 0x08000123, 0x08000122, 0},
        {"BX LR to ARM", 0x4770, 0x08000120, 0x08000120, 1},
        {"BX LR to ARM drops bit 1", 0x4770, 0x08000122, 0x08000120, 1},
        {"BX LR with bits 2-0 set", 0x4777, 0x08000122, 0x08000120, 1},
        {"ADD PC, LR", 0x44F7, 0x00000010, kCode + 4 + 0x10, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        placeArm(0x08000120, {0x11112222, 0x33334444});
        reg[14] = c.lr;
        runThumb(kCode, c.opcode);
        EXPECT_EQ(armState, c.armState);
        EXPECT_EQ(armNextPC, c.nextPC);
        EXPECT_EQ(reg[15], c.nextPC + (c.armState ? 4 : 2));
        if (c.nextPC >= kRom) {
            if (c.armState) {
                EXPECT_EQ(cpuPrefetch[0], peek32(c.nextPC));
                EXPECT_EQ(cpuPrefetch[1], peek32(c.nextPC + 4));
            } else {
                EXPECT_EQ(cpuPrefetch[0], peek16(c.nextPC));
                EXPECT_EQ(cpuPrefetch[1], peek16(c.nextPC + 2));
            }
        }
    }
}

TEST_F(Thumb, BxPcTakesTheWordAlignedAddress) {
    for (u32 address : {kCode, kCode + 2}) {
        resetCpu();
        runThumb(address, 0x4778); // BX PC
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armNextPC, (address + 4) & ~3u);
    }
}

TEST_F(Thumb, PcWriteCosts) {
    struct Case {
        const char *what;
        u16 opcode;
        u32 queue;
        u8 broke;
        int32_t cycles;
    } cases[] = {
        // Into ROM: S takes the first ready halfword, N the second (s - 1) or finds none (wait).
        {"ADD PC, two ready", 0x44C7, 0x3, 0, 3 + 0 + 1},
        {"ADD PC, one ready", 0x44C7, 0x1, 0, 3 + 0 + 4},
        {"MOV PC, empty", 0x46F7, 0x0, 0, 3 + 2 * 2 + 4},
        {"BX to Thumb empties first", 0x4770, 0x3, 0, 3 + 2 * 2 + 4},
        // After a DMA broke the burst, the sequential fetch is charged non-sequential.
        {"BX to Thumb, burst broken", 0x4770, 0x0, 1, 3 + 2 * 4 + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetCpu();
        busPrefetchCount = c.queue;
        g_dmaBrokeBurst = c.broke;
        reg[14] = 0x08000201;
        reg[8] = 0x08000201 - (kCode + 4); // ADD PC, R8 lands on the same target
        EXPECT_EQ(runThumb(kCode, c.opcode), c.cycles);
        EXPECT_EQ(armNextPC, 0x08000200u);
        EXPECT_EQ(busPrefetchCount, 0u);
        EXPECT_EQ(g_dmaBrokeBurst, 0);
    }
    // BX into ARM code in ROM: the 32-bit tables, 3 + 2·5 + 7.
    resetCpu();
    reg[14] = 0x08000200;
    EXPECT_EQ(runThumb(kCode, 0x4770), 20);
}

} // namespace
