// Internal to the BIOS folder: everything the emulated calls use of the bus, the processor, the sound
// bridge and the frontend, gathered in one table so the routines can also run against a test memory.
#pragma once
#include <cstdint>
#include "core/types.h"

struct BiosPorts {
    // Bus accessors, with every side effect a CPU access of that width has.
    u32 (*read32)(u32 address);
    u32 (*read16)(u32 address);
    u32 (*read8)(u32 address);
    void (*write32)(u32 address, u32 value);
    void (*write16)(u32 address, u16 value);
    void (*write8)(u32 address, u8 value);
    // I/O register write, offset 0-0x3FE from 0x04000000.
    void (*updateRegister)(u32 offset, u16 value);
    // Processor: mode switch and the 32-bit code-fetch timing rules.
    void (*switchMode)(int mode, bool saveState);
    int (*fetchCostS32)(u32 address);
    int (*fetchCostN32)(u32 address);
    // Machine debug port, sound bridge and frontend.
    void (*printFlush)();
    void (*soundPause)();
    void (*soundResume)();
    void (*message)(int id, const char *text);
};

extern const BiosPorts kMachineBiosPorts; // the real machine
extern const BiosPorts *biosPorts;        // the table in use; tests swap it, nothing else writes it

inline u32 biosRead32(u32 a) {
    return biosPorts->read32(a);
}
inline u32 biosRead16(u32 a) {
    return biosPorts->read16(a);
}
inline u32 biosRead8(u32 a) {
    return biosPorts->read8(a);
}
inline void biosWrite32(u32 a, u32 v) {
    biosPorts->write32(a, v);
}
inline void biosWrite16(u32 a, u16 v) {
    biosPorts->write16(a, v);
}
inline void biosWrite8(u32 a, u8 v) {
    biosPorts->write8(a, v);
}

// The BIOS refuses sources in its own area, and sources whose extent wraps round into it.
inline bool biosSourceOk(u32 start, u32 extent) {
    return (start & 0x0E000000u) != 0 && ((start + extent) & 0x0E000000u) != 0;
}
