// Internals of the Thumb interpreter: its cycle counter, the handler index and the slot map of the 1024-slot
// instruction table (slot = opcode bits 15-6).
#pragma once
#include <array>
#include "core/gba/arm/arm_internal.h"

// Handler contract (Thumb): called by thumbExecute with the zero-extended opcode, with R15 = instruction + 4,
// armNextPC = instruction + 2, thumbcore::clockTicks = 0 and busPrefetch = 0. Leave the whole cost in
// clockTicks; 0 asks for the default 1 + fetchCostS16 at the instruction's own address.

// Stamping lists: two hex digits 00-1F (shift amounts) and one digit 0-7 (registers, imm3).
// clang-format off
#define TOVRIK_THUMB_HEX32(F)                                                                                \
    F(00) F(01) F(02) F(03) F(04) F(05) F(06) F(07) F(08) F(09) F(0A) F(0B) F(0C) F(0D) F(0E) F(0F)          \
    F(10) F(11) F(12) F(13) F(14) F(15) F(16) F(17) F(18) F(19) F(1A) F(1B) F(1C) F(1D) F(1E) F(1F)
// clang-format on
#define TOVRIK_THUMB_HEX8(F) F(0) F(1) F(2) F(3) F(4) F(5) F(6) F(7)

#pragma GCC visibility push(hidden)
namespace thumbcore {
// Cycles of the Thumb instruction being executed; separate from the ARM handlers' counter. Written by
// thumbExecute (0 before dispatch) and the handlers.
extern int32_t clockTicks;

void thumbUnknownInsn(u32 opcode);

// Formats 1-3: shifts by an immediate, three-operand add/subtract, 8-bit immediates (thumb_alu.cpp).
#define TOVRIK_THUMB_DECL_SHIFTS(N)                                                                          \
    void thumb00_##N(u32);                                                                                   \
    void thumb08_##N(u32);                                                                                   \
    void thumb10_##N(u32);
#define TOVRIK_THUMB_DECL_ADDSUB(N)                                                                          \
    void thumb18_##N(u32);                                                                                   \
    void thumb1A_##N(u32);                                                                                   \
    void thumb1C_##N(u32);                                                                                   \
    void thumb1E_##N(u32);
#define TOVRIK_THUMB_DECL_IMM8(D)                                                                            \
    void thumb2##D(u32);                                                                                     \
    void thumb3##D(u32);
TOVRIK_THUMB_HEX32(TOVRIK_THUMB_DECL_SHIFTS)
TOVRIK_THUMB_HEX8(TOVRIK_THUMB_DECL_ADDSUB)
TOVRIK_THUMB_HEX8(TOVRIK_THUMB_DECL_IMM8)
void thumb28(u32);
void thumb29(u32);
void thumb2A(u32);
void thumb2B(u32);
void thumb2C(u32);
void thumb2D(u32);
void thumb2E(u32);
void thumb2F(u32);
void thumb38(u32);
void thumb39(u32);
void thumb3A(u32);
void thumb3B(u32);
void thumb3C(u32);
void thumb3D(u32);
void thumb3E(u32);
void thumb3F(u32);
#undef TOVRIK_THUMB_DECL_SHIFTS
#undef TOVRIK_THUMB_DECL_ADDSUB
#undef TOVRIK_THUMB_DECL_IMM8

// Format 4: two-register ALU operations, one per operation (thumb_alu.cpp).
void thumb40_0(u32);
void thumb40_1(u32);
void thumb40_2(u32);
void thumb40_3(u32);
void thumb41_0(u32);
void thumb41_1(u32);
void thumb41_2(u32);
void thumb41_3(u32);
void thumb42_0(u32);
void thumb42_1(u32);
void thumb42_2(u32);
void thumb42_3(u32);
void thumb43_0(u32);
void thumb43_1(u32);
void thumb43_2(u32);
void thumb43_3(u32);

// Format 5: ADD, CMP and MOV with high registers (thumb_alu.cpp), BX (thumb_branch.cpp).
void thumb44_1(u32);
void thumb44_2(u32);
void thumb44_3(u32);
void thumb45_0(u32);
void thumb45_1(u32);
void thumb45_2(u32);
void thumb45_3(u32);
void thumb46_0(u32);
void thumb46_1(u32);
void thumb46_2(u32);
void thumb46_3(u32);
void thumb47(u32);

// Formats 6-13: single transfers, address generation, stack adjustment (thumb_transfer.cpp).
void thumb48(u32);
void thumb50(u32);
void thumb52(u32);
void thumb54(u32);
void thumb56(u32);
void thumb58(u32);
void thumb5A(u32);
void thumb5C(u32);
void thumb5E(u32);
void thumb60(u32);
void thumb68(u32);
void thumb70(u32);
void thumb78(u32);
void thumb80(u32);
void thumb88(u32);
void thumb90(u32);
void thumb98(u32);
void thumbA0(u32);
void thumbA8(u32);
void thumbB0(u32);

// Formats 14-15: PUSH, POP, STMIA, LDMIA (thumb_transfer.cpp).
void thumbB4(u32);
void thumbB5(u32);
void thumbBC(u32);
void thumbBD(u32);
void thumbC0(u32);
void thumbC8(u32);

// Formats 16-19: conditional branches, SWI, B, the long branch with link (thumb_branch.cpp).
void thumbD0(u32);
void thumbD1(u32);
void thumbD2(u32);
void thumbD3(u32);
void thumbD4(u32);
void thumbD5(u32);
void thumbD6(u32);
void thumbD7(u32);
void thumbD8(u32);
void thumbD9(u32);
void thumbDA(u32);
void thumbDB(u32);
void thumbDC(u32);
void thumbDD(u32);
void thumbDF(u32);
void thumbE0(u32);
void thumbE8(u32);
void thumbF0(u32);
void thumbF4(u32);
void thumbF8(u32);

} // namespace thumbcore

// ---------------------------------------------------------------------------------------------
// Slot map. Slots no row names hold thumbUnknownInsn: 0x110 (ADD of two low registers), 0x11E-0x11F,
// 0x2C4-0x2CF, 0x2D8-0x2EF, 0x2F8-0x2FF, 0x378-0x37B (condition 14) and 0x3A1-0x3BF.
// ---------------------------------------------------------------------------------------------
#define TOVRIK_THUMB_ROWS_SHIFTS(N)                                                                          \
    {0x3FF, 0x000 + 0x##N, thumbcore::thumb00_##N}, {0x3FF, 0x020 + 0x##N, thumbcore::thumb08_##N},          \
        {0x3FF, 0x040 + 0x##N, thumbcore::thumb10_##N},
#define TOVRIK_THUMB_ROWS_ADDSUB(N)                                                                          \
    {0x3FF, 0x060 + N, thumbcore::thumb18_##N}, {0x3FF, 0x068 + N, thumbcore::thumb1A_##N},                  \
        {0x3FF, 0x070 + N, thumbcore::thumb1C_##N}, {0x3FF, 0x078 + N, thumbcore::thumb1E_##N},
// MOV, CMP, ADD, SUB #imm8: bits 7-6 belong to the immediate, so each handler takes four slots.
#define TOVRIK_THUMB_ROWS_IMM8(D)                                                                            \
    {0x3FC, 0x080 + 4 * D, thumbcore::thumb2##D}, {0x3FC, 0x0C0 + 4 * D, thumbcore::thumb3##D},

inline constexpr ThumbInsnRow thumbRows[] = {
    TOVRIK_THUMB_HEX32(TOVRIK_THUMB_ROWS_SHIFTS) TOVRIK_THUMB_HEX8(TOVRIK_THUMB_ROWS_ADDSUB)
        TOVRIK_THUMB_HEX8(TOVRIK_THUMB_ROWS_IMM8){0x3FC, 0x0A0, thumbcore::thumb28},
    {0x3FC, 0x0A4, thumbcore::thumb29},
    {0x3FC, 0x0A8, thumbcore::thumb2A},
    {0x3FC, 0x0AC, thumbcore::thumb2B},
    {0x3FC, 0x0B0, thumbcore::thumb2C},
    {0x3FC, 0x0B4, thumbcore::thumb2D},
    {0x3FC, 0x0B8, thumbcore::thumb2E},
    {0x3FC, 0x0BC, thumbcore::thumb2F},
    {0x3FC, 0x0E0, thumbcore::thumb38},
    {0x3FC, 0x0E4, thumbcore::thumb39},
    {0x3FC, 0x0E8, thumbcore::thumb3A},
    {0x3FC, 0x0EC, thumbcore::thumb3B},
    {0x3FC, 0x0F0, thumbcore::thumb3C},
    {0x3FC, 0x0F4, thumbcore::thumb3D},
    {0x3FC, 0x0F8, thumbcore::thumb3E},
    {0x3FC, 0x0FC, thumbcore::thumb3F},

    {0x3FF, 0x100, thumbcore::thumb40_0},
    {0x3FF, 0x101, thumbcore::thumb40_1},
    {0x3FF, 0x102, thumbcore::thumb40_2},
    {0x3FF, 0x103, thumbcore::thumb40_3},
    {0x3FF, 0x104, thumbcore::thumb41_0},
    {0x3FF, 0x105, thumbcore::thumb41_1},
    {0x3FF, 0x106, thumbcore::thumb41_2},
    {0x3FF, 0x107, thumbcore::thumb41_3},
    {0x3FF, 0x108, thumbcore::thumb42_0},
    {0x3FF, 0x109, thumbcore::thumb42_1},
    {0x3FF, 0x10A, thumbcore::thumb42_2},
    {0x3FF, 0x10B, thumbcore::thumb42_3},
    {0x3FF, 0x10C, thumbcore::thumb43_0},
    {0x3FF, 0x10D, thumbcore::thumb43_1},
    {0x3FF, 0x10E, thumbcore::thumb43_2},
    {0x3FF, 0x10F, thumbcore::thumb43_3},

    {0x3FF, 0x111, thumbcore::thumb44_1},
    {0x3FF, 0x112, thumbcore::thumb44_2},
    {0x3FF, 0x113, thumbcore::thumb44_3},
    {0x3FF, 0x114, thumbcore::thumb45_0},
    {0x3FF, 0x115, thumbcore::thumb45_1},
    {0x3FF, 0x116, thumbcore::thumb45_2},
    {0x3FF, 0x117, thumbcore::thumb45_3},
    {0x3FF, 0x118, thumbcore::thumb46_0},
    {0x3FF, 0x119, thumbcore::thumb46_1},
    {0x3FF, 0x11A, thumbcore::thumb46_2},
    {0x3FF, 0x11B, thumbcore::thumb46_3},
    {0x3FE, 0x11C, thumbcore::thumb47}, // bit 6 is the fourth bit of the BX register number

    {0x3E0, 0x120, thumbcore::thumb48},
    {0x3F8, 0x140, thumbcore::thumb50},
    {0x3F8, 0x148, thumbcore::thumb52},
    {0x3F8, 0x150, thumbcore::thumb54},
    {0x3F8, 0x158, thumbcore::thumb56},
    {0x3F8, 0x160, thumbcore::thumb58},
    {0x3F8, 0x168, thumbcore::thumb5A},
    {0x3F8, 0x170, thumbcore::thumb5C},
    {0x3F8, 0x178, thumbcore::thumb5E},
    {0x3E0, 0x180, thumbcore::thumb60},
    {0x3E0, 0x1A0, thumbcore::thumb68},
    {0x3E0, 0x1C0, thumbcore::thumb70},
    {0x3E0, 0x1E0, thumbcore::thumb78},
    {0x3E0, 0x200, thumbcore::thumb80},
    {0x3E0, 0x220, thumbcore::thumb88},
    {0x3E0, 0x240, thumbcore::thumb90},
    {0x3E0, 0x260, thumbcore::thumb98},
    {0x3E0, 0x280, thumbcore::thumbA0},
    {0x3E0, 0x2A0, thumbcore::thumbA8},
    {0x3FC, 0x2C0, thumbcore::thumbB0},

    {0x3FC, 0x2D0, thumbcore::thumbB4},
    {0x3FC, 0x2D4, thumbcore::thumbB5},
    {0x3FC, 0x2F0, thumbcore::thumbBC},
    {0x3FC, 0x2F4, thumbcore::thumbBD},
    {0x3E0, 0x300, thumbcore::thumbC0},
    {0x3E0, 0x320, thumbcore::thumbC8},

    {0x3FC, 0x340, thumbcore::thumbD0},
    {0x3FC, 0x344, thumbcore::thumbD1},
    {0x3FC, 0x348, thumbcore::thumbD2},
    {0x3FC, 0x34C, thumbcore::thumbD3},
    {0x3FC, 0x350, thumbcore::thumbD4},
    {0x3FC, 0x354, thumbcore::thumbD5},
    {0x3FC, 0x358, thumbcore::thumbD6},
    {0x3FC, 0x35C, thumbcore::thumbD7},
    {0x3FC, 0x360, thumbcore::thumbD8},
    {0x3FC, 0x364, thumbcore::thumbD9},
    {0x3FC, 0x368, thumbcore::thumbDA},
    {0x3FC, 0x36C, thumbcore::thumbDB},
    {0x3FC, 0x370, thumbcore::thumbDC},
    {0x3FC, 0x374, thumbcore::thumbDD},
    {0x3FC, 0x37C, thumbcore::thumbDF},
    {0x3E0, 0x380, thumbcore::thumbE0},
    {0x3FF, 0x3A0, thumbcore::thumbE8},
    {0x3F0, 0x3C0, thumbcore::thumbF0},
    {0x3F0, 0x3D0, thumbcore::thumbF4},
    {0x3E0, 0x3E0, thumbcore::thumbF8},
};

#undef TOVRIK_THUMB_ROWS_SHIFTS
#undef TOVRIK_THUMB_ROWS_ADDSUB
#undef TOVRIK_THUMB_ROWS_IMM8

extern const std::array<ThumbInsnHandler, kThumbInsnSlots> thumbInsnTable;
#pragma GCC visibility pop
