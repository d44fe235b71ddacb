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

// Backup memory lifecycle and write handlers (installed in cpuSaveGameFunc by save type).
void eepromInit();
void eepromReset();
void flashInit();
void flashReset();
void flashSaveDecide(u32 address, u8 value);
void sramDelayedWrite(u32 address, u8 value);
void flashDelayedWrite(u32 address, u8 value);

// Cartridge GPIO port (clock, sensors, rumble) at 0x080000C4-0x080000C8.
u16 rtcRead(u32 address);
bool rtcWrite(u32 address, u16 value);
void rtcReset();

// Matrix memory mapper: pages of the full image (g_rom2) copied over the window at the ROM's start.
struct MatrixMapper {
    u32 command;      // last command word (0x01 and 0x11 remap)
    u32 sourceOffset; // first source page in g_rom2
    u32 windowOffset; // first destination page inside the 8 KiB window
    u32 length;       // bytes to map; 0 while the register block is not live
    u32 pageMap[16];  // source offset last mapped into each 512-byte page
};
static_assert(sizeof(MatrixMapper) == 80, "the state image stores the record byte for byte");
extern MatrixMapper GBAMatrix;
void GBAMatrixWrite(MatrixMapper *matrix, u32 offset, u32 value);
void GBAMatrixWrite16(MatrixMapper *matrix, u32 offset, u16 value);
void GBAMatrixReset(MatrixMapper *matrix);

// AGB print port (halfword writes to regions 0x08/0x09 that nothing else serves).
void agbPrintEnable(bool enable);
bool agbPrintWrite(u32 address, u16 value);
