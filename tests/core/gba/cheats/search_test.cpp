// The memory search on a region of its own: candidate counts per unit and the filters that narrow them.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include "core/gba/cheats.h"

namespace {

class GbaCheatSearch : public ::testing::Test {
  protected:
    u8 memory[64] = {};
    CheatSearchRegion region{};
    CheatSearchData data{1, &region};
    void SetUp() override {
        region.size = 64;
        region.memory = memory;
        region.bits = static_cast<u8 *>(std::malloc(8));
        region.saved = static_cast<u8 *>(std::malloc(64));
        cheatSearchStart(&data);
    }
    void TearDown() override { cheatSearchCleanup(&data); }
};

TEST_F(GbaCheatSearch, CountsFollowTheUnitAndAWordFilterDropsItsBytes) {
    EXPECT_EQ(cheatSearchGetCount(&data, 0), 64);
    EXPECT_EQ(cheatSearchGetCount(&data, 1), 32);
    EXPECT_EQ(cheatSearchGetCount(&data, 2), 16);
    memory[9] = 1; // changed since the snapshot
    cheatSearch(&data, 0, 2, false);
    EXPECT_EQ(cheatSearchGetCount(&data, 2), 15);
    EXPECT_EQ(cheatSearchGetCount(&data, 0), 60);
    // The snapshot moves on; an unchanged search keeps everything left.
    cheatSearchUpdateValues(&data);
    cheatSearch(&data, 1, 0, false);
    EXPECT_EQ(cheatSearchGetCount(&data, 0), 0);
    cheatSearch(&data, 6, 0, false); // no such comparison: nothing happens
    cheatSearchCleanup(&data);
    EXPECT_EQ(data.count, 0);
    EXPECT_EQ(cheatSearchGetCount(&data, 0), 0);
}

TEST_F(GbaCheatSearch, ValueFiltersCompareSignedOrUnsigned) {
    memory[0] = 0xFF;
    memory[1] = 0x01;
    cheatSearchValue(&data, 2, 0, true, 0); // signed: only 0xFF is below 0
    EXPECT_EQ(cheatSearchGetCount(&data, 0), 1);
    cheatSearchStart(&data);
    cheatSearchValue(&data, 2, 0, false, 0); // unsigned: nothing is below 0
    EXPECT_EQ(cheatSearchGetCount(&data, 0), 0);
    // A halfword is never equal to a value above 0xFFFF.
    cheatSearchStart(&data);
    cheatSearchValue(&data, 0, 1, false, 0x101FF);
    EXPECT_EQ(cheatSearchGetCount(&data, 1), 0);
    EXPECT_EQ(cheatSearchSignedRead(memory, 0, 1), 0x01FF);
    EXPECT_EQ(cheatSearchSignedRead(memory, 0, 0), -1);
    EXPECT_EQ(cheatSearchSignedRead(memory, 0, 7), 0xFF);
}

TEST_F(GbaCheatSearch, RegionWhoseSizeIsNoMultipleOfTheUnitIsNotReadPastItsEnd) {
    cheatSearchCleanup(&data);
    u8 *odd = static_cast<u8 *>(std::malloc(6)); // exact-size heap block: a read past it trips the sanitizer
    std::memset(odd, 0, 6);
    region =
        CheatSearchRegion{6, 0, static_cast<u8 *>(std::malloc(1)), odd, static_cast<u8 *>(std::malloc(6))};
    data.count = 1;
    std::memset(region.bits, 0xFF, 1);
    std::memcpy(region.saved, odd, 6);
    cheatSearch(&data, 0, 2, false);
    cheatSearchValue(&data, 0, 2, false, 0);
    EXPECT_EQ(cheatSearchGetCount(&data, 2), 1);
    std::free(odd);
}

} // namespace
