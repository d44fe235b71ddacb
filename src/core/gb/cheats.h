// Game Boy cheats: GameShark and Game Genie codes.
#pragma once

// Adds an 8-hex-digit GameShark code; false when refused.
bool gbAddGsCheat(const char *code, const char *description);
// Adds a Game Genie code of 7 or 11 characters (hex digits and hyphens); false when refused.
bool gbAddGgCheat(const char *code, const char *description);
// Removes every Game Boy cheat.
void gbCheatRemoveAll();
