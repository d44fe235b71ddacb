// Stand-ins for sound; each goes when its real code lands.
#include "core/sound/sound.h"
#include "core/util.h"
#include "core/system.h"
#include "core/standin_calls.h"

std::unique_ptr<SoundDriver> soundDriver;   // stands in for the driver ownership of the sound subsystem

int soundTicks;
int SOUND_CLOCK_TICKS = 280896;
static void soundTickStandin() { soundTicks = 0; }
void (*psoundTickfn)() = soundTickStandin;   // stands in for the sound-frame flush
bool soundInit() { return true; }            // stands in for driver creation
void soundSetSampleRate(long) {}             // stands in for the sample-rate change
void soundSetEnable(int mask) { recordStandinCall("soundSetEnable(0x%X)", mask); } // stands in for channel muting
float soundFiltering = 0.5f;                 // stands in for the Direct Sound low-pass setting
bool g_gbaSoundInterpolation = true;         // stands in for the Direct Sound synthesis switch
gb_effects_config_t gb_effects_config = {false, 0.2f, 0.15f, false}; // stands in for the Game Boy effects
void soundReset() {}                         // stands in for the sound reset
void soundEvent8(u32, u8) {}                 // stands in for the byte register bridge
void soundEvent16(u32, u16) {}               // stands in for the halfword register bridge
u8 soundReadNR52() { return 0; }             // stands in for the status read
void soundTimerOverflow(int) {}              // stands in for the Direct Sound FIFO clock
void interp_rate() {}                        // does nothing, as the real one
void soundSaveGame(u8 *&stream) { for (int i = 0; i < 440; ++i) *stream++ = 0; } // 440-byte chunk
void soundReadGame(StateReader &stream) { u8 skip[440]; utilReadMem(skip, stream, 440); }

// Stands in for the full shut-down (the GBA chip and output buffer do not exist yet).
void soundShutdown()
{
    if (soundDriver) {
        soundDriver.reset();
        systemOnSoundShutdown();
    }
}

bool SoundRetro::init(long) { return true; }  // stands in for the frontend driver's start
void SoundRetro::pause() {}                   // stands in for the frontend driver's pause
void SoundRetro::reset() {}                   // stands in for the frontend driver's reset
void SoundRetro::resume() {}                  // stands in for the frontend driver's resume
void SoundRetro::setThrottle(u16) {}          // stands in for the frontend driver's throttle
// Stands in for the frontend driver's block output.
void SoundRetro::write(u16 *samples, int count)
{
    if (audio_batch_cb)
        audio_batch_cb(reinterpret_cast<const int16_t *>(samples), static_cast<size_t>(count >> 1));
}

// Stands in for the null driver's start.
bool NullSoundDriver::init(long rate)
{
    started = false;
    sampleRate = rate < 1 ? 44100 : static_cast<int32_t>(rate);
    return true;
}
void NullSoundDriver::pause() { started = false; }  // stands in for the null driver's pause
void NullSoundDriver::reset() { started = false; }  // stands in for the null driver's reset
void NullSoundDriver::resume() { started = false; } // stands in for the null driver's resume
void NullSoundDriver::write(u16 *, int) {}          // stands in for the null driver's pacing
void NullSoundDriver::setThrottle(u16) {}           // stands in for the null driver's throttle
