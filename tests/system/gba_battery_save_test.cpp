// Battery saves across runs: what one run leaves in the save-RAM region, handed back by the frontend
// through the same region before the next run's first frame, is what the game reads on that run.
#include <gtest/gtest.h>
#include <libretro.h>
#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>
#include "headless/linked_core.h"
#include "shared_files.h"
#include "testsupport/gba_results.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bus.h"
#include "core/gba/gba.h"

namespace {

struct SaveCase {
    const char *rom;
    size_t size; // the save-RAM region the frontend must be offered right after loading
    unsigned frames;
};

void PrintTo(const SaveCase &c, std::ostream *os) {
    *os << c.rom;
}

class GbaSystemBatterySave : public ::testing::TestWithParam<SaveCase> {};

using testsupport::gba::cpuOnIdleLoop;

headless::FrontendConfig noBiosConfig() {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    return config;
}

TEST_P(GbaSystemBatterySave, SaveHandedBackBeforeTheFirstFrameIsWhatTheGameReads) {
    const SaveCase c = GetParam();
    const std::string path = shared_files::testRom(std::string("jsmolka-gba-tests/") + c.rom);
    if (const std::string why = shared_files::whyMissing(path); !why.empty()) GTEST_SKIP() << why;

    // First run: the ROM writes its patterns into the backup memory and stops on its idle loop.
    std::vector<uint8_t> saved;
    {
        headless::Frontend fe(headless::linkedCoreApi(), noBiosConfig());
        fe.start();
        std::string error;
        ASSERT_TRUE(fe.loadContent(path, error)) << error;
        fe.runUntil(cpuOnIdleLoop, c.frames);
        ASSERT_TRUE(cpuOnIdleLoop());
        ASSERT_EQ(fe.api().get_memory_size(RETRO_MEMORY_SAVE_RAM), c.size);
        const auto *data = static_cast<const uint8_t *>(fe.api().get_memory_data(RETRO_MEMORY_SAVE_RAM));
        ASSERT_NE(data, nullptr);
        saved.assign(data, data + c.size);
    }
    // The run must have left something other than erased memory, or the check below proves nothing
    // (the 64 KiB Flash ROM ends on an erase, so it has no case here).
    ASSERT_TRUE(std::any_of(saved.begin(), saved.end(), [](uint8_t b) { return b != 0xFF; }));

    // Second run: a fresh load, the save written back the way a frontend restores it, then frames.
    headless::Frontend fe(headless::linkedCoreApi(), noBiosConfig());
    fe.start();
    std::string error;
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    ASSERT_EQ(fe.api().get_memory_size(RETRO_MEMORY_SAVE_RAM), c.size);
    auto *data = static_cast<uint8_t *>(fe.api().get_memory_data(RETRO_MEMORY_SAVE_RAM));
    ASSERT_NE(data, nullptr);
    std::copy(saved.begin(), saved.end(), data);

    // The game's view of the backup window through the bus, before it has run: bank 0 after the reset.
    size_t mismatches = 0;
    for (u32 i = 0; i < 0x10000 && i < c.size; ++i)
        mismatches += CPUReadByte(0x0E000000 + i) != saved[i];
    EXPECT_EQ(mismatches, 0u);
    // The game keeps running on the restored memory.
    fe.runUntil(cpuOnIdleLoop, c.frames);
    EXPECT_TRUE(cpuOnIdleLoop());
}

INSTANTIATE_TEST_SUITE_P(, GbaSystemBatterySave,
                         ::testing::Values(SaveCase{"save/sram.gba", 0x8000, 10},
                                           SaveCase{"save/flash128.gba", 0x20000, 300}),
                         [](const auto &info) {
                             std::string name = info.param.rom;
                             name = name.substr(name.find('/') + 1);
                             return name.substr(0, name.find('.'));
                         });

} // namespace
