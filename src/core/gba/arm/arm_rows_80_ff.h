// Handlers and table rows of ARM opcode rows 0x80-0xFF: block transfers, branches, the software interrupt
// and the one coprocessor slot that is not undefined.
#pragma once
#include "core/gba/arm/arm_internal.h"

// One handler per block-transfer row; the row fixes P, U, S, W and L.
#define TOVRIK_ARM_BLOCK_ROW_DECL(R) void arm##R##0(u32);

namespace armcore {
// clang-format off
TOVRIK_ARM_BLOCK_ROW_DECL(80) TOVRIK_ARM_BLOCK_ROW_DECL(81) TOVRIK_ARM_BLOCK_ROW_DECL(82) TOVRIK_ARM_BLOCK_ROW_DECL(83)
TOVRIK_ARM_BLOCK_ROW_DECL(84) TOVRIK_ARM_BLOCK_ROW_DECL(85) TOVRIK_ARM_BLOCK_ROW_DECL(86) TOVRIK_ARM_BLOCK_ROW_DECL(87)
TOVRIK_ARM_BLOCK_ROW_DECL(88) TOVRIK_ARM_BLOCK_ROW_DECL(89) TOVRIK_ARM_BLOCK_ROW_DECL(8A) TOVRIK_ARM_BLOCK_ROW_DECL(8B)
TOVRIK_ARM_BLOCK_ROW_DECL(8C) TOVRIK_ARM_BLOCK_ROW_DECL(8D) TOVRIK_ARM_BLOCK_ROW_DECL(8E) TOVRIK_ARM_BLOCK_ROW_DECL(8F)
TOVRIK_ARM_BLOCK_ROW_DECL(90) TOVRIK_ARM_BLOCK_ROW_DECL(91) TOVRIK_ARM_BLOCK_ROW_DECL(92) TOVRIK_ARM_BLOCK_ROW_DECL(93)
TOVRIK_ARM_BLOCK_ROW_DECL(94) TOVRIK_ARM_BLOCK_ROW_DECL(95) TOVRIK_ARM_BLOCK_ROW_DECL(96) TOVRIK_ARM_BLOCK_ROW_DECL(97)
TOVRIK_ARM_BLOCK_ROW_DECL(98) TOVRIK_ARM_BLOCK_ROW_DECL(99) TOVRIK_ARM_BLOCK_ROW_DECL(9A) TOVRIK_ARM_BLOCK_ROW_DECL(9B)
TOVRIK_ARM_BLOCK_ROW_DECL(9C) TOVRIK_ARM_BLOCK_ROW_DECL(9D) TOVRIK_ARM_BLOCK_ROW_DECL(9E) TOVRIK_ARM_BLOCK_ROW_DECL(9F)
void armA00(u32); // B
void armB00(u32); // BL
void armE80(u32); // coprocessor data operation slot: a few no-op encodings, the rest undefined
void armF00(u32); // SWI
// clang-format on
} // namespace armcore

#undef TOVRIK_ARM_BLOCK_ROW_DECL

// A block-transfer handler fills all 16 columns of its row: bits 7-4 belong to the register list.
#define TOVRIK_ARM_BLOCK_ROW(R) {0xFF0, 0x##R##0, armcore::arm##R##0},

// Rows 0xC0-0xEF other than slot 0xE80 are left to armUnknownInsn: the coprocessor transfers and operations
// have no coprocessor to answer them.
inline constexpr ArmInsnRow armRows80toFF[] = {
    TOVRIK_ARM_BLOCK_ROW(80) TOVRIK_ARM_BLOCK_ROW(81) TOVRIK_ARM_BLOCK_ROW(82) TOVRIK_ARM_BLOCK_ROW(83)
        TOVRIK_ARM_BLOCK_ROW(84) TOVRIK_ARM_BLOCK_ROW(85) TOVRIK_ARM_BLOCK_ROW(86) TOVRIK_ARM_BLOCK_ROW(87)
            TOVRIK_ARM_BLOCK_ROW(88) TOVRIK_ARM_BLOCK_ROW(89) TOVRIK_ARM_BLOCK_ROW(8A)
                TOVRIK_ARM_BLOCK_ROW(8B) TOVRIK_ARM_BLOCK_ROW(8C) TOVRIK_ARM_BLOCK_ROW(8D)
                    TOVRIK_ARM_BLOCK_ROW(8E) TOVRIK_ARM_BLOCK_ROW(8F) TOVRIK_ARM_BLOCK_ROW(90)
                        TOVRIK_ARM_BLOCK_ROW(91) TOVRIK_ARM_BLOCK_ROW(92) TOVRIK_ARM_BLOCK_ROW(93)
                            TOVRIK_ARM_BLOCK_ROW(94) TOVRIK_ARM_BLOCK_ROW(95) TOVRIK_ARM_BLOCK_ROW(96)
                                TOVRIK_ARM_BLOCK_ROW(97) TOVRIK_ARM_BLOCK_ROW(98) TOVRIK_ARM_BLOCK_ROW(99)
                                    TOVRIK_ARM_BLOCK_ROW(9A) TOVRIK_ARM_BLOCK_ROW(9B) TOVRIK_ARM_BLOCK_ROW(9C)
                                        TOVRIK_ARM_BLOCK_ROW(9D) TOVRIK_ARM_BLOCK_ROW(9E)
                                            TOVRIK_ARM_BLOCK_ROW(9F)

                                                {0xF00, 0xA00, armcore::armA00},
    {0xF00, 0xB00, armcore::armB00},
    {0xFFF, 0xE80, armcore::armE80},
    {0xF00, 0xF00, armcore::armF00},
};

#undef TOVRIK_ARM_BLOCK_ROW
