// Stand-ins for the colour-correction passes until the display filters are built: they leave maps unchanged.
#include "core/filters/filters.h"
#include "core/filters/interframe.h"
#include "core/standin_calls.h"

void gbafilter_pal8(uint8_t *, int count) { recordStandinCall("gbafilter_pal8(%d)", count); }     // stands in for the GBA panel pass in RGB332
void gbafilter_pal_565(uint16_t *, int count) { recordStandinCall("gbafilter_pal_565(%d)", count); } // stands in for the GBA panel pass in RGB565
void gbafilter_pal_888(uint32_t *, int count) { recordStandinCall("gbafilter_pal_888(%d)", count); } // stands in for the GBA panel pass in 888
void gbcfilter_pal8(uint8_t *, int count) { recordStandinCall("gbcfilter_pal8(%d)", count); }     // stands in for the GBC panel pass in RGB332
void gbcfilter_pal_565(uint16_t *, int count) { recordStandinCall("gbcfilter_pal_565(%d)", count); } // stands in for the GBC panel pass in RGB565
void gbcfilter_pal_888(uint32_t *, int count) { recordStandinCall("gbcfilter_pal_888(%d)", count); } // stands in for the GBC panel pass in 888
// Stand in for the colour-correction parameters; they record what the option update passes.
void gbafilter_set_params(int mode, float change, int panel) { recordStandinCall("gbafilter_set_params(%d,%.2f,%d)", mode, change, panel); }
void gbcfilter_set_params(int mode, float change, int panel) { recordStandinCall("gbcfilter_set_params(%d,%.2f,%d)", mode, change, panel); }

void SmartIB(u8 *, u32, int, int) {}        // stands in for smart blending, 16-bit
void SmartIB32(u8 *, u32, int, int) {}      // stands in for smart blending, 32-bit
void MotionBlurIB(u8 *, u32, int, int) {}   // stands in for motion blur, 16-bit
void MotionBlurIB32(u8 *, u32, int, int) {} // stands in for motion blur, 32-bit
