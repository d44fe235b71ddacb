// Handlers and table rows of ARM opcode rows 0x10-0x7F: status-register transfers, BX and swap, data
// processing with TST/TEQ/CMP/CMN/ORR/MOV/BIC/MVN register operands, every immediate-operand operation,
// pre-indexed halfword and signed transfers, and the word and byte single transfers.
#pragma once
#include "core/gba/arm/arm_internal.h"

// Four shift types per register-offset transfer row, in the even columns 0, 2, 4, 6.
#define TOVRIK_ARM_MID_SDT_DECL(R)                                                                           \
    void arm##R##0(u32);                                                                                     \
    void arm##R##2(u32);                                                                                     \
    void arm##R##4(u32);                                                                                     \
    void arm##R##6(u32);

namespace armcore {
// Status-register transfers and branch-and-exchange.
void arm100(u32); // MRS Rd, CPSR
void arm140(u32); // MRS Rd, SPSR
void arm120(u32); // MSR CPSR, Rm
void arm160(u32); // MSR SPSR, Rm
void arm320(u32); // MSR CPSR, #imm
void arm360(u32); // MSR SPSR, #imm
void arm121(u32); // BX Rm

// Swaps.
void arm109(u32); // SWP
void arm149(u32); // SWPB

// Test, compare, OR, move, bit clear and move-not with a register operand.
// clang-format off
TOVRIK_ARM_DP_ROW_DECL(11) TOVRIK_ARM_DP_ROW_DECL(13) TOVRIK_ARM_DP_ROW_DECL(15) TOVRIK_ARM_DP_ROW_DECL(17)
TOVRIK_ARM_DP_ROW_DECL(18) TOVRIK_ARM_DP_ROW_DECL(19) TOVRIK_ARM_DP_ROW_DECL(1A) TOVRIK_ARM_DP_ROW_DECL(1B)
TOVRIK_ARM_DP_ROW_DECL(1C) TOVRIK_ARM_DP_ROW_DECL(1D) TOVRIK_ARM_DP_ROW_DECL(1E) TOVRIK_ARM_DP_ROW_DECL(1F)
// clang-format on

// Pre-indexed halfword and signed transfers: STRH in column B of every row, LDRH/LDRSB/LDRSH in columns
// B, D, F of the load rows.
void arm10B(u32);
void arm11B(u32);
void arm11D(u32);
void arm11F(u32);
void arm12B(u32);
void arm13B(u32);
void arm13D(u32);
void arm13F(u32);
void arm14B(u32);
void arm15B(u32);
void arm15D(u32);
void arm15F(u32);
void arm16B(u32);
void arm17B(u32);
void arm17D(u32);
void arm17F(u32);
void arm18B(u32);
void arm19B(u32);
void arm19D(u32);
void arm19F(u32);
void arm1AB(u32);
void arm1BB(u32);
void arm1BD(u32);
void arm1BF(u32);
void arm1CB(u32);
void arm1DB(u32);
void arm1DD(u32);
void arm1DF(u32);
void arm1EB(u32);
void arm1FB(u32);
void arm1FD(u32);
void arm1FF(u32);

// Immediate-operand data processing, one handler per row (rows 0x30 and 0x34 are undefined, 0x32 and 0x36
// are MSR).
void arm200(u32);
void arm210(u32);
void arm220(u32);
void arm230(u32);
void arm240(u32);
void arm250(u32);
void arm260(u32);
void arm270(u32);
void arm280(u32);
void arm290(u32);
void arm2A0(u32);
void arm2B0(u32);
void arm2C0(u32);
void arm2D0(u32);
void arm2E0(u32);
void arm2F0(u32);
void arm310(u32);
void arm330(u32);
void arm350(u32);
void arm370(u32);
void arm380(u32);
void arm390(u32);
void arm3A0(u32);
void arm3B0(u32);
void arm3C0(u32);
void arm3D0(u32);
void arm3E0(u32);
void arm3F0(u32);

// Single transfers with an immediate offset, one handler per row.
void arm400(u32);
void arm410(u32);
void arm440(u32);
void arm450(u32);
void arm480(u32);
void arm490(u32);
void arm4C0(u32);
void arm4D0(u32);
void arm500(u32);
void arm510(u32);
void arm520(u32);
void arm530(u32);
void arm540(u32);
void arm550(u32);
void arm560(u32);
void arm570(u32);
void arm580(u32);
void arm590(u32);
void arm5A0(u32);
void arm5B0(u32);
void arm5C0(u32);
void arm5D0(u32);
void arm5E0(u32);
void arm5F0(u32);

// Single transfers with a shifted register offset.
// clang-format off
TOVRIK_ARM_MID_SDT_DECL(60) TOVRIK_ARM_MID_SDT_DECL(61) TOVRIK_ARM_MID_SDT_DECL(64) TOVRIK_ARM_MID_SDT_DECL(65)
TOVRIK_ARM_MID_SDT_DECL(68) TOVRIK_ARM_MID_SDT_DECL(69) TOVRIK_ARM_MID_SDT_DECL(6C) TOVRIK_ARM_MID_SDT_DECL(6D)
TOVRIK_ARM_MID_SDT_DECL(70) TOVRIK_ARM_MID_SDT_DECL(71) TOVRIK_ARM_MID_SDT_DECL(72) TOVRIK_ARM_MID_SDT_DECL(73)
TOVRIK_ARM_MID_SDT_DECL(74) TOVRIK_ARM_MID_SDT_DECL(75) TOVRIK_ARM_MID_SDT_DECL(76) TOVRIK_ARM_MID_SDT_DECL(77)
TOVRIK_ARM_MID_SDT_DECL(78) TOVRIK_ARM_MID_SDT_DECL(79) TOVRIK_ARM_MID_SDT_DECL(7A) TOVRIK_ARM_MID_SDT_DECL(7B)
TOVRIK_ARM_MID_SDT_DECL(7C) TOVRIK_ARM_MID_SDT_DECL(7D) TOVRIK_ARM_MID_SDT_DECL(7E) TOVRIK_ARM_MID_SDT_DECL(7F)
// clang-format on
} // namespace armcore

#undef TOVRIK_ARM_MID_SDT_DECL

// One handler for all sixteen columns of a row (bits 7-4 belong to the immediate or the offset).
#define TOVRIK_ARM_MID_WHOLE_ROW(R) {0xFF0, 0x##R##0, armcore::arm##R##0},

// A post-indexed row with W = 1 (the T forms) runs the handler of the row with W = 0: mask out row bit 1.
#define TOVRIK_ARM_MID_POST_ROW(R) {0xFD0, 0x##R##0, armcore::arm##R##0},

// Register-offset rows: columns c and c + 8 share one handler per shift type; odd columns (a shift by a
// register, which transfers do not have) stay undefined. Post-indexed rows also serve their T row.
#define TOVRIK_ARM_MID_SDT_PRE(R)                                                                            \
    {0xFF7, 0x##R##0, armcore::arm##R##0}, {0xFF7, 0x##R##2, armcore::arm##R##2},                            \
        {0xFF7, 0x##R##4, armcore::arm##R##4}, {0xFF7, 0x##R##6, armcore::arm##R##6},
#define TOVRIK_ARM_MID_SDT_POST(R)                                                                           \
    {0xFD7, 0x##R##0, armcore::arm##R##0}, {0xFD7, 0x##R##2, armcore::arm##R##2},                            \
        {0xFD7, 0x##R##4, armcore::arm##R##4}, {0xFD7, 0x##R##6, armcore::arm##R##6},

// clang-format off
inline constexpr ArmInsnRow armRows10to7F[] = {
    // Rows 0x10, 0x12, 0x14, 0x16: status transfers, BX, swaps; everything else there but the halfword
    // stores of column B is undefined.
    {0xFFF, 0x100, armcore::arm100}, {0xFFF, 0x140, armcore::arm140},
    {0xFFF, 0x120, armcore::arm120}, {0xFFF, 0x160, armcore::arm160},
    {0xFFF, 0x121, armcore::arm121},
    {0xFFF, 0x109, armcore::arm109}, {0xFFF, 0x149, armcore::arm149},

    TOVRIK_ARM_DP_ROW_ROWS(11) TOVRIK_ARM_DP_ROW_ROWS(13) TOVRIK_ARM_DP_ROW_ROWS(15) TOVRIK_ARM_DP_ROW_ROWS(17)
    TOVRIK_ARM_DP_ROW_ROWS(18) TOVRIK_ARM_DP_ROW_ROWS(19) TOVRIK_ARM_DP_ROW_ROWS(1A) TOVRIK_ARM_DP_ROW_ROWS(1B)
    TOVRIK_ARM_DP_ROW_ROWS(1C) TOVRIK_ARM_DP_ROW_ROWS(1D) TOVRIK_ARM_DP_ROW_ROWS(1E) TOVRIK_ARM_DP_ROW_ROWS(1F)

    // Pre-indexed halfword stores (column B of the even rows) and loads (columns B, D, F of the odd rows).
    {0xFFF, 0x10B, armcore::arm10B}, {0xFFF, 0x11B, armcore::arm11B},
    {0xFFF, 0x11D, armcore::arm11D}, {0xFFF, 0x11F, armcore::arm11F},
    {0xFFF, 0x12B, armcore::arm12B}, {0xFFF, 0x13B, armcore::arm13B},
    {0xFFF, 0x13D, armcore::arm13D}, {0xFFF, 0x13F, armcore::arm13F},
    {0xFFF, 0x14B, armcore::arm14B}, {0xFFF, 0x15B, armcore::arm15B},
    {0xFFF, 0x15D, armcore::arm15D}, {0xFFF, 0x15F, armcore::arm15F},
    {0xFFF, 0x16B, armcore::arm16B}, {0xFFF, 0x17B, armcore::arm17B},
    {0xFFF, 0x17D, armcore::arm17D}, {0xFFF, 0x17F, armcore::arm17F},
    {0xFFF, 0x18B, armcore::arm18B}, {0xFFF, 0x19B, armcore::arm19B},
    {0xFFF, 0x19D, armcore::arm19D}, {0xFFF, 0x19F, armcore::arm19F},
    {0xFFF, 0x1AB, armcore::arm1AB}, {0xFFF, 0x1BB, armcore::arm1BB},
    {0xFFF, 0x1BD, armcore::arm1BD}, {0xFFF, 0x1BF, armcore::arm1BF},
    {0xFFF, 0x1CB, armcore::arm1CB}, {0xFFF, 0x1DB, armcore::arm1DB},
    {0xFFF, 0x1DD, armcore::arm1DD}, {0xFFF, 0x1DF, armcore::arm1DF},
    {0xFFF, 0x1EB, armcore::arm1EB}, {0xFFF, 0x1FB, armcore::arm1FB},
    {0xFFF, 0x1FD, armcore::arm1FD}, {0xFFF, 0x1FF, armcore::arm1FF},

    // Immediate-operand data processing; rows 0x30 and 0x34 stay undefined.
    TOVRIK_ARM_MID_WHOLE_ROW(20) TOVRIK_ARM_MID_WHOLE_ROW(21) TOVRIK_ARM_MID_WHOLE_ROW(22)
    TOVRIK_ARM_MID_WHOLE_ROW(23) TOVRIK_ARM_MID_WHOLE_ROW(24) TOVRIK_ARM_MID_WHOLE_ROW(25)
    TOVRIK_ARM_MID_WHOLE_ROW(26) TOVRIK_ARM_MID_WHOLE_ROW(27) TOVRIK_ARM_MID_WHOLE_ROW(28)
    TOVRIK_ARM_MID_WHOLE_ROW(29) TOVRIK_ARM_MID_WHOLE_ROW(2A) TOVRIK_ARM_MID_WHOLE_ROW(2B)
    TOVRIK_ARM_MID_WHOLE_ROW(2C) TOVRIK_ARM_MID_WHOLE_ROW(2D) TOVRIK_ARM_MID_WHOLE_ROW(2E)
    TOVRIK_ARM_MID_WHOLE_ROW(2F) TOVRIK_ARM_MID_WHOLE_ROW(31) TOVRIK_ARM_MID_WHOLE_ROW(32)
    TOVRIK_ARM_MID_WHOLE_ROW(33) TOVRIK_ARM_MID_WHOLE_ROW(35) TOVRIK_ARM_MID_WHOLE_ROW(36)
    TOVRIK_ARM_MID_WHOLE_ROW(37) TOVRIK_ARM_MID_WHOLE_ROW(38) TOVRIK_ARM_MID_WHOLE_ROW(39)
    TOVRIK_ARM_MID_WHOLE_ROW(3A) TOVRIK_ARM_MID_WHOLE_ROW(3B) TOVRIK_ARM_MID_WHOLE_ROW(3C)
    TOVRIK_ARM_MID_WHOLE_ROW(3D) TOVRIK_ARM_MID_WHOLE_ROW(3E) TOVRIK_ARM_MID_WHOLE_ROW(3F)

    // Single transfers with an immediate offset.
    TOVRIK_ARM_MID_POST_ROW(40) TOVRIK_ARM_MID_POST_ROW(41) TOVRIK_ARM_MID_POST_ROW(44)
    TOVRIK_ARM_MID_POST_ROW(45) TOVRIK_ARM_MID_POST_ROW(48) TOVRIK_ARM_MID_POST_ROW(49)
    TOVRIK_ARM_MID_POST_ROW(4C) TOVRIK_ARM_MID_POST_ROW(4D)
    TOVRIK_ARM_MID_WHOLE_ROW(50) TOVRIK_ARM_MID_WHOLE_ROW(51) TOVRIK_ARM_MID_WHOLE_ROW(52)
    TOVRIK_ARM_MID_WHOLE_ROW(53) TOVRIK_ARM_MID_WHOLE_ROW(54) TOVRIK_ARM_MID_WHOLE_ROW(55)
    TOVRIK_ARM_MID_WHOLE_ROW(56) TOVRIK_ARM_MID_WHOLE_ROW(57) TOVRIK_ARM_MID_WHOLE_ROW(58)
    TOVRIK_ARM_MID_WHOLE_ROW(59) TOVRIK_ARM_MID_WHOLE_ROW(5A) TOVRIK_ARM_MID_WHOLE_ROW(5B)
    TOVRIK_ARM_MID_WHOLE_ROW(5C) TOVRIK_ARM_MID_WHOLE_ROW(5D) TOVRIK_ARM_MID_WHOLE_ROW(5E)
    TOVRIK_ARM_MID_WHOLE_ROW(5F)

    // Single transfers with a shifted register offset.
    TOVRIK_ARM_MID_SDT_POST(60) TOVRIK_ARM_MID_SDT_POST(61) TOVRIK_ARM_MID_SDT_POST(64)
    TOVRIK_ARM_MID_SDT_POST(65) TOVRIK_ARM_MID_SDT_POST(68) TOVRIK_ARM_MID_SDT_POST(69)
    TOVRIK_ARM_MID_SDT_POST(6C) TOVRIK_ARM_MID_SDT_POST(6D)
    TOVRIK_ARM_MID_SDT_PRE(70) TOVRIK_ARM_MID_SDT_PRE(71) TOVRIK_ARM_MID_SDT_PRE(72) TOVRIK_ARM_MID_SDT_PRE(73)
    TOVRIK_ARM_MID_SDT_PRE(74) TOVRIK_ARM_MID_SDT_PRE(75) TOVRIK_ARM_MID_SDT_PRE(76) TOVRIK_ARM_MID_SDT_PRE(77)
    TOVRIK_ARM_MID_SDT_PRE(78) TOVRIK_ARM_MID_SDT_PRE(79) TOVRIK_ARM_MID_SDT_PRE(7A) TOVRIK_ARM_MID_SDT_PRE(7B)
    TOVRIK_ARM_MID_SDT_PRE(7C) TOVRIK_ARM_MID_SDT_PRE(7D) TOVRIK_ARM_MID_SDT_PRE(7E) TOVRIK_ARM_MID_SDT_PRE(7F)
};
// clang-format on

#undef TOVRIK_ARM_MID_WHOLE_ROW
#undef TOVRIK_ARM_MID_POST_ROW
#undef TOVRIK_ARM_MID_SDT_PRE
#undef TOVRIK_ARM_MID_SDT_POST
