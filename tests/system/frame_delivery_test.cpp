// Every retro_run hands the frontend exactly one picture (a null one where nothing new was drawn); after
// retro_reset the pictures are those of a fresh load from the first one on.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"
#include "system/forked_workers.h"
#include "sanitized.h"

namespace {

constexpr const char *kGbHardware[] = {"gbc", "auto", "sgb", "gb", "gba", "sgb2"};

std::string fixture(const char *name) {
    return std::string(TOVRIK_FIXTURE_DIR) + "/" + name;
}

// What one run handed over: how many picture calls, and a hash of the new picture (0 for a repeat).
struct RunOutput {
    unsigned pictureCalls;
    uint64_t picture;
};

RunOutput runOnce(headless::Frontend &fe) {
    const unsigned calls = fe.framesPresented() + fe.dupedFrames();
    const unsigned presented = fe.framesPresented();
    fe.runFrame();
    RunOutput r{fe.framesPresented() + fe.dupedFrames() - calls, 0};
    if (fe.framesPresented() != presented)
        r.picture = fe.lastFrame().hash() ^ (uint64_t(fe.lastFrame().width) << 48 | fe.lastFrame().height);
    return r;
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
    for (unsigned i = 1; i <= frames; ++i) {
        const RunOutput r = runOnce(fe);
        const std::string where = rom + " on " + hardware + ", run " + std::to_string(i) + ": ";
        if (r.pictureCalls != 1) return where + std::to_string(r.pictureCalls) + " picture calls";
    }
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
// its frames against the runs and draws none while the switched-off picture fades; a Color game's speed
// switch stalls the CPU for about two frames while the LCD goes on; a Super Game Boy game
// masks the screen while it sends its border; a GBA DMA longer than a frame holds the CPU while the LCD
// finishes frames. Still one picture call in every run.
TEST(SystemFrames, OnePictureInEveryRun) {
    struct Case {
        std::string rom;
        const char *hardware;
    };
    std::vector<Case> cases;
    for (const char *hw : kGbHardware)
        cases.push_back({fixture("lcd_off_on.gb"), hw});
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
    std::vector<uint64_t> shown[2];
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
            shown[canDupe].push_back(fe.lastFrame().hash());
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

// Every shared test ROM on every hardware, 300 runs: 100 from a fresh load, retro_reset, 130 more,
// retro_reset again (a game 30 frames in), 70 more. Every run makes one picture call, and the runs after each
// reset hand over the same pictures (and repeats) as the first runs after the load.
// The sanitizer tree looks for memory faults, which every 30th case finds as well as all of them at a
// fraction of the time there; the release tree runs them all.
constexpr size_t kSweepStride = kSanitized ? 30 : 1;

TEST(SystemFrames, EveryTestRomHandsOnePicturePerRunAndResetsToAFreshLoad) {
    const std::string root = shared_files::testRom("");
    if (const std::string why =
            shared_files::whyMissing(shared_files::testRom("blargg-gb-tests/cpu_instrs/cpu_instrs.gb"));
        !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        std::string rom;
        const char *hardware;
    };
    std::vector<Case> cases;
    std::error_code ec;
    std::vector<std::string> roms;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) roms.push_back(it->path().string());
    std::sort(roms.begin(), roms.end());
    for (const std::string &rom : roms) {
        const std::string ext = std::filesystem::path(rom).extension().string();
        if (ext == ".gb" || ext == ".gbc")
            for (const char *hw : kGbHardware)
                cases.push_back({rom, hw});
        else if (ext == ".gba")
            cases.push_back({rom, "auto"});
    }
    ASSERT_FALSE(cases.empty());
    const size_t count = (cases.size() + kSweepStride - 1) / kSweepStride;
    const auto failures = forked_workers::runInWorkers(count, [&](size_t i) -> std::string {
        const Case &c = cases[i * kSweepStride];
        const std::string name = c.rom.substr(root.size()) + " on " + c.hardware;
        headless::Frontend fe(headless::linkedCoreApi(), quietConfig());
        fe.setOption("tovrik_gbHardware", c.hardware);
        fe.start();
        std::string error;
        if (!fe.loadContent(c.rom, error)) return {}; // content the core refuses has no runs to check
        std::vector<uint64_t> fresh;
        unsigned sinceReset = 0;
        for (unsigned run = 1; run <= 300; ++run) {
            if (run == 101 || run == 231) {
                fe.api().reset();
                sinceReset = 0;
            }
            const RunOutput r = runOnce(fe);
            if (r.pictureCalls != 1)
                return name + ", run " + std::to_string(run) + ": " + std::to_string(r.pictureCalls) +
                       " picture calls";
            if (run <= 100)
                fresh.push_back(r.picture);
            else if (sinceReset < fresh.size() && r.picture != fresh[sinceReset])
                return name + ": run " + std::to_string(sinceReset + 1) + " after the reset before run " +
                       std::to_string(run - sinceReset) + " hands over another picture than after the load";
            ++sinceReset;
        }
        return {};
    });
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
}
