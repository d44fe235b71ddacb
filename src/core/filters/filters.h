// LCD colour correction of the output colour maps, one module for GBA panels and one for GBC panels.
#pragma once
#include <cstdint>

// Colour space 0 sRGB, 1 DCI, 2 Rec2020; amount 0..1 darkens (GBA) or lightens (GBC) where the panel allows;
// panel picks the profile (GBA: 0 GBA, 1 GBASP backlit, 2 Micro, 3 DS, 4 DS-Lite, 5 NSO; GBC: 0 GBC, 1 NSO).
// Values out of range select colour space 0 or panel 0; the amount is clamped.
void gbafilter_set_params(int colorMode, float colorChange, int panel);
void gbcfilter_set_params(int colorMode, float colorChange, int panel);
// Whether the amount has any effect on that panel.
bool gbafilter_variant_has_darken(int panel);
bool gbcfilter_variant_has_lighten(int panel);

// Correction passes over the first `count` entries of a colour map, in place.
void gbafilter_pal8(uint8_t *map, int count);     // RGB332
void gbafilter_pal(uint16_t *map, int count);     // 15-bit, red at bits 10-14
void gbafilter_pal_565(uint16_t *map, int count); // RGB565 at the output shifts
void gbafilter_pal32(uint32_t *map, int count);   // 8-bit channels, red in the low byte
void gbafilter_pal_888(uint32_t *map, int count); // 888 at the output shifts
void gbcfilter_pal8(uint8_t *map, int count);
void gbcfilter_pal(uint16_t *map, int count);
void gbcfilter_pal_565(uint16_t *map, int count);
void gbcfilter_pal32(uint32_t *map, int count);
void gbcfilter_pal_888(uint32_t *map, int count);

// Rebuild the map of systemColorDepth in the fixed layouts above (8: RGB332, 16: 15-bit, 24/32: red in the
// low byte) and, when `correct`, run the module's pass over it.
void gbafilter_update_colors(bool correct);
void gbcfilter_update_colors(bool correct);
