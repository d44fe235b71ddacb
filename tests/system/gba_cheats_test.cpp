// Cheats set through the libretro entry points on a running game: the fixture copies a cheat-written byte
// once per frame, so the copy shows whether the code was applied, per frame or at its master-code hook.
#include <gtest/gtest.h>
#include <libretro.h>
#include <string>
#include <vector>
#include "headless/linked_core.h"

namespace {

struct CheatRun {
    const char *name;
    std::vector<const char *> codes;
    uint8_t copied;
};

TEST(GbaSystemCheats, CodesSetOnARunningGameChangeItsMemoryUntilTheReset) {
    const CheatRun runs[] = {
        {"CodeBreaker byte write, once per frame", {"32000000 0042"}, 0x42},
        {"GameShark v3 byte fill (enciphered)", {"0A17BCE7 D50BE2A5"}, 0x42},
        {"master code on the copy", {"10000200 0000", "32000000 0042"}, 0x42},
        {"master code on code that never runs", {"10000300 0000", "32000000 0042"}, 0x00},
    };
    for (const CheatRun &run : runs) {
        SCOPED_TRACE(run.name);
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        headless::Frontend fe(headless::linkedCoreApi(), config);
        fe.start();
        std::string error;
        ASSERT_TRUE(fe.loadContent(std::string(TOVRIK_FIXTURE_DIR) + "/cheat_target.gba", error)) << error;
        const auto *ewram = static_cast<const uint8_t *>(fe.api().get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
        ASSERT_NE(ewram, nullptr);

        fe.api().cheat_reset();
        for (unsigned k = 0; k < run.codes.size(); ++k)
            fe.api().cheat_set(k, true, run.codes[k]);
        for (int frame = 0; frame < 3; ++frame)
            fe.runFrame();
        EXPECT_EQ(ewram[4], run.copied);

        fe.api().cheat_reset();
        for (int frame = 0; frame < 3; ++frame)
            fe.runFrame();
        EXPECT_EQ(ewram[4], 0);
    }
}

} // namespace
