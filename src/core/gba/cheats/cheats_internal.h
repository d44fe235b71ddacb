// Helpers shared by the GBA cheat files only: line lengths, ROM image patching and the decoders' key steps.
#pragma once
#include <cstdint>
#include "core/gba/cheats.h"

// Lines a code occupies from its header, used to pass over disabled codes. Kind 36 counts its data lines
// only (the CodeBreaker super code's own rule: 3 halfwords per data line).
constexpr int32_t cheatCodeLength(int32_t kind, u32 value) {
    if (kind == 7 || kind == 9) return 2;
    if (kind == 36) return int32_t(((value - 1) & 0xFFFF) / 3 + 1);
    return 1;
}
static_assert(cheatCodeLength(36, 0) == 21846 && cheatCodeLength(36, 3) == 1 && cheatCodeLength(36, 4) == 2);

// The ROM image as the cheats patch it: offsets inside the 32 MiB cartridge window, little-endian.
u32 cheatsRomRead16(u32 address);
void cheatsRomWrite16(u32 address, u16 value);
void cheatsRomWrite32(u32 address, u32 value);
// The plain halfword (width 1) and word (2) writes: through the bus below the cartridge, into the ROM image
// from 0x08000000 up.
void cheatsPlainWrite(int width, u32 address, u32 value);

// Code text checks shared by the plain, GSA and CBA forms: digits and upper-case A-F only.
bool cheatsIsHexText(const char *text, int length);
u32 cheatsParseHex(const char *text, int length);

// ---- GSA (cheats/gsa.cpp) ----
extern const u8 v1_deadtable1[256];
extern const u8 v1_deadtable2[256];
extern const u8 v3_deadtable1[256];
extern const u8 v3_deadtable2[256];
extern u32 seeds_v1[4];
extern u32 seeds_v3[4];
u32 seed_gen(u8 row, u8 column, const u8 *table1, const u8 *table2);
void cheatsGSAChangeEncryption(u16 selector, bool v3);
u16 cheatsGSAGetDeadface(bool v3);
// TEA decipherment of the block (address, value) under a 128-bit key.
void cheatsTeaDecrypt(u32 &address, u32 &value, const u32 key[4]);
void cheatsDecryptGSACode(u32 &address, u32 &value, bool v3);

// ---- CBA (cheats/cba.cpp) ----
extern u8 cheatsCBASeedBuffer[48]; // bit permutation
extern u32 cheatsCBASeed[4];       // K0-K3
extern u32 cheatsCBACurrentSeed[3];
extern uint16_t super; // data lines a super code still expects
void cheatsCBAParseSeedCode(u32 address, u32 value, u32 *fields);
void cheatsCBAChangeEncryption(const u32 *fields);
void cheatsCBADecrypt(u8 *block);
uint16_t cheatsCBACalcCRC(const u8 *data, int length);
