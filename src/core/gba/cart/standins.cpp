// Stand-ins for the cartridge hardware; each goes when its real code lands.
#include "core/gba/cart/cart.h"

u8 eepromData[0x2000];
u8 flashSaveMemory[0x20000];
int eepromSize = 512, g_flashSize = 0x10000;
bool eepromInUse;
u32 eepromMask;
bool cpuSramEnabled, cpuFlashEnabled, cpuEEPROMEnabled;
void (*cpuSaveGameFunc)(u32, u8);
int eepromRead(u32) { return 1; }            // stands in for EEPROM reads
void eepromWrite(u32, u8) {}                 // stands in for EEPROM writes
u8 flashRead(u32) { return 0xFF; }           // stands in for Flash/SRAM reads

// --- cartridge clock: stand in for the GPIO port ---
bool rtcIsEnabled() { return false; }   // stands in for the clock-enabled test
void rtcUpdateTime(int) {}              // stands in for advancing the clock
