// Renderer-internal: the layer drawers the composers call, and the small readers they share.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include "core/types.h"

// Little-endian halfword from an emulated memory, whatever the host's byte order. On a little-endian host
// it is one unaligned 16-bit load, which the compiler does not reliably find in the byte-wise form.
inline u32 gfxReadHalf(const u8 *p) {
    if constexpr (std::endian::native == std::endian::little) {
        u16 v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return u32(p[0]) | (u32(p[1]) << 8);
    }
}

// Horizontal background mosaic: blocks of (MOSAIC & 0xF) + 1 columns from column 0 each repeat the
// word of their first column, transparent words included.
void gfxMosaicH(u32 *line);

// Text backgrounds (modes 0 and 1).
void gfxDrawTextScreen(u16 control, u16 hofs, u16 vofs, u32 *line);

// Affine and bitmap backgrounds. The register halves x_l..y_h are only used by the mode 4/5 mosaic rule;
// currentX/currentY are the internal reference point, advanced by (pb, pd) per drawn line.
void gfxDrawRotScreen(u16 control, u16 x_l, u16 x_h, u16 y_l, u16 y_h, u16 pa, u16 pb, u16 pc, u16 pd,
                      int32_t &currentX, int32_t &currentY, u32 *line);
void gfxDrawRotScreen256(u16 control, u16 x_l, u16 x_h, u16 y_l, u16 y_h, u16 pa, u16 pb, u16 pc, u16 pd,
                         int32_t &currentX, int32_t &currentY, u32 *line);
void gfxDrawRotScreen16Bit160(u16 control, u16 x_l, u16 x_h, u16 y_l, u16 y_h, u16 pa, u16 pb, u16 pc, u16 pd,
                              int32_t &currentX, int32_t &currentY, u32 *line);
// BG2 of mode 3 into g_line2, on gfxBG2X/gfxBG2Y; true when every column shows a picture pixel (mode 3
// has no transparent colour, so the line is then fully opaque).
bool gfxDrawBitmapMode3();

// Sprites: the OBJ layer into line, then (windowed composers) the OBJ-window mask into g_lineOBJWin.
// gfxDrawSprites returns false when no sprite was drawn on the line, leaving it all transparent.
bool gfxDrawSprites(u32 *line);
void gfxMarkObjWindow();

// Reference register pair -> signed 28-bit point (bit 27 is the sign; bits 12-15 of the high half unused).
constexpr int32_t gfxReferencePoint(u16 low, u16 high) {
    u32 v = u32(low) | (u32(high & 0x7FF) << 16);
    if (high & 0x800) v |= 0xF8000000u;
    return int32_t(v);
}
