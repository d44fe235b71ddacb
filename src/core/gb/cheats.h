// Game Boy cheats: GameShark codes written at interrupt dispatch, Game Genie codes patching cartridge reads.
#pragma once
#include <cstdint>
#include "core/types.h"

// One cheat; the cheat-list file stores entries in this 64-byte little-endian layout.
struct GbCheatEntry {
    char codeText[20];    // the code as given, NUL-terminated
    char description[32]; // NUL-terminated
    u16 address;
    u16 pad1;
    int32_t codeType; // GameShark type byte, or kGbCheatGenieCompare / kGbCheatGenie
    u8 compare;       // Game Genie compare byte
    u8 value;         // byte written or returned
    u8 enabled;
    u8 pad2;
};
static_assert(sizeof(GbCheatEntry) == 64);

constexpr int32_t kGbCheatGenieCompare = 0x100; // Game Genie code with a compare byte
constexpr int32_t kGbCheatGenie = 0x101;        // Game Genie code without one
constexpr int32_t kGbCheatListMax = 16384;

extern GbCheatEntry gbCheatList[kGbCheatListMax];
extern int32_t gbCheatNumber; // entries in use, in the order added
extern int32_t gbNextCheat;   // the GameShark writer's round-robin cursor

// Adds an 8-hex-digit GameShark code; false when refused.
bool gbAddGsCheat(const char *code, const char *description);
// Adds a Game Genie code of 7 or 11 characters (hex digits and hyphens); false when refused.
bool gbAddGgCheat(const char *code, const char *description);
// Code checks; both accept the empty text.
bool gbVerifyGsCode(const char *code);
bool gbVerifyGgCode(const char *code);
// Removes every Game Boy cheat; the writer's cursor stays where it is.
void gbCheatRemoveAll();
void gbCheatRemove(int index);
void gbCheatEnable(int index);
void gbCheatDisable(int index);
// Rebuilds the read map from the enabled Game Genie entries.
void gbCheatUpdateMap();
// Applies the next applicable GameShark entry; `reset` is true at the end of a machine reset.
void gbCheatWrite(bool reset);

// Cheat-list file (whole list) and GameShark code-file import (entries arrive disabled).
bool gbCheatsSaveCheatList(const char *path);
bool gbCheatsLoadCheatList(const char *path);
bool gbCheatReadGSCodeFile(const char *path);
