// Display filters seen by a frontend: the corrected colour map in a test ROM's frame, and interframe
// blending of a ROM that alternates two pictures; Game Boy frames take the same paths.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "core/filters/filters.h"
#include "core/filters/interframe.h"
#include "shared_files.h"

namespace {

// The RGB565 pixels of frames first..last of a ROM run with the given options.
std::vector<std::vector<uint16_t>>
runFrames(const std::string &rom, unsigned first, unsigned last,
          const std::vector<std::pair<const char *, const char *>> &options) {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.start();
    for (const auto &[key, value] : options)
        fe.setOption(key, value);
    std::string error;
    EXPECT_TRUE(fe.loadContent(rom, error)) << error;
    std::vector<std::vector<uint16_t>> frames;
    for (unsigned i = 1; i <= last; ++i) {
        fe.runFrame();
        if (i < first) continue;
        const headless::Frame &f = fe.lastFrame();
        EXPECT_EQ(f.bytesPerPixel, 2u);
        std::vector<uint16_t> px(f.pixels.size() / 2);
        std::memcpy(px.data(), f.pixels.data(), px.size() * 2);
        frames.push_back(px);
    }
    fe.api().unload_game();
    fe.api().deinit();
    return frames;
}

uint16_t average565(uint16_t a, uint16_t b) {
    return uint16_t(((a >> 1) & 0x7BEF) + ((b >> 1) & 0x7BEF));
}

const std::vector<std::pair<const char *, const char *>> kFiltersOff = {
    {"tovrik_lcdfilter", "disabled"}, {"tovrik_interframeblending", "disabled"}};

TEST(SystemDisplayFilters, ColourCorrectionChangesEachPixelAsTheCorrectedMapSays) {
    const std::string rom = shared_files::testRom("jsmolka-gba-tests/ppu/stripes.gba");
    if (const std::string why = shared_files::whyMissing(rom); !why.empty()) GTEST_SKIP() << why;
    const auto plain = runFrames(rom, 30, 30, kFiltersOff);
    const auto corrected = runFrames(rom, 30, 30, {{"tovrik_lcdfilter", "enabled"}});
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(corrected.size(), 1u);
    ASSERT_EQ(plain[0].size(), corrected[0].size());

    size_t changed = 0;
    for (size_t i = 0; i < plain[0].size(); ++i) {
        uint16_t expected = plain[0][i];
        gbafilter_pal_565(&expected, 1); // the kernel the options left in place
        ASSERT_EQ(corrected[0][i], expected) << "pixel " << i;
        changed += corrected[0][i] != plain[0][i];
    }
    EXPECT_GT(changed, 0u) << "the frame shows colours the panel changes";
}

TEST(SystemDisplayFilters, InterframeBlendingOfAlternatingFrames) {
    const std::string rom = std::string(TOVRIK_FIXTURE_DIR) + "/flicker.gba";
    const auto plain = runFrames(rom, 10, 17, kFiltersOff);
    ASSERT_EQ(plain.size(), 8u);
    // With both filters off the frontend sees the machine's colours as the plain map widens them.
    EXPECT_TRUE((plain[0][0] == 0xF800 && plain[1][0] == 0xFFFF) ||
                (plain[0][0] == 0xFFFF && plain[1][0] == 0xF800))
        << std::hex << plain[0][0] << " " << plain[1][0];
    for (size_t f = 1; f < plain.size(); ++f) {
        EXPECT_NE(plain[f][0], plain[f - 1][0]) << "the ROM alternates its picture";
        EXPECT_EQ(plain[f], std::vector<uint16_t>(plain[f].size(), plain[f][0])) << "one colour per frame";
    }

    // Smart blending: once the history holds both pictures, every pixel is the mix of the two frames.
    InterframeClear();
    const auto smart = runFrames(rom, 10, 17, {{"tovrik_interframeblending", "smart"}});
    ASSERT_EQ(smart.size(), plain.size());
    for (size_t f = 0; f < smart.size(); ++f) {
        const uint16_t previous = plain[f ^ 1][0]; // the other of the two pictures
        EXPECT_EQ(smart[f], std::vector<uint16_t>(smart[f].size(), average565(plain[f][0], previous)))
            << "frame " << f;
    }

    // Motion blur: each frame is the average of the new picture and the previous output.
    InterframeClear();
    const auto blur = runFrames(rom, 1, 17, {{"tovrik_interframeblending", "motion blur"}});
    const auto unblended = runFrames(rom, 1, 17, kFiltersOff);
    uint16_t history = 0;
    for (size_t f = 0; f < blur.size(); ++f) {
        history = average565(unblended[f][0], history);
        EXPECT_EQ(blur[f], std::vector<uint16_t>(blur[f].size(), history)) << "frame " << f;
    }
}

TEST(SystemDisplayFilters, GameBoyFramesTakeTheColourCorrectionAndTheBlending) {
    const std::string rom = shared_files::testRom("scribbltests/lycscx/lycscx.gb");
    if (const std::string why = shared_files::whyMissing(rom); !why.empty()) GTEST_SKIP() << why;
    const auto plain = runFrames(rom, 30, 30, kFiltersOff);
    const auto corrected = runFrames(rom, 30, 30, {{"tovrik_lcdfilter", "enabled"}});
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(corrected.size(), 1u);
    ASSERT_EQ(plain[0].size(), 160u * 144u);
    ASSERT_EQ(corrected[0].size(), plain[0].size());
    size_t changed = 0;
    for (size_t i = 0; i < plain[0].size(); ++i) {
        uint16_t expected = plain[0][i];
        gbcfilter_pal_565(&expected, 1); // a Game Boy picture goes through the Color panel
        ASSERT_EQ(corrected[0][i], expected) << "pixel " << i;
        changed += corrected[0][i] != plain[0][i];
    }
    EXPECT_GT(changed, 0u);

    // Motion blur once the program keeps the LCD on: each frame is the new picture averaged with the
    // previous output.
    InterframeClear();
    const auto blur = runFrames(rom, 20, 26, {{"tovrik_interframeblending", "motion blur"}});
    const auto unblended = runFrames(rom, 20, 26, kFiltersOff);
    ASSERT_EQ(blur.size(), 7u);
    ASSERT_EQ(unblended.size(), blur.size());
    size_t blended = 0;
    for (size_t f = 1; f < blur.size(); ++f)
        for (size_t i = 0; i < blur[f].size(); ++i) {
            ASSERT_EQ(blur[f][i], average565(unblended[f][i], blur[f - 1][i]))
                << "frame " << f << " pixel " << i;
            blended += blur[f][i] != unblended[f][i];
        }
    EXPECT_GT(blended, 0u);
}

} // namespace
