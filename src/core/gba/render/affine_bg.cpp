// GBA affine backgrounds (modes 1 and 2) and the bitmap backgrounds of modes 3, 4 and 5.
#include "core/gba/render/drawers.h"
#include "core/gba/render/render.h"
#include "core/gba/gba.h"

// Sample positions are signed fixed point with 8 fraction bits; C++20 defines >> on negative values as an
// arithmetic shift, which is the floor the hardware takes.

namespace {
// The point advances by wrapping 32-bit arithmetic, as the hardware's adders do.
int32_t addWrap(int32_t a, int32_t b) {
    return int32_t(u32(a) + u32(b));
}

u32 bgPriorityWord(u16 control) {
    return (u32(control & 3) << 25) | 0x1000000;
}

u32 verticalMosaicPhase(u16 control) {
    if (!(control & 0x40)) return 0;
    return VCOUNT % (((MOSAIC >> 4) & 0xF) + 1);
}

// Start point of a line. Tiled and mode 3 backgrounds step back from the internal point to the first line
// of the mosaic block; modes 4 and 5 rebuild it from the reference registers instead, so a mid-frame
// reference write is ignored on their mosaic lines.
struct LineStart {
    int32_t rx, ry;
};
LineStart startFromInternal(u16 control, int32_t cx, int32_t cy, int32_t pb, int32_t pd) {
    const int32_t k = int32_t(verticalMosaicPhase(control));
    return {addWrap(cx, -pb * k), addWrap(cy, -pd * k)};
}
LineStart startFromRegisters(u16 control, int32_t cx, int32_t cy, u16 x_l, u16 x_h, u16 y_l, u16 y_h,
                             int32_t pb, int32_t pd) {
    if (!(control & 0x40)) return {cx, cy};
    const int32_t lines = int32_t(VCOUNT) - int32_t(verticalMosaicPhase(control));
    return {addWrap(gfxReferencePoint(x_l, x_h), pb * lines),
            addWrap(gfxReferencePoint(y_l, y_h), pd * lines)};
}

void finishLine(u16 control, int32_t &cx, int32_t &cy, int32_t pb, int32_t pd, u32 *line) {
    if (control & 0x40) gfxMosaicH(line);
    cx = addWrap(cx, pb);
    cy = addWrap(cy, pd);
}

// The bitmap pictures never wrap: outside the picture is transparent.
template <int W, int H> constexpr bool insideBitmap(int32_t rx, int32_t ry) {
    return rx >= 0 && ry >= 0 && rx < (W << 8) && ry < (H << 8);
}

// Nearly every bitmap line is drawn unrotated and unscaled (pa = 1.0, pc = 0): it then shows one picture
// row, screen column x reading picture column first + x. Such a line is copied with a plain loop over the
// columns [begin, end) that fall inside the picture; everything else stays transparent.
struct BitmapSpan {
    int32_t row;        // picture row, or -1 when the line misses the picture
    int32_t first;      // picture column under screen column 0
    int32_t begin, end; // screen columns inside the picture
};
template <int W, int H> bool unscaledSpan(int32_t rx, int32_t ry, int32_t dx, int32_t dy, BitmapSpan &s) {
    // The general loop's point wraps at 32 bits; stay where 240 steps cannot wrap.
    if (dx != 0x100 || dy != 0 || rx > INT32_MAX - 240 * 0x100) return false;
    s.first = rx >> 8;
    s.begin = s.first < 0 ? (s.first < -240 ? 240 : -s.first) : 0;
    s.end = s.first >= W ? 0 : (W - s.first < 240 ? W - s.first : 240);
    if (ry < 0 || ry >= (H << 8) || s.begin >= s.end) {
        s.row = -1;
        s.begin = s.end = 0;
    } else {
        s.row = ry >> 8;
    }
    return true;
}

// The usual whole mode 3 row. Told that the picture and the line buffer do not overlap, the compiler
// widens it in vector steps.
void widenRow(const u8 *__restrict row, u32 prio, u32 *__restrict line) {
    for (int x = 0; x < 240; x++)
        line[x] = gfxReadHalf(row + x * 2) | prio;
}

void fillTransparent(u32 *line, int32_t from, int32_t to) {
    for (int32_t x = from; x < to; x++)
        line[x] = kLineTransparent;
}
} // namespace

void gfxMosaicH(u32 *line) {
    const u32 h = (MOSAIC & 0xF) + 1;
    if (h < 2) return;
    u32 k = 0, first = 0;
    for (int c = 0; c < 240; c++) {
        if (k == 0)
            first = line[c];
        else
            line[c] = first;
        if (++k == h) k = 0;
    }
}

void gfxDrawRotScreen(u16 control, u16, u16, u16, u16, u16 pa, u16 pb, u16 pc, u16 pd, int32_t &currentX,
                      int32_t &currentY, u32 *line) {
    const int32_t dx = s16(pa), dmx = s16(pb), dy = s16(pc), dmy = s16(pd);
    const int32_t size = 128 << (control >> 14);
    const int32_t mask = size - 1;
    const int32_t tilesPerRow = size >> 3;
    const u8 *screenBase = g_vram + ((control >> 8) & 0x1F) * 0x800;
    const u8 *charBase = g_vram + ((control >> 2) & 3) * 0x4000;
    const u8 *palette = g_paletteRAM;
    const u32 prio = bgPriorityWord(control);

    LineStart s = startFromInternal(control, currentX, currentY, dmx, dmy);
    int32_t rx = s.rx, ry = s.ry;
    auto sample = [&](int32_t tx, int32_t ty) {
        const u32 tile = screenBase[(ty >> 3) * tilesPerRow + (tx >> 3)];
        const u32 index = charBase[tile * 64 + (ty & 7) * 8 + (tx & 7)];
        return index ? (gfxReadHalf(palette + index * 2) | prio) : kLineTransparent;
    };
    if (control & 0x2000) {
        for (int x = 0; x < 240; x++) {
            line[x] = sample((rx >> 8) & mask, (ry >> 8) & mask);
            rx = addWrap(rx, dx);
            ry = addWrap(ry, dy);
        }
    } else {
        for (int x = 0; x < 240; x++) {
            const int32_t tx = rx >> 8, ty = ry >> 8;
            line[x] = (tx < 0 || ty < 0 || tx >= size || ty >= size) ? kLineTransparent : sample(tx, ty);
            rx = addWrap(rx, dx);
            ry = addWrap(ry, dy);
        }
    }
    finishLine(control, currentX, currentY, dmx, dmy, line);
}

void gfxDrawRotScreen256(u16 control, u16 x_l, u16 x_h, u16 y_l, u16 y_h, u16 pa, u16 pb, u16 pc, u16 pd,
                         int32_t &currentX, int32_t &currentY, u32 *line) {
    const int32_t dx = s16(pa), dmx = s16(pb), dy = s16(pc), dmy = s16(pd);
    const u8 *frame = g_vram + ((DISPCNT & 0x10) ? 0xA000 : 0);
    const u8 *palette = g_paletteRAM;
    const u32 prio = bgPriorityWord(control);

    LineStart s = startFromRegisters(control, currentX, currentY, x_l, x_h, y_l, y_h, dmx, dmy);
    int32_t rx = s.rx, ry = s.ry;
    BitmapSpan span;
    if (unscaledSpan<240, 160>(rx, ry, dx, dy, span)) {
        fillTransparent(line, 0, span.begin);
        const int32_t at = span.row * 240 + span.first;
        for (int32_t x = span.begin; x < span.end; x++) {
            const u32 index = frame[at + x];
            line[x] = index ? (gfxReadHalf(palette + index * 2) | prio) : kLineTransparent;
        }
        fillTransparent(line, span.end, 240);
        finishLine(control, currentX, currentY, dmx, dmy, line);
        return;
    }
    for (int x = 0; x < 240; x++) {
        u32 word = kLineTransparent;
        if (insideBitmap<240, 160>(rx, ry)) {
            const u32 index = frame[(ry >> 8) * 240 + (rx >> 8)];
            if (index) word = gfxReadHalf(palette + index * 2) | prio;
        }
        line[x] = word;
        rx = addWrap(rx, dx);
        ry = addWrap(ry, dy);
    }
    finishLine(control, currentX, currentY, dmx, dmy, line);
}

void gfxDrawRotScreen16Bit160(u16 control, u16 x_l, u16 x_h, u16 y_l, u16 y_h, u16 pa, u16 pb, u16 pc, u16 pd,
                              int32_t &currentX, int32_t &currentY, u32 *line) {
    const int32_t dx = s16(pa), dmx = s16(pb), dy = s16(pc), dmy = s16(pd);
    const u8 *frame = g_vram + ((DISPCNT & 0x10) ? 0xA000 : 0);
    const u32 prio = bgPriorityWord(control);

    LineStart s = startFromRegisters(control, currentX, currentY, x_l, x_h, y_l, y_h, dmx, dmy);
    int32_t rx = s.rx, ry = s.ry;
    BitmapSpan span;
    if (unscaledSpan<160, 128>(rx, ry, dx, dy, span)) {
        fillTransparent(line, 0, span.begin);
        const int32_t at = span.row * 160 + span.first;
        for (int32_t x = span.begin; x < span.end; x++)
            line[x] = gfxReadHalf(frame + (at + x) * 2) | prio;
        fillTransparent(line, span.end, 240);
        finishLine(control, currentX, currentY, dmx, dmy, line);
        return;
    }
    for (int x = 0; x < 240; x++) {
        line[x] = insideBitmap<160, 128>(rx, ry)
                      ? (gfxReadHalf(frame + ((ry >> 8) * 160 + (rx >> 8)) * 2) | prio)
                      : kLineTransparent;
        rx = addWrap(rx, dx);
        ry = addWrap(ry, dy);
    }
    finishLine(control, currentX, currentY, dmx, dmy, line);
}

bool gfxDrawBitmapMode3() {
    const u16 control = BG2CNT;
    const int32_t dx = s16(BG2PA), dmx = s16(BG2PB), dy = s16(BG2PC), dmy = s16(BG2PD);
    const u32 prio = bgPriorityWord(control);

    LineStart s = startFromInternal(control, gfxBG2X, gfxBG2Y, dmx, dmy);
    int32_t rx = s.rx, ry = s.ry;
    BitmapSpan span;
    if (unscaledSpan<240, 160>(rx, ry, dx, dy, span)) {
        fillTransparent(g_line2, 0, span.begin);
        const int32_t at = span.row * 240 + span.first;
        if (span.begin == 0 && span.end == 240) {
            widenRow(g_vram + at * 2, prio, g_line2);
        } else {
            for (int32_t x = span.begin; x < span.end; x++)
                g_line2[x] = gfxReadHalf(g_vram + (at + x) * 2) | prio;
        }
        fillTransparent(g_line2, span.end, 240);
        finishLine(control, gfxBG2X, gfxBG2Y, dmx, dmy, g_line2);
        // The horizontal mosaic only repeats words of the line, so a full row stays fully opaque.
        return span.begin == 0 && span.end == 240;
    }
    for (int x = 0; x < 240; x++) {
        // Colour 0 is opaque black here: mode 3 has no transparent colour inside the picture.
        g_line2[x] = insideBitmap<240, 160>(rx, ry)
                         ? (gfxReadHalf(g_vram + ((ry >> 8) * 240 + (rx >> 8)) * 2) | prio)
                         : kLineTransparent;
        rx = addWrap(rx, dx);
        ry = addWrap(ry, dy);
    }
    finishLine(control, gfxBG2X, gfxBG2Y, dmx, dmy, g_line2);
    return false;
}
