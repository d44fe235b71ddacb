// Resetting the frontend adapter between tests and recording what it logs.
#include "frontend/adapter_fixture.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include "frontend/frontend.h"
#include "frontend/option_texts.h"
#include "frontend/recording_env.h"
#include "core/core_options.h"
#include "core/host_clock.h"
#include "core/system.h"
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/memory.h"
#include "core/sound/sound.h"

namespace adapter_test {

std::vector<std::string> &recordedLog() {
    // A function-local static, created on first use, so every test shares one log whatever the
    // order they run in.
    static std::vector<std::string> lines;
    return lines;
}

namespace {
// Every line since the last reset with its level; tests empty recordedLog() between steps, not this.
std::vector<std::pair<retro_log_level, std::string>> &leveledLog() {
    static std::vector<std::pair<retro_log_level, std::string>> lines;
    return lines;
}
} // namespace

int recordedLevel(const std::string &line) {
    const auto &lines = leveledLog();
    // Searches newest first, so a line logged more than once reports the level of its latest
    // occurrence.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->second == line) return it->first;
    return -1;
}

void installDefaultEnvironment() {
    environ_cb = recording_env::install();
    // Walks option_defs_us until the entry with a null key, storing each default under its key.
    for (const auto *d = option_defs_us; d->key; ++d)
        recording_env::current().values[d->key] = d->default_value;
    log_cb = recordingLog;
}

void recordingLog(retro_log_level level, const char *fmt, ...) {
    char text[8192];
    va_list args;
    va_start(args, fmt);
    // Text longer than 8191 characters is cut off by vsnprintf.
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    recordedLog().push_back(text);
    leveledLog().emplace_back(level, text);
}

void resetAdapterState() {
    // Sound is shut down first, while the callbacks and core pointer are still set.
    soundShutdown();
    core = nullptr;
    type = Machine::None;
    environ_cb = nullptr;
    video_cb = nullptr;
    audio_batch_cb = nullptr;
    poll_cb = nullptr;
    input_cb = nullptr;
    log_cb = nullptr;
    rumble_cb = nullptr;
    g_sensor = {};
    g_sensor_active = false;
    std::memset(retropad_device, 0, sizeof(retropad_device));
    framePresented = false;
    frontendCanDupe = false;
    firstrun = false;
    gbUpdateGeometry = false;
    gbFullReInit = false;
    libretro_supports_bitmasks = false;
    enable_variable_serialization_size = false;
    // 240 x 160 is the geometry the core reports before any load.
    systemWidth = 240;
    systemHeight = 160;
    emulating = 0;
    systemColorDepth = 32;
    systemRedShift = systemGreenShift = systemBlueShift = 0;
    ifb_filter_func = nullptr;
    g_pix = nullptr;
    coreOptions = CoreOptions();
    g_gbCartData = gbCartData();
    gbDataMBC3 = {};
    gbDataTAMA5 = {};
    gbRTCHuC3 = {};
    gbCgbMode = gbSgbMode = false;
    gbBorderOn = false;
    gbBorderLineSkip = 160;
    gbBorderColumnSkip = gbBorderRowSkip = 0;
    std::memset(gbPalette, 0, sizeof(gbPalette));
    hostClockRestore();
    // The logs are emptied last, so anything logged while the state above was torn down is
    // dropped.
    recordedLog().clear();
    leveledLog().clear();
}

} // namespace adapter_test
