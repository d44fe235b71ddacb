/* A tiny deterministic libretro core for testing the headless frontend: every frame is predictable. */
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <libretro.h>

/* The frontend's callbacks, kept by the retro_set_* functions below. retro_run calls poll, input,
   video and audio without checking them, so they must be set before the first frame. env is also
   used by retro_init and retro_load_game, so retro_set_environment has to come first. */
static retro_environment_t env;
static retro_video_refresh_t video;
static retro_audio_sample_batch_t audio;
static retro_input_poll_t poll;
static retro_input_state_t input;
static retro_log_printf_t logf;
/* Static, so it starts zeroed. retro_init clears set_rumble_state when the frontend offers no
   rumble, and retro_run then skips rumble because the pointer is null. */
static struct retro_rumble_interface rumble;

/* One frame of 8 by 4 RGB565 pixels. This matches the geometry from retro_get_system_av_info and
   gives a 16-byte pitch. */
static uint16_t pixels[4 * 8];
/* Reachable two ways: as RETRO_MEMORY_SYSTEM_RAM, and through the memory map at addresses 0x1000
   to 0x10FF. */
static uint8_t ram[256];
/* The whole emulated state, and the only thing saved and restored by the state functions. */
static uint32_t counter;
/* Eight values, which is four interleaved stereo frames. */
static int16_t samples[8];

RETRO_API unsigned retro_api_version(void) {
    return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t cb) {
    /* The text after "; " lists the choices, split by '|'. The array is static and
       NULL-terminated, so the pointer passed stays valid after this returns. */
    static const struct retro_variable vars[] = {{"fake_color", "Colour; red|green|blue"}, {NULL, NULL}};
    env = cb;
    env(RETRO_ENVIRONMENT_SET_VARIABLES, (void *)vars);
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) {
    video = cb;
}
RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb) {
    (void)cb;
}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    audio = cb;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) {
    poll = cb;
}
RETRO_API void retro_set_input_state(retro_input_state_t cb) {
    input = cb;
}
RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
    (void)port;
    (void)device;
}

RETRO_API void retro_get_system_info(struct retro_system_info *info) {
    memset(info, 0, sizeof(*info));
    info->library_name = "Fake";
    info->library_version = "1";
    info->valid_extensions = "fake";
}

RETRO_API void retro_get_system_av_info(struct retro_system_av_info *info) {
    memset(info, 0, sizeof(*info));
    info->geometry.base_width = info->geometry.max_width = 8;
    info->geometry.base_height = info->geometry.max_height = 4;
    info->timing.fps = 60.0;
    info->timing.sample_rate = 22050.0;
}

RETRO_API void retro_init(void) {
    struct retro_log_callback l;
    enum retro_pixel_format fmt = RETRO_PIXEL_FORMAT_RGB565;
    /* The log interface is optional: logf stays NULL if the frontend refuses it, and
       retro_load_game checks for that. */
    logf = env(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &l) ? l.log : NULL;
    env(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &fmt);
    if (!env(RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE, &rumble)) rumble.set_rumble_state = NULL;
    counter = 0;
}
RETRO_API void retro_deinit(void) {}
RETRO_API void retro_reset(void) {
    counter = 0;
}

/* Each frame: the counter as every pixel's blue (the colour option picks red, green or blue),
   RAM byte 0 the counter, RAM bytes 1-2 the pressed buttons, four stereo samples of the counter,
   and the strong rumble motor on while A is held. */
RETRO_API void retro_run(void) {
    struct retro_variable var = {"fake_color", NULL};
    uint16_t colour, buttons;
    unsigned i;
    poll();
    /* The mask query returns every button of port 0 as one bitmask, with bit n being button id n.
       No other port is ever read. */
    buttons = (uint16_t)input(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK);
    /* Incremented before drawing, so the first frame shows 1. */
    ++counter;
    /* The low five bits fit the RGB565 blue field, so counter 37 gives 5. */
    colour = (uint16_t)(counter & 0x1F);
    /* Shifting by 11 fills red's five bits. Shifting by 6 puts the value in the top five bits of
       green's six, so 5 becomes green 10 of 63. "blue", an unknown value or a failed query leave
       it in blue. */
    if (env(RETRO_ENVIRONMENT_GET_VARIABLE, &var) && var.value) {
        if (!strcmp(var.value, "red"))
            colour = (uint16_t)(colour << 11);
        else if (!strcmp(var.value, "green"))
            colour = (uint16_t)(colour << 6);
    }
    for (i = 0; i < 32; ++i)
        pixels[i] = colour;
    /* Wraps at 256, so frame 256 reads back as 0. */
    ram[0] = (uint8_t)counter;
    ram[1] = (uint8_t)buttons;
    ram[2] = (uint8_t)(buttons >> 8);
    /* Sent every frame, not only on changes: 0xFFFF while A is held and 0 otherwise. */
    if (rumble.set_rumble_state)
        rumble.set_rumble_state(0, RETRO_RUMBLE_STRONG,
                                (buttons & (1u << RETRO_DEVICE_ID_JOYPAD_A)) ? 0xFFFF : 0);
    for (i = 0; i < 8; ++i)
        samples[i] = (int16_t)counter;
    video(pixels, 8, 4, 16);
    /* The count is in stereo frames, so 4 covers all eight values. */
    audio(samples, 4);
}

RETRO_API size_t retro_serialize_size(void) {
    return 4;
}
RETRO_API bool retro_serialize(void *data, size_t size) {
    /* Saving accepts any buffer of at least 4 bytes and fills only the first 4. Loading demands
       exactly 4 and copies the counter's native-order bytes back. */
    if (size < 4) return false;
    memcpy(data, &counter, 4);
    return true;
}
RETRO_API bool retro_unserialize(const void *data, size_t size) {
    if (size != 4) return false;
    memcpy(&counter, data, 4);
    return true;
}
RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char *code) {
    (void)index;
    (void)enabled;
    (void)code;
}

RETRO_API bool retro_load_game(const struct retro_game_info *game) {
    /* Static, so the descriptor and map still exist after this call returns. */
    static struct retro_memory_descriptor desc[1];
    static struct retro_memory_map map = {desc, 1};
    /* Rejects null or empty content; the tests use an empty file to make loading fail. */
    if (!game || !game->data || game->size == 0) return false;
    memset(desc, 0, sizeof(desc));
    desc[0].ptr = ram;
    /* Address 0x1000 + n reads ram[n], so 0x10FF is the last mapped byte. */
    desc[0].start = 0x1000;
    desc[0].len = sizeof(ram);
    env(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
    if (logf)
        logf(RETRO_LOG_INFO, "loaded %s (%u bytes)\n", game->path ? game->path : "?", (unsigned)game->size);
    return true;
}
RETRO_API bool retro_load_game_special(unsigned t, const struct retro_game_info *i, size_t n) {
    (void)t;
    (void)i;
    (void)n;
    /* Special loading is not supported. */
    return false;
}
RETRO_API void retro_unload_game(void) {}
RETRO_API unsigned retro_get_region(void) {
    return RETRO_REGION_NTSC;
}
RETRO_API void *retro_get_memory_data(unsigned id) {
    return id == RETRO_MEMORY_SYSTEM_RAM ? ram : NULL;
}
RETRO_API size_t retro_get_memory_size(unsigned id) {
    return id == RETRO_MEMORY_SYSTEM_RAM ? sizeof(ram) : 0;
}
