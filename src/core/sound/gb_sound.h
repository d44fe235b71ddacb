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
struct gb_effects_config_t;
// Takes new effects settings; the next sound frame end applies them.
void gbSoundConfigEffects(const gb_effects_config_t &config);
void gbSoundSaveGame(u8 *&out); // the 316-byte chunk
void gbSoundReadGame(StateReader &in);

// What the output buffers carry from one sound frame into the next, which the sound chunk has no room
// for: each buffer's sub-sample position, integrator, how far its last step still reaches, and the
// overhang of the steps near the frame's end; and each generator's output level. Without it a load
// starts the buffers silent and the first samples after it differ. Valid between frames (all read).
inline constexpr int kGbSoundCarryBuffers = 11;
struct GbSoundCarry {
    int32_t sampleRate; // the stream it belongs to; another rate or layout leaves it unused
    int32_t bufferCount;
    int32_t levels[4];
    struct Buffer {
        uint32_t offset;
        int32_t accum;
        int32_t nonSilence;
        int32_t tail[16];
    } buffers[kGbSoundCarryBuffers];
};
static_assert(sizeof(GbSoundCarry) == 4 * (6 + 19 * kGbSoundCarryBuffers));
void gbSoundSaveCarry(GbSoundCarry &out);
// Drops the sound chip, whose reset keeps some of a channel's counters, so that the next reset builds it
// as a process that never ran a game has it: a new game starts there.
void gbSoundForgetChip();
void gbSoundLoadCarry(const GbSoundCarry &in); // after gbSoundReadGame; brings every value into range
