// Game Boy sound bridge: what the Game Boy machine calls of its sound chip. Times are in the machine's
// 2097152 Hz units since the start of the sound frame.
#pragma once
#include <cstdint>
#include "core/types.h"

struct StateReader;

inline constexpr unsigned kGbSoundChunkSize = 316;

void gbSoundEvent(int ticks, u16 address, u8 data); // stores the byte; sound registers reach the chip
u8 gbSoundRead(int ticks, u16 address);
void gbSoundDivReset(int ticks, bool clockStep); // a DIV write restarts the frame sequencer
void gbSoundFrameSeqAlign(int ticks, int toNext, int step);
void gbSoundTick(int ticks); // ends the sound frame and flushes it; applies changed settings
void gbSoundReset();         // power-on: chip, buffer and the post-boot register values
bool gbSoundGetDeclicking();
void gbSoundSaveGame(u8 *&out); // the 316-byte chunk
void gbSoundReadGame(StateReader &in);
