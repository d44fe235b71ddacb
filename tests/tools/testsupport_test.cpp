// The test-support library: picture comparisons at each precision, PNG reading, and the blargg result
// readers.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/gb/gb.h"
#include "core/system.h"
#include "headless/headless.h"
#include "testsupport/blargg.h"
#include "testsupport/picture.h"

namespace {

using testsupport::Compare;

TEST(TestSupportPicture, ChannelsCompareAtTheRequestedPrecision) {
    struct Case {
        uint8_t a, b;
        unsigned channel;
        Compare how;
        bool same;
    };
    const Case cases[] = {
        // RGB565 keeps the top five bits of red and blue and six of green.
        {0xF8, 0xFF, 0, Compare::kRgb565, true},
        {0x04, 0x00, 0, Compare::kRgb565, true},
        {0x04, 0x00, 1, Compare::kRgb565, false},
        {0x04, 0x00, 2, Compare::kRgb565, true},
        {0x08, 0x00, 2, Compare::kRgb565, false},
        // The core's DMG light grey (5-bit 21 widened to 0xAD, 6-bit 43 to 0xAE) is the suites' 0xAA...
        {0xAD, 0xAA, 0, Compare::kDmgShades, true},
        {0xAE, 0xAA, 1, Compare::kDmgShades, true},
        {0x52, 0x55, 2, Compare::kDmgShades, true},
        // ...but not its neighbour shades, which RGB565 alone would also tell apart.
        {0x7F, 0xAA, 0, Compare::kDmgShades, false},
        {0x2A, 0x55, 0, Compare::kDmgShades, false},
        {0xD4, 0xFF, 0, Compare::kDmgShades, false},
        // Thresholding: one bit per channel, split at 128.
        {0x00, 0x7F, 0, Compare::kThreshold, true},
        {0x7F, 0x80, 1, Compare::kThreshold, false},
        {0x80, 0xFF, 2, Compare::kThreshold, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(testsupport::sameChannel(c.a, c.b, c.channel, c.how), c.same)
            << int(c.a) << " vs " << int(c.b) << " channel " << c.channel << " mode " << int(c.how);
}

TEST(TestSupportPicture, CompareCountsChannelsAndNamesTheFirstPixel) {
    testsupport::Picture a{3, 2, std::vector<uint8_t>(18, 0x00)}, b = a;
    EXPECT_EQ(testsupport::compare(a, b, Compare::kRgb565).channels, 0u);
    b.rgb[(1 * 3 + 2) * 3 + 1] = 0xFF; // (2, 1) green
    b.rgb[(1 * 3 + 2) * 3 + 2] = 0xFF; // (2, 1) blue
    b.rgb[(1 * 3 + 0) * 3 + 0] = 0x07; // (0, 1) red, below what RGB565 keeps
    const testsupport::Difference d = testsupport::compare(a, b, Compare::kRgb565);
    EXPECT_FALSE(d.sizesDiffer);
    EXPECT_EQ(d.channels, 2u);
    EXPECT_EQ(d.firstX, 2u);
    EXPECT_EQ(d.firstY, 1u);

    // The same number of bytes in another shape is still another size.
    const testsupport::Picture tall{2, 3, std::vector<uint8_t>(18, 0x00)};
    EXPECT_TRUE(testsupport::compare(a, tall, Compare::kRgb565).sizesDiffer);
}

TEST(TestSupportPicture, APngReadsBackAsTheFrameItWasWrittenFrom) {
    headless::Frame frame;
    frame.width = 2;
    frame.height = 2;
    frame.bytesPerPixel = 2;
    frame.pitch = 4;
    frame.format = RETRO_PIXEL_FORMAT_RGB565;
    const uint16_t pixels[4] = {0xF800, 0x07E0, 0x001F, 0x8410};
    frame.pixels.resize(sizeof pixels);
    std::memcpy(frame.pixels.data(), pixels, sizeof pixels);

    const std::string path = "/tmp/tovrik-testsupport-" + std::to_string(getpid()) + ".png";
    std::string error;
    ASSERT_TRUE(headless::writePng(path, frame, error)) << error;
    testsupport::Picture read;
    ASSERT_TRUE(testsupport::readPng(path, read, error)) << error;
    std::remove(path.c_str());

    const testsupport::Picture expected = testsupport::framePicture(frame);
    EXPECT_EQ(read.width, 2u);
    EXPECT_EQ(read.height, 2u);
    EXPECT_EQ(read.rgb, expected.rgb);
    EXPECT_EQ(std::vector<uint8_t>(expected.rgb.begin(), expected.rgb.begin() + 6),
              (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00}));

    EXPECT_FALSE(testsupport::readPng(path, read, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

// The Game Boy memory pages the readers look at, pointed at buffers of the test's own.
class TestSupportBlargg : public ::testing::Test {
  protected:
    void SetUp() override {
        savedA = gbMemoryMap[0xA];
        savedD = gbMemoryMap[0xD];
        gbMemoryMap[0xA] = cartRam;
        gbMemoryMap[0xD] = workRam;
    }
    void TearDown() override {
        gbMemoryMap[0xA] = savedA;
        gbMemoryMap[0xD] = savedD;
    }
    u8 cartRam[0x1000] = {};
    u8 workRam[0x1000] = {};
    u8 *savedA = nullptr, *savedD = nullptr;
};

TEST_F(TestSupportBlargg, TheCartridgeRamResultNeedsTheSignatureAndAFinishedCode) {
    const u8 signature[3] = {0xDE, 0xB0, 0x61};
    std::memcpy(cartRam + 1, signature, 3);
    std::memcpy(cartRam + 4, "03:01 failed", 13);
    cartRam[0] = 0x80; // still running
    EXPECT_FALSE(testsupport::blargg::ramResult().reported);
    cartRam[0] = 0x03;
    const testsupport::blargg::RamResult r = testsupport::blargg::ramResult();
    EXPECT_TRUE(r.reported);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.text, "03:01 failed");
    cartRam[2] = 0x00; // a code with no signature is whatever the RAM held at power-on
    EXPECT_FALSE(testsupport::blargg::ramResult().reported);
    gbMemoryMap[0xA] = nullptr; // RAM not enabled
    EXPECT_FALSE(testsupport::blargg::ramResult().reported);
}

TEST_F(TestSupportBlargg, TheTextPointerGoesBackOnlyNearTheEndOfCartridgeRam) {
    const struct {
        u8 low, high;
        u8 lowAfter, highAfter;
    } cases[] = {{0x10, 0xBD, 0x10, 0xBD},
                 {0x00, 0xBE, 0x04, 0xA0},
                 {0xFF, 0xBF, 0x04, 0xA0},
                 {0x00, 0xC0, 0x00, 0xC0}};
    for (const auto &c : cases) {
        workRam[0x883] = c.low;
        workRam[0x884] = c.high;
        testsupport::blargg::rewindOverflowingText();
        EXPECT_EQ(workRam[0x883], c.lowAfter) << std::hex << int(c.high) << int(c.low);
        EXPECT_EQ(workRam[0x884], c.highAfter) << std::hex << int(c.high) << int(c.low);
    }
}

TEST_F(TestSupportBlargg, SerialTextIsTheSbByteOfEachTransferStart) {
    {
        const testsupport::blargg::SerialCapture capture;
        ASSERT_NE(g_tovrik_script_mem_write, nullptr);
        for (char ch : std::string("Passed")) {
            g_tovrik_script_mem_write(0xFF01, 1, uint8_t(ch));
            g_tovrik_script_mem_write(0xFF02, 1, 0x80); // external clock: no transfer of the console's own
            g_tovrik_script_mem_write(0xFF02, 1, 0x81);
        }
        EXPECT_EQ(testsupport::blargg::serialText(), "Passed");
        EXPECT_TRUE(testsupport::blargg::serialFinished());
        EXPECT_FALSE(testsupport::blargg::serialFinished("Passed all tests"));
    }
    EXPECT_EQ(g_tovrik_script_mem_write, nullptr);
    EXPECT_EQ(g_tovrik_script_has_write_hooks, 0);
    const testsupport::blargg::SerialCapture next;
    EXPECT_EQ(testsupport::blargg::serialText(), "") << "a new capture starts with no text";
}

} // namespace
