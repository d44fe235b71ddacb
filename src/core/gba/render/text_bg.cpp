// GBA text (tiled) background drawer: one line of BG0-BG3 in modes 0 and 1.
#include "core/gba/render/drawers.h"
#include "core/gba/render/render.h"
#include "core/gba/gba.h"

namespace {
// A flipped tile row is the same row read from its other end: reversing the order of its pixels up front
// leaves one straight loop for both cases.
u32 reverseNibbles(u32 v) {
    v = (v >> 16) | (v << 16);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
}
uint64_t reverseBytes(uint64_t v) {
    v = (v >> 32) | (v << 32);
    v = ((v >> 16) & 0x0000FFFF0000FFFFull) | ((v & 0x0000FFFF0000FFFFull) << 16);
    return ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
}

// The eight pixel words of one tile row, in screen order, into out[0..7].
void readTile256(const u8 *entry, u32 y, const u8 *charBase, const u8 *palette, u32 prio, u32 *out) {
    const u32 e = gfxReadHalf(entry);
    const u32 r = (e & 0x800) ? 7 - (y & 7) : (y & 7);
    const u8 *row = charBase + (e & 0x3FF) * 64 + r * 8;
    uint64_t indices = 0; // pixel i in byte i
    for (int i = 0; i < 8; i++)
        indices |= uint64_t(row[i]) << (8 * i);
    if (e & 0x400) indices = reverseBytes(indices);
    for (int i = 0; i < 8; i++, indices >>= 8) {
        const u32 index = u32(indices) & 0xFF;
        out[i] = index ? (gfxReadHalf(palette + index * 2) | prio) : kLineTransparent;
    }
}

void readTile16(const u8 *entry, u32 y, const u8 *charBase, const u8 *palette, u32 prio, u32 *out) {
    const u32 e = gfxReadHalf(entry);
    const u32 r = (e & 0x800) ? 7 - (y & 7) : (y & 7);
    const u8 *row = charBase + (e & 0x3FF) * 32 + r * 4;
    const u8 *bank = palette + (e >> 12) * 32;
    // Even pixels sit in the low nibble, so pixel i is nibble i of the little-endian row.
    u32 indices = u32(row[0]) | (u32(row[1]) << 8) | (u32(row[2]) << 16) | (u32(row[3]) << 24);
    if (e & 0x400) indices = reverseNibbles(indices);
    for (int i = 0; i < 8; i++, indices >>= 4) {
        const u32 index = indices & 0xF;
        out[i] = index ? (gfxReadHalf(bank + index * 2) | prio) : kLineTransparent;
    }
}

// The colour depth is fixed for the whole line, so each depth gets its own copy of the line loop.
template <bool c256> void drawTextLine(u16 control, u16 hofs, u16 vofs, u32 *line) {
    const u32 width = (control & 0x4000) ? 512 : 256;
    const u32 height = (control & 0x8000) ? 512 : 256;
    const u32 prio = (u32(control & 3) << 25) | 0x1000000;
    const u8 *charBase = g_vram + ((control >> 2) & 3) * 0x4000;
    const u8 *palette = g_paletteRAM;
    const bool mosaic = control & 0x40;
    const auto readRow = c256 ? readTile256 : readTile16;

    u32 mapBase = ((control >> 8) & 0x1F) * 0x800;
    u32 x = hofs & (width - 1);
    u32 y = (vofs + VCOUNT) & (height - 1);
    if (mosaic) {
        // Every line of a vertical mosaic block repeats the block's first line.
        const u32 k = VCOUNT % (((MOSAIC >> 4) & 0xF) + 1);
        if (k) y = (vofs + VCOUNT - k) & (height - 1);
    }
    if (height == 512 && y >= 256) {
        y &= 0xFF;
        mapBase += width == 512 ? 0x1000 : 0x800;
    }
    const u8 *rowBase = g_vram + mapBase + (y >> 3) * 64;
    // A 512-wide map keeps its right half in the next 32x32 screen block.
    auto entryAt = [rowBase](u32 mx) { return rowBase + ((mx & 0xFF) >> 3) * 2 + (mx >= 256 ? 0x800 : 0); };

    const u32 f = x & 7;
    int col = 0;
    u32 part[8]; // a tile cut by the line's ends
    if (f) {
        readRow(entryAt(x), y, charBase, palette, prio, part);
        for (u32 i = f; i < 8; i++)
            line[col++] = part[i];
        x = (x + 8 - f) & (width - 1);
    }
    while (col < int(240 - f)) {
        readRow(entryAt(x), y, charBase, palette, prio, line + col);
        col += 8;
        x = (x + 8) & (width - 1);
    }
    if (f) {
        readRow(entryAt(x), y, charBase, palette, prio, part);
        for (u32 i = 0; i < f; i++)
            line[col++] = part[i];
    }

    if (mosaic) gfxMosaicH(line);
}
} // namespace

void gfxDrawTextScreen(u16 control, u16 hofs, u16 vofs, u32 *line) {
    if (control & 0x80)
        drawTextLine<true>(control, hofs, vofs, line);
    else
        drawTextLine<false>(control, hofs, vofs, line);
}
