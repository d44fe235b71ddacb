// Test tooling: runs every ROM of the third-party test suites through the core linked into this program and
// prints, per suite, how many passed. Each ROM runs in a child process of its own, so nothing one ROM
// leaves in the machine can change the next one's result. Usage: tovrik-testroms TESTROM_DIR [--list]
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include "headless/linked_core.h"
#include "core/gb/gb.h"
#include "core/gba/arm/arm.h"
#include "testsupport/blargg.h"
#include "testsupport/gba_results.h"
#include "testsupport/picture.h"

namespace fs = std::filesystem;
namespace blargg = testsupport::blargg;
namespace gba = testsupport::gba;

namespace {

// These values are the exit statuses of the child processes; main counts kPass.
enum Verdict { kPass = 0, kFail = 1 };

// The last frame against a reference picture, at the precision `how` asks for.
bool frameMatches(const headless::Frame &frame, const std::string &reference, testsupport::Compare how) {
    testsupport::Picture ref;
    std::string error;
    // An invalid frame or an unreadable reference counts as a mismatch. A match needs equal sizes
    // and no differing channel.
    if (!frame.valid() || !testsupport::readPng(reference, ref, error)) return false;
    const testsupport::Difference d = testsupport::compare(testsupport::framePicture(frame), ref, how);
    return !d.sizesDiffer && d.channels == 0;
}

// One run of a ROM in a fresh frontend with no BIOS or boot ROM file; `judge` reads the result.
struct Run {
    std::string rom;
    std::string hardware; // the Game Boy hardware option; empty for the core's default
    // The upper limit on frames when `done` is set; otherwise the run lasts exactly this many
    // frames.
    unsigned frames;
    std::function<bool()> done; // stops the run early; may be empty
    std::function<bool(const headless::Frontend &)> judge;
};

bool runOne(const Run &r) {
    headless::FrontendConfig config;
    // Pointing the system directory at a path that does not exist keeps any BIOS or boot ROM file
    // from being found.
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    headless::Frontend fe(headless::linkedCoreApi(), config);
    if (!r.hardware.empty()) fe.setOption("tovrik_gbHardware", r.hardware);
    fe.start();
    std::string error;
    // Content the frontend fails to load counts as a failed run.
    if (!fe.loadContent(r.rom, error)) return false;
    if (r.done)
        fe.runUntil(r.done, r.frames);
    else
        for (unsigned i = 0; i < r.frames; ++i)
            fe.runFrame();
    return r.judge(fe);
}

// --- Game Boy ----------------------------------------------------------------------------------------

// A blargg ROM: serial text or the 0xA000 result, else its picture in expected-screens.
Run blarggRun(const fs::path &dir, const fs::path &rom) {
    // The frame budget depends on the path relative to the suite folder. Most ROMs get 700,
    // "cpu_instrs/cpu_instrs.gb" gets 4000, sound singles, oam_bug* and mem_timing-2* get 2500,
    // and the two full sound ROMs get 8000.
    const std::string relative = fs::relative(rom, dir).string();
    unsigned frames = 700;
    if (relative == "cpu_instrs/cpu_instrs.gb") frames = 4000;
    if (relative.find("sound/rom_singles") != std::string::npos || relative.rfind("oam_bug", 0) == 0 ||
        relative.rfind("mem_timing-2", 0) == 0)
        frames = 2500;
    if (relative == "dmg_sound/dmg_sound.gb" || relative == "cgb_sound/cgb_sound.gb") frames = 8000;
    // interrupt_time needs double speed and cgb_sound a CGB; dmg_sound and the OAM bug, a DMG fault, need a
    // DMG. The others run on the console their header asks for.
    const bool cgb =
        relative.find("interrupt_time") != std::string::npos || relative.rfind("cgb_sound", 0) == 0;
    const bool dmg = relative.rfind("oam_bug", 0) == 0 || relative.rfind("dmg_sound", 0) == 0;
    const std::string stem = rom.stem().string();
    std::vector<std::string> pictures;
    // Each suffix is searched recursively under expected-screens, and suffixes earlier in the list
    // come first in `pictures`, whose front entry is the one compared. A CGB run therefore prefers
    // "-cgb" to "-dmg-cgb". A missing folder only sets `ec` and yields nothing.
    for (const char *suffix : cgb ? std::vector<const char *>{"-cgb", "-dmg-cgb"}
                                  : std::vector<const char *>{"-dmg", "-dmg-cgb", "-cgb"}) {
        const fs::path folder = dir / "expected-screens";
        std::error_code ec;
        for (const auto &entry : fs::recursive_directory_iterator(folder, ec))
            if (entry.path().filename() == stem + suffix + ".png") pictures.push_back(entry.path().string());
    }
    Run r{rom.string(), cgb ? "gbc" : dmg ? "gb" : "auto", frames, nullptr, nullptr};
    const bool textOverflows = stem == "7-timing_effect";
    // The run stops as soon as serial output ends or a RAM result is reported. For
    // 7-timing_effect, rewindOverflowingText is also called at every check.
    r.done = [textOverflows] {
        if (textOverflows) blargg::rewindOverflowingText();
        return blargg::serialFinished() || blargg::ramResult().reported;
    };
    // The serial verdict is checked first, then a reported RAM code, which passes only at 0. The
    // picture is used last, and no picture means a failure.
    r.judge = [pictures](const headless::Frontend &fe) {
        if (blargg::serialFinished()) return blargg::serialPassed();
        const blargg::RamResult result = blargg::ramResult();
        if (result.reported) return result.code == 0;
        return !pictures.empty() &&
               frameMatches(fe.lastFrame(), pictures.front(), testsupport::Compare::kThreshold);
    };
    return r;
}

Run screenRun(const std::string &rom, const std::string &hardware, unsigned frames,
              const std::string &picture) {
    // Runs on "gb" hardware are compared by the four DMG shades, and all other runs at RGB565
    // precision.
    return Run{rom, hardware, frames, nullptr, [picture, hardware](const headless::Frontend &fe) {
                   return frameMatches(fe.lastFrame(), picture,
                                       hardware == "gb" ? testsupport::Compare::kDmgShades
                                                        : testsupport::Compare::kRgb565);
               }};
}

struct Suite {
    std::string name;
    std::vector<Run> runs;
};

// Sorted so that suite order and the --list output stay stable. A missing folder only sets `ec`
// and yields an empty list.
std::vector<fs::path> romsIn(const fs::path &dir, const char *extension) {
    std::vector<fs::path> roms;
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == extension) roms.push_back(entry.path());
    std::sort(roms.begin(), roms.end());
    return roms;
}

std::vector<Suite> suites(const fs::path &root) {
    std::vector<Suite> all;

    Suite jsmolka{"jsmolka-gba-tests", {}};
    for (const fs::path &rom : romsIn(root / "jsmolka-gba-tests", ".gba")) {
        if (rom.parent_path().filename() == "ppu") continue; // pictures to look at, no verdict
        const bool thumb = rom.stem() == "thumb";
        const bool flash = rom.stem().string().rfind("flash", 0) == 0;
        // flash* ROMs get 300 frames and the others 10, ending early once the CPU sits on its idle
        // loop. A pass needs that idle loop and a 0 in entry 7 of reg for the thumb ROM, or entry
        // 12 for the others.
        jsmolka.runs.push_back(Run{rom.string(), "", flash ? 300u : 10u, gba::cpuOnIdleLoop,
                                   [thumb](const headless::Frontend &) {
                                       return gba::cpuOnIdleLoop() && reg[thumb ? 7 : 12] == 0;
                                   }});
    }
    all.push_back(jsmolka);

    Suite lady{"ladystarbreeze-gba-tests", {}};
    for (const fs::path &rom : romsIn(root / "ladystarbreeze-gba-tests", ".gba"))
        lady.runs.push_back(Run{rom.string(), "", 120, nullptr, [](const headless::Frontend &) {
                                    // Error 5 is what the hardware itself shows.
                                    const std::string text = gba::bg0Text();
                                    // Judged after 120 frames by the text read from BG0.
                                    return text.find("Passed!") != std::string::npos ||
                                           text.find("Errcode: 5") != std::string::npos;
                                }});
    all.push_back(lady);

    Suite blargg{"blargg-gb-tests", {}};
    const fs::path blarggDir = root / "blargg-gb-tests";
    for (const fs::path &rom : romsIn(blarggDir, ".gb"))
        blargg.runs.push_back(blarggRun(blarggDir, rom));
    all.push_back(blargg);

    // The automated scribbltests and their pictures; the other ROMs are interactive demos.
    Suite scribbl{"scribbltests", {}};
    const fs::path s = root / "scribbltests";
    // Each row gives the ROM, its reference picture and its frame count as text, which atoi turns
    // into a number.
    const char *const scribblCases[][3] = {
        {"lycscx/lycscx.gb", "lycscx/lycscx-cgb-dmg.png", "30"},
        {"lycscy/lycscy.gb", "lycscy/lycscy-cgb-dmg.png", "30"},
        {"palettely/palettely.gb", "palettely/palettely-dmg.png", "30"},
        {"scxly/scxly.gb", "scxly/scxly-dmg.png", "30"},
        {"statcount/statcount-auto.gb", "statcount/statcount_auto-cgb-dmg.png", "400"},
    };
    for (const auto &c : scribblCases)
        scribbl.runs.push_back(screenRun((s / c[0]).string(), "gb", unsigned(std::atoi(c[2])),
                                         (s / "expected-screens" / c[1]).string()));
    all.push_back(scribbl);

    Suite micro{"gbmicrotest", {}};
    for (const fs::path &rom : romsIn(root / "gbmicrotest" / "bin", ".gb"))
        micro.runs.push_back(Run{rom.string(), "gb", 30, [] { return gbMemory[0xFF82] == 0x01; },
                                 [](const headless::Frontend &) { return gbMemory[0xFF82] == 0x01; }});
    all.push_back(micro);

    const fs::path m = root / "mealybug-tearoom-tests";
    // The same ROMs form two suites that differ in hardware and picture folder. A ROM with no
    // picture in a folder is left out of that suite's total.
    for (const auto &[name, hardware, folder] :
         {std::tuple{"mealybug-tearoom-tests (DMG)", "gb", "DMG-blob"},
          std::tuple{"mealybug-tearoom-tests (CGB C)", "gbc", "CPU CGB C"}}) {
        Suite mealybug{name, {}};
        for (const fs::path &rom : romsIn(m / "roms", ".gb")) {
            const fs::path picture = m / "expected" / folder / (rom.stem().string() + ".png");
            if (fs::exists(picture))
                mealybug.runs.push_back(screenRun(rom.string(), hardware, 60, picture.string()));
        }
        all.push_back(mealybug);
    }
    return all;
}

// Runs one ROM in a child process; its exit status is the verdict (a crash counts as a failure).
pid_t start(const Run &r) {
    // Flushing before fork keeps the parent's buffered output from being written again by the
    // child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork fails; only the child goes on past this
    // line.
    if (pid != 0) return pid;
    const blargg::SerialCapture capture;
    // The child's output is discarded so that only the parent's table appears.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    // _exit ends the child without running the atexit handlers and static destructors inherited
    // from the parent.
    _exit(runOne(r) ? kPass : kFail);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--list") != 0)) {
        std::fprintf(stderr, "usage: tovrik-testroms TESTROM_DIR [--list]\n");
        return 2;
    }
    const bool list = argc == 3;
    // One child per online processor; sysconf's -1 on error becomes 1.
    const long jobs = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-34s %8s %8s\n", "suite", "passed", "total");
    for (const Suite &suite : suites(argv[1])) {
        // Every verdict starts as kFail, so a run whose fork failed counts against the suite.
        std::vector<int> verdicts(suite.runs.size(), kFail);
        std::vector<std::pair<pid_t, size_t>> running;
        auto reap = [&] {
            int status = 0;
            // Waits for any child. A crash or a signal counts as kFail, and any exit code other
            // than 0 is not a pass.
            const pid_t pid = wait(&status);
            for (auto it = running.begin(); it != running.end(); ++it)
                if (it->first == pid) {
                    verdicts[it->second] = WIFEXITED(status) ? WEXITSTATUS(status) : kFail;
                    running.erase(it);
                    break;
                }
        };
        for (size_t i = 0; i < suite.runs.size(); ++i) {
            // Throttles so that no more than `jobs` children run at once.
            while (long(running.size()) >= jobs)
                reap();
            const pid_t pid = start(suite.runs[i]);
            if (pid > 0) running.emplace_back(pid, i);
        }
        // All children are reaped before the next suite starts, so the counts are complete and
        // suites never overlap.
        while (!running.empty())
            reap();
        const size_t passed = size_t(std::count(verdicts.begin(), verdicts.end(), kPass));
        std::printf("%-34s %8zu %8zu\n", suite.name.c_str(), passed, suite.runs.size());
        if (list)
            for (size_t i = 0; i < suite.runs.size(); ++i)
                std::printf("  %s %s\n", verdicts[i] == kPass ? "pass" : "FAIL", suite.runs[i].rom.c_str());
    }
    // Returns 0 whatever the results; failures appear only in the printed table.
    return 0;
}
