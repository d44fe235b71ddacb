// ARM opcode builders for the tests of rows 0x10-0x7F (condition always), so cases read as assembly.
#pragma once
#include <cstdint>
#include "core/types.h"

namespace arm_mid_test {

enum Op : u32 { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };
enum Shift : u32 { LSL, LSR, ASR, ROR };

constexpr u32 kAlways = 0xE0000000;

// <op>{S} Rd, Rn, Rm <shift> #imm5
constexpr u32 dpShiftImm(Op op, bool s, u32 rd, u32 rn, u32 rm, Shift type = LSL, u32 imm5 = 0) {
    return kAlways | (u32(op) << 21) | (u32(s) << 20) | (rn << 16) | (rd << 12) | ((imm5 & 31) << 7) |
           (u32(type) << 5) | rm;
}
// <op>{S} Rd, Rn, Rm <shift> Rs
constexpr u32 dpShiftReg(Op op, bool s, u32 rd, u32 rn, u32 rm, Shift type, u32 rs) {
    return kAlways | (u32(op) << 21) | (u32(s) << 20) | (rn << 16) | (rd << 12) | (rs << 8) |
           (u32(type) << 5) | 0x10 | rm;
}
// <op>{S} Rd, Rn, #imm8 ROR (2 * rot)
constexpr u32 dpImm(Op op, bool s, u32 rd, u32 rn, u32 imm8, u32 rot = 0) {
    return kAlways | 0x02000000 | (u32(op) << 21) | (u32(s) << 20) | (rn << 16) | (rd << 12) | (rot << 8) |
           imm8;
}

// Word/byte transfer addressing bits.
enum Index : u32 { Post = 0, Pre = 1 };
enum Dir : u32 { Down = 0, Up = 1 };

// LDR/STR{B} Rd, [Rn, #+-imm12]{!} or [Rn], #+-imm12; writeback on a post-indexed form is the T variant.
constexpr u32 sdtImm(bool load, bool byte, Index p, Dir u, bool w, u32 rd, u32 rn, u32 imm12) {
    return kAlways | 0x04000000 | (u32(p) << 24) | (u32(u) << 23) | (u32(byte) << 22) | (u32(w) << 21) |
           (u32(load) << 20) | (rn << 16) | (rd << 12) | (imm12 & 0xFFF);
}
// LDR/STR{B} Rd, [Rn, +-Rm <shift> #imm5]{!} or [Rn], +-Rm <shift> #imm5
constexpr u32 sdtReg(bool load, bool byte, Index p, Dir u, bool w, u32 rd, u32 rn, u32 rm, Shift type = LSL,
                     u32 imm5 = 0) {
    return kAlways | 0x06000000 | (u32(p) << 24) | (u32(u) << 23) | (u32(byte) << 22) | (u32(w) << 21) |
           (u32(load) << 20) | (rn << 16) | (rd << 12) | ((imm5 & 31) << 7) | (u32(type) << 5) | rm;
}

// Pre-indexed halfword and signed transfers: SH 1 = H, 2 = SB, 3 = SH.
enum HalfKind : u32 { H = 1, SB = 2, SH = 3 };
constexpr u32 halfImm(bool load, HalfKind sh, Dir u, bool w, u32 rd, u32 rn, u32 imm8) {
    return kAlways | 0x01400090 | (u32(u) << 23) | (u32(w) << 21) | (u32(load) << 20) | (rn << 16) |
           (rd << 12) | ((imm8 & 0xF0) << 4) | (u32(sh) << 5) | (imm8 & 0xF);
}
constexpr u32 halfReg(bool load, HalfKind sh, Dir u, bool w, u32 rd, u32 rn, u32 rm) {
    return kAlways | 0x01000090 | (u32(u) << 23) | (u32(w) << 21) | (u32(load) << 20) | (rn << 16) |
           (rd << 12) | (u32(sh) << 5) | rm;
}

// SWP{B} Rd, Rm, [Rn]
constexpr u32 swp(bool byte, u32 rd, u32 rm, u32 rn) {
    return kAlways | 0x01000090 | (u32(byte) << 22) | (rn << 16) | (rd << 12) | rm;
}

// MRS Rd, CPSR/SPSR; MSR CPSR/SPSR_<fields>, Rm or #imm8 ROR (2 * rot). fields: bit 0 c, 1 x, 2 s, 3 f.
constexpr u32 mrs(bool spsr, u32 rd) {
    return kAlways | 0x010F0000 | (u32(spsr) << 22) | (rd << 12);
}
constexpr u32 msrReg(bool spsr, u32 fields, u32 rm) {
    return kAlways | 0x0120F000 | (u32(spsr) << 22) | (fields << 16) | rm;
}
constexpr u32 msrImm(bool spsr, u32 fields, u32 imm8, u32 rot = 0) {
    return kAlways | 0x0320F000 | (u32(spsr) << 22) | (fields << 16) | (rot << 8) | imm8;
}
constexpr u32 bx(u32 rm) {
    return kAlways | 0x012FFF10 | rm;
}

constexpr u32 kFieldC = 1, kFieldX = 2, kFieldS = 4, kFieldF = 8;

} // namespace arm_mid_test
