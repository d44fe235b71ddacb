// The interframe region manager: history kept per region, set-up changes, and calls that do not fit.
#include <gtest/gtest.h>
#include <vector>
#include "core/filters/interframe.h"
#include "core/filters/interframe_manager.h"

namespace {

class InterframeRegions : public ::testing::Test {
  protected:
    void TearDown() override { InterframeManager::Instance().Cleanup(); }
    InterframeManager &manager = InterframeManager::Instance();

    // Motion blur of one white RGB565 row on a region; the pixel shows how much history the region held.
    uint16_t blurWhite(int region, unsigned pitch = 480, int depth = 16) {
        std::vector<uint16_t> row(pitch / 2, 0xFFFF);
        manager.ApplyMotionBlurRegion(reinterpret_cast<u8 *>(row.data()), pitch, 240, 0, 1, depth, region);
        return row[0];
    }
    uint16_t smartWhite(int region, int depth = 16) {
        std::vector<uint16_t> row(240, 0xFFFF);
        manager.ApplySmartIBRegion(reinterpret_cast<u8 *>(row.data()), 480, 240, 0, 1, depth, region);
        return row[100];
    }
};

TEST_F(InterframeRegions, UnchangedSetUpKeepsHistoryAndAnyChangeDiscardsIt) {
    manager.Init(240, 160, 480, 2);
    EXPECT_EQ(blurWhite(0), 0x7BEF);
    EXPECT_EQ(blurWhite(1), 0x7BEF) << "each region has its own history";
    manager.Init(240, 160, 480, 2);
    EXPECT_EQ(blurWhite(0), 0xB5D6);

    manager.Init(240, 160, 512, 2);
    EXPECT_EQ(manager.BufferSize(), 81920);
    EXPECT_EQ(blurWhite(0, 512), 0x7BEF);

    manager.Clear();
    EXPECT_EQ(blurWhite(0, 512), 0x7BEF);
    InterframeClear();
    EXPECT_EQ(blurWhite(0, 512), 0x7BEF);
}

TEST_F(InterframeRegions, CallsThatDoNotFitTheSetUpChangeNothing) {
    manager.Init(240, 160, 480, 0);
    EXPECT_TRUE(manager.IsInitialised());
    EXPECT_EQ(blurWhite(0), 0xFFFF);

    manager.Init(240, 160, 480, 2);
    struct Case {
        int region;
        unsigned pitch;
        int depth;
    };
    for (const Case &c : {Case{2, 480, 16}, Case{-1, 480, 16}, Case{0, 512, 16}, Case{0, 480, 12}})
        EXPECT_EQ(blurWhite(c.region, c.pitch, c.depth), 0xFFFF)
            << c.region << " " << c.pitch << " " << c.depth;
    EXPECT_EQ(blurWhite(0), 0x7BEF) << "the refused calls left the history alone";

    // An unknown depth blends nothing but still moves the roles on, as an empty band does.
    EXPECT_EQ(smartWhite(1), 0x7BEF);
    EXPECT_EQ(smartWhite(1), 0xFFFF);
    EXPECT_EQ(smartWhite(1, 12), 0xFFFF);
    EXPECT_EQ(smartWhite(1), 0x7BEF);

    InterframeCleanup();
    EXPECT_FALSE(manager.IsInitialised());
    EXPECT_EQ(blurWhite(0), 0xFFFF);
}

// Sizes are products of caller values: refused when they do not fit, and bands stay inside the buffers.
TEST_F(InterframeRegions, OversizedSetUpsAndBandsAreRefusedOrClipped) {
    manager.Init(240, 1 << 12, 1 << 20, 1);
    EXPECT_FALSE(manager.IsInitialised());
    manager.Init(240, -1, 480, 1);
    EXPECT_FALSE(manager.IsInitialised());

    manager.Init(4, 2, 8, 1);
    std::vector<uint16_t> frame(4 * 6, 0xFFFF);
    manager.ApplyMotionBlurRegion(reinterpret_cast<u8 *>(frame.data()), 8, 4, 1, 5, 16, 0);
    EXPECT_EQ(frame[0], 0xFFFF);
    EXPECT_EQ(frame[4], 0x7BEF);
    EXPECT_EQ(frame[8], 0xFFFF) << "rows past the region's height are not blended";
}

} // namespace
