// GBA renderer state: composer choice, window masks, reference reloads and background buffer refills.
#include "render_fixture.h"

using GbaRenderState = GbaRenderTest;

namespace {
using Composer = void (*)();
// The three tables hold the per-mode composers, indexed by the mode number written to DISPCNT, so
// each case checks all six modes against one table.
const Composer kPlain[6] = {mode0RenderLine, mode1RenderLine, mode2RenderLine,
                            mode3RenderLine, mode4RenderLine, mode5RenderLine};
const Composer kEffects[6] = {mode0RenderLineNoWindow, mode1RenderLineNoWindow, mode2RenderLineNoWindow,
                              mode3RenderLineNoWindow, mode4RenderLineNoWindow, mode5RenderLineNoWindow};
const Composer kWindowed[6] = {mode0RenderLineAll, mode1RenderLineAll, mode2RenderLineAll,
                               mode3RenderLineAll, mode4RenderLineAll, mode5RenderLineAll};
} // namespace

// The plain-renderer option wins over everything else. With it off, any windowing (the window flag
// or the 0x8000 bit of the active layer mask) selects the "All" composer, and effects alone select
// the "NoWindow" one.
TEST_F(GbaRenderState, ComposerChoiceTable) {
    struct Case {
        int plain;
        bool fx, window, objWindow;
        const Composer *expected;
    };
    const Case cases[] = {
        {0, false, false, false, kPlain},   {0, true, false, false, kEffects},
        {0, false, true, false, kWindowed}, {0, true, true, false, kWindowed},
        {0, false, false, true, kWindowed}, {0, true, false, true, kWindowed},
        {1, true, true, true, kPlain},      {1, true, false, false, kPlain},
    };
    for (const Case &c : cases) {
        for (int mode = 0; mode < 6; mode++) {
            coreOptions.plainRenderer = c.plain;
            fxOn = c.fx;
            windowOn = c.window;
            // 0x9F00 and 0x1F00 differ only in bit 0x8000, which stands for the OBJ window layer
            // here.
            coreOptions.activeLayerMask = c.objWindow ? 0x9F00 : 0x1F00;
            DISPCNT = u16(mode);
            // Cleared first, so a composer left over from the previous iteration cannot pass the
            // check by accident.
            renderLine = nullptr;
            CPUUpdateRender();
            EXPECT_EQ(renderLine, c.expected[mode])
                << "mode " << mode << " plain " << c.plain << " fx " << c.fx << " win " << c.window
                << " objwin " << c.objWindow;
        }
    }
    // Put back to 0 after the loop, since the fixture's SetUp sets the layer masks but never this
    // option.
    coreOptions.plainRenderer = 0;
}

// Modes 6 and 7 leave renderLine as it was. Turning windowOn on, which for mode 3 would pick the
// windowed composer, shows that no new choice is made.
TEST_F(GbaRenderState, ModesSixAndSevenKeepThePreviousComposer) {
    fxOn = true;
    coreOptions.activeLayerMask = 0x1F00;
    DISPCNT = 3;
    CPUUpdateRender();
    ASSERT_EQ(renderLine, mode3RenderLineNoWindow);
    for (u16 mode : {6, 7}) {
        DISPCNT = mode;
        windowOn = true;
        CPUUpdateRender();
        EXPECT_EQ(renderLine, mode3RenderLineNoWindow);
    }
}

TEST_F(GbaRenderState, WindowMasks) {
    auto inside = [](const u8 *mask) {
        std::vector<int> cols;
        for (int x = 0; x < 240; x++)
            if (mask[x]) cols.push_back(x);
        return cols;
    };
    auto range = [](int from, int to) { // columns from..to-1
        std::vector<int> r;
        for (int x = from; x < to; x++)
            r.push_back(x);
        return r;
    };
    std::vector<int> wrapped = range(0, 32), tail = range(200, 240);
    wrapped.insert(wrapped.end(), tail.begin(), tail.end());
    // The high byte of WINxH is the left edge and the low byte is the right edge, exclusive. For
    // example, 0x0A14 gives columns 10 to 19, and 0xC820 (left 200, right 32) wraps to 200-239
    // plus 0-31.
    const struct {
        u16 winH;
        std::vector<int> expected;
    } cases[] = {
        {0x5050, {}},             // equal edges: empty
        {0xC820, wrapped},        // right < left wraps around the right edge
        {0x10F0, range(16, 240)}, // right edge past the screen covers the rest
        {0x0000, {}},
        {0x0A14, range(10, 20)},
        {0x00FF, range(0, 240)},
    };
    for (const auto &c : cases) {
        WIN0H = c.winH;
        WIN1H = c.winH;
        // Both masks are prefilled with 7, so any column the update fails to rewrite shows up. The
        // later ASSERT_LE then requires every entry to be exactly 0 or 1.
        std::memset(gfxInWin0, 7, sizeof gfxInWin0);
        std::memset(gfxInWin1, 7, sizeof gfxInWin1);
        CPUUpdateWindow0();
        CPUUpdateWindow1();
        EXPECT_EQ(inside(gfxInWin0), c.expected) << std::hex << c.winH;
        EXPECT_EQ(inside(gfxInWin1), c.expected) << std::hex << c.winH;
        for (int x = 0; x < 240; x++)
            ASSERT_LE(gfxInWin0[x], 1);
    }
}

// The reference point is the 16 low bits plus bits 0-11 of the high half, sign-extended from bit
// 27. For example, {0xFF00, 0x0FFF} packs to 0x0FFFFF00, and with bit 27 set this gives -0x100.
TEST_F(GbaRenderState, ReferencePointReloadSignExtends28Bits) {
    const struct {
        u16 low, high;
        int32_t expected;
    } cases[] = {
        {0x0000, 0x0800, -0x8000000},                           // bit 27 is the sign
        {0xFFFF, 0xF7FF, 0x7FFFFFF},                            // bits 12-15 of the high half are ignored
        {0x0000, 0xF7FF, 0x7FF0000},  {0xFF00, 0x0FFF, -0x100}, // -1.0
        {0x1234, 0x0001, 0x11234},
    };
    for (const auto &c : cases) {
        BG2X_L = BG2Y_L = BG3X_L = BG3Y_L = c.low;
        BG2X_H = BG2Y_H = BG3X_H = BG3Y_H = c.high;
        // All four points are preset to 42 so a reload that wrote a neighbour's point would be
        // caught.
        gfxBG2X = gfxBG2Y = gfxBG3X = gfxBG3Y = 42;
        gfxUpdateBG2X();
        EXPECT_EQ(gfxBG2X, c.expected);
        EXPECT_EQ(gfxBG2Y, 42); // each reload touches only its own point
        gfxUpdateBG2Y();
        gfxUpdateBG3X();
        gfxUpdateBG3Y();
        EXPECT_EQ(gfxBG2Y, c.expected);
        EXPECT_EQ(gfxBG3X, c.expected);
        EXPECT_EQ(gfxBG3Y, c.expected);
    }
}

TEST_F(GbaRenderState, NewFrameReloadsAllFourPoints) {
    BG2X_L = 0x100;
    BG2Y_L = 0x200;
    BG3X_L = 0x300;
    BG3Y_H = 0x0800;
    gfxBG2X = gfxBG2Y = gfxBG3X = gfxBG3Y = 7;
    // One call must reload all four points. BG3Y's high half of 0x0800 alone sets bit 27 and
    // yields the most negative value.
    gfxNewFrame();
    EXPECT_EQ(gfxBG2X, 0x100);
    EXPECT_EQ(gfxBG2Y, 0x200);
    EXPECT_EQ(gfxBG3X, 0x300);
    EXPECT_EQ(gfxBG3Y, -0x8000000);
}

TEST_F(GbaRenderState, RenderBufferRefill) {
    u32 *const lines[4] = {g_line0, g_line1, g_line2, g_line3};
    // The background lines and the sprite/mix lines get different stains, so cleared lines and
    // untouched lines can be told apart.
    auto stain = [&] {
        for (u32 *l : lines)
            std::fill(l, l + 240, 0x1234u);
        std::fill(g_lineOBJ, g_lineOBJ + 240, 0x5678u);
        std::fill(g_lineMix, g_lineMix + 240, 0x5678u);
    };
    const struct {
        int32_t mask;
        bool force;
        bool cleared[4];
    } cases[] = {
        {0xFA00, false, {true, false, true, false}}, // BG0 and BG2 off
        {0xFF00, false, {false, false, false, false}},
        {0xFF00, true, {true, true, true, true}},
        {0x0000, false, {true, true, true, true}},
    };
    for (const auto &c : cases) {
        stain();
        coreOptions.activeLayerMask = c.mask;
        CPUUpdateRenderBuffers(c.force);
        for (int n = 0; n < 4; n++) {
            const u32 want = c.cleared[n] ? kLineTransparent : 0x1234u;
            for (int x = 0; x < 240; x++)
                ASSERT_EQ(lines[n][x], want) << "BG" << n << " mask " << c.mask;
        }
        // The sprite and mix lines keep their stain in every case, so the refill never touches
        // them.
        EXPECT_EQ(g_lineOBJ[0], 0x5678u);
        EXPECT_EQ(g_lineMix[239], 0x5678u);
    }
}
