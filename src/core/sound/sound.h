// Sound: setup, the sound frame, and the GBA/GB register bridges' entry points.
#pragma once
#include <cstdint>
#include <memory>
#include "core/types.h"
#include "core/sound/sound_driver.h"

// ---- Set-up and settings (frontend adapter) ----
bool soundInit();                     // makes the driver via systemSoundInit; false when none can start
void soundShutdown();                 // destroys driver, GBA output buffer and GBA chip; safe when none exist
void soundSetSampleRate(long rate);   // GBA output rate; restarts the driver
void gbSoundSetSampleRate(long rate); // Game Boy output rate
void gbSoundSetDeclicking(bool on);   // Game Boy chip click reduction
void soundSetEnable(int mask);        // bits 0-3 tone channels, 8 Direct Sound A, 9 Direct Sound B
void soundReset();

struct gb_effects_config_t {
    bool enabled;
    float echo;
    float stereo;
    bool surround;
};

extern float soundFiltering;         // Direct Sound low-pass amount 0..1; written by the option update
extern bool g_gbaSoundInterpolation; // Direct Sound filtered synthesis; written by the option update
extern gb_effects_config_t gb_effects_config; // Game Boy effects; written by the option update
extern std::unique_ptr<SoundDriver>
    soundDriver; // the active driver; replaced by soundInit, emptied by soundShutdown

extern int soundTicks;         // cycles since the last sound-frame flush
extern int SOUND_CLOCK_TICKS;  // 280896 for the GBA, 35112 once the Game Boy's sound is reset
extern void (*psoundTickfn)(); // ends the sound frame

// GBA register bridge.
void soundEvent8(u32 offset, u8 value);
void soundEvent16(u32 offset, u16 value);
u8 soundReadNR52();
void soundTimerOverflow(int timer);
void interp_rate();
void soundSaveGame(u8 *&stream);
void soundReadGame(struct StateReader &stream);
