// The output colour maps: every 15-bit machine colour widened into the frontend's pixel layout.
#include "frontend/colormaps.h"
#include "core/system.h"
#include "core/filters/filters.h"

uint8_t systemColorMap8[0x10000];
uint16_t systemColorMap16[0x10000];
uint32_t systemColorMap32[0x10000];
int systemColorDepth = 32;
int systemRedShift = 0;
int systemGreenShift = 0;
int systemBlueShift = 0;

const ColorCorrection gbaColorCorrection = {gbafilter_pal8, gbafilter_pal_565, gbafilter_pal_888};
const ColorCorrection gbcColorCorrection = {gbcfilter_pal8, gbcfilter_pal_565, gbcfilter_pal_888};

namespace {

// Places a channel at a bit position that may lie below bit 0: a negative shift moves it right.
constexpr uint32_t place(uint32_t value, int shift) {
    if (shift >= 32 || shift <= -32) return 0;
    return shift >= 0 ? value << shift : value >> -shift;
}

} // namespace

void buildColorMaps(const ColorCorrection &passes, bool correct) {
    const int R = systemRedShift, G = systemGreenShift, B = systemBlueShift;
    switch (systemColorDepth) {
    case 24:
    case 32:
        // Each 5-bit channel becomes 8 bits as (c << 3) | (c >> 2); the shift marks its upper five bits.
        for (uint32_t i = 0; i < 0x10000; ++i) {
            const uint32_t r = i & 0x1F, g = (i >> 5) & 0x1F, b = (i >> 10) & 0x1F;
            systemColorMap32[i] = place(r, R) | place(r >> 2, R - 3) | place(g, G) | place(g >> 2, G - 3) |
                                  place(b, B) | place(b >> 2, B - 3);
        }
        if (correct) passes.pal888(systemColorMap32, 0x10000);
        break;
    case 16:
        // Green gets the sixth bit of RGB565 by repeating its top bit, placed one below its shift.
        for (uint32_t i = 0; i < 0x10000; ++i) {
            const uint32_t r = i & 0x1F, g = (i >> 5) & 0x1F, b = (i >> 10) & 0x1F;
            systemColorMap16[i] =
                static_cast<uint16_t>(place(r, R) | place((g << 1) | (g >> 4), G - 1) | place(b, B));
        }
        if (correct) passes.pal565(systemColorMap16, 0x10000);
        break;
    case 8:
        // A fixed RGB332 byte whatever the shifts say.
        for (uint32_t i = 0; i < 0x10000; ++i) {
            const uint32_t r = i & 0x1F, g = (i >> 5) & 0x1F, b = (i >> 10) & 0x1F;
            systemColorMap8[i] = static_cast<uint8_t>(((r >> 2) << 5) | ((g >> 2) << 2) | (b >> 3));
        }
        if (correct) passes.pal8(systemColorMap8, 0x10000);
        break;
    default: break;
    }
}

void gbafilter_update_colors_native(bool correct) {
    buildColorMaps(gbaColorCorrection, correct);
}
void gbcfilter_update_colors_native(bool correct) {
    buildColorMaps(gbcColorCorrection, correct);
}
