// Whole-machine checks: third-party Game Boy test ROMs run through the core linked into this binary with no
// boot ROM; their results are read from the serial text they print, from cartridge RAM or from the screen.
#include <gtest/gtest.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include "headless/linked_core.h"
#include "shared_files.h"
#include "core/gb/gb.h"
#include "core/sound/sound.h"
#include "testsupport/blargg.h"
#include "testsupport/picture.h"

namespace {

namespace blargg = testsupport::blargg;

// Every blargg ROM and expected picture in this file is looked up under one shared folder. For
// example, "halt_bug.gb" becomes shared_files::testRom("blargg-gb-tests/halt_bug.gb"). The screen
// test also uses this to reach "expected-screens/…" pictures.
std::string testRomPath(const std::string &relative) {
    return shared_files::testRom("blargg-gb-tests/" + relative);
}

// Why a test ROM cannot be run (empty when it can). A missing ROM set skips locally; in CI it must be there.
std::string romMissing(const std::string &path) {
    // whyMissing returns an empty string when the file can be used. Callers use the returned text
    // both as the skip reason and as the failure message.
    std::string why = shared_files::whyMissing(path);
    // When shared_files::expected() is true, ADD_FAILURE records a non-fatal failure. The caller's
    // GTEST_SKIP that follows then cannot turn the test into a skip: Google Test reports a test
    // with any recorded failure as failed.
    if (!why.empty() && shared_files::expected()) ADD_FAILURE() << why;
    // The reason is returned in both modes, so every caller skips the rest of its body whenever
    // the ROM is absent.
    return why;
}

// Each run in this file is built from this config. Only the system directory differs from the
// defaults.
headless::FrontendConfig noBootRomConfig() {
    headless::FrontendConfig config;
    // The system directory is pointed at a path that names no real folder. The core therefore
    // finds no boot ROM there, and the ROMs start without one, as the file's header states.
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    return config;
}

// A ROM's path as a test name: letters and digits, every other character an underscore.
std::string testName(std::string name) {
    // The cast to unsigned char matters because std::isalnum has undefined behaviour for negative
    // char values other than EOF. For example, "cpu_instrs/individual/03-op sp,hl.gb" becomes
    // "cpu_instrs_individual_03_op_sp_hl_gb", since '/', '-', ' ', ',' and '.' each turn into '_'.
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    // Google Test accepts only letters, digits and underscores in parameterised test names. Two
    // inputs that differ only in punctuation would map to the same name, so the suites append a
    // suffix where one ROM appears more than once.
    return name;
}

// The console is chosen through the core option, which the load reads: 0 the header's choice, 1 CGB, 3 DMG.
const char *const kHardwareOption[] = {"auto", "gbc", "sgb", "gb", "gba", "sgb2"};

// One serial-protocol case: the ROM's path under the blargg folder, the most frames it may run,
// and the text that marks success.
struct SerialCase {
    const char *rom;
    // This is an upper bound only. The run stops as soon as the serial output finishes, so a
    // larger value costs time only when the ROM hangs or never prints its ending.
    unsigned frames;
    // Some cases need "Passed all tests" rather than "Passed", because the combined ROMs print the
    // longer phrase. Which text counts is decided by blargg::serialFinished and serialPassed.
    const char *passText;
};

// Google Test finds this overload through argument-dependent lookup. Without it, failure messages
// would show the struct as raw bytes instead of the ROM path.
void PrintTo(const SerialCase &c, std::ostream *os) {
    *os << c.rom;
}

class GbSystemSerialRom : public ::testing::TestWithParam<SerialCase> {};

// Order of steps: check the ROM, open the serial capture, build and start the frontend, load, run
// until finished or out of frames, then judge the captured text.
TEST_P(GbSystemSerialRom, PrintsPassed) {
    // GetParam returns a reference to the stored parameter; the copy keeps the test's own values.
    // The string pointers inside still point at the literals in the instantiation list.
    const SerialCase c = GetParam();
    const std::string path = testRomPath(c.rom);
    // The if-with-initialiser keeps `why` scoped to the check. GTEST_SKIP returns from the test
    // body, so nothing below runs for a missing ROM.
    if (const std::string why = romMissing(path); !why.empty()) GTEST_SKIP() << why;
    // The capture object is created before the frontend and lives until the test returns. Its
    // lifetime therefore covers loading, every emulated frame and the final check of the serial
    // text.
    const blargg::SerialCapture capture;
    headless::Frontend fe(headless::linkedCoreApi(), noBootRomConfig());
    // start() runs before loadContent, the same order every test in this file uses.
    fe.start();
    std::string error;
    // ASSERT rather than EXPECT: with no content loaded, running frames and reading serial output
    // would test nothing. The loader's error text is shown instead.
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    // runUntil ends either when the predicate becomes true or when c.frames frames have run. A ROM
    // that never finishes is stopped at the limit rather than hanging the test.
    fe.runUntil([&] { return blargg::serialFinished(c.passText); }, c.frames);
    // The pass is judged separately from the stop condition, because the loop also ends when the
    // frame limit runs out. On failure, the whole serial text is printed so the ROM's own report
    // is visible.
    EXPECT_TRUE(blargg::serialPassed(c.passText)) << blargg::serialText();
}

// The empty first argument gives the instantiation no prefix, so names read
// GbSystemSerialRom.PrintsPassed/<rom name>. The lambda at the end builds each <rom name> from the
// path through testName.
INSTANTIATE_TEST_SUITE_P(
    , GbSystemSerialRom,
    ::testing::Values(SerialCase{"cpu_instrs/individual/01-special.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/02-interrupts.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/03-op sp,hl.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/04-op r,imm.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/05-op rp.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/06-ld r,r.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/07-jr,jp,call,ret,rst.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/08-misc instrs.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/09-op r,r.gb", 1200, "Passed"},
                      SerialCase{"cpu_instrs/individual/10-bit ops.gb", 1200, "Passed"},
                      SerialCase{"cpu_instrs/individual/11-op a,(hl).gb", 1500, "Passed"},
                      SerialCase{"cpu_instrs/cpu_instrs.gb", 4000, "Passed all tests"},
                      SerialCase{"instr_timing/instr_timing.gb", 300, "Passed"},
                      SerialCase{"mem_timing/mem_timing.gb", 600, "Passed all tests"},
                      SerialCase{"mem_timing/individual/01-read_timing.gb", 600, "Passed"},
                      SerialCase{"mem_timing/individual/02-write_timing.gb", 600, "Passed"},
                      SerialCase{"mem_timing/individual/03-modify_timing.gb", 600, "Passed"}),
    [](const auto &info) { return testName(info.param.rom); });

// The other protocol: a result code in cartridge RAM.
struct RamCase {
    // Path under the blargg folder, as in the serial cases.
    const char *rom;
    // Upper bound on frames before the result must have been reported. The combined sound ROMs get
    // 8000, the single ROMs mostly 2500.
    unsigned frames;
    int emulatorType; // index into kHardwareOption
    // The load turns click reduction on, which runs the GBA's flavour of the sound chip; these ROMs test
    // the console's own flavour, so the test turns it off again.
    bool consoleSoundChip = false;
};

void PrintTo(const RamCase &c, std::ostream *os) {
    *os << c.rom;
}

class GbSystemRamRom : public ::testing::TestWithParam<RamCase> {};

// Order of steps: start, choose the console through the option, load, optionally switch the sound
// chip back, run, then read the result from cartridge RAM.
TEST_P(GbSystemRamRom, ReportsResultZero) {
    const RamCase c = GetParam();
    const std::string path = testRomPath(c.rom);
    if (const std::string why = romMissing(path); !why.empty()) GTEST_SKIP() << why;
    headless::Frontend fe(headless::linkedCoreApi(), noBootRomConfig());
    fe.start();
    // This must come before loadContent, because the load reads the option. Setting it afterwards
    // would leave the console the load chose.
    fe.setOption("tovrik_gbHardware", kHardwareOption[c.emulatorType]);
    std::string error;
    // The same error string is reused for the load message, since nothing before it fills it.
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    // This has to follow loadContent. The load itself turns click reduction on, so turning it off
    // any earlier would be undone.
    if (c.consoleSoundChip) gbSoundSetDeclicking(false);
    // The condition reads cartridge RAM on each check. It becomes true once the ROM marks a result
    // as reported, or the run ends after c.frames frames.
    fe.runUntil([] { return blargg::ramResult().reported; }, c.frames);
    // The result is read once more after the run, so the assertions see the final state rather
    // than the state at the last check.
    const blargg::RamResult r = blargg::ramResult();
    // A ROM that ran out of frames has no meaningful code, so the test stops here instead of
    // comparing a stale value.
    ASSERT_TRUE(r.reported);
    // Zero is the pass code. Any other code fails, and the text the ROM left in cartridge RAM is
    // printed alongside it.
    EXPECT_EQ(r.code, 0) << r.text;
}

INSTANTIATE_TEST_SUITE_P(
    , GbSystemRamRom,
    ::testing::Values(RamCase{"mem_timing-2/mem_timing.gb", 600, 0},
                      RamCase{"mem_timing-2/rom_singles/01-read_timing.gb", 2500, 0},
                      RamCase{"mem_timing-2/rom_singles/02-write_timing.gb", 2500, 0},
                      RamCase{"mem_timing-2/rom_singles/03-modify_timing.gb", 2500, 0},
                      RamCase{"dmg_sound/rom_singles/01-registers.gb", 2500, 0},
                      RamCase{"dmg_sound/rom_singles/02-len ctr.gb", 2500, 0},
                      RamCase{"dmg_sound/rom_singles/03-trigger.gb", 2500, 0},
                      RamCase{"dmg_sound/rom_singles/04-sweep.gb", 2500, 0},
                      RamCase{"dmg_sound/rom_singles/05-sweep details.gb", 2500, 0},
                      RamCase{"dmg_sound/rom_singles/06-overflow on trigger.gb", 2500, 0},
                      RamCase{"dmg_sound/rom_singles/07-len sweep period sync.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/01-registers.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/02-len ctr.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/03-trigger.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/04-sweep.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/05-sweep details.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/06-overflow on trigger.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/07-len sweep period sync.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/08-len ctr during power.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/10-wave trigger while on.gb", 2500, 0},
                      RamCase{"cgb_sound/rom_singles/11-regs after power.gb", 2500, 0},
                      RamCase{"dmg_sound/rom_singles/08-len ctr during power.gb", 2500, 3, true},
                      RamCase{"dmg_sound/rom_singles/09-wave read while on.gb", 2500, 3, true},
                      RamCase{"dmg_sound/rom_singles/10-wave trigger while on.gb", 2500, 3, true},
                      RamCase{"dmg_sound/rom_singles/11-regs after power.gb", 2500, 3, true},
                      RamCase{"dmg_sound/rom_singles/12-wave write while on.gb", 2500, 3, true},
                      RamCase{"cgb_sound/rom_singles/09-wave read while on.gb", 2500, 0, true},
                      RamCase{"cgb_sound/rom_singles/12-wave.gb", 2500, 0, true},
                      RamCase{"dmg_sound/dmg_sound.gb", 8000, 3, true},
                      RamCase{"cgb_sound/cgb_sound.gb", 8000, 0, true},
                      // The OAM bug is a DMG fault; the header's CGB flag would choose a CGB, which has none.
                      // 7-timing_effect has a test of its own below.
                      RamCase{"oam_bug/oam_bug.gb", 2500, 3},
                      RamCase{"oam_bug/rom_singles/1-lcd_sync.gb", 2500, 3},
                      RamCase{"oam_bug/rom_singles/2-causes.gb", 2500, 3},
                      RamCase{"oam_bug/rom_singles/3-non_causes.gb", 2500, 3},
                      RamCase{"oam_bug/rom_singles/4-scanline_timing.gb", 2500, 3},
                      RamCase{"oam_bug/rom_singles/5-timing_bug.gb", 2500, 3},
                      RamCase{"oam_bug/rom_singles/6-timing_no_bug.gb", 2500, 3},
                      RamCase{"oam_bug/rom_singles/8-instr_effect.gb", 2500, 3}),
    [](const auto &info) {
        // Cases that switch the sound chip back get a visible suffix. For example,
        // "dmg_sound/dmg_sound.gb" with consoleSoundChip set becomes
        // "dmg_sound_dmg_sound_gb_console_chip".
        return testName(std::string(info.param.rom) + (info.param.consoleSoundChip ? "_console_chip" : ""));
    });

// oam_bug 7-timing_effect prints more text than its cartridge RAM holds; the run keeps moving its text
// pointer back so that the text does not overwrite the test's code.
TEST(GbSystemRamRomOwnOutput, OamBugTimingEffectPassesOnDmg) {
    // The OAM bug exists only on the original Game Boy, so the hardware is fixed to "gb" below
    // rather than taken from a table.
    const std::string path = testRomPath("oam_bug/rom_singles/7-timing_effect.gb");
    if (const std::string why = romMissing(path); !why.empty()) GTEST_SKIP() << why;
    headless::Frontend fe(headless::linkedCoreApi(), noBootRomConfig());
    fe.start();
    fe.setOption("tovrik_gbHardware", "gb");
    std::string error;
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    // Same 2500-frame limit as the other oam_bug single ROMs, but with a condition that also has a
    // side effect.
    fe.runUntil(
        [] {
            // The rewind runs before every result check, so the text pointer is pulled back
            // repeatedly during the run. This keeps the growing output inside cartridge RAM until
            // the ROM reports.
            blargg::rewindOverflowingText();
            return blargg::ramResult().reported;
        },
        2500);
    // The final state is read after the loop, for the same reasons as in GbSystemRamRom.
    const blargg::RamResult r = blargg::ramResult();
    ASSERT_TRUE(r.reported);
    EXPECT_EQ(r.code, 0) << r.text;
}

// ROMs whose header declares no cartridge RAM report only on screen: the frame is compared with the picture
// their suite ships, both thresholded at 128 per channel (the pictures hold a few near-white pixels, and the
// CGB ones the console's own shades).
struct ScreenCase {
    // Path of the ROM under the blargg folder.
    const char *rom;
    // Resolved through testRomPath, so the full path is
    // blargg-gb-tests/expected-screens/<picture>.
    const char *picture; // below blargg-gb-tests/expected-screens
    // Exactly this many frames are run. There is no early stop, because the screen gives no signal
    // that the ROM has finished.
    unsigned frames;
    int emulatorType; // index into kHardwareOption
};

// The hardware is printed too, because the same ROM appears with more than one console. The path
// alone would not tell the failing case apart.
void PrintTo(const ScreenCase &c, std::ostream *os) {
    *os << c.rom << " on " << kHardwareOption[c.emulatorType];
}

class GbSystemScreenRom : public ::testing::TestWithParam<ScreenCase> {};

// Order of steps: check the ROM, read the reference picture, start, choose the console, load, run
// a fixed frame count, then compare one frame.
TEST_P(GbSystemScreenRom, ShowsTheReferencePicture) {
    const ScreenCase c = GetParam();
    const std::string path = testRomPath(c.rom);
    if (const std::string why = romMissing(path); !why.empty()) GTEST_SKIP() << why;
    std::string error;
    testsupport::Picture expected;
    // The reference picture is read before any emulation. A missing or unreadable PNG therefore
    // ends the test with the reader's error instead of an empty comparison.
    ASSERT_TRUE(
        testsupport::readPng(testRomPath(std::string("expected-screens/") + c.picture), expected, error))
        << error;
    headless::Frontend fe(headless::linkedCoreApi(), noBootRomConfig());
    fe.start();
    fe.setOption("tovrik_gbHardware", kHardwareOption[c.emulatorType]);
    // The option was set before this load, which reads it. `error` may still hold text from the
    // picture read only if that read failed, and then the test has already stopped.
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    // Unlike the other suites, this loop has no condition. The picture is taken after exactly
    // c.frames frames.
    for (unsigned i = 0; i < c.frames; ++i)
        fe.runFrame();
    // Only the last frame produced is converted and compared; earlier frames are not kept.
    const testsupport::Picture frame = testsupport::framePicture(fe.lastFrame());
    // Size mismatches stop the test first, because a channel count from pictures of different
    // sizes would not mean anything.
    ASSERT_EQ(frame.width, expected.width);
    ASSERT_EQ(frame.height, expected.height);
    // Both pictures are thresholded before comparing, so shade differences on the same side of the
    // threshold are ignored. Zero differing channels is the pass.
    EXPECT_EQ(testsupport::compare(frame, expected, testsupport::Compare::kThreshold).channels, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , GbSystemScreenRom,
    ::testing::Values(
        ScreenCase{"halt_bug.gb", "halt_bug-dmg-cgb.png", 300, 3},
        ScreenCase{"halt_bug.gb", "halt_bug-dmg-cgb.png", 300, 0},
        // Without double speed a DMG prints a failing checksum, as the real console does.
        ScreenCase{"interrupt_time/interrupt_time.gb", "interrupt_time/interrupt_time-cgb.png", 300, 1},
        ScreenCase{"interrupt_time/interrupt_time.gb", "interrupt_time/interrupt_time-dmg.png", 300, 3},
        // A CGB has no OAM bug, so the tests that expect it fail there as on the real console.
        ScreenCase{"oam_bug/oam_bug.gb", "oam_bug/oam_bug-cgb.png", 1500, 1}),
    [](const auto &info) {
        // The hardware value is appended because halt_bug.gb appears twice. Index 3 gives
        // "halt_bug_gb_gb" and index 0 gives "halt_bug_gb_auto", which keeps the names distinct.
        return testName(std::string(info.param.rom) + "_" + kHardwareOption[info.param.emulatorType]);
    });

// gbmicrotest: each ROM checks one register at one exact cycle after boot and leaves 0x01 (pass) or 0xFF
// (fail) in high RAM at 0xFF82. The suite was checked on the original Game Boy, so it runs on that hardware;
// high RAM starts out as 0xFF, so a run ends at the pass byte or after 30 frames. These 444 of the suite's
// 513 ROMs pass; the rest are listed as failing in the report that last changed this table, or are benches
// that report nothing.
const char *const kPassingMicrotests[] = {
    "div_inc_timing_a.gb",
    "div_inc_timing_b.gb",
    "dma_0x1000.gb",
    "dma_0x9000.gb",
    "dma_0xA000.gb",
    "dma_0xC000.gb",
    "dma_0xE000.gb",
    "dma_timing_a.gb",
    "halt_bug.gb",
    "halt_op_dupe.gb",
    "hblank_int_di_timing_a.gb",
    "hblank_int_di_timing_b.gb",
    "hblank_int_if_a.gb",
    "hblank_int_if_b.gb",
    "hblank_int_l0.gb",
    "hblank_int_l1.gb",
    "hblank_int_l2.gb",
    "hblank_int_scx0.gb",
    "hblank_int_scx0_if_a.gb",
    "hblank_int_scx0_if_b.gb",
    "hblank_int_scx0_if_c.gb",
    "hblank_int_scx0_if_d.gb",
    "hblank_int_scx1.gb",
    "hblank_int_scx1_if_a.gb",
    "hblank_int_scx1_if_b.gb",
    "hblank_int_scx1_if_c.gb",
    "hblank_int_scx1_if_d.gb",
    "hblank_int_scx1_nops_a.gb",
    "hblank_int_scx1_nops_b.gb",
    "hblank_int_scx2.gb",
    "hblank_int_scx2_if_a.gb",
    "hblank_int_scx2_if_b.gb",
    "hblank_int_scx2_if_c.gb",
    "hblank_int_scx2_if_d.gb",
    "hblank_int_scx2_nops_a.gb",
    "hblank_int_scx2_nops_b.gb",
    "hblank_int_scx3.gb",
    "hblank_int_scx3_if_a.gb",
    "hblank_int_scx3_if_b.gb",
    "hblank_int_scx3_if_c.gb",
    "hblank_int_scx3_if_d.gb",
    "hblank_int_scx3_nops_a.gb",
    "hblank_int_scx3_nops_b.gb",
    "hblank_int_scx4.gb",
    "hblank_int_scx4_if_a.gb",
    "hblank_int_scx4_if_b.gb",
    "hblank_int_scx4_if_c.gb",
    "hblank_int_scx4_if_d.gb",
    "hblank_int_scx4_nops_a.gb",
    "hblank_int_scx4_nops_b.gb",
    "hblank_int_scx5.gb",
    "hblank_int_scx5_if_a.gb",
    "hblank_int_scx5_if_b.gb",
    "hblank_int_scx5_if_c.gb",
    "hblank_int_scx5_if_d.gb",
    "hblank_int_scx5_nops_a.gb",
    "hblank_int_scx5_nops_b.gb",
    "hblank_int_scx6.gb",
    "hblank_int_scx6_if_a.gb",
    "hblank_int_scx6_if_b.gb",
    "hblank_int_scx6_if_c.gb",
    "hblank_int_scx6_if_d.gb",
    "hblank_int_scx6_nops_a.gb",
    "hblank_int_scx6_nops_b.gb",
    "hblank_int_scx7.gb",
    "hblank_int_scx7_if_a.gb",
    "hblank_int_scx7_if_b.gb",
    "hblank_int_scx7_if_c.gb",
    "hblank_int_scx7_if_d.gb",
    "hblank_int_scx7_nops_a.gb",
    "hblank_int_scx7_nops_b.gb",
    "hblank_scx2_if_a.gb",
    "hblank_scx3_if_a.gb",
    "hblank_scx3_if_b.gb",
    "hblank_scx3_if_c.gb",
    "hblank_scx3_if_d.gb",
    "hblank_scx3_int_a.gb",
    "hblank_scx3_int_b.gb",
    "int_hblank_halt_bug_a.gb",
    "int_hblank_halt_bug_b.gb",
    "int_hblank_halt_scx1.gb",
    "int_hblank_halt_scx2.gb",
    "int_hblank_halt_scx5.gb",
    "int_hblank_halt_scx6.gb",
    "int_hblank_incs_scx0.gb",
    "int_hblank_incs_scx1.gb",
    "int_hblank_incs_scx2.gb",
    "int_hblank_incs_scx3.gb",
    "int_hblank_incs_scx4.gb",
    "int_hblank_incs_scx5.gb",
    "int_hblank_incs_scx6.gb",
    "int_hblank_incs_scx7.gb",
    "int_hblank_nops_scx0.gb",
    "int_hblank_nops_scx1.gb",
    "int_hblank_nops_scx2.gb",
    "int_hblank_nops_scx3.gb",
    "int_hblank_nops_scx4.gb",
    "int_hblank_nops_scx5.gb",
    "int_hblank_nops_scx6.gb",
    "int_hblank_nops_scx7.gb",
    "int_lyc_halt.gb",
    "int_lyc_incs.gb",
    "int_lyc_nops.gb",
    "int_oam_halt.gb",
    "int_oam_incs.gb",
    "int_oam_nops.gb",
    "int_timer_halt.gb",
    "int_timer_halt_div_a.gb",
    "int_timer_halt_div_b.gb",
    "int_timer_incs.gb",
    "int_timer_nops.gb",
    "int_timer_nops_div_a.gb",
    "int_timer_nops_div_b.gb",
    "int_vblank1_halt.gb",
    "int_vblank1_incs.gb",
    "int_vblank1_nops.gb",
    "int_vblank2_halt.gb",
    "int_vblank2_incs.gb",
    "int_vblank2_nops.gb",
    "is_if_set_during_ime0.gb",
    "lcdon_halt_to_vblank_int_a.gb",
    "lcdon_halt_to_vblank_int_b.gb",
    "lcdon_nops_to_vblank_int_a.gb",
    "lcdon_nops_to_vblank_int_b.gb",
    "lcdon_to_if_oam_a.gb",
    "lcdon_to_if_oam_b.gb",
    "lcdon_to_ly1_a.gb",
    "lcdon_to_ly1_b.gb",
    "lcdon_to_ly2_a.gb",
    "lcdon_to_ly2_b.gb",
    "lcdon_to_ly3_a.gb",
    "lcdon_to_ly3_b.gb",
    "lcdon_to_lyc1_int.gb",
    "lcdon_to_lyc2_int.gb",
    "lcdon_to_lyc3_int.gb",
    "lcdon_to_oam_int_l0.gb",
    "lcdon_to_oam_int_l1.gb",
    "lcdon_to_oam_int_l2.gb",
    "lcdon_to_oam_unlock_a.gb",
    "lcdon_to_oam_unlock_b.gb",
    "lcdon_to_oam_unlock_c.gb",
    "lcdon_to_oam_unlock_d.gb",
    "lcdon_to_stat0_a.gb",
    "lcdon_to_stat0_b.gb",
    "lcdon_to_stat0_c.gb",
    "lcdon_to_stat0_d.gb",
    "lcdon_to_stat1_a.gb",
    "lcdon_to_stat1_b.gb",
    "lcdon_to_stat1_c.gb",
    "lcdon_to_stat1_d.gb",
    "lcdon_to_stat1_e.gb",
    "lcdon_to_stat2_a.gb",
    "lcdon_to_stat2_b.gb",
    "lcdon_to_stat2_c.gb",
    "lcdon_to_stat2_d.gb",
    "lcdon_to_stat3_a.gb",
    "lcdon_to_stat3_b.gb",
    "lcdon_to_stat3_c.gb",
    "lcdon_to_stat3_d.gb",
    "line_144_oam_int_a.gb",
    "line_144_oam_int_b.gb",
    "line_144_oam_int_d.gb",
    "line_153_ly_a.gb",
    "line_153_ly_b.gb",
    "line_153_ly_c.gb",
    "line_153_ly_d.gb",
    "line_153_ly_e.gb",
    "line_153_ly_f.gb",
    "line_153_lyc0_int_inc_sled.gb",
    "line_153_lyc0_stat_timing_a.gb",
    "line_153_lyc0_stat_timing_b.gb",
    "line_153_lyc0_stat_timing_d.gb",
    "line_153_lyc0_stat_timing_e.gb",
    "line_153_lyc0_stat_timing_f.gb",
    "line_153_lyc0_stat_timing_g.gb",
    "line_153_lyc0_stat_timing_h.gb",
    "line_153_lyc0_stat_timing_i.gb",
    "line_153_lyc0_stat_timing_j.gb",
    "line_153_lyc0_stat_timing_k.gb",
    "line_153_lyc0_stat_timing_l.gb",
    "line_153_lyc0_stat_timing_m.gb",
    "line_153_lyc0_stat_timing_n.gb",
    "line_153_lyc153_stat_timing_a.gb",
    "line_153_lyc153_stat_timing_c.gb",
    "line_153_lyc153_stat_timing_d.gb",
    "line_153_lyc153_stat_timing_e.gb",
    "line_153_lyc153_stat_timing_f.gb",
    "line_153_lyc_a.gb",
    "line_153_lyc_c.gb",
    "line_153_lyc_int_a.gb",
    "line_65_ly.gb",
    "lyc1_int_halt_a.gb",
    "lyc1_int_halt_b.gb",
    "lyc1_int_if_edge_a.gb",
    "lyc1_int_if_edge_b.gb",
    "lyc1_int_if_edge_c.gb",
    "lyc1_int_if_edge_d.gb",
    "lyc1_int_nops_a.gb",
    "lyc1_int_nops_b.gb",
    "lyc1_write_timing_a.gb",
    "lyc1_write_timing_b.gb",
    "lyc1_write_timing_c.gb",
    "lyc1_write_timing_d.gb",
    "lyc2_int_halt_a.gb",
    "lyc2_int_halt_b.gb",
    "lyc_int_halt_a.gb",
    "lyc_int_halt_b.gb",
    "mbc1_ram_banks.gb",
    "oam_int_halt_a.gb",
    "oam_int_halt_b.gb",
    "oam_int_if_edge_a.gb",
    "oam_int_if_edge_b.gb",
    "oam_int_if_edge_c.gb",
    "oam_int_if_edge_d.gb",
    "oam_int_if_level_c.gb",
    "oam_int_if_level_d.gb",
    "oam_int_inc_sled.gb",
    "oam_int_nops_a.gb",
    "oam_int_nops_b.gb",
    "oam_read_l0_a.gb",
    "oam_read_l0_b.gb",
    "oam_read_l0_c.gb",
    "oam_read_l0_d.gb",
    "oam_read_l1_a.gb",
    "oam_read_l1_b.gb",
    "oam_read_l1_c.gb",
    "oam_read_l1_d.gb",
    "oam_read_l1_e.gb",
    "oam_read_l1_f.gb",
    "oam_write_l0_a.gb",
    "oam_write_l0_b.gb",
    "oam_write_l0_c.gb",
    "oam_write_l0_d.gb",
    "oam_write_l0_e.gb",
    "oam_write_l1_a.gb",
    "oam_write_l1_b.gb",
    "oam_write_l1_c.gb",
    "oam_write_l1_d.gb",
    "oam_write_l1_e.gb",
    "oam_write_l1_f.gb",
    "poweron_bgp_000.gb",
    "poweron_div_000.gb",
    "poweron_div_004.gb",
    "poweron_div_005.gb",
    "poweron_dma_000.gb",
    "poweron_if_000.gb",
    "poweron_joy_000.gb",
    "poweron_lcdc_000.gb",
    "poweron_ly_000.gb",
    "poweron_ly_119.gb",
    "poweron_ly_120.gb",
    "poweron_ly_233.gb",
    "poweron_ly_234.gb",
    "poweron_lyc_000.gb",
    "poweron_oam_006.gb",
    "poweron_oam_069.gb",
    "poweron_oam_120.gb",
    "poweron_oam_121.gb",
    "poweron_oam_183.gb",
    "poweron_oam_234.gb",
    "poweron_oam_235.gb",
    "poweron_obp0_000.gb",
    "poweron_obp1_000.gb",
    "poweron_sb_000.gb",
    "poweron_sc_000.gb",
    "poweron_scx_000.gb",
    "poweron_scy_000.gb",
    "poweron_stat_000.gb",
    "poweron_stat_005.gb",
    "poweron_stat_006.gb",
    "poweron_stat_007.gb",
    "poweron_stat_026.gb",
    "poweron_stat_027.gb",
    "poweron_stat_069.gb",
    "poweron_stat_070.gb",
    "poweron_stat_119.gb",
    "poweron_stat_120.gb",
    "poweron_stat_121.gb",
    "poweron_stat_140.gb",
    "poweron_stat_141.gb",
    "poweron_stat_183.gb",
    "poweron_stat_184.gb",
    "poweron_stat_234.gb",
    "poweron_stat_235.gb",
    "poweron_tac_000.gb",
    "poweron_tima_000.gb",
    "poweron_tma_000.gb",
    "poweron_vram_000.gb",
    "poweron_vram_025.gb",
    "poweron_vram_026.gb",
    "poweron_vram_069.gb",
    "poweron_vram_070.gb",
    "poweron_vram_139.gb",
    "poweron_vram_140.gb",
    "poweron_vram_183.gb",
    "poweron_vram_184.gb",
    "poweron_wx_000.gb",
    "poweron_wy_000.gb",
    "ppu_sprite0_scx0_a.gb",
    "ppu_sprite0_scx0_b.gb",
    "ppu_sprite0_scx1_a.gb",
    "ppu_sprite0_scx1_b.gb",
    "ppu_sprite0_scx2_a.gb",
    "ppu_sprite0_scx2_b.gb",
    "ppu_sprite0_scx3_a.gb",
    "ppu_sprite0_scx4_a.gb",
    "ppu_sprite0_scx4_b.gb",
    "ppu_sprite0_scx5_a.gb",
    "ppu_sprite0_scx5_b.gb",
    "ppu_sprite0_scx6_a.gb",
    "ppu_sprite0_scx6_b.gb",
    "ppu_sprite0_scx7_a.gb",
    "sprite4_0_a.gb",
    "sprite4_0_b.gb",
    "sprite4_1_a.gb",
    "sprite4_1_b.gb",
    "sprite4_2_a.gb",
    "sprite4_2_b.gb",
    "sprite4_3_a.gb",
    "sprite4_3_b.gb",
    "sprite4_4_a.gb",
    "sprite4_4_b.gb",
    "sprite4_5_a.gb",
    "sprite4_5_b.gb",
    "sprite4_6_a.gb",
    "sprite4_6_b.gb",
    "sprite4_7_a.gb",
    "sprite4_7_b.gb",
    "sprite_0_a.gb",
    "sprite_0_b.gb",
    "sprite_1_a.gb",
    "sprite_1_b.gb",
    "stat_write_glitch_l0_a.gb",
    "stat_write_glitch_l0_b.gb",
    "stat_write_glitch_l0_c.gb",
    "stat_write_glitch_l143_a.gb",
    "stat_write_glitch_l143_b.gb",
    "stat_write_glitch_l143_c.gb",
    "stat_write_glitch_l143_d.gb",
    "stat_write_glitch_l154_a.gb",
    "stat_write_glitch_l154_b.gb",
    "stat_write_glitch_l154_c.gb",
    "stat_write_glitch_l1_a.gb",
    "stat_write_glitch_l1_b.gb",
    "stat_write_glitch_l1_c.gb",
    "stat_write_glitch_l1_d.gb",
    "timer_div_phase_c.gb",
    "timer_div_phase_d.gb",
    "timer_tima_inc_256k_a.gb",
    "timer_tima_inc_256k_b.gb",
    "timer_tima_inc_256k_c.gb",
    "timer_tima_inc_256k_d.gb",
    "timer_tima_inc_256k_e.gb",
    "timer_tima_inc_256k_f.gb",
    "timer_tima_inc_256k_g.gb",
    "timer_tima_inc_256k_h.gb",
    "timer_tima_inc_256k_i.gb",
    "timer_tima_inc_256k_j.gb",
    "timer_tima_inc_256k_k.gb",
    "timer_tima_inc_64k_a.gb",
    "timer_tima_inc_64k_b.gb",
    "timer_tima_inc_64k_c.gb",
    "timer_tima_inc_64k_d.gb",
    "timer_tima_phase_a.gb",
    "timer_tima_phase_b.gb",
    "timer_tima_phase_c.gb",
    "timer_tima_phase_d.gb",
    "timer_tima_phase_e.gb",
    "timer_tima_phase_f.gb",
    "timer_tima_phase_g.gb",
    "timer_tima_phase_h.gb",
    "timer_tima_phase_i.gb",
    "timer_tima_phase_j.gb",
    "timer_tima_reload_256k_a.gb",
    "timer_tima_reload_256k_b.gb",
    "timer_tima_reload_256k_c.gb",
    "timer_tima_reload_256k_d.gb",
    "timer_tima_reload_256k_e.gb",
    "timer_tima_reload_256k_f.gb",
    "timer_tima_reload_256k_g.gb",
    "timer_tima_reload_256k_h.gb",
    "timer_tima_reload_256k_i.gb",
    "timer_tima_reload_256k_j.gb",
    "timer_tima_reload_256k_k.gb",
    "timer_tima_write_a.gb",
    "timer_tima_write_b.gb",
    "timer_tima_write_c.gb",
    "timer_tima_write_d.gb",
    "timer_tima_write_e.gb",
    "timer_tima_write_f.gb",
    "timer_tma_write_a.gb",
    "timer_tma_write_b.gb",
    "vblank2_int_halt_a.gb",
    "vblank2_int_halt_b.gb",
    "vblank2_int_if_a.gb",
    "vblank2_int_if_b.gb",
    "vblank2_int_if_c.gb",
    "vblank2_int_if_d.gb",
    "vblank2_int_inc_sled.gb",
    "vblank2_int_nops_a.gb",
    "vblank2_int_nops_b.gb",
    "vblank_int_halt_a.gb",
    "vblank_int_halt_b.gb",
    "vblank_int_if_a.gb",
    "vblank_int_if_b.gb",
    "vblank_int_if_c.gb",
    "vblank_int_if_d.gb",
    "vblank_int_inc_sled.gb",
    "vblank_int_nops_a.gb",
    "vblank_int_nops_b.gb",
    "vram_read_l0_a.gb",
    "vram_read_l0_b.gb",
    "vram_read_l0_c.gb",
    "vram_read_l0_d.gb",
    "vram_read_l1_a.gb",
    "vram_read_l1_b.gb",
    "vram_read_l1_c.gb",
    "vram_read_l1_d.gb",
    "vram_write_l0_a.gb",
    "vram_write_l0_b.gb",
    "vram_write_l0_c.gb",
    "vram_write_l0_d.gb",
    "vram_write_l1_a.gb",
    "vram_write_l1_b.gb",
    "vram_write_l1_c.gb",
    "vram_write_l1_d.gb",
    "win0_b.gb",
    "win0_scx3_b.gb",
    "win10_b.gb",
    "win10_scx3_b.gb",
    "win11_b.gb",
    "win12_b.gb",
    "win13_b.gb",
    "win14_b.gb",
    "win15_b.gb",
    "win1_b.gb",
    "win2_b.gb",
    "win3_b.gb",
    "win4_b.gb",
    "win5_b.gb",
    "win6_b.gb",
    "win7_b.gb",
    "win8_b.gb",
    "win9_b.gb",
};

// This one passes on the Color hardware only; on the original it still fails.
const char *const kPassingMicrotestsOnColor[] = {
    "line_153_lyc153_stat_timing_b.gb",
};

// The microtests live in their own folder, not under blargg-gb-tests. For example, "halt_bug.gb"
// becomes gbmicrotest/bin/halt_bug.gb.
std::string microtestPath(const char *rom) {
    return shared_files::testRom(std::string("gbmicrotest/bin/") + rom);
}

// Runs the ROM on `hardware` (an option value) and expects the pass byte.
void expectMicrotestPass(const char *rom, const char *hardware) {
    // Shared by both microtest suites. GTEST_SKIP and ASSERT inside a helper return only from the
    // helper, which is enough here because each test body is just this call.
    const std::string path = microtestPath(rom);
    if (const std::string why = romMissing(path); !why.empty()) GTEST_SKIP() << why;
    headless::Frontend fe(headless::linkedCoreApi(), noBootRomConfig());
    // Here the option is set before start(), unlike the other suites. It still comes before
    // loadContent, which is where it is read.
    fe.setOption("tovrik_gbHardware", hardware);
    fe.start();
    std::string error;
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    // The condition is true only on the pass byte. If the ROM writes the fail byte, the run
    // continues until all 30 frames are used.
    fe.runUntil([] { return gbMemory[0xFF82] == 0x01; }, 30);
    // The failure message shows two more bytes of high RAM, 0xFF80 as the value seen and 0xFF81 as
    // the value expected. They are printed as ints so they appear as numbers rather than
    // characters.
    EXPECT_EQ(gbMemory[0xFF82], 0x01)
        << "seen " << int(gbMemory[0xFF80]) << ", expected " << int(gbMemory[0xFF81]);
}

class GbSystemMicrotest : public ::testing::TestWithParam<const char *> {};

// "gb" selects the original Game Boy, the hardware the comment on kPassingMicrotests says the
// suite was checked on.
TEST_P(GbSystemMicrotest, ReportsPass) {
    expectMicrotestPass(GetParam(), "gb");
}

// ValuesIn takes the whole array, so adding a name to kPassingMicrotests adds a test with no other
// change. The name comes from testName, for example "halt_bug_gb".
INSTANTIATE_TEST_SUITE_P(, GbSystemMicrotest, ::testing::ValuesIn(kPassingMicrotests),
                         [](const auto &info) { return testName(info.param); });

// The Color hardware's list is kept apart so that a ROM passing there is not lost while it still fails on
// the original.
class GbSystemMicrotestOnColor : public ::testing::TestWithParam<const char *> {};

// The same check on the Color hardware. Only ROMs in kPassingMicrotestsOnColor are run this way.
TEST_P(GbSystemMicrotestOnColor, ReportsPass) {
    expectMicrotestPass(GetParam(), "gbc");
}

// Names here can repeat names in GbSystemMicrotest without clashing, because each instantiation
// belongs to its own suite.
INSTANTIATE_TEST_SUITE_P(, GbSystemMicrotestOnColor, ::testing::ValuesIn(kPassingMicrotestsOnColor),
                         [](const auto &info) { return testName(info.param); });

} // namespace
