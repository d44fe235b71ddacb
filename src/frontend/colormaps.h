// Building the output colour maps in the frontend's pixel layout, with an optional LCD correction pass.
#pragma once
#include <cstdint>

// The correction passes of one display module, one per output layout.
struct ColorCorrection {
    void (*pal8)(uint8_t *map, int count);
    void (*pal565)(uint16_t *map, int count);
    void (*pal888)(uint32_t *map, int count);
};
extern const ColorCorrection gbaColorCorrection; // GBA panel profiles
extern const ColorCorrection gbcColorCorrection; // GBC panel profiles

// Rebuilds the map of the current systemColorDepth (8, 16, 24 or 32; other depths change nothing) and,
// when `correct` is set, runs that layout's pass of `passes` over all 65536 entries.
void buildColorMaps(const ColorCorrection &passes, bool correct);

void gbafilter_update_colors_native(bool correct); // GBA passes
void gbcfilter_update_colors_native(bool correct); // GBC passes
