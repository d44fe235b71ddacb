// Internals shared by the interpreter files: the instruction-table generator, the handlers' cycle counter,
// the condition test, the barrel shifter, the flag rules and the pipeline refill.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include "core/gba/arm/arm.h"
#include "core/insn_table.h"
#include "core/gba/gba.h"

// =============================================================================================
// How to add handler rows to an instruction table
// =============================================================================================
// A table is generated at compile time from lists of rows. A row {mask, value, handler} fills every slot s
// with (s & mask) == value. For the ARM table the slot is the 12-bit index opcode bits 27-20 then bits 7-4
// (see armSlotOf), for the Thumb table the 10-bit index opcode bits 15-6.
//
// Each ARM interpreter file group contributes its rows through a header of its own, which declares its
// handlers (inside namespace armcore, where the ARM handlers' clockTicks lives) and defines one list:
//
//     core/gba/arm/arm_rows_00_0f.h  ->  inline constexpr ArmInsnRow armRows00to0F[] = {...};
//     core/gba/arm/arm_rows_10_7f.h  ->  inline constexpr ArmInsnRow armRows10to7F[] = {...};
//     core/gba/arm/arm_rows_80_ff.h  ->  inline constexpr ArmInsnRow armRows80toFF[] = {...};
//
// arm_table.cpp joins the three lists; a slot that no list fills holds armUnknownInsn. Leave undefined slots
// out of your list rather than listing armUnknownInsn. The build fails (static_assert) when two rows fill the
// same slot or a row's value has bits outside its mask or the slot range.
//
// Example: slots 0x000 and 0x008 share one handler:     {0xFF7, 0x000, armcore::arm000}
//          a whole row of 16 columns:                    {0xFF0, 0xA00, armcore::armA00}
//          rows 0xA0-0xAF in one go:                     {0xF00, 0xA00, ...}
//
// The Thumb table reuses buildInsnTable / insnTableFirstOverlap / insnRowsValid with ThumbInsnRow and 1024
// slots; keep the Thumb cycle counter in a namespace of its own so it stays a separate object.
//
// Handler contract (ARM): called by armExecute with the full opcode after the condition passed, with
// R15 = instruction + 8, armNextPC = instruction + 4, armcore::clockTicks = 0 and busPrefetch = 0. Leave the
// instruction's whole cost in clockTicks (0 asks for the default 1 + fetchCostS32 at the instruction's own
// address). A handler that writes R15 reloads the pipeline itself (refillPipeline) and charges its family's
// refill terms; a handler that leaves ARM state sets armState and the loop returns after the step. The refill
// terms of each family are at the end of this header (dataProcRefillCost, branchRefillCost,
// armExchangeRefillCost, thumbExchangeRefillCost, loadPcExtraCost).
//
// The census test (ArmCore.TableCensus) checks the handler and undefined-slot counts.

using ArmInsnRow = InsnRow<ArmInsnHandler>;
using ThumbInsnRow = InsnRow<ThumbInsnHandler>;

constexpr std::size_t kArmInsnSlots = 4096;
constexpr std::size_t kThumbInsnSlots = 1024;

// Slot of an ARM opcode: bits 27-20 are the row, bits 7-4 the column.
constexpr u32 armSlotOf(u32 opcode) {
    return ((opcode >> 16) & 0xFF0) | ((opcode >> 4) & 0xF);
}

#pragma GCC visibility push(hidden)
extern const std::array<ArmInsnHandler, kArmInsnSlots> armInsnTable;

namespace armcore {
// Cycles of the ARM instruction being executed; shared by all ARM handlers (the Thumb one is a different
// object). Written by armExecute (0 before dispatch) and the handlers.
extern int32_t clockTicks;
} // namespace armcore
#pragma GCC visibility pop

// =============================================================================================
// Condition test
// =============================================================================================
// The architectural rule, flag by flag, from which the table below is built.
constexpr bool armConditionRule(u32 cond, bool n, bool z, bool c, bool v) {
    switch (cond & 15) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xA: return n == v;
    case 0xB: return n != v;
    case 0xC: return !z && n == v;
    case 0xD: return z || n != v;
    case 0xE: return true;
    default: return false; // 0xF: never on the ARM7TDMI
    }
}

// Bit f of entry c: whether condition c passes with the flags f = N·8 + Z·4 + C·2 + V. One load and a shift
// replace the rule's branches on every conditional instruction.
constexpr std::array<u16, 16> kArmConditionTable = [] {
    std::array<u16, 16> table{};
    for (u32 cond = 0; cond < 16; ++cond)
        for (u32 f = 0; f < 16; ++f)
            if (armConditionRule(cond, f & 8, f & 4, f & 2, f & 1)) table[cond] |= u16(1u << f);
    return table;
}();
static_assert(kArmConditionTable[0xE] == 0xFFFF && kArmConditionTable[0xF] == 0, "AL always, NV never");

// The flags as the table's index N*8 + Z*4 + C*2 + V: with each byte 0 or 1, one multiply gathers them into
// the top byte, and no partial sum reaches past its own byte.
inline u32 armConditionIndex() {
    u32 bytes;
    std::memcpy(&bytes, &armConditionFlags, sizeof bytes);
    return (bytes * 0x01020408u) >> 24;
}

inline bool armConditionPasses(u32 cond) {
    return (kArmConditionTable[cond & 15] >> armConditionIndex()) & 1;
}

// =============================================================================================
// Barrel shifter
// =============================================================================================
struct ShifterResult {
    u32 value;
    u32 carry; // 0 or 1
};

enum ShiftType : unsigned { kShiftLSL = 0, kShiftLSR = 1, kShiftASR = 2, kShiftROR = 3 };

// Amount from the opcode (imm5, 0-31). Amount 0 encodes LSR #32, ASR #32 and RRX; LSL #0 is a plain move.
template <unsigned Type> constexpr ShifterResult shiftByImmediate(u32 rm, u32 n, u32 carryIn) {
    if constexpr (Type == kShiftLSL) {
        if (n == 0) return {rm, carryIn};
        return {rm << n, (rm >> (32 - n)) & 1};
    } else if constexpr (Type == kShiftLSR) {
        if (n == 0) return {0, rm >> 31};
        return {rm >> n, (rm >> (n - 1)) & 1};
    } else if constexpr (Type == kShiftASR) {
        if (n == 0) return {(rm & 0x80000000u) ? 0xFFFFFFFFu : 0u, rm >> 31};
        const u32 fill = (rm & 0x80000000u) ? ~(0xFFFFFFFFu >> n) : 0u;
        return {(rm >> n) | fill, (rm >> (n - 1)) & 1};
    } else {
        if (n == 0) return {(carryIn << 31) | (rm >> 1), rm & 1};
        return {(rm >> n) | (rm << (32 - n)), (rm >> (n - 1)) & 1};
    }
}

// Amount from the low byte of Rs (0-255). Amount 0 leaves Rm and the carry alone for every type; 32 and above
// are the cases the hardware shifter handles without wrapping the amount (except ROR, which does).
template <unsigned Type> constexpr ShifterResult shiftByRegister(u32 rm, u32 s, u32 carryIn) {
    if (s == 0) return {rm, carryIn};
    if constexpr (Type == kShiftLSL) {
        if (s < 32) return {rm << s, (rm >> (32 - s)) & 1};
        if (s == 32) return {0, rm & 1};
        return {0, 0};
    } else if constexpr (Type == kShiftLSR) {
        if (s < 32) return {rm >> s, (rm >> (s - 1)) & 1};
        if (s == 32) return {0, rm >> 31};
        return {0, 0};
    } else if constexpr (Type == kShiftASR) {
        if (s < 32) {
            const u32 fill = (rm & 0x80000000u) ? ~(0xFFFFFFFFu >> s) : 0u;
            return {(rm >> s) | fill, (rm >> (s - 1)) & 1};
        }
        return {(rm & 0x80000000u) ? 0xFFFFFFFFu : 0u, rm >> 31};
    } else {
        const u32 r = s & 31;
        if (r == 0) return {rm, rm >> 31};
        return {(rm >> r) | (rm << (32 - r)), (rm >> (r - 1)) & 1};
    }
}

// Second operand of the register forms. Form = table column 0-7: bit 0 set for an amount from Rs, bits 2-1
// the shift type. A register-amount handler adds 4 to reg[15] before calling, so R15 reads as + 12.
template <unsigned Form> inline ShifterResult shiftedRegisterOperand(u32 opcode) {
    const u32 rm = reg[opcode & 15];
    if constexpr (Form & 1)
        return shiftByRegister<(Form >> 1) & 3>(rm, reg[(opcode >> 8) & 15] & 0xFF, C_FLAG);
    else
        return shiftByImmediate<(Form >> 1) & 3>(rm, (opcode >> 7) & 31, C_FLAG);
}

// imm8 rotated right by twice the rotate field; the carry-out is bit 31 unless nothing was rotated.
constexpr ShifterResult rotatedImmediate(u32 opcode, u32 carryIn) {
    const u32 imm = opcode & 0xFF;
    const u32 rot = ((opcode >> 8) & 15) * 2;
    if (rot == 0) return {imm, carryIn};
    const u32 v = (imm >> rot) | (imm << (32 - rot));
    return {v, v >> 31};
}
inline ShifterResult rotatedImmediateOperand(u32 opcode) {
    return rotatedImmediate(opcode, C_FLAG);
}

// =============================================================================================
// Flag rules
// =============================================================================================
// Each flag is stored on its own: the four bytes are neighbours, and packing them into one word store costs
// more instructions than the byte stores it saves.
inline void setFlag(u8 &flag, u32 value) {
    *static_cast<volatile u8 *>(&flag) = u8(value);
}

// Logical class: V is never touched, C comes from the shifter.
inline void logicalFlags(u32 result, u32 carryOut) {
    setFlag(N_FLAG, u8(result >> 31));
    setFlag(Z_FLAG, result == 0);
    setFlag(C_FLAG, u8(carryOut));
}

// Arithmetic class for result = a + b + carryIn (0 or 1): C is the carry out of bit 31, V the signed overflow
// (both operands of one sign, the result of the other).
inline void additionFlags(u32 a, u32 b, u32 carryIn, u32 result) {
    setFlag(N_FLAG, u8(result >> 31));
    setFlag(Z_FLAG, result == 0);
    setFlag(C_FLAG, u8((uint64_t(a) + b + carryIn) >> 32));
    setFlag(V_FLAG, u8((~(a ^ b) & (a ^ result)) >> 31));
}

// Arithmetic class for result = a - b - (1 - carryIn): C is "no borrow", the ARM convention, V the signed
// overflow (operands of different signs, the result's sign not the minuend's).
inline void subtractionFlags(u32 a, u32 b, u32 carryIn, u32 result) {
    setFlag(N_FLAG, u8(result >> 31));
    setFlag(Z_FLAG, result == 0);
    setFlag(C_FLAG, u8(carryIn ? a >= b : a > b));
    setFlag(V_FLAG, u8(((a ^ b) & (a ^ result)) >> 31));
}

// =============================================================================================
// Pipeline refill
// =============================================================================================
// Reload of both pipeline entries at a new PC in ARM state, for handlers that cannot have left it. Opcode
// fetches go straight through the map: no wait states, no accessor side effects.
[[gnu::always_inline]] inline void armRefillPipeline(u32 newPC) {
    armNextPC = newPC & ~3u;
    reg[15] = armNextPC + 4;
    cpuPrefetch[0] = mapReadWord(armNextPC);
    cpuPrefetch[1] = mapReadWord(armNextPC + 4);
}

// The same in the state in force now (a status restore may have switched it).
inline void refillPipeline(u32 newPC) {
    if (armState) {
        armRefillPipeline(newPC);
    } else {
        armNextPC = newPC & ~1u;
        reg[15] = armNextPC + 2;
        armRefillPrefetch();
    }
}

// Refill cost of a data-processing write to R15, at the new armNextPC: the N term, then the S terms, each
// seeing the prefetch state the one before left. In Thumb state one S term is applied and counted twice.
// base is 3, or 4 for the register-shift forms.
inline int32_t dataProcRefillCost(int32_t base) {
    if (armState) {
        const int32_t n = fetchCostN32(armNextPC);
        const int32_t s1 = fetchCostS32(armNextPC);
        const int32_t s2 = fetchCostS32(armNextPC);
        return base + n + s1 + s2;
    }
    const int32_t n = fetchCostN16(armNextPC);
    const int32_t s = fetchCostS16(armNextPC);
    return base + n + 2 * s;
}

// Refill cost of B and BL (ARM) and B (Thumb), in the current state's width: the sequential term is applied
// once and counted twice, then the non-sequential one. A taken branch always leaves the prefetch buffer
// empty.
[[gnu::always_inline]] inline int32_t armBranchRefillCost() {
    const int32_t s = fetchCostS32(armNextPC);
    const int32_t cost = 3 + 2 * s + fetchCostN32(armNextPC);
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    return cost;
}

inline int32_t branchRefillCost() {
    if (armState) return armBranchRefillCost();
    const int32_t s = fetchCostS16(armNextPC);
    const int32_t cost = 3 + 2 * s + fetchCostN16(armNextPC);
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    return cost;
}

// Refill cost of BX executed in ARM state: the buffer is emptied first, then S, S and N of the new state's
// width, each applied in turn.
inline int32_t armExchangeRefillCost() {
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    int32_t cost = 3;
    if (armState) {
        cost += fetchCostS32(armNextPC);
        cost += fetchCostS32(armNextPC);
        cost += fetchCostN32(armNextPC);
    } else {
        cost += fetchCostS16(armNextPC);
        cost += fetchCostS16(armNextPC);
        cost += fetchCostN16(armNextPC);
    }
    return cost;
}

// Refill cost of BX executed in Thumb state: the buffer is emptied first, then S of the new state's width
// applied once and counted twice, then N.
inline int32_t thumbExchangeRefillCost() {
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    if (armState) {
        const int32_t s = fetchCostS32(armNextPC);
        return 3 + 2 * s + fetchCostN32(armNextPC);
    }
    const int32_t s = fetchCostS16(armNextPC);
    return 3 + 2 * s + fetchCostN16(armNextPC);
}

// Extra cost of a single load into R15, applied right after the reload: the two sequential waits of the
// data address's region, each also counted as a data access there. Nothing is charged for the bus above
// 0x0FFFFFFF beyond the two cycles.
inline int32_t loadPcExtraCost(u32 dataAddress) {
    if (dataAddress > 0x0FFFFFFFu) return 2;
    const int32_t s = memoryWaitSeq32[busRegion(dataAddress)];
    dataAccessCost(dataAddress, memoryWaitSeq32);
    dataAccessCost(dataAddress, memoryWaitSeq32);
    return 2 + 2 * s;
}

// Eight shifter forms per data-processing row with register operands; the handler of column c is arm<row><c>.
#define TOVRIK_ARM_DP_ROW_DECL(R)                                                                            \
    void arm##R##0(u32);                                                                                     \
    void arm##R##1(u32);                                                                                     \
    void arm##R##2(u32);                                                                                     \
    void arm##R##3(u32);                                                                                     \
    void arm##R##4(u32);                                                                                     \
    void arm##R##5(u32);                                                                                     \
    void arm##R##6(u32);                                                                                     \
    void arm##R##7(u32);

// Columns 8, A, C, E are the immediate-shift forms with an odd amount, so they share
// columns 0, 2, 4, 6; column 9 and the transfer columns B, D, F belong to other families.
#define TOVRIK_ARM_DP_ROW_ROWS(R)                                                                            \
    {0xFF7, 0x##R##0, armcore::arm##R##0}, {0xFFF, 0x##R##1, armcore::arm##R##1},                            \
        {0xFF7, 0x##R##2, armcore::arm##R##2}, {0xFFF, 0x##R##3, armcore::arm##R##3},                        \
        {0xFF7, 0x##R##4, armcore::arm##R##4}, {0xFFF, 0x##R##5, armcore::arm##R##5},                        \
        {0xFF7, 0x##R##6, armcore::arm##R##6}, {0xFFF, 0x##R##7, armcore::arm##R##7},

// Stamps the eight handlers of a data-processing row with register operands (columns 0-7; columns
// 8, A, C, E reuse them), each calling the including file's dataProcessing<row, column> template.
#define TOVRIK_ARM_DP_HANDLERS(R)                                                                            \
    void arm##R##0(u32 opcode) {                                                                             \
        dataProcessing<0x##R, 0>(opcode);                                                                    \
    }                                                                                                        \
    void arm##R##1(u32 opcode) {                                                                             \
        dataProcessing<0x##R, 1>(opcode);                                                                    \
    }                                                                                                        \
    void arm##R##2(u32 opcode) {                                                                             \
        dataProcessing<0x##R, 2>(opcode);                                                                    \
    }                                                                                                        \
    void arm##R##3(u32 opcode) {                                                                             \
        dataProcessing<0x##R, 3>(opcode);                                                                    \
    }                                                                                                        \
    void arm##R##4(u32 opcode) {                                                                             \
        dataProcessing<0x##R, 4>(opcode);                                                                    \
    }                                                                                                        \
    void arm##R##5(u32 opcode) {                                                                             \
        dataProcessing<0x##R, 5>(opcode);                                                                    \
    }                                                                                                        \
    void arm##R##6(u32 opcode) {                                                                             \
        dataProcessing<0x##R, 6>(opcode);                                                                    \
    }                                                                                                        \
    void arm##R##7(u32 opcode) {                                                                             \
        dataProcessing<0x##R, 7>(opcode);                                                                    \
    }
