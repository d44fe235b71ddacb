// GBA cartridge detection at load: save type and size, clock, rumble and ROM mirroring, from the built-in
// override table, text patterns in the ROM and the game code.
#pragma once
#include "core/types.h"

struct GbaOverride {
    char code[5];
    int32_t saveSize; // bytes; 0 = the type's default
    int32_t saveType; // as coreOptions.saveType
    int32_t rtc;      // nonzero = the cartridge has a real-time clock
};

// Whether `pattern` occurs in the first `length` bytes of `data` (shift-table search).
bool find_string(const u8 *data, unsigned length, const char *pattern);
// Standard reflected CRC-32 (initial value 0xFFFFFFFF, final inversion).
u32 gbaRomCrc32(const u8 *data, size_t size);
// The override row of a game code (exact, case-sensitive), or null.
const GbaOverride *gbaFindOverride(const char *code);
// Runs the whole detection over the loaded image and configures the GBA machine's backup memory,
// clock, rumble and mirroring. forceRtc is the core option that gives every game a clock.
void gbaDetectCartridge(const u8 *rom, unsigned size, bool forceRtc);
