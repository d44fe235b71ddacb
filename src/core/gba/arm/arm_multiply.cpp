// ARM multiplies: MUL, MLA and the long forms UMULL, UMLAL, SMULL, SMLAL, with value-dependent timing.
#include "core/gba/arm/arm_rows_00_0f.h"

namespace armcore {
namespace {
enum MulKind : unsigned { kMul, kMla, kUmull, kUmlal, kSmull, kSmlal };

// The multiplier array retires 8 bits of Rs per internal cycle and stops early once the remaining bits are
// all zero (or, for a signed multiply, all copies of the sign).
inline int32_t multiplierCycles(u32 v) {
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFF) return 3;
    return 4;
}

// Shared tail: the internal cycles let the game-pak prefetcher run ahead of the closing code fetch.
inline void chargeMultiply(int32_t internal) {
    if (busPrefetchEnable && busPrefetchCount == 0) busPrefetchCount = (1u << (internal - 1)) - 1;
    const int32_t c = internal + 1;
    const int32_t f = fetchCostN32(armNextPC);
    clockTicks = c + f;
    if (idlePrefetchApplies()) clockTicks = idlePrefetchFill(c, armIdleThreshold());
}

template <MulKind Kind, bool SetFlags> inline void multiply(u32 opcode) {
    constexpr bool isLong = Kind >= kUmull;
    constexpr bool isSigned = Kind == kSmull || Kind == kSmlal;
    constexpr bool folds = Kind == kMul || Kind == kMla || isSigned;
    constexpr int32_t extra = (Kind == kMul) ? 0 : (Kind == kMla || Kind == kUmull || Kind == kSmull) ? 1 : 2;

    const u32 rmIndex = opcode & 15;
    const u32 rm = reg[rmIndex];
    const u32 rs = reg[(opcode >> 8) & 15];
    const u32 hiIndex = (opcode >> 16) & 15;
    const u32 loIndex = (opcode >> 12) & 15;

    if constexpr (!isLong) {
        u32 result = rm * rs;
        if constexpr (Kind == kMla) result += reg[loIndex];
        reg[hiIndex] = result;
        if constexpr (SetFlags) {
            N_FLAG = u8(result >> 31);
            Z_FLAG = result == 0;
        }
    } else {
        u64 product;
        if constexpr (isSigned)
            product = u64(int64_t(int32_t(rm)) * int64_t(int32_t(rs)));
        else
            product = u64(rm) * u64(rs);
        if constexpr (Kind == kUmlal || Kind == kSmlal) product += (u64(reg[hiIndex]) << 32) | reg[loIndex];
        const u32 hi = u32(product >> 32);
        reg[loIndex] = u32(product);
        reg[hiIndex] = hi;
        if constexpr (SetFlags) {
            N_FLAG = u8(hi >> 31);
            Z_FLAG = hi == 0 && reg[loIndex] == 0;
            // C is what the early-terminating multiplier array leaves behind, read from the final Rm.
            const u32 rmAfter = reg[rmIndex];
            if constexpr (isSigned) {
                const int32_t srs = int32_t(rs);
                C_FLAG = (srs < -0x100 || srs > 0xFF) && ((rmAfter ^ rs) >> 31) ? 1 : 0;
            } else {
                if (rs < 0x100)
                    C_FLAG = 0;
                else if (rs == 0xFFFFFFFFu)
                    C_FLAG = u8((rmAfter >> 30) & 1);
                else
                    C_FLAG = u8(rmAfter >> 31);
            }
        }
    }
    // R15 as destination is written like any register; the pipeline keeps the two opcodes it already holds.

    const u32 v = folds ? ((rs & 0x80000000u) ? ~rs : rs) : rs;
    chargeMultiply(multiplierCycles(v) + extra);
}
} // namespace

void arm009(u32 opcode) {
    multiply<kMul, false>(opcode);
}
void arm019(u32 opcode) {
    multiply<kMul, true>(opcode);
}
void arm029(u32 opcode) {
    multiply<kMla, false>(opcode);
}
void arm039(u32 opcode) {
    multiply<kMla, true>(opcode);
}
void arm089(u32 opcode) {
    multiply<kUmull, false>(opcode);
}
void arm099(u32 opcode) {
    multiply<kUmull, true>(opcode);
}
void arm0A9(u32 opcode) {
    multiply<kUmlal, false>(opcode);
}
void arm0B9(u32 opcode) {
    multiply<kUmlal, true>(opcode);
}
void arm0C9(u32 opcode) {
    multiply<kSmull, false>(opcode);
}
void arm0D9(u32 opcode) {
    multiply<kSmull, true>(opcode);
}
void arm0E9(u32 opcode) {
    multiply<kSmlal, false>(opcode);
}
void arm0F9(u32 opcode) {
    multiply<kSmlal, true>(opcode);
}
} // namespace armcore
