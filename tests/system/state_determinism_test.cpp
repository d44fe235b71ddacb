// Save states through the libretro entry points: a state saved at frame 100 and loaded again replays
// frames 100-400 exactly, picture for picture, and ends in the same state; and a GBA game loaded after
// another, with or without retro_deinit/retro_init between them, runs as it does in a fresh process.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// The picture and the state image after each of `frames` frames of `rom` in a process that never ran
// anything else.
bool freshProcessRun(const std::string &rom, unsigned frames, std::vector<uint64_t> &hashes,
                     std::vector<std::vector<uint8_t>> &states, std::string &error) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/tovrik-gbafresh-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    const fs::path scratch = pattern;
    // A state named for frame K is written before that frame runs: the one after frame i is K = i + 1.
    std::string command = std::string(TOVRIK_HEADLESS_PATH) + " --core " + TOVRIK_CORE_PATH + " --rom " +
                          rom + " --system-dir /nonexistent-tovrik-system-dir --hashes --frames " +
                          std::to_string(frames + 1);
    for (unsigned i = 0; i < frames; ++i)
        command += " --save-state " + std::to_string(i + 1) + ":" + (scratch / std::to_string(i)).string();
    std::string output;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        if (pclose(pipe) != 0) error = "the fresh process failed: " + output;
    } else {
        error = "cannot start " + command;
    }
    for (unsigned i = 0; i < frames && error.empty(); ++i) {
        const std::string key = "frame " + std::to_string(i) + " ";
        const size_t at = output.find(key);
        if (at == std::string::npos) error = "no hash of frame " + std::to_string(i) + " in: " + output;
        hashes.push_back(std::strtoull(output.c_str() + at + key.size(), nullptr, 16));
        states.emplace_back();
        headless::readFile((scratch / std::to_string(i)).string(), states.back());
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return error.empty();
}

// A game whose interrupts go through the BIOS handler (so the machine notes the IRQ stack at its entry)
// and a game without interrupts: what the first leaves behind must not show in the second's frames or
// state images.
TEST(SystemStates, AGbaGameAfterAnotherRunsAsInAFreshProcess) {
    const std::string first = std::string(TOVRIK_FIXTURE_DIR) + "/hblank_wake.gba";
    const std::string second = std::string(TOVRIK_FIXTURE_DIR) + "/replay_lz_stream.gba";
    constexpr unsigned kFirstFrames = 30, kSecondFrames = 30;
    std::vector<uint64_t> freshHashes;
    std::vector<std::vector<uint8_t>> freshStates;
    std::string error;
    ASSERT_TRUE(freshProcessRun(second, kSecondFrames, freshHashes, freshStates, error)) << error;
    for (const bool reinit : {false, true}) {
        SCOPED_TRACE(reinit ? "across retro_deinit" : "in one session");
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        auto fe = std::make_unique<headless::Frontend>(headless::linkedCoreApi(), config);
        fe->start();
        ASSERT_TRUE(fe->loadContent(first, error)) << error;
        for (unsigned n = 0; n < kFirstFrames; ++n)
            fe->runFrame();
        if (reinit) {
            fe.reset();
            fe = std::make_unique<headless::Frontend>(headless::linkedCoreApi(), config);
            fe->start();
        } else {
            fe->api().unload_game();
        }
        ASSERT_TRUE(fe->loadContent(second, error)) << error;
        for (unsigned i = 0; i < kSecondFrames; ++i) {
            fe->runFrame();
            std::vector<uint8_t> state;
            ASSERT_TRUE(fe->saveState(state));
            ASSERT_EQ(fe->lastFrame().hash(), freshHashes[i]) << "frame " << i;
            ASSERT_EQ(state.size(), freshStates[i].size()) << "frame " << i;
            size_t at = 0;
            while (at < state.size() && state[at] == freshStates[i][at])
                ++at;
            ASSERT_EQ(at, state.size()) << "the state after frame " << i << " differs first at byte " << at;
        }
    }
}

} // namespace
