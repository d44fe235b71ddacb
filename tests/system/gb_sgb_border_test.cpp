// A Super Game Boy cartridge (fixtures/gb/sgb_border.s) sends its own border through the packet port: the
// frame grows to 256x224 with the game's 160x144 picture at (48, 40) and the border's tiles and palette
// around it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include "headless/linked_core.h"
#include "byte_hash.h"
#include "sanitized.h"

namespace {

enum class Shade { Red, Blue, White, Black };

const char *shadeName(Shade s) {
    switch (s) {
    case Shade::Red: return "red";
    case Shade::Blue: return "blue";
    case Shade::White: return "white";
    case Shade::Black: return "black";
    }
    return "?";
}

bool looksLike(Shade s, uint8_t r, uint8_t g, uint8_t b) {
    auto high = [](uint8_t v) { return v >= 0xC0; };
    auto low = [](uint8_t v) { return v < 0x40; };
    switch (s) {
    case Shade::Red: return high(r) && low(g) && low(b);
    case Shade::Blue: return low(r) && low(g) && high(b);
    case Shade::White: return high(r) && high(g) && high(b);
    case Shade::Black: return low(r) && low(g) && low(b);
    }
    return false;
}

TEST(GbSgbBorder, CartridgeBorderSurroundsTheGameIn256x224) {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.start();
    fe.setOption("tovrik_gbHardware", "sgb");
    fe.setOption("tovrik_showborders", "enabled");
    std::string error;
    ASSERT_TRUE(fe.loadContent(std::string(TOVRIK_FIXTURE_DIR) + "/sgb_border.gb", error)) << error;
    for (int i = 0; i < 120; ++i)
        fe.runFrame();
    const headless::Frame &frame = fe.lastFrame();
    ASSERT_EQ(frame.width, 256u);
    ASSERT_EQ(frame.height, 224u);

    // Border tiles 1 (red) and 2 (blue) alternate as a checkerboard of 8x8 tiles, tile 1 where row and
    // column are both even or both odd; the window holds the game's stripes of colour 0 and 3.
    struct Point {
        unsigned x, y;
        Shade shade;
    } const points[] = {
        {0, 0, Shade::Red},     {8, 0, Shade::Blue},    {0, 8, Shade::Blue},      {255, 223, Shade::Red},
        {47, 100, Shade::Blue}, {208, 39, Shade::Red},  {100, 184, Shade::Blue},  {207, 32, Shade::Blue},
        {48, 40, Shade::White}, {56, 40, Shade::Black}, {207, 183, Shade::Black},
    };
    for (const Point &p : points) {
        uint8_t r, g, b;
        frame.rgb(p.x, p.y, r, g, b);
        EXPECT_TRUE(looksLike(p.shade, r, g, b))
            << "(" << p.x << ", " << p.y << ") should be " << shadeName(p.shade) << ", is " << int(r) << " "
            << int(g) << " " << int(b);
    }
}

// ---- Loads, run-ahead and the announced geometry ----

struct Setup {
    const char *hardware, *borders;
    bool canDupe = true; // the frontend takes a null picture as a repeat; else it is handed the last again
};

void PrintTo(const Setup &s, std::ostream *os) {
    *os << s.hardware << "/" << s.borders << (s.canDupe ? "" : "/no repeats");
}

std::string setupName(const Setup &s) {
    return std::string(s.hardware) + "_" + s.borders + (s.canDupe ? "" : "_norepeat");
}

std::unique_ptr<headless::Frontend> startFixture(const Setup &s) {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    config.canDupe = s.canDupe;
    auto fe = std::make_unique<headless::Frontend>(headless::linkedCoreApi(), config);
    fe->start();
    fe->setOption("tovrik_gbHardware", s.hardware);
    fe->setOption("tovrik_showborders", s.borders);
    std::string error;
    EXPECT_TRUE(fe->loadContent(std::string(TOVRIK_FIXTURE_DIR) + "/sgb_border.gb", error)) << error;
    return fe;
}

// What one retro_run leaves a player seeing: the picture the frontend shows (a repeat shows the one it
// holds; 0 before any), the state after the run, and the size the frontend has been told.
struct Step {
    uint64_t picture = 0;
    unsigned width = 0, height = 0;
    uint64_t state = 0;
    unsigned baseWidth = 0, baseHeight = 0;
    bool operator==(const Step &) const = default;
};

void PrintTo(const Step &s, std::ostream *os) {
    *os << "{picture " << std::hex << s.picture << std::dec << " " << s.width << "x" << s.height << ", state "
        << std::hex << s.state << std::dec << ", told " << s.baseWidth << "x" << s.baseHeight << "}";
}

std::vector<uint8_t> saveState(headless::Frontend &fe) {
    std::vector<uint8_t> state;
    EXPECT_TRUE(fe.saveState(state));
    return state;
}

Step step(headless::Frontend &fe) {
    fe.runFrame();
    Step s;
    if (fe.lastFrame().valid()) {
        s.picture = fe.lastFrame().hash();
        s.width = fe.lastFrame().width;
        s.height = fe.lastFrame().height;
    }
    s.state = hashBytes(saveState(fe));
    s.baseWidth = fe.avInfo().geometry.base_width;
    s.baseHeight = fe.avInfo().geometry.base_height;
    return s;
}

const Setup kReplaySetups[] = {
    {"sgb", "auto"},           {"sgb", "enabled"},         {"sgb2", "enabled"},
    {"sgb2", "disabled"},      {"auto", "auto"},           {"auto", "enabled"},
    {"sgb", "enabled", false}, {"sgb2", "enabled", false}, {"auto", "enabled", false},
    {"sgb", "auto", false},
};

class GbSgbBorderLoads : public ::testing::TestWithParam<Setup> {};

// The fixture freezes the screen, sends its border over some thirty frames and then shows it. A state
// saved at any of the first 60 frames continues exactly as the run that wrote it, the pictures a player
// sees, sizes and states alike, whether it is loaded in the running game (which has drawn the border by
// then, or, loaded latest first, a later point of the transfer) or in a game that has not run a frame:
// while frozen, the screen shows the picture the freeze holds, which the state carries.
TEST_P(GbSgbBorderLoads, EveryStateOfTheTransferReplaysExactly) {
    const unsigned lastSave = kSanitized ? 20 : 60, replay = kSanitized ? 20 : 40, end = lastSave + replay;
    std::vector<Step> reference;
    std::vector<std::vector<uint8_t>> saved;
    {
        auto fe = startFixture(GetParam());
        for (unsigned frame = 1; frame <= end; ++frame) {
            reference.push_back(step(*fe));
            if (frame <= lastSave) saved.push_back(saveState(*fe));
        }
        ASSERT_EQ(reference.back().width, 256u) << "the border never appeared";
        for (unsigned k = lastSave; k >= 1; k -= std::min(k, kSanitized ? 3u : 1u)) {
            ASSERT_TRUE(fe->loadState(saved[k - 1])) << "K=" << k;
            for (unsigned frame = k + 1; frame <= k + replay; ++frame)
                ASSERT_EQ(step(*fe), reference[frame - 1]) << "running game, K=" << k << ", frame " << frame;
        }
    }
    for (unsigned k = 1; k <= lastSave; k += kSanitized ? 6 : 1) {
        auto fe = startFixture(GetParam());
        ASSERT_TRUE(fe->loadState(saved[k - 1])) << "K=" << k;
        for (unsigned frame = k + 1; frame <= k + replay; ++frame)
            ASSERT_EQ(step(*fe), reference[frame - 1]) << "fresh game, K=" << k << ", frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(, GbSgbBorderLoads, ::testing::ValuesIn(kReplaySetups),
                         [](const auto &info) { return setupName(info.param); });

bool sentAvInfo(const headless::Frontend &fe) {
    for (const headless::EnvCall &c : fe.envCalls())
        if (c.cmd == RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO) return true;
    return false;
}

// A frontend running one frame ahead in a single instance runs, saves, runs and loads every frame; the
// border the game sends shows as it does without, and the frontend is told the new size.
TEST(GbSgbBorderRunAhead, BorderAppearsWhenEveryFrameIsLoadedBack) {
    auto fe = startFixture({"sgb", "auto"});
    fe->clearEnvCalls();
    for (int i = 0; i < 60; ++i) {
        fe->runFrame();
        const std::vector<uint8_t> state = saveState(*fe);
        fe->runFrame();
        ASSERT_TRUE(fe->loadState(state));
    }
    fe->runFrame();
    EXPECT_TRUE(sentAvInfo(*fe));
    EXPECT_EQ(fe->avInfo().geometry.base_width, 256u);
    EXPECT_EQ(fe->avInfo().geometry.base_height, 224u);
    ASSERT_EQ(fe->lastFrame().width, 256u);
    uint8_t r, g, b;
    fe->lastFrame().rgb(0, 0, r, g, b);
    EXPECT_TRUE(looksLike(Shade::Red, r, g, b)) << int(r) << " " << int(g) << " " << int(b);
}

// A frontend sizes its buffers by the announced maximum: it never falls below the picture, whether the
// border comes with the option, by itself, or after the option is switched while the game runs.
TEST(GbSgbBorderGeometry, MaximumAlwaysHoldsThePicture) {
    const char *const hardware[] = {"sgb", "sgb2", "auto"};
    const char *const borders[] = {"disabled", "enabled", "auto"};
    for (const char *hw : hardware)
        for (const char *first : borders)
            for (const char *then : borders) {
                SCOPED_TRACE(std::string(hw) + ", " + first + " then " + then);
                auto fe = startFixture({hw, first});
                retro_system_av_info av{};
                fe->api().get_system_av_info(&av);
                // Super Game Boy hardware may show a border on any option: room for it from the start.
                EXPECT_EQ(av.geometry.max_width, 256u);
                EXPECT_EQ(av.geometry.max_height, 224u);
                for (int frame = 0; frame < 70; ++frame) {
                    if (frame == 50) fe->setOption("tovrik_showborders", then);
                    fe->runFrame();
                    const retro_game_geometry &told = fe->avInfo().geometry;
                    fe->api().get_system_av_info(&av);
                    for (const retro_game_geometry *g :
                         {&told, static_cast<const retro_game_geometry *>(&av.geometry)}) {
                        ASSERT_GE(g->max_width, g->base_width) << "frame " << frame;
                        ASSERT_GE(g->max_height, g->base_height) << "frame " << frame;
                        ASSERT_GE(g->max_width, fe->lastFrame().width) << "frame " << frame;
                        ASSERT_GE(g->max_height, fe->lastFrame().height) << "frame " << frame;
                    }
                    const float aspect = av.geometry.base_width == 256 ? 8.0f / 7.0f : 10.0f / 9.0f;
                    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, aspect) << "frame " << frame;
                }
            }
}

} // namespace
