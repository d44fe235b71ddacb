// GBA sprite drawer: time budget, priorities, geometry, mapping, OBJ mosaic and the OBJ window.
#include "render_fixture.h"
#include <functional>

namespace {
// OAM attribute helpers.
constexpr u16 kSquare = 0x0000, kWide = 0x4000, kShape3 = 0xC000;
constexpr u16 kAffine = 0x0100, kDouble = 0x0200, kDisabled = 0x0200;
constexpr u16 kSemi = 0x0400, kObjWin = 0x0800, kMode3 = 0x0C00, kMosaic = 0x1000, k256 = 0x2000;
constexpr u16 size(int s) {
    return u16(s << 14);
}
constexpr u16 prio(int p) {
    return u16(p << 10);
}
constexpr u16 kHFlip = 0x1000, kVFlip = 0x2000;

u32 objWord(u16 color, u32 priority, u32 extra = 0) {
    return color | (priority << 25) | extra;
}
} // namespace

class GbaRenderSprites : public GbaRenderTest {
  public:
    // Writes a width x height sprite image at tile `tile` using the hardware's character layout.
    void paintSprite(u32 tile, bool c256, bool oneD, int width, int height,
                     const std::function<u8(int, int)> &f) {
        for (int sy = 0; sy < height; sy++)
            for (int sx = 0; sx < width; sx++) {
                const u8 index = f(sx, sy);
                if (c256) {
                    const u32 stride = oneD ? width / 4 : 32;
                    const u32 t = oneD ? tile : tile & ~1u;
                    const u32 off = (t + (sy >> 3) * stride) * 32 + (sx >> 3) * 64 + (sy & 7) * 8 + (sx & 7);
                    vram[0x10000 + (off & 0x7FFF)] = index;
                } else {
                    const u32 stride = oneD ? width / 8 : 32;
                    const u32 off =
                        (tile + (sy >> 3) * stride) * 32 + (sx >> 3) * 32 + (sy & 7) * 4 + (sx & 7) / 2;
                    u8 &b = vram[0x10000 + (off & 0x7FFF)];
                    b = (sx & 1) ? u8((b & 0x0F) | (index << 4)) : u8((b & 0xF0) | index);
                }
            }
    }
    void identityObjPalette() {
        for (int i = 0; i < 256; i++)
            setObjColor(i, u16(0x2000 | i));
    }
    void draw() { gfxDrawSprites(g_lineOBJ); }
    // Columns of g_lineOBJ that are opaque.
    std::vector<int> opaqueColumns() const {
        std::vector<int> cols;
        for (int x = 0; x < 240; x++)
            if (!(g_lineOBJ[x] & kLineTransparent)) cols.push_back(x);
        return cols;
    }
    static std::vector<int> range(int from, int to) {
        std::vector<int> r;
        for (int x = from; x < to; x++)
            r.push_back(x);
        return r;
    }
};

TEST_F(GbaRenderSprites, TimeBudgetCutsOffLateSprites) {
    identityObjPalette();
    std::memset(vram + 0x10000 + 512 * 32, 0x33, 64 * 32); // tiles 512-575: an opaque 64x64 sprite
    const struct {
        u16 dispcnt;
        int partial; // first sprite that runs out of time
        int partialPixels;
    } cases[] = {{0x0040, 19, 10}, {0x0060, 14, 58}};
    for (const auto &c : cases) {
        DISPCNT = c.dispcnt;
        VCOUNT = 10;
        // 128 square 64x64 16-colour sprites covering line 10; all transparent except the partial one and
        // the one after it, which would be visible if the budget let them through.
        for (int i = 0; i < 128; i++) {
            const bool visible = i == c.partial || i == c.partial + 1;
            setObj(i, kSquare, u16(size(3) | (i == c.partial ? 100 : 0)), u16(visible ? 512 : 0));
        }
        draw();
        EXPECT_EQ(opaqueColumns(), range(100, 100 + c.partialPixels)) << "DISPCNT " << c.dispcnt;
        const int32_t start = (c.dispcnt & 0x20) ? 954 : 1226;
        for (int i = 0; i <= c.partial; i++)
            ASSERT_EQ(lineOBJpixleft[i], start - 64 * i) << i;
        EXPECT_EQ(lineOBJpixleft[c.partial + 1], -1);
        EXPECT_EQ(lineOBJpixleft[127], -1 - 2 * (127 - c.partial - 1));
    }
}

TEST_F(GbaRenderSprites, EntriesNeedMoreThanTwoCyclesLeft) {
    identityObjPalette();
    fillObjTile16(512, 3);
    DISPCNT = 0x40;
    // 1226 = 19 x 64 + 10: after 19 transparent 64-wide sprites, an 8-wide one leaves exactly 2 cycles,
    // too few for the next entry.
    for (int i = 0; i < 19; i++)
        setObj(i, kSquare, size(3), 0);
    setObj(19, kSquare, size(0), 0);
    setObj(20, kSquare, u16(size(0) | 50), 512);
    draw();
    EXPECT_EQ(lineOBJpixleft[20], 2);
    EXPECT_TRUE(opaqueColumns().empty());
    // Moved to x = 505, sprite 19 has 7 columns off the left edge that cost nothing: 9 cycles remain.
    setObj(19, kSquare, u16(size(0) | 505), 0);
    draw();
    EXPECT_EQ(lineOBJpixleft[20], 9);
    EXPECT_EQ(opaqueColumns(), range(50, 58));
}

TEST_F(GbaRenderSprites, PriorityAndTies) {
    identityObjPalette();
    fillObjTile16(1, 1);
    fillObjTile16(2, 2);
    fillObjTile16(3, 3);
    // Two opaque sprites of equal priority: the lower OAM index shows.
    setObj(0, kSquare, 20, u16(prio(1) | 1));
    setObj(1, kSquare, 20, u16(prio(1) | 2));
    draw();
    EXPECT_EQ(g_lineOBJ[20], objWord(0x2001, 1));
    // A later sprite of better priority wins.
    setObj(1, kSquare, 20, u16(prio(0) | 2));
    draw();
    EXPECT_EQ(g_lineOBJ[20], objWord(0x2002, 0));
    // Sprite 0 opaque priority 2, sprite 1 transparent priority 1, sprite 2 opaque priority 1: sprite 0's
    // colour with priority 1, and sprite 2 hidden.
    setObj(0, kSquare, 20, u16(prio(2) | 1));
    setObj(1, kSquare, 20, u16(prio(1) | 0));
    setObj(2, kSquare, 20, u16(prio(1) | 3));
    draw();
    EXPECT_EQ(g_lineOBJ[20], objWord(0x2001, 1));
    // A transparent semi-transparent sprite over nothing stays transparent but carries its marks.
    setObj(0, kSemi, 100, u16(prio(3) | 0));
    draw();
    EXPECT_EQ(g_lineOBJ[100], kLineTransparent | (3u << 25) | 0x10000);
}

TEST_F(GbaRenderSprites, Geometry) {
    identityObjPalette();
    VCOUNT = 20;
    struct Case {
        const char *what;
        u16 dispcnt, a0, a1, a2;
        int tile, width, height; // painted image: colour index = 1 + (sprite column & 7) on row `row` only
        int row;
        bool c256;
        std::vector<int> cols; // expected opaque columns
        int firstColumnIndex;  // colour index at the first opaque column
    };
    const Case cases[] = {
        {"x 500 wraps in from the left", 0x40, u16(kSquare | 20), u16(size(2) | 500), 8, 8, 32, 32, 0, false,
         range(0, 20), 1 + 12},
        {"shape 3 is 8x8", 0x40, u16(kShape3 | 20), u16(size(3) | 30), 8, 8, 8, 8, 0, false, range(30, 38),
         1},
        {"prohibited mode 3 is a normal sprite", 0x40, u16(kMode3 | 20), 40, 8, 8, 8, 8, 0, false,
         range(40, 48), 1},
        {"256 colours in 2D mapping start at the even tile", 0x00, u16(k256 | 20), 60, 5, 4, 8, 8, 0, true,
         range(60, 68), 1},
        {"mode 4 skips tiles below 512", 0x44, 20, 10, 100, 100, 8, 8, 0, false, {}, 0},
        {"mode 4 draws tiles from 512", 0x44, 20, 10, 600, 600, 8, 8, 0, false, range(10, 18), 1},
        {"horizontal flip", 0x40, 20, u16(kHFlip | 70), 8, 8, 8, 8, 0, false, range(70, 78), 8},
        {"wide 32x16 in 1D", 0x40, u16(kWide | 20), u16(size(2) | 200), 8, 8, 32, 16, 0, false,
         range(200, 232), 1},
        {"off screen at x 240", 0x40, 20, 240, 8, 8, 8, 8, 0, false, {}, 0},
        {"y wraps: top 250 with height 32 covers line 20", 0x40, u16(kSquare | 250), u16(size(2) | 0), 8, 8,
         32, 32, 26, false, range(0, 32), 1},
    };
    for (const Case &c : cases) {
        std::memset(vram + 0x10000, 0, 0x8000);
        paintSprite(u32(c.tile), c.c256, c.dispcnt & 0x40, c.width, c.height,
                    [&c](int sx, int sy) { return u8(sy == c.row ? 1 + (sx & 7) : 0); });
        DISPCNT = c.dispcnt;
        setObj(0, c.a0, c.a1, c.a2);
        draw();
        EXPECT_EQ(opaqueColumns(), c.cols) << c.what;
        if (!c.cols.empty()) {
            const u32 index = g_lineOBJ[c.cols[0]] & 0xFF;
            EXPECT_EQ(index, u32(c.firstColumnIndex & 7 ? c.firstColumnIndex & 7 : 8)) << c.what;
        }
    }
}

TEST_F(GbaRenderSprites, WrappedColumnsOffTheLeftEdgeCostNothing) {
    identityObjPalette();
    DISPCNT = 0x40;
    setObj(0, kSquare, u16(size(2) | 500), 8);
    draw();
    EXPECT_EQ(lineOBJpixleft[1], 1226 - 20);
}

TEST_F(GbaRenderSprites, VerticalFlipAndMappingRows) {
    identityObjPalette();
    VCOUNT = 3;
    // 16x16 16-colour sprite whose colour index is 1 + sprite row: row 3 normally, row 12 flipped.
    for (bool oneD : {true, false}) {
        std::memset(vram + 0x10000, 0, 0x8000);
        paintSprite(8, false, oneD, 16, 16, [](int, int sy) { return u8(1 + sy % 15); });
        DISPCNT = oneD ? 0x40 : 0x00;
        setObj(0, kSquare, size(1), 8);
        draw();
        EXPECT_EQ(g_lineOBJ[15] & 0xFF, 4u) << oneD;
        setObj(0, kSquare, u16(size(1) | kVFlip), 8);
        draw();
        EXPECT_EQ(g_lineOBJ[15] & 0xFF, 13u) << oneD;
    }
}

TEST_F(GbaRenderSprites, AffineDoubleSizeIsCentred) {
    identityObjPalette();
    DISPCNT = 0x40;
    paintSprite(8, false, true, 16, 16, [](int sx, int) { return u8(1 + sx % 15); });
    setObjAffine(0, 0x100, 0, 0, 0x100);
    setObj(0, u16(kSquare | kAffine | kDouble | 0), size(1), 8);
    for (u16 v : {0, 7, 8, 23, 24, 31}) {
        VCOUNT = v;
        draw();
        const bool inside = v >= 8 && v < 24;
        EXPECT_EQ(opaqueColumns(), inside ? range(8, 24) : std::vector<int>{}) << "line " << v;
        if (inside) {
            EXPECT_EQ(g_lineOBJ[8] & 0xFF, 1u);
        }
    }
    // Budget: 2 per field column plus 10 for the entry.
    VCOUNT = 8;
    draw();
    EXPECT_EQ(lineOBJpixleft[1], 1226 - 10 - 2 * 32);
    // A scaled affine sprite: PA = 0x80 shows each sprite column twice across the 32-wide field.
    setObjAffine(0, 0x80, 0, 0, 0x100);
    draw();
    EXPECT_EQ(g_lineOBJ[0] & 0xFF, 1u);
    EXPECT_EQ(g_lineOBJ[1] & 0xFF, 1u);
    EXPECT_EQ(g_lineOBJ[29] & 0xFF, 15u);
}

TEST_F(GbaRenderSprites, ObjMosaic) {
    identityObjPalette();
    DISPCNT = 0x40;
    paintSprite(8, false, true, 16, 8, [](int sx, int) { return u8(1 + sx); });
    paintSprite(16, false, true, 8, 8, [](int, int) { return u8(15); });
    MOSAIC = 0x0300; // horizontal blocks of 4
    // Mosaic sprite at 2-17; non-mosaic sprite at 30-37, drawn in front of nothing.
    setObj(0, u16(kWide | kMosaic), 2, 8);
    setObj(1, kSquare, 30, 16);
    draw();
    for (int x = 0; x < 240; x++) {
        ASSERT_EQ(g_lineOBJ[x] & 0x40000, 0u) << "the mosaic mark never leaves the drawer";
        if (x >= 2 && x < 18) {
            // The run starts mid-block at column 2, which column 3 repeats; then whole blocks from 4 on.
            const int source = x < 4 ? 2 : x - x % 4;
            ASSERT_EQ(g_lineOBJ[x] & 0xFF, u32(1 + source - 2)) << x;
        }
        if (x >= 30 && x < 38) {
            ASSERT_EQ(g_lineOBJ[x] & 0xFF, 15u) << x;
        }
    }
    // Vertical OBJ mosaic of 4: line 6 draws sprite row 4.
    std::memset(vram + 0x10000, 0, 0x8000);
    paintSprite(8, false, true, 8, 8, [](int, int sy) { return u8(1 + sy); });
    MOSAIC = 0x3000;
    VCOUNT = 6;
    setObj(0, u16(kSquare | kMosaic), 0, 8);
    setObj(1, kDisabled, 0, 0);
    draw();
    EXPECT_EQ(g_lineOBJ[0] & 0xFF, 5u);
}

TEST_F(GbaRenderSprites, ObjWindowMarksAndCharges) {
    identityObjPalette();
    DISPCNT = 0x40;
    paintSprite(8, false, true, 8, 8, [](int sx, int) { return u8(sx < 4 ? 0 : 1); });
    coreOptions.activeLayerMask = 0x9000;
    setObj(0, kObjWin, 10, 8);
    setObj(1, u16(kObjWin | kDisabled), 100, 8);
    draw();
    EXPECT_TRUE(opaqueColumns().empty()); // window sprites are not drawn
    EXPECT_EQ(lineOBJpixleft[1], 1226 - 8);
    EXPECT_EQ(lineOBJpixleft[2], 1226 - 16); // the disabled window sprite is still charged
    for (int x = 0; x < 240; x++)
        g_lineOBJWin[x] = kLineTransparent;
    gfxMarkObjWindow();
    for (int x = 0; x < 240; x++)
        ASSERT_EQ(g_lineOBJWin[x], (x >= 14 && x < 18) ? 1u : kLineTransparent) << x;
    // Without the OBJ window layer, window sprites cost only their entry.
    coreOptions.activeLayerMask = 0x1000;
    draw();
    EXPECT_EQ(lineOBJpixleft[2], 1226 - 4);
}

TEST_F(GbaRenderSprites, ObjLayerOffDrawsNothing) {
    identityObjPalette();
    fillObjTile16(1, 3);
    DISPCNT = 0x40;
    setObj(0, kSquare, 0, 1);
    coreOptions.activeLayerMask = 0xEF00;
    draw();
    EXPECT_TRUE(opaqueColumns().empty());
}

TEST_F(GbaRenderSprites, FlippedSixteenColourSpritesAreChargedFromTheirOtherEnd) {
    // 19 transparent 64-wide sprites leave 10 cycles for sprite 19, a 32x32 sprite at x = 500 whose
    // first 12 columns are off the left edge.
    identityObjPalette();
    std::memset(vram + 0x10000 + 512 * 32, 0x33, 32 * 64); // tiles 512-543 opaque (16 and 256 colours)
    DISPCNT = 0x40;
    const struct {
        const char *what;
        u16 a0, a1;
        std::vector<int> cols;
    } cases[] = {
        {"16 colours: visible columns are charged", kSquare, u16(size(2) | 500), range(0, 10)},
        {"16 colours flipped: the off-screen columns take the budget",
         kSquare,
         u16(size(2) | kHFlip | 500),
         {}},
        {"256 colours flipped: visible columns are charged", k256, u16(size(2) | kHFlip | 500), range(0, 10)},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 19; i++)
            setObj(i, kSquare, size(3), 0);
        setObj(19, c.a0, c.a1, 512);
        draw();
        EXPECT_EQ(opaqueColumns(), c.cols) << c.what;
        EXPECT_EQ(lineOBJpixleft[20], -1) << c.what;
    }
}
