// Game Boy states taken where the LCD holds something the registers no longer show: a pixel transfer
// lengthened by a fine scroll that has changed since, lines already sent out of a frame the game then
// changed, and a switched-off screen that faded to white before the LCD came back on. Each load continues
// the run that wrote the state, picture and state alike, whatever the frontend showed before the load.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "core/gb/gb.h"
#include "core/gb/machine_internal.h"
#include "core/system_hooks.h"
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"

extern SystemHooks *core;

namespace {

// Text on a steady screen, redrawn the same each frame.
const char *const kRom = "blargg-gb-tests/cpu_instrs/individual/01-special.gb";

struct Frame {
    uint64_t picture;
    std::vector<uint8_t> state;
    bool operator==(const Frame &) const = default;
};

class GbStateLine : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        const std::string path = shared_files::testRom(kRom);
        if (const std::string why = shared_files::whyMissing(path); !why.empty()) {
            if (shared_files::expected()) ADD_FAILURE() << why;
            GTEST_SKIP() << why;
        }
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        fe_ = std::make_unique<headless::Frontend>(headless::linkedCoreApi(), config);
        fe_->setOption("tovrik_gbHardware", GetParam());
        fe_->start();
        std::string error;
        ASSERT_TRUE(fe_->loadContent(path, error)) << error;
        for (int i = 0; i < 60; ++i)
            fe_->runFrame();
    }
    // Ticks until the LCD is on at line `ly` in (immediate) mode `mode`.
    static bool runTo(int ly, int mode) {
        for (int guard = 0; guard < 100000; ++guard) {
            if ((register_LCDC & 0x80) && register_LY == ly && gbLcdMode == mode) return true;
            core->emulate(1);
        }
        return false;
    }
    std::vector<uint8_t> save() {
        std::vector<uint8_t> state;
        EXPECT_TRUE(fe_->saveState(state));
        return state;
    }
    std::vector<Frame> frames(int count) {
        std::vector<Frame> out;
        for (int i = 0; i < count; ++i) {
            fe_->runFrame();
            out.push_back({fe_->lastFrame().hash(), save()});
        }
        return out;
    }
    // The run from `state` as the run that wrote it went on, then loaded after a few other frames.
    void expectLoadContinues(const std::vector<uint8_t> &state, const std::vector<Frame> &original) {
        for (int i = 0; i < 4; ++i)
            fe_->runFrame();
        ASSERT_TRUE(fe_->loadState(state));
        const std::vector<Frame> replay = frames(int(original.size()));
        for (size_t i = 0; i < original.size(); ++i) {
            EXPECT_EQ(replay[i].picture, original[i].picture)
                << "picture of frame " << i << " after the load";
            EXPECT_TRUE(replay[i].state == original[i].state) << "state after frame " << i << " of the load";
        }
    }
    std::unique_ptr<headless::Frontend> fe_;
};

// The scan of line 10 sees SCX & 7 = 7, which lengthens the line's pixel transfer; SCX is 0 again before
// the state is taken in that transfer.
TEST_P(GbStateLine, ATransferLengthenedByAScrollSinceUndoneKeepsItsLength) {
    ASSERT_TRUE(runTo(10, 2));
    const u8 scx = register_SCX;
    gbWriteMemory(0xFF43, u8(scx | 7));
    ASSERT_TRUE(runTo(10, 3));
    ASSERT_GT(gbScxMode3Extra, 0);
    gbWriteMemory(0xFF43, scx);
    const std::vector<uint8_t> state = save();
    const std::vector<Frame> original = frames(3);
    expectLoadContinues(state, original);
}

// Lines 0-2 have gone out when the game inverts the background shades and scrolls: the picture the run
// presents keeps them as they were drawn, and so does the load's. On the monochrome models, whose shades show
// in the top lines of this screen.
class GbStateLineDmg : public GbStateLine {};

TEST_P(GbStateLineDmg, LinesSentBeforeTheStateKeepWhatTheyShowed) {
    ASSERT_TRUE(runTo(3, 2));
    gbWriteMemory(0xFF47, u8(~gbMemory[0xFF47]));
    gbWriteMemory(0xFF42, u8(register_SCY + 4));
    const std::vector<uint8_t> state = save();
    const std::vector<Frame> original = frames(3);
    expectLoadContinues(state, original);
}

// The LCD is switched off until the picture has faded to white, then on again; the state is taken before
// the LCD has drawn a line, so the next pictures are the white screen.
TEST_P(GbStateLine, AScreenFadedWhiteStaysWhiteAfterTheLoad) {
    ASSERT_TRUE(runTo(144, 1));
    const u8 lcdc = register_LCDC;
    gbWriteMemory(0xFF40, u8(lcdc & 0x7F));
    for (int guard = 0; guard < 100000 && gbWhiteScreen == 0; ++guard)
        core->emulate(1);
    ASSERT_NE(gbWhiteScreen, 0);
    gbWriteMemory(0xFF40, lcdc);
    const std::vector<uint8_t> state = save();
    const std::vector<Frame> original = frames(3);
    expectLoadContinues(state, original);
}

INSTANTIATE_TEST_SUITE_P(Hardware, GbStateLine, ::testing::Values("gb", "gbc", "sgb"));
INSTANTIATE_TEST_SUITE_P(Hardware, GbStateLineDmg, ::testing::Values("gb", "sgb"));

} // namespace
