// GBA text (tiled) background drawer: one line of BG0-BG3 in modes 0 and 1.
#include <bit>
#include <cstring>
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

// Pixel words of a 16-colour background by palette bank and colour, built for a bank when a line first
// uses it: colour 0 is the transparent word, the others the palette colour with the priority bits.
struct BankWords {
    u32 built; // bit n: bank n is filled in
    u32 words[16][16];
    BankWords() : built(0) {} // the words are only read once built

    const u32 *bank(u32 n, const u8 *palette, u32 prio) {
        if (!(built & (1u << n))) {
            built |= 1u << n;
            words[n][0] = kLineTransparent;
            for (u32 i = 1; i < 16; i++)
                words[n][i] = gfxReadHalf(palette + n * 32 + i * 2) | prio;
        }
        return words[n];
    }
};

// A tile row's pixel indices, pixel i in byte i (256 colours) or nibble i (16 colours, even pixels in
// the low nibble as the hardware stores them).
template <typename T> T readIndices(const u8 *row) {
    if constexpr (std::endian::native == std::endian::little) {
        T v;
        std::memcpy(&v, row, sizeof v);
        return v;
    } else {
        T v = 0;
        for (size_t i = 0; i < sizeof(T); i++)
            v |= T(row[i]) << (8 * i);
        return v;
    }
}

// Blank tile rows are common (sparse layers, empty map space) and need no colour look-up.
void fillTransparent8(u32 *out) {
    for (int i = 0; i < 8; i++)
        out[i] = kLineTransparent;
}

// What the tile rows of one background line are read with.
struct TileSource {
    u32 rowOffset[2]; // byte offset of the line's pixel row inside a tile: upright, vertically flipped
    const u8 *charBase, *palette;
    u32 prio;
    BankWords banks;
};

// The eight pixel words of the tile row of map entry e, in screen order, into out[0..7]. Inlined into
// the line loop: a call would cost as much as the pixels.
[[gnu::always_inline]] inline void readTile256(TileSource &s, u32 e, u32 *out) {
    uint64_t indices = readIndices<uint64_t>(s.charBase + (e & 0x3FF) * 64 + s.rowOffset[(e >> 11) & 1]);
    if (indices == 0) {
        fillTransparent8(out);
        return;
    }
    if (e & 0x400) indices = reverseBytes(indices);
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        const u32 index = u32(indices >> (8 * i)) & 0xFF;
        const u32 word = gfxReadHalf(s.palette + index * 2) | s.prio;
        out[i] = index ? word : kLineTransparent;
    }
}

[[gnu::always_inline]] inline void readTile16(TileSource &s, u32 e, u32 *out) {
    u32 indices = readIndices<u32>(s.charBase + (e & 0x3FF) * 32 + s.rowOffset[(e >> 11) & 1]);
    if (indices == 0) {
        fillTransparent8(out);
        return;
    }
    if (e & 0x400) indices = reverseNibbles(indices);
    const u32 *words = s.banks.bank(e >> 12, s.palette, s.prio);
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        out[i] = words[(indices >> (4 * i)) & 0xF];
}

template <bool c256> [[gnu::always_inline]] inline void readRow(TileSource &s, u32 e, u32 *out) {
    if constexpr (c256)
        readTile256(s, e, out);
    else
        readTile16(s, e, out);
}

// The colour depth is fixed for the whole line, so each depth gets its own copy of the line loop.
template <bool c256> void drawTextLine(u16 control, u16 hofs, u16 vofs, u32 *line) {
    const u32 width = (control & 0x4000) ? 512 : 256;
    const u32 height = (control & 0x8000) ? 512 : 256;
    const u32 prio = (u32(control & 3) << 25) | 0x1000000;
    const u8 *charBase = g_vram + ((control >> 2) & 3) * 0x4000;
    const u8 *palette = g_paletteRAM;
    const bool mosaic = control & 0x40;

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
    const u32 rowBytes = c256 ? 8 : 4;
    TileSource source{{(y & 7) * rowBytes, (7 - (y & 7)) * rowBytes}, charBase, palette, prio, BankWords()};

    const u32 f = x & 7;
    int col = 0;
    u32 part[8]; // a tile cut by the line's ends
    if (f) {
        readRow<c256>(source, gfxReadHalf(entryAt(x)), part);
        for (u32 i = f; i < 8; i++)
            line[col++] = part[i];
        x = (x + 8 - f) & (width - 1);
    }
    // Maps repeat entries along a row (skies, floors, blank space): a tile row equal to the previous
    // whole one is copied from it, as nothing it reads can change while the line is drawn.
    u32 previous = 0x10000; // no entry
    const u8 *entry = entryAt(x);
    while (col < int(240 - f)) {
        const u32 e = gfxReadHalf(entry);
        if (e == previous)
            std::memcpy(line + col, line + col - 8, 8 * sizeof(u32));
        else
            readRow<c256>(source, e, line + col);
        previous = e;
        col += 8;
        x = (x + 8) & (width - 1);
        // The next entry follows in the same screen block, unless the map's 256-pixel half ended.
        entry = (x & 0xFF) ? entry + 2 : entryAt(x);
    }
    if (f) {
        readRow<c256>(source, gfxReadHalf(entryAt(x)), part);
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
