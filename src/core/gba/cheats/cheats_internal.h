// Helpers shared by the GBA cheat files only: line lengths, ROM image patching and the decoders' key steps.
#pragma once
#include <cstdint>
#include "core/gba/cheats.h"

// The engine's line kinds (GbaCheatLine::kind; data lines are kCheatKindData). Kinds that come in three
// widths take consecutive values, byte first, and the engine finds the width from the offset to the first.
// "Skip n" passes over the next n lines; the "If" kinds set the condition flag that gates the second stage
// of the lines after them.
enum CheatLineKind : int32_t {
    kCheatWrite8 = 0,
    kCheatWrite16 = 1,
    kCheatWrite32 = 2,
    // ROM halfword patched once, undone on disable
    kCheatRomPatch = 3,
    // write while the cheat key is down
    kCheatKeyWrite8 = 4,
    kCheatKeyWrite16 = 5,
    kCheatKeyWrite32 = 6,
    // skip 1 on a key combination
    kCheatKeyTest = 7,
    kCheatSkipIfNotEqual16 = 8,
    // halfword slide with its count, step and increment in the next line
    kCheatSlideCounted16 = 9,
    kCheatSkipIfEqual16 = 10,
    kCheatAnd16 = 11,
    // first stage: the target is the value, the data the next line's address
    kCheatKeyGatedWrite8 = 12,
    kCheatKeyGatedWrite16 = 13,
    kCheatKeyGatedWrite32 = 14,
    // deferred ROM patch, slot 0 (slots 1-3 are 100-102)
    kCheatDeferredRomPatch0 = 15,
    // first stage: slide described by the next line
    kCheatSlide8 = 16,
    kCheatSlide16 = 17,
    kCheatSlide32 = 18,
    kCheatSkipIfNotEqual8 = 19,
    kCheatSkipIfNotEqual32 = 20,
    kCheatSkipIfEqual8 = 21,
    kCheatSkipIfEqual32 = 22,
    kCheatFill8 = 23,
    kCheatFill16 = 24,
    kCheatSkip2IfNotEqual8 = 25,
    kCheatSkip2IfNotEqual16 = 26,
    kCheatSkip2IfNotEqual32 = 27,
    kCheatSkip2IfEqual8 = 28,
    kCheatSkip2IfEqual16 = 29,
    kCheatSkip2IfEqual32 = 30,
    kCheatSlowDown = 31,
    kCheatAdd = 32,
    kCheatOr16 = 33,
    kCheatSkipIfAtLeast16 = 34,
    kCheatSkipIfAtMost16 = 35,
    kCheatByteString = 36,
    // write through a pointer in work RAM
    kCheatPointerWrite8 = 37,
    kCheatPointerWrite16 = 38,
    kCheatPointerWrite32 = 39,
    // the word read plus the value, written at the width
    kCheatAddWrite8 = 40,
    kCheatAddWrite16 = 41,
    kCheatAddWrite32 = 42,
    // 43-60: skip 1, then skip 2, unless below, above or sharing a bit, three widths each
    kCheatSkipUnlessBelow8 = 43,
    kCheatSkip2UnlessAnyBit32 = 60,
    kCheatSkip1 = 61,
    kCheatSkip2 = 62,
    // 63-74: skip 1, then skip 2, unless below or above as signed numbers, three widths each
    kCheatSkipUnlessBelowSigned8 = 63,
    kCheatSkip2UnlessAboveSigned32 = 74,
    // I/O image written without register side effects
    kCheatIoWrite16 = 75,
    kCheatIoWrite32 = 76,
    // first stage: the condition flag becomes true
    kCheatCodesOn = 77,
    // set the condition flag
    kCheatIfEqual8 = 78,
    kCheatIfEqual16 = 79,
    kCheatIfEqual32 = 80,
    kCheatIfNotEqual8 = 81,
    kCheatIfNotEqual16 = 82,
    kCheatIfNotEqual32 = 83,
    kCheatIfBelowSigned8 = 84,
    kCheatIfBelowSigned16 = 85,
    kCheatIfBelowSigned32 = 86,
    kCheatIfAboveSigned8 = 87,
    kCheatIfAboveSigned16 = 88,
    kCheatIfAboveSigned32 = 89,
    kCheatIfBelow8 = 90,
    kCheatIfBelow16 = 91,
    kCheatIfBelow32 = 92,
    kCheatIfAbove8 = 93,
    kCheatIfAbove16 = 94,
    kCheatIfAbove32 = 95,
    kCheatIfAnyBit8 = 96,
    kCheatIfAnyBit16 = 97,
    kCheatIfAnyBit32 = 98,
    kCheatIfAnyBit32Twin = 99,
    kCheatDeferredRomPatch1 = 100,
    kCheatDeferredRomPatch2 = 101,
    kCheatDeferredRomPatch3 = 102,
    kCheatWordToAddressList = 103,
    kCheatIncrementWord = 104,
    kCheatDecrementWord = 105,
    kCheatSkipIfAbove16 = 106,
    kCheatSkipIfBelow16 = 107,
    // skip the count held in the code's address word
    kCheatSkipNIfNotEqual16 = 108,
    kCheatSkipNIfEqual16 = 109,
    kCheatSkipNIfAbove16 = 110,
    kCheatSkipNIfBelow16 = 111,
    kCheatMasterCode = 112,
    // plain-address codes: through the bus below the cartridge, into the ROM image from 0x08000000
    kCheatPlainWrite16 = 114,
    kCheatPlainWrite32 = 115,
};

// Lines a code occupies from its header, used to pass over disabled codes. Kind 36 counts its data lines
// only (the CodeBreaker super code's own rule: 3 halfwords per data line).
constexpr int32_t cheatCodeLength(int32_t kind, u32 value) {
    if (kind == kCheatKeyTest || kind == kCheatSlideCounted16) return 2;
    if (kind == kCheatByteString) return int32_t(((value - 1) & 0xFFFF) / 3 + 1);
    return 1;
}
static_assert(cheatCodeLength(kCheatByteString, 0) == 21846 && cheatCodeLength(kCheatByteString, 3) == 1 &&
              cheatCodeLength(kCheatByteString, 4) == 2);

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
