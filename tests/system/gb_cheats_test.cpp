// Game Boy cheats set through the libretro entry points on a running game. The fixture copies a ROM byte
// into work RAM in its main loop, and its VBlank handler copies a byte a GameShark code writes and then
// clears it, so both copies show per frame whether a code acts and that a cheat reset ends it.
#include <gtest/gtest.h>
#include <libretro.h>
#include <string>
#include <vector>
#include "core/gb/gb_image.h"
#include "headless/linked_core.h"

namespace {

std::vector<uint8_t> cheatTarget() {
    std::vector<uint8_t> rom = gbTest::image({.title = "CHEATTARGET"});
    const uint8_t vblank[] = {
        0xF5,             // push af
        0xFA, 0x00, 0xC2, // ld a,(0xC200)  written by the GameShark code at the dispatch
        0xEA, 0x00, 0xC3, // ld (0xC300),a
        0xAF,             // xor a
        0xEA, 0x00, 0xC2, // ld (0xC200),a
        0xF1,             // pop af
        0xD9,             // reti
    };
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // nop; jp 0x0150
    const uint8_t main[] = {
        0x31, 0xFE, 0xFF, // ld sp,0xFFFE
        0x3E, 0x01,       // ld a,1
        0xE0, 0xFF,       // ldh (IE),a     VBlank only
        0xFB,             // ei
        0xFA, 0x00, 0x02, // loop: ld a,(0x0200)  the byte a Game Genie code patches
        0xEA, 0x00, 0xC1, // ld (0xC100),a
        0x18, 0xF8,       // jr loop
    };
    std::copy(std::begin(vblank), std::end(vblank), rom.begin() + 0x40);
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(main), std::end(main), rom.begin() + 0x150);
    rom[0x200] = 0x11;
    gbTest::fixHeaderChecksum(rom);
    return rom;
}

struct CheatRun {
    const char *name;
    std::vector<const char *> codes;
    uint8_t romRead;  // what the game read at 0x0200
    uint8_t ramWrite; // what the GameShark code left at 0xC200 before the handler cleared it
};

TEST(GbSystemCheats, CodesSetOnARunningGameChangeItUntilTheReset) {
    // "992-00F" returns 0x99 at 0x0200; its compare form A0E stands for 0x11, the byte there, and 000
    // for 0xBA, which is not. "014200C2" writes 0x42 to 0xC200.
    const CheatRun runs[] = {
        {"Game Genie", {"992-00F"}, 0x99, 0x00},
        {"Game Genie, compare byte matches", {"992-00F-A0E"}, 0x99, 0x00},
        {"Game Genie, compare byte differs", {"992-00F-000"}, 0x11, 0x00},
        {"GameShark", {"014200C2"}, 0x11, 0x42},
        {"both in one text", {"014200C2+992-00F"}, 0x99, 0x42},
    };
    for (const CheatRun &run : runs) {
        SCOPED_TRACE(run.name);
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        headless::Frontend fe(headless::linkedCoreApi(), config);
        fe.start();
        ASSERT_TRUE(fe.loadContentData("cheat_target.gb", cheatTarget()));
        const auto *wram = static_cast<const uint8_t *>(fe.api().get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
        ASSERT_NE(wram, nullptr);
        for (int frame = 0; frame < 2; ++frame)
            fe.runFrame();
        EXPECT_EQ(wram[0x100], 0x11) << "before any code";

        fe.api().cheat_reset();
        for (unsigned k = 0; k < run.codes.size(); ++k)
            fe.api().cheat_set(k, true, run.codes[k]);
        for (int frame = 0; frame < 3; ++frame)
            fe.runFrame();
        EXPECT_EQ(wram[0x100], run.romRead);
        EXPECT_EQ(wram[0x300], run.ramWrite);

        fe.api().cheat_reset();
        for (int frame = 0; frame < 3; ++frame)
            fe.runFrame();
        EXPECT_EQ(wram[0x100], 0x11) << "after the reset";
        EXPECT_EQ(wram[0x300], 0x00) << "after the reset";
    }
}

} // namespace
