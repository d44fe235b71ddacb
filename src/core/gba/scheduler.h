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

void Reset();
void AdvanceCycles(int cycles);
void Schedule(int kind, int delay);
void Cancel(int kind);
bool IsScheduled(int kind);
bool HasPending();
int NextDelta();
int NextDeltaClamping();
int DeltaOf(int kind);
int PopExpired();
int SaveStateSize();
void SaveState(void *buffer);
void LoadState(const void *buffer);
int64_t Now(); // the scheduler's clock, for tests and diagnostics
} // namespace gbaScheduler
