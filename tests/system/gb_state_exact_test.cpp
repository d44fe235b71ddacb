// Game Boy states replay exactly: a state saved at a frame (or partway through one, with the LCD on) and
// loaded again gives the same pictures and states as the run that wrote it. Swept over every shared test
// ROM from three save frames, over the benchmark programs from every frame of their first 300, and over a
// table of programs that write one register of 0xFF4C-0xFF7F, each on every hardware; and a game loaded
// after another game, with or without retro_deinit/retro_init between them, runs as it does in a fresh
// process.
//
// One uninterrupted run per game and hardware keeps every state image and a hash of every picture; each
// save point is then loaded and run on for a bounded number of frames against it. The runs are spread
// over forked workers: each worker is its own process with its own copy of the linked core.
//
// One part of the sweep: --gtest_filter=GbStateExact.BenchProgramsReplayFromEverySaveFrame (the benchmark
// programs), GbStateExact.EverySharedRomReplaysOnEveryHardware (the test ROMs) or
// GbStateExact.RegisterWriteProgramsReplay (the program table). TOVRIK_GBSTATE_CASES=TEXT runs only the
// cases whose name ("ROM on HARDWARE", "write FF4D=FF on gbc") contains TEXT.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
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
#include "core/gb/cart_data.h"
#include "core/gb/gb.h"
#include "core/gb/gb_image.h"
#include "core/gb/machine_internal.h"
#include "core/system_hooks.h"
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"
#include "system/forked_workers.h"
#include "byte_hash.h"
#include "sanitized.h"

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

using forked_workers::runInWorkers;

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
    s.frame = fe.presentedInLastRun() ? fe.lastFrame().hash() : 0; // 0: a repeat, as the headless prints it
    fe.saveState(s.state);
    return s;
}

// Where byte `at` of a state image of the loaded game lies: the block, and the field, register or address
// within it, so that a difference reads as the machine part that carried it.
std::string placeOf(size_t at, size_t size) {
    static const char *const kRegisters[] = {"PC", "SP", "AF", "BC", "DE", "HL", "IFF"};
    static const char *const kCounters[] = {
        "gbDivTicks",    "gbLcdMode",         "gbLcdTicks",         "gbLcdLYIncrementTicks",
        "gbTimerTicks",  "gbTimerClockTicks", "gbSerialTicks",      "gbSerialBits",
        "gbInt48Signal", "gbInterruptWait",   "gbSynchronizeTicks", "gbTimerOn",
        "gbTimerMode",   "gbSerialOn",        "gbWindowLine"};
    static const char *const kTailWords[] = {
        "gbLcdModeDelayed", "gbLcdTicksDelayed", "gbLcdLYIncrementTicksDelayed",
        "sprite ticks",     "gbTimerModeChange", "gbTimerOnChange",
        "gbHardware",       "gbBlackScreen",     "oldRegister_WY",
        "gbWindowLine",     "inUseRegister_WY",  "gbScreenOn"};
    char text[96];
    constexpr size_t kHeader = 27, kStruct = 121, kTail = 12 * 4 + 4, kSound = 316;
    if (at < kHeader) return "header +" + std::to_string(at);
    if (at < kHeader + kStruct) {
        // Six register pairs and IFF's low byte, then 27 words: twelve tick constants and the counters.
        const size_t f = at - kHeader;
        if (f <= 12) return std::string(kRegisters[f / 2]) + " byte " + std::to_string(f % 2);
        const size_t word = (f - 13) / 4, byte = (f - 13) % 4;
        if (word < 12)
            std::snprintf(text, sizeof text, "tick constant %zu byte %zu", word, byte);
        else
            std::snprintf(text, sizeof text, "%s byte %zu", kCounters[word - 12], byte);
        return text;
    }
    if (at < kHeader + kStruct + 2) return "IFF";
    const size_t tail = size - kTail, sound = tail - kSound;
    const size_t cgb = gbCgbMode ? sound - 0xC000 : sound;
    const size_t ram = g_gbCartData.ramSize > 0 && gbRam ? cgb - 4 - size_t(g_gbCartData.ramSize) : cgb;
    const size_t memory = ram - 0x8000;
    if (at >= tail) {
        const size_t word = (at - tail) / 4;
        if (word >= 12) return "end marker";
        std::snprintf(text, sizeof text, "tail word %zu (%s) byte %zu", word, kTailWords[word],
                      (at - tail) % 4);
    } else if (at >= sound) {
        std::snprintf(text, sizeof text, "sound +%zu", at - sound);
    } else if (at >= cgb) {
        const size_t k = at - cgb;
        std::snprintf(text, sizeof text, "%s +0x%zx", k < 0x4000 ? "CGB VRAM" : "CGB WRAM",
                      k < 0x4000 ? k : k - 0x4000);
    } else if (at >= ram) {
        std::snprintf(text, sizeof text, "cartridge RAM +0x%zx", at - ram - 4);
    } else if (at >= memory) {
        const size_t address = 0x8000 + at - memory;
        if (address >= 0xE000 && address < 0xFE00)
            std::snprintf(text, sizeof text, "run carry +%zu (0x%04zx)", address - 0xE000, address);
        else
            std::snprintf(text, sizeof text, "0x%04zx", address);
    } else if (at >= memory - 256) {
        std::snprintf(text, sizeof text, "palette +%zu", at - (memory - 256));
    } else if (gbSgbMode && at < kHeader + kStruct + 2 + 31042) {
        std::snprintf(text, sizeof text, "SGB block +%zu", at - (kHeader + kStruct + 2));
    } else {
        std::snprintf(text, sizeof text, "bank controllers, offset %zu", at);
    }
    return text;
}

// The bytes where two state images of the loaded game differ, as runs named by placeOf (the first eight).
std::string byteDifferences(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want) {
    if (got.size() != want.size())
        return "another size (" + std::to_string(got.size()) + ", run " + std::to_string(want.size()) + ")";
    std::string text;
    size_t count = 0, runs = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        if (got[k] == want[k]) continue;
        size_t end = k;
        while (end + 1 < got.size() && got[end + 1] != want[end + 1])
            ++end;
        count += end - k + 1;
        if (++runs <= 8) {
            char value[48];
            std::snprintf(value, sizeof value, " [%zu%s] (%02x, run %02x)", k, end > k ? "+" : "", got[k],
                          want[k]);
            text += (runs > 1 ? ", " : "") + placeOf(k, got.size()) + value;
            if (end > k) text += " and " + std::to_string(end - k) + " more";
        }
        k = end;
    }
    if (runs > 8) text += ", ...";
    return std::to_string(count) + " bytes: " + text;
}

// Names the first step where `got` leaves `want`: the picture, or the bytes of the state.
std::string firstDifference(const std::vector<Step> &got, const std::vector<Step> &want) {
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        if (got[i].frame != want[i].frame) return "picture of frame " + std::to_string(i) + " differs";
        if (got[i].state != want[i].state)
            return "state after frame " + std::to_string(i) + " differs in " +
                   byteDifferences(got[i].state, want[i].state);
    }
    return {};
}

std::vector<Step> runSteps(headless::Frontend &fe, unsigned frames) {
    std::vector<Step> steps;
    for (unsigned i = 0; i < frames; ++i)
        steps.push_back(stepOf(fe));
    return steps;
}

// Writes the state image into `image`, keeping its buffer: a run writes one every frame.
void saveInto(headless::Frontend &fe, std::vector<uint8_t> &image) {
    image.resize(fe.api().serialize_size());
    if (image.empty() || !fe.api().serialize(image.data(), image.size())) image.clear();
}

// The buffers of finished runs, kept for the next run of the worker: a fresh one for every frame of every
// run would be paged in anew each time, which costs more than running the frame.
std::vector<std::vector<uint8_t>> &spareImages() {
    static std::vector<std::vector<uint8_t>> spare;
    return spare;
}

// An uninterrupted run from some point on: the state image at the start and after every frame, and every
// frame's picture by its hash (and whole, where a case needs to compare parts of one).
struct Trace {
    std::vector<std::vector<uint8_t>> image; // image[i]: after i frames from the start
    std::vector<uint64_t> picture;           // picture[i]: of frame i; entry 0 unused
    std::vector<uint8_t> line;               // the LCD's line at image[i]; 0xFF while the LCD is off
    std::vector<headless::Frame> frames;     // frames[i]: the picture of frame i, when kept

    Trace() = default;
    Trace(Trace &&) = default;
    Trace &operator=(Trace &&) = default;
    ~Trace() {
        for (auto &i : image)
            if (i.capacity()) spareImages().push_back(std::move(i));
    }
};

Trace record(headless::Frontend &fe, unsigned frames, bool keepPictures = false) {
    Trace t;
    t.image.resize(frames + 1);
    t.picture.assign(frames + 1, 0);
    t.line.assign(frames + 1, 0xFF);
    if (keepPictures) t.frames.resize(frames + 1);
    for (unsigned i = 0; i <= frames; ++i) {
        if (i) {
            fe.runFrame();
            t.picture[i] = fe.presentedInLastRun() ? hashBytes(fe.lastFrame().pixels) : 0; // 0: a repeat
            if (keepPictures) t.frames[i] = fe.lastFrame();
        }
        if (!spareImages().empty()) {
            t.image[i] = std::move(spareImages().back());
            spareImages().pop_back();
        }
        saveInto(fe, t.image[i]);
        if (register_LCDC & 0x80) t.line[i] = register_LY;
    }
    return t;
}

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

// Loads the image at `point` of the trace and runs `frames` frames against it: empty when every picture
// (but a first one where the run handed none) and state is the run's, else the first frame that differs and
// how, and how many differ in all. With `linesBeforeRedrawn` and a load partway through a picture, the first
// picture is judged below the load's line only (see kLinesBeforeTheLoadRedrawn).
std::string replayFrom(headless::Frontend &fe, const Trace &t, size_t point, unsigned frames,
                       bool linesBeforeRedrawn = false) {
    if (point + frames >= t.image.size()) return "the run is too short for this point";
    if (!fe.loadState(t.image[point])) return "load refused";
    static std::vector<uint8_t> state;
    unsigned first = 0, pictures = 0, states = 0;
    std::string how;
    for (unsigned j = 1; j <= frames; ++j) {
        fe.runFrame();
        const bool presented = fe.presentedInLastRun();
        bool pictureDiffers = (presented ? hashBytes(fe.lastFrame().pixels) : 0) != t.picture[point + j];
        // The first run after a load always hands a picture: where the run finished none, the screen as
        // the loaded machine shows it, which the run's frontend may have shown from an older picture.
        if (j == 1 && t.picture[point + 1] == 0) pictureDiffers = !presented;
        if (j == 1 && presented && linesBeforeRedrawn && t.line[point] < 144 && !t.frames.empty()) {
            const auto [got, want] = rowsFrom(fe.lastFrame(), t.frames[point + 1], t.line[point] + 1u);
            pictureDiffers = got != want;
        }
        saveInto(fe, state);
        const bool stateDiffers = state != t.image[point + j];
        pictures += pictureDiffers;
        states += stateDiffers;
        if (first || !(pictureDiffers || stateDiffers)) continue;
        first = j;
        how = pictureDiffers ? "the picture" : "";
        if (stateDiffers)
            how += std::string(pictureDiffers ? " and " : "") + "the state, in " +
                   byteDifferences(state, t.image[point + j]);
    }
    if (!first) return {};
    char counts[96];
    std::snprintf(counts, sizeof counts, "; %u of %u pictures and %u of %u states differ", pictures, frames,
                  states, frames);
    return "frame " + std::to_string(first) + " after the load differs first, " + how + counts;
}

constexpr unsigned kSaveFrame = 120, kReplayFrames = 60;
const char *const kHardware[] = {"", "gb", "sgb"};
// Every value of the hardware option but the second Super Game Boy, which is the first but for the value
// register A starts with.
const char *const kEveryHardware[] = {"auto", "gb", "gbc", "sgb", "gba"};

// The sanitizer tree looks for memory faults, which a part of each sweep finds as well as all of it at a
// fraction of the time there; the release tree checks all of it for exactness.
constexpr size_t kRomStride = kSanitized ? 30 : 1, kSaveFrameStride = kSanitized ? 10 : 1,
                 kProgramStride = kSanitized ? 10 : 1;

// Whether the case named `name` is one TOVRIK_GBSTATE_CASES asks for (all when it is not set).
bool wanted(const std::string &name) {
    const char *only = std::getenv("TOVRIK_GBSTATE_CASES");
    return !only || name.find(only) != std::string::npos;
}

std::string caseName(const std::string &game, const std::string &hardware) {
    return game + " on " + (hardware.empty() ? "default" : hardware);
}

// Reports each answer of a sweep, one failure per line, with the time the sweep took.
void report(const char *sweep, size_t cases, std::chrono::steady_clock::time_point start,
            const std::vector<std::string> &failures) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ gbstate ] %s: %zu cases in %.1f s, %zu failing\n", sweep, cases, seconds, failures.size());
    for (const std::string &answer : failures) {
        size_t from = 0;
        while (from < answer.size()) {
            const size_t end = std::min(answer.find('\n', from), answer.size());
            ADD_FAILURE() << answer.substr(from, end - from);
            from = end + 1;
        }
    }
}

// ROMs whose state at a save frame falls after the LCD drew a line of the next picture with register writes
// in the middle of that line. The image holds no pixels, so lines that went out before the state are drawn
// again from the loaded machine and cannot show those writes: the first picture matches below the load's
// line, and everything after it matches whole.
const std::pair<const char *, const char *> kLinesBeforeTheLoadRedrawn[] = {
    {"mealybug-tearoom-tests/roms/m3_bgp_change.gb", "auto"},
    {"mealybug-tearoom-tests/roms/m3_bgp_change.gb", "gb"},
    {"mealybug-tearoom-tests/roms/m3_bgp_change.gb", "sgb"},
};

// Frames of a test ROM whose states are loaded again: early in its run, where the ROM is usually busy
// with its test, and later, where most have settled on their result screen.
const unsigned kRomSaveFrames[] = {37, kSaveFrame, 201};

// States saved at each of kRomSaveFrames of ROM `rom` on `hardware`, loaded after the run went on, continue
// it: one line per save frame that does not.
std::string replayRom(const std::string &rom, const std::string &hardware) {
    auto fe = startOn(hardware);
    std::string error;
    if (!fe->loadContent(shared_files::testRom(rom), error)) return caseName(rom, hardware) + ": " + error;
    const bool redrawn =
        std::any_of(std::begin(kLinesBeforeTheLoadRedrawn), std::end(kLinesBeforeTheLoadRedrawn),
                    [&](const auto &e) { return rom == e.first && hardware == e.second; });
    const Trace run = record(*fe, kRomSaveFrames[std::size(kRomSaveFrames) - 1] + kReplayFrames, redrawn);
    std::string failures;
    for (unsigned k : kRomSaveFrames) {
        const std::string text = replayFrom(*fe, run, k, kReplayFrames, redrawn);
        if (!text.empty())
            failures += (failures.empty() ? "" : "\n") + caseName(rom, hardware) + ", saved at frame " +
                        std::to_string(k) + ": " + text;
    }
    return failures;
}

TEST(GbStateExact, EverySharedRomReplaysOnEveryHardware) {
    SKIP_WITHOUT("blargg-gb-tests/cpu_instrs/individual/01-special.gb");
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, std::string>> cases;
    const std::vector<std::string> all = sharedGbRoms();
    ASSERT_FALSE(all.empty());
    for (size_t i = 0; i < all.size(); i += kRomStride)
        for (const char *hardware : kEveryHardware)
            if (wanted(caseName(all[i], hardware))) cases.emplace_back(all[i], hardware);
    const auto failures =
        runInWorkers(cases.size(), [&](size_t i) { return replayRom(cases[i].first, cases[i].second); });
    report("test ROMs", cases.size(), start, failures);
}

std::string benchScript() {
    return shared_files::folder() + "/bench/gb_bench.py";
}

// The benchmark programs of the shared folder, written into `folder`: empty, or why they cannot be.
std::string writeBenchPrograms(const fs::path &folder) {
    const std::string script = benchScript();
    const std::string command = "python3 '" + script + "' '" + folder.string() + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot start python3";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pclose(pipe) != 0)
        return "python3 " + script + " failed (python3 writes the Game Boy workloads): " + output;
    return {};
}

const char *const kBenchPrograms[] = {"gb_busy.gb", "gbc_busy.gbc"};
// The save frames of one program on one hardware are split over several runs to keep the workers busy; the
// sanitizer tree's few save frames share one.
constexpr unsigned kBenchSaveFrames = 300, kBenchChunk = kSaveFrameStride == 1 ? 50 : kBenchSaveFrames;

// States saved at frames first..last (every kSaveFrameStride-th) of program `rom` on `hardware`.
std::string replayFrames(const fs::path &rom, const std::string &hardware, unsigned first, unsigned last) {
    const std::string name = caseName(rom.filename().string(), hardware);
    auto fe = startOn(hardware);
    std::string error;
    if (!fe->loadContent(rom.string(), error)) return name + ": " + error;
    const Trace run = record(*fe, last + kReplayFrames);
    std::string failures;
    for (unsigned k = first; k <= last; k += kSaveFrameStride) {
        const std::string text = replayFrom(*fe, run, k, kReplayFrames);
        if (!text.empty())
            failures +=
                (failures.empty() ? "" : "\n") + name + ", saved at frame " + std::to_string(k) + ": " + text;
    }
    return failures;
}

TEST(GbStateExact, BenchProgramsReplayFromEverySaveFrame) {
    if (const std::string why = shared_files::whyMissing(benchScript()); !why.empty()) GTEST_SKIP() << why;
    char pattern[] = "/tmp/tovrik-gbbench-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const fs::path folder = pattern;
    struct Removed {
        fs::path path;
        ~Removed() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removed{folder};
    // Where the shared folder is expected, so is the interpreter its script needs.
    if (const std::string why = writeBenchPrograms(folder); !why.empty()) {
        if (shared_files::expected()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    const auto start = std::chrono::steady_clock::now();
    struct Case {
        fs::path rom;
        const char *hardware;
        unsigned first, last;
    };
    std::vector<Case> cases;
    for (const char *program : kBenchPrograms)
        for (const char *hardware : kEveryHardware)
            if (wanted(caseName(program, hardware)))
                for (unsigned first = 1; first <= kBenchSaveFrames; first += kBenchChunk)
                    cases.push_back({folder / program, hardware, first,
                                     std::min(first + kBenchChunk - 1, kBenchSaveFrames)});
    const auto failures = runInWorkers(cases.size(), [&](size_t i) {
        return replayFrames(cases[i].rom, cases[i].hardware, cases[i].first, cases[i].last);
    });
    report("benchmark programs", cases.size(), start, failures);
}

// Runs that end where no frame does, so that none holds more than a frame's time: inside a Color game's
// speed switch, whose stall lasts about two frames (the state holds the rest of the stall), and where a
// white screen would finish its next picture too late in a run: switched on again, or just faded after a
// switch-off partway down a picture (the state holds the white screen, with no line drawn). States saved at
// every frame of the first 180, loaded after the run went on, continue it.
TEST(GbStateExact, RunsCutBetweenFramesReplayFromEverySaveFrame) {
    const auto start = std::chrono::steady_clock::now();
    struct Case {
        const char *rom;
        const char *hardware;
        unsigned first;
    };
    std::vector<Case> cases;
    for (const char *rom : {"speed_switch.gb", "lcd_off_on.gb"})
        for (const char *hardware : kEveryHardware)
            for (unsigned first = 1; first <= 180; first += 60)
                cases.push_back({rom, hardware, first});
    const auto failures = runInWorkers(cases.size(), [&](size_t i) {
        const Case &c = cases[i];
        return replayFrames(std::string(TOVRIK_FIXTURE_DIR) + "/" + c.rom, c.hardware, c.first, c.first + 59);
    });
    report("runs cut between frames", cases.size(), start, failures);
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

// A monochrome cartridge (0x143 = 0) whose program writes `value` to register 0xFF00 + `reg` once and then
// loops on the spot: di; ld sp,$FFFE; ld a,value; ldh [reg],a; jr -2, entered by nop; jp $0150. Written to
// KEY1 (0x4D) with bit 7 set, the byte a Color asks for a speed switch with, which this cartridge's mode
// must not take up; the registers around it are mostly unused, and hardware test programs write them all.
std::vector<uint8_t> registerWriteProgram(uint8_t reg, uint8_t value) {
    std::vector<uint8_t> rom = gbTest::image(gbTest::Header{});
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    const uint8_t program[] = {0xF3, 0x31, 0xFE, 0xFF, 0x3E, value, 0xE0, reg, 0x18, 0xFE};
    std::memcpy(rom.data() + 0x100, entry, sizeof entry);
    std::memcpy(rom.data() + 0x150, program, sizeof program);
    gbTest::fixHeaderChecksum(rom);
    return rom;
}

// The program loaded again from frame 120, and from partway through a later frame (line 70, mode 3).
std::string replayProgram(uint8_t reg, uint8_t value, const std::string &hardware) {
    char label[32];
    std::snprintf(label, sizeof label, "write FF%02X=%02X", reg, value);
    const std::string name = caseName(label, hardware);
    auto fe = startOn(hardware);
    if (!fe->loadContentData("write.gb", registerWriteProgram(reg, value)))
        return name + ": the core refused it";
    const Trace run = record(*fe, kSaveFrame + kReplayFrames);
    if (!runToLine(70, 3)) return name + ": the LCD never reached line 70";
    const Trace midFrame = record(*fe, kReplayFrames);
    std::string failures;
    for (const auto &[trace, point, where] : {std::tuple(&run, size_t(kSaveFrame), "saved at frame 120"),
                                              std::tuple(&midFrame, size_t(0), "saved at line 70")}) {
        const std::string text = replayFrom(*fe, *trace, point, kReplayFrames);
        if (!text.empty()) failures += (failures.empty() ? "" : "\n") + name + ", " + where + ": " + text;
    }
    return failures;
}

TEST(GbStateExact, RegisterWriteProgramsReplay) {
    const auto start = std::chrono::steady_clock::now();
    struct Case {
        uint8_t reg, value;
        const char *hardware;
    };
    std::vector<Case> cases;
    size_t row = 0;
    for (unsigned reg = 0x4C; reg <= 0x7F; ++reg)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)})
            for (const char *hardware : kEveryHardware) {
                char label[32];
                std::snprintf(label, sizeof label, "write FF%02X=%02X", reg, value);
                // The sanitizer tree's part keeps the program the table grew from.
                const bool keep = row++ % kProgramStride == 0 || (reg == 0x4D && value == 0xFF);
                if (keep && wanted(caseName(label, hardware)))
                    cases.push_back({uint8_t(reg), value, hardware});
            }
    const auto failures = runInWorkers(cases.size(), [&](size_t i) {
        return replayProgram(cases[i].reg, cases[i].value, cases[i].hardware);
    });
    report("register-write programs", cases.size(), start, failures);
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
