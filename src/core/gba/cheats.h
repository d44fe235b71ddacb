// GBA cheats: the cheat list and its engine, the GameShark/Action Replay and CodeBreaker code decoders, and
// the memory search. The engine's entry (cheatsCheckKeys) and mastercode are declared in gba/gba.h.
#pragma once
#include <cstdint>
#include "core/types.h"

// ---------------------------------------------------------------------------------------------
// The cheat list (cheats/list.cpp) and the engine (cheats/engine.cpp)
// ---------------------------------------------------------------------------------------------
// Code families: the device format a line was decoded from; a plain address code stores its kind here.
constexpr int32_t kCheatFamilyGsaV1 = 0x100;
constexpr int32_t kCheatFamilyGsaV3 = 0x101;
constexpr int32_t kCheatFamilyCba = 0x200;
// A data line: consumed by the multi-line line before it, inert on its own.
constexpr int32_t kCheatKindData = -1;

struct GbaCheatLine {
    int32_t family;
    int32_t kind;   // engine operation, -1 or 0-115 (cheats/engine.cpp)
    int32_t status; // bit 0: patch applied or slow-down on; bit 2: cheat key down at the last pass
    bool enabled;
    uint32_t addressWord; // the decoded first word, before masking
    uint32_t address;
    uint32_t value;
    uint32_t savedValue; // memory before the line changed it (write kinds, ROM patch)
    char codeText[20];
    char description[32];
};

constexpr int32_t kCheatListMax = 16384;
extern GbaCheatLine cheatsList[kCheatListMax]; // written by the list operations and decoders; engine reads
extern int32_t cheatsNumber;                   // lines in use
// Deferred ROM patches, present in the ROM image only between engine passes (address 0 = slot free).
extern u32 rompatch2addr[4];
extern u16 rompatch2val[4];
extern u16 rompatch2oldval[4];

// Appends a line (dropped silently when the list is full); write kinds remember the memory they cover.
void cheatsAdd(const char *code, const char *desc, u32 addressWord, u32 address, u32 value, int family,
               int kind);
// Removes a line; restore undoes its effect on memory and ROM first.
void cheatsDelete(int index, bool restore);
// Removes every GBA cheat; restore puts back the memory the cheats patched.
void cheatsDeleteAll(bool restore);
void cheatsEnable(int index);
void cheatsDisable(int index);
// The plain form "AAAAAAAA:VV", ":VVVV" or ":VVVVVVVV"; false (with a message) when malformed.
bool cheatsVerifyCheatCode(const char *code, const char *desc);
bool cheatsAddCheatCode(const char *code, const char *desc);

// ---------------------------------------------------------------------------------------------
// Device decoders (cheats/gsa.cpp, cheats/cba.cpp)
// ---------------------------------------------------------------------------------------------
// Decodes one 16-hex-digit GameShark/Action Replay code (v3 selects the version-3 format) and adds it.
void cheatsAddGSACode(const char *code, const char *description, bool v3);
// Adds the codes of game number `game` from a device code-list file; false when it cannot be read.
bool cheatsImportGSACodeFile(const char *path, int game, bool v3);
// Decodes one CodeBreaker code, "XXXXXXXX YYYY", and adds it.
void cheatsAddCBACode(const char *code, const char *description);

// ---------------------------------------------------------------------------------------------
// Memory search (cheats/search.cpp). A front end fills the regions; each keeps a candidate bit per byte.
// ---------------------------------------------------------------------------------------------
struct CheatSearchRegion {
    int32_t size;
    u32 address;
    u8 *bits;   // one candidate bit per byte (heap, owned)
    u8 *memory; // live emulated bytes (borrowed)
    u8 *saved;  // snapshot of `size` bytes (heap, owned)
};
struct CheatSearchData {
    int32_t count;
    CheatSearchRegion *regions;
};
extern CheatSearchRegion cheatSearchBlocks[4];
extern CheatSearchData cheatSearchData; // count 0 over cheatSearchBlocks until a front end fills it

// Unit size codes 0 byte, 1 halfword, 2 word; comparisons 0-5: ==, !=, <, <=, >, >=.
void cheatSearchStart(const CheatSearchData *cs);
void cheatSearch(const CheatSearchData *cs, int comparison, int size, bool isSigned);
void cheatSearchValue(const CheatSearchData *cs, int comparison, int size, bool isSigned, u32 value);
int cheatSearchGetCount(const CheatSearchData *cs, int size);
void cheatSearchUpdateValues(const CheatSearchData *cs);
void cheatSearchCleanup(CheatSearchData *cs);
u32 cheatSearchRead(const u8 *data, int offset, int size);
int32_t cheatSearchSignedRead(const u8 *data, int offset, int size);
