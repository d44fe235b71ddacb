// Game Boy power-on contents: the noise patterns of work and video RAM, the CGB palette memory of each
// console, and the colourisation the CGB boot ROM gives monochrome games.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include "core/types.h"

void gbPowerOnWramDmg(u8 *wram);                        // 8 KB
void gbPowerOnWramCgb(u8 *wram);                        // 32 KB
void gbPowerOnVram(u8 *vram, bool cgb, size_t length);  // the logo tiles; the tile map too on a DMG
extern const std::array<u16, 64> kGbPowerOnPalettes[3]; // by gbGBCColorType: CGB, GBA, GBA SP

// The palettes the CGB boot ROM picks for a monochrome cartridge from its header in `rom`.
struct GbColorization {
    int entry;   // of the palette data
    int flags;   // object-palette choice bits
    u16 bg[4];   // background palette 0
    u16 obj0[4]; // object palette 0
    u16 obj1[4]; // object palette 1
};
GbColorization gbColorization(const u8 *rom);
