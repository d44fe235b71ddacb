// Test tooling: runs every ROM of the third-party test suites through the core linked into this program and
// prints, per suite, how many passed. Each ROM runs in a child process of its own, so nothing one ROM
// leaves in the machine can change the next one's result. Usage: tovrik-testroms TESTROM_DIR [--list]
#include <png.h>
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
#include "core/gba/bus.h"
#include "core/gba/gba.h"
#include "core/system.h"

namespace fs = std::filesystem;

namespace {

enum Verdict { kPass = 0, kFail = 1 };

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb; // 3 bytes a pixel
};

bool readPng(const std::string &path, Picture &out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

enum class Compare { kRgb565, kDmgShades, kThreshold };

unsigned char nearestShade(unsigned char v) {
    return static_cast<unsigned char>((v + 0x2A) / 0x55 * 0x55);
}

// The last frame against a reference picture: at the precision of the core's RGB565 output; as four-shade
// DMG pictures (every channel snapped to the nearest of 0x00/0x55/0xAA/0xFF); or, for pictures with
// near-white noise, after thresholding every channel at 128.
bool frameMatches(const headless::Frame &frame, const std::string &reference, Compare how) {
    Picture ref;
    if (!frame.valid() || !readPng(reference, ref) || ref.width != frame.width || ref.height != frame.height)
        return false;
    static const unsigned char keep[3] = {0xF8, 0xFC, 0xF8};
    for (unsigned y = 0; y < frame.height; ++y)
        for (unsigned x = 0; x < frame.width; ++x) {
            unsigned char ours[3];
            frame.rgb(x, y, ours[0], ours[1], ours[2]);
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned char theirs = ref.rgb[(size_t(y) * ref.width + x) * 3 + c];
                const bool same = how == Compare::kThreshold   ? (ours[c] >= 128) == (theirs >= 128)
                                  : how == Compare::kDmgShades ? nearestShade(ours[c]) == nearestShade(theirs)
                                                               : (ours[c] & keep[c]) == (theirs & keep[c]);
                if (!same) return false;
            }
        }
    return true;
}

// One run of a ROM in a fresh frontend with no BIOS or boot ROM file; `judge` reads the result.
struct Run {
    std::string rom;
    std::string hardware; // the Game Boy hardware option; empty for the core's default
    unsigned frames;
    std::function<bool()> done; // stops the run early; may be empty
    std::function<bool(const headless::Frontend &)> judge;
};

bool runOne(const Run &r) {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    headless::Frontend fe(headless::linkedCoreApi(), config);
    if (!r.hardware.empty()) fe.setOption("tovrik_gbHardware", r.hardware);
    fe.start();
    std::string error;
    if (!fe.loadContent(r.rom, error)) return false;
    if (r.done)
        fe.runUntil(r.done, r.frames);
    else
        for (unsigned i = 0; i < r.frames; ++i)
            fe.runFrame();
    return r.judge(fe);
}

// --- GBA ---------------------------------------------------------------------------------------------

bool cpuOnIdleLoop() {
    return armState && mapReadWord(armNextPC) == 0xEAFFFFFEu;
}

std::string bg0Text() {
    std::string text;
    for (int at = 0; at < 32 * 32 * 2; at += 2) {
        const u16 entry = u16(g_vram[at] | (g_vram[at + 1] << 8));
        text += (entry < 0x5F) ? char(entry + 0x20) : '?';
    }
    return text;
}

// --- Game Boy ----------------------------------------------------------------------------------------

std::string g_serial;
u8 g_lastSb = 0;
void recordSerial(uint32_t address, int, uint32_t value) {
    if (address == 0xFF01) g_lastSb = u8(value);
    if (address == 0xFF02 && (value & 0x81) == 0x81) g_serial += char(g_lastSb);
}

// The 0xA000 protocol: the signature DE B0 61 at 0xA001 and a result other than 0x80 at 0xA000.
int ramResult() {
    const u8 *ram = gbMemoryMap[0xA];
    if (!ram || ram[1] != 0xDE || ram[2] != 0xB0 || ram[3] != 0x61 || ram[0] == 0x80) return -1;
    return ram[0];
}

bool serialEnded() {
    return g_serial.find("Passed") != std::string::npos || g_serial.find("Failed") != std::string::npos;
}

// A blargg ROM: serial text or the 0xA000 result, else its picture in expected-screens.
Run blarggRun(const fs::path &dir, const fs::path &rom) {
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
    for (const char *suffix : cgb ? std::vector<const char *>{"-cgb", "-dmg-cgb"}
                                  : std::vector<const char *>{"-dmg", "-dmg-cgb", "-cgb"}) {
        const fs::path folder = dir / "expected-screens";
        std::error_code ec;
        for (const auto &entry : fs::recursive_directory_iterator(folder, ec))
            if (entry.path().filename() == stem + suffix + ".png") pictures.push_back(entry.path().string());
    }
    Run r{rom.string(), cgb ? "gbc" : dmg ? "gb" : "auto", frames, nullptr, nullptr};
    const bool textOverflows = stem == "7-timing_effect";
    r.done = [textOverflows] {
        if (textOverflows) {
            // This ROM prints about 10 KB into 8 KB of cartridge RAM; past 0xBFFF its text pointer (0xD883)
            // would run into the work RAM that holds its code, so it goes back to the start of the text.
            u8 *pointer = gbMemoryMap[0xD] + 0x883;
            if (pointer[1] >= 0xBE && pointer[1] < 0xC0) {
                pointer[0] = 0x04;
                pointer[1] = 0xA0;
            }
        }
        return serialEnded() || ramResult() >= 0;
    };
    r.judge = [pictures](const headless::Frontend &fe) {
        if (serialEnded()) return g_serial.find("Passed") != std::string::npos;
        if (ramResult() >= 0) return ramResult() == 0;
        return !pictures.empty() && frameMatches(fe.lastFrame(), pictures.front(), Compare::kThreshold);
    };
    return r;
}

Run screenRun(const std::string &rom, const std::string &hardware, unsigned frames,
              const std::string &picture) {
    return Run{rom, hardware, frames, nullptr, [picture, hardware](const headless::Frontend &fe) {
                   return frameMatches(fe.lastFrame(), picture,
                                       hardware == "gb" ? Compare::kDmgShades : Compare::kRgb565);
               }};
}

struct Suite {
    std::string name;
    std::vector<Run> runs;
};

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
        jsmolka.runs.push_back(
            Run{rom.string(), "", flash ? 300u : 10u, cpuOnIdleLoop,
                [thumb](const headless::Frontend &) { return cpuOnIdleLoop() && reg[thumb ? 7 : 12] == 0; }});
    }
    all.push_back(jsmolka);

    Suite lady{"ladystarbreeze-gba-tests", {}};
    for (const fs::path &rom : romsIn(root / "ladystarbreeze-gba-tests", ".gba"))
        lady.runs.push_back(Run{rom.string(), "", 120, nullptr, [](const headless::Frontend &) {
                                    // Error 5 is what the hardware itself shows.
                                    const std::string text = bg0Text();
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
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    g_tovrik_script_mem_write = recordSerial;
    g_tovrik_script_has_write_hooks = 1;
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    _exit(runOne(r) ? kPass : kFail);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--list") != 0)) {
        std::fprintf(stderr, "usage: tovrik-testroms TESTROM_DIR [--list]\n");
        return 2;
    }
    const bool list = argc == 3;
    const long jobs = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-34s %8s %8s\n", "suite", "passed", "total");
    for (const Suite &suite : suites(argv[1])) {
        std::vector<int> verdicts(suite.runs.size(), kFail);
        std::vector<std::pair<pid_t, size_t>> running;
        auto reap = [&] {
            int status = 0;
            const pid_t pid = wait(&status);
            for (auto it = running.begin(); it != running.end(); ++it)
                if (it->first == pid) {
                    verdicts[it->second] = WIFEXITED(status) ? WEXITSTATUS(status) : kFail;
                    running.erase(it);
                    break;
                }
        };
        for (size_t i = 0; i < suite.runs.size(); ++i) {
            while (long(running.size()) >= jobs)
                reap();
            const pid_t pid = start(suite.runs[i]);
            if (pid > 0) running.emplace_back(pid, i);
        }
        while (!running.empty())
            reap();
        const size_t passed = size_t(std::count(verdicts.begin(), verdicts.end(), kPass));
        std::printf("%-34s %8zu %8zu\n", suite.name.c_str(), passed, suite.runs.size());
        if (list)
            for (size_t i = 0; i < suite.runs.size(); ++i)
                std::printf("  %s %s\n", verdicts[i] == kPass ? "pass" : "FAIL", suite.runs[i].rom.c_str());
    }
    return 0;
}
