// GBA bus accessors: every CPU-visible read and write with its side effects, but without wait states.
// The caller charges wait states; VRAM stalls are collected in vramContentionCycles.
#pragma once
#include "core/gba/gba.h"

u32 CPUReadMemory(u32 address);
u32 CPUReadHalfWord(u32 address);
u32 CPUReadByte(u32 address);
void CPUWriteMemory(u32 address, u32 value);
void CPUWriteHalfWord(u32 address, u16 value);
void CPUWriteByte(u32 address, u8 value);

extern u32 biosProtected; // last BIOS word fetched by BIOS code; answered to reads from outside the BIOS
extern int64_t lastHblankPollCycle; // cpuAbsCycle of the last DISPSTAT read (bus writes; DISPCNT write reads)
