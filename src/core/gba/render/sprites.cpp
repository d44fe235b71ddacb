// GBA sprite (OBJ) drawer: the OBJ layer with its per-line time budget, OBJ mosaic and the OBJ window mask.
#include "core/gba/render/drawers.h"
#include "core/gba/render/render.h"
#include "core/gba/gba.h"
#include "core/core_options.h"

namespace {
// Sprite size in pixels by [shape][size field]; shape 3 has already been folded into square 8x8.
constexpr u8 kObjWidth[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
constexpr u8 kObjHeight[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};

constexpr u32 kObjCharBase = 0x10000;
constexpr u32 kObjCharMask = 0x7FFF; // the 32 KB OBJ character area wraps on itself
constexpr u32 kMosaicMark = 0x40000;
constexpr u32 kSemiTransparent = 0x10000;

// The line buffer this drawer last left all transparent without a sprite touching it, if any.
u32 *clearLine = nullptr;

// The hardware's sprite time per line: the whole line, or only the visible part when OBJ processing
// during HBlank is switched off (DISPCNT bit 5) so that OAM stays accessible there.
int32_t objLineBudget() {
    return (DISPCNT & 0x20) ? 954 : 1226;
}

// One OAM entry with the mode-3 and shape-3 quirks applied and its geometry on the current line.
struct ObjEntry {
    u32 a0, a1, a2;
    int32_t width, height;  // sprite size
    int32_t fieldW, fieldH; // drawn field: doubled for affine double-size
    int32_t x;              // 0-511
    int32_t t;              // VCOUNT - top
    int32_t startpix;       // first sprite column on screen when the sprite wraps in from the left
    bool covers, onScreen;
    bool affine() const { return a0 & 0x100; }
    bool color256() const { return a0 & 0x2000; }
    u32 tile() const { return a2 & 0x3FF; }
};

ObjEntry readObj(int i) {
    const u8 *p = g_oamShadow + i * 8;
    ObjEntry o;
    o.a0 = gfxReadHalf(p);
    o.a1 = gfxReadHalf(p + 2);
    o.a2 = gfxReadHalf(p + 4);
    if ((o.a0 & 0x0C00) == 0x0C00) o.a0 &= ~0x0C00u; // prohibited mode 3 draws as a normal sprite
    if ((o.a0 & 0xC000) == 0xC000) {                 // prohibited shape 3 draws as 8x8
        o.a0 &= 0x3FFF;
        o.a1 &= 0x3FFF;
    }
    const u32 shape = o.a0 >> 14, sizeField = o.a1 >> 14;
    o.width = kObjWidth[shape][sizeField];
    o.height = kObjHeight[shape][sizeField];
    const bool doubled = (o.a0 & 0x300) == 0x300;
    o.fieldW = doubled ? o.width * 2 : o.width;
    o.fieldH = doubled ? o.height * 2 : o.height;
    const int32_t y = o.a0 & 0xFF;
    const int32_t top = (y + o.fieldH > 256) ? y - 256 : y;
    o.t = int32_t(VCOUNT) - top;
    o.covers = o.t >= 0 && o.t < o.fieldH;
    o.x = o.a1 & 0x1FF;
    o.startpix = (o.x + o.fieldW > 512) ? 512 - o.x : 0;
    o.onScreen = o.startpix != 0 || o.x < 240;
    return o;
}

bool objDrawable(const ObjEntry &o) {
    // In the bitmap modes the lower half of OBJ character memory holds the bitmap, so those tiles are off.
    return dispcntMode(DISPCNT) <= 2 || (o.a2 & 0x200);
}

// Byte offsets of a sprite's pixels inside the OBJ character area.
struct ObjAddressing {
    u32 tile;      // first tile (bit 0 cleared for 256-colour sprites in 2D mapping)
    u32 rowStride; // tiles from one tile row of the sprite to the next
    bool c256;

    ObjAddressing(const ObjEntry &o) : c256(o.color256()) {
        const bool oneD = DISPCNT & 0x40;
        tile = o.tile();
        if (c256) {
            rowStride = oneD ? u32(o.width) / 4 : 32;
            if (!oneD) tile &= ~1u;
        } else {
            rowStride = oneD ? u32(o.width) / 8 : 32;
        }
    }
    // Offset of the pixel row sy's start, before the column term.
    u32 rowOffset(u32 sy) const { return (tile + (sy >> 3) * rowStride) * 32 + (sy & 7) * (c256 ? 8 : 4); }
    // Colour index of sprite pixel sx on the row at rowOff.
    u32 index(u32 rowOff, u32 sx) const {
        if (c256) return g_vram[kObjCharBase + ((rowOff + (sx >> 3) * 64 + (sx & 7)) & kObjCharMask)];
        const u8 b = g_vram[kObjCharBase + ((rowOff + (sx >> 3) * 32 + ((sx & 7) >> 1)) & kObjCharMask)];
        return (sx & 1) ? (b >> 4) : (b & 0xF);
    }
};

// Palette base of a sprite's colours: the OBJ half of palette RAM, advanced by the bank for 16 colours.
const u8 *objPalette(const ObjEntry &o) {
    const u8 *pal = g_paletteRAM + 0x200;
    return o.color256() ? pal : pal + (o.a2 >> 12) * 32;
}

void plot(u32 *line, int32_t c, u32 index, const u8 *palette, u32 e, u32 prio) {
    u32 &q = line[c];
    if (index) {
        // An equal priority never replaces an earlier sprite, so the lower OAM index wins ties.
        if (e < (q & 0xFF000000u)) q = e | gfxReadHalf(palette + index * 2);
    } else if ((q & kLineTransparent) || prio < ((q >> 25) & 3)) {
        // Transparent sprite pixels still claim the column's priority (and mosaic/semi-transparent marks).
        q = e | (q & 0xF9FBFFFFu);
    }
}

// Affine parameters of a group live in the fourth halfword of four consecutive OAM entries.
struct ObjAffine {
    int32_t pa, pb, pc, pd;
};
ObjAffine readAffine(const ObjEntry &o) {
    const u8 *g = g_oamShadow + ((o.a1 >> 9) & 0x1F) * 32;
    return {s16(gfxReadHalf(g + 6)), s16(gfxReadHalf(g + 14)), s16(gfxReadHalf(g + 22)),
            s16(gfxReadHalf(g + 30))};
}

// Starting texture point of an affine sprite's line: rotation about the field's centre.
void affineStart(const ObjEntry &o, const ObjAffine &m, int32_t t, int32_t &px, int32_t &py) {
    t -= o.fieldH / 2;
    const int32_t half = o.fieldW / 2;
    px = o.width * 128 - half * m.pa + t * m.pb;
    py = o.height * 128 - half * m.pc + t * m.pd;
}

// Whether a non-affine pixel j costs a cycle. A horizontally flipped 16-colour sprite is charged by
// the mirrored test, as the hardware fetches its columns from the other end.
bool chargesPixel(const ObjEntry &o, bool hflip, int32_t j) {
    if (!o.color256() && hflip) return o.startpix < o.width - j;
    return j >= o.startpix;
}

void objMosaicPass(u32 *line) {
    const u32 a = (MOSAIC >> 8) & 0xF;
    if (a == 0) {
        for (int c = 0; c < 240; c++)
            line[c] &= ~kMosaicMark;
        return;
    }
    u32 k = 0, p = kLineTransparent;
    for (int c = 0; c < 240; c++) {
        const u32 cur = line[c];
        u32 out = cur;
        if (k != 0 && (p & kMosaicMark) && (cur & kMosaicMark) && ((cur >> 25) & 3) >= ((p >> 25) & 3))
            out = p;
        line[c] = out & ~kMosaicMark;
        p = out;
        k = (k == a) ? 0 : k + 1;
    }
}
} // namespace

bool gfxDrawSprites(u32 *line) {
    // Most lines have no sprite, and many games never use them: a line this drawer left untouched is
    // still all transparent, so it is only cleared again after a sprite has drawn into it.
    if (line != clearLine) {
        for (int c = 0; c < 240; c++)
            line[c] = kLineTransparent;
    }
    clearLine = nullptr;
    bool touched = false; // a sprite reached its pixel loop
    if (coreOptions.activeLayerMask & 0x1000) {
        const bool objWindowOn = coreOptions.activeLayerMask & 0x8000;
        const u32 vm = (MOSAIC >> 12) + 1;
        int32_t budget = objLineBudget();
        for (int i = 0; i < 128; i++) {
            lineOBJpixleft[i] = budget;
            budget -= 2;
            if (budget <= 0) continue;
            // Most unused entries are disabled regular sprites, which cost nothing more; decided from the
            // first attribute alone (OBJ-window sprites take their time even when disabled).
            const u32 raw0 = gfxReadHalf(g_oamShadow + i * 8);
            if ((raw0 & 0x300) == 0x200 && ((raw0 >> 10) & 3) != 2) continue;
            const ObjEntry o = readObj(i);
            const u32 objMode = (o.a0 >> 10) & 3;

            if (objMode == 2) {
                // OBJ-window sprites draw nothing here but take their time, even when disabled.
                if (!objWindowOn || !o.covers) continue;
                int32_t w, start;
                if (o.x + o.fieldW > 512) {
                    w = o.fieldW + (o.x - 512);
                    start = 0;
                } else {
                    w = o.fieldW < 240 - o.x ? o.fieldW : 240 - o.x;
                    start = o.x;
                }
                if (start < 240) budget = o.affine() ? budget - 8 - 2 * w : budget + 2 - w;
                continue;
            }

            const u32 prio = (o.a2 >> 10) & 3;
            const u32 e =
                (prio << 25) | (objMode == 1 ? kSemiTransparent : 0) | ((o.a0 & 0x1000) ? kMosaicMark : 0);
            const u8 *palette = objPalette(o);
            const ObjAddressing addr(o);

            if (!o.affine()) {
                if (o.a0 & 0x200) continue; // disabled
                if (!o.covers || !o.onScreen) continue;
                budget += 2;
                if (!objDrawable(o)) continue;
                const bool hflip = o.a1 & 0x1000;
                int32_t sy = (o.a1 & 0x2000) ? o.height - 1 - o.t : o.t;
                if (o.a0 & 0x1000) {
                    sy -= int32_t(VCOUNT % vm);
                    if (sy < 0) sy = 0;
                }
                const u32 rowOff = addr.rowOffset(u32(sy));
                touched = true;
                for (int32_t j = 0; j < o.width; j++) {
                    if (chargesPixel(o, hflip, j)) budget--;
                    if (budget < 0) break;
                    const int32_t c = (o.x + j) & 511;
                    if (c < 240)
                        plot(line, c, addr.index(rowOff, hflip ? o.width - 1 - j : j), palette, e, prio);
                }
            } else {
                if (!o.covers || !o.onScreen) continue;
                budget -= 8;
                const ObjAffine m = readAffine(o);
                int32_t t = o.t;
                if (o.a0 & 0x1000) {
                    t -= int32_t(VCOUNT % vm);
                    if (t < 0) t = 0;
                }
                int32_t px, py;
                affineStart(o, m, t, px, py);
                if (!objDrawable(o)) continue;
                touched = true;
                for (int32_t j = 0; j < o.fieldW; j++) {
                    if (j >= o.startpix) budget -= 2;
                    if (budget < 0) break;
                    const int32_t c = (o.x + j) & 511;
                    if (px >= 0 && py >= 0 && (px >> 8) < o.width && (py >> 8) < o.height && c < 240) {
                        const u32 sx = u32(px >> 8), sy = u32(py >> 8);
                        plot(line, c, addr.index(addr.rowOffset(sy), sx), palette, e, prio);
                    }
                    px += m.pa;
                    py += m.pc;
                }
            }
        }
    }
    // An untouched line is all plain transparent words, which the mosaic pass would leave as they are.
    if (!touched) {
        clearLine = line;
        return false;
    }
    objMosaicPass(line);
    return true;
}

void gfxMarkObjWindow() {
    for (int i = 0; i < 128; i++) {
        int32_t budget = lineOBJpixleft[i];
        if (budget <= 0) continue;
        const u32 raw0 = gfxReadHalf(g_oamShadow + i * 8);
        if (((raw0 >> 10) & 3) != 2 || (raw0 & 0x300) == 0x200) continue;
        const ObjEntry o = readObj(i);
        if (!o.covers || !o.onScreen) continue;
        const ObjAddressing addr(o);

        if (!o.affine()) {
            budget += 2;
            if (!objDrawable(o)) continue;
            const bool hflip = o.a1 & 0x1000;
            const int32_t sy = (o.a1 & 0x2000) ? o.height - 1 - o.t : o.t;
            const u32 rowOff = addr.rowOffset(u32(sy));
            for (int32_t j = 0; j < o.width; j++) {
                if (chargesPixel(o, hflip, j)) budget--;
                if (budget < 0) break;
                const int32_t c = (o.x + j) & 511;
                if (c < 240 && addr.index(rowOff, hflip ? o.width - 1 - j : j)) g_lineOBJWin[c] = 1;
            }
        } else {
            budget -= 8;
            if (!objDrawable(o)) continue;
            const ObjAffine m = readAffine(o);
            int32_t px, py;
            affineStart(o, m, o.t, px, py);
            for (int32_t j = 0; j < o.fieldW; j++) {
                if (j >= o.startpix) budget -= 2;
                if (budget < 0) break;
                const int32_t c = (o.x + j) & 511;
                if (px >= 0 && py >= 0 && (px >> 8) < o.width && (py >> 8) < o.height && c < 240 &&
                    addr.index(addr.rowOffset(u32(py >> 8)), u32(px >> 8)))
                    g_lineOBJWin[c] = 1;
                px += m.pa;
                py += m.pc;
            }
        }
    }
}
