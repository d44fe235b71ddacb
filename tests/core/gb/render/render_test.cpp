// Scanline renderer: single lines rendered from hand-set video memory, OAM copy and line logs.
#include <algorithm>
#include <cstring>
#include <vector>
#include "core/gb/gb_machine.h"
#include "core/core_options.h"
#include "core/system.h"

namespace {

class RenderTest : public GbMachineTest {
  protected:
    void SetUp() override {
        GbMachineTest::SetUp();
        std::memset(gbSpritesTicks, 0, sizeof gbSpritesTicks);
        register_SCX = 0;
        std::memset(gbSgbATF, 0, sizeof gbSgbATF);
    }
    void TearDown() override {
        coreOptions.userLayerMask = 0xFF00;
        GbMachineTest::TearDown();
    }
    // Loads a DMG (emulator type 3) or CGB (1) machine with a quiet line 0: LCD on, background on, tile
    // data at 0x8000, map at 0x9800, identity palettes, no scroll.
    void start(int emulatorType = 3, u8 lcdc = 0x91) {
        gbTest::Header h;
        if (emulatorType == 1) h.cgb = 0x80;
        loadHeader(h, 0x8000, emulatorType);
        // The tests write the line logs directly, so any of them may hold two values (a load starts the
        // game with none split).
        gbLineLogsSplit = 0xFF;
        for (int i = 0; i < 128; ++i)
            gbPalette[i] = static_cast<u16>(0x1000 + i); // entry i is recognisable as colour 0x1000 + i
        register_LY = 0;
        setLcdc(lcdc);
        fill(gbSCYLine, 0);
        fill(gbSCXLine, 0);
        fill(gbBgpLine, 0xE4);
        fill(gbObp0Line, 0xE4);
        fill(gbObp1Line, 0x1B);
        gbMemory[0xFF6C] = 0;
        std::memset(vram(0), 0, 0x2000);
        if (gbCgbMode) std::memset(vram(1), 0, 0x2000);
        std::memset(gbOAMLatch, 0, sizeof gbOAMLatch);
        gbWindowLine = -1;
        oldRegister_WY = 0;
        inUseRegister_WY = 0;
        register_WX = 0;
    }
    static void setLcdc(u8 lcdc) {
        register_LCDC = lcdc;
        fill(gbLcdcLine, lcdc);
    }
    static void fill(u8 *log, u8 value) { std::memset(log, value, 300); }
    static u8 *vram(int bank = 0) { return gbCgbMode ? gbVram + bank * 0x2000 : gbMemory + 0x8000; }
    // Tile n (unsigned area) with every row showing the eight colour indexes `colours`, leftmost first.
    static void tile(int n, const std::vector<int> &colours, int bank = 0) {
        u8 p0 = 0, p1 = 0;
        for (int i = 0; i < 8; ++i) {
            p0 |= static_cast<u8>((colours[i] & 1) << (7 - i));
            p1 |= static_cast<u8>((colours[i] >> 1) << (7 - i));
        }
        for (int row = 0; row < 8; ++row) {
            vram(bank)[n * 16 + row * 2] = p0;
            vram(bank)[n * 16 + row * 2 + 1] = p1;
        }
    }
    static void solidTile(int n, int colour, int bank = 0) { tile(n, std::vector<int>(8, colour), bank); }
    static void sprite(int index, int y, int x, int tileNumber, int attributes = 0) {
        u8 *e = gbOAMLatch + index * 4;
        e[0] = static_cast<u8>(y);
        e[1] = static_cast<u8>(x);
        e[2] = static_cast<u8>(tileNumber);
        e[3] = static_cast<u8>(attributes);
    }
    static void renderLine() {
        gbDrawSprites(false);
        gbRenderLine();
        gbDrawSprites(true);
    }
};

TEST_F(RenderTest, FineScrollStartsTheFirstTileMidway) {
    start();
    tile(1, {0, 1, 2, 3, 3, 2, 1, 0});
    solidTile(2, 1);
    vram()[0x1800] = 1;
    vram()[0x1801] = 2;
    fill(gbSCXLine, 3);
    renderLine();
    const int expected[] = {3, 3, 2, 1, 0, 1, 1};
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(gbLineBuffer[x], expected[x]) << "x=" << x;
        EXPECT_EQ(gbLineMix[x], 0x1000 + expected[x]) << "x=" << x;
    }
}

TEST_F(RenderTest, PaletteWriteLoggedMidLineTakesEffectFromItsDot) {
    start();
    solidTile(0, 1);
    // BGP is applied 11 dots after the pixel's position: a write logged at dot 100 reaches pixel 89, which
    // on DMG hardware sees old | new (0xE4 | 0x1B: shade 3), and the new value from pixel 90.
    std::memset(gbBgpLine + 100, 0x1B, 200);
    renderLine();
    EXPECT_EQ(gbLineMix[88], 0x1001);
    EXPECT_EQ(gbLineMix[89], 0x1003);
    EXPECT_EQ(gbLineMix[90], 0x1002);
    EXPECT_EQ(gbLineMix[159], 0x1002);

    // A sprite palette changes in the middle of a sprite: its pixels leave the mixer after the sprite's
    // own 11-dot stall, so with OBP0 rewritten at dot 24 pixels 0-1 keep it and pixel 2 sees old | new.
    start(3, 0x93);
    solidTile(1, 1);
    sprite(0, 16, 8, 1);
    fill(gbObp0Line, 0x04);
    std::memset(gbObp0Line + 24, 0x08, 276);
    renderLine();
    ASSERT_EQ(gbSpritesTicks[0], 11);
    EXPECT_EQ(gbLineMix[0], 0x1005);
    EXPECT_EQ(gbLineMix[1], 0x1005);
    EXPECT_EQ(gbLineMix[2], 0x1007);
    EXPECT_EQ(gbLineMix[3], 0x1006);
}

TEST_F(RenderTest, LayerSwitchesLoggedMidLineCutTheLineAtTheirDot) {
    // The enable bits are seen 10 dots after a pixel's position. Background switched off at dot 50 (the
    // register already holds the new value when the line is drawn): pixels from 40 on show colour 0.
    start(3, 0x91);
    solidTile(0, 1);
    std::memset(gbLcdcLine + 50, 0x90, 250);
    register_LCDC = 0x90;
    renderLine();
    EXPECT_EQ(gbLineMix[39], 0x1001);
    EXPECT_EQ(gbLineMix[40], 0x1000);
    EXPECT_EQ(gbLineBuffer[40], 0);

    // Sprites switched off at dot 50: a sprite at x = 30 stalls 6 dots, so its pixels 30-33 are mixed in
    // time.
    start(3, 0x93);
    solidTile(1, 1);
    sprite(0, 16, 38, 1);
    gbDrawSprites(false); // mode 2, sprites still on
    std::memset(gbLcdcLine + 50, 0x91, 250);
    register_LCDC = 0x91;
    gbRenderLine();
    gbDrawSprites(true);
    EXPECT_EQ(gbLineMix[33], 0x1005);
    EXPECT_EQ(gbLineMix[34], 0x1000);
    EXPECT_EQ(gbLineBuffer[34], 0);
}

TEST_F(RenderTest, BackgroundTilesAreFetchedInStepsBeforeLaterSpriteStalls) {
    // LCDC bit 4 switches the tile data area from tile 0 (colour 1) to tile 256 (colour 2). A tile at x is
    // read at x + 3 (map), x + 5 (low plane) and x + 7 (high plane), while the eight pixels before it go
    // out: a sprite over those pixels comes after the reads, one further left delays them.
    struct Case {
        int switchAt;
        bool sprite;    // a transparent sprite over screen pixels 8-15
        int colours[4]; // background colours at x 0, 8, 16, 24
    };
    const Case cases[] = {
        {14, false, {1, 3, 2, 2}}, // tile 8: low plane from tile 0, high plane from tile 256
        {14, true, {1, 3, 2, 2}},  // the sprite over tile 8 does not delay tile 8's fetch
        {30, true, {1, 1, 1, 2}},  // but it delays tile 24's by its 11 dots, past the switch
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.switchAt);
        start(3, 0x93);
        solidTile(0, 1);
        solidTile(256, 2);
        if (c.sprite) sprite(0, 16, 16, 5); // tile 5 is empty
        std::memset(gbLcdcLine + c.switchAt, 0x83, 300 - c.switchAt);
        renderLine();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(gbLineBuffer[8 * i], c.colours[i]) << "x=" << 8 * i;
    }
}

TEST_F(RenderTest, SpriteSizeIsTakenAtTheSpritesFetch) {
    // A 16-line sprite on its ninth row: tall it shows tile 3's row 0 (colour 1), switched to 8x8 before
    // its fetch it shows tile 2's row 0 (colour 2). Its plane bytes are read 59 and 61 dots in (screen
    // x 40 + 5 dots waiting for the background fetch + 14); a switch between them mixes the two rows.
    struct Case {
        int switchAt;
        int colour;
    };
    for (const Case c : {Case{300, 1}, Case{40, 2}, Case{60, 3}}) {
        SCOPED_TRACE(c.switchAt);
        start(3, 0x97);
        register_LY = 8;
        solidTile(2, 2);
        solidTile(3, 1);
        sprite(0, 16, 48, 2);
        if (c.switchAt < 300) std::memset(gbLcdcLine + c.switchAt, 0x93, 300 - c.switchAt);
        renderLine();
        EXPECT_EQ(gbLineBuffer[40], 0x200);
        EXPECT_EQ(gbLineMix[40], 0x1004 + c.colour);
    }
}

TEST_F(RenderTest, WindowStartStallsTheLaterPixelsSixDots) {
    // BGP changes at dot 60; a pixel takes it 11 dots after its position. With the window starting at x 40
    // the pixels from there on are six dots later, so the change shows from x 43 instead of x 49.
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window);
        start(3, window ? 0xB1 : 0x91);
        solidTile(0, 1);
        register_WX = 47;
        std::memset(gbBgpLine + 60, 0x1B, 240);
        renderLine();
        const int boundary = window ? 43 : 49;
        EXPECT_EQ(gbLineMix[boundary - 1], 0x1001);
        EXPECT_EQ(gbLineMix[boundary + 1], 0x1002);
    }
}

TEST_F(RenderTest, SgbColoursEachCellFromTheAttributeFile) {
    start();
    gbSgbMode = true;
    tile(0, {0, 1, 0, 1, 0, 1, 0, 1});
    gbSgbATF[0] = 2;
    gbSgbATF[1] = 0xFF; // a stray value from a state image still names one of the four palettes
    renderLine();
    EXPECT_EQ(gbLineMix[0], 0x1000); // colour 0 is shared by all palettes
    EXPECT_EQ(gbLineMix[1], 0x1000 + 2 * 4 + 1);
    EXPECT_EQ(gbLineMix[9], 0x1000 + 3 * 4 + 1);
}

TEST_F(RenderTest, CgbAttributesPickPaletteBankFlipAndPriority) {
    start(1);
    tile(5, {1, 2, 3, 0, 0, 0, 0, 0}, 1); // only in bank 1
    vram(0)[0x1800] = 5;
    vram(1)[0x1800] = 0x80 | 0x20 | 0x08 | 3; // priority, horizontal flip, bank 1, palette 3
    renderLine();
    EXPECT_EQ(gbLineBuffer[7], 0x301);
    EXPECT_EQ(gbLineMix[7], 0x1000 + 3 * 4 + 1);
    EXPECT_EQ(gbLineMix[5], 0x1000 + 3 * 4 + 3);
    EXPECT_EQ(gbLineBuffer[0], 0x300);
}

TEST_F(RenderTest, ElevenSpritesOnALineDrawTenAndAnOffscreenOneUsesASlot) {
    struct Case {
        bool firstAtXZero;
        int lastDrawn; // highest OAM index drawn
    };
    for (const Case c : {Case{false, 9}, Case{true, 9}}) {
        SCOPED_TRACE(c.firstAtXZero);
        start(3, 0x93);
        solidTile(1, 3);
        for (int i = 0; i < 11; ++i)
            sprite(i, 16, 8 + 12 * i, 1);
        if (c.firstAtXZero) sprite(0, 16, 0, 1);
        renderLine();
        for (int i = c.firstAtXZero ? 1 : 0; i < 11; ++i) {
            const bool drawn = i <= c.lastDrawn;
            EXPECT_EQ(gbLineBuffer[12 * i], drawn ? 0x200 + i : 0) << "sprite " << i;
            EXPECT_EQ(gbLineMix[12 * i], drawn ? 0x1004 + 3 : 0x1000) << "sprite " << i;
        }
    }
}

TEST_F(RenderTest, OverlappingSpritesFollowTheModelsPriority) {
    struct Case {
        int emulatorType;
        int x0, x1; // OAM X of sprites 0 and 1
        int front;  // OAM index seen at screen x 13
    };
    const Case cases[] = {
        {3, 20, 16, 1},                 // DMG: the smaller X is in front, whatever the index
        {3, 16, 20, 0}, {3, 20, 20, 0}, // equal X: the lower index
        {1, 20, 16, 0},                 // CGB: always the lower index
        {1, 16, 20, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.emulatorType << " " << c.x0 << " " << c.x1);
        start(c.emulatorType, 0x93);
        solidTile(1, 3);
        solidTile(2, 2);
        sprite(0, 16, c.x0, 1);
        sprite(1, 16, c.x1, 2);
        renderLine();
        EXPECT_EQ(gbLineBuffer[13], 0x200 + c.front);
    }
}

TEST_F(RenderTest, SpriteBehindBackgroundShowsOnlyOverColourZero) {
    start(3, 0x93);
    tile(0, {0, 0, 0, 0, 2, 2, 2, 2});
    solidTile(1, 3);
    sprite(0, 16, 8, 1, 0x80);
    renderLine();
    EXPECT_EQ(gbLineBuffer[3], 0x200);
    EXPECT_EQ(gbLineMix[3], 0x1004 + 3);
    EXPECT_EQ(gbLineBuffer[4], 2);
}

TEST_F(RenderTest, CgbPriorityTilesHideSpritesUnlessTheBackgroundMasterBitIsClear) {
    for (const u8 lcdc : {u8{0x93}, u8{0x92}}) {
        SCOPED_TRACE(static_cast<int>(lcdc));
        start(1, lcdc);
        solidTile(0, 1);
        vram(1)[0x1800] = 0x80;
        solidTile(1, 3);
        sprite(0, 16, 8, 1, 2); // palette 2
        renderLine();
        if (lcdc & 1) {
            EXPECT_EQ(gbLineBuffer[0], 0x301);
        } else {
            EXPECT_EQ(gbLineBuffer[0], 0x200);
            EXPECT_EQ(gbLineMix[0], 0x1000 + 32 + 2 * 4 + 3);
        }
    }
}

TEST_F(RenderTest, SpriteFlipsAndTallSprites) {
    start(3, 0x97); // 8x16 sprites
    // Tiles 2 and 3 make the tall sprite; only the bottom row (tile 3 row 7) has its pixel on the right.
    tile(2, {1, 0, 0, 0, 0, 0, 0, 0});
    tile(3, {1, 0, 0, 0, 0, 0, 0, 0});
    vram()[3 * 16 + 7 * 2] = 0x01; // tile 3 row 7: colour 1 at the rightmost pixel
    vram()[3 * 16 + 7 * 2 + 1] = 0x00;
    struct Case {
        int attributes;
        int colouredX; // screen x of the one coloured pixel on the sprite's top row
    };
    // OAM tile 3 is rounded down to 2 for a tall sprite; vertical flip shows tile 3's row 7 on top.
    for (const Case c : {Case{0x00, 0}, Case{0x20, 7}, Case{0x40, 7}, Case{0x60, 0}}) {
        SCOPED_TRACE(c.attributes);
        std::memset(gbOAMLatch, 0, sizeof gbOAMLatch);
        sprite(0, 16, 8, 3, c.attributes);
        renderLine();
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(gbLineBuffer[x], x == c.colouredX ? 0x200 : 0) << "x=" << x;
    }
}

TEST_F(RenderTest, SpritePenaltyChargesVisibleSpritesOnlyWhenTheLayerIsOn) {
    start(3, 0x93);
    sprite(0, 16, 8, 1);   // column 1 at offset 0: 11 ticks
    sprite(1, 16, 10, 1);  // same column: 6
    sprite(2, 16, 0, 1);   // hidden at X 0 but still fetched: 11 on column 0
    sprite(3, 16, 170, 1); // beyond the right edge: nothing
    gbDrawSprites(false);
    EXPECT_EQ(gbSpritesTicks[0], 22);
    EXPECT_EQ(gbSpritesTicks[2], 28);
    EXPECT_EQ(gbSpritesTicks[299], 28);
    coreOptions.userLayerMask = 0xEF00;
    gbDrawSprites(false);
    EXPECT_EQ(gbSpritesTicks[299], 0);
}

TEST_F(RenderTest, TenSpritesAtTheLeftEdgeSampleTheLogsWithinBounds) {
    start(3, 0x93);
    solidTile(0, 1);
    solidTile(1, 3);
    fill(gbBgpLine, 0xE4);
    gbBgpLine[299] = 0x1B;
    fill(gbObp0Line, 0xE4);
    gbObp0Line[299] = 0x1B;
    for (int i = 0; i < 9; ++i)
        sprite(i, 16, 8, 1);
    sprite(9, 16, 40, 1);
    renderLine();
    // 11 + 8 * 6 dots of stall from the left edge, 11 more from pixel 32.
    EXPECT_EQ(gbSpritesTicks[0], 59);
    EXPECT_EQ(gbSpritesTicks[299], 70);
    EXPECT_EQ(gbLineMix[8], 0x1001);
    EXPECT_EQ(gbLineMix[159], 0x1001); // dot 159 + 70 + 11
    EXPECT_EQ(gbLineBuffer[32], 0x209);
    EXPECT_EQ(gbLineMix[32], 0x1007);
    // In double speed a stall dot moves the fetch by two log entries: the right end reaches past the log,
    // where the line's latest value is.
    gbSpeed = 1;
    renderLine();
    gbSpeed = 0;
    EXPECT_EQ(gbLineMix[8], 0x1001);
    EXPECT_EQ(gbLineMix[159], 0x1002);
    EXPECT_EQ(gbLineMix[32], 0x1007); // dot 32 + 140 + 11
    EXPECT_EQ(gbLineMix[39], 0x1007);
}

TEST_F(RenderTest, WindowPlacement) {
    struct Case {
        u8 wx;
        int firstWindowX;
    };
    for (const Case c : {Case{7, 0}, Case{166, 159}, Case{3, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.wx));
        start(3, 0xF1); // window on, map 0x9C00
        tile(1, {1, 2, 3, 1, 2, 3, 1, 2});
        std::memset(vram() + 0x1C00, 1, 0x400);
        register_WX = c.wx;
        for (int line = 0; line < 2; ++line) {
            register_LY = static_cast<u8>(line);
            renderLine();
            EXPECT_EQ(gbLineBuffer[c.firstWindowX] & 0xF00, 0x100) << "line " << line;
            if (c.firstWindowX > 0) {
                EXPECT_EQ(gbLineBuffer[c.firstWindowX - 1], 0);
            }
        }
        EXPECT_EQ(gbWindowLine, 2);
        if (c.wx == 3) {
            EXPECT_EQ(gbLineBuffer[0], 0x100 | 2); // tile pixel 4 lands at x 0
        }
    }
}

TEST_F(RenderTest, WindowWaitsForItsLine) {
    start(3, 0xF1);
    oldRegister_WY = 5;
    register_WX = 7;
    register_LY = 4;
    renderLine();
    EXPECT_EQ(gbWindowLine, -1);
    EXPECT_LT(gbLineBuffer[0], 0x100);
    register_LY = 5;
    renderLine();
    EXPECT_EQ(gbWindowLine, 1);
    EXPECT_EQ(gbLineBuffer[0] & 0xF00, 0x100);
}

TEST_F(RenderTest, LineOutputLandsInTheBorderLayoutAtEveryDepth) {
    start();
    for (int x = 0; x < 160; ++x)
        gbLineMix[x] = static_cast<u16>(x + 1);
    u8 *const savedPix = g_pix;
    const int savedDepth = systemColorDepth;
    const u8 saved8 = systemColorMap8[1];
    const u16 saved16 = systemColorMap16[1];
    const u32 saved32[] = {systemColorMap32[1], systemColorMap32[160]};
    gbBorderLineSkip = 256;
    gbBorderRowSkip = 40;
    gbBorderColumnSkip = 48;
    systemColorMap8[1] = 0xA1;
    systemColorMap16[1] = 0xA1B2;
    systemColorMap32[1] = 0x00A1B2C3;
    systemColorMap32[160] = 0x00D1E2F3;
    register_LY = 0;
    const size_t origin = 40 * 256 + 48;
    for (const int depth : {8, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        std::vector<u8> frame(256 * 224 * 4, 0xEE);
        g_pix = frame.data();
        systemColorDepth = depth;
        gbDrawLine();
        const size_t bytes = depth / 8;
        const size_t first = origin * bytes;
        EXPECT_EQ(frame[first - 1], 0xEE);
        EXPECT_EQ(frame[first + 160 * bytes], 0xEE);
        u32 pixel0 = 0;
        std::memcpy(&pixel0, &frame[first], bytes);
        EXPECT_EQ(pixel0, depth == 8 ? 0xA1u : depth == 16 ? 0xA1B2u : 0x00A1B2C3u);
        if (depth == 24) {
            const u8 last[] = {frame[first + 477], frame[first + 478], frame[first + 479]};
            EXPECT_EQ(last[0], 0xF3);
            EXPECT_EQ(last[2], 0xD1);
        }
    }
    g_pix = savedPix;
    systemColorDepth = savedDepth;
    systemColorMap8[1] = saved8;
    systemColorMap16[1] = saved16;
    systemColorMap32[1] = saved32[0];
    systemColorMap32[160] = saved32[1];
    gbBorderLineSkip = 160;
    gbBorderRowSkip = gbBorderColumnSkip = 0;
}

TEST_F(RenderTest, SteadyLinesMatchTheirTilesAndGoOutMappedAtEveryFineScroll) {
    // Each map column shows a different tile (and on CGB different palettes, banks and flips), so a
    // pixel put in the wrong place at either cut edge of the line shows. A sprite and the window change parts
    // of the line after the background pass; the 16-bit output must still map every final pixel. The
    // Color's compatibility mode (0xFF6C bit 0) keeps the attributes' bank, flip and priority but colours
    // every tile through BGP and the first background palette.
    const std::vector<int> patterns[4] = {{0, 1, 2, 3, 3, 2, 1, 0},
                                          {1, 1, 0, 0, 2, 2, 3, 3},
                                          {3, 0, 3, 0, 1, 2, 1, 2},
                                          {2, 3, 1, 0, 0, 1, 3, 2}};
    struct Case {
        int scx;
        int wx;         // -1: window off
        int attributes; // CGB: one attribute byte for the whole map row, -1: a different one per column
        bool bgOff;     // LCDC bit 0 clear: DMG-type pictures show colour 0
    };
    std::vector<u16> frame(160 * 144, 0xEEEE);
    const int savedDepth = systemColorDepth;
    std::vector<u16> savedMap(systemColorMap16 + 0x1000, systemColorMap16 + 0x1080);
    for (int i = 0; i < 0x80; ++i)
        systemColorMap16[0x1000 + i] = static_cast<u16>(0xA000 + i);
    enum Model { kDmg, kCgb, kCompat };
    for (const Model model : {kDmg, kCgb, kCompat})
        for (const Case c :
             {Case{0, 127, -1, false}, Case{5, -1, -1, false}, Case{251, -1, -1, false},
              Case{6, 0, -1, false}, Case{3, -1, 0x80 | 0x20 | 0x08 | 5, false}, Case{3, -1, -1, true}}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " scx " << c.scx << " wx " << c.wx
                                            << " attributes " << c.attributes << " bgOff " << c.bgOff);
            start(model == kDmg ? 3 : 1, static_cast<u8>((c.wx < 0 ? 0x93 : 0xB3) & (c.bgOff ? 0xFE : 0xFF)));
            const u8 compatShades[4] = {2, 0, 3, 1}; // BGP 0x72
            if (model == kCompat) {
                gbMemory[0xFF6C] = 0xFF;
                std::copy(compatShades, compatShades + 4, gbBgp);
                fill(gbBgpLine, 0x72);
            }
            for (int n = 0; n < 4; ++n) {
                tile(n, patterns[n]);
                if (gbCgbMode) tile(n, patterns[(n + 1) & 3], 1); // other tiles under each number in bank 1
            }
            solidTile(4, 3);
            const auto attributesAt = [&](int column) {
                return c.attributes >= 0 ? c.attributes
                                         : (column & 7) | ((column & 1) << 5) | ((column & 2) << 2);
            };
            for (int column = 0; column < 32; ++column) {
                vram(0)[0x1800 + column] = static_cast<u8>(column & 3);
                if (gbCgbMode) vram(1)[0x1800 + column] = static_cast<u8>(attributesAt(column));
            }
            sprite(0, 16, 40, 4);
            register_WX = static_cast<u8>(std::max(c.wx, 0));
            fill(gbSCXLine, static_cast<u8>(c.scx));
            register_SCX = static_cast<u8>(c.scx);
            u8 *const machinePix = g_pix; // the machine frees its own frame buffer on the next load
            g_pix = reinterpret_cast<u8 *>(frame.data());
            systemColorDepth = 16;
            renderLine();
            gbDrawLine();
            g_pix = machinePix;
            const int windowX = c.wx < 0 ? 160 : std::max(c.wx - 7, 0);
            for (int x = 0; x < 160; ++x) {
                ASSERT_EQ(frame[x], systemColorMap16[gbLineMix[x]]) << "x=" << x;
                if ((x >= 32 && x < 40) || x >= windowX) continue;
                const int column = ((x + c.scx) & 0xFF) >> 3;
                const int bit = (x + c.scx) & 7;
                const int a = gbCgbMode ? attributesAt(column) : 0;
                const int pattern = (column + ((a & 0x08) ? 1 : 0)) & 3;
                if (model == kCompat && c.bgOff) {
                    // LCDC bit 0 blanks the background white, as on the monochrome models.
                    ASSERT_EQ(gbLineBuffer[x], 0) << "x=" << x;
                    ASSERT_EQ(gbLineMix[x], 0x7FFF) << "x=" << x;
                    continue;
                }
                const int colour = c.bgOff && !gbCgbMode ? 0 : patterns[pattern][(a & 0x20) ? 7 - bit : bit];
                ASSERT_EQ(gbLineBuffer[x], ((a & 0x80) ? 0x300 : 0) | colour) << "x=" << x;
                ASSERT_EQ(gbLineMix[x],
                          model == kCompat ? 0x1000 + compatShades[colour] : 0x1000 + (a & 7) * 4 + colour)
                    << "x=" << x;
            }
            if (windowX > 40 && c.attributes < 0) {
                EXPECT_EQ(gbLineBuffer[35], 0x200);
            }
            if (windowX < 160) {
                EXPECT_EQ(gbLineBuffer[130] & 0xF00, 0x100);
            }
        }
    systemColorDepth = savedDepth;
    std::copy(savedMap.begin(), savedMap.end(), systemColorMap16 + 0x1000);
}

TEST_F(RenderTest, LcdOffAndBlankBackground) {
    start(3, 0x11);
    gbRenderLine();
    EXPECT_EQ(gbLineMix[80], 0x1000);
    setLcdc(0x90);
    fill(gbBgpLine, 0xE6);
    solidTile(0, 3);
    renderLine();
    EXPECT_EQ(gbLineMix[80], 0x1002);
    EXPECT_EQ(gbLineBuffer[80], 0);
}

} // namespace
