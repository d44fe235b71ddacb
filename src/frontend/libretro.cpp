// The libretro entry points: library lifecycle, system and audio-video queries, and the per-frame driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libretro.h>
#include "frontend/frontend.h"
#include "core/core_options.h"
#include "core/system.h"
#include "core/sound/sound.h"
#include "core/gb/gb.h"
#include "core/gb/memory.h"

#ifndef TOVRIK_VERSION
#define TOVRIK_VERSION "0.0.0"
#endif

CoreOptions coreOptions;
SystemHooks *core = nullptr;
Machine type = Machine::None;

retro_environment_t environ_cb = nullptr;
retro_video_refresh_t video_cb = nullptr;
size_t (*audio_batch_cb)(const int16_t *data, size_t frames) = nullptr;
retro_input_poll_t poll_cb = nullptr;
retro_input_state_t input_cb = nullptr;
retro_log_printf_t log_cb = nullptr;
retro_set_rumble_state_t rumble_cb = nullptr;
retro_sensor_interface g_sensor = {};
bool g_sensor_active = false;

char retro_system_directory[2048];
char biosfile[4096];
bool framePresented = false;
bool frontendCanDupe = false;
bool firstrun = false;
bool gbUpdateGeometry = false;
bool gbFullReInit = false;
bool libretro_supports_bitmasks = false;
bool enable_variable_serialization_size = false;
uint8_t *serializationBuffer = nullptr;
int serialize_size = 0;
int retropad_device[4] = {};
int systemWidth = 240;
int systemHeight = 160;
int emulating = 0;

namespace {

// A GBA frame is 280896 cycles of the 16777216 Hz CPU clock; the Game Boy family is reported at the same
// rate.
constexpr double kFramesPerSecond = 16777216.0 / 280896.0;
constexpr double kSampleRate = 32768.0;

// Set while the machine keeps failing to finish frames, so the stall is logged once, not every call.
bool frameStallReported = false;

} // namespace

bool callEnvironment(unsigned cmd, void *data) {
    return environ_cb && environ_cb(cmd, data);
}

void fillAvInfo(retro_system_av_info *info) {
    info->geometry.base_width = static_cast<unsigned>(systemWidth);
    info->geometry.base_height = static_cast<unsigned>(systemHeight);
    machineHooks().maxGeometry(info->geometry);
    info->timing.fps = kFramesPerSecond;
    info->timing.sample_rate = kSampleRate;
}

void cleanUpLoadedMachine() {
    forgetPicture();
    if (!core) return;
    // The two machines share g_pix and the BIOS buffer; the old one must let go before the next loads.
    emulating = 0;
    if (core->cleanUpMachine) core->cleanUpMachine();
    core = nullptr;
}

// ---- Entry points ----

RETRO_API unsigned retro_api_version(void) {
    return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t cb) {
    environ_cb = cb;
    if (cb) registerCoreOptions();
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) {
    video_cb = cb;
}
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    audio_batch_cb = cb;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) {
    poll_cb = cb;
}
RETRO_API void retro_set_input_state(retro_input_state_t cb) {
    input_cb = cb;
}

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
    if (port > 3) return;
    retropad_device[port] = static_cast<int>(device);
    if (log_cb)
        log_cb(RETRO_LOG_INFO, "Controller %d device: %d\n", static_cast<int>(port) + 1,
               static_cast<int>(device));
}

RETRO_API void retro_get_system_info(retro_system_info *info) {
    std::memset(info, 0, sizeof(*info));
    info->library_name = "Tovrik";
    info->library_version = TOVRIK_VERSION;
    info->valid_extensions = "dmg|gb|gbc|cgb|sgb|gba";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info *info) {
    std::memset(info, 0, sizeof(*info));
    fillAvInfo(info);
}

RETRO_API void retro_init(void) {
    coreOptions.cheatsActive = 0; // cheats stay off until the frontend's first cheat reset
    coreOptions.mirroringEnable = false;

    bool canDupe = false;
    frontendCanDupe = callEnvironment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &canDupe) && canDupe;

    retro_log_callback logging = {};
    log_cb = callEnvironment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;

    const char *dir = nullptr;
    if (callEnvironment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &dir) && dir)
        std::snprintf(retro_system_directory, sizeof(retro_system_directory), "%s", dir);

    systemRedShift = 11;
    systemGreenShift = 6;
    systemBlueShift = 0;
    systemColorDepth = 16;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_RGB565;
    if (callEnvironment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format) && log_cb)
        log_cb(RETRO_LOG_INFO, "Frontend supports RGB565 - will use that instead of XRGB1555.\n");

    bool achievements = true;
    callEnvironment(RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS, &achievements);

    retro_rumble_interface rumble = {};
    rumble_cb =
        callEnvironment(RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE, &rumble) ? rumble.set_rumble_state : nullptr;

    g_sensor_active = false;
    g_sensor = {};
    retro_sensor_interface sensor = {};
    if (callEnvironment(RETRO_ENVIRONMENT_GET_SENSOR_INTERFACE, &sensor) && sensor.set_sensor_state &&
        sensor.get_sensor_input) {
        g_sensor = sensor;
        const bool accel = sensor.set_sensor_state(0, RETRO_SENSOR_ACCELEROMETER_ENABLE, 60);
        const bool gyro = sensor.set_sensor_state(0, RETRO_SENSOR_GYROSCOPE_ENABLE, 60);
        g_sensor_active = accel || gyro;
        if (g_sensor_active && log_cb)
            log_cb(RETRO_LOG_INFO, "tovrik: sensor interface acquired (accel=%s, gyro=%s)\n",
                   accel ? "yes" : "no", gyro ? "yes" : "no");
    }

    if (callEnvironment(RETRO_ENVIRONMENT_GET_INPUT_BITMASKS, nullptr)) {
        libretro_supports_bitmasks = true;
        if (log_cb) log_cb(RETRO_LOG_INFO, "SET_SUPPORT_INPUT_BITMASK: yes\n");
    }

    uint64_t quirks = RETRO_SERIALIZATION_QUIRK_CORE_VARIABLE_SIZE;
    if (callEnvironment(RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS, &quirks) &&
        (quirks & RETRO_SERIALIZATION_QUIRK_FRONT_VARIABLE_SIZE))
        enable_variable_serialization_size = true;
}

RETRO_API void retro_deinit(void) {
    std::free(serializationBuffer);
    serializationBuffer = nullptr;
    emulating = 0;
    if (core && core->cleanUpMachine) core->cleanUpMachine();
    forgetPicture();
    soundShutdown();
    gbSoundShutdown();
    libretro_supports_bitmasks = false;
}

RETRO_API void retro_reset(void) {
    if (!core) return;
    releaseHandedPix();
    if (core->resetMachine) core->resetMachine();
    owePicture();
    // A border the Super Game Boy game sent goes with the reset: the picture takes the option's size again,
    // as after a fresh load, until the game sends its border anew.
    if (type == Machine::Gb && setGbBorderLayout(gbBorderOn)) {
        gbFullReInit = true;
        gbUpdateGeometry = true;
    }
    if (machineHooks().showChosenPalette) machineHooks().showChosenPalette();
}

RETRO_API void retro_run(void) {
    if (!firstrun) {
        firstrun = true;
        if (machineHooks().seedClock) machineHooks().seedClock();
    }

    bool updated = false;
    if (callEnvironment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) update_variables(false);

    if (gbUpdateGeometry) {
        gbUpdateGeometry = false;
        retro_system_av_info av = {};
        fillAvInfo(&av);
        if (gbFullReInit)
            callEnvironment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &av);
        else
            callEnvironment(RETRO_ENVIRONMENT_SET_GEOMETRY, &av.geometry);
    }

    if (poll_cb) poll_cb();
    updateInput_Buttons();
    updateInput_SolarSensor();
    updateInput_MotionSensors();

    framePresented = false;
    if (!core || !core->emulate) return;
    // A machine that stops finishing frames (say, a Game Boy whose emulate does nothing while
    // `emulating` is clear) must not hang the frontend's thread: give up after a bounded number of calls.
    for (int calls = 0; !framePresented; ++calls) {
        if (calls == kMaxFramelessEmulateCalls) {
            if (!frameStallReported)
                log("retro_run: no frame after %d emulate calls; returning to the frontend\n", calls);
            frameStallReported = true;
            break;
        }
        core->emulate(core->ticksPerRun);
    }
    if (framePresented) frameStallReported = false;
    // One picture per run, however many frames the machine finished in it.
    handPicture();
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info *, size_t) {
    return false;
}

// Save RAM must stay readable after unload, so the machine is only released by the next load or deinit.
RETRO_API void retro_unload_game(void) {}

RETRO_API unsigned retro_get_region(void) {
    return RETRO_REGION_NTSC;
}
