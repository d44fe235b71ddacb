// The libretro entry points as a frontend sees them: identity, start-up requests, AV info, load and reset.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "frontend/frontend.h"
#include "core/core_options.h"
#include "core/system.h"
#include "core/gb/gb.h"
#include "core/gb/gb_image.h"
#include "core/sound/sound.h"

namespace {

// Opens the built shared core for one test and closes it afterwards, so each test starts from library load.
class SharedCore {
  public:
    // Each instance loads the core library afresh. If opening fails, the reason is kept in error_
    // for the test to print.
    SharedCore() { ok_ = headless::openCore(TOVRIK_CORE_PATH, api_, error_); }
    ~SharedCore() { headless::closeCore(api_); }
    const headless::CoreApi &api() const { return api_; }
    bool ok() const { return ok_; }
    const std::string &error() const { return error_; }

  private:
    headless::CoreApi api_;
    std::string error_;
    bool ok_ = false;
};

// The environment calls from retro_init on (option registration before it may vary).
std::vector<headless::EnvCall> initCalls(const headless::Frontend &fe) {
    const auto &all = fe.envCalls();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].cmd == RETRO_ENVIRONMENT_GET_CAN_DUPE)
            return std::vector<headless::EnvCall>(all.begin() + static_cast<long>(i), all.end());
    return {};
}

// Lines match exactly, trailing newline included.
bool logged(const headless::Frontend &fe, const std::string &text) {
    for (const std::string &line : fe.logLines())
        if (line == text) return true;
    return false;
}

} // namespace

TEST(FrontendEntryPoints, SharedCoreIdentifiesItself) {
    SharedCore lib;
    ASSERT_TRUE(lib.ok()) << lib.error();
    EXPECT_EQ(lib.api().api_version(), 1u);
    retro_system_info info = {};
    lib.api().get_system_info(&info);
    EXPECT_STREQ(info.library_name, "Tovrik");
    EXPECT_STREQ(info.valid_extensions, "dmg|gb|gbc|cgb|sgb|gba");
    ASSERT_NE(info.library_version, nullptr);
    EXPECT_GT(std::string(info.library_version).size(), 0u);
    EXPECT_FALSE(info.need_fullpath);
    EXPECT_FALSE(info.block_extract);
    // load_game_special refuses type 0 with no content.
    EXPECT_EQ(lib.api().get_region(), static_cast<unsigned>(RETRO_REGION_NTSC));
    EXPECT_FALSE(lib.api().load_game_special(0, nullptr, 0));
}

TEST(FrontendEntryPoints, InitMakesItsRequestsInOrderWithTheirValues) {
    SharedCore lib;
    ASSERT_TRUE(lib.ok()) << lib.error();
    headless::Frontend fe(lib.api());
    // start drives retro_init through the headless frontend, which keeps each environment request
    // with its value.
    fe.start();

    const std::vector<headless::EnvCall> calls = initCalls(fe);
    struct Expected {
        unsigned cmd;
        uint64_t value;
    };
    const Expected expected[] = {
        {RETRO_ENVIRONMENT_GET_CAN_DUPE, 0},         // 3
        {RETRO_ENVIRONMENT_GET_LOG_INTERFACE, 0},    // 27
        {RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, 0}, // 9
        {RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, RETRO_PIXEL_FORMAT_RGB565},
        {RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS, 1}, // 0x1002A
        {RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE, 0},     // 23
        {RETRO_ENVIRONMENT_GET_SENSOR_INTERFACE, 0},     // 0x10019
        {RETRO_ENVIRONMENT_GET_INPUT_BITMASKS, 0},       // 0x10033
        {RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS, RETRO_SERIALIZATION_QUIRK_CORE_VARIABLE_SIZE},
    };
    // The count must match exactly, so an extra or missing request fails even if the rest line up.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].cmd, expected[i].cmd) << "request " << i;
        EXPECT_EQ(calls[i].value, expected[i].value) << "request " << i;
    }
    // These checks tie the numbers in the table's comments to the libretro constants.
    EXPECT_EQ(expected[0].cmd, 3u);
    EXPECT_EQ(expected[1].cmd, 27u);
    EXPECT_EQ(expected[4].cmd, 0x1002Au);
    EXPECT_EQ(expected[8].value, 4u);

    // Accelerometer (action 0) then gyroscope (action 2) of port 0, both at 60 Hz.
    ASSERT_EQ(fe.sensorCalls().size(), 2u);
    EXPECT_EQ(fe.sensorCalls()[0].action, RETRO_SENSOR_ACCELEROMETER_ENABLE);
    EXPECT_EQ(fe.sensorCalls()[1].action, RETRO_SENSOR_GYROSCOPE_ENABLE);
    for (const headless::SensorCall &c : fe.sensorCalls()) {
        EXPECT_EQ(c.port, 0u);
        EXPECT_EQ(c.rate, 60u);
    }
    // This frontend accepts RGB565 by default, so that is the format it ends up with.
    EXPECT_EQ(fe.pixelFormat(), RETRO_PIXEL_FORMAT_RGB565);
    EXPECT_TRUE(logged(fe, "Frontend supports RGB565 - will use that instead of XRGB1555.\n"));
    EXPECT_TRUE(logged(fe, "tovrik: sensor interface acquired (accel=yes, gyro=yes)\n"));
    EXPECT_TRUE(logged(fe, "SET_SUPPORT_INPUT_BITMASK: yes\n"));
}

// What the start-up log says depends on what the frontend grants.
TEST(FrontendEntryPoints, InitLogsOnlyWhatTheFrontendGranted) {
    struct Case {
        bool offerLog, acceptRgb565, offerSensors, sensorEnableSucceeds, bitmasks;
        bool rgbLine, sensorLine, bitmaskLine;
    };
    // rgbLine needs a log and an accepted RGB565. sensorLine needs sensors offered and enabling to
    // succeed. bitmaskLine needs bitmask support.
    const Case cases[] = {
        {true, false, true, true, true, false, true, true},
        {true, true, false, true, false, true, false, false},
        {true, true, true, false, true, true, false, true},
        {false, true, true, true, true, false, false, false}, // no log interface: nothing at all
    };
    for (const Case &c : cases) {
        // A fresh library for each case, so nothing from the previous case carries over.
        SharedCore lib;
        ASSERT_TRUE(lib.ok()) << lib.error();
        headless::FrontendConfig config;
        config.offerLog = c.offerLog;
        config.acceptRgb565 = c.acceptRgb565;
        config.offerSensors = c.offerSensors;
        config.sensorEnableSucceeds = c.sensorEnableSucceeds;
        config.supportBitmasks = c.bitmasks;
        headless::Frontend fe(lib.api(), config);
        fe.start();
        EXPECT_EQ(logged(fe, "Frontend supports RGB565 - will use that instead of XRGB1555.\n"), c.rgbLine);
        EXPECT_EQ(logged(fe, "tovrik: sensor interface acquired (accel=yes, gyro=yes)\n"), c.sensorLine);
        EXPECT_EQ(logged(fe, "SET_SUPPORT_INPUT_BITMASK: yes\n"), c.bitmaskLine);
        if (!c.offerLog) {
            EXPECT_TRUE(fe.logLines().empty());
        }
    }
}

TEST(FrontendEntryPoints, AvInfoBeforeAnyLoad) {
    SharedCore lib;
    ASSERT_TRUE(lib.ok()) << lib.error();
    retro_system_av_info av = {};
    lib.api().get_system_av_info(&av);
    // Before a load the geometry is 240 x 160, with aspect 240 / 160 = 1.5.
    EXPECT_EQ(av.geometry.base_width, 240u);
    EXPECT_EQ(av.geometry.base_height, 160u);
    EXPECT_EQ(av.geometry.max_width, 240u);
    EXPECT_EQ(av.geometry.max_height, 160u);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 1.5f);
    EXPECT_DOUBLE_EQ(av.timing.fps, 59.72750056960583);
    // The same 32768 Hz the sound buffers are set up with.
    EXPECT_DOUBLE_EQ(av.timing.sample_rate, 32768.0);
}

TEST(FrontendEntryPoints, RefusedContentIsLoggedAndLeavesNoMachine) {
    SharedCore lib;
    ASSERT_TRUE(lib.ok()) << lib.error();
    headless::Frontend fe(lib.api());
    fe.start();
    // 0x200 zero bytes named .txt are refused outright.
    EXPECT_FALSE(fe.loadContentData("game.txt", std::vector<uint8_t>(0x200, 0)));
    EXPECT_TRUE(logged(fe, "Unsupported image game.txt!\n"));
    // With no machine loaded a frame call returns at once, presenting nothing.
    fe.runFrame();
    EXPECT_EQ(fe.framesPresented(), 0u);
    // With no machine loaded there is no state to save, so the size is 0.
    EXPECT_EQ(fe.api().serialize_size(), 0u);
}

// ---- With the adapter linked in: its state is visible ----

namespace {
// Counters bumped by the hooks installed below; each test zeroes the counter it reads.
int cleanUps = 0;
int resets = 0;
void countCleanUp() {
    ++cleanUps;
}
void countReset() {
    ++resets;
}
} // namespace

TEST_F(AdapterTest, InitFixesTheOutputFormatAndClearsCheatsAndMirroring) {
    coreOptions.cheatsActive = 1;
    coreOptions.mirroringEnable = true;
    headless::FrontendConfig config;
    config.systemDirectory = std::string(3000, 'd'); // longer than the adapter's buffer
    config.acceptRgb565 = false;                     // the format is fixed whatever the answer
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.start();
    EXPECT_EQ(coreOptions.cheatsActive, 0);
    EXPECT_FALSE(coreOptions.mirroringEnable);
    // 16-bit with shifts 11, 6, 0 is the RGB565 layout, set even though this frontend refused it.
    EXPECT_EQ(systemColorDepth, 16);
    EXPECT_EQ(systemRedShift, 11);
    EXPECT_EQ(systemGreenShift, 6);
    EXPECT_EQ(systemBlueShift, 0);
    // The 3000-character directory is kept to its first 2047 characters.
    EXPECT_EQ(std::string(retro_system_directory), std::string(2047, 'd'));
    EXPECT_NE(log_cb, nullptr);
    EXPECT_NE(rumble_cb, nullptr);
    EXPECT_TRUE(g_sensor_active);
    EXPECT_TRUE(libretro_supports_bitmasks);
}

TEST_F(AdapterTest, VariableStateSizeFollowsTheFrontendsQuirkAnswer) {
    for (bool supported : {false, true}) {
        // Cleared before each start, so a true value can only come from that start.
        enable_variable_serialization_size = false;
        headless::FrontendConfig config;
        config.supportVariableStateSize = supported;
        headless::Frontend fe(headless::linkedCoreApi(), config);
        fe.start();
        EXPECT_EQ(enable_variable_serialization_size, supported);
    }
}

TEST_F(AdapterTest, DeinitReleasesTheMachineAndSoundButKeepsTheRecord) {
    SystemHooks hooks = {};
    hooks.cleanUpMachine = countCleanUp;
    cleanUps = 0;
    {
        headless::Frontend fe(headless::linkedCoreApi());
        fe.start();
        // The machine is installed after start, as a successful load would leave it.
        core = &hooks;
        type = Machine::Gba;
        emulating = 1;
        soundDriver.reset(new SoundRetro());
    } // the frontend's destructor calls retro_deinit
    // Deinit called cleanUpMachine once, stopped emulation, freed the sound driver and the state
    // buffer, and cleared bitmask support. core and type still name the released machine.
    EXPECT_EQ(cleanUps, 1);
    EXPECT_EQ(emulating, 0);
    EXPECT_EQ(soundDriver, nullptr);
    EXPECT_FALSE(libretro_supports_bitmasks);
    EXPECT_EQ(core, &hooks);
    EXPECT_EQ(type, Machine::Gba);
    EXPECT_EQ(serializationBuffer, nullptr);
}

// Switching machines must release the old one first: both share g_pix and the BIOS buffer. Content
// that is refused releases nothing: the running game goes on.
TEST_F(AdapterTest, LoadCleansUpThePreviousMachineFirst) {
    SystemHooks hooks = {};
    hooks.cleanUpMachine = countCleanUp;
    cleanUps = 0;
    headless::Frontend fe(headless::linkedCoreApi());
    fe.start();
    core = &hooks;
    emulating = 1;
    EXPECT_FALSE(fe.loadContentData("other.gb", std::vector<uint8_t>(0x8000, 0))) << "no cartridge header";
    // The refusal came before the previous machine was touched: no clean-up, still emulating, same
    // core.
    EXPECT_EQ(cleanUps, 0);
    EXPECT_EQ(emulating, 1);
    EXPECT_EQ(core, &hooks);
    // A valid image cleans up the hooks machine once and installs GBSystem.
    EXPECT_TRUE(fe.loadContentData("other.gb", gbTest::image({})));
    EXPECT_EQ(cleanUps, 1);
    EXPECT_EQ(core, &GBSystem);
    // Unloading is no release: save RAM stays readable until the next load or deinit.
    core = &hooks;
    // retro_unload_game calls no clean-up on the installed core.
    retro_unload_game();
    EXPECT_EQ(cleanUps, 1);
    core = &GBSystem; // released by the frontend's deinit
}

TEST_F(AdapterTest, ResetReinstallsTheMonochromePaletteOnlyInPlainDmgMode) {
    struct Case {
        int type;
        bool cgb, sgb;
        bool installed;
    };
    // Only type 1 with neither CGB nor SGB mode gets the palette, yet every case resets the
    // machine once.
    const Case cases[] = {
        {1, false, false, true},
        {1, true, false, false},
        {1, false, true, false},
        {0, false, false, false},
    };
    SystemHooks hooks = {};
    hooks.resetMachine = countReset;
    for (const Case &c : cases) {
        resets = 0;
        core = &hooks;
        type = static_cast<Machine>(c.type);
        gbCgbMode = c.cgb;
        gbSgbMode = c.sgb;
        // A marker in every entry shows which entries the reset overwrote.
        std::fill(std::begin(gbPalette), std::end(gbPalette), static_cast<u16>(0x1234));
        retro_reset();
        EXPECT_EQ(resets, 1);
        // Only the first 8 entries take the chosen default palette; gbPalette[8] keeps the marker
        // in every case.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(gbPalette[i], c.installed ? defaultGBPalettes[option_gbPalette].colours[i] : 0x1234);
        EXPECT_EQ(gbPalette[8], 0x1234);
    }
    core = nullptr;
    type = Machine::None;
    retro_reset(); // nothing loaded: nothing to reset, no crash
}

TEST_F(AdapterTest, ControllerPortsAreStoredAndLoggedOneBased) {
    log_cb = adapter_test::recordingLog;
    retro_set_controller_port_device(2, RETRO_DEVICE_JOYPAD);
    retro_set_controller_port_device(4, RETRO_DEVICE_JOYPAD); // ignored
    EXPECT_EQ(retropad_device[2], RETRO_DEVICE_JOYPAD);
    // Port 4 is neither stored nor logged, so the log holds exactly one line.
    ASSERT_EQ(adapter_test::recordedLog().size(), 1u);
    // Port 2 is logged as controller 3, and RETRO_DEVICE_JOYPAD as its value 1.
    EXPECT_EQ(adapter_test::recordedLog()[0], "Controller 3 device: 1\n");
}
