// Helpers shared by the GBA main loop, interrupt, LCD, I/O, timer and DMA files only.
#pragma once
#include <cstdint>
#include <optional>
#include "core/gba/gba.h"

// Reads a timing-tuning variable: decimal text clamped to [lo, hi], text that is no number gives 0,
// an absent variable gives the fallback (readTuningSetting: nothing). Callers keep the result in a
// function-local static, so the environment is read once per process.
std::optional<int> readTuningSetting(const char *name, int lo, int hi);
int readTuningVariable(const char *name, int fallback, int lo, int hi);

// Timings whose default depends on the BIOS that runs the game: the real BIOS's interrupt handler
// takes longer than the built-in one. CPUReset chooses them for the game it starts (irq.cpp).
struct BiosTimings {
    int hblankWakeCycles; // HALT left on an HBlank interrupt (TOVRIK_HB_WAKE, when set, for every game)
    // A BG enabled on the line after its HBlank request shows from column 2 when the cycles since
    // the request reach the threshold (atOrAbove) or stay within it (otherwise), else from column 0.
    int spliceThreshold;
    bool spliceAtOrAbove;
};
extern BiosTimings biosTimings;
void chooseBiosTimings();

// I/O image helpers; they do nothing while the image does not exist (before a game is loaded).
inline u16 ioRead16(u32 offset) {
    return g_ioMem ? u16(g_ioMem[offset] | (g_ioMem[offset + 1] << 8)) : 0;
}
inline void ioWrite16(u32 offset, u16 value) {
    if (!g_ioMem) return;
    g_ioMem[offset] = u8(value);
    g_ioMem[offset + 1] = u8(value >> 8);
}
// Sets IF bits (global and image) and re-evaluates delivery.
void raiseInterrupt(u16 bits, int extraDelay);

// Reset (reset.cpp): batch, instruction and pending LCD/timer leftovers back to a batch's end.
void clearInFlightState();

// Main loop (loop.cpp).
int eventHorizon(int start);
extern int32_t loopOvershootLeft; // overshoot still to pass as time in the running batch
extern int32_t loopBudget;        // cycles left in the running CPULoop call

// Interrupts (irq.cpp).
void irqDeliveryEvent();
int timerIrqP1Delay();
void irqRebuildAfterLoad(); // state image: the BIOS word and handler tracking the image does not keep

// LCD (lcd.cpp).
void lcdTransition();
void CPUCompareVCOUNT();
void layerDelayStep();
void lcdRebuildFetchMask(); // state image: the fetches of a line the image was written while drawing
extern u32 g_count;

// I/O (io.cpp): wait-state decode shared with the reset path.
extern const u8 gamepakWaitState[4];
extern const u8 gamepakWaitState0[2];
extern const u8 gamepakWaitState1[2];
extern const u8 gamepakWaitState2[2];
extern int32_t lastBgDisableVCount;

// Timers (timers.cpp).
void timerStep(int cycles);
void timerRebuildStampsAfterLoad();
// State image: a running timer's cycles since its enabling write, less whole periods that change
// nothing, and putting it back (with the reload the count started from) after a load.
int64_t timerReducedSinceEnable(int n, int64_t now);
void timerRestoreSinceEnable(int n, int64_t since, u16 reloadAtEnable);
int timerPhaseBias();
int timerFreezeOffset();

// Sound (sound.cpp): the left and right output buffers' carried impulse overhang, 16 entries each,
// which the sound chunk has no room for; the state image keeps it in its machine replay record.
constexpr int kSoundSideTailWords = 32;
void soundSaveSideTails(int32_t tails[kSoundSideTailWords]);
void soundLoadSideTails(const int32_t tails[kSoundSideTailWords]); // after soundReadGame
