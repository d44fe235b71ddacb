// Every retro_run hands the frontend exactly one picture (a null one where nothing new was drawn); after
// retro_reset a frontend shows the pictures of a fresh load from the first one on; and a picture handed over
// stays as it was until the next one, whatever the frontend calls between runs.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"
#include "system/byte_hash.h"
#include "system/forked_workers.h"
#include "sanitized.h"

namespace {

constexpr const char *kGbHardware[] = {"gbc", "auto", "sgb", "gb", "gba", "sgb2"};

std::string fixture(const char *name) {
    return std::string(TOVRIK_FIXTURE_DIR) + "/" + name;
}

// Runs one frame and answers how many picture calls it made.
unsigned pictureCallsOfRun(headless::Frontend &fe) {
    const unsigned calls = fe.framesPresented() + fe.dupedFrames();
    fe.runFrame();
    return fe.framesPresented() + fe.dupedFrames() - calls;
}

// What the frontend shows: the last picture it was handed, by its hash and size; nothing before any picture.
struct Shown {
    uint64_t hash = 0;
    unsigned width = 0, height = 0; // 0: nothing shown yet
    bool operator==(const Shown &) const = default;
};

Shown shownPicture(const headless::Frontend &fe) {
    const headless::Frame &f = fe.lastFrame();
    if (!f.valid()) return {};
    return {hashBytes(f.pixels), f.width, f.height};
}

std::string describe(const Shown &s) {
    if (!s.width) return "nothing";
    char text[48];
    std::snprintf(text, sizeof text, "%ux%u #%016llx", s.width, s.height,
                  static_cast<unsigned long long>(s.hash));
    return text;
}

std::ostream &operator<<(std::ostream &os, const Shown &s) {
    return os << describe(s);
}

headless::FrontendConfig quietConfig() {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    return config;
}

// "" when every one of `frames` runs of `rom` on `hardware` makes one picture call; else the first run
// that does not.
std::string checkRuns(const std::string &rom, const char *hardware, unsigned frames) {
    headless::Frontend fe(headless::linkedCoreApi(), quietConfig());
    fe.setOption("tovrik_gbHardware", hardware);
    fe.start();
    std::string error;
    if (!fe.loadContent(rom, error)) return rom + ": " + error;
    for (unsigned i = 1; i <= frames; ++i)
        if (const unsigned calls = pictureCallsOfRun(fe); calls != 1)
            return rom + " on " + hardware + ", run " + std::to_string(i) + ": " + std::to_string(calls) +
                   " picture calls";
    return {};
}

} // namespace

TEST(SystemFrames, EveryRunDeliversOneFrame) {
    if (const std::string why = shared_files::whyBenchMissing(); !why.empty()) GTEST_SKIP() << why;
    for (const char *name : {"bench_idle.gba", "bench_busy.gba"}) {
        headless::Frontend fe(headless::linkedCoreApi(), quietConfig());
        fe.start();
        std::string error;
        ASSERT_TRUE(fe.loadContent(fixture(name), error)) << error;
        for (unsigned i = 1; i <= 600; ++i) {
            fe.runFrame();
            ASSERT_EQ(fe.framesPresented(), i) << name << ": frame " << i;
        }
        EXPECT_EQ(fe.lastFrame().width, 240u);
        EXPECT_EQ(fe.lastFrame().height, 160u);
    }
}

// The machines finish their frames at their own points: a Game Boy whose LCD is switched off and on moves
// its frames against the runs and draws none while the switched-off picture fades (lcd_off_first from its
// first picture on); a Color game's speed switch stalls the CPU for about two frames while the LCD goes on;
// a Super Game Boy game masks the screen while it sends its border; a GBA DMA longer than a frame holds the
// CPU while the LCD finishes frames. Still one picture call in every run.
TEST(SystemFrames, OnePictureInEveryRun) {
    struct Case {
        std::string rom;
        const char *hardware;
    };
    std::vector<Case> cases;
    for (const char *hw : kGbHardware)
        cases.push_back({fixture("lcd_off_on.gb"), hw});
    for (const char *hw : kGbHardware)
        cases.push_back({fixture("lcd_off_first.gb"), hw});
    for (const char *hw : kGbHardware)
        cases.push_back({fixture("speed_switch.gb"), hw});
    for (const char *hw : {"sgb", "auto"})
        cases.push_back({fixture("sgb_border.gb"), hw});
    cases.push_back({fixture("long_dma.gba"), "auto"});
    if (shared_files::whyMissing(shared_files::testRom("scribbltests/statcount/statcount-auto.gb")).empty())
        for (const char *hw : kGbHardware)
            cases.push_back({shared_files::testRom("scribbltests/statcount/statcount-auto.gb"), hw});
    const auto failures = forked_workers::runInWorkers(
        cases.size(), [&](size_t i) { return checkRuns(cases[i].rom, cases[i].hardware, 600); });
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
}

// No run holds more than a frame's time: every run after the first hands over at most one frame's sound (549
// or 550 samples at 32768 Hz, a sample or two more where a run ends partway into a pass of the machine). A
// Color game's speed switch stalls the CPU for about two frames, and the runs go on through it one frame at
// a time. A screen switched on again starts a new picture, and a screen switched off partway down a picture
// fades to white only at the end of that frame: where the next picture would end too late, the run ends
// where the screen is white (at the switch-on, or where it has faded) and the next one finishes the
// picture, so that run is shorter.
TEST(SystemFrames, NoRunHoldsMoreThanAFrame) {
    struct Case {
        std::string rom;
        const char *hardware;
        bool wholeFrames; // no screen switched on again: every run is one frame
    };
    std::vector<Case> cases;
    for (const char *hw : {"gbc", "auto", "gba"})
        cases.push_back({fixture("speed_switch.gb"), hw, true});
    for (const char *hw : kGbHardware)
        cases.push_back({fixture("lcd_off_on.gb"), hw, false});
    const std::string blargg = shared_files::testRom("blargg-gb-tests/cpu_instrs/cpu_instrs.gb");
    if (shared_files::whyMissing(blargg).empty()) cases.push_back({blargg, "gbc", true});
    const std::string statcount = shared_files::testRom("scribbltests/statcount/statcount-auto.gb");
    if (shared_files::whyMissing(statcount).empty())
        for (const char *hw : kGbHardware)
            cases.push_back({statcount, hw, false});
    for (const Case &c : cases) {
        headless::Frontend fe(headless::linkedCoreApi(), quietConfig());
        fe.setOption("tovrik_gbHardware", c.hardware);
        fe.start();
        std::string error;
        ASSERT_TRUE(fe.loadContent(c.rom, error)) << c.rom << ": " << error;
        fe.runFrame();
        for (unsigned run = 2; run <= 600; ++run) {
            const size_t before = fe.audio().size();
            fe.runFrame();
            const size_t samples = (fe.audio().size() - before) / 2;
            ASSERT_TRUE(samples <= 553 && (samples >= 545 || !c.wholeFrames))
                << c.rom << " on " << c.hardware << ", run " << run << ": " << samples << " samples";
        }
    }
}

// A frontend that cannot repeat a picture gets the last one again where nothing new was drawn: the Super
// Game Boy border fixture masks the screen in some runs.
TEST(SystemFrames, AFrontendThatCannotRepeatAPictureGetsTheLastOneAgain) {
    // The picture each run leaves on the screen, for a frontend that can repeat one and one that cannot.
    std::vector<Shown> shown[2];
    unsigned repeats = 0;
    for (const bool canDupe : {true, false}) {
        headless::FrontendConfig config = quietConfig();
        config.canDupe = canDupe;
        headless::Frontend fe(headless::linkedCoreApi(), config);
        fe.setOption("tovrik_gbHardware", "sgb");
        fe.start();
        std::string error;
        ASSERT_TRUE(fe.loadContent(fixture("sgb_border.gb"), error)) << error;
        for (unsigned run = 1; run <= 120; ++run) {
            fe.runFrame();
            shown[canDupe].push_back(shownPicture(fe));
        }
        if (canDupe)
            repeats = fe.dupedFrames();
        else
            EXPECT_EQ(fe.dupedFrames(), 0u);
        EXPECT_EQ(fe.framesPresented() + fe.dupedFrames(), 120u);
    }
    EXPECT_GT(repeats, 0u) << "the fixture no longer masks the screen";
    EXPECT_EQ(shown[0], shown[1]);
}

// Every shared test ROM and the Game Boy fixtures on every hardware, 300 runs: 100 from a fresh load,
// retro_reset, 130 more, retro_reset again (a game 30 frames in), 70 more. Every run makes one picture call,
// and after each reset the frontend shows the same pictures as after the load, from the first run on: a run
// after a reset that finishes no frame (as in lcd_off_first's first runs, or while a game boots) must not
// leave the picture of before the reset on the screen. Every case runs for a frontend that can repeat a
// picture and for one that cannot.
// The sanitizer tree looks for memory faults, which every 31st shared case finds as well as all of them at a
// fraction of the time there (31 has no factor in common with the 12 cases of a Game Boy ROM, so the part
// still meets them all); the release tree runs them all, and the fixtures everywhere.
constexpr size_t kSweepStride = kSanitized ? 31 : 1;

TEST(SystemFrames, EveryTestRomHandsOnePicturePerRunAndResetsToAFreshLoad) {
    struct Case {
        std::string rom;
        const char *hardware;
        bool canDupe;
    };
    std::vector<Case> cases, shared;
    for (const char *name : {"lcd_off_first.gb", "lcd_off_on.gb", "speed_switch.gb", "sgb_border.gb"})
        for (const char *hw : kGbHardware)
            for (const bool canDupe : {true, false})
                cases.push_back({fixture(name), hw, canDupe});
    const std::string root = shared_files::testRom("");
    const std::string whyNoShared =
        shared_files::whyMissing(shared_files::testRom("blargg-gb-tests/cpu_instrs/cpu_instrs.gb"));
    if (whyNoShared.empty()) {
        std::error_code ec;
        std::vector<std::string> roms;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) roms.push_back(it->path().string());
        std::sort(roms.begin(), roms.end());
        for (const std::string &rom : roms) {
            const std::string ext = std::filesystem::path(rom).extension().string();
            for (const bool canDupe : {true, false})
                if (ext == ".gb" || ext == ".gbc")
                    for (const char *hw : kGbHardware)
                        shared.push_back({rom, hw, canDupe});
                else if (ext == ".gba")
                    shared.push_back({rom, "auto", canDupe});
        }
        EXPECT_FALSE(shared.empty());
        for (size_t i = 0; i < shared.size(); i += kSweepStride)
            cases.push_back(shared[i]);
    }
    const auto failures = forked_workers::runInWorkers(cases.size(), [&](size_t i) -> std::string {
        const Case &c = cases[i];
        const std::string name = (c.rom.rfind(root, 0) == 0 ? c.rom.substr(root.size()) : c.rom) + " on " +
                                 c.hardware + (c.canDupe ? "" : " (a frontend that cannot repeat a picture)");
        headless::FrontendConfig config = quietConfig();
        config.canDupe = c.canDupe;
        headless::Frontend fe(headless::linkedCoreApi(), config);
        fe.setOption("tovrik_gbHardware", c.hardware);
        fe.start();
        std::string error;
        if (!fe.loadContent(c.rom, error)) return {}; // content the core refuses has no runs to check
        std::vector<Shown> fresh;
        Shown shown;
        unsigned sinceReset = 0;
        for (unsigned run = 1; run <= 300; ++run) {
            if (run == 101 || run == 231) {
                fe.api().reset();
                sinceReset = 0;
            }
            if (const unsigned calls = pictureCallsOfRun(fe); calls != 1)
                return name + ", run " + std::to_string(run) + ": " + std::to_string(calls) +
                       " picture calls";
            if (fe.presentedInLastRun()) shown = shownPicture(fe);
            if (run <= 100)
                fresh.push_back(shown);
            else if (sinceReset < fresh.size() && !(shown == fresh[sinceReset]))
                return name + ": run " + std::to_string(sinceReset + 1) + " after the reset before run " +
                       std::to_string(run - sinceReset) + " leaves " + describe(shown) +
                       " on the screen, that run after the load " + describe(fresh[sinceReset]);
            ++sinceReset;
        }
        return {};
    });
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
    // The fixtures have run; the skip names the missing folder as the other tests that need it do.
    if (!whyNoShared.empty()) GTEST_SKIP() << whyNoShared;
}

// A frontend may show a picture from the memory it was handed until its next picture call, so nothing it
// calls between runs may write there: not retro_serialize, not retro_unserialize (which brings back the
// screen of another moment), not the cheat calls, not retro_reset. The GBA hands its own frame buffer where
// it can; on the Super Game Boy a state load of before the border takes the border away. The pictures move
// from frame to frame and the state loaded is one of an earlier frame, so a write of its screen shows. The
// first run after a state load or a reset hands a picture, not a repeat, for either kind of frontend.
TEST(SystemFrames, APictureHandedOverStaysAsItWasUntilTheNext) {
    struct Case {
        const char *rom;
        const char *hardware;
        const char *cheat; // a valid code that writes memory the program does not use
    };
    const Case cases[] = {
        {"affine_sprites_bitmap.gba", "auto", "32000000 0042"}, // turned, zoomed and moved every frame
        {"lcd_off_first.gb", "gb", "014200C2"},
        {"sgb_border.gb", "sgb", "014200C2"},
    };
    for (const Case &c : cases)
        for (const bool canDupe : {true, false}) {
            SCOPED_TRACE(std::string(c.rom) + " on " + c.hardware + (canDupe ? "" : ", cannot repeat"));
            headless::FrontendConfig config = quietConfig();
            config.canDupe = canDupe;
            headless::Frontend fe(headless::linkedCoreApi(), config);
            fe.setOption("tovrik_gbHardware", c.hardware);
            fe.start();
            std::string error;
            ASSERT_TRUE(fe.loadContent(fixture(c.rom), error)) << error;
            std::vector<uint8_t> earlier;
            uint64_t earlierPicture = 0;
            for (unsigned run = 1; run <= 45; ++run) { // the border shows from run 38 on
                fe.runFrame();
                if (run == 8) {
                    ASSERT_TRUE(fe.saveState(earlier));
                    earlierPicture = fe.lastFrame().hash();
                }
            }
            unsigned differing = 0; // steps whose picture differs from the earlier state's
            bool afterLoad = false;
            for (unsigned step = 1; step <= 6; ++step) {
                // On to the step-th picture handed over: a new one each step.
                unsigned pictures = 0;
                for (unsigned run = 1; pictures < step && run <= 40; ++run) {
                    fe.runFrame();
                    if (run == 1 && afterLoad) {
                        EXPECT_TRUE(fe.presentedInLastRun())
                            << "step " << step << ": the run after the load or reset hands a repeat";
                    }
                    pictures += fe.presentedInLastRun();
                }
                ASSERT_EQ(pictures, step);
                const uint64_t handed = fe.lastFrame().hash();
                differing += handed != earlierPicture;
                const auto unchanged = [&](const char *after) {
                    EXPECT_EQ(fe.heldPictureHashNow(), handed) << "step " << step << ", after " << after;
                };
                unchanged("the run");
                std::vector<uint8_t> now;
                ASSERT_TRUE(fe.saveState(now));
                unchanged("retro_serialize");
                ASSERT_TRUE(fe.loadState(earlier));
                unchanged("retro_unserialize of an earlier state");
                fe.api().cheat_reset();
                unchanged("retro_cheat_reset");
                fe.api().cheat_set(0, true, c.cheat);
                unchanged("retro_cheat_set");
                if (step % 3 == 0) {
                    fe.api().reset();
                    unchanged("retro_reset");
                }
                afterLoad = true;
            }
            EXPECT_GT(differing, 0u) << "the program's pictures no longer move";
        }
}
