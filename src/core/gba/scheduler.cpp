// GBA event scheduler: eight fixed slots with 64-bit due times on a clock the main loop advances.
#include "core/gba/scheduler.h"

namespace gbaScheduler {

// The earliest slot is kept current by every change to the slots: the loop asks for the next event
// several hundred times a frame, the slots change far less often.
int64_t g_now;
int g_first = -1;
int64_t g_firstDue;

namespace {

struct SchedulerSlot {
    bool scheduled;
    int64_t due;
};

SchedulerSlot g_slots[kSlots];

// The earliest scheduled slot, ties to the lower kind; -1 when none. `skip` is a kind to ignore.
int earliest(int skip) {
    int best = -1;
    for (int k = 0; k < kSlots; ++k) {
        if (k == skip || !g_slots[k].scheduled) continue;
        if (best < 0 || g_slots[k].due < g_slots[best].due) best = k;
    }
    return best;
}

void refreshFirst() {
    g_first = earliest(-1);
    if (g_first >= 0) g_firstDue = g_slots[g_first].due;
}

void putLE64(uint8_t *p, int64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(uint64_t(v) >> (8 * i));
}
int64_t getLE64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return int64_t(v);
}

} // namespace

void Reset() {
    for (SchedulerSlot &s : g_slots)
        s = {false, 0};
    g_now = 0;
    g_first = -1;
}

void Schedule(int kind, int delay) {
    if (kind < 0 || kind >= kSlots) return;
    const int64_t due = g_now + int64_t(delay);
    g_slots[kind] = {true, due};
    if (kind == g_first) {
        refreshFirst(); // it may have moved later than another slot
    } else if (g_first < 0 || due < g_firstDue || (due == g_firstDue && kind < g_first)) {
        g_first = kind;
        g_firstDue = due;
    }
}

void Cancel(int kind) {
    if (kind < 0 || kind >= kSlots) return;
    g_slots[kind].scheduled = false;
    if (kind == g_first) refreshFirst();
}

bool IsScheduled(int kind) {
    return kind >= 0 && kind < kSlots && g_slots[kind].scheduled;
}

int NextDeltaClamping() {
    const int k = earliest(HblankDma);
    return k < 0 ? 0x7FFFFFFF : DistanceTo(g_slots[k].due);
}

int DeltaOf(int kind) {
    if (!IsScheduled(kind)) return 0x7FFFFFFF;
    return DistanceTo(g_slots[kind].due);
}

int PopFirst() {
    const int k = g_first;
    if (k < 0 || g_firstDue == INT64_MAX || g_firstDue > g_now) return kNothing;
    // The clock steps back to the popped event's due time, so whatever its handler schedules is
    // measured from the moment the cause was due, not from the end of the pass.
    g_now = g_firstDue;
    g_slots[k].scheduled = false;
    refreshFirst();
    return k;
}

int SaveStateSize() {
    return kStateSize;
}

void SaveState(void *buffer) {
    uint8_t *p = static_cast<uint8_t *>(buffer);
    putLE64(p, g_now);
    for (int k = 0; k < kSlots; ++k) {
        p[8 + 9 * k] = g_slots[k].scheduled ? 1 : 0;
        putLE64(p + 9 + 9 * k, g_slots[k].due);
    }
}

void LoadState(const void *buffer) {
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    g_now = getLE64(p);
    for (int k = 0; k < kSlots; ++k)
        g_slots[k] = {p[8 + 9 * k] != 0, getLE64(p + 9 + 9 * k)};
    refreshFirst();
}

int64_t Now() {
    return g_now;
}

} // namespace gbaScheduler
