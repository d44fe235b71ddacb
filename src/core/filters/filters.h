// LCD colour correction of the output colour maps, one module for GBA panels and one for GBC panels.
#pragma once
#include <cstdint>

// Colour space 0 sRGB, 1 DCI, 2 Rec2020; amount 0..1 lightens or darkens; panel picks the profile
// (GBA: 0 GBA, 1 GBASP backlit, 2 Micro, 3 DS, 4 DS-Lite, 5 NSO; GBC: 0 GBC, 1 NSO).
void gbafilter_set_params(int colorMode, float colorChange, int panel);
void gbcfilter_set_params(int colorMode, float colorChange, int panel);

// Correction passes over the first `count` entries of a colour map, in place.
void gbafilter_pal8(uint8_t *map, int count);     // RGB332
void gbafilter_pal(uint16_t *map, int count);     // BGR555
void gbafilter_pal_565(uint16_t *map, int count); // RGB565 at the output shifts
void gbafilter_pal32(uint32_t *map, int count);   // BGR888
void gbafilter_pal_888(uint32_t *map, int count); // 888 at the output shifts
void gbcfilter_pal8(uint8_t *map, int count);
void gbcfilter_pal(uint16_t *map, int count);
void gbcfilter_pal_565(uint16_t *map, int count);
void gbcfilter_pal32(uint32_t *map, int count);
void gbcfilter_pal_888(uint32_t *map, int count);
