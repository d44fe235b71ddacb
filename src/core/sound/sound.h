// Sound: set-up and settings, the sound frame, and the GBA register bridge's entry points.
#pragma once
#include <cstdint>
#include <memory>
#include "core/types.h"
#include "core/sound/sound_driver.h"

class Multi_Buffer;

// ---- Set-up and settings (frontend adapter) ----
bool soundInit();                     // makes the driver via systemSoundInit; false when none can start
void soundShutdown();                 // destroys driver, GBA output buffer and GBA chip; safe when none exist
void gbSoundShutdown();               // destroys the Game Boy chip and its output buffer
void soundSetSampleRate(long rate);   // GBA output rate; restarts the driver
void gbSoundSetSampleRate(long rate); // Game Boy output rate
void gbSoundSetDeclicking(bool on);   // Game Boy chip click reduction
void soundSetEnable(int mask);        // bits 0-3 tone channels, 8 Direct Sound A, 9 Direct Sound B
int soundGetEnable();                 // the mask as set, limited to its ten channel bits
float soundGetVolume();
void soundSetVolume(float volume);  // master volume; each machine applies it at its next sound frame end
void soundSetThrottle(u16 percent); // passed to the driver, when there is one
long soundGetSampleRate();
void soundReset();  // machine reset: chip and FIFOs to power-on, sound powered on
void soundPause();  // BIOS sound-bias call with R0 != 0
void soundResume(); // BIOS sound-bias call with R0 = 0
// Reads every finished sample of the buffer and hands it to the driver in blocks of at most 2048 values.
void flush_samples(Multi_Buffer *buffer);

struct gb_effects_config_t {
    bool enabled;
    float echo;
    float stereo;
    bool surround;
};

// Takes a new output rate (false when unchanged); a frontend that allows it gets a driver at that rate.
bool soundChangeRate(long rate);
extern int32_t soundSampleRate;      // output rate; written by soundSetSampleRate
extern int soundEnableFlag;          // channel mask; written by soundSetEnable
extern float soundVolume;            // master volume requested; read at each sound frame end
extern float soundFiltering;         // Direct Sound low-pass amount 0..1; written by the option update
extern bool g_gbaSoundInterpolation; // Direct Sound filtered synthesis; written by the option update
extern bool soundPaused;             // set and cleared by the sound life cycle, read by nothing
extern gb_effects_config_t gb_effects_config; // Game Boy effects; written by the option update
// The active driver; replaced by soundInit, emptied by soundShutdown and soundSetSampleRate.
extern std::unique_ptr<SoundDriver> soundDriver;

extern int soundTicks;         // clocks since the sound frame began; advanced by the machines
extern int SOUND_CLOCK_TICKS;  // 280896 for the GBA, 35112 once the Game Boy's sound is reset
extern void (*psoundTickfn)(); // ends the sound frame; called after every GBA emulate call

// ---- GBA register bridge (the GBA machine) ----
void soundEvent8(u32 offset, u8 value);
void soundEvent16(u32 offset, u16 value);
u8 soundReadNR52();
void soundTimerOverflow(int timer);
void interp_rate();
void soundSaveGame(u8 *&stream);
void soundReadGame(struct StateReader &stream);
