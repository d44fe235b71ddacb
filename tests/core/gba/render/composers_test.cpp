// GBA line composers: layer priorities, colour effects, semi-transparent sprites, windows and forced blank.
#include "render_fixture.h"

namespace {
constexpr u16 kBackdrop = 0x0421;

u16 rgb(u32 r, u32 g, u32 b) {
    return u16(r | (g << 5) | (b << 10));
}
// What a pixel that went through an effect looks like: BGR555 with green copied into bits 21-25.
u32 fxWord(u32 r, u32 g, u32 b) {
    return r | (g << 5) | (b << 10) | (g << 21);
}
u32 ch(u16 c, int i) {
    return (c >> (5 * i)) & 31;
}
} // namespace

class GbaRenderCompose : public GbaRenderTest {
  public:
    void SetUp() override {
        GbaRenderTest::SetUp();
        setBgColor(0, kBackdrop);
        DISPCNT = 0x40;
        VCOUNT = 0;
    }
    // Text background n (mode 0/1) in one colour at columns [from, to) (multiples of 8), transparent
    // elsewhere: 256-colour tile n + 1 of colour index 10 + n, map in screen block 20 + n.
    void solidBg(int n, u16 color, u16 priority, int from = 0, int to = 240) {
        fillTile256(0, u32(n + 1), u8(10 + n));
        setBgColor(10 + n, color);
        for (u32 col = 0; col < 32; col++)
            for (u32 row = 0; row < 32; row++)
                setMapEntry(u32(20 + n), col, row,
                            (int(col) * 8 >= from && int(col) * 8 < to) ? u16(n + 1) : 0);
        u16 *const cnt[4] = {&BG0CNT, &BG1CNT, &BG2CNT, &BG3CNT};
        *cnt[n] = u16(priority | 0x80 | ((20 + n) << 8));
    }
    // An 8x8 16-colour sprite of one colour at column x (OBJ palette entry 1 + i).
    void solidObj(int i, u16 color, u16 priority, int x, u16 extraA0 = 0) {
        fillObjTile16(u32(8 + i), 1);
        setObjColor(16 * i + 1, color);
        setObj(i, extraA0, u16(x), u16((priority << 10) | (i << 12) | (8 + i)));
    }
};

TEST_F(GbaRenderCompose, TopLayerByPriority) {
    struct Case {
        const char *what;
        void (*composer)();
        int bg0Prio, bg1Prio, bg2Prio, objPrio; // -1: layer absent
        u32 expected;                           // at column 40, under the sprite
        u32 at100;                              // at column 100, away from it
    };
    const u16 c0 = rgb(1, 0, 0), c1 = rgb(2, 0, 0), c2 = rgb(3, 0, 0), cObj = rgb(4, 0, 0);
    const Case cases[] = {
        {"equal priorities: BG0 over BG1", mode0RenderLine, 1, 1, -1, -1, bgWord(c0, 1), bgWord(c0, 1)},
        {"sprite of equal priority wins", mode0RenderLine, 1, 1, -1, 1, u32(cObj) | (1u << 25),
         bgWord(c0, 1)},
        {"sprite of worse priority loses", mode0RenderLine, 1, 1, -1, 2, bgWord(c0, 1), bgWord(c0, 1)},
        {"better-priority BG2 over BG0", mode0RenderLine, 1, 1, 0, 2, bgWord(c2, 0), bgWord(c2, 0)},
        {"nothing opaque: backdrop", mode0RenderLine, -1, -1, -1, -1, kBackdrop | 0x30000000u,
         kBackdrop | 0x30000000u},
        {"effects composer, same choice", mode0RenderLineNoWindow, 3, 2, -1, 3, bgWord(c1, 2), bgWord(c1, 2)},
        {"windowed composer, same choice", mode0RenderLineAll, 3, 2, -1, 3, bgWord(c1, 2), bgWord(c1, 2)},
    };
    for (const Case &c : cases) {
        SetUp();
        coreOptions.activeLayerMask = 0x1700; // BG0-BG2 and OBJ; WINOUT then enables everything
        WINOUT = 0x3F;
        if (c.bg0Prio >= 0) solidBg(0, c0, u16(c.bg0Prio));
        if (c.bg1Prio >= 0) solidBg(1, c1, u16(c.bg1Prio));
        if (c.bg2Prio >= 0) solidBg(2, c2, u16(c.bg2Prio));
        if (c.objPrio >= 0) solidObj(0, cObj, u16(c.objPrio), 40);
        c.composer();
        EXPECT_EQ(g_lineMix[40], c.expected) << c.what;
        EXPECT_EQ(g_lineMix[100], c.at100) << c.what;
    }
}

TEST_F(GbaRenderCompose, OnlyTheModesBackgroundsAreComposed) {
    // Mode 1 has no BG3; modes 3-5 only BG2. Stale opaque words in the other buffers never show.
    for (int x = 0; x < 240; x++)
        g_line3[x] = bgWord(0x1234, 0);
    coreOptions.activeLayerMask = 0x0800; // BG3 only, which mode 1 does not draw
    DISPCNT = 0x41;
    mode1RenderLine();
    EXPECT_EQ(g_lineMix[0], kBackdrop | 0x30000000u);
    for (u32 *l : {g_line0, g_line1})
        for (int x = 0; x < 240; x++)
            l[x] = bgWord(0x1234, 0);
    coreOptions.activeLayerMask = 0x0B00;
    DISPCNT = 0x43;
    mode3RenderLineNoWindow();
    EXPECT_EQ(g_lineMix[0], kBackdrop | 0x30000000u);
}

TEST_F(GbaRenderCompose, EffectArithmetic) {
    struct Case {
        const char *what;
        u16 bldmod, colev, coly;
        u16 top, second; // BG0 colour, BG1 colour (second == 0: BG1 absent, backdrop below)
        bool topIsBackdrop;
    };
    const Case cases[] = {
        {"alpha 16/16 on 20/20 saturates", 0x0241, 0x1010, 0, rgb(20, 20, 20), rgb(20, 20, 20), false},
        {"alpha 8/8 on 20/20", 0x0241, 0x0808, 0, rgb(20, 20, 20), rgb(20, 20, 20), false},
        {"EVA field 31 acts as 16", 0x0241, 0x001F, 0, rgb(7, 19, 31), rgb(31, 0, 3), false},
        {"alpha mixed channels", 0x0241, 0x0B07, 0, rgb(31, 5, 12), rgb(9, 30, 1), false},
        {"alpha clamps per channel only", 0x0241, 0x0C0C, 0, rgb(31, 2, 16), rgb(31, 3, 17), false},
        {"alpha onto the backdrop", 0x2041, 0x0808, 0, rgb(30, 0, 10), 0, false},
        {"brighten EVY 16 on the backdrop", 0x00A0, 0, 16, kBackdrop, 0, true},
        {"brighten EVY 5", 0x0081, 0, 5, rgb(3, 17, 30), 0, false},
        {"darken EVY 31 acts as 16", 0x00C1, 0, 31, rgb(3, 17, 30), 0, false},
        {"darken EVY 9", 0x00C1, 0, 9, rgb(31, 17, 1), 0, false},
    };
    for (const Case &c : cases) {
        SetUp();
        coreOptions.activeLayerMask = 0x0300;
        if (!c.topIsBackdrop) solidBg(0, u16(c.top | 0x8000), 0);
        if (c.second) solidBg(1, c.second, 1);
        BLDMOD = c.bldmod;
        COLEV = c.colev;
        COLY = c.coly;
        mode0RenderLineNoWindow();
        const u32 eva = std::min<u32>(c.colev & 31, 16), evb = std::min<u32>((c.colev >> 8) & 31, 16);
        const u32 evy = std::min<u32>(c.coly, 16);
        const u16 below = c.second ? c.second : kBackdrop;
        u32 out[3];
        for (int i = 0; i < 3; i++) {
            const u32 t = ch(c.top, i), d = ch(below, i);
            switch ((c.bldmod >> 6) & 3) {
            case 1: out[i] = std::min<u32>(31, (t * eva + d * evb) >> 4); break;
            case 2: out[i] = t + (((31 - t) * evy) >> 4); break;
            default: out[i] = t - ((t * evy) >> 4); break;
            }
        }
        EXPECT_EQ(g_lineMix[17], fxWord(out[0], out[1], out[2])) << c.what;
    }
    // Two equal colours: full weights on both saturate at 31, half weights give the colour back.
    SetUp();
    coreOptions.activeLayerMask = 0x0300;
    solidBg(0, rgb(20, 20, 20), 0);
    solidBg(1, rgb(20, 20, 20), 1);
    BLDMOD = 0x0241;
    COLEV = 0x1010;
    mode0RenderLineNoWindow();
    EXPECT_EQ(g_lineMix[0], fxWord(31, 31, 31));
    COLEV = 0x0808;
    mode0RenderLineNoWindow();
    EXPECT_EQ(g_lineMix[0], fxWord(20, 20, 20));
}

TEST_F(GbaRenderCompose, EffectTargetsAndBitFifteen) {
    coreOptions.activeLayerMask = 0x0300;
    solidBg(0, 0x8000 | rgb(10, 10, 10), 0);
    solidBg(1, rgb(2, 2, 2), 1);
    COLEV = 0x0808;
    COLY = 8;
    const struct {
        const char *what;
        u16 bldmod;
        bool changed;
    } cases[] = {
        {"top not a first target", 0x0282, false},
        {"alpha with the second layer not a second target", 0x0441, false},
        {"effect 0", 0x0201, false},
        {"brighten a first target", 0x0081, true},
    };
    for (const auto &c : cases) {
        BLDMOD = c.bldmod;
        mode0RenderLineNoWindow();
        if (c.changed) {
            EXPECT_EQ(g_lineMix[0] & 0x8000, 0u) << c.what;
        } else {
            EXPECT_EQ(g_lineMix[0], bgWord(0x8000 | rgb(10, 10, 10), 0)) << c.what;
        }
    }
}

TEST_F(GbaRenderCompose, SemiTransparentSprites) {
    const u16 cObj = rgb(16, 8, 4), cBg1 = rgb(0, 8, 20), cBg0 = rgb(20, 20, 20);
    struct Case {
        const char *what;
        void (*composer)();
        u16 bldmod;
        bool windowEffectBitClear;
        u32 expected;
    };
    const u32 blended = fxWord((16 * 8 + 0 * 8) >> 4, (8 * 8 + 8 * 8) >> 4, (4 * 8 + 20 * 8) >> 4);
    const u32 darkened = fxWord(16 - 8, 8 - 4, 4 - 2);
    const u32 untouched = u32(cObj) | (0u << 25) | 0x10000;
    const Case cases[] = {
        {"blends over a second target with effect 0", mode0RenderLineNoWindow, 0x0200, false, blended},
        {"blends even where the window's effect bit is clear", mode0RenderLineAll, 0x0200, true, blended},
        {"plain composer still blends", mode0RenderLine, 0x0200, false, blended},
        {"no target below, effect 3, OBJ first target: darkened", mode0RenderLineNoWindow, 0x00D0, false,
         darkened},
        {"no target below, effect 3, OBJ not a first target: unchanged", mode0RenderLineNoWindow, 0x00C0,
         false, untouched},
        {"plain composer with effect 3 and bit 4: darkened", mode0RenderLine, 0x00D0, false, darkened},
    };
    for (const Case &c : cases) {
        SetUp();
        coreOptions.activeLayerMask = c.composer == mode0RenderLineAll ? 0x3200 : 0x1200;
        solidBg(1, cBg1, 1);
        solidObj(0, cObj, 0, 40, 0x0400);
        BLDMOD = c.bldmod;
        COLEV = 0x0808;
        COLY = 8;
        WIN0H = 0x00F0; // window 0 across the line, enabling BG1 and OBJ but not effects
        WIN0V = 0x00A0;
        winYActive0 = true;
        WININ = c.windowEffectBitClear ? 0x12 : 0x32;
        CPUUpdateWindow0();
        c.composer();
        EXPECT_EQ(g_lineMix[40], c.expected) << c.what;
    }
    // The plain composer ignores other effects: a brightened first target stays as it is.
    SetUp();
    coreOptions.activeLayerMask = 0x1300;
    solidBg(0, cBg0, 2);
    solidBg(1, cBg1, 3);
    solidObj(0, cObj, 0, 40, 0x0400);
    BLDMOD = 0x0181;
    COLEV = 0x0808;
    COLY = 16;
    mode0RenderLine();
    EXPECT_EQ(g_lineMix[100], bgWord(cBg0, 2));
    EXPECT_EQ(g_lineMix[40], fxWord((16 * 8 + 20 * 8) >> 4, (8 * 8 + 20 * 8) >> 4, (4 * 8 + 20 * 8) >> 4));
    mode0RenderLineNoWindow();
    EXPECT_EQ(g_lineMix[100], fxWord(31, 31, 31));
}

TEST_F(GbaRenderCompose, WindowRegions) {
    // BG0 everywhere (colour A), BG1 everywhere (colour B, behind BG0). Window 0 shows only BG1, window 1
    // only BG0, outside shows neither.
    const u16 a = rgb(5, 0, 0), b = rgb(0, 5, 0);
    solidBg(0, a, 0);
    solidBg(1, b, 1);
    coreOptions.activeLayerMask = 0x6300;
    WININ = 0x0102; // window 0: BG1; window 1: BG0
    WINOUT = 0x0000;
    WIN0H = 0x1040; // columns 16-63
    WIN1H = 0x3080; // columns 48-127
    CPUUpdateWindow0();
    CPUUpdateWindow1();
    const u32 wA = bgWord(a, 0), wB = bgWord(b, 1), wBack = kBackdrop | 0x30000000u;
    struct Case {
        const char *what;
        u16 win0v, win1v;
        bool y0, y1;
        u32 at20, at50, at100, at200;
    };
    const Case cases[] = {
        {"both active: window 0 wins the overlap", 0, 0, true, true, wB, wB, wA, wBack},
        {"only window 1 active", 0, 0, false, true, wBack, wA, wA, wBack},
        {"equal edges at 232 cover every line", 0xE8E8, 0, false, false, wB, wB, wBack, wBack},
        {"equal edges below 232 do not", 0x5050, 0, false, false, wBack, wBack, wBack, wBack},
        {"the latch alone activates a window", 0x5050, 0, true, false, wB, wB, wBack, wBack},
    };
    for (const Case &c : cases) {
        WIN0V = c.win0v;
        WIN1V = c.win1v;
        winYActive0 = c.y0;
        winYActive1 = c.y1;
        mode0RenderLineAll();
        EXPECT_EQ(g_lineMix[20], c.at20) << c.what;
        EXPECT_EQ(g_lineMix[50], c.at50) << c.what;
        EXPECT_EQ(g_lineMix[100], c.at100) << c.what;
        EXPECT_EQ(g_lineMix[200], c.at200) << c.what;
    }
    // A window disabled in the layer mask is never active.
    coreOptions.activeLayerMask = 0x4300;
    winYActive0 = winYActive1 = true;
    mode0RenderLineAll();
    EXPECT_EQ(g_lineMix[20], wBack);
    // A wrapping window 0 (left 200, right 32).
    coreOptions.activeLayerMask = 0x2300;
    WIN0H = 0xC820;
    CPUUpdateWindow0();
    mode0RenderLineAll();
    EXPECT_EQ(g_lineMix[10], wB);
    EXPECT_EQ(g_lineMix[100], wBack);
    EXPECT_EQ(g_lineMix[220], wB);
}

TEST_F(GbaRenderCompose, ObjWindow) {
    const u16 a = rgb(5, 0, 0), b = rgb(0, 5, 0);
    solidBg(0, a, 0);
    solidBg(1, b, 1);
    solidObj(0, rgb(9, 9, 9), 0, 80, 0x0800); // OBJ-window sprite over columns 80-87
    WINOUT = 0x0201;                          // outside: BG0; inside the OBJ window: BG1
    coreOptions.activeLayerMask = 0x9300;
    mode0RenderLineAll();
    EXPECT_EQ(g_lineMix[79], bgWord(a, 0));
    EXPECT_EQ(g_lineMix[80], bgWord(b, 1));
    EXPECT_EQ(g_lineMix[87], bgWord(b, 1));
    EXPECT_EQ(g_lineMix[88], bgWord(a, 0));
    // With the OBJ layer off no column is inside the OBJ window.
    coreOptions.activeLayerMask = 0x8300;
    mode0RenderLineAll();
    for (int x = 0; x < 240; x++)
        ASSERT_EQ(g_lineOBJWin[x], kLineTransparent);
    EXPECT_EQ(g_lineMix[80], bgWord(a, 0));
}

TEST_F(GbaRenderCompose, WindowEffectBitGatesEffects) {
    const u16 a = rgb(10, 10, 10);
    solidBg(0, a, 0);
    coreOptions.activeLayerMask = 0x2100;
    BLDMOD = 0x00C1;
    COLY = 16;
    WIN0H = 0x0010; // columns 0-15
    WIN0V = 0xE8E8;
    CPUUpdateWindow0();
    WININ = 0x0001;  // inside: BG0 without effects
    WINOUT = 0x0021; // outside: BG0 with effects
    mode0RenderLineAll();
    EXPECT_EQ(g_lineMix[5], bgWord(a, 0));
    EXPECT_EQ(g_lineMix[50], fxWord(0, 0, 0));
}

TEST_F(GbaRenderCompose, ForcedBlankDrawsNothing) {
    void (*const all[])() = {mode0RenderLine, mode1RenderLineNoWindow, mode2RenderLineAll,
                             mode3RenderLine, mode4RenderLineNoWindow, mode5RenderLineAll};
    solidObj(0, rgb(1, 1, 1), 0, 0);
    for (auto composer : all) {
        DISPCNT = 0xC5;
        gfxBG2X = 123;
        gfxBG2Y = 456;
        gfxBG3Y = 789;
        BG2PB = BG2PD = BG3PD = 0x100;
        for (int i = 0; i < 128; i++)
            lineOBJpixleft[i] = 77;
        for (int x = 0; x < 240; x++)
            g_lineOBJ[x] = 5;
        composer();
        for (int x = 0; x < 240; x++)
            ASSERT_EQ(g_lineMix[x], 0x7FFFu);
        EXPECT_EQ(gfxBG2X, 123);
        EXPECT_EQ(gfxBG2Y, 456);
        EXPECT_EQ(gfxBG3Y, 789);
        EXPECT_EQ(lineOBJpixleft[0], 77);
        EXPECT_EQ(g_lineOBJ[0], 5u);
    }
}

TEST_F(GbaRenderCompose, CustomBackdropColour) {
    coreOptions.activeLayerMask = 0;
    customBackdropColor = 0xFFFF;
    mode0RenderLine();
    EXPECT_EQ(g_lineMix[0], 0x30007FFFu);
    customBackdropColor = -1;
    setBgColor(0, 0x8001);
    mode0RenderLine();
    EXPECT_EQ(g_lineMix[0], 0x30008001u);
}

TEST_F(GbaRenderCompose, AlphaSecondLayerRespectsTheWindow) {
    // BG0 on top blends with BG1 below, unless the window hides BG1: then the backdrop is the second layer.
    const u16 a = rgb(16, 0, 0), b = rgb(0, 16, 0);
    solidBg(0, a, 0);
    solidBg(1, b, 1);
    setBgColor(0, rgb(0, 0, 16));
    coreOptions.activeLayerMask = 0x2300;
    BLDMOD = 0x2241; // BG0 first target; BG1 and backdrop second targets; alpha
    COLEV = 0x1010;
    WIN0H = 0x0010; // columns 0-15
    WIN0V = 0xE8E8;
    CPUUpdateWindow0();
    WININ = 0x0021;  // inside: BG0 and effects, BG1 hidden
    WINOUT = 0x0023; // outside: BG0, BG1 and effects
    mode0RenderLineAll();
    EXPECT_EQ(g_lineMix[5], fxWord(16, 0, 16));
    EXPECT_EQ(g_lineMix[50], fxWord(16, 16, 0));
}

// The plain composers skip the sprite rules on lines where no sprite was drawn. Their lines must equal
// what the effects composer with no effect selected makes of the same layers, which always applies them.
TEST_F(GbaRenderCompose, PlainLinesMatchTheFullRules) {
    const u16 c0 = rgb(1, 0, 0), c1 = rgb(2, 0, 0), c2 = rgb(3, 0, 0), c3 = rgb(4, 0, 0);
    const struct {
        const char *what;
        u16 dispcnt;
        void (*plain)();
        void (*full)();
        int32_t bg2x = -30; // picture column under screen column 0
        u16 bg2cnt = 1;     // mode 3 only
        bool sprites = false;
    } cases[] = {
        {"mode 0, four overlapping backgrounds", 0x0F40, mode0RenderLine, mode0RenderLineNoWindow},
        {"mode 0, OBJ layer on but no sprite on the line", 0x1F40, mode0RenderLine, mode0RenderLineNoWindow},
        {"mode 0, BG1 switched off", 0x0D40, mode0RenderLine, mode0RenderLineNoWindow},
        {"mode 1, BG3 buffer never shows", 0x0F41, mode1RenderLine, mode1RenderLineNoWindow},
        {"mode 3 bitmap, partly off the picture", 0x0443, mode3RenderLine, mode3RenderLineNoWindow},
        {"mode 3 bitmap, a whole row", 0x0443, mode3RenderLine, mode3RenderLineNoWindow, 0},
        {"mode 3 bitmap, a whole row under mosaic", 0x0443, mode3RenderLine, mode3RenderLineNoWindow, 0,
         0x41},
        {"mode 0 with sprites above and below backgrounds", 0x1F40, mode0RenderLine, mode0RenderLineNoWindow,
         -30, 1, true},
    };
    for (const auto &c : cases) {
        SetUp();
        DISPCNT = c.dispcnt;
        coreOptions.activeLayerMask = c.dispcnt & 0xFF00;
        BLDMOD = 0; // no effect: the effects composer then only picks the top layer
        VCOUNT = 20;
        solidBg(0, c0, 2, 0, 64);
        solidBg(1, c1, 1, 32, 128);
        solidBg(2, c2, 3, 96, 200);
        solidBg(3, c3, 1, 160, 240);
        if ((c.dispcnt & 7) == 3) {
            BG2CNT = c.bg2cnt;
            BG2PA = 0x100;
            MOSAIC = 0x3;
            for (u32 x = 0; x < 240; x++)
                put16(vram, (20 * 240 + x) * 2, u16(x * 3));
        }
        setObj(5, 0, 0, 0); // a sprite of the line above, clear of this one
        if (c.sprites) {
            // Without effect targets a semi-transparent sprite shows as it is in both composers.
            solidObj(0, rgb(9, 0, 0), 0, 20, 16);
            solidObj(1, rgb(10, 0, 0), 2, 100, 16 | 0x400);
            solidObj(2, rgb(11, 0, 0), 3, 60, 16);
            setObj(3, 16, 200, u16((1 << 10) | 100)); // an empty tile: transparent pixels only
        }
        u32 expected[240];
        gfxBG2X = c.bg2x << 8;
        gfxBG2Y = 20 << 8;
        c.full();
        std::memcpy(expected, g_lineMix, sizeof expected);
        gfxBG2X = c.bg2x << 8;
        gfxBG2Y = 20 << 8;
        c.plain();
        for (int x = 0; x < 240; x++)
            ASSERT_EQ(g_lineMix[x], expected[x]) << c.what << " x " << x;
        EXPECT_NE(expected[100], kBackdrop | 0x30000000u) << c.what;
    }
    // The sprite drawer says whether it drew: no sprite on the line leaves it all transparent.
    SetUp();
    DISPCNT = 0x1040;
    coreOptions.activeLayerMask = 0x1000;
    VCOUNT = 20;
    EXPECT_FALSE(gfxDrawSprites(g_lineOBJ));
    for (int x = 0; x < 240; x++)
        ASSERT_EQ(g_lineOBJ[x], kLineTransparent) << x;
    solidObj(0, rgb(9, 9, 9), 0, 40);
    setObj(0, 16, 40, 8); // move it onto line 20
    EXPECT_TRUE(gfxDrawSprites(g_lineOBJ));
    EXPECT_EQ(g_lineOBJ[40] & 0xFFFF, rgb(9, 9, 9));
    // After a drawn line, lines without sprites or with the OBJ layer off are all transparent again.
    const struct {
        u16 line;
        int32_t layers;
        bool drawn;
    } steps[] = {{30, 0x1000, false}, {20, 0x1000, true},  {20, 0x0000, false}, {30, 0x0000, false},
                 {20, 0x1000, true},  {30, 0x1000, false}, {31, 0x1000, false}};
    for (const auto &st : steps) {
        VCOUNT = st.line;
        coreOptions.activeLayerMask = st.layers;
        EXPECT_EQ(gfxDrawSprites(g_lineOBJ), st.drawn) << st.line << " " << st.layers;
        if (st.drawn) continue;
        for (int x = 0; x < 240; x++)
            ASSERT_EQ(g_lineOBJ[x], kLineTransparent) << st.line << " " << st.layers << " " << x;
    }
}
