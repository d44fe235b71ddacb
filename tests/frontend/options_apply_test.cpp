// Applying core options: each option's effect on the adapter, coreOptions and the subsystems' settings.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "frontend/colormaps.h"
#include "frontend/frontend.h"
#include "frontend/option_texts.h"
#include "frontend/recording_env.h"
#include "core/core_options.h"
#include "core/system.h"
#include "core/filters/filters.h"
#include "core/filters/filters_internal.h"
#include "core/filters/interframe.h"
#include "core/gb/gb.h"
#include "core/gba/gba.h"
#include "core/sound/sound.h"

namespace {

using recording_env::current;

// Every option at its default, as a frontend that registered the tables answers.
class FrontendOptionApply : public AdapterTest {
  protected:
    // Each test starts from the same state. The globals the tests overwrite are saved, the options
    // and their prev_ copies are zeroed so both sides start equal, and one start-up update applies
    // every default. The log is cleared last, so a test counts only the lines its own updates
    // write.
    void SetUp() override {
        AdapterTest::SetUp();
        adapter_test::installDefaultEnvironment();
        systemColorDepth = 16;
        // This is aggregate initialisation by position, so the order here must match the field
        // order of Saved. If one list is reordered and the other is not, TearDown would restore
        // values into the wrong globals.
        saved_ = {option_gbPalette,    option_gbBorder, gbEmulatorType,   option_lcdfilter,
                  color_mode,          color_change,    gba_panel,        gbc_panel,
                  sensorDarknessLevel, sensorDarkness,  gbBorderAutomatic};
        option_gbPalette = 0;
        option_gbBorder = 0;
        gbEmulatorType = 0;
        option_lcdfilter = false;
        color_mode = prev_color_mode = 0;
        color_change = prev_color_change = 0.0f;
        gba_panel = gbc_panel = 0;
        update_variables(true); // settle every setting on the defaults
        adapter_test::recordedLog().clear();
    }
    // This puts back every global that SetUp overwrote before the base fixture tears down, so no
    // test leaves its palette, border, hardware or sensor state to the next test.
    void TearDown() override {
        option_gbPalette = saved_.palette;
        option_gbBorder = saved_.border;
        gbEmulatorType = saved_.hardware;
        option_lcdfilter = saved_.lcd;
        color_mode = saved_.mode;
        color_change = saved_.change;
        gba_panel = saved_.gbaPanel;
        gbc_panel = saved_.gbcPanel;
        sensorDarknessLevel = saved_.level;
        sensorDarkness = saved_.darkness;
        gbBorderAutomatic = saved_.automatic;
        AdapterTest::TearDown();
    }
    // This only stores the answer the recording environment will give for the key. Nothing changes
    // until the next update_variables call reads it.
    void set(const char *key, const char *value) { current().values[key] = value; }

  private:
    // The field types follow the globals they hold; the two sensor values are bytes.
    struct Saved {
        int palette, border, hardware;
        bool lcd;
        int mode;
        float change;
        int gbaPanel, gbcPanel;
        uint8_t level, darkness;
        bool automatic;
    } saved_{};
};

// This looks up the key's English default in the option table and returns an empty string for a
// key that is not there. The fallback test uses it to put each option back after its case.
const char *english(const char *key) {
    for (const auto *d = option_defs_us; d->key; ++d)
        if (std::strcmp(d->key, key) == 0) return d->default_value;
    return "";
}

} // namespace

// Layer options 1 to 8 sit on bits 8 to 15. Disabling layers 2 and 5 clears bits 9 and 12, which
// gives 0xFF00 to 0xED00. The active mask is DISPCNT's layer bits 0x1F00 ANDed with that, giving
// 0x0D00. For sound, 0x1FE is 0x3FF less bits 0 and 9, the two disabled channels.
TEST_F(FrontendOptionApply, LayersAndSoundChannelsBuildTheirMasks) {
    DISPCNT = 0x1F40;
    set("tovrik_layer_2", "disabled");
    set("tovrik_layer_5", "disabled");
    set("tovrik_sound_1", "disabled");
    set("tovrik_sound_6", "disabled");
    update_variables(false);
    EXPECT_EQ(coreOptions.userLayerMask, 0xED00);
    EXPECT_EQ(coreOptions.activeLayerMask, 0x0D00) << "DISPCNT's layer bits without the disabled layers";
    EXPECT_EQ(soundEnableFlag, 0x1FE);
    // The sound enable flags and DISPCNT are put back here, since the fixture's TearDown does not
    // restore them.
    soundSetEnable(0x3FF);
    DISPCNT = 0x80;
}

// The cases run in order against one fixture, so each update also sees the settings of the earlier
// cases. The dead zone is a percentage of 32767: 15 gives 15 * 32767 / 100 = 4915 and 30 gives
// 9830, truncated. Filtering and echo values are tenths, so 3 gives 0.3 and 7 gives 0.7.
TEST_F(FrontendOptionApply, NumericOptionsReachTheirSettings) {
    struct Case {
        const char *key, *value;
        std::function<bool()> check;
        const char *what;
    };
    const Case cases[] = {
        {"tovrik_solarsensor", "10", [] { return sensorDarknessLevel == 10 && sensorDarkness == 0x50; },
         "solar 10"},
        {"tovrik_solarsensor", "3", [] { return sensorDarkness == 0xD0; }, "solar 3"},
        {"tovrik_astick_deadzone", "15", [] { return option_analogDeadzone == 4915; }, "dead zone 15 %"},
        {"tovrik_astick_deadzone", "30", [] { return option_analogDeadzone == 9830; }, "dead zone 30 %"},
        {"tovrik_turbodelay", "7", [] { return option_turboDelay == 7; }, "turbo delay"},
        {"tovrik_tilt_sensitivity", "45", [] { return option_tiltSensitivity == 45; }, "tilt"},
        {"tovrik_gyro_sensitivity", "120", [] { return option_gyroSensitivity == 120; }, "gyro"},
        {"tovrik_soundfiltering", "3", [] { return std::fabs(soundFiltering - 0.3f) < 1e-6f; }, "filtering"},
        {"tovrik_gb_effects_echo_enabled", "7",
         [] { return std::fabs(gb_effects_config.echo - 0.7f) < 1e-6f; }, "echo"},
        {"tovrik_gb_effects_stereo_enabled", "0", [] { return gb_effects_config.stereo == 0.0f; }, "stereo"},
        {"tovrik_swap_astick", "enabled", [] { return option_swapAnalogSticks; }, "swap"},
        {"tovrik_turboenable", "disabled", [] { return !option_turboEnable; }, "turbo off"},
        {"tovrik_usebios", "enabled", [] { return option_useBios; }, "bios"},
        {"tovrik_forceRTCenable", "enabled", [] { return option_forceRTCenable; }, "rtc"},
        {"tovrik_allowcolorizerhack", "enabled", [] { return option_colorizerHack; }, "colorizer"},
        {"tovrik_soundinterpolation", "disabled", [] { return !g_gbaSoundInterpolation; }, "interpolation"},
        {"tovrik_gb_effects_enabled", "enabled", [] { return gb_effects_config.enabled; }, "effects"},
        {"tovrik_gb_effects_surround_enabled", "enabled", [] { return gb_effects_config.surround; },
         "surround"},
    };
    for (const Case &c : cases) {
        set(c.key, c.value);
        // A non-start-up update is used, as a running game would see it.
        update_variables(false);
        EXPECT_TRUE(c.check()) << c.what;
    }
}

// Values from a hand-edited configuration fall back to the option's default, logged once, so no table
// is indexed past its end and no dead zone reaches the stick's full range.
TEST_F(FrontendOptionApply, ValuesOutsideTheListFallBackToTheDefault) {
    struct Case {
        const char *key, *value;
        std::function<bool()> check;
    };
    // Each expected setting is what the option's default produces: dead zone 15 % is 4915, turbo
    // delay 3, gyro 100, colour change 0, and filtering 0.5 even for the partly numeric "5x".
    const Case cases[] = {
        {"tovrik_solarsensor", "12", [] { return sensorDarknessLevel == 0 && sensorDarkness == 0xE8; }},
        {"tovrik_astick_deadzone", "100", [] { return option_analogDeadzone == 4915; }},
        {"tovrik_turbodelay", "0", [] { return option_turboDelay == 3; }},
        {"tovrik_gyro_sensitivity", "99999", [] { return option_gyroSensitivity == 100; }},
        {"tovrik_color_change", "-40", [] { return color_change == 0.0f; }},
        {"tovrik_soundfiltering", "5x", [] { return std::fabs(soundFiltering - 0.5f) < 1e-6f; }},
    };
    for (const Case &c : cases) {
        set(c.key, c.value);
        // The log is cleared for each case, so the count below sees only this update's lines.
        adapter_test::recordedLog().clear();
        update_variables(false);
        EXPECT_TRUE(c.check()) << c.key << "=" << c.value;
        // Exactly one log line may name the key, so the fallback must be reported, and reported
        // only once.
        int lines = 0;
        for (const std::string &line : adapter_test::recordedLog())
            lines += line.find(c.key) != std::string::npos;
        EXPECT_EQ(lines, 1) << c.key;
        set(c.key, english(c.key));
    }
}

// For a 160x144 Game Boy screen, turning the border on gives 256x224. The column skip is (256 -
// 160) / 2 = 48, the row skip is (224 - 144) / 2 = 40, and the line skip is the new width of 256.
TEST_F(FrontendOptionApply, BorderChoiceAppliesOnlyToGameBoyGamesAfterStartUp) {
    type = Machine::Gb;
    systemWidth = 160;
    systemHeight = 144;
    set("tovrik_showborders", "disabled");
    // The first non-start-up update stores choice 2 and marks the border automatic, even though
    // the value read is "disabled".
    update_variables(false); // first choice: automatic
    EXPECT_EQ(option_gbBorder, 2);
    EXPECT_TRUE(gbBorderAutomatic);
    // The flags are cleared so the later checks see only what the next updates set.
    gbUpdateGeometry = gbFullReInit = false;

    set("tovrik_showborders", "auto"); // the same choice as "disabled": nothing happens
    update_variables(false);
    EXPECT_FALSE(gbUpdateGeometry);

    set("tovrik_showborders", "enabled");
    // A start-up update reads the new choice but must leave the geometry flag alone.
    update_variables(true); // start-up mode never touches the border
    EXPECT_FALSE(gbUpdateGeometry);
    update_variables(false);
    EXPECT_TRUE(gbBorderOn);
    EXPECT_TRUE(gbUpdateGeometry);
    EXPECT_TRUE(gbFullReInit);
    EXPECT_EQ(systemWidth, 256);
    EXPECT_EQ(systemHeight, 224);
    EXPECT_EQ(gbBorderLineSkip, 256);
    EXPECT_EQ(gbBorderColumnSkip, 48);
    EXPECT_EQ(gbBorderRowSkip, 40);

    // For a GBA game the value left by the earlier choice stays in place.
    type = Machine::Gba; // a GBA game ignores the option
    set("tovrik_showborders", "disabled");
    update_variables(false);
    EXPECT_EQ(option_gbBorder, 1);
}

// SetUp's start-up update has already applied the default "gbc" (1). A later non-start-up update
// must not replace it, and only a start-up update maps each value to its number from 0 to 5.
TEST_F(FrontendOptionApply, HardwareChoiceOnlyAtStartUp) {
    set("tovrik_gbHardware", "sgb");
    update_variables(false);
    EXPECT_EQ(gbEmulatorType, 1) << "the default gbc from start-up stays";
    update_variables(true);
    EXPECT_EQ(gbEmulatorType, 2);
    const std::pair<const char *, int> table[] = {{"auto", 0}, {"gbc", 1}, {"sgb", 2},
                                                  {"gb", 3},   {"gba", 4}, {"sgb2", 5}};
    for (const auto &[value, expected] : table) {
        set("tovrik_gbHardware", value);
        update_variables(true);
        EXPECT_EQ(gbEmulatorType, expected) << value;
    }
}

// The expected map is built by the same means the option update uses, then compared entry for
// entry with the live 16-bit map.
TEST_F(FrontendOptionApply, ColourFilterParametersAndMapsFollowChangesOnly) {
    // The 16-bit map as the option update should leave it: plain, then the module's pass when asked.
    const auto expectedMap = [](void (*pass)(uint16_t *, int)) {
        // The live map is saved first and copied back after the plain maps are rebuilt, so working
        // out the expectation does not disturb the map under test.
        const std::vector<uint16_t> built(systemColorMap16, systemColorMap16 + 0x10000);
        buildColorMaps(gbaColorCorrection, false);
        std::vector<uint16_t> map(systemColorMap16, systemColorMap16 + 0x10000);
        if (pass) pass(map.data(), 0x10000);
        std::copy(built.begin(), built.end(), systemColorMap16);
        return map;
    };
    const auto currentMap = [] {
        return std::vector<uint16_t>(systemColorMap16, systemColorMap16 + 0x10000);
    };
    // The module's parameters are reset so switching the filter on starts from an amount of 0.
    gbafilter_set_params(0, 0.0f, 0);
    type = Machine::Gba;
    set("tovrik_lcdfilter", "enabled");
    update_variables(false);
    EXPECT_EQ(currentMap(), expectedMap(gbafilter_pal_565)) << "switch on: the map is corrected";
    EXPECT_EQ(gbafilter_module().amount, 0.0f);

    set("tovrik_color_change", "20");
    update_variables(false);
    // The percentage is scaled by 0.01, so 20 gives 0.2.
    EXPECT_EQ(gbafilter_module().amount, 20 * 0.01f); // the percentage as the option update scales it
    EXPECT_EQ(currentMap(), expectedMap(gbafilter_pal_565)) << "rebuilt with the new kernel";

    // One entry is poisoned. If the update below rebuilt the maps anyway, the entry would no
    // longer be 0x1234.
    systemColorMap16[1] = 0x1234;
    update_variables(false); // nothing changed: no rebuild
    EXPECT_EQ(systemColorMap16[1], 0x1234);

    // The amount of 0.2 carries over from the GBA case. The NSO panel gives variant 1 and the DCI
    // type gives colour mode 1.
    type = Machine::Gb; // a Game Boy game gets the GBC module with its own panel
    set("tovrik_lcdfilter_gbc_panel", "NSO");
    set("tovrik_lcdfilter_type", "DCI");
    update_variables(false);
    EXPECT_EQ(gbcfilter_module().variant, 1);
    EXPECT_EQ(gbcfilter_module().colorMode, 1);
    EXPECT_EQ(gbcfilter_module().amount, 20 * 0.01f);
    EXPECT_EQ(currentMap(), expectedMap(gbcfilter_pal_565));

    set("tovrik_lcdfilter", "disabled");
    update_variables(false);
    EXPECT_EQ(currentMap(), expectedMap(nullptr)) << "rebuilt without correction";
    EXPECT_FALSE(option_lcdfilter);
    // Both modules are reset so later tests start without a leftover kernel.
    gbcfilter_set_params(0, 0.0f, 0);
    gbafilter_set_params(0, 0.0f, 0);
}

// "gba sp" is the ninth value, so it stores index 8. A plain DMG game gets that palette's colours
// written at once, while a CGB game keeps its sentinel-filled gbPalette.
TEST_F(FrontendOptionApply, PaletteReachesAPlainDmgAtOnce) {
    struct Case {
        bool cgb;
        bool shown;
    };
    for (const Case &c : {Case{false, true}, Case{true, false}}) {
        type = Machine::Gb;
        gbCgbMode = c.cgb;
        option_gbPalette = 0;
        // 0x1234 is a sentinel, so any write to the palette shows up in the checks.
        std::fill(std::begin(gbPalette), std::end(gbPalette), static_cast<u16>(0x1234));
        set("tovrik_palettes", "gba sp");
        update_variables(false);
        EXPECT_EQ(option_gbPalette, 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(gbPalette[i], c.shown ? defaultGBPalettes[8].colours[i] : 0x1234) << i;
    }
    set("tovrik_palettes", "standard"); // the declared default names no palette: nothing changes
    // The stored index keeps the previous palette, 8.
    update_variables(false);
    EXPECT_EQ(option_gbPalette, 8);
    gbCgbMode = false;
}

TEST_F(FrontendOptionApply, InterframeBlendingPicksTheFilterOfTheOutputDepth) {
    struct Case {
        const char *value;
        int depth;
        IFBFilterFunc expected;
    };
    // Each blending choice has a 16-bit and a 32-bit function, and systemColorDepth picks which
    // one is used.
    const IFBFilterFunc smart16 = SmartIB, smart32 = SmartIB32, blur16 = MotionBlurIB,
                        blur32 = MotionBlurIB32;
    const Case cases[] = {
        {"smart", 16, smart16},      {"smart", 32, smart32},    {"motion blur", 16, blur16},
        {"motion blur", 32, blur32}, {"disabled", 16, nullptr}, {nullptr, 16, nullptr},
    };
    for (const Case &c : cases) {
        systemColorDepth = c.depth;
        if (c.value)
            set("tovrik_interframeblending", c.value);
        else
            current().values.erase("tovrik_interframeblending"); // unreadable
        // The filter is preset to smart16 before each case, so every case must set its own result.
        // For an unreadable value that result is no filter at all.
        ifb_filter_func = smart16;
        update_variables(false);
        EXPECT_EQ(ifb_filter_func, c.expected) << (c.value ? c.value : "(unreadable)") << " at " << c.depth;
    }
}

TEST_F(FrontendOptionApply, OnlyTheLoadedMachinesOptionsAreShown) {
    // Machine -1 is neither system. 0 shows only the GBA-only keys and 1 only the Game Boy-only
    // keys.
    for (int machine : {-1, 0, 1}) {
        type = static_cast<Machine>(machine);
        update_variables(false);
        for (const char *key : gbOnlyOptionKeys)
            EXPECT_EQ(current().visible.at(key), machine == 1) << key;
        for (const char *key : gbaOnlyOptionKeys)
            EXPECT_EQ(current().visible.at(key), machine == 0) << key;
        // Options shared by both systems never get a visibility entry.
        EXPECT_EQ(current().visible.count("tovrik_lcdfilter"), 0u) << "shared options are never hidden";
    }
}

// Once the frontend stops answering, the values read earlier stay in effect. Layer 3 is bit 10, so
// the mask stays 0xFF00 less 0x0400, which is 0xFB00.
TEST_F(FrontendOptionApply, UnreadableOptionsKeepTheirSettings) {
    set("tovrik_layer_3", "disabled");
    set("tovrik_turbodelay", "9");
    update_variables(false);
    current().values.clear(); // the frontend stops answering
    update_variables(false);
    EXPECT_EQ(coreOptions.userLayerMask, 0xFB00);
    EXPECT_EQ(option_turboDelay, 9);
    EXPECT_EQ(ifb_filter_func, nullptr);
}
