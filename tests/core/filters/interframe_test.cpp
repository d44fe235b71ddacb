// Interframe blending: the smart and motion-blur sequences from cleared history, per pixel width.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "core/filters/interframe.h"

namespace {

// A row of eight RGB565 pixels, as a frame of one row.
struct Row16 {
    uint16_t px[8];
    u8 *bytes() { return reinterpret_cast<u8 *>(px); }
};

Row16 filled(uint16_t v) {
    Row16 r;
    for (uint16_t &p : r.px)
        p = v;
    return r;
}

std::vector<uint16_t> pixels(const Row16 &r) {
    return std::vector<uint16_t>(r.px, r.px + 8);
}

class Interframe : public ::testing::Test {
  protected:
    void SetUp() override { InterframeClear(); }
};

// Edge columns never look at neighbours; inner columns find this frame's own pixels to their left in the
// history slot being overwritten, which counts as flicker against the black history.
TEST_F(Interframe, SmartBlendingOfAConstantAndAnAlternatingRow) {
    const std::vector<uint16_t> edgesKept = {0xFFFF, 0xFFFF, 0x7BEF, 0x7BEF, 0x7BEF, 0x7BEF, 0xFFFF, 0xFFFF};
    Row16 white = filled(0xFFFF);
    SmartIB(white.bytes(), 16, 8, 1);
    EXPECT_EQ(pixels(white), edgesKept);
    white = filled(0xFFFF);
    SmartIB(white.bytes(), 16, 8, 1);
    EXPECT_EQ(pixels(white), std::vector<uint16_t>(8, 0xFFFF)) << "a repeated frame passes unchanged";

    InterframeClear();
    struct Step {
        uint16_t in, edge, inner;
    };
    const Step steps[] = {{0xF800, 0xF800, 0x7800},
                          {0xFFFF, 0xFFFF, 0xF3EF},
                          {0xF800, 0xF3EF, 0xF3EF},
                          {0xFFFF, 0xF3EF, 0xF3EF},
                          {0xF800, 0xF3EF, 0xF3EF}};
    for (const Step &s : steps) {
        Row16 row = filled(s.in);
        SmartIB(row.bytes(), 16, 8, 1);
        EXPECT_EQ(pixels(row),
                  (std::vector<uint16_t>{s.edge, s.edge, s.inner, s.inner, s.inner, s.inner, s.edge, s.edge}))
            << std::hex << "input 0x" << s.in;
    }
}

TEST_F(Interframe, SmartBlendingLeavesNearBlackAndUnchangedPicturesAlone) {
    Row16 dark;
    const uint16_t darkValues[8] = {0x0000, 0x1082, 0x0040, 0x0002, 0x1000, 0x0842, 0x0001, 0x1062};
    std::memcpy(dark.px, darkValues, sizeof dark.px);
    SmartIB(dark.bytes(), 16, 8, 1);
    EXPECT_EQ(0, std::memcmp(dark.px, darkValues, sizeof dark.px)) << "close to the black history";

    // A varied picture shown twice: the second showing is unchanged whatever the first did.
    std::vector<uint16_t> picture(64 * 4);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint16_t>(i * 0x9E37u);
    std::vector<uint16_t> frame = picture;
    SmartIB(reinterpret_cast<u8 *>(frame.data()), 128, 64, 4);
    frame = picture;
    SmartIB(reinterpret_cast<u8 *>(frame.data()), 128, 64, 4);
    EXPECT_EQ(frame, picture);
}

// With no rows to blend the roles still rotate: the white frame moves from "previous" to "two back", so the
// next white frame counts as flicker against a black previous frame.
TEST_F(Interframe, AnEmptyBandStillRotatesTheHistory) {
    Row16 row = filled(0xFFFF);
    SmartIB(row.bytes(), 16, 8, 1);
    SmartIB(row.bytes(), 16, 8, 0);
    row = filled(0xFFFF);
    SmartIB(row.bytes(), 16, 8, 1);
    EXPECT_EQ(pixels(row), std::vector<uint16_t>(8, 0x7BEF));
}

TEST_F(Interframe, MotionBlurSettlesOnTheAverageWithTheHistory) {
    const uint16_t expected16[] = {0x7BEF, 0xB5D6, 0xD6DA, 0xE75C, 0xEF9D, 0xEFBD, 0xEFBD};
    for (uint16_t e : expected16) {
        Row16 row = filled(0xFFFF);
        MotionBlurIB(row.bytes(), 16, 8, 1);
        EXPECT_EQ(pixels(row), std::vector<uint16_t>(8, e));
    }

    InterframeClear();
    uint32_t wide[4];
    for (int frame = 0; frame < 10; ++frame) {
        for (uint32_t &p : wide)
            p = 0xFFFFFFFF;
        MotionBlurIB32(reinterpret_cast<u8 *>(wide), 16, 4, 1);
        for (uint32_t p : wide)
            EXPECT_EQ(p >> 24, 0u) << "frame " << frame;
    }
    EXPECT_EQ(wide[0], 0x00FDFDFDu);
}

// The other widths through their first blend with black history.
TEST_F(Interframe, NarrowAndWidePixelsBlendByTheirChannels) {
    u8 small[8];
    std::memset(small, 0xFF, sizeof small);
    MotionBlurIB8(small, 8, 8, 1);
    EXPECT_EQ(small[3], (3 << 5) | (3 << 2) | 1) << "white expands to full 5-bit channels before halving";

    InterframeClear(); // all widths share one history
    u8 triple[3 * 8];
    std::memset(triple, 0xFF, sizeof triple);
    MotionBlurIB24(triple, sizeof triple, 8, 1);
    EXPECT_EQ(triple[0], 0x7F);
    EXPECT_EQ(triple[23], 0x7F);

    // 32-bit smart blending: a kept pixel keeps its top byte, a blended one loses it.
    InterframeClear();
    uint32_t wide[8];
    for (uint32_t &p : wide)
        p = 0xAAFFFFFF;
    SmartIB32(reinterpret_cast<u8 *>(wide), sizeof wide, 8, 1);
    EXPECT_EQ(wide[0], 0xAAFFFFFFu);
    EXPECT_EQ(wide[3], 0x007F7F7Fu);

    // 8-bit smart blending: only equal pixels are close, so a one-level change at an edge stays as it is.
    InterframeClear();
    u8 bytes[8] = {0x04, 0x04, 0, 0, 0, 0, 0, 0};
    SmartIB8(bytes, 8, 8, 1);
    EXPECT_EQ(bytes[0], 0x04);
}

// A band reaching past the history buffers is cut at their end; the rows beyond keep their pixels.
TEST_F(Interframe, BandsAreClippedToTheHistory) {
    constexpr u32 pitch = 1000; // 311 whole rows fit in the history
    std::vector<uint16_t> frame(pitch / 2 * 400, 0xFFFF);
    MotionBlurIB(reinterpret_cast<u8 *>(frame.data()), pitch, 500, 400);
    EXPECT_EQ(frame[pitch / 2 * 310], 0x7BEF);
    EXPECT_EQ(frame[pitch / 2 * 311], 0xFFFF);

    std::fill(frame.begin(), frame.end(), 0xFFFF);
    MotionBlurIB(reinterpret_cast<u8 *>(frame.data()), pitch, 500, -5, 6);
    EXPECT_EQ(frame[0], 0xB5D6) << "only row 0 of a band from row -5 lies in the frame";
    EXPECT_EQ(frame[pitch / 2], 0xFFFF);

    SmartIB(reinterpret_cast<u8 *>(frame.data()), pitch, 500, 300, 100);
    EXPECT_EQ(frame[pitch / 2 * 399 + 4], 0xFFFF);
}

} // namespace
