// A program that writes one register of 0xFF4C-0xFF7F once and then spins replays exactly from a state
// saved after the write, on every hardware: at a frame's end and partway through a frame. These are the
// CGB registers a monochrome cartridge cannot reach once the boot ROM is gone; the bytes it writes there
// are stored as they are and travel in the image, where a load must not take them for the CGB's own
// (KEY1 0xFF with bit 7 set looked like double speed and ran the divider twice as fast).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>
#include "core/gb/gb.h"
#include "core/gb/gb_image.h"
#include "core/gb/machine_internal.h"
#include "core/system_hooks.h"
#include "headless/headless.h"
#include "headless/linked_core.h"

extern SystemHooks *core;

namespace {

// Entry `nop; jp $0150`; at 0x150 `di; ld sp,$FFFE; ld a,value; ldh [reg],a; jr -2`. The header says
// monochrome only (0x143 = 0x00).
std::vector<uint8_t> writeOnceProgram(uint8_t reg, uint8_t value) {
    std::vector<uint8_t> rom = gbTest::image(gbTest::Header{});
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    const uint8_t body[] = {0xF3, 0x31, 0xFE, 0xFF, 0x3E, value, 0xE0, reg, 0x18, 0xFE};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(body), std::end(body), rom.begin() + 0x150);
    return rom;
}

struct Step {
    uint64_t frame = 0;
    std::vector<uint8_t> state;
};

constexpr unsigned kSaveFrame = 120, kReplayFrames = 4;
// A line the LCD reaches partway through every frame, in the middle of its drawing.
constexpr int kMidLine = 77, kMidMode = 3;

std::vector<Step> runSteps(headless::Frontend &fe, unsigned frames) {
    std::vector<Step> steps(frames);
    for (Step &s : steps) {
        fe.runFrame();
        s.frame = fe.lastFrame().hash();
        fe.saveState(s.state);
    }
    return steps;
}

std::string firstDifference(const std::vector<Step> &got, const std::vector<Step> &want) {
    for (size_t i = 0; i < want.size(); ++i) {
        if (got[i].frame != want[i].frame) return "picture of frame " + std::to_string(i) + " differs";
        if (got[i].state.size() != want[i].state.size())
            return "state after frame " + std::to_string(i) + " has another size";
        for (size_t k = 0; k < want[i].state.size(); ++k)
            if (got[i].state[k] != want[i].state[k]) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "state after frame %zu differs first at byte %zu (%02x, run %02x)", i, k,
                              got[i].state[k], want[i].state[k]);
                return text;
            }
    }
    return {};
}

bool runToMidFrame() {
    for (int guard = 0; guard < 200000; ++guard) {
        if ((register_LCDC & 0x80) && register_LY == kMidLine && gbLcdMode == kMidMode) return true;
        core->emulate(1);
    }
    return false;
}

// Saves at frame 120 and partway through the next frames, runs on, then loads each state and compares.
std::string replay(const std::string &hardware, uint8_t reg, uint8_t value) {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.start();
    fe.setOption("tovrik_gbHardware", hardware);
    if (!fe.loadContentData("write_once.gb", writeOnceProgram(reg, value)))
        return "load of the program refused";
    for (unsigned i = 0; i < kSaveFrame; ++i)
        fe.runFrame();
    std::vector<uint8_t> atFrame, midFrame;
    if (!fe.saveState(atFrame)) return "save refused";
    const std::vector<Step> afterFrame = runSteps(fe, kReplayFrames);
    if (!runToMidFrame()) return "the LCD never reached the line";
    fe.saveState(midFrame);
    const std::vector<Step> afterMid = runSteps(fe, kReplayFrames);

    if (!fe.loadState(atFrame)) return "load of the frame state refused";
    if (std::string d = firstDifference(runSteps(fe, kReplayFrames), afterFrame); !d.empty())
        return "from frame " + std::to_string(kSaveFrame) + ": " + d;
    if (!fe.loadState(midFrame)) return "load of the mid-frame state refused";
    if (std::string d = firstDifference(runSteps(fe, kReplayFrames), afterMid); !d.empty())
        return "from line " + std::to_string(kMidLine) + ": " + d;
    return {};
}

struct Case {
    const char *hardware;
    uint8_t value;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.hardware << (c.value ? " 0xFF" : " 0x00");
}

class GbRegisterWriteState : public ::testing::TestWithParam<Case> {};

// The program of the fault, on the hardware where it showed; the table below holds its neighbours.
TEST(GbMonochromeKey1State, ReplaysOnColorAndGbaHardware) {
    for (const char *hardware : {"gbc", "gba"}) {
        const std::string text = replay(hardware, 0x4D, 0xFF);
        EXPECT_TRUE(text.empty()) << hardware << ": " << text;
    }
}

TEST_P(GbRegisterWriteState, EveryRegisterReplays) {
    const Case c = GetParam();
    for (unsigned reg = 0x4C; reg <= 0x7F; ++reg) {
        const std::string text = replay(c.hardware, uint8_t(reg), c.value);
        EXPECT_TRUE(text.empty()) << "0xFF" << std::hex << reg << " = 0x" << unsigned(c.value) << ": "
                                  << text;
    }
}

const Case kCases[] = {{"auto", 0x00}, {"auto", 0xFF}, {"gb", 0x00},  {"gb", 0xFF},  {"gbc", 0x00},
                       {"gbc", 0xFF},  {"sgb", 0x00},  {"sgb", 0xFF}, {"gba", 0x00}, {"gba", 0xFF}};

// One test per hardware and value, so that ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Hardware, GbRegisterWriteState, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.hardware) + (info.param.value ? "_FF" : "_00");
                         });

} // namespace
