// Output colour maps: the widened colours per output depth and the correction pass that may follow.
#include <gtest/gtest.h>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "frontend/colormaps.h"
#include "core/system.h"
#include "core/filters/filters.h"

namespace {

// One call of a correction pass: which map, how many entries, and which of the three pass slots
// ran.
struct PassCall {
    const void *map;
    int count;
    int layout; // 8, 565 or 888
};
std::vector<PassCall> passCalls;
void record8(uint8_t *map, int count) {
    passCalls.push_back({map, count, 8});
}
void record565(uint16_t *map, int count) {
    passCalls.push_back({map, count, 565});
}
void record888(uint32_t *map, int count) {
    passCalls.push_back({map, count, 888});
}
// The slots are in the order pal8, pal565, pal888, and each one records instead of correcting.
const ColorCorrection recordingPasses = {record8, record565, record888};

void setFormat(int depth, int r, int g, int b) {
    systemColorDepth = depth;
    systemRedShift = r;
    systemGreenShift = g;
    systemBlueShift = b;
}

} // namespace

TEST_F(AdapterTest, ColourMapsWidenEachChannelIntoTheOutputLayout) {
    struct Case {
        int depth, r, g, b;
        uint32_t index, value;
    };
    // An index packs 5-bit red in bits 0-4, green in bits 5-9 and blue in bits 10-14. For example,
    // 0x0421 is 1,1,1, and with shifts 11, 6, 0 it becomes 0x0800 + 0x0040 + 0x0001 = 0x0841. At
    // depth 32, red 31 at shift 19 gives 0xF80000 with its top bits filling the low three for
    // 0xFF0000, while red 1 gives only 0x080000.
    const Case cases[] = {
        {16, 11, 6, 0, 0x7FFF, 0xFFFF},      {16, 11, 6, 0, 0x001F, 0xF800},
        {16, 11, 6, 0, 0x03E0, 0x07E0},      {16, 11, 6, 0, 0x7C00, 0x001F},
        {16, 11, 6, 0, 0x0421, 0x0841}, // lowest step of each channel: green 1 becomes 2 of 63
        {32, 19, 11, 3, 0x001F, 0x00FF0000}, {32, 19, 11, 3, 0x0001, 0x00080000},
        {32, 19, 11, 3, 0x7FFF, 0x00FFFFFF}, {24, 19, 11, 3, 0x7C00, 0x000000FF},
        {32, 3, 11, 19, 0x001F, 0x000000FF}, // red at the bottom: its low bits shift right of bit 0
        {8, 11, 6, 0, 0x7FFF, 0xFF},         {8, 11, 6, 0, 0x001C, 0xE0},
        {8, 0, 0, 0, 0x7C00, 0x03}, // RGB332 ignores the shifts
    };
    for (const Case &c : cases) {
        setFormat(c.depth, c.r, c.g, c.b);
        // false means no correction pass is run.
        buildColorMaps(recordingPasses, false);
        uint32_t got = 0, high = 0;
        // Depth 24 reads the 32-bit map, the same as depth 32.
        if (c.depth == 8) {
            got = systemColorMap8[c.index];
            // Setting bit 15 must land on the same colour.
            high = systemColorMap8[c.index | 0x8000];
        } else if (c.depth == 16) {
            got = systemColorMap16[c.index];
            high = systemColorMap16[c.index | 0x8000];
        } else {
            got = systemColorMap32[c.index];
            high = systemColorMap32[c.index | 0x8000];
        }
        EXPECT_EQ(got, c.value) << "depth " << c.depth << " index " << std::hex << c.index;
        EXPECT_EQ(high, got) << "bit 15 takes no part in the colour";
    }
    // Building without correction never touched any pass slot.
    EXPECT_TRUE(passCalls.empty());
}

TEST_F(AdapterTest, CorrectionRunsOncePerRebuildOnTheMapOfTheDepth) {
    struct Case {
        int depth;
        const void *map;
        int layout;
    };
    // Depths 24 and 32 share the 32-bit map and the 888 pass.
    const Case cases[] = {{8, systemColorMap8, 8},
                          {16, systemColorMap16, 565},
                          {24, systemColorMap32, 888},
                          {32, systemColorMap32, 888}};
    for (const Case &c : cases) {
        passCalls.clear();
        setFormat(c.depth, 19, 11, 3);
        // Each rebuild with correction calls exactly one pass, over all 65536 entries.
        buildColorMaps(recordingPasses, true);
        ASSERT_EQ(passCalls.size(), 1u) << c.depth;
        EXPECT_EQ(passCalls[0].map, c.map);
        EXPECT_EQ(passCalls[0].count, 65536);
        EXPECT_EQ(passCalls[0].layout, c.layout);
    }
}

TEST_F(AdapterTest, OtherDepthsLeaveEveryMapAlone) {
    // Markers that any build at a handled depth would overwrite.
    systemColorMap8[5] = 0x12;
    systemColorMap16[5] = 0x1234;
    systemColorMap32[5] = 0x12345678;
    passCalls.clear();
    // None of these is 8, 16, 24 or 32.
    for (int depth : {0, 12, 15, 64}) {
        setFormat(depth, 11, 6, 0);
        buildColorMaps(recordingPasses, true);
        // The machine builders follow the same rule, both with and without correction.
        gbafilter_update_colors_native(true);
        gbcfilter_update_colors_native(false);
    }
    EXPECT_TRUE(passCalls.empty());
    EXPECT_EQ(systemColorMap8[5], 0x12);
    EXPECT_EQ(systemColorMap16[5], 0x1234);
    EXPECT_EQ(systemColorMap32[5], 0x12345678u);
}

// The machines' builders are the plain build followed, when asked, by their own module's pass.
TEST_F(AdapterTest, MachineBuildersUseTheirOwnModulesPass) {
    setFormat(16, 11, 6, 0);
    std::vector<uint16_t> plain;
    // The uncorrected 16-bit map is the baseline for both machines.
    gbafilter_update_colors_native(false);
    plain.assign(systemColorMap16, systemColorMap16 + 0x10000);

    struct Case {
        void (*builder)(bool);
        void (*pass)(uint16_t *, int);
    };
    const Case cases[] = {{gbafilter_update_colors_native, gbafilter_pal_565},
                          {gbcfilter_update_colors_native, gbcfilter_pal_565}};
    for (const Case &c : cases) {
        std::vector<uint16_t> expected = plain;
        // The expected map is the baseline run through the machine's own 565 pass.
        c.pass(expected.data(), 0x10000);
        c.builder(true);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), systemColorMap16));
        // Building again without correction restores the baseline, so the pass leaves nothing
        // behind.
        c.builder(false);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), systemColorMap16));
    }
    EXPECT_EQ(gbaColorCorrection.pal565, gbafilter_pal_565);
    EXPECT_EQ(gbcColorCorrection.pal888, gbcfilter_pal_888);
    EXPECT_EQ(gbcColorCorrection.pal8, gbcfilter_pal8);
}
