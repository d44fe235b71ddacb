// The record through which the frontend adapter drives a machine, once per frame.
#pragma once
#include <cstddef>
#include "core/types.h"

struct SystemHooks {
    void (*emulate)(int ticks);
    void (*resetMachine)();
    void (*cleanUpMachine)();
    void (*spareSlotA)();
    void (*spareSlotB)();
    // Loads a whole state image of `size` bytes, or leaves the machine as it was and returns false.
    bool (*readStateImage)(const u8 *image, size_t size);
    // Writes the state image; returns the bytes written, 0 on failure.
    unsigned (*writeStateImage)(u8 *buffer);
    void (*spareSlotC)();
    void (*spareSlotD)();
    void (*spareSlotE)();
    void (*spareSlotF)();
    void (*updateCpsr)();
    int hasDebugger;
    int ticksPerRun;
};

extern SystemHooks GBASystem; // GBA machine (src/core/gba)
extern SystemHooks GBSystem;  // Game Boy machine (src/core/gb)
extern SystemHooks *core;     // the loaded machine's record, null when none (frontend adapter)
