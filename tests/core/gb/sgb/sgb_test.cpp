// Super Game Boy: packets clocked through P1, their commands' effects, multiplayer, border and state block.
#include <algorithm>
#include <cstring>
#include <vector>
#include "core/gb/gb_machine.h"
#include "core/system.h"
#include "core/util.h"

namespace {

class SgbTest : public GbMachineTest {
  protected:
    void SetUp() override {
        GbMachineTest::SetUp();
        loadHeader({});
        gbBorderOn = gbBorderAutomatic = gbBorderShown = gbSgbBorderCaptured = false;
        gbSgbInit();
        gbSgbMode = true;
        savedPix = g_pix;
        savedDepth = systemColorDepth;
        frame.assign(256 * 224 * 4, 0xEE);
        g_pix = frame.data();
        systemColorDepth = 32;
    }
    void TearDown() override {
        g_pix = savedPix;
        systemColorDepth = savedDepth;
        gbBorderOn = gbBorderAutomatic = gbBorderShown = false;
        gbBorderLineSkip = 160;
        gbBorderRowSkip = gbBorderColumnSkip = 0;
        gbSgbShutdown();
        GbMachineTest::TearDown();
    }
    // Clocks one packet out through P1 the way a game does: reset pulse, 128 data bits, stop bit.
    static void sendPacket(const std::vector<u8> &bytes) {
        gbSgbDoBitTransfer(0x00);
        gbSgbDoBitTransfer(0x30);
        for (int i = 0; i < 16; ++i) {
            const u8 byte = i < static_cast<int>(bytes.size()) ? bytes[i] : 0;
            for (int bit = 0; bit < 8; ++bit) {
                gbSgbDoBitTransfer((byte >> bit) & 1 ? 0x10 : 0x20);
                gbSgbDoBitTransfer(0x30);
            }
        }
        gbSgbDoBitTransfer(0x20);
        gbSgbDoBitTransfer(0x30);
    }
    // Runs a command from bytes placed straight into the packet buffer.
    static void command(const std::vector<u8> &bytes) {
        std::memset(gbSgbPacket, 0, sizeof gbSgbPacket);
        std::memcpy(gbSgbPacket, bytes.data(), bytes.size());
        gbSgbCommand();
    }
    static u8 cell(int x, int y) { return gbSgbATF[y * 20 + x]; }
    u32 pixel(int x, int y) const {
        u32 v;
        std::memcpy(&v, &frame[(y * 256 + x) * 4], 4);
        return v;
    }
    std::vector<u8> frame;
    u8 *savedPix = nullptr;
    int savedDepth = 32;
};

TEST_F(SgbTest, Pal01PacketSetsTwoPalettesAndTheSharedColour) {
    sendPacket({0x01, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77});
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(gbPalette[p * 4], 0x1111);
    const u16 expected[] = {0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(gbPalette[1 + c], expected[c]);
        EXPECT_EQ(gbPalette[5 + c], expected[3 + c]);
    }
    EXPECT_EQ(gbPalette[9], 0x56B5); // palettes 2 and 3 keep the power-on ramp
    EXPECT_EQ(gbSgbPacketState, 0);
}

TEST_F(SgbTest, ReceiverEdgeCases) {
    // A packet count of 0 is received and then dropped without running its command.
    sendPacket({0x00, 0x11, 0x11});
    EXPECT_EQ(gbPalette[0], 0x7FFF);
    EXPECT_EQ(gbSgbPacketState, 0);
    // Releasing both lines twice commits the pending bit twice.
    gbSgbDoBitTransfer(0x00);
    gbSgbDoBitTransfer(0x30);
    gbSgbDoBitTransfer(0x10);
    gbSgbDoBitTransfer(0x30);
    gbSgbDoBitTransfer(0x30);
    EXPECT_EQ(gbSgbPacketNBits, 2);
    EXPECT_EQ(gbSgbPacket[0] & 0xC0, 0xC0);
    // Counters outside the packet buffer (as a state image may carry them) abandon the transfer.
    gbSgbPacketNumber = -3;
    gbSgbDoBitTransfer(0x30);
    EXPECT_EQ(gbSgbPacketState, 0);
    EXPECT_EQ(gbSgbPacketNumber, 0);
}

TEST_F(SgbTest, AttributeCommandsClampAndFill) {
    // ATTR_BLK with 20 sets (18 fit in the packets): set i colours cell (i, 0); only 12 are applied.
    std::vector<u8> blk = {0x04 << 3 | 7, 20};
    for (int i = 0; i < 18; ++i) {
        const std::vector<u8> set = {1, 2, static_cast<u8>(i), 0, static_cast<u8>(i), 0};
        blk.insert(blk.end(), set.begin(), set.end());
    }
    command(blk);
    EXPECT_EQ(cell(11, 0), 2);
    EXPECT_EQ(cell(12, 0), 0);

    struct BlockCase {
        u8 control;
        u8 frameCell, insideCell, outsideCell;
    };
    for (const BlockCase c : {BlockCase{1, 1, 1, 0}, BlockCase{5, 0, 1, 3}}) {
        SCOPED_TRACE(static_cast<int>(c.control));
        std::memset(gbSgbATF, 0, sizeof gbSgbATF);
        command({0x04 << 3 | 1, 1, c.control, 1 | 2 << 2 | 3 << 4, 2, 2, 6, 6});
        EXPECT_EQ(cell(2, 2), c.frameCell);
        EXPECT_EQ(cell(4, 4), c.insideCell);
        EXPECT_EQ(cell(0, 0), c.outsideCell);
    }

    // ATTR_CHR with one data byte writes four cells, wrapping to the next row.
    std::memset(gbSgbATF, 2, sizeof gbSgbATF);
    command({0x07 << 3 | 1, 18, 0, 1, 0, 0, 0xE4});
    EXPECT_EQ(cell(18, 0), 3);
    EXPECT_EQ(cell(19, 0), 2);
    EXPECT_EQ(cell(0, 1), 1);
    EXPECT_EQ(cell(1, 1), 0);
    EXPECT_EQ(cell(2, 1), 2);

    // ATTR_DIV with a row past the screen divides at the last row.
    command({0x06 << 3 | 1, 0x40 | 3 << 4 | 1 << 2 | 2, 25});
    EXPECT_EQ(cell(5, 16), 1);
    EXPECT_EQ(cell(5, 17), 3);

    // ATTR_LIN: a row and a column, numbers clamped to the screen.
    command({0x05 << 3 | 1, 2, 0x80 | 1 << 5 | 30, 2 << 5 | 25});
    EXPECT_EQ(cell(0, 17), 1);
    EXPECT_EQ(cell(19, 0), 2);

    // ATTR_SET with file 50 takes the last stored file.
    gbSgbATFList[44 * 360] = 3;
    command({0x16 << 3 | 1, 50});
    EXPECT_EQ(cell(0, 0), 3);
}

TEST_F(SgbTest, PalSetLoadsSystemPalettesAndLiftsTheMaskOnlyWhenAsked) {
    for (int c = 0; c < 4; ++c) {
        gbSgbSCPPalette[5 * 8 + c * 2] = static_cast<u8>(0x10 + c);
    }
    gbSgbATFList[44 * 360 + 1] = 2;
    for (const u8 option : {u8{0x80 | 50}, u8{0xC0 | 44}}) {
        gbSgbMask = 1;
        std::memset(gbSgbATF, 0, sizeof gbSgbATF);
        command({0x0A << 3 | 1, 5, 0, 5, 0, 5, 0, 5, 0, option});
        EXPECT_EQ(gbPalette[13], 0x11);
        EXPECT_EQ(cell(1, 0), 2);
        EXPECT_EQ(gbSgbMask, option & 0x40 ? 0 : 1);
    }
}

TEST_F(SgbTest, FourPlayerRequestCyclesControllersAfterEachFullRead) {
    command({0x11 << 3 | 1, 3});
    EXPECT_EQ(gbSgbNextController, 14);
    for (const int expected : {13, 12, 15}) {
        gbSgbDoBitTransfer(0x20);
        gbSgbDoBitTransfer(0x10);
        gbSgbReadingController |= 4; // the joypad read
        gbSgbDoBitTransfer(0x30);
        EXPECT_EQ(gbSgbNextController, expected);
    }
    command({0x11 << 3 | 1, 0});
    EXPECT_EQ(gbSgbNextController, 15);
}

TEST_F(SgbTest, AutomaticBorderSwitchesOnAfterTilesAndPicture) {
    gbBorderAutomatic = true;
    command({0x13 << 3 | 1, 0});
    command({0x13 << 3 | 1, 1});
    EXPECT_FALSE(gbBorderShown);
    EXPECT_EQ(gbBorderLineSkip, 160);
    command({0x14 << 3 | 1});
    EXPECT_TRUE(gbBorderShown);
    EXPECT_EQ(gbBorderLineSkip, 256);
    EXPECT_EQ(gbSgbCGBSupport, 0);
}

TEST_F(SgbTest, BorderColourZeroShowsTheGameScreenThrough) {
    gbBorderOn = true;
    const std::vector<u32> savedMap(systemColorMap32, systemColorMap32 + 0x10000);
    for (int i = 0; i < 0x10000; ++i)
        systemColorMap32[i] = static_cast<u32>(i); // identity map, restored below
    gbSgbBorderBgColor = 0x0123;
    gbPalette[64 + 16 + 1] = 0x0456;
    gbSgbBorderChar[1 * 32] = 0x80; // tile 1 row 0: colour 1 at the leftmost pixel
    for (const int origin : {0, 48}) {
        gbSgbDrawBorderTile(origin, 40, 1, 1 << 2);
        EXPECT_EQ(pixel(origin, 40), 0x0456u);
        EXPECT_EQ(pixel(origin + 1, 40), origin == 48 ? 0xEEEEEEEEu : 0x0123u);
    }
    // Horizontal flip moves the coloured pixel to the right edge.
    gbSgbDrawBorderTile(8, 0, 1, 1 << 2 | 0x40);
    EXPECT_EQ(pixel(15, 0), 0x0456u);
    std::copy(savedMap.begin(), savedMap.end(), systemColorMap32);
}

TEST_F(SgbTest, StateBlockRoundTripsAndTamesHostileValues) {
    std::vector<u8> image(40000);
    u8 *cursor = image.data();
    gbSgbATF[7] = 2;
    gbSgbSaveGame(cursor);
    ASSERT_EQ(cursor - image.data(), 31042);
    image[20] = 0xFB; // packet number (offset 20) = -5
    image[21] = image[22] = image[23] = 0xFF;
    image[31042 - 16200 - 360 + 3] = 0xFF; // an attribute cell
    gbSgbATF[7] = 0;
    StateReader reader(image.data(), 31042);
    gbSgbReadGame(reader);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(gbSgbATF[7], 2);
    EXPECT_EQ(gbSgbATF[3], 3);
    EXPECT_EQ(gbSgbPacketNumber, 0);
    EXPECT_EQ(gbSgbPacketState, 0);
}

} // namespace

namespace {

TEST_F(SgbTest, CgbGameWithABorderRestartsInCgbModeKeepingIt) {
    gbTest::Header h;
    h.cgb = 0x80;
    h.sgb = 0x03;
    h.licensee = 0x33;
    g_pix = savedPix; // the load owns the frame buffer
    loadHeader(h, 0x8000, 0);
    savedPix = g_pix;
    g_pix = frame.data();
    gbSgbInit();
    gbCgbMode = gbSgbMode = true;
    gbBorderAutomatic = true;
    command({0x13 << 3 | 1, 0});
    EXPECT_FALSE(gbSgbBorderCaptured);
    // The picture transfer's palette words (screen bytes 2048-2175) become border colours 64-127; tile
    // data and map are filled so that every word differs from what a reset leaves there.
    register_LCDC = 0x91;
    for (int a = 0x8000; a < 0x9000; ++a)
        gbMemoryMap[a >> 12][a & 0xFFF] = static_cast<u8>((a * 7) ^ 0xA5);
    for (int row = 0; row < 13; ++row)
        for (int column = 0; column < 20; ++column) {
            const int entry = 0x9800 + row * 32 + column;
            gbMemoryMap[entry >> 12][entry & 0xFFF] = static_cast<u8>(row * 20 + column);
        }
    gbSgbRenderScreenToBuffer();
    u16 transferred[64];
    for (int i = 0; i < 64; ++i)
        transferred[i] =
            static_cast<u16>(gbSgbScreenBuffer[2048 + 2 * i] | gbSgbScreenBuffer[2049 + 2 * i] << 8);
    command({0x14 << 3 | 1});
    EXPECT_TRUE(gbSgbBorderCaptured);
    EXPECT_FALSE(gbSgbMode);
    EXPECT_TRUE(gbCgbMode);
    EXPECT_TRUE(gbBorderShown);
    EXPECT_TRUE(std::equal(transferred, transferred + 64, gbPalette + 64))
        << "the restart keeps the border's colours";
}

TEST_F(SgbTest, JoypadReadInsideAPacketAbandonsIt) {
    // A game reading P1 between the bits of a PAL01 packet: the rest of the bits start no command.
    gbSgbDoBitTransfer(0x00);
    gbSgbDoBitTransfer(0x30);
    for (int bit = 0; bit < 8; ++bit) {
        gbSgbDoBitTransfer(bit == 0 ? 0x10 : 0x20);
        gbSgbDoBitTransfer(0x30);
    }
    ASSERT_EQ(gbSgbPacketState, 2);
    gbReadIoRegister(0xFF00);
    EXPECT_EQ(gbSgbPacketState, 0);
    for (int i = 0; i < 15 * 8 + 1; ++i) {
        gbSgbDoBitTransfer(0x10);
        gbSgbDoBitTransfer(0x30);
    }
    EXPECT_EQ(gbPalette[1], 0x56B5) << "no palette packet ran";
}

} // namespace
