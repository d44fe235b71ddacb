// Sound: setup, the sound frame, and the GBA/GB register bridges' entry points.
#pragma once
#include "core/types.h"

class SoundDriver;

bool soundInit();
void soundShutdown();
void soundSetSampleRate(long rate);
void soundSetEnable(int mask);
void soundReset();

extern int soundTicks;        // cycles since the last sound-frame flush
extern int SOUND_CLOCK_TICKS; // 280896 for the GBA, 35112 once the Game Boy's sound is reset
extern void (*psoundTickfn)(); // ends the sound frame

// GBA register bridge.
void soundEvent8(u32 offset, u8 value);
void soundEvent16(u32 offset, u16 value);
u8 soundReadNR52();
void soundTimerOverflow(int timer);
void interp_rate();
void soundSaveGame(u8 *&stream);
void soundReadGame(struct StateReader &stream);
