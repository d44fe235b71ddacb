// Save states through the libretro entry points: a state saved at frame 100 and loaded again replays
// frames 100-400 exactly, picture for picture, and ends in the same state.
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"

namespace {

struct Replay {
    std::vector<uint64_t> hashes;
    std::vector<uint8_t> finalState;
};

Replay runFrames(headless::Frontend &fe, unsigned frames) {
    Replay r;
    for (unsigned i = 0; i < frames; ++i) {
        fe.runFrame();
        r.hashes.push_back(fe.lastFrame().hash());
    }
    EXPECT_TRUE(fe.saveState(r.finalState));
    return r;
}

TEST(SystemStates, ReplayAfterLoadIsFrameExact) {
    const std::string roms[] = {std::string(TOVRIK_FIXTURE_DIR) + "/bench_idle.gba",
                                std::string(TOVRIK_FIXTURE_DIR) + "/bench_busy.gba",
                                std::string(TOVRIK_TESTROM_DIR) + "/ladystarbreeze-gba-tests/dma-test/dma-test.gba"};
    for (const std::string &rom : roms) {
        const std::string &path = rom;
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        headless::Frontend fe(headless::linkedCoreApi(), config);
        fe.start();
        std::string error;
        ASSERT_TRUE(fe.loadContent(path, error)) << rom << ": " << error;
        for (int i = 0; i < 100; ++i)
            fe.runFrame();
        std::vector<uint8_t> saved;
        ASSERT_TRUE(fe.saveState(saved)) << rom;
        const Replay first = runFrames(fe, 300);
        ASSERT_TRUE(fe.loadState(saved)) << rom;
        const Replay again = runFrames(fe, 300);
        EXPECT_EQ(first.hashes, again.hashes) << rom;
        EXPECT_TRUE(first.finalState == again.finalState) << rom << ": the state after the replay differs";
    }
}

} // namespace
