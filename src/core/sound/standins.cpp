// Stand-ins for sound; each goes when its real code lands.
#include "core/sound/sound.h"
#include "core/util.h"
#include "core/system.h"
#include "core/standin_calls.h"

std::unique_ptr<SoundDriver> soundDriver; // stands in for the driver ownership of the sound subsystem

int soundTicks;
int SOUND_CLOCK_TICKS = 280896;
static void soundTickStandin() {
    soundTicks = 0;
}
void (*psoundTickfn)() = soundTickStandin; // stands in for the sound-frame flush
bool soundInit() {
    return true;
} // stands in for driver creation
void soundSetSampleRate(long) {} // stands in for the sample-rate change
void soundSetEnable(int mask) {
    recordStandinCall("soundSetEnable(0x%X)", mask);
} // stands in for channel muting
float soundFiltering = 0.5f;         // stands in for the Direct Sound low-pass setting
bool g_gbaSoundInterpolation = true; // stands in for the Direct Sound synthesis switch
gb_effects_config_t gb_effects_config = {false, 0.2f, 0.15f, false}; // stands in for the Game Boy effects
void soundReset() {}                                                 // stands in for the sound reset
void soundEvent8(u32, u8) {}                                         // stands in for the byte register bridge
void soundEvent16(u32, u16) {} // stands in for the halfword register bridge
u8 soundReadNR52() {
    return 0;
} // stands in for the status read
void soundTimerOverflow(int) {} // stands in for the Direct Sound FIFO clock
void interp_rate() {}           // does nothing, as the real one
void soundSaveGame(u8 *&stream) {
    for (int i = 0; i < 440; ++i)
        *stream++ = 0;
} // 440-byte chunk
void soundReadGame(StateReader &stream) {
    u8 skip[440];
    utilReadMem(skip, stream, 440);
}

// Stands in for the full shut-down (the GBA chip and output buffer do not exist yet).
void soundShutdown() {
    if (soundDriver) {
        soundDriver.reset();
        systemOnSoundShutdown();
    }
}
