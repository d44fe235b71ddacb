// GBA cartridge hardware: EEPROM, Flash and SRAM backup memory, and the GPIO port (clock, sensors, rumble).
#pragma once
#include <cstdint>
#include "core/types.h"

extern u8 eepromData[0x2000];       // 8 KiB, 0xFF when erased
extern u8 flashSaveMemory[0x20000]; // 128 KiB shared by SRAM and both Flash banks, 0xFF when erased
extern int eepromSize;              // 512 or 8192 only
extern int g_flashSize;             // 0x10000 or 0x20000
extern bool eepromInUse;
extern u32 eepromMask;
extern bool cpuSramEnabled, cpuFlashEnabled, cpuEEPROMEnabled;
extern void (*cpuSaveGameFunc)(u32 address, u8 value); // current backup write handler, or null

int eepromRead(u32 address);
void eepromWrite(u32 address, u8 value);
u8 flashRead(u32 address);

// Cartridge clock: whether the GPIO clock runs, and its advance by CPU cycles (main loop calls).
bool rtcIsEnabled();
void rtcUpdateTime(int ticks);
