// The entry points of a core linked into the program itself, for harnesses that also read its internals.
#pragma once
#include <libretro.h>
#include "headless/headless.h"

namespace headless {

// Fills a CoreApi with the retro_* functions linked into this binary, so a Frontend drives the
// in-process core through the same table that openCore fills from a library file. Every field is
// set here, and each name must resolve when the program is linked. The harnesses that use this
// table can also read the core's globals directly, since the core runs in the same process.
inline CoreApi linkedCoreApi() {
    CoreApi a;
    a.api_version = retro_api_version;
    a.set_environment = retro_set_environment;
    a.set_video_refresh = retro_set_video_refresh;
    a.set_audio_sample = retro_set_audio_sample;
    a.set_audio_sample_batch = retro_set_audio_sample_batch;
    a.set_input_poll = retro_set_input_poll;
    a.set_input_state = retro_set_input_state;
    a.set_controller_port_device = retro_set_controller_port_device;
    a.get_system_info = retro_get_system_info;
    a.get_system_av_info = retro_get_system_av_info;
    a.init = retro_init;
    a.deinit = retro_deinit;
    a.reset = retro_reset;
    a.run = retro_run;
    a.serialize_size = retro_serialize_size;
    a.serialize = retro_serialize;
    a.unserialize = retro_unserialize;
    a.cheat_reset = retro_cheat_reset;
    a.cheat_set = retro_cheat_set;
    a.load_game = retro_load_game;
    a.load_game_special = retro_load_game_special;
    a.unload_game = retro_unload_game;
    a.get_region = retro_get_region;
    a.get_memory_data = retro_get_memory_data;
    a.get_memory_size = retro_get_memory_size;
    return a;
}

} // namespace headless
