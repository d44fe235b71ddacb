// Core options: registration with every generation of the frontend's option interface, and applying
// the chosen values to the adapter, the machines, sound and the display filters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libretro.h>
#include "frontend/frontend.h"
#include "frontend/option_texts.h"
#include "core/core_options.h"
#include "core/system.h"
#include "core/filters/interframe.h"
#include "core/gb/gb.h"
#include "core/gba/gba.h"
#include "core/gba/render/render.h"
#include "core/sound/sound.h"

// ---- Adapter settings ----
bool option_useBios = false;
// These adapter settings start at their values before update_variables first runs; each later pass
// overwrites only the ones whose option has a value.
bool option_colorizerHack = false;
bool option_forceRTCenable = false;
bool option_turboEnable = false;
bool option_swapAnalogSticks = false;
bool option_lcdfilter = false;
int option_turboDelay = 3;
int option_analogDeadzone = 0;
int option_tiltSensitivity = 0;
int option_gyroSensitivity = 0;
int option_gbPalette = 0;
int option_gbBorder = 0;
// sensorDarknessLevel is the solar option level, 0 to 10. sensorDarkness is that level's reading
// from kSolarDarkness, starting at level 0's 0xE8. applySolarLevel sets both together.
uint8_t sensorDarknessLevel = 0;
uint8_t sensorDarkness = 0xE8;
int color_mode = 0;
// The prev_ copies hold the values from before the latest applyColorFilter pass, which compares
// them with the new ones to decide whether the filter must be rebuilt.
int prev_color_mode = 0;
float color_change = 0.0f;
float prev_color_change = 0.0f;
// Indices into applyColorFilter's panel name lists: 0 to 5 for the GBA and 0 to 1 for the Game Boy
// Color.
int gba_panel = 0;
int gbc_panel = 0;

// ---- Game Boy settings the adapter owns ----
int gbEmulatorType = 0;
bool gbBorderOn = false;
bool gbBorderAutomatic = false;
int gbPaletteOption = 0;
// 24 BGR555 entries: the black-and-white ramp from defaultGBPalettes[0], repeated six times.
u16 systemGbPalette[24] = {
    0x7FFF, 0x56B5, 0x318C, 0x0000, 0x7FFF, 0x56B5, 0x318C, 0x0000, 0x7FFF, 0x56B5, 0x318C, 0x0000,
    0x7FFF, 0x56B5, 0x318C, 0x0000, 0x7FFF, 0x56B5, 0x318C, 0x0000, 0x7FFF, 0x56B5, 0x318C, 0x0000,
};
int32_t systemFrameSkip = 0;
int32_t systemSaveUpdateCounter = 0;
// The read and write hooks start null, with their flags at zero.
TovrikScriptMemHook g_tovrik_script_mem_read = nullptr;
int32_t g_tovrik_script_has_read_hooks = 0;
TovrikScriptMemHook g_tovrik_script_mem_write = nullptr;
int32_t g_tovrik_script_has_write_hooks = 0;

// BGR555 shades, light to dark: four for the background, then four for sprites.
const GBPaletteEntry defaultGBPalettes[9] = {
    {"black and white", {0x7FFF, 0x56B5, 0x318C, 0x0000, 0x7FFF, 0x56B5, 0x318C, 0x0000}},
    {"blue sea", {0x6200, 0x7E10, 0x7C10, 0x5000, 0x6200, 0x7E10, 0x7C10, 0x5000}},
    {"dark knight", {0x4008, 0x4000, 0x2000, 0x2008, 0x4008, 0x4000, 0x2000, 0x2008}},
    {"green forest", {0x43F0, 0x03E0, 0x4200, 0x2200, 0x43F0, 0x03E0, 0x4200, 0x2200}},
    {"hot desert", {0x43FF, 0x03FF, 0x221F, 0x021F, 0x43FF, 0x03FF, 0x221F, 0x021F}},
    {"pink dreams", {0x621F, 0x7E1F, 0x7C1F, 0x2010, 0x621F, 0x7E1F, 0x7C1F, 0x2010}},
    {"wierd colors", {0x621F, 0x401F, 0x001F, 0x2010, 0x621F, 0x401F, 0x001F, 0x2010}},
    {"original gameboy", {0x1B8E, 0x02C0, 0x0DA0, 0x1140, 0x1B8E, 0x02C0, 0x0DA0, 0x1140}},
    {"gba sp", {0x7BDE, 0x5778, 0x5640, 0x0000, 0x7BDE, 0x529C, 0x2990, 0x0000}},
};

// The cartridge's photodiode reading for each solar level: darker levels read higher.
const uint8_t kSolarDarkness[11] = {0xE8, 0xE2, 0xDA, 0xD0, 0xC8, 0xC0, 0xB0, 0xA0, 0x88, 0x70, 0x50};

namespace {

// ---- Registration ----

void freeVariables(retro_variable *vars) {
    // Only the kOptionCount value texts are owned and freed; keys point into option_defs_us.
    // Entries never filled stay null from calloc, so freeing them does nothing.
    if (!vars) return;
    for (int i = 0; i < kOptionCount; ++i)
        std::free(const_cast<char *>(vars[i].value));
    std::free(vars);
}

// The oldest interface's value text: "description; default|other|other...". The default is the last
// value equal to the declared default, else the first value.
char *legacyValueText(const retro_core_option_v2_definition &def) {
    // With no description or no values there is no text; registerLegacyVariables checks the same
    // condition, so it does not take this for a failed allocation.
    if (!def.desc || !def.values[0].value) return nullptr;
    int count = 0;
    int chosen = 0;
    // The count is the description plus "; ", then each value plus one separator. Example: desc
    // "Mode", values "a" and "bb", default "bb": 4+2 + 2 + 3 = 11. The text "Mode; bb|a" is 10
    // characters plus NUL, and malloc(12) leaves one byte spare because the chosen value needs no
    // '|'.
    size_t length = std::strlen(def.desc) + 2;
    for (; count < RETRO_NUM_CORE_OPTION_VALUES_MAX && def.values[count].value; ++count) {
        // There is no break, so a later matching value replaces an earlier one.
        if (def.default_value && std::strcmp(def.values[count].value, def.default_value) == 0) chosen = count;
        length += std::strlen(def.values[count].value) + 1;
    }
    char *text = static_cast<char *>(std::malloc(length + 1));
    if (!text) return nullptr;
    char *out = text;
    out += std::sprintf(out, "%s; %s", def.desc, def.values[chosen].value);
    for (int i = 0; i < count; ++i)
        if (i != chosen) out += std::sprintf(out, "|%s", def.values[i].value);
    return text;
}

void registerLegacyVariables() {
    // The extra zeroed entry {null, null} ends the list handed to SET_VARIABLES.
    auto *vars = static_cast<retro_variable *>(std::calloc(kOptionCount + 1, sizeof(retro_variable)));
    if (!vars) return;
    for (int i = 0; i < kOptionCount; ++i) {
        const retro_core_option_v2_definition &def = option_defs_us[i];
        vars[i].key = def.key;
        vars[i].value = legacyValueText(def);
        // A null text where legacyValueText had something to write means malloc failed. A
        // definition without description or values just registers a null value.
        if (!vars[i].value && def.desc && def.values[0].value) {
            freeVariables(vars); // out of memory: register nothing
            return;
        }
    }
    // vars is freed right after the call, and also on the failure path above.
    callEnvironment(RETRO_ENVIRONMENT_SET_VARIABLES, vars);
    freeVariables(vars);
}

// Version-1 copies of a table: the same texts and values without the category.
retro_core_option_definition *flatCopy(const retro_core_option_v2_definition *defs) {
    // The count runs to the null-key terminator. Allocating count+1 zeroed entries gives the copy
    // the same terminator.
    int count = 0;
    while (defs[count].key)
        ++count;
    auto *copy = static_cast<retro_core_option_definition *>(
        std::calloc(static_cast<size_t>(count) + 1, sizeof(retro_core_option_definition)));
    if (!copy) return nullptr;
    for (int i = 0; i < count; ++i) {
        copy[i].key = defs[i].key;
        copy[i].desc = defs[i].desc;
        copy[i].info = defs[i].info;
        // In libretro.h the v1 and v2 definitions use the same value array type and length, so one
        // memcpy moves every value and its label.
        std::memcpy(copy[i].values, defs[i].values, sizeof(copy[i].values));
        copy[i].default_value = defs[i].default_value;
    }
    return copy;
}

retro_core_options_v2 *localOptions() {
    // Language 0 is English, which is always sent as options_us, so only 1 to 35 index
    // options_intl. Languages without a translation hold null there, giving no local table.
    unsigned language = 0;
    if (callEnvironment(RETRO_ENVIRONMENT_GET_LANGUAGE, &language) && language >= 1 &&
        language < static_cast<unsigned>(kOptionLanguages))
        return options_intl[language];
    return nullptr;
}

// ---- Reading values ----

const retro_core_option_v2_definition *findDefinition(const char *key) {
    // This is a linear search of the English table. It returns null for a key that is not listed
    // there.
    for (int i = 0; i < kOptionCount; ++i)
        if (std::strcmp(option_defs_us[i].key, key) == 0) return &option_defs_us[i];
    return nullptr;
}

// The option's value, or null when the frontend has none. A value that is not one of the option's
// own (a hand-edited configuration) is replaced by the default, so every later lookup and number stays
// inside the option's listed range.
const char *readOption(const char *key) {
    retro_variable var = {key, nullptr};
    if (!callEnvironment(RETRO_ENVIRONMENT_GET_VARIABLE, &var) || !var.value) return nullptr;
    const retro_core_option_v2_definition *def = findDefinition(key);
    // A key absent from the table passes through unchecked. A match with the default skips the
    // scan of values.
    if (!def || (def->default_value && std::strcmp(def->default_value, var.value) == 0)) return var.value;
    for (int i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX && def->values[i].value; ++i)
        if (std::strcmp(def->values[i].value, var.value) == 0) return var.value;
    log("Option %s: '%s' is not one of its values; using '%s'\n", key, var.value, def->default_value);
    return def->default_value;
}

bool isEnabled(const char *value) {
    // Any text other than exactly "enabled" counts as off.
    return std::strcmp(value, "enabled") == 0;
}

int toInt(const char *value) {
    // Text that is not a number gives 0.
    return static_cast<int>(std::strtol(value, nullptr, 10));
}

// Index of `value` in a list of names, or -1.
template <size_t N> int indexOf(const char *value, const char *const (&names)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(value, names[i]) == 0) return static_cast<int>(i);
    return -1;
}

void setVisible(const char *const *keys, int count, bool visible) {
    for (int i = 0; i < count; ++i) {
        // The result of the call is ignored; a frontend without the call simply shows every
        // option.
        retro_core_option_display display = {keys[i], visible};
        callEnvironment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY, &display);
    }
}

// ---- The steps of update_variables ----

void applyLayers() {
    // All eight layer bits, 8 to 15, start set. n=1 gives bit 0x100 and n=8 gives 0x8000. A value
    // starting with 'd' clears the bit. With no value, the bit keeps its state from the previous
    // userLayerMask.
    int32_t mask = 0xFF00;
    for (int n = 1; n <= 8; ++n) {
        char key[24];
        std::snprintf(key, sizeof(key), "tovrik_layer_%d", n);
        const int32_t bit = 1 << (7 + n);
        const char *value = readOption(key);
        if (value ? value[0] == 'd' : (coreOptions.userLayerMask & bit) == 0) mask &= ~bit;
    }
    coreOptions.userLayerMask = mask;
    // A layer is active only when both the game's DISPCNT and the user allow it. The render
    // buffers are refreshed so the change shows at once.
    coreOptions.activeLayerMask = DISPCNT & mask & 0xFF00;
    CPUUpdateRenderBuffers(false);
}

void applySoundChannels() {
    // Keys 1-4 are the Game Boy tone, wave and noise channels; 5 and 6 the two Direct Sound FIFOs.
    static constexpr int kChannelBit[6] = {0, 1, 2, 3, 8, 9};
    // lastMask keeps the previous pass's result for channels the frontend gives no value for. It
    // starts with all ten bits on (0x3FF).
    static int lastMask = 0x3FF;
    int mask = 0x3FF;
    for (int n = 1; n <= 6; ++n) {
        char key[24];
        std::snprintf(key, sizeof(key), "tovrik_sound_%d", n);
        const int bit = 1 << kChannelBit[n - 1];
        const char *value = readOption(key);
        if (value ? value[0] == 'd' : (lastMask & bit) == 0) mask &= ~bit;
    }
    lastMask = mask;
    soundSetEnable(mask);
}

void applyHardware() {
    // Each name's position is the stored gbEmulatorType, so the order must not change. An unknown
    // name leaves the type as it was.
    static const char *const kHardware[] = {"auto", "gbc", "sgb", "gb", "gba", "sgb2"};
    if (const char *value = readOption("tovrik_gbHardware")) {
        const int index = indexOf(value, kHardware);
        if (index >= 0) gbEmulatorType = index;
    }
}

void applyGbEffects() {
    if (const char *value = readOption("tovrik_gb_effects_enabled"))
        gb_effects_config.enabled = isEnabled(value);
    if (const char *value = readOption("tovrik_gb_effects_echo_enabled"))
        gb_effects_config.echo = static_cast<float>(toInt(value)) * 0.1f;
    if (const char *value = readOption("tovrik_gb_effects_stereo_enabled"))
        gb_effects_config.stereo = static_cast<float>(toInt(value)) * 0.1f;
    if (const char *value = readOption("tovrik_gb_effects_surround_enabled"))
        gb_effects_config.surround = isEnabled(value);
}

void applyPalette() {
    const char *value = readOption("tovrik_palettes");
    if (!value) return;
    int index = -1;
    // Palettes are matched by their exact name in defaultGBPalettes.
    for (int i = 0; i < 9; ++i)
        if (std::strcmp(value, defaultGBPalettes[i].name) == 0) index = i;
    // An unknown or unchanged palette returns early, so the shades are not copied again on every
    // pass.
    if (index < 0 || index == option_gbPalette) return;
    option_gbPalette = index;
    // Of the machine records, only the Game Boy's has showChosenPalette; for others this does
    // nothing.
    if (machineHooks().showChosenPalette) machineHooks().showChosenPalette();
}

void applySolarLevel() {
    if (const char *value = readOption("tovrik_solarsensor")) {
        const int level = toInt(value);
        // Levels outside 0 to 10, and text that is not a number, become level 0. This keeps the
        // index inside the 11-entry table.
        sensorDarknessLevel = static_cast<uint8_t>(level >= 0 && level <= 10 ? level : 0);
        sensorDarkness = kSolarDarkness[sensorDarknessLevel];
    }
}

void applyInputOptions() {
    if (const char *value = readOption("tovrik_turboenable")) option_turboEnable = isEnabled(value);
    if (const char *value = readOption("tovrik_turbodelay")) option_turboDelay = toInt(value);
    if (const char *value = readOption("tovrik_astick_deadzone"))
        option_analogDeadzone = static_cast<int>(std::strtod(value, nullptr) * 327.68); // percent of 32768
    if (const char *value = readOption("tovrik_tilt_sensitivity")) option_tiltSensitivity = toInt(value);
    if (const char *value = readOption("tovrik_gyro_sensitivity")) option_gyroSensitivity = toInt(value);
    if (const char *value = readOption("tovrik_swap_astick")) option_swapAnalogSticks = isEnabled(value);
}

void applyColorFilter() {
    static const char *const kModes[] = {"sRGB", "DCI", "Rec2020"};
    static const char *const kGbaPanels[] = {"GBA", "GBASP Backlit", "Micro", "DS", "DS-Lite", "NSO"};
    static const char *const kGbcPanels[] = {"GBC", "NSO"};

    // The old value is saved before the new one is read, so the comparison further down sees the
    // change.
    prev_color_mode = color_mode;
    if (const char *value = readOption("tovrik_lcdfilter_type")) {
        const int index = indexOf(value, kModes);
        if (index >= 0) color_mode = index;
    }
    prev_color_change = color_change;
    if (const char *value = readOption("tovrik_color_change"))
        color_change = static_cast<float>(toInt(value)) * 0.01f;

    const int oldGbaPanel = gba_panel, oldGbcPanel = gbc_panel;
    if (const char *value = readOption("tovrik_lcdfilter_gba_panel")) {
        const int index = indexOf(value, kGbaPanels);
        if (index >= 0) gba_panel = index;
    }
    if (const char *value = readOption("tovrik_lcdfilter_gbc_panel")) {
        const int index = indexOf(value, kGbcPanels);
        if (index >= 0) gbc_panel = index;
    }
    const bool panelChanged = gba_panel != oldGbaPanel || gbc_panel != oldGbcPanel;

    const char *value = readOption("tovrik_lcdfilter");
    // Without an lcdfilter value, neither the parameters nor the colours are pushed to the filter.
    if (!value) return;
    const bool wasOn = option_lcdfilter;
    option_lcdfilter = isEnabled(value);
    const bool paramsChanged =
        panelChanged || color_mode != prev_color_mode || color_change != prev_color_change;
    // The parameters are set first, so the colour update that follows uses the new mode, strength
    // and panel.
    if (paramsChanged) machineHooks().setFilterParams();
    if (paramsChanged || option_lcdfilter != wasOn) machineHooks().updateColors(option_lcdfilter);
}

void applyInterframeBlending() {
    const char *value = readOption("tovrik_interframeblending");
    // Any depth other than 16 selects the 32-bit forms.
    const bool wide = systemColorDepth != 16;
    // The whole-frame forms; the interframe module also has band forms of the same names.
    const IFBFilterFunc smart16 = SmartIB, smart32 = SmartIB32, blur16 = MotionBlurIB,
                        blur32 = MotionBlurIB32;
    // Any other text, or no value at all, turns blending off.
    if (value && std::strcmp(value, "smart") == 0)
        ifb_filter_func = wide ? smart32 : smart16;
    else if (value && std::strcmp(value, "motion blur") == 0)
        ifb_filter_func = wide ? blur32 : blur16;
    else
        ifb_filter_func = nullptr;
}

} // namespace

void applyGbBorderOption() {
    const char *value = readOption("tovrik_showborders");
    if (!value) return;
    // Every value other than "enabled" counts as auto (2). option_gbBorder starts at 0, which
    // matches neither choice, so the first call always goes through.
    const int choice = std::strcmp(value, "enabled") == 0 ? 1 : 2;
    if (choice == option_gbBorder) return;
    if (choice == 1) {
        gbBorderOn = true;
    } else {
        gbBorderAutomatic = true;
        gbBorderOn = false;
    }
    // A border the game has sent stays on screen under "auto".
    gbFullReInit = setGbBorderLayout(choice == 1 || gbBorderShown);
    // The geometry flag is raised even when the size stays the same.
    gbUpdateGeometry = true;
    option_gbBorder = choice;
}

void showMonochromePalette() {
    // Colour games and the Super Game Boy set their own palettes; only a plain DMG shows the choice.
    if (gbCgbMode || gbSgbMode || option_gbPalette < 0 || option_gbPalette >= 9) return;
    // This copies the eight shades: four for the background, then four for sprites.
    std::memcpy(gbPalette, defaultGBPalettes[option_gbPalette].colours, sizeof(defaultGBPalettes[0].colours));
}

void registerCoreOptions() {
    unsigned version = 0;
    // A frontend without this call counts as version 0 and gets the legacy variables.
    if (!callEnvironment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;

    if (version >= 2) {
        // Version 2 takes the static tables directly; the local table may be null.
        retro_core_options_v2_intl intl = {&options_us, localOptions()};
        callEnvironment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL, &intl);
    } else if (version == 1) {
        retro_core_options_v2 *local = localOptions();
        retro_core_option_definition *us = flatCopy(option_defs_us);
        // Version 1 needs copies without categories. If the English copy fails, or a local table
        // exists but its copy fails, nothing is registered. free(nullptr) below is harmless.
        retro_core_option_definition *localCopy = local ? flatCopy(local->definitions) : nullptr;
        if (us && (!local || localCopy)) {
            retro_core_options_intl intl = {us, localCopy};
            callEnvironment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL, &intl);
        }
        std::free(us);
        std::free(localCopy);
    } else {
        registerLegacyVariables();
    }
}

void update_variables(bool startup) {
    applyLayers();
    applySoundChannels();
    // The border is applied only after startup, through the machine's hook, which only the Game
    // Boy record provides. The hardware type is read only at startup.
    if (!startup && machineHooks().applyBorderOption) machineHooks().applyBorderOption();
    if (startup) applyHardware();
    if (const char *value = readOption("tovrik_allowcolorizerhack")) option_colorizerHack = isEnabled(value);
    applyGbEffects();
    applyPalette();
    // Visibility is set again on every pass, so it follows the machine currently loaded.
    setVisible(gbOnlyOptionKeys, 8, type == Machine::Gb);

    if (const char *value = readOption("tovrik_soundinterpolation"))
        g_gbaSoundInterpolation = isEnabled(value);
    // Tenths: "5" gives 0.5.
    if (const char *value = readOption("tovrik_soundfiltering"))
        soundFiltering = static_cast<float>(std::strtod(value, nullptr) * 0.1);
    if (const char *value = readOption("tovrik_forceRTCenable")) option_forceRTCenable = isEnabled(value);
    applySolarLevel();
    setVisible(gbaOnlyOptionKeys, 4, type == Machine::Gba);

    if (const char *value = readOption("tovrik_usebios")) option_useBios = isEnabled(value);
    applyInputOptions();
    applyColorFilter();
    applyInterframeBlending();
}
