// Save states through the libretro entry points: a state saved at frame 100 and loaded again replays
// frames 100-400 exactly, picture for picture, and ends in the same state.
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"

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
    // Each program with the shared file it comes from.
    const std::pair<std::string, std::string> roms[] = {
        {shared_files::benchRom("idle"), shared_files::benchSource()},
        {shared_files::benchRom("busy"), shared_files::benchSource()},
        {shared_files::testRom("ladystarbreeze-gba-tests/dma-test/dma-test.gba"),
         shared_files::testRom("ladystarbreeze-gba-tests/dma-test/dma-test.gba")}};
    for (const auto &[rom, from] : roms) {
        if (const std::string why = shared_files::whyMissing(from); !why.empty()) GTEST_SKIP() << why;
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
