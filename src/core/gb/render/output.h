// Frame-buffer output shared by the line renderer and the Super Game Boy border: one 15-bit colour
// into g_pix at a pixel index, through the colour map of the output depth.
#pragma once
#include "core/system.h"
#include "core/types.h"

inline void gbOutputPixel(int index, u16 colour) {
    colour &= 0x7FFF;
    switch (systemColorDepth) {
    case 8: g_pix[index] = systemColorMap8[colour]; break;
    case 16: reinterpret_cast<u16 *>(g_pix)[index] = systemColorMap16[colour]; break;
    case 24: {
        const u32 value = systemColorMap32[colour];
        g_pix[index * 3] = static_cast<u8>(value);
        g_pix[index * 3 + 1] = static_cast<u8>(value >> 8);
        g_pix[index * 3 + 2] = static_cast<u8>(value >> 16);
        break;
    }
    case 32: reinterpret_cast<u32 *>(g_pix)[index] = systemColorMap32[colour]; break;
    default: break;
    }
}
