// Game Boy start-up as a game sees it: a hand-made cartridge (fixtures/gb/post_boot.s) records its registers
// and a few I/O registers at 0x0100, then counts VBlank interrupts in its main loop. It runs once from the
// post-boot state of each console and once after a hand-made boot ROM that sets registers of its own.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include "core/gb/gb.h"
#include "core/gb/memory.h"
#include "headless/linked_core.h"

namespace {

namespace fs = std::filesystem;

struct Seen {
    u16 sp, af, bc, de, hl;
    u8 lcdc, ly, bgp, irqFlags;
};

// What the cartridge stored at 0xC000.
Seen seenAtStart() {
    const u8 *w = gbMemoryMap[0xC];
    auto pair = [w](int at) { return u16(w[at] | (w[at + 1] << 8)); };
    return {pair(0), pair(2), pair(4), pair(6), pair(8), w[10], w[11], w[12], w[13]};
}

u8 vblankCount() {
    return gbMemoryMap[0xC][0x10];
}

struct StartCase {
    const char *hardware; // tovrik_gbHardware
    const char *bootRom;  // fixture copied into the system folder, or nullptr
    Seen seen;
};

void PrintTo(const StartCase &c, std::ostream *os) {
    *os << c.hardware << (c.bootRom ? " with boot ROM" : "");
}

class GbBoot : public ::testing::TestWithParam<StartCase> {
  protected:
    void SetUp() override {
        systemDir_ = fs::temp_directory_path() / ("tovrik-gb-boot-" + std::to_string(getpid()));
        fs::create_directories(systemDir_);
    }
    void TearDown() override { fs::remove_all(systemDir_); }
    fs::path systemDir_;
};

TEST_P(GbBoot, CartridgeStartsFromThePostBootStateAndRunsItsMainLoop) {
    const StartCase c = GetParam();
    const std::string fixtures = TOVRIK_FIXTURE_DIR;
    if (c.bootRom)
        fs::copy_file(fixtures + "/" + c.bootRom,
                      systemDir_ / (std::string(c.hardware) == "gbc" ? "gbc_bios.bin" : "gb_bios.bin"));
    headless::FrontendConfig config;
    config.systemDirectory = systemDir_.string();
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.start();
    fe.setOption("tovrik_gbHardware", c.hardware);
    fe.setOption("tovrik_usebios", "enabled");
    std::string error;
    ASSERT_TRUE(fe.loadContent(fixtures + "/post_boot.gb", error)) << error;
    EXPECT_EQ(inBios, c.bootRom != nullptr);

    fe.runFrame();
    const Seen s = seenAtStart();
    EXPECT_EQ(s.sp, c.seen.sp);
    EXPECT_EQ(s.af, c.seen.af);
    EXPECT_EQ(s.bc, c.seen.bc);
    EXPECT_EQ(s.de, c.seen.de);
    EXPECT_EQ(s.hl, c.seen.hl);
    EXPECT_EQ(s.lcdc, c.seen.lcdc);
    EXPECT_EQ(s.ly, c.seen.ly);
    EXPECT_EQ(s.bgp, c.seen.bgp);
    EXPECT_EQ(s.irqFlags, c.seen.irqFlags);
    // The boot ROM has unmapped itself: the cartridge's own first bytes show at 0x0000.
    EXPECT_FALSE(inBios);
    EXPECT_EQ(gbMemoryMap[0], gbRom);

    // One VBlank interrupt a frame wakes the main loop.
    const u8 before = vblankCount();
    for (int i = 0; i < 30; ++i)
        fe.runFrame();
    EXPECT_EQ(u8(vblankCount() - before), 30);
}

INSTANTIATE_TEST_SUITE_P(
    , GbBoot,
    ::testing::Values(
        StartCase{"gb", nullptr, {0xFFFE, 0x01B0, 0x0013, 0x00D8, 0x014D, 0x91, 0x00, 0xFC, 0xE1}},
        StartCase{"gbc", nullptr, {0xFFFE, 0x1180, 0x0000, 0xFF56, 0x000D, 0x91, 0x90, 0xFC, 0xE1}},
        // The boot ROMs leave A = 0x01 (DMG) or 0x11 (CGB) with only Z set; the CGB one copies the first
        // title letter, which it reads from the cartridge header, into D.
        StartCase{"gb", "boot_dmg.bin", {0xDFF0, 0x0180, 0xB007, 0xCAFE, 0xF00D, 0x91, 0x00, 0xE4, 0xE1}},
        StartCase{"gbc", "boot_cgb.bin", {0xDFF0, 0x1180, 0xB007, 0x54FE, 0xF00D, 0x91, 0x00, 0xE4, 0xE1}}),
    [](const auto &info) {
        return std::string(info.param.hardware) + (info.param.bootRom ? "_boot_rom" : "_post_boot");
    });

} // namespace
