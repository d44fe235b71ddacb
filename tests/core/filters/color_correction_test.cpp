// LCD colour correction: the kernel each setting derives, and the corrected map entries of each layout.
#include <gtest/gtest.h>
#include <cstring>
#include "core/filters/filters.h"
#include "core/filters/filters_internal.h"
#include "core/system.h"

namespace {

// Compares byte for byte with memcmp, so each float must match bit for bit: a value rounded
// differently by one step fails, and +0.0f and -0.0f count as different.
void expectSameKernel(const ColorKernel &a, const ColorKernel &b, const char *what) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what;
}

// Packs without masking, so callers keep r and b below 32 and g below 64; for example rgb565(16,
// 32, 16) gives 0x8000 | 0x0400 | 0x10 = 0x8410.
constexpr uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t((r << 11) | (g << 5) | b);
}

// Saves and restores what the passes read, and leaves both modules at their power-on settings.
class ColorCorrection : public ::testing::Test {
  protected:
    // Saves the four format globals before any test changes them, then puts both modules on mode
    // 0, amount 0, panel 0.
    void SetUp() override {
        saved[0] = systemColorDepth;
        saved[1] = systemRedShift;
        saved[2] = systemGreenShift;
        saved[3] = systemBlueShift;
        // Every test starts at depth 16 with shifts 11, 6 and 0 unless it calls setFormat itself.
        setFormat(16, 11, 6, 0);
        gbafilter_set_params(0, 0.0f, 0);
        gbcfilter_set_params(0, 0.0f, 0);
    }
    // TearDown runs even after a failed expectation, so the saved format and the module settings
    // are restored before the next test.
    void TearDown() override {
        setFormat(saved[0], saved[1], saved[2], saved[3]);
        gbafilter_set_params(0, 0.0f, 0);
        gbcfilter_set_params(0, 0.0f, 0);
    }
    static void setFormat(int depth, int r, int g, int b) {
        systemColorDepth = depth;
        systemRedShift = r;
        systemGreenShift = g;
        systemBlueShift = b;
    }
    // Holds depth, red, green and blue shift in that order, the same order setFormat takes.
    int saved[4] = {};
};

// Each case applies the in-range settings first and copies the kernel they give, then applies the
// out-of-range ones; the kernel must equal the copy, while colorMode and variant report the values
// passed. For example, GBA mode 3 with amount 0.2 gives the kernel of mode 0 with amount 0.2, yet
// colorMode reads 3.
TEST_F(ColorCorrection, OutOfRangeSettingsSelectTheFirstRowButAreKeptAsPassed) {
    struct Case {
        void (*set)(int, float, int);
        const ColorModule &(*module)();
        int mode;
        float amount;
        int panel;
        int sameMode;
        float sameAmount;
        int samePanel;
    };
    // GBA modes 3 and -1, GBA panels 6 and -3 and GBC panel 2 all fall back to the first row;
    // amounts 1.5 and -0.2 are clamped to 1.0 and 0.0.
    const Case cases[] = {
        {gbafilter_set_params, gbafilter_module, 3, 0.2f, 0, 0, 0.2f, 0},
        {gbafilter_set_params, gbafilter_module, -1, 0.2f, 0, 0, 0.2f, 0},
        {gbafilter_set_params, gbafilter_module, 0, 0.0f, 6, 0, 0.0f, 0},
        {gbafilter_set_params, gbafilter_module, 0, 0.0f, -3, 0, 0.0f, 0},
        {gbcfilter_set_params, gbcfilter_module, 0, 0.0f, 2, 0, 0.0f, 0},
        {gbafilter_set_params, gbafilter_module, 0, 1.5f, 0, 0, 1.0f, 0},
        {gbafilter_set_params, gbafilter_module, 0, -0.2f, 0, 0, 0.0f, 0},
        {gbcfilter_set_params, gbcfilter_module, 1, 1.5f, 0, 1, 1.0f, 0},
    };
    for (const Case &c : cases) {
        c.set(c.sameMode, c.sameAmount, c.samePanel);
        // Copied by value, so the next set call cannot change the expected kernel.
        const ColorKernel expected = c.module().kernel;
        c.set(c.mode, c.amount, c.panel);
        expectSameKernel(c.module().kernel, expected, "kernel of the fallback row");
        EXPECT_EQ(c.module().colorMode, c.mode);
        EXPECT_EQ(c.module().variant, c.panel);
        // Exact float equality holds because the clamped amounts are exactly 1.0f or 0.0f.
        EXPECT_EQ(c.module().amount, c.sameAmount) << "the amount is stored clamped";
    }
}

TEST_F(ColorCorrection, KernelFollowsThePanelRowAndTheAmount) {
    gbafilter_set_params(0, 0.5f, 0);
    const ColorKernel &gba = gbafilter_module().kernel;
    // The braces follow the member order: inputGamma, nine weights, blackLevel, luminance, then
    // the output exponent 1/2.2. Each must be the exact float the module computes, or memcmp
    // fails.
    const ColorKernel expected = {{2.7f, 2.7f, 2.7f},
                                  {0.905f, 0.195f, -0.1f, 0.1f, 0.65f, 0.25f, 0.1575f, 0.1425f, 0.7f},
                                  {0, 0, 0},
                                  0.91f,
                                  1.0f / 2.2f};
    expectSameKernel(gba, expected, "GBA panel, sRGB, amount 0.5");

    gbcfilter_set_params(0, 0.5f, 0); // the same row lightens on the GBC
    ColorKernel lighter = expected;
    lighter.inputGamma[0] = lighter.inputGamma[1] = lighter.inputGamma[2] = 1.7f;
    expectSameKernel(gbcfilter_module().kernel, lighter, "GBC panel, sRGB, amount 0.5");

    gbafilter_set_params(0, 1.0f, 1); // a backlit panel ignores the amount
    EXPECT_EQ(gbafilter_module().kernel.inputGamma[0], 2.2f);

    // GBC panel 1 in mode 0 and in mode 1: mode 0 scales luminance to 0.85 and the black level by
    // the same factor, while mode 1 keeps 1.0 and the unscaled 0.175.
    gbcfilter_set_params(0, 0.0f, 1);
    const ColorKernel srgb = gbcfilter_module().kernel;
    gbcfilter_set_params(1, 0.0f, 1);
    ColorKernel dci = gbcfilter_module().kernel;
    EXPECT_EQ(srgb.luminance, 0.85f);
    EXPECT_EQ(dci.luminance, 1.0f);
    // Exact only if the module multiplies the same two floats, 0.175f and 0.85f, in float
    // arithmetic.
    EXPECT_EQ(srgb.blackLevel[0], 0.175f * 0.85f);
    EXPECT_EQ(dci.blackLevel[0], 0.175f);
    EXPECT_EQ(dci.blackLevel[2], 0.18f);
    // After copying srgb's black level and luminance into dci, the kernels must be byte-identical,
    // which shows nothing else changes with the colour mode.
    std::memcpy(dci.blackLevel, srgb.blackLevel, sizeof dci.blackLevel);
    dci.luminance = srgb.luminance;
    expectSameKernel(dci, srgb, "NSO colour spaces differ only in luminance and black level");
}

// Panels -1 and 7 answer as row 0 does, which matches the fallback to the first row tested above;
// GBA panels 1 and 4 and GBC panel 1 ignore the amount.
TEST_F(ColorCorrection, VariantsTellWhetherTheAmountActs) {
    struct Case {
        bool (*has)(int);
        int panel;
        bool expected;
    };
    const Case cases[] = {
        {gbafilter_variant_has_darken, 0, true},  {gbafilter_variant_has_darken, 1, false},
        {gbafilter_variant_has_darken, 4, false}, {gbafilter_variant_has_darken, 5, true},
        {gbafilter_variant_has_darken, 7, true},  {gbafilter_variant_has_darken, -1, true},
        {gbcfilter_variant_has_lighten, 0, true}, {gbcfilter_variant_has_lighten, 1, false},
        {gbcfilter_variant_has_lighten, 5, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.has(c.panel), c.expected) << c.panel;
}

// Traced values: 0xF79E is rgb565(30, 60, 30), so white loses two levels per channel at amount 0.
// Mid grey rgb565(16, 32, 16) becomes (15, 31, 15) at amount 0, (13, 26, 13) with GBA darkening
// 0.5 and (18, 36, 18) with GBC lightening 0.5.
TEST_F(ColorCorrection, Rgb565EntriesOfKnownColours) {
    struct Case {
        void (*set)(int, float, int);
        void (*pass)(uint16_t *, int);
        int mode;
        float amount;
        int panel;
        uint16_t in, out;
    };
    const Case cases[] = {
        {gbafilter_set_params, gbafilter_pal_565, 0, 0, 0, 0xFFFF, 0xF79E},
        {gbafilter_set_params, gbafilter_pal_565, 0, 0, 0, 0x0000, 0x0000},
        // Input blue weighs negatively in output red; the negative mix ends at 0.
        {gbafilter_set_params, gbafilter_pal_565, 0, 0, 0, 0x001F, rgb565(0, 32, 25)},
        {gbafilter_set_params, gbafilter_pal_565, 0, 0, 0, rgb565(16, 32, 16), rgb565(15, 31, 15)},
        {gbafilter_set_params, gbafilter_pal_565, 0, 0.5f, 0, rgb565(16, 32, 16), rgb565(13, 26, 13)},
        {gbcfilter_set_params, gbcfilter_pal_565, 0, 0.5f, 0, rgb565(16, 32, 16), rgb565(18, 36, 18)},
        // NSO: the black level survives a display gamma of 1; red and green of white exceed 1 and are
        // limited.
        {gbcfilter_set_params, gbcfilter_pal_565, 0, 0, 1, 0x0000, rgb565(5, 10, 5)},
        {gbcfilter_set_params, gbcfilter_pal_565, 0, 0, 1, 0xFFFF, rgb565(31, 63, 30)},
    };
    for (const Case &c : cases) {
        // The settings are applied before every entry because consecutive cases switch module,
        // mode, amount and panel.
        c.set(c.mode, c.amount, c.panel);
        uint16_t entry = c.in;
        c.pass(&entry, 1);
        EXPECT_EQ(entry, c.out) << std::hex << "in 0x" << c.in << " panel " << c.panel << " amount "
                                << c.amount;
    }
}

// Every layout reads its own channel fields: white is white in each of them, so all agree on its
// correction, and the top byte of 32-bit entries survives only at depth 32.
TEST_F(ColorCorrection, EachLayoutCorrectsWhiteAlike) {
    struct Case {
        int depth, r, g, b;
        void (*pass)(uint32_t *, int);
        uint32_t in, out;
    };
    // White becomes 0xF4 per channel in every layout. The top byte 0xFF is kept at depth 32 and
    // cleared at depth 24, and swapping the red and blue shifts (3/11/19) changes nothing. pal32's
    // 0xF8 channels have all upper five bits set, so they correct like 0xFF, while the top byte
    // 0xAB survives only at depth 32.
    const Case cases[] = {
        {32, 19, 11, 3, gbafilter_pal_888, 0xFFFFFFFF, 0xFFF4F4F4},
        {32, 19, 11, 3, gbafilter_pal_888, 0xFF000000, 0xFF000000},
        {24, 19, 11, 3, gbafilter_pal_888, 0xFFFFFFFF, 0x00F4F4F4},
        {32, 3, 11, 19, gbafilter_pal_888, 0x00FFFFFF, 0x00F4F4F4},
        {32, 19, 11, 3, gbafilter_pal32, 0xABF8F8F8, 0xABF4F4F4}, // only the upper five bits are read
        {24, 19, 11, 3, gbafilter_pal32, 0xABF8F8F8, 0x00F4F4F4},
    };
    for (const Case &c : cases) {
        setFormat(c.depth, c.r, c.g, c.b);
        uint32_t entry = c.in;
        c.pass(&entry, 1);
        EXPECT_EQ(entry, c.out) << std::hex << "in 0x" << c.in << " depth " << std::dec << c.depth;
    }
    uint16_t fixed = 0xFFFF; // 15-bit layout: bit 15 is cleared, the 5-bit channels match RGB565's red
    // Traced: (30 << 10) | (30 << 5) | 30 = 0x7BDE, the same 30 as the 5-bit red of the 565 white
    // case.
    gbafilter_pal(&fixed, 1);
    EXPECT_EQ(fixed, (30 << 10) | (30 << 5) | 30);
    uint8_t small = 0xFF;
    // 3-3-2 layout: (7 << 5) | (7 << 2) | 3 = 0xFF, so white stays white because the correction
    // loses less than one 3-bit step.
    gbafilter_pal8(&small, 1);
    EXPECT_EQ(small, (7 << 5) | (7 << 2) | 3);
}

TEST_F(ColorCorrection, PassesRewriteExactlyTheCountedEntries) {
    uint16_t map[8];
    // The map is refilled with white each round. Count 0 must leave all eight entries unchanged,
    // and count 5 must rewrite entries 0 to 4 and leave 5 to 7, so the pass neither skips entries
    // nor writes past the count.
    for (int count : {0, 5}) {
        for (uint16_t &e : map)
            e = 0xFFFF;
        gbafilter_pal_565(map, count);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(map[i], i < count ? 0xF79E : 0xFFFF) << "count " << count << " entry " << i;
    }
}

// The module's own builders use the fixed layouts: red in the low bits of the colour moves to bits 10-14
// at depth 16 and to the low byte at depth 32.
TEST_F(ColorCorrection, FixedLayoutBuildersFillAndCorrectTheMapOfTheDepth) {
    setFormat(16, 11, 6, 0);
    // Uncorrected at depth 16: red in bits 0-4 of the index moves to 0x7C00, and index 0xFFFF maps
    // to 0x7FFF with bit 15 dropped.
    gbafilter_update_colors(false);
    EXPECT_EQ(systemColorMap16[0x001F], 0x7C00);
    EXPECT_EQ(systemColorMap16[0xFFFF], 0x7FFF);
    // With correction on, the map entry for 0x7FFF must equal gbcfilter_pal's result for the same
    // value, so the builder applies that same pass.
    gbcfilter_update_colors(true);
    uint16_t white = 0x7FFF;
    gbcfilter_pal(&white, 1);
    EXPECT_EQ(systemColorMap16[0x7FFF], white);

    setFormat(32, 19, 11, 3);
    // At depth 32 the colour lands at fixed places even though the shifts are 19/11/3: red from
    // 0x001F fills the low byte and blue from 0x7C00 fills bits 16-23.
    gbafilter_update_colors(false);
    EXPECT_EQ(systemColorMap32[0x001F], 0x000000FFu);
    EXPECT_EQ(systemColorMap32[0x7C00], 0x00FF0000u);
    gbafilter_update_colors(true);
    // Corrected white at 0xF4 per channel, the same as pal_888 gives, with a zero top byte.
    EXPECT_EQ(systemColorMap32[0x7FFF], 0x00F4F4F4u);
}

} // namespace
