// Thumb data operations: shifts by an immediate, three-operand add and subtract, 8-bit immediates, the
// two-register ALU operations, and ADD/CMP/MOV with high registers.
#include "core/gba/arm/thumb_internal.h"

using thumbcore::clockTicks;

namespace {

// Sets N from bit 31 and Z from a zero result, leaving C and V as they were; 0x80000000 gives N =
// 1, Z = 0.
inline void setNZ(u32 result) {
    N_FLAG = u8(result >> 31);
    Z_FLAG = result == 0;
}

// =============================================================================================
// Format 1: LSL, LSR, ASR by an immediate; an amount of 0 means 32 for LSR and ASR
// =============================================================================================
template <unsigned Type, unsigned Amount> void shiftImmediate(u32 opcode) {
    // Amount is a compile-time constant fixed by the handler that instantiates this. The source is
    // the register in bits 5-3 and the destination the one in bits 2-0. C always takes the
    // shifter's carry-out, so whatever the shifter yields for this amount replaces the old C.
    const ShifterResult r = shiftByImmediate<Type>(reg[(opcode >> 3) & 7], Amount, C_FLAG);
    reg[opcode & 7] = r.value;
    setNZ(r.value);
    C_FLAG = u8(r.carry);
}

// =============================================================================================
// Format 2: ADD/SUB Rd, Rs, Rn or #imm3
// =============================================================================================
template <bool Subtract, bool Immediate, unsigned Field> void addSubtract3(u32 opcode) {
    // Field is either a register index or the 3-bit immediate itself, chosen by the handler's
    // instantiation: thumb18_3 adds R3, thumb1C_3 adds the constant 3. The sum is written back
    // before the flags are computed, but the flag helpers get a, b and r as locals, so Rd aliasing
    // Rs is harmless. For subtraction the carry argument 1 means no borrow: 5 - 7 gives
    // 0xFFFFFFFE.
    const u32 a = reg[(opcode >> 3) & 7];
    const u32 b = Immediate ? Field : reg[Field];
    if constexpr (Subtract) {
        const u32 r = a - b;
        reg[opcode & 7] = r;
        subtractionFlags(a, b, 1, r);
    } else {
        const u32 r = a + b;
        reg[opcode & 7] = r;
        additionFlags(a, b, 0, r);
    }
}

// =============================================================================================
// Format 3: MOV, CMP, ADD, SUB Rd, #imm8
// =============================================================================================
enum Imm8Op : unsigned { kImmMov, kImmCmp, kImmAdd, kImmSub };

// Rd is a template argument, so each of the eight registers has its own handler, and the opcode
// supplies only the 8-bit immediate.
template <unsigned Op, unsigned Rd> void immediate8(u32 opcode) {
    const u32 imm = opcode & 0xFF;
    const u32 a = reg[Rd];
    if constexpr (Op == kImmMov) {
        reg[Rd] = imm;
        // An 8-bit immediate can never have bit 31 set, so MOV clears N outright. It leaves C and
        // V untouched.
        N_FLAG = 0;
        Z_FLAG = imm == 0;
    } else if constexpr (Op == kImmCmp) {
        // CMP only sets flags; Rd keeps its value.
        subtractionFlags(a, imm, 1, a - imm);
    } else if constexpr (Op == kImmAdd) {
        reg[Rd] = a + imm;
        additionFlags(a, imm, 0, a + imm);
    } else {
        reg[Rd] = a - imm;
        subtractionFlags(a, imm, 1, a - imm);
    }
}

// =============================================================================================
// Format 4: two-register ALU operations
// =============================================================================================
// A shift by register spends an internal cycle, so the next fetch is non-sequential.
template <unsigned Type> void shiftRegister(u32 opcode) {
    // Only the low byte of Rs is the amount, so amounts up to 255 reach the shifter; an amount
    // such as 0x120 behaves as 0x20.
    const u32 rd = opcode & 7;
    const ShifterResult r = shiftByRegister<Type>(reg[rd], reg[(opcode >> 3) & 7] & 0xFF, C_FLAG);
    reg[rd] = r.value;
    setNZ(r.value);
    C_FLAG = u8(r.carry);
    // Two base cycles, then the wait of a non-sequential halfword fetch at the next instruction.
    clockTicks = 2 + fetchCostN16(armNextPC);
}

// The order of the enumerators matches the order of the handlers thumb40_0 through thumb43_3, four
// per row.
enum AluOp : unsigned {
    kAluAnd,
    kAluEor,
    kAluLsl,
    kAluLsr,
    kAluAsr,
    kAluAdc,
    kAluSbc,
    kAluRor,
    kAluTst,
    kAluNeg,
    kAluCmp,
    kAluCmn,
    kAluOrr,
    kAluMul,
    kAluBic,
    kAluMvn,
};

// The multiplier's early termination: one internal cycle per significant byte of the multiplier, where a
// negative multiplier counts by its complement.
inline int32_t multiplyCycles(u32 multiplier) {
    // A negative multiplier is complemented first, so 0xFFFFFFFF becomes 0 and costs 1 cycle. A
    // value of 0x1234 is below 0x10000 and costs 2 cycles, and 0x80000000 becomes 0x7FFFFFFF and
    // costs 4.
    const u32 y = (multiplier & 0x80000000u) ? ~multiplier : multiplier;
    if (y < 0x100) return 1;
    if (y < 0x10000) return 2;
    if (y < 0x1000000) return 3;
    return 4;
}

// Rd is both the first operand and the destination; Rs supplies b. The shift cases hand over to
// shiftRegister, which reads the registers again and sets its own cycle count.
template <unsigned Op> void aluOperation(u32 opcode) {
    const u32 rd = opcode & 7;
    const u32 a = reg[rd];
    const u32 b = reg[(opcode >> 3) & 7];
    if constexpr (Op == kAluAnd) {
        reg[rd] = a & b;
        setNZ(a & b);
    } else if constexpr (Op == kAluEor) {
        reg[rd] = a ^ b;
        setNZ(a ^ b);
    } else if constexpr (Op == kAluLsl) {
        shiftRegister<kShiftLSL>(opcode);
    } else if constexpr (Op == kAluLsr) {
        shiftRegister<kShiftLSR>(opcode);
    } else if constexpr (Op == kAluAsr) {
        shiftRegister<kShiftASR>(opcode);
    } else if constexpr (Op == kAluAdc) {
        const u32 carryIn = C_FLAG;
        const u32 r = a + b + carryIn;
        reg[rd] = r;
        additionFlags(a, b, carryIn, r);
    } else if constexpr (Op == kAluSbc) {
        const u32 carryIn = C_FLAG;
        // The borrow is 1 - C: with a = 5, b = 3 and C = 0 the result is 1; with C = 1 it is 2.
        const u32 r = a - b - (1u - carryIn);
        reg[rd] = r;
        subtractionFlags(a, b, carryIn, r);
    } else if constexpr (Op == kAluRor) {
        shiftRegister<kShiftROR>(opcode);
    } else if constexpr (Op == kAluTst) {
        setNZ(a & b);
    } else if constexpr (Op == kAluNeg) {
        // NEG computes 0 - Rs; b = 1 gives 0xFFFFFFFF.
        reg[rd] = 0u - b;
        subtractionFlags(0, b, 1, 0u - b);
    } else if constexpr (Op == kAluCmp) {
        subtractionFlags(a, b, 1, a - b);
    } else if constexpr (Op == kAluCmn) {
        additionFlags(a, b, 0, a + b);
    } else if constexpr (Op == kAluOrr) {
        reg[rd] = a | b;
        setNZ(a | b);
    } else if constexpr (Op == kAluMul) {
        // The cycle count depends on the old Rd value, held in a, not on Rs.
        const int32_t m = multiplyCycles(a);
        reg[rd] = a * b;
        setNZ(a * b);
        // The multiplier's internal cycles leave the game-pak bus to the prefetcher, one halfword each.
        if (busPrefetchEnable) busPrefetchCount = (busPrefetchCount << m) | ((1u << m) - 1);
        // The m internal cycles, one base cycle and a non-sequential halfword fetch.
        clockTicks = m + 1 + fetchCostN16(armNextPC);
    } else if constexpr (Op == kAluBic) {
        reg[rd] = a & ~b;
        setNZ(a & ~b);
    } else {
        reg[rd] = ~b;
        setNZ(~b);
    }
}

// =============================================================================================
// Format 5: ADD, CMP, MOV with high registers
// =============================================================================================
// H1 (bit 7) makes bits 2-0 name R8-R15, H2 (bit 6) does the same for bits 5-3.
template <unsigned H> constexpr u32 hiDest(u32 opcode) {
    // Bit 1 of H adds 8 to the destination: with H = 2 and low bits 7 the result is 15, R15.
    return (opcode & 7) | ((H & 2) << 2);
}
template <unsigned H> constexpr u32 hiSource(u32 opcode) {
    return ((opcode >> 3) & 7) | ((H & 1) << 3);
}

// A write to R15 stays in Thumb state: bit 0 of the value is dropped, not used to change state. The refill
// pays one sequential fetch counted twice, then a non-sequential one; unlike a branch it leaves whatever the
// two fetches did not take in the prefetch buffer.
inline void hiWritePC(u32 value) {
    // The pipeline is refilled first, so both fetch costs are charged at the new target. With an
    // empty queue, no DMA flag and no fractional credit, a region with 2 sequential and 4
    // non-sequential waits costs 3 + 2*2 + 4 = 11.
    refillPipeline(value);
    const int32_t s = fetchCostS16(armNextPC);
    clockTicks = 3 + 2 * s + fetchCostN16(armNextPC);
}

// No flags change. Only a high destination can reach R15 and take the refill path; any other
// destination costs nothing here.
template <unsigned H> void hiAdd(u32 opcode) {
    const u32 rd = hiDest<H>(opcode);
    const u32 value = reg[rd] + reg[hiSource<H>(opcode)];
    reg[rd] = value;
    if ((H & 2) && rd == 15) hiWritePC(value);
}

// With two low registers the operands are taken the other way round: Rs - Rd.
template <unsigned H> void hiCompare(u32 opcode) {
    u32 a = reg[hiDest<H>(opcode)];
    u32 b = reg[hiSource<H>(opcode)];
    if constexpr (H == 0) {
        const u32 t = a;
        a = b;
        b = t;
    }
    // The result is discarded; a compare involving R15 never branches.
    subtractionFlags(a, b, 1, a - b);
}

// The move copies the value without setting any flags.
template <unsigned H> void hiMove(u32 opcode) {
    const u32 rd = hiDest<H>(opcode);
    const u32 value = reg[hiSource<H>(opcode)];
    reg[rd] = value;
    if constexpr (H & 2) {
        if (rd == 15) hiWritePC(value);
    } else {
        clockTicks = 1 + fetchCostS16(armNextPC); // charged at the following instruction's address
    }
}

} // namespace

namespace thumbcore {

// One handler per shift amount keeps the amount a compile-time constant: thumb00_N is LSL,
// thumb08_N is LSR and thumb10_N is ASR, each by N.
#define TOVRIK_THUMB_DEF_SHIFTS(N)                                                                           \
    void thumb00_##N(u32 opcode) {                                                                           \
        shiftImmediate<kShiftLSL, 0x##N>(opcode);                                                            \
    }                                                                                                        \
    void thumb08_##N(u32 opcode) {                                                                           \
        shiftImmediate<kShiftLSR, 0x##N>(opcode);                                                            \
    }                                                                                                        \
    void thumb10_##N(u32 opcode) {                                                                           \
        shiftImmediate<kShiftASR, 0x##N>(opcode);                                                            \
    }
// Four handlers per value of N: register add, register subtract, immediate add and immediate
// subtract. N is a register index in the first two and the constant in the last two.
#define TOVRIK_THUMB_DEF_ADDSUB(N)                                                                           \
    void thumb18_##N(u32 opcode) {                                                                           \
        addSubtract3<false, false, N>(opcode);                                                               \
    }                                                                                                        \
    void thumb1A_##N(u32 opcode) {                                                                           \
        addSubtract3<true, false, N>(opcode);                                                                \
    }                                                                                                        \
    void thumb1C_##N(u32 opcode) {                                                                           \
        addSubtract3<false, true, N>(opcode);                                                                \
    }                                                                                                        \
    void thumb1E_##N(u32 opcode) {                                                                           \
        addSubtract3<true, true, N>(opcode);                                                                 \
    }
// D is the register digit 0-7: thumb2D is MOV to RD and thumb3D is ADD to RD.
#define TOVRIK_THUMB_DEF_IMM8(D)                                                                             \
    void thumb2##D(u32 opcode) {                                                                             \
        immediate8<kImmMov, D>(opcode);                                                                      \
    }                                                                                                        \
    void thumb3##D(u32 opcode) {                                                                             \
        immediate8<kImmAdd, D>(opcode);                                                                      \
    }
// The upper half of each row carries the flag-only and subtracting forms: thumb28 compares R0 and
// thumb38 subtracts from R0, through thumb2F and thumb3F for R7.
#define TOVRIK_THUMB_DEF_IMM8_HI(D, N)                                                                       \
    void thumb2##D(u32 opcode) {                                                                             \
        immediate8<kImmCmp, N>(opcode);                                                                      \
    }                                                                                                        \
    void thumb3##D(u32 opcode) {                                                                             \
        immediate8<kImmSub, N>(opcode);                                                                      \
    }

// clang-format off
TOVRIK_THUMB_HEX32(TOVRIK_THUMB_DEF_SHIFTS)
TOVRIK_THUMB_HEX8(TOVRIK_THUMB_DEF_ADDSUB)
TOVRIK_THUMB_HEX8(TOVRIK_THUMB_DEF_IMM8)
TOVRIK_THUMB_DEF_IMM8_HI(8, 0) TOVRIK_THUMB_DEF_IMM8_HI(9, 1) TOVRIK_THUMB_DEF_IMM8_HI(A, 2) TOVRIK_THUMB_DEF_IMM8_HI(B, 3)
TOVRIK_THUMB_DEF_IMM8_HI(C, 4) TOVRIK_THUMB_DEF_IMM8_HI(D, 5) TOVRIK_THUMB_DEF_IMM8_HI(E, 6) TOVRIK_THUMB_DEF_IMM8_HI(F, 7)
// clang-format on

#undef TOVRIK_THUMB_DEF_SHIFTS
#undef TOVRIK_THUMB_DEF_ADDSUB
#undef TOVRIK_THUMB_DEF_IMM8
#undef TOVRIK_THUMB_DEF_IMM8_HI

void thumb40_0(u32 opcode) {
    aluOperation<kAluAnd>(opcode);
}
void thumb40_1(u32 opcode) {
    aluOperation<kAluEor>(opcode);
}
void thumb40_2(u32 opcode) {
    aluOperation<kAluLsl>(opcode);
}
void thumb40_3(u32 opcode) {
    aluOperation<kAluLsr>(opcode);
}
void thumb41_0(u32 opcode) {
    aluOperation<kAluAsr>(opcode);
}
void thumb41_1(u32 opcode) {
    aluOperation<kAluAdc>(opcode);
}
void thumb41_2(u32 opcode) {
    aluOperation<kAluSbc>(opcode);
}
void thumb41_3(u32 opcode) {
    aluOperation<kAluRor>(opcode);
}
void thumb42_0(u32 opcode) {
    aluOperation<kAluTst>(opcode);
}
void thumb42_1(u32 opcode) {
    aluOperation<kAluNeg>(opcode);
}
void thumb42_2(u32 opcode) {
    aluOperation<kAluCmp>(opcode);
}
void thumb42_3(u32 opcode) {
    aluOperation<kAluCmn>(opcode);
}
void thumb43_0(u32 opcode) {
    aluOperation<kAluOrr>(opcode);
}
void thumb43_1(u32 opcode) {
    aluOperation<kAluMul>(opcode);
}
void thumb43_2(u32 opcode) {
    aluOperation<kAluBic>(opcode);
}
void thumb43_3(u32 opcode) {
    aluOperation<kAluMvn>(opcode);
}

// The suffix is H: 1 makes only the source high, 2 only the destination, and 3 both.
void thumb44_1(u32 opcode) {
    hiAdd<1>(opcode);
}
void thumb44_2(u32 opcode) {
    hiAdd<2>(opcode);
}
void thumb44_3(u32 opcode) {
    hiAdd<3>(opcode);
}
// H = 0 takes the swapped low-register order, Rs - Rd.
void thumb45_0(u32 opcode) {
    hiCompare<0>(opcode);
}
void thumb45_1(u32 opcode) {
    hiCompare<1>(opcode);
}
void thumb45_2(u32 opcode) {
    hiCompare<2>(opcode);
}
void thumb45_3(u32 opcode) {
    hiCompare<3>(opcode);
}
// With neither register high this is a plain move that changes no flags and costs one cycle plus a
// sequential fetch.
void thumb46_0(u32 opcode) {
    hiMove<0>(opcode);
}
void thumb46_1(u32 opcode) {
    hiMove<1>(opcode);
}
void thumb46_2(u32 opcode) {
    hiMove<2>(opcode);
}
void thumb46_3(u32 opcode) {
    hiMove<3>(opcode);
}

} // namespace thumbcore
