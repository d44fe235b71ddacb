// Stand-ins for sound; each goes when its real code lands.
#include "core/sound/sound.h"
#include "core/util.h"

int soundTicks;
int SOUND_CLOCK_TICKS = 280896;
static void soundTickStandin() { soundTicks = 0; }
void (*psoundTickfn)() = soundTickStandin;   // stands in for the sound-frame flush
bool soundInit() { return true; }            // stands in for driver creation
void soundShutdown() {}                      // stands in for driver teardown
void soundSetSampleRate(long) {}             // stands in for the sample-rate change
void soundSetEnable(int) {}                  // stands in for channel muting
void soundReset() {}                         // stands in for the sound reset
void soundEvent8(u32, u8) {}                 // stands in for the byte register bridge
void soundEvent16(u32, u16) {}               // stands in for the halfword register bridge
u8 soundReadNR52() { return 0; }             // stands in for the status read
void soundTimerOverflow(int) {}              // stands in for the Direct Sound FIFO clock
void interp_rate() {}                        // does nothing, as the real one
void soundSaveGame(u8 *&stream) { for (int i = 0; i < 440; ++i) *stream++ = 0; } // 440-byte chunk
void soundReadGame(StateReader &stream) { u8 skip[440]; utilReadMem(skip, stream, 440); }
