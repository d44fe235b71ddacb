// The per-frame driver against a fake machine: emulate calls, the stall bound, geometry and clock seeding.
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "frontend/frontend.h"
#include "core/host_clock.h"
#include "core/system.h"
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/memory.h"

namespace {

// A machine that finishes its frame on the n-th emulate call of each retro_run (never when n is 0).
std::vector<int> emulateTicks;
int frameOnCall = 3;
void fakeEmulate(int ticks) {
    emulateTicks.push_back(ticks);
    if (frameOnCall && static_cast<int>(emulateTicks.size()) % frameOnCall == 0) systemFrame();
}

SystemHooks fakeMachine(int ticksPerRun) {
    SystemHooks h = {};
    h.emulate = fakeEmulate;
    h.ticksPerRun = ticksPerRun;
    return h;
}

class FrameDriverTest : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        emulateTicks.clear();
        frameOnCall = 3;
        fe.start();
        firstrun = true; // clock seeding has its own tests
    }
    void TearDown() override {
        core = nullptr;
        AdapterTest::TearDown();
    }
    std::vector<unsigned> geometryCommands() const {
        std::vector<unsigned> out;
        for (const headless::EnvCall &c : fe.envCalls())
            if (c.cmd == RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO || c.cmd == RETRO_ENVIRONMENT_SET_GEOMETRY)
                out.push_back(c.cmd);
        return out;
    }
    headless::Frontend fe{headless::linkedCoreApi()};
};

} // namespace

TEST_F(FrameDriverTest, EmulatesUntilTheMachineFinishesAFrame) {
    SystemHooks machine = fakeMachine(300000);
    core = &machine;
    retro_run();
    EXPECT_EQ(emulateTicks, (std::vector<int>{300000, 300000, 300000}));
    EXPECT_TRUE(framePresented);
    EXPECT_EQ(fe.inputPolls(), 1u);

    emulateTicks.clear();
    frameOnCall = 1;
    SystemHooks gb = fakeMachine(72000);
    core = &gb;
    retro_run();
    EXPECT_EQ(emulateTicks, (std::vector<int>{72000}));
}

TEST_F(FrameDriverTest, AMachineThatNeverFinishesAFrameCannotHangTheFrontend) {
    SystemHooks machine = fakeMachine(300000);
    core = &machine;
    frameOnCall = 1;
    retro_run(); // a finished frame clears any earlier stall report
    log_cb = adapter_test::recordingLog;

    frameOnCall = 0;
    emulateTicks.clear();
    const unsigned repeats = fe.dupedFrames();
    retro_run();
    EXPECT_EQ(static_cast<int>(emulateTicks.size()), kMaxFramelessEmulateCalls);
    EXPECT_FALSE(framePresented);
    EXPECT_EQ(fe.dupedFrames(), repeats + 1) << "giving up still hands the frontend one picture, a repeat";
    EXPECT_EQ(fe.framesPresented(), 0u);
    retro_run();
    EXPECT_EQ(static_cast<int>(emulateTicks.size()), 2 * kMaxFramelessEmulateCalls);
    EXPECT_EQ(adapter_test::recordedLog().size(), 1u) << "the stall is reported once, not every frame";

    frameOnCall = 1;
    retro_run(); // recovers
    EXPECT_TRUE(framePresented);
    frameOnCall = 0;
    retro_run(); // a new stall is reported again
    EXPECT_EQ(adapter_test::recordedLog().size(), 2u);
}

TEST_F(FrameDriverTest, NoMachineMeansNoEmulation) {
    core = nullptr;
    retro_run();
    EXPECT_TRUE(emulateTicks.empty());
    EXPECT_EQ(fe.inputPolls(), 1u);
}

// A Super Game Boy border grows the output: the frontend must rebuild its output (AV info); a second
// request at the same size only needs the geometry.
TEST_F(FrameDriverTest, BorderChangesReachTheFrontendOnTheNextFrame) {
    SystemHooks machine = fakeMachine(72000);
    core = &machine;
    frameOnCall = 1;
    type = Machine::Gb;
    gbBorderOn = true;
    systemWidth = 160;
    systemHeight = 144;

    systemGbBorderOn();
    EXPECT_TRUE(geometryCommands().empty()) << "nothing is sent before the next frame";
    retro_run();
    ASSERT_EQ(geometryCommands(), (std::vector<unsigned>{RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO}));
    EXPECT_EQ(fe.avInfo().geometry.base_width, 256u);
    EXPECT_EQ(fe.avInfo().geometry.base_height, 224u);
    EXPECT_EQ(fe.avInfo().geometry.max_width, 256u);
    EXPECT_FLOAT_EQ(fe.avInfo().geometry.aspect_ratio, 8.0f / 7.0f);
    EXPECT_DOUBLE_EQ(fe.avInfo().timing.fps, 16777216.0 / 280896.0);

    retro_run();
    EXPECT_EQ(geometryCommands().size(), 1u) << "a request is sent once";

    systemGbBorderOn();
    retro_run();
    EXPECT_EQ(geometryCommands(),
              (std::vector<unsigned>{RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, RETRO_ENVIRONMENT_SET_GEOMETRY}));
    EXPECT_EQ(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, 32);
    EXPECT_EQ(RETRO_ENVIRONMENT_SET_GEOMETRY, 37);
}

// The maximum leaves room for the Super Game Boy border whenever one can appear (the option, or Super Game
// Boy hardware, whose game may send its own on any option); the aspect follows the output's size.
TEST_F(AdapterTest, AvInfoFollowsTheMachineAndBorder) {
    struct Case {
        int type;
        bool border, sgb;
        int width, height;
        unsigned maxW, maxH;
        float aspect;
    };
    const Case cases[] = {
        {-1, false, false, 123, 45, 240, 160, 1.5f},
        {0, true, false, 123, 45, 240, 160, 1.5f},
        {1, false, false, 160, 144, 160, 144, 10.0f / 9.0f},
        {1, true, false, 256, 224, 256, 224, 8.0f / 7.0f},
        {1, false, true, 160, 144, 256, 224, 10.0f / 9.0f},
        {1, false, true, 256, 224, 256, 224, 8.0f / 7.0f},
    };
    for (const Case &c : cases) {
        type = static_cast<Machine>(c.type);
        gbBorderOn = c.border;
        gbSgbMode = c.sgb;
        systemWidth = c.width;
        systemHeight = c.height;
        retro_system_av_info av = {};
        retro_get_system_av_info(&av);
        EXPECT_EQ(av.geometry.base_width, unsigned(c.width));
        EXPECT_EQ(av.geometry.base_height, unsigned(c.height));
        EXPECT_EQ(av.geometry.max_width, c.maxW);
        EXPECT_EQ(av.geometry.max_height, c.maxH);
        EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, c.aspect);
        EXPECT_DOUBLE_EQ(av.timing.sample_rate, 32768.0);
    }
}

// ---- First-frame clock seeding ----

namespace {

// A time on the given day of 2024 (a leap year, so every day of the year exists), in UTC.
time_t dayOf2024(int yday, int hour, int minute, int second) {
    return static_cast<time_t>(1704067200) + static_cast<time_t>(yday) * 86400 + hour * 3600 + minute * 60 +
           second;
}

class ClockSeedingTest : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        const char *tz = std::getenv("TZ");
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        type = Machine::Gb;
        g_gbCartData.hasRealTimeClock = true;
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        AdapterTest::TearDown();
    }
    std::string savedTz;
    bool hadTz = false;
};

} // namespace

TEST_F(ClockSeedingTest, Mbc3StartsAtTheHostsDayAndTime) {
    struct Case {
        int yday;
        int32_t controlBefore, days, control;
    };
    const Case cases[] = {
        {300, 0x40, 300, 0x41}, // past day 255: the ninth day bit sits in control bit 0, other bits kept
        {255, 0x41, 255, 0x40},
        {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        firstrun = false;
        g_gbCartData.mapperKind = GB_MAPPER_MBC3;
        gbDataMBC3 = {};
        gbDataMBC3.clock.control = c.controlBefore;
        const time_t now = dayOf2024(c.yday, 13, 14, 15);
        hostClockFix(now);
        retro_run();
        EXPECT_EQ(gbDataMBC3.clock.days, c.days);
        EXPECT_EQ(gbDataMBC3.clock.control, c.control);
        EXPECT_EQ(gbDataMBC3.clock.hours, 13);
        EXPECT_EQ(gbDataMBC3.clock.minutes, 14);
        EXPECT_EQ(gbDataMBC3.clock.seconds, 15);
        EXPECT_EQ(gbDataMBC3.clock.rtcLastTime, static_cast<int32_t>(now));
        EXPECT_TRUE(firstrun);
    }
}

TEST_F(ClockSeedingTest, Tama5StartsOnTheCalendarDateOfItsOwnRule) {
    struct Case {
        int yday;
        int day, month, year;
    };
    const Case cases[] = {
        {0, 31, 12, 1972},   // 1 January: 1095 days after 1 January 1970
        {59, 28, 2, 1973},   // day 59
        {365, 31, 12, 1973}, // the last day of a leap year
    };
    for (const Case &c : cases) {
        firstrun = false;
        g_gbCartData.mapperKind = GB_MAPPER_TAMA5;
        gbDataTAMA5 = {};
        const time_t now = dayOf2024(0, 7, 8, 9) + static_cast<time_t>(c.yday) * 86400;
        hostClockFix(now);
        retro_run();
        EXPECT_EQ(gbDataTAMA5.clock.day, c.day) << "day of year " << c.yday;
        EXPECT_EQ(gbDataTAMA5.clock.month, c.month) << "day of year " << c.yday;
        EXPECT_EQ(gbDataTAMA5.clock.year, c.year) << "day of year " << c.yday;
        EXPECT_EQ(gbDataTAMA5.clock.hours, 7);
        EXPECT_EQ(gbDataTAMA5.clock.rtcLastTime, static_cast<int32_t>(now));
    }
}

TEST_F(ClockSeedingTest, OnlyAClockThatNeverRanIsSeededAndOnlyOnTheFirstFrame) {
    const time_t now = dayOf2024(100, 1, 2, 3);
    hostClockFix(now);

    // A clock with a stored time keeps it.
    g_gbCartData.mapperKind = GB_MAPPER_MBC3;
    gbDataMBC3.clock.rtcLastTime = 12345;
    gbDataMBC3.clock.days = 7;
    retro_run();
    EXPECT_EQ(gbDataMBC3.clock.rtcLastTime, 12345);
    EXPECT_EQ(gbDataMBC3.clock.days, 7);

    // Later frames never seed, even when the clock is reset to zero meanwhile.
    g_gbCartData.mapperKind = GB_MAPPER_HUC3;
    retro_run();
    EXPECT_EQ(gbRTCHuC3.baseTime, 0);

    // HuC3 keeps only a base time.
    firstrun = false;
    retro_run();
    EXPECT_EQ(gbRTCHuC3.baseTime, static_cast<int32_t>(now));

    // No clock on the cartridge, or a GBA game: nothing is touched.
    firstrun = false;
    gbRTCHuC3.baseTime = 0;
    g_gbCartData.hasRealTimeClock = false;
    retro_run();
    EXPECT_EQ(gbRTCHuC3.baseTime, 0);
    firstrun = false;
    g_gbCartData.hasRealTimeClock = true;
    type = Machine::Gba;
    retro_run();
    EXPECT_EQ(gbRTCHuC3.baseTime, 0);
}
