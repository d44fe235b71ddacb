// Stand-ins for the colour-correction passes until the display filters are built: they leave maps unchanged.
#include "core/filters/filters.h"

void gbafilter_pal8(uint8_t *, int) {}     // stands in for the GBA panel pass in RGB332
void gbafilter_pal_565(uint16_t *, int) {} // stands in for the GBA panel pass in RGB565
void gbafilter_pal_888(uint32_t *, int) {} // stands in for the GBA panel pass in 888
void gbcfilter_pal8(uint8_t *, int) {}     // stands in for the GBC panel pass in RGB332
void gbcfilter_pal_565(uint16_t *, int) {} // stands in for the GBC panel pass in RGB565
void gbcfilter_pal_888(uint32_t *, int) {} // stands in for the GBC panel pass in 888
