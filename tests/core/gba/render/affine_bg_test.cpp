// GBA affine and bitmap background drawers: sampling, wrap, frame select, mosaic and the reference advance.
#include "render_fixture.h"

namespace {
constexpr u32 kScreenBlock = 16; // 0x8000, clear of character block 0

void identityPalette() {
    for (int i = 0; i < 256; i++)
        GbaRenderTest::setBgColor(i, u16(0x4000 | i));
}
u32 colorAt(const u32 *line, int x) {
    return line[x] & 0xFFFF;
}
} // namespace

class GbaRenderAffine : public GbaRenderTest {
  public:
    // A 128 x 128 affine map whose pixel at (x, y) has colour index x + 1 (byX) or y + 1 (by rows).
    void buildAxisMap(bool byX) {
        identityPalette();
        for (u32 ty = 0; ty < 16; ty++)
            for (u32 tx = 0; tx < 16; tx++)
                vram[kScreenBlock * 0x800 + ty * 16 + tx] = u8(1 + (byX ? tx : ty));
        for (u32 t = 1; t <= 16; t++)
            for (u32 r = 0; r < 8; r++)
                for (u32 p = 0; p < 8; p++)
                    vram[t * 64 + r * 8 + p] = u8((t - 1) * 8 + (byX ? p : r) + 1);
    }
    void drawBG2(u16 control, u32 *line) {
        gfxDrawRotScreen(control, BG2X_L, BG2X_H, BG2Y_L, BG2Y_H, BG2PA, BG2PB, BG2PC, BG2PD, gfxBG2X,
                         gfxBG2Y, line);
    }
};

TEST_F(GbaRenderAffine, TiledSamplingWithAndWithoutWrap) {
    buildAxisMap(true);
    BG2PA = 0x100;
    const struct {
        int32_t startX;
        bool wrap;
        u32 expectedIndex; // 0: transparent
    } cases[] = {
        {130, false, 0}, {130, true, 3},    {-1, true, 128},      {-1, false, 0},
        {0, false, 1},   {127, false, 128}, {128 + 256, true, 1},
    };
    u32 line[240];
    for (const auto &c : cases) {
        gfxBG2X = c.startX * 256;
        gfxBG2Y = 0;
        drawBG2(u16((kScreenBlock << 8) | (c.wrap ? 0x2000 : 0) | 1), line);
        const u32 want = c.expectedIndex ? bgWord(u16(0x4000 | c.expectedIndex), 1) : kLineTransparent;
        EXPECT_EQ(line[0], want) << "x " << c.startX << " wrap " << c.wrap;
    }
    // Unscaled row 0: columns 0-127 show map x 0-127, then transparency without wrap, repetition with it.
    gfxBG2X = 0;
    drawBG2(u16(kScreenBlock << 8), line);
    for (int x = 0; x < 240; x++)
        ASSERT_EQ(line[x], x < 128 ? bgWord(u16(0x4000 | (x + 1)), 0) : kLineTransparent);
    gfxBG2X = 0;
    drawBG2(u16((kScreenBlock << 8) | 0x2000), line);
    for (int x = 0; x < 240; x++)
        ASSERT_EQ(colorAt(line, x), 0x4000u | ((x % 128) + 1));
}

TEST_F(GbaRenderAffine, ScalingStepsPerColumn) {
    buildAxisMap(true);
    BG2PA = 0x80; // half-speed: every map pixel covers two columns
    u32 line[240];
    gfxBG2X = 0;
    drawBG2(u16(kScreenBlock << 8), line);
    for (int x = 0; x < 240; x++)
        ASSERT_EQ(colorAt(line, x), 0x4000u | (x / 2 + 1));
    BG2PA = u16(-0x100); // mirrored: steps leftwards from x = 100
    gfxBG2X = 100 << 8;
    drawBG2(u16(kScreenBlock << 8), line);
    EXPECT_EQ(colorAt(line, 0), 0x4000u | 101);
    EXPECT_EQ(colorAt(line, 100), 0x4000u | 1);
    EXPECT_EQ(line[101], kLineTransparent);
}

TEST_F(GbaRenderAffine, DisabledLinesDoNotAdvanceTheReferencePoint) {
    buildAxisMap(false);
    BG2PA = 0x100;
    BG2PD = 0x100;
    BG2CNT = u16(kScreenBlock << 8);
    DISPCNT = 2;
    gfxNewFrame();
    for (u16 v = 0; v <= 20; v++) {
        VCOUNT = v;
        coreOptions.activeLayerMask = (v >= 10 && v < 20) ? 0xFB00 : 0xFF00;
        mode2RenderLine();
        if (v < 10) {
            ASSERT_EQ(colorAt(g_line2, 5), 0x4000u | (v + 1));
        }
    }
    EXPECT_EQ(colorAt(g_line2, 5), 0x4000u | 11); // line 20 shows map row 10
    EXPECT_EQ(gfxBG2Y, 11 << 8);
    // Forced blank draws nothing and leaves the point alone too.
    DISPCNT = 0x82;
    mode2RenderLine();
    EXPECT_EQ(gfxBG2Y, 11 << 8);
}

TEST_F(GbaRenderAffine, ModeTwoAdvancesBothBackgroundsIndependently) {
    BG2PB = 3;
    BG2PD = 5;
    BG3PB = u16(-7);
    BG3PD = 11;
    DISPCNT = 2;
    gfxBG2X = gfxBG2Y = gfxBG3X = gfxBG3Y = 1000;
    mode2RenderLine();
    EXPECT_EQ(gfxBG2X, 1003);
    EXPECT_EQ(gfxBG2Y, 1005);
    EXPECT_EQ(gfxBG3X, 993);
    EXPECT_EQ(gfxBG3Y, 1011);
}

TEST_F(GbaRenderAffine, Bitmaps) {
    BG2PA = 0x100;
    BG2CNT = 2;
    u32 line[240];
    // Mode 3: colour 0 is opaque black; x = 240 is outside the picture.
    put16(vram, (3 * 240 + 239) * 2, 0x0000);
    put16(vram, (3 * 240 + 238) * 2, 0x8421);
    gfxBG2X = 238 << 8;
    gfxBG2Y = 3 << 8;
    gfxDrawBitmapMode3();
    EXPECT_EQ(g_line2[0], bgWord(0x8421, 2));
    EXPECT_EQ(g_line2[1], bgWord(0x0000, 2));
    EXPECT_EQ(g_line2[2], kLineTransparent);
    EXPECT_EQ(gfxBG2Y, 3 << 8);

    // Mode 4: frame select picks 0xA000; index 0 is transparent.
    setBgColor(7, 0x1111);
    setBgColor(9, 0x2222);
    vram[5 * 240 + 10] = 7;
    vram[0xA000 + 5 * 240 + 10] = 9;
    for (u16 dispcnt : {0x04, 0x14}) {
        DISPCNT = dispcnt;
        gfxBG2X = 10 << 8;
        gfxBG2Y = 5 << 8;
        gfxDrawRotScreen256(BG2CNT, 0, 0, 0, 0, BG2PA, 0, 0, 0, gfxBG2X, gfxBG2Y, line);
        EXPECT_EQ(line[0], bgWord(dispcnt & 0x10 ? 0x2222 : 0x1111, 2));
        EXPECT_EQ(line[1], kLineTransparent);
    }

    // Mode 5 with the identity transform: the 160 x 128 picture in the top-left corner.
    for (u32 i = 0; i < 160 * 128; i++)
        put16(vram, 0xA000 + i * 2, u16(0x8000 | (i & 0x7FFF)));
    DISPCNT = 0x15;
    for (int y : {0, 127, 128}) {
        gfxBG2X = 0;
        gfxBG2Y = y << 8;
        gfxDrawRotScreen16Bit160(BG2CNT, 0, 0, 0, 0, BG2PA, 0, 0, 0x100, gfxBG2X, gfxBG2Y, line);
        for (int x = 0; x < 240; x++) {
            const u32 want =
                (x < 160 && y < 128) ? bgWord(u16(0x8000 | ((y * 160 + x) & 0x7FFF)), 2) : kLineTransparent;
            ASSERT_EQ(line[x], want) << "x " << x << " y " << y;
        }
        EXPECT_EQ(gfxBG2Y, (y + 1) << 8);
    }
}

TEST_F(GbaRenderAffine, VerticalMosaicRules) {
    MOSAIC = 0x30; // vertical size 4
    BG2PA = 0x100;
    BG2PD = 0x100;
    VCOUNT = 6;
    u32 line[240];

    // Tiled and mode 3: two lines back from the internal point.
    buildAxisMap(false);
    gfxBG2X = 0;
    gfxBG2Y = 6 << 8;
    drawBG2(u16((kScreenBlock << 8) | 0x40), line);
    EXPECT_EQ(colorAt(line, 0), 0x4000u | 5);
    EXPECT_EQ(gfxBG2Y, 7 << 8);

    // Rows 0-15 of the mode 3 picture and of mode 5's second frame: row r in colour r + 1.
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 240; x++) {
            put16(vram, (y * 240 + x) * 2, u16(0x4000 | (y + 1)));
            if (x < 160) put16(vram, 0xA000 + (y * 160 + x) * 2, u16(0x4000 | (y + 1)));
        }
    gfxBG2Y = 6 << 8;
    BG2CNT = 0x40;
    gfxDrawBitmapMode3();
    EXPECT_EQ(colorAt(g_line2, 0), 0x4000u | 5);
    EXPECT_EQ(gfxBG2Y, 7 << 8);

    // Modes 4 and 5: register value + 4 lines, ignoring an internal point moved mid-frame.
    BG2Y_L = 0;
    BG2Y_H = 0;
    gfxBG2Y = 50 << 8;
    DISPCNT = 0x15;
    gfxDrawRotScreen16Bit160(0x40, 0, 0, 0, 0, BG2PA, 0, 0, BG2PD, gfxBG2X, gfxBG2Y, line);
    EXPECT_EQ(colorAt(line, 0), 0x4000u | 5);
    EXPECT_EQ(gfxBG2Y, 51 << 8);

    setBgColor(77, 0x0777);
    vram[4 * 240] = 77;
    DISPCNT = 0x04;
    gfxBG2Y = 50 << 8;
    gfxDrawRotScreen256(0x40, 0, 0, 0, 0, BG2PA, 0, 0, BG2PD, gfxBG2X, gfxBG2Y, line);
    EXPECT_EQ(colorAt(line, 0), 0x0777u);
    EXPECT_EQ(gfxBG2Y, 51 << 8);

    // Without the mosaic bit the internal point is used as it is.
    gfxBG2Y = 4 << 8;
    gfxDrawRotScreen256(0, 0, 0, 0, 0, BG2PA, 0, 0, BG2PD, gfxBG2X, gfxBG2Y, line);
    EXPECT_EQ(colorAt(line, 0), 0x0777u);
}

TEST_F(GbaRenderAffine, HorizontalMosaicBlocks) {
    buildAxisMap(true);
    BG2PA = 0x100;
    MOSAIC = 0x04; // blocks of 5
    u32 line[240];
    gfxBG2X = 0;
    drawBG2(u16((kScreenBlock << 8) | 0x2040), line);
    for (int x = 0; x < 240; x++)
        ASSERT_EQ(colorAt(line, x), 0x4000u | (((x - x % 5) % 128) + 1)) << x;
}

// Unrotated, unscaled bitmap lines take a copying loop of their own. With pc = 1 and a whole-pixel y
// the point stays on the same picture row for all 240 columns, so the general sampling loop draws the
// same line; both must give the same words wherever the line meets the picture's edges.
TEST_F(GbaRenderAffine, UnscaledBitmapLinesMatchTheSamplingLoop) {
    u32 seed = 12345;
    for (u32 i = 0; i < 0x14000; i++) {
        seed = seed * 1103515245u + 12345u;
        vram[i] = u8(seed >> 16);
    }
    vram[0xA000 + 3 * 240 + 7] = 0; // a transparent mode 4 index
    for (int i = 0; i < 256; i++)
        setBgColor(i, u16(0x8000 | (i * 129)));
    BG2CNT = 1;
    BG2PA = 0x100;

    // Line drawers of modes 3, 4 and 5 (frame 1) with (pa, pc) and the point given.
    using Draw = void (*)(u16 pc, int32_t rx, int32_t ry, u32 * line);
    const struct {
        const char *mode;
        Draw draw;
        int32_t width, height;
    } modes[] = {
        {"mode 3",
         [](u16 pc, int32_t rx, int32_t ry, u32 *line) {
             BG2PC = pc;
             gfxBG2X = rx;
             gfxBG2Y = ry;
             gfxDrawBitmapMode3();
             std::memcpy(line, g_line2, sizeof g_line2);
         },
         240, 160},
        {"mode 4",
         [](u16 pc, int32_t rx, int32_t ry, u32 *line) {
             DISPCNT = 0x14;
             gfxDrawRotScreen256(BG2CNT, 0, 0, 0, 0, 0x100, 0, pc, 0, rx, ry, line);
         },
         240, 160},
        {"mode 5",
         [](u16 pc, int32_t rx, int32_t ry, u32 *line) {
             DISPCNT = 0x15;
             gfxDrawRotScreen16Bit160(BG2CNT, 0, 0, 0, 0, 0x100, 0, pc, 0, rx, ry, line);
         },
         160, 128},
    };
    for (const auto &m : modes) {
        const int32_t xs[] = {0,
                              0x80,
                              -0x80,
                              -0x380,
                              5 << 8,
                              (m.width - 1) << 8,
                              m.width << 8,
                              -239 << 8,
                              -240 << 8,
                              -241 << 8 | 0x7F,
                              0x07FFFF00,
                              -0x08000000};
        const int32_t ys[] = {0, 0x10, 3 << 8, (m.height - 1) << 8, m.height << 8, -0x100};
        for (int mosaic = 0; mosaic < 2; mosaic++) {
            BG2CNT = u16(1 | (mosaic ? 0x40 : 0));
            MOSAIC = mosaic ? 0x0002 : 0; // horizontal blocks of 3, no vertical mosaic
            for (int32_t rx : xs)
                for (int32_t ry : ys) {
                    u32 fast[240], general[240];
                    m.draw(0, rx, ry, fast);
                    m.draw(1, rx, ry, general);
                    for (int x = 0; x < 240; x++)
                        ASSERT_EQ(fast[x], general[x])
                            << m.mode << " x " << x << " start " << rx << "," << ry << " mosaic " << mosaic;
                }
        }
    }
    // The copying loop really reads the picture: a line starting half off the left edge.
    gfxBG2X = -10 << 8;
    gfxBG2Y = 3 << 8;
    BG2CNT = 1;
    MOSAIC = 0;
    BG2PC = 0;
    gfxDrawBitmapMode3();
    EXPECT_EQ(g_line2[9], kLineTransparent);
    EXPECT_EQ(g_line2[10], bgWord(u16(vram[3 * 480] | (vram[3 * 480 + 1] << 8)), 1));
    EXPECT_EQ(g_line2[239], bgWord(u16(vram[3 * 480 + 229 * 2] | (vram[3 * 480 + 229 * 2 + 1] << 8)), 1));
}
