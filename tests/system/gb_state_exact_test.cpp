// Game Boy states replay exactly over the whole shared test-ROM set: a state saved at a frame (or partway
// through one, with the LCD on) and loaded again gives the same pictures and states as the run that wrote
// it, on the default, gb and sgb hardware; and a game loaded after another game, with or without
// retro_deinit/retro_init between them, runs as it does in a fresh process.
//
// The runs are spread over forked workers: each worker is its own process with its own copy of the
// linked core, so the whole set takes a minute or two.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include "core/gb/gb.h"
#include "core/gb/machine_internal.h"
#include "core/system_hooks.h"
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"

extern SystemHooks *core;

namespace {

namespace fs = std::filesystem;

// One frame: the picture presented and the state after it; the state itself for naming a difference.
struct Step {
    uint64_t frame = 0;
    std::vector<uint8_t> state;
};

std::string sharedGbRomDir() {
    return shared_files::testRom("");
}

// Every shared Game Boy test ROM, sorted, by its path below the test ROM folder.
std::vector<std::string> sharedGbRoms() {
    std::vector<std::string> roms;
    std::error_code ec;
    const fs::path root = sharedGbRomDir();
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".gb")
            roms.push_back(fs::relative(it->path(), root).string());
    std::sort(roms.begin(), roms.end());
    return roms;
}

// Skips the calling test with the shared folder's reason when the ROMs are not there.
#define SKIP_WITHOUT(relative)                                                                               \
    do {                                                                                                     \
        if (const std::string why = shared_files::whyMissing(shared_files::testRom(relative)); !why.empty()) \
            GTEST_SKIP() << why;                                                                             \
    } while (0)

// Runs `job` for 0..count-1 spread over forked workers and returns the non-empty answers, "index: text".
// A worker that dies reports the jobs it did not finish.
std::vector<std::string> runInWorkers(size_t count, const std::function<std::string(size_t)> &job) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const size_t workers = std::min<size_t>(count, size_t(std::clamp<long>(cores, 1, 8)));
    char pattern[] = "/tmp/tovrik-gbstate-XXXXXX";
    if (!mkdtemp(pattern)) return {"cannot make a scratch folder"};
    const fs::path scratch = pattern;
    std::fflush(nullptr);
    std::vector<pid_t> pids;
    for (size_t w = 0; w < workers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::FILE *out = std::fopen((scratch / std::to_string(w)).c_str(), "w");
            for (size_t i = w; i < count; i += workers) {
                const std::string text = job(i);
                std::fprintf(out, "%zu\t%s\n", i, text.c_str());
                std::fflush(out);
            }
            std::fclose(out);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    std::vector<bool> answered(count, false);
    std::vector<std::string> failures;
    for (size_t w = 0; w < workers; ++w) {
        std::ifstream in(scratch / std::to_string(w));
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            const size_t i = std::strtoul(line.c_str(), nullptr, 10);
            if (i < count) answered[i] = true;
            if (tab + 1 < line.size()) failures.push_back(std::to_string(i) + ": " + line.substr(tab + 1));
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!answered[i]) failures.push_back(std::to_string(i) + ": the worker stopped before this run");
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return failures;
}

headless::FrontendConfig quietConfig() {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    return config;
}

std::unique_ptr<headless::Frontend> startOn(const std::string &hardware) {
    auto fe = std::make_unique<headless::Frontend>(headless::linkedCoreApi(), quietConfig());
    fe->start();
    if (!hardware.empty()) fe->setOption("tovrik_gbHardware", hardware);
    return fe;
}

Step stepOf(headless::Frontend &fe) {
    Step s;
    fe.runFrame();
    s.frame = fe.lastFrame().hash();
    fe.saveState(s.state);
    return s;
}

// Names the first step where `got` leaves `want`: the picture, or the first byte of the state.
std::string firstDifference(const std::vector<Step> &got, const std::vector<Step> &want) {
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        if (got[i].frame != want[i].frame) return "picture of frame " + std::to_string(i) + " differs";
        if (got[i].state != want[i].state) {
            const auto &a = got[i].state, &b = want[i].state;
            if (a.size() != b.size()) return "state after frame " + std::to_string(i) + " has another size";
            size_t at = 0, count = 0;
            for (size_t k = 0; k < a.size(); ++k)
                if (a[k] != b[k]) {
                    if (!count) at = k;
                    ++count;
                }
            char text[160];
            std::snprintf(text, sizeof text,
                          "state after frame %zu differs in %zu bytes, first at %zu (%02x, run %02x)", i,
                          count, at, a[at], b[at]);
            return text;
        }
    }
    return {};
}

std::vector<Step> runSteps(headless::Frontend &fe, unsigned frames) {
    std::vector<Step> steps;
    for (unsigned i = 0; i < frames; ++i)
        steps.push_back(stepOf(fe));
    return steps;
}

constexpr unsigned kSaveFrame = 120, kReplayFrames = 60;
const char *const kHardware[] = {"", "gb", "sgb"};

// The rows from `first` on of two pictures of the same size, as one hash each.
std::pair<uint64_t, uint64_t> rowsFrom(const headless::Frame &a, const headless::Frame &b, unsigned first) {
    auto hash = [first](const headless::Frame &f) {
        uint64_t h = 0xCBF29CE484222325ull;
        const size_t row = size_t(f.width) * f.bytesPerPixel;
        for (size_t i = first * row; i < f.pixels.size(); ++i)
            h = (h ^ f.pixels[i]) * 0x100000001B3ull;
        return h;
    };
    return {hash(a), hash(b)};
}

// ROMs whose frame-120 state falls after the LCD drew a line of the next picture with register writes in the
// middle of that line. The image holds no pixels, so lines that went out before the state are drawn again
// from the loaded machine and cannot show those writes: the first picture matches below the load's line, and
// everything after it matches whole.
const std::pair<const char *, const char *> kLinesBeforeTheLoadRedrawn[] = {
    {"mealybug-tearoom-tests/roms/m3_bgp_change.gb", "gb"},
    {"mealybug-tearoom-tests/roms/m3_bgp_change.gb", "sgb"},
};

// The state saved at frame 120 of ROM `rom` on `hardware`, loaded after the run went on, continues it.
std::string replayOnce(const std::string &rom, const std::string &hardware) {
    auto fe = startOn(hardware);
    std::string error;
    if (!fe->loadContent(shared_files::testRom(rom), error)) return error;
    for (unsigned i = 0; i < kSaveFrame; ++i)
        fe->runFrame();
    std::vector<uint8_t> saved;
    if (!fe->saveState(saved)) return "save refused";
    const unsigned loadLine = register_LY;
    const bool lcdOn = (register_LCDC & 0x80) != 0;
    std::vector<Step> run = runSteps(*fe, 1);
    const headless::Frame runFirst = fe->lastFrame();
    for (const Step &s : runSteps(*fe, kReplayFrames - 1))
        run.push_back(s);
    if (!fe->loadState(saved)) return "load refused";
    std::vector<Step> replay = runSteps(*fe, 1);
    const headless::Frame replayFirst = fe->lastFrame();
    for (const Step &s : runSteps(*fe, kReplayFrames - 1))
        replay.push_back(s);
    const bool redrawn =
        std::any_of(std::begin(kLinesBeforeTheLoadRedrawn), std::end(kLinesBeforeTheLoadRedrawn),
                    [&](const auto &e) { return rom == e.first && hardware == e.second; });
    if (redrawn) {
        if (!lcdOn || loadLine >= 144) return "the state no longer falls partway through a frame";
        const auto [got, want] = rowsFrom(replayFirst, runFirst, loadLine + 1);
        if (got != want) return "first picture differs below the load's line";
        replay[0].frame = run[0].frame; // the lines above it were judged by the rule above
    }
    return firstDifference(replay, run);
}

// The sanitizer tree looks for memory faults, which every tenth ROM finds as well as all of them at a tenth
// of the time there; the release tree checks every ROM for exactness.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kRomStride = 10;
#else
constexpr size_t kRomStride = 1;
#endif

TEST(GbStateExact, EverySharedRomReplaysOnEveryHardware) {
    SKIP_WITHOUT("blargg-gb-tests/cpu_instrs/individual/01-special.gb");
    std::vector<std::string> roms;
    const std::vector<std::string> all = sharedGbRoms();
    for (size_t i = 0; i < all.size(); i += kRomStride)
        roms.push_back(all[i]);
    ASSERT_FALSE(roms.empty());
    const size_t hw = std::size(kHardware);
    const auto failures = runInWorkers(roms.size() * hw, [&](size_t i) {
        const std::string text = replayOnce(roms[i / hw], kHardware[i % hw]);
        if (text.empty()) return text;
        return roms[i / hw] + " on " + (*kHardware[i % hw] ? kHardware[i % hw] : "default") + ": " + text;
    });
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
}

// Runs ticks until the LCD shows line `ly` in mode `mode`, partway through a frame.
bool runToLine(int ly, int mode) {
    for (int guard = 0; guard < 200000; ++guard) {
        if ((register_LCDC & 0x80) && register_LY == ly && gbLcdMode == mode) return true;
        core->emulate(1);
    }
    return false;
}

struct MidFrame {
    const char *rom;
    const char *hardware;
    int ly, mode;
    // The picture does not change within a frame here, so the lines that went out before the state was
    // taken, which the image cannot hold, come out the same when drawn again from the loaded machine.
    bool steadyPicture;
};

// States saved partway through a frame with the LCD on. Every state after the load, and every picture after
// the first, are the run's own; so are the first picture's lines from the load on, and all of it where the
// picture is steady. The first picture never depends on what the frontend ran before the load.
const MidFrame kMidFrame[] = {
    {"blargg-gb-tests/cpu_instrs/individual/05-op rp.gb", "", 2, 3, true},
    {"blargg-gb-tests/cpu_instrs/individual/05-op rp.gb", "gb", 2, 3, true},
    {"blargg-gb-tests/cpu_instrs/individual/05-op rp.gb", "sgb", 77, 0, true},
    {"gbmicrotest/bin/sprite4_0_a.gb", "", 50, 3, true},
    {"gbmicrotest/bin/801-ppu-latch-scy.gb", "gb", 0, 3, true},
    {"blargg-gb-tests/cgb_sound/cgb_sound.gb", "", 143, 0, true},
    {"mealybug-tearoom-tests/roms/m3_wx_4_change.gb", "", 70, 2, false},
    {"mealybug-tearoom-tests/roms/m3_wx_4_change.gb", "gb", 70, 3, false},
    {"mealybug-tearoom-tests/roms/m3_obp0_change.gb", "", 100, 0, false},
    {"mealybug-tearoom-tests/roms/m3_obp0_change.gb", "gb", 100, 3, false},
    {"mealybug-tearoom-tests/roms/m3_bgp_change_sprites.gb", "gb", 143, 3, false},
    {"scribbltests/fairylake/fairylake.gb", "", 40, 3, false},
    {"scribbltests/fairylake/fairylake.gb", "sgb", 1, 2, false},
};

std::string replayMidFrame(const MidFrame &m) {
    auto fe = startOn(m.hardware);
    std::string error;
    if (!fe->loadContent(shared_files::testRom(m.rom), error)) return error;
    for (unsigned i = 0; i < kSaveFrame; ++i)
        fe->runFrame();
    if (!runToLine(m.ly, m.mode)) return "the LCD never reached that line";
    std::vector<uint8_t> saved;
    if (!fe->saveState(saved)) return "save refused";
    fe->runFrame();
    const headless::Frame runFirst = fe->lastFrame();
    std::vector<uint8_t> runState;
    fe->saveState(runState);
    const std::vector<Step> run = runSteps(*fe, 9);
    // Loaded twice, after different runs: the first picture is the same both times.
    uint64_t firstPicture = 0;
    for (unsigned history : {3u, 0u}) {
        for (unsigned n = 0; n < history; ++n)
            fe->runFrame();
        if (!fe->loadState(saved)) return "load refused";
        fe->runFrame();
        if (history)
            firstPicture = fe->lastFrame().hash();
        else if (fe->lastFrame().hash() != firstPicture)
            return "the first picture depends on what ran before the load";
    }
    std::vector<uint8_t> state;
    fe->saveState(state);
    if (state != runState) return "state after the load's first frame differs";
    const headless::Frame &first = fe->lastFrame();
    const auto [got, want] = rowsFrom(first, runFirst, m.steadyPicture ? 0 : unsigned(m.ly + 1));
    if (got != want) return "first picture differs";
    return firstDifference(runSteps(*fe, 9), run);
}

TEST(GbStateExact, StatesSavedPartwayThroughAFrameReplay) {
    SKIP_WITHOUT("blargg-gb-tests/cpu_instrs/individual/01-special.gb");
    const auto failures = runInWorkers(std::size(kMidFrame), [](size_t i) {
        const MidFrame &m = kMidFrame[i];
        const std::string text = replayMidFrame(m);
        return text.empty()
                   ? text
                   : std::string(m.rom) + " on " + (*m.hardware ? m.hardware : "default") + " at LY " +
                         std::to_string(m.ly) + " mode " + std::to_string(m.mode) + ": " + text;
    });
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
}

// One state, loaded again and again after other frames have run, always gives the same next frames.
TEST(GbStateExact, ReloadingOneStateAlwaysGivesTheSameFrames) {
    const char *const roms[] = {"mealybug-tearoom-tests/roms/m3_wx_4_change.gb",
                                "blargg-gb-tests/cpu_instrs/individual/05-op rp.gb",
                                "gbmicrotest/bin/sprite4_0_a.gb", "blargg-gb-tests/dmg_sound/dmg_sound.gb"};
    SKIP_WITHOUT(roms[0]);
    const auto failures = runInWorkers(std::size(roms) * std::size(kHardware), [&](size_t i) -> std::string {
        const std::string rom = roms[i / std::size(kHardware)], hw = kHardware[i % std::size(kHardware)];
        auto fe = startOn(hw);
        std::string error;
        if (!fe->loadContent(shared_files::testRom(rom), error)) return error;
        for (unsigned n = 0; n < kSaveFrame; ++n)
            fe->runFrame();
        std::vector<uint8_t> saved;
        fe->saveState(saved);
        const std::vector<Step> first = runSteps(*fe, 3);
        for (unsigned load = 1; load < 40; ++load) {
            for (unsigned n = 0; n < 1 + load % 5; ++n)
                fe->runFrame();
            if (!fe->loadState(saved)) return rom + ": load refused";
            const std::string text = firstDifference(runSteps(*fe, 3), first);
            if (!text.empty()) return rom + " on " + hw + ", load " + std::to_string(load) + ": " + text;
        }
        return {};
    });
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
}

// The pictures and states of `frames` frames of `rom` in a process that never ran anything else.
bool freshProcessRun(const std::string &rom, const std::string &hardware, unsigned frames,
                     std::vector<Step> &steps, std::string &error) {
    char pattern[] = "/tmp/tovrik-gbfresh-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    const fs::path scratch = pattern;
    std::string command = std::string(TOVRIK_HEADLESS_PATH) + " --core " + TOVRIK_CORE_PATH + " --rom '" +
                          shared_files::testRom(rom) +
                          "' --system-dir /nonexistent-tovrik-system-dir --hashes --frames " +
                          std::to_string(frames + 1);
    if (!hardware.empty()) command += " --option tovrik_gbHardware=" + hardware;
    // A state named for frame K is written before that frame runs: the one after frame i is K = i + 1.
    for (unsigned i = 0; i < frames; ++i)
        command += " --save-state " + std::to_string(i + 1) + ":" + (scratch / std::to_string(i)).string();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pclose(pipe) != 0) {
        error = "the fresh process failed: " + output;
        return false;
    }
    steps.assign(frames, Step());
    for (unsigned i = 0; i < frames; ++i) {
        const std::string key = "frame " + std::to_string(i) + " ";
        const size_t at = output.find(key);
        if (at == std::string::npos) {
            error = "no hash of frame " + std::to_string(i);
            return false;
        }
        steps[i].frame = std::strtoull(output.c_str() + at + key.size(), nullptr, 16);
        headless::readFile((scratch / std::to_string(i)).string(), steps[i].state);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return true;
}

struct Pair {
    const char *first, *firstHardware;
    const char *second, *secondHardware;
};

// Games that leave something in flight (the window, sprites, CGB palettes, a border, the sound chip), each
// followed by one that would pick it up.
const Pair kPairs[] = {
    {"mealybug-tearoom-tests/roms/m3_wx_4_change.gb", "", "blargg-gb-tests/dmg_sound/dmg_sound.gb", ""},
    {"scribbltests/fairylake/fairylake.gb", "", "blargg-gb-tests/dmg_sound/dmg_sound.gb", ""},
    {"mealybug-tearoom-tests/roms/m3_wx_4_change.gb", "gb", "mealybug-tearoom-tests/roms/m3_window_timing.gb",
     "gb"},
    {"gbmicrotest/bin/sprite4_0_a.gb", "", "mealybug-tearoom-tests/roms/m3_obp0_change.gb", ""},
    {"mealybug-tearoom-tests/roms/m3_obp0_change.gb", "gb",
     "blargg-gb-tests/cpu_instrs/individual/05-op rp.gb", "gb"},
    {"blargg-gb-tests/cgb_sound/cgb_sound.gb", "", "blargg-gb-tests/dmg_sound/dmg_sound.gb", "gb"},
    {"scribbltests/fairylake/fairylake.gb", "sgb", "blargg-gb-tests/cpu_instrs/individual/05-op rp.gb", ""},
    {"blargg-gb-tests/cpu_instrs/individual/05-op rp.gb", "", "scribbltests/fairylake/fairylake.gb", "sgb"},
};

constexpr unsigned kFirstFrames = 30, kSecondFrames = 60;

TEST(GbStateExact, AGameAfterAnotherRunsAsInAFreshProcess) {
    SKIP_WITHOUT(kPairs[0].first);
    // Each pair twice: the core kept loaded between the games, and deinitialised and initialised again.
    const auto failures = runInWorkers(std::size(kPairs) * 2, [](size_t i) -> std::string {
        const Pair &p = kPairs[i / 2];
        const bool reinit = i % 2;
        const std::string name = std::string(p.first) + " then " + p.second +
                                 (reinit ? " across retro_deinit" : " in one session");
        std::vector<Step> fresh;
        std::string error;
        if (!freshProcessRun(p.second, p.secondHardware, kSecondFrames, fresh, error))
            return name + ": " + error;
        auto fe = startOn(p.firstHardware);
        if (!fe->loadContent(shared_files::testRom(p.first), error)) return name + ": " + error;
        for (unsigned n = 0; n < kFirstFrames; ++n)
            fe->runFrame();
        if (reinit) {
            fe.reset();
            fe = startOn(p.secondHardware);
        } else {
            fe->api().unload_game();
            fe->setOption("tovrik_gbHardware", *p.secondHardware ? p.secondHardware : "gbc");
        }
        if (!fe->loadContent(shared_files::testRom(p.second), error)) return name + ": " + error;
        const std::string text = firstDifference(runSteps(*fe, kSecondFrames), fresh);
        return text.empty() ? text : name + ": " + text;
    });
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
}

} // namespace
