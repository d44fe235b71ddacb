// One-shot events of the GBA machine that follow neither the LCD nor the timers: one slot per kind.
#pragma once
#include <cstdint>

enum SchedulerEventType : int {
    SioComplete = 0, // a serial transfer without a link partner completes
    HblankIrq = 1,   // raise the HBlank interrupt request
    IrqDelivery = 2, // deliver a pending interrupt
    HblankDma = 3,   // start the HBlank-timed DMA channels
};

namespace gbaScheduler {
constexpr int kSlots = 8;   // kinds 4-7 have no use but exist in the state block
constexpr int kNothing = 8; // PopExpired: nothing is due
constexpr int kStateSize = 80;

// Written only through the functions below; the main loop asks for the next event several times per
// pass, so those queries read these inline.
extern int64_t g_now;      // the scheduler's clock
extern int g_first;        // the earliest scheduled kind, ties to the lower kind; -1 when none
extern int64_t g_firstDue; // the due time of g_first

// Cycles from now to `due`: 0 when it is past, clamped to the largest int when far ahead.
inline int DistanceTo(int64_t due) {
    // Written to avoid overflowing when due is far from now in either direction.
    if (due <= g_now) return 0;
    const uint64_t d = uint64_t(due) - uint64_t(g_now);
    return d < 0x7FFFFFFFu ? int(d) : 0x7FFFFFFF;
}

void Reset();
inline void AdvanceCycles(int cycles) {
    g_now += int64_t(cycles);
}
void Schedule(int kind, int delay);
void Cancel(int kind);
bool IsScheduled(int kind);
inline bool HasPending() {
    return g_first >= 0;
}
inline int NextDelta() {
    return g_first < 0 ? 0x7FFFFFFF : DistanceTo(g_firstDue);
}
int NextDeltaClamping();
int DeltaOf(int kind);
int PopFirst(); // PopExpired once it knows the first event is due
inline int PopExpired() {
    if (g_first < 0 || g_firstDue == INT64_MAX || g_firstDue > g_now) return kNothing;
    return PopFirst();
}
int SaveStateSize();
void SaveState(void *buffer);
void LoadState(const void *buffer);
int64_t Now(); // the scheduler's clock, for tests and diagnostics
} // namespace gbaScheduler
