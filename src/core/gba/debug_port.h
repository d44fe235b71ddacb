// Printing from the game: the debug-log register block at 0x04FFF600 and the AGB print buffer in ROM space.
#pragma once
#include "core/types.h"

namespace gbaDebugLog {
// All return true when the address belongs to the port and was handled.
void Reset();
bool Read16(u32 address, u16 *value);
bool Write8(u32 address, u8 value);
bool Write16(u32 address, u16 value);
bool Write32(u32 address, u32 value);
} // namespace gbaDebugLog

void agbPrintEnable(bool enable);
bool agbPrintIsEnabled();
void agbPrintReset();
bool agbPrintWrite(u32 address, u16 value); // a game's halfword write to the print port
void agbPrintFlush();                       // consumes one line of the print buffer (SWI 0xFA)
