// GBA BIOS emulation: software-interrupt dispatch, the emulated calls, and the e-Reader hooks.
#pragma once
#include "core/types.h"

void CPUSoftwareInterrupt(int comment);
void BIOS_RegisterRamReset(u32 flags);
int CheckEReaderRegion();
void EReaderWriteMemory(u32 address, u32 value);
