// Stand-ins for the adapter parts built by later changes: content loading, options, input, states, cheats.
#include <libretro.h>
#include "frontend/frontend.h"
#include "core/core_options.h"
#include "core/system.h"
#include "core/gba/gba.h"

// Stands in for the GBA machine's hooks; the GBA machine's branch will delete it.
SystemHooks GBASystem = {GBAEmulate, CPUReset, CPUCleanUp, nullptr, nullptr, CPUReadState, CPUWriteState,
                         nullptr, nullptr, nullptr, nullptr, nullptr, 1, 300000};

// Stands in for content loading: releases the previous machine as a real load does, then refuses.
RETRO_API bool retro_load_game(const retro_game_info *game)
{
    cleanUpLoadedMachine();
    log("Loading content is not built yet; refusing %s\n", game && game->path ? game->path : "(no path)");
    return false;
}

void registerCoreOptions() {}            // stands in for the option tables and their registration
void update_variables(bool) {}           // stands in for applying the options
int option_gbPalette = 0;                // stands in for the palette option's setting
// Stands in for the palette option's table (the real one carries the nine palettes' names and colours).
const GBPaletteEntry defaultGBPalettes[9] = {
    {"black and white", {0x7FFF, 0x56B5, 0x318C, 0x0000, 0x7FFF, 0x56B5, 0x318C, 0x0000}},
};

void updateInput_Buttons() {}            // stands in for the per-port key masks with turbo
void updateInput_SolarSensor() {}        // stands in for the solar level buttons
void updateInput_MotionSensors() {}      // stands in for the stick-derived tilt and gyro
int systemReadJoypad(int) { return 0; }  // stands in for the key mask of a port
bool systemReadJoypads() { return true; } // stands in for the pads polled by retro_run
int systemGetSensorX() { return 2047; }  // stands in for the tilt X value
int systemGetSensorY() { return 2047; }  // stands in for the tilt Y value
int systemGetSensorZ() { return 0; }     // stands in for the gyro value
uint8_t systemGetSensorDarkness() { return 0xE8; } // stands in for the solar darkness
void systemUpdateMotionSensor() {}       // stands in for the motion sensor refresh
void systemCartridgeRumble(bool) {}      // stands in for the cartridge rumble motor

RETRO_API size_t retro_serialize_size(void) { return 0; }                        // stands in for save states
RETRO_API bool retro_serialize(void *, size_t) { return false; }                 // stands in for save states
RETRO_API bool retro_unserialize(const void *, size_t) { return false; }         // stands in for save states
RETRO_API void *retro_get_memory_data(unsigned) { return nullptr; }              // stands in for memory regions
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }                   // stands in for memory regions
RETRO_API void retro_cheat_reset(void) {}                                        // stands in for cheats
RETRO_API void retro_cheat_set(unsigned, bool, const char *) {}                  // stands in for cheats
