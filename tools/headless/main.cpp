// tovrik-headless: runs a ROM through a libretro core without a display and reports what came out.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "headless/headless.h"

namespace {

// Exit statuses, listed in the README: scripts tell a missing file from a core that says no.
constexpr int kExitOk = 0;
constexpr int kExitRunFailed = 1;  // a state could not be saved or loaded, or an output file not written
constexpr int kExitUsage = 2;      // bad command line
constexpr int kExitRefused = 3;    // the core refused the content
constexpr int kExitUnreadable = 4; // the content file cannot be read
constexpr int kExitNoCore = 5;     // the core library cannot be loaded

// Prints to stderr. It is shown for --help, which then exits with kExitOk, and for any bad or
// missing argument, which then exits with kExitUsage.
void usage() {
    std::fprintf(
        stderr,
        "usage: tovrik-headless --core LIB --rom FILE [--frames N] [--png OUT] [--wav OUT] [--fps]\n"
        "         [--hashes] [--save-ram OUT] [--save-system-ram OUT] [--press "
        "FRAME[-LAST]:BUTTONS[@PORT]]...\n"
        "         [--save-state FRAME:FILE]...\n"
        "         [--load-state FRAME:FILE]... [--option KEY=VALUE]... [--cheat CODE]... [--system-dir DIR]\n"
        "         [--log]\n"
        "  BUTTONS: comma-separated names among b y select start up down left right a x l r l2 r2 l3 r3\n"
        "  a state is saved or loaded before the frame with that index runs (0 = before the first)\n"
        "  cheat codes are set through the core's cheat entry points right after the content loads\n"
        "  --save-ram writes the battery save (the core's save-RAM region) after the last frame,\n"
        "  --save-system-ram the core's system-RAM region (work RAM)\n"
        "  the core's warning and error lines go to stderr; --log adds the rest of its log\n");
}

// One --save-state or --load-state request, acting before the frame with index `frame` runs; for
// example "120:a.state" gives frame 120 and path "a.state".
struct StateAction {
    unsigned frame;
    std::string path;
};

// Accepts only decimal text that strtoul consumes to the end and that fits in 32 bits. For
// example, "600" gives 600, while "60x" fails because `end` stops at 'x'. An empty string is
// refused before strtoul runs.
bool parseUnsigned(const std::string &text, unsigned &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (*end || v > 0xFFFFFFFFul) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// Splits at the first colon only, so the path may hold more colons: "0:C:/s" gives frame 0 and
// path "C:/s". Through && short-circuiting, the path is assigned only once the frame has parsed,
// and an empty path fails.
bool parseStateAction(const std::string &arg, StateAction &out) {
    const size_t colon = arg.find(':');
    return colon != std::string::npos && parseUnsigned(arg.substr(0, colon), out.frame) &&
           !(out.path = arg.substr(colon + 1)).empty();
}

// FRAME[-LAST]:BUTTONS[@PORT]
bool parsePress(const std::string &arg, headless::ScriptedPress &out) {
    const size_t colon = arg.find(':');
    if (colon == std::string::npos) return false;
    std::string range = arg.substr(0, colon), buttons = arg.substr(colon + 1);
    out.port = 0;
    // The "@PORT" suffix is cut off before parseButtons sees the list; without one the port stays
    // 0, and any port above 3 is refused.
    const size_t at = buttons.find('@');
    if (at != std::string::npos) {
        if (!parseUnsigned(buttons.substr(at + 1), out.port) || out.port > 3) return false;
        buttons.resize(at);
    }
    // "10" gives first = last = 10, and "10-20" gives first 10 and last 20. A reversed range such
    // as "20-10" is refused.
    const size_t dash = range.find('-');
    if (dash == std::string::npos) {
        if (!parseUnsigned(range, out.first)) return false;
        out.last = out.first;
    } else if (!parseUnsigned(range.substr(0, dash), out.first) ||
               !parseUnsigned(range.substr(dash + 1), out.last) || out.last < out.first) {
        return false;
    }
    // The parse as a whole succeeds only if every button name parses as well.
    return headless::parseButtons(buttons, out.buttons);
}

} // namespace

int main(int argc, char **argv) {
    std::string corePath, romPath, pngPath, wavPath, saveRamPath, systemRamPath;
    unsigned frames = 600;
    bool showFps = false, showHashes = false;
    headless::FrontendConfig config;
    // A warning is about the run the user asked for (a ROM whose header fails a check, say), so it is
    // shown without being asked; the chatter of a normal load stays behind --log.
    config.echoWarnings = true;
    std::vector<headless::ScriptedPress> presses;
    std::vector<StateAction> saves, loads;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> cheats;

    // Each flag that takes a value reads the next argv entry through `next`, which fails when the
    // flag is the last word. Repeating a single-valued flag keeps its last value, while --press,
    // --save-state, --load-state, --option and --cheat accumulate in order.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string value;
        bool ok = true;
        if (arg == "--core")
            ok = next(corePath);
        else if (arg == "--rom")
            ok = next(romPath);
        else if (arg == "--png")
            ok = next(pngPath);
        else if (arg == "--wav")
            ok = next(wavPath);
        else if (arg == "--save-ram")
            ok = next(saveRamPath);
        else if (arg == "--save-system-ram")
            ok = next(systemRamPath);
        else if (arg == "--frames")
            ok = next(value) && parseUnsigned(value, frames);
        else if (arg == "--fps")
            showFps = true;
        else if (arg == "--hashes")
            showHashes = true;
        else if (arg == "--log")
            config.echoLog = true;
        else if (arg == "--system-dir")
            ok = next(config.systemDirectory);
        else if (arg == "--press") {
            headless::ScriptedPress p{};
            ok = next(value) && parsePress(value, p);
            // The entry is appended before `ok` is checked; a failed parse ends main just below
            // with kExitUsage, so the partial entry is never used.
            presses.push_back(p);
        } else if (arg == "--save-state" || arg == "--load-state") {
            StateAction a{};
            ok = next(value) && parseStateAction(value, a);
            (arg == "--save-state" ? saves : loads).push_back(a);
        } else if (arg == "--cheat") {
            ok = next(value);
            cheats.push_back(value);
        } else if (arg == "--option") {
            // The key must be non-empty, so '=' must be present and not first. The split is at the
            // first '=': "a=b=c" gives key "a" and value "b=c", and the value may be empty.
            ok = next(value) && value.find('=') != std::string::npos && value.find('=') > 0;
            if (ok) options.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return kExitOk;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "tovrik-headless: bad argument near '%s'\n", arg.c_str());
            usage();
            return kExitUsage;
        }
    }
    if (corePath.empty() || romPath.empty()) {
        usage();
        return kExitUsage;
    }
    // The ROM is read before the core is loaded, so an unreadable ROM gives kExitUnreadable even
    // when the core path is bad as well.
    std::vector<uint8_t> content;
    if (!headless::readFile(romPath, content)) {
        std::fprintf(stderr, "tovrik-headless: cannot read %s\n", romPath.c_str());
        return kExitUnreadable;
    }

    headless::CoreApi api;
    std::string error;
    if (!headless::openCore(corePath, api, error)) {
        std::fprintf(stderr, "tovrik-headless: cannot load core %s: %s\n", corePath.c_str(), error.c_str());
        return kExitNoCore;
    }
    // Holds the latest failure status; every failure after the content loads sets kExitRunFailed.
    int status = kExitOk;
    {
        headless::Frontend fe(api, config);
        for (const auto &o : options)
            fe.setOption(o.first, o.second);
        for (const auto &p : presses)
            fe.press(p);
        fe.start();
        // Zero-initialised so that a name or version the core leaves null prints as "?".
        retro_system_info info = {};
        api.get_system_info(&info);
        std::printf("core: %s %s (API %u)\n", info.library_name ? info.library_name : "?",
                    info.library_version ? info.library_version : "?", api.api_version());

        if (!fe.loadContentData(romPath, content)) {
            std::fprintf(stderr, "tovrik-headless: the core refused %s\n", romPath.c_str());
            // Only the lines the frontend reports as not yet echoed are printed here, so a line
            // already shown through echoWarnings or --log is not repeated.
            for (size_t k = 0; k < fe.logLines().size(); ++k)
                if (!fe.logLineEchoed(k)) std::fprintf(stderr, "  core log: %s", fe.logLines()[k].c_str());
            status = kExitRefused;
        } else {
            // Cheats are reset only when at least one was given. Each is then enabled under its
            // position on the command line, so the second --cheat gets index 1.
            if (!cheats.empty()) api.cheat_reset();
            for (size_t k = 0; k < cheats.size(); ++k)
                api.cheat_set(unsigned(k), true, cheats[k].c_str());
            // Timing starts after the load and the cheats, so --fps covers the frame loop,
            // including any state-file reads and writes.
            const auto begin = std::chrono::steady_clock::now();
            for (unsigned f = 0; f < frames && status == kExitOk; ++f) {
                // Loads run before saves at the same frame, so "--load-state 5:a --save-state 5:b"
                // writes to b the state loaded from a.
                for (const StateAction &a : loads) {
                    if (a.frame != f) continue;
                    std::ifstream in(a.path, std::ios::binary);
                    std::vector<uint8_t> state;
                    if (in)
                        state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                    // An unreadable or empty file counts as a failure without loadState being
                    // called.
                    if (state.empty() || !fe.loadState(state)) {
                        std::fprintf(stderr, "tovrik-headless: loading state %s before frame %u failed\n",
                                     a.path.c_str(), f);
                        status = kExitRunFailed;
                    }
                }
                for (const StateAction &a : saves) {
                    if (a.frame != f) continue;
                    std::vector<uint8_t> state;
                    // The output file is created and truncated before saveState runs, so it is
                    // left empty when saving or writing fails.
                    std::ofstream out(a.path, std::ios::binary);
                    if (!fe.saveState(state) || !out.write(reinterpret_cast<const char *>(state.data()),
                                                           static_cast<std::streamsize>(state.size()))) {
                        std::fprintf(stderr, "tovrik-headless: saving state %s before frame %u failed\n",
                                     a.path.c_str(), f);
                        status = kExitRunFailed;
                    }
                }
                // A failed state action stops the loop before runFrame, so the frame it preceded
                // never runs and framesRun counts only the frames before it.
                if (status != kExitOk) break;
                fe.runFrame();
                // A run that handed over a repeat (a null picture) is named as one: the frame the frontend
                // still shows then depends on what ran before, a state load or another game.
                if (showHashes && fe.presentedInLastRun())
                    std::printf("frame %u %016llx\n", f,
                                static_cast<unsigned long long>(fe.lastFrame().hash()));
                else if (showHashes)
                    std::printf("frame %u repeat\n", f);
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::printf("frames: %u run, %u presented\n", fe.framesRun(), fe.framesPresented());
            if (fe.lastFrame().valid())
                std::printf("last frame: %ux%u hash %016llx\n", fe.lastFrame().width, fe.lastFrame().height,
                            static_cast<unsigned long long>(fe.lastFrame().hash()));
            // Divides the frames run by the elapsed seconds, and prints 0.0 when no time was
            // measured.
            if (showFps) std::printf("fps: %.1f\n", seconds > 0 ? fe.framesRun() / seconds : 0.0);
            if (!pngPath.empty()) {
                // A missing frame is reported but leaves the status unchanged; only a failed PNG
                // write sets kExitRunFailed.
                if (!fe.lastFrame().valid())
                    std::fprintf(stderr, "tovrik-headless: no frame was presented; %s not written\n",
                                 pngPath.c_str());
                else if (!headless::writePng(pngPath, fe.lastFrame(), error)) {
                    std::fprintf(stderr, "tovrik-headless: %s\n", error.c_str());
                    status = kExitRunFailed;
                }
            }
            if (!wavPath.empty()) {
                // The core's sample rate is rounded to the nearest integer, so 32768.4 gives
                // 32768. A rate that rounds to 0 falls back to 32768.
                const unsigned rate = static_cast<unsigned>(fe.avInfo().timing.sample_rate + 0.5);
                if (!headless::writeWav(wavPath, fe.audio(), rate ? rate : 32768, error)) {
                    std::fprintf(stderr, "tovrik-headless: %s\n", error.c_str());
                    status = kExitRunFailed;
                }
            }
            // The region table binds references to the path strings, which live until main
            // returns. A region is written only when its path was given.
            const struct {
                const std::string &path;
                unsigned id;
                const char *missing;
            } regions[] = {{saveRamPath, RETRO_MEMORY_SAVE_RAM, "the game has no battery save"},
                           {systemRamPath, RETRO_MEMORY_SYSTEM_RAM, "the core shows no system RAM"}};
            for (const auto &region : regions) {
                if (region.path.empty()) continue;
                const size_t size = api.get_memory_size(region.id);
                const void *data = api.get_memory_data(region.id);
                // A region that the core reports with zero size or a null pointer is a failure,
                // not just a message.
                if (!size || !data) {
                    std::fprintf(stderr, "tovrik-headless: %s; %s not written\n", region.missing,
                                 region.path.c_str());
                    status = kExitRunFailed;
                } else if (std::ofstream out(region.path, std::ios::binary);
                           !out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size))) {
                    std::fprintf(stderr, "tovrik-headless: cannot write %s\n", region.path.c_str());
                    status = kExitRunFailed;
                }
            }
        }
    }
    // Runs on both the refused and the successful path, after the Frontend block above has ended.
    headless::closeCore(api);
    return status;
}
