// Matrix mapper: register writes, page mapping into the ROM window, and refused mappings.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/gba/machine_power_on.h"

namespace {

struct GbaMatrix : ::testing::Test {
    // rom is the 16 KiB window seen through g_rom. full is the source behind g_rom2; each of its
    // 512-byte pages holds page number + 1, so a window byte of 0 means nothing was copied.
    std::vector<u8> rom = std::vector<u8>(0x4000, 0);
    std::vector<u8> full = std::vector<u8>(0x10000);
    void SetUp() override {
        gbatest::powerOnMachine();
        reset();
    }
    void reset() {
        for (size_t i = 0; i < full.size(); ++i)
            full[i] = u8(i / 512 + 1); // each source page carries its page number + 1
        std::fill(rom.begin(), rom.end(), 0);
        g_rom = rom.data();
        g_rom2 = full.data();
        // Zeroing the mapper state makes every case start with no registers set.
        std::memset(&GBAMatrix, 0, sizeof GBAMatrix);
    }
    void TearDown() override { gbatest::powerOnMachine(); }
    u8 windowPage(int page) const { return rom[size_t(page) * 512]; }
};

TEST_F(GbaMatrix, ResetMapsTheStartPages) {
    // Reset maps window pages 0-7 to source pages 0-7 and pages 8-15 to source pages 1-8. For
    // example, window page 8 maps to 0x200 and reads 2.
    GBAMatrixReset(&GBAMatrix);
    EXPECT_EQ(GBAMatrix.length, 0x1000u);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(GBAMatrix.pageMap[p], u32(p * 512));
        EXPECT_EQ(windowPage(p), p + 1);
        EXPECT_EQ(GBAMatrix.pageMap[8 + p], u32(0x200 + p * 512));
        EXPECT_EQ(windowPage(8 + p), p + 2);
    }
}

// Offsets 0xC, 0x8, 0x4 and 0x0 hold length in pages, window, source and command, and writing the
// command last triggers the remap. One page at 0x1E00 ends exactly at 0x1E00 + 0x200 = 0x2000,
// while eight pages would end at 0x2E00.
TEST_F(GbaMatrix, RemapCommandsAndRefusals) {
    struct Case {
        u32 length, window, source, command;
        bool maps;
    } cases[] = {
        {8, 0x1E00, 0x2000, 0x11, false}, // would end past the window
        {1, 0x1E00, 0x2000, 0x11, true},  // one page into page 15
        {16, 0, 0x2000, 0x11, false},     // a full 8 KiB window is not one command
        {1, 0x100, 0x2000, 0x11, false},  // not on a page boundary
        {1, 0x1E00, 0x2000, 0x02, false}, // unknown command
    };
    for (const Case &c : cases) {
        reset();
        // The sentinel 0xAAAA shows whether page 15 was remapped.
        GBAMatrix.pageMap[15] = 0xAAAA;
        GBAMatrixWrite(&GBAMatrix, 0xC, c.length);
        GBAMatrixWrite(&GBAMatrix, 0x8, c.window);
        GBAMatrixWrite(&GBAMatrix, 0x4, c.source);
        GBAMatrixWrite(&GBAMatrix, 0x0, c.command);
        EXPECT_EQ(GBAMatrix.command, c.command);
        if (c.maps) {
            EXPECT_EQ(GBAMatrix.pageMap[15], c.source);
            // Source 0x2000 is page 16, which holds 16 + 1 = 17.
            EXPECT_EQ(windowPage(15), c.source / 512 + 1);
        } else {
            EXPECT_EQ(GBAMatrix.pageMap[15], 0xAAAAu) << "length " << c.length << " window " << c.window;
            EXPECT_EQ(windowPage(15), 0);
        }
    }
}

TEST_F(GbaMatrix, HalfwordWritesKeepTheHighHalf) {
    // A halfword write replaces only the low 16 bits: 0x01234567 with 0x0000 becomes 0x01230000.
    GBAMatrixWrite(&GBAMatrix, 0x4, 0x01234567);
    GBAMatrixWrite16(&GBAMatrix, 0x4, 0x0000);
    EXPECT_EQ(GBAMatrix.sourceOffset, 0x01230000u);
    GBAMatrixWrite(&GBAMatrix, 0x0, 0x00050000);
    GBAMatrixWrite16(&GBAMatrix, 0x0, 0x0011);
    EXPECT_EQ(GBAMatrix.command, 0x00050011u);
    GBAMatrixWrite16(&GBAMatrix, 0xC, 0);
    EXPECT_EQ(GBAMatrix.length, 0u) << "size 0 refused";
    GBAMatrixWrite16(&GBAMatrix, 0x10, 0x1234); // ignored without a log line
}

TEST_F(GbaMatrix, RestoredOutOfRangePageKeepsThePreviousOne) {
    GBAMatrixReset(&GBAMatrix);
    // This offset is out of range, so page 0 keeps its reset mapping 0 and still shows source page
    // 1.
    GBAMatrix.sourceOffset = 0x7FFFF00;
    GBAMatrix.windowOffset = 0;
    GBAMatrix.length = 0x200;
    GBAMatrixRemap(&GBAMatrix);
    EXPECT_EQ(GBAMatrix.pageMap[0], 0u);
    EXPECT_EQ(windowPage(0), 1);
}

TEST_F(GbaMatrix, WithoutTheFullImageOnlyThePageMapChanges) {
    // Without g_rom2 the page map is still set (page 9 to 0x400), but no bytes are copied into the
    // window.
    g_rom2 = nullptr;
    GBAMatrixReset(&GBAMatrix);
    EXPECT_EQ(GBAMatrix.pageMap[9], 0x400u);
    EXPECT_EQ(windowPage(9), 0);
}

} // namespace
