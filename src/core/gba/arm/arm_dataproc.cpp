// ARM data processing with a register operand: AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC (rows 0x00-0x0F).
#include "core/gba/arm/arm_rows_00_0f.h"

namespace armcore {
namespace {
// Row = opcode bits 24-20: the operation in bits 4-1, S in bit 0. Column = the shifter form (0-7).
template <unsigned Row, unsigned Column> inline void dataProcessing(u32 opcode) {
    constexpr unsigned op = Row >> 1;
    constexpr bool setFlags = Row & 1;
    constexpr bool regAmount = Column & 1;

    // With a register amount the shift takes an extra internal cycle, during which the PC moves on once
    // more: R15 reads as + 12 wherever it appears.
    if constexpr (regAmount) reg[15] += 4;
    const u32 carryIn = C_FLAG;
    const ShifterResult sh = shiftedRegisterOperand<Column>(opcode);
    const u32 rn = reg[(opcode >> 16) & 15];
    const u32 rd = (opcode >> 12) & 15;

    u32 result;
    if constexpr (op == 0)
        result = rn & sh.value;
    else if constexpr (op == 1)
        result = rn ^ sh.value;
    else if constexpr (op == 2)
        result = rn - sh.value;
    else if constexpr (op == 3)
        result = sh.value - rn;
    else if constexpr (op == 4)
        result = rn + sh.value;
    else if constexpr (op == 5)
        result = rn + sh.value + carryIn;
    else if constexpr (op == 6)
        result = rn - sh.value - 1 + carryIn;
    else
        result = sh.value - rn - 1 + carryIn;
    reg[rd] = result;

    if (rd != 15) {
        if constexpr (setFlags) {
            if constexpr (op <= 1)
                logicalFlags(result, sh.carry);
            else if constexpr (op == 2)
                subtractionFlags(rn, sh.value, 1, result);
            else if constexpr (op == 6)
                subtractionFlags(rn, sh.value, carryIn, result);
            else if constexpr (op == 3)
                subtractionFlags(sh.value, rn, 1, result);
            else if constexpr (op == 7)
                subtractionFlags(sh.value, rn, carryIn, result);
            else if constexpr (op == 4)
                additionFlags(rn, sh.value, 0, result);
            else
                additionFlags(rn, sh.value, carryIn, result);
        }
        if constexpr (regAmount) reg[15] -= 4;
        clockTicks = (regAmount ? 2 : 1) + fetchCostS32(armNextPC);
        return;
    }

    // A write to R15 with S returns from an exception: the SPSR becomes the CPSR (possibly back to Thumb)
    // instead of flags being set from the result.
    if constexpr (setFlags) CPUSwitchMode(int(reg[17] & 0x1F), false);
    refillPipeline(result);
    clockTicks = dataProcRefillCost(regAmount ? 4 : 3);
}
} // namespace

// clang-format off
TOVRIK_ARM_DP_HANDLERS(00) TOVRIK_ARM_DP_HANDLERS(01) TOVRIK_ARM_DP_HANDLERS(02) TOVRIK_ARM_DP_HANDLERS(03)
TOVRIK_ARM_DP_HANDLERS(04) TOVRIK_ARM_DP_HANDLERS(05) TOVRIK_ARM_DP_HANDLERS(06) TOVRIK_ARM_DP_HANDLERS(07)
TOVRIK_ARM_DP_HANDLERS(08) TOVRIK_ARM_DP_HANDLERS(09) TOVRIK_ARM_DP_HANDLERS(0A) TOVRIK_ARM_DP_HANDLERS(0B)
TOVRIK_ARM_DP_HANDLERS(0C) TOVRIK_ARM_DP_HANDLERS(0D) TOVRIK_ARM_DP_HANDLERS(0E) TOVRIK_ARM_DP_HANDLERS(0F)
// clang-format on

} // namespace armcore
