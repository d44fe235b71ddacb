// ARM data processing: every operation with a shifted register (rows 0x00-0x0F and 0x11-0x1F) or a rotated
// immediate (rows 0x20-0x3F), all stamped from one template.
#include "core/gba/arm/arm_rows_00_0f.h"
#include "core/gba/arm/arm_rows_10_7f.h"

namespace armcore {
namespace {
// Opcode bits 24-21.
// clang-format off
enum DpOp : unsigned {
    kAnd, kEor, kSub, kRsb, kAdd, kAdc, kSbc, kRsc, kTst, kTeq, kCmp, kCmn, kOrr, kMov, kBic, kMvn
};
// clang-format on

// Shifter forms 0-7 are the register-operand table columns; this one stands for the rotated immediate.
constexpr unsigned kImmediateForm = 8;

constexpr bool isTestOp(unsigned op) {
    return op >= kTst && op <= kCmn;
}
constexpr bool isLogicalOp(unsigned op) {
    return op == kAnd || op == kEor || op == kTst || op == kTeq || op >= kOrr;
}
constexpr bool readsRn(unsigned op) {
    return op != kMov && op != kMvn;
}

// CPSR = SPSR with the pipeline left running. The two opcodes already fetched are fetched again in the new
// state's width when the T bit came back set, so the Thumb loop never decodes an ARM word.
inline void restoreStatusWithoutBranch() {
    CPUSwitchMode(int(reg[17] & 0x1F), false);
    if (!armState) {
        armRefillPrefetch();
        reg[15] = armNextPC + 2;
    }
}

// One data-processing instruction. Row = opcode bits 27-20 (immediate bit, operation, S), Form = the shifter
// form of the register-operand column, or kImmediateForm for rows 0x20-0x3F.
template <unsigned Row, unsigned Form> inline void dataProcessing(u32 opcode) {
    constexpr unsigned op = (Row >> 1) & 15;
    constexpr bool setFlags = Row & 1;
    constexpr bool immediate = Form == kImmediateForm;
    constexpr bool regAmount = !immediate && (Form & 1);
    static_assert(immediate == ((Row & 0x20) != 0), "the immediate form belongs to rows 0x20-0x3F");
    static_assert(!isTestOp(op) || setFlags, "test and compare rows always have S set");

    // A register-specified shift takes one more internal cycle, during which the PC moves on: R15 reads as
    // the instruction's address + 12 in every operand field.
    if constexpr (regAmount) reg[15] += 4;
    const u32 carryIn = C_FLAG;
    ShifterResult sh;
    if constexpr (immediate)
        sh = rotatedImmediateOperand(opcode);
    else
        sh = shiftedRegisterOperand<Form>(opcode);
    u32 rn = 0;
    if constexpr (readsRn(op)) rn = reg[(opcode >> 16) & 15];
    const u32 rd = (opcode >> 12) & 15;

    u32 result;
    if constexpr (op == kAnd || op == kTst)
        result = rn & sh.value;
    else if constexpr (op == kEor || op == kTeq)
        result = rn ^ sh.value;
    else if constexpr (op == kSub || op == kCmp)
        result = rn - sh.value;
    else if constexpr (op == kRsb)
        result = sh.value - rn;
    else if constexpr (op == kAdd || op == kCmn)
        result = rn + sh.value;
    else if constexpr (op == kAdc)
        result = rn + sh.value + carryIn;
    else if constexpr (op == kSbc)
        result = rn - sh.value - 1 + carryIn;
    else if constexpr (op == kRsc)
        result = sh.value - rn - 1 + carryIn;
    else if constexpr (op == kOrr)
        result = rn | sh.value;
    else if constexpr (op == kMov)
        result = sh.value;
    else if constexpr (op == kBic)
        result = rn & ~sh.value;
    else
        result = ~sh.value; // the inversion follows the shift; the carry-out stays the shifter's own

    const auto setResultFlags = [&] {
        if constexpr (isLogicalOp(op))
            logicalFlags(result, sh.carry);
        else if constexpr (op == kSub || op == kCmp)
            subtractionFlags(rn, sh.value, 1, result);
        else if constexpr (op == kSbc)
            subtractionFlags(rn, sh.value, carryIn, result);
        else if constexpr (op == kRsb)
            subtractionFlags(sh.value, rn, 1, result);
        else if constexpr (op == kRsc)
            subtractionFlags(sh.value, rn, carryIn, result);
        else if constexpr (op == kAdc)
            additionFlags(rn, sh.value, carryIn, result);
        else
            additionFlags(rn, sh.value, 0, result);
    };

    if constexpr (isTestOp(op)) {
        setResultFlags();
        if constexpr (regAmount) reg[15] -= 4;
        // An Rd field of 15 is the old 26-bit "P" form: the ALU result never reaches R15, so the pipeline
        // runs on, but a privileged mode's SPSR is copied into the CPSR (mode, flags, IRQ mask, T bit). User
        // and System mode have no SPSR and keep the flags just set.
        if (rd == 15 && armMode != 0x10 && armMode != 0x1F) restoreStatusWithoutBranch();
        clockTicks = (regAmount ? 2 : 1) + fetchCostS32(armNextPC);
        return;
    } else {
        reg[rd] = result;
        if (rd != 15) {
            if constexpr (setFlags) setResultFlags();
            if constexpr (regAmount) reg[15] -= 4;
            clockTicks = (regAmount ? 2 : 1) + fetchCostS32(armNextPC);
            return;
        }
        // A flag-setting write to R15 is the exception return: the SPSR becomes the CPSR (mode, flags, IRQ
        // mask and possibly the Thumb bit) instead of flags being set from the result.
        if constexpr (setFlags) CPUSwitchMode(int(reg[17] & 0x1F), false);
        refillPipeline(result);
        clockTicks = dataProcRefillCost(regAmount ? 4 : 3);
    }
}
} // namespace

#define TOVRIK_ARM_MID_DP_IMM_DEF(R)                                                                         \
    void arm##R##0(u32 opcode) {                                                                             \
        dataProcessing<0x##R, kImmediateForm>(opcode);                                                       \
    }

// clang-format off
TOVRIK_ARM_DP_HANDLERS(00) TOVRIK_ARM_DP_HANDLERS(01) TOVRIK_ARM_DP_HANDLERS(02) TOVRIK_ARM_DP_HANDLERS(03)
TOVRIK_ARM_DP_HANDLERS(04) TOVRIK_ARM_DP_HANDLERS(05) TOVRIK_ARM_DP_HANDLERS(06) TOVRIK_ARM_DP_HANDLERS(07)
TOVRIK_ARM_DP_HANDLERS(08) TOVRIK_ARM_DP_HANDLERS(09) TOVRIK_ARM_DP_HANDLERS(0A) TOVRIK_ARM_DP_HANDLERS(0B)
TOVRIK_ARM_DP_HANDLERS(0C) TOVRIK_ARM_DP_HANDLERS(0D) TOVRIK_ARM_DP_HANDLERS(0E) TOVRIK_ARM_DP_HANDLERS(0F)

TOVRIK_ARM_DP_HANDLERS(11) TOVRIK_ARM_DP_HANDLERS(13) TOVRIK_ARM_DP_HANDLERS(15) TOVRIK_ARM_DP_HANDLERS(17)
TOVRIK_ARM_DP_HANDLERS(18) TOVRIK_ARM_DP_HANDLERS(19) TOVRIK_ARM_DP_HANDLERS(1A) TOVRIK_ARM_DP_HANDLERS(1B)
TOVRIK_ARM_DP_HANDLERS(1C) TOVRIK_ARM_DP_HANDLERS(1D) TOVRIK_ARM_DP_HANDLERS(1E) TOVRIK_ARM_DP_HANDLERS(1F)

TOVRIK_ARM_MID_DP_IMM_DEF(20) TOVRIK_ARM_MID_DP_IMM_DEF(21) TOVRIK_ARM_MID_DP_IMM_DEF(22)
TOVRIK_ARM_MID_DP_IMM_DEF(23) TOVRIK_ARM_MID_DP_IMM_DEF(24) TOVRIK_ARM_MID_DP_IMM_DEF(25)
TOVRIK_ARM_MID_DP_IMM_DEF(26) TOVRIK_ARM_MID_DP_IMM_DEF(27) TOVRIK_ARM_MID_DP_IMM_DEF(28)
TOVRIK_ARM_MID_DP_IMM_DEF(29) TOVRIK_ARM_MID_DP_IMM_DEF(2A) TOVRIK_ARM_MID_DP_IMM_DEF(2B)
TOVRIK_ARM_MID_DP_IMM_DEF(2C) TOVRIK_ARM_MID_DP_IMM_DEF(2D) TOVRIK_ARM_MID_DP_IMM_DEF(2E)
TOVRIK_ARM_MID_DP_IMM_DEF(2F) TOVRIK_ARM_MID_DP_IMM_DEF(31) TOVRIK_ARM_MID_DP_IMM_DEF(33)
TOVRIK_ARM_MID_DP_IMM_DEF(35) TOVRIK_ARM_MID_DP_IMM_DEF(37) TOVRIK_ARM_MID_DP_IMM_DEF(38)
TOVRIK_ARM_MID_DP_IMM_DEF(39) TOVRIK_ARM_MID_DP_IMM_DEF(3A) TOVRIK_ARM_MID_DP_IMM_DEF(3B)
TOVRIK_ARM_MID_DP_IMM_DEF(3C) TOVRIK_ARM_MID_DP_IMM_DEF(3D) TOVRIK_ARM_MID_DP_IMM_DEF(3E)
TOVRIK_ARM_MID_DP_IMM_DEF(3F)
// clang-format on

#undef TOVRIK_ARM_MID_DP_IMM_DEF
} // namespace armcore
