// Handlers and table rows of ARM opcode rows 0x00-0x0F: register-operand data processing, multiplies and
// post-indexed halfword and signed transfers.
#pragma once
#include "core/gba/arm/arm_internal.h"

namespace armcore {
// clang-format off
TOVRIK_ARM_DP_ROW_DECL(00) TOVRIK_ARM_DP_ROW_DECL(01) TOVRIK_ARM_DP_ROW_DECL(02) TOVRIK_ARM_DP_ROW_DECL(03)
TOVRIK_ARM_DP_ROW_DECL(04) TOVRIK_ARM_DP_ROW_DECL(05) TOVRIK_ARM_DP_ROW_DECL(06) TOVRIK_ARM_DP_ROW_DECL(07)
TOVRIK_ARM_DP_ROW_DECL(08) TOVRIK_ARM_DP_ROW_DECL(09) TOVRIK_ARM_DP_ROW_DECL(0A) TOVRIK_ARM_DP_ROW_DECL(0B)
TOVRIK_ARM_DP_ROW_DECL(0C) TOVRIK_ARM_DP_ROW_DECL(0D) TOVRIK_ARM_DP_ROW_DECL(0E) TOVRIK_ARM_DP_ROW_DECL(0F)
// clang-format on

// Multiplies (column 9).
void arm009(u32);
void arm019(u32);
void arm029(u32);
void arm039(u32);
void arm089(u32);
void arm099(u32);
void arm0A9(u32);
void arm0B9(u32);
void arm0C9(u32);
void arm0D9(u32);
void arm0E9(u32);
void arm0F9(u32);

// Post-indexed halfword and signed transfers (columns 0xB, 0xD, 0xF).
void arm00B(u32);
void arm01B(u32);
void arm01D(u32);
void arm01F(u32);
void arm04B(u32);
void arm05B(u32);
void arm05D(u32);
void arm05F(u32);
void arm08B(u32);
void arm09B(u32);
void arm09D(u32);
void arm09F(u32);
void arm0CB(u32);
void arm0DB(u32);
void arm0DD(u32);
void arm0DF(u32);
} // namespace armcore

inline constexpr ArmInsnRow armRows00to0F[] = {
    // clang-format off
    TOVRIK_ARM_DP_ROW_ROWS(00) TOVRIK_ARM_DP_ROW_ROWS(01) TOVRIK_ARM_DP_ROW_ROWS(02) TOVRIK_ARM_DP_ROW_ROWS(03)
    TOVRIK_ARM_DP_ROW_ROWS(04) TOVRIK_ARM_DP_ROW_ROWS(05) TOVRIK_ARM_DP_ROW_ROWS(06) TOVRIK_ARM_DP_ROW_ROWS(07)
    TOVRIK_ARM_DP_ROW_ROWS(08) TOVRIK_ARM_DP_ROW_ROWS(09) TOVRIK_ARM_DP_ROW_ROWS(0A) TOVRIK_ARM_DP_ROW_ROWS(0B)
    TOVRIK_ARM_DP_ROW_ROWS(0C) TOVRIK_ARM_DP_ROW_ROWS(0D) TOVRIK_ARM_DP_ROW_ROWS(0E) TOVRIK_ARM_DP_ROW_ROWS(0F)
    // clang-format on

    // Multiplies; rows 0x04-0x07 have none in column 9.
    {0xFFF, 0x009, armcore::arm009},
    {0xFFF, 0x019, armcore::arm019},
    {0xFFF, 0x029, armcore::arm029},
    {0xFFF, 0x039, armcore::arm039},
    {0xFFF, 0x089, armcore::arm089},
    {0xFFF, 0x099, armcore::arm099},
    {0xFFF, 0x0A9, armcore::arm0A9},
    {0xFFF, 0x0B9, armcore::arm0B9},
    {0xFFF, 0x0C9, armcore::arm0C9},
    {0xFFF, 0x0D9, armcore::arm0D9},
    {0xFFF, 0x0E9, armcore::arm0E9},
    {0xFFF, 0x0F9, armcore::arm0F9},

    // Post-indexed transfers always write back, so the W bit (row bit 1) changes nothing where a slot is
    // decoded at all: mask 0xFDF makes the W = 1 row share the W = 0 handler. The remaining W = 1 halfword
    // slots, and every signed slot of a store row, are left undefined.
    {0xFFF, 0x00B, armcore::arm00B},
    {0xFFF, 0x01B, armcore::arm01B},
    {0xFDF, 0x01D, armcore::arm01D},
    {0xFDF, 0x01F, armcore::arm01F},
    {0xFFF, 0x04B, armcore::arm04B},
    {0xFFF, 0x05B, armcore::arm05B},
    {0xFDF, 0x05D, armcore::arm05D},
    {0xFDF, 0x05F, armcore::arm05F},
    {0xFFF, 0x08B, armcore::arm08B},
    {0xFFF, 0x09B, armcore::arm09B},
    {0xFDF, 0x09D, armcore::arm09D},
    {0xFDF, 0x09F, armcore::arm09F},
    {0xFDF, 0x0CB, armcore::arm0CB},
    {0xFDF, 0x0DB, armcore::arm0DB},
    {0xFDF, 0x0DD, armcore::arm0DD},
    {0xFDF, 0x0DF, armcore::arm0DF},
};
