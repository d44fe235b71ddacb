// GBA text (tiled) background drawer: one line of BG0-BG3 in modes 0 and 1.
#include "core/gba/render/drawers.h"
#include "core/gba/render/render.h"
#include "core/gba/gba.h"

TileRow gfxReadTile(const u8 *entry, u32 y, const u8 *charBase, const u8 *palette, u32 prio) {
    const u32 e = gfxReadHalf(entry);
    const u32 r = (e & 0x800) ? 7 - (y & 7) : (y & 7);
    const u8 *row = charBase + (e & 0x3FF) * 64 + r * 8;
    TileRow out;
    const bool hflip = e & 0x400;
    for (int i = 0; i < 8; i++) {
        const u32 index = row[hflip ? 7 - i : i];
        out.px[i] = index ? (gfxReadHalf(palette + index * 2) | prio) : kLineTransparent;
    }
    return out;
}

TileRow gfxReadTilePal(const u8 *entry, u32 y, const u8 *charBase, const u8 *palette, u32 prio) {
    const u32 e = gfxReadHalf(entry);
    const u32 r = (e & 0x800) ? 7 - (y & 7) : (y & 7);
    const u8 *row = charBase + (e & 0x3FF) * 32 + r * 4;
    const u8 *bank = palette + (e >> 12) * 32;
    TileRow out;
    const bool hflip = e & 0x400;
    for (int i = 0; i < 8; i++) {
        const int p = hflip ? 7 - i : i;
        // Even pixels sit in the low nibble.
        const u32 index = (row[p >> 1] >> ((p & 1) * 4)) & 0xF;
        out.px[i] = index ? (gfxReadHalf(bank + index * 2) | prio) : kLineTransparent;
    }
    return out;
}

void gfxDrawTextScreen(u16 control, u16 hofs, u16 vofs, u32 *line) {
    const u32 width = (control & 0x4000) ? 512 : 256;
    const u32 height = (control & 0x8000) ? 512 : 256;
    const u32 prio = (u32(control & 3) << 25) | 0x1000000;
    const u8 *charBase = g_vram + ((control >> 2) & 3) * 0x4000;
    const u8 *palette = g_paletteRAM;
    const bool mosaic = control & 0x40;
    const auto readRow = (control & 0x80) ? gfxReadTile : gfxReadTilePal;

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
    if (f) {
        const TileRow t = readRow(entryAt(x), y, charBase, palette, prio);
        for (u32 i = f; i < 8; i++)
            line[col++] = t.px[i];
        x = (x + 8 - f) & (width - 1);
    }
    while (col < int(240 - f)) {
        const TileRow t = readRow(entryAt(x), y, charBase, palette, prio);
        for (int i = 0; i < 8; i++)
            line[col++] = t.px[i];
        x = (x + 8) & (width - 1);
    }
    if (f) {
        const TileRow t = readRow(entryAt(x), y, charBase, palette, prio);
        for (u32 i = 0; i < f; i++)
            line[col++] = t.px[i];
    }

    if (mosaic) gfxMosaicH(line);
}
