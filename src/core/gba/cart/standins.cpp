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

// --- backup lifecycle, GPIO port, Matrix mapper and AGB print used by the bus and start-up ---
void eepromInit() {}                         // stands in for erasing the EEPROM at load
void eepromReset() {}                        // stands in for the EEPROM protocol reset
void flashInit() {}                          // stands in for erasing Flash/SRAM at load
void flashReset() {}                         // stands in for the Flash command-state reset
void flashSaveDecide(u32, u8) {}             // stands in for the automatic SRAM/Flash choice
void sramDelayedWrite(u32, u8) {}            // stands in for the first SRAM write
void flashDelayedWrite(u32, u8) {}           // stands in for the first Flash write
u16 rtcRead(u32) { return 0; }               // stands in for the GPIO port reads
bool rtcWrite(u32, u16) { return true; }     // stands in for the GPIO port writes
void rtcReset() {}                           // stands in for the clock reset
MatrixMapper GBAMatrix;
void GBAMatrixWrite(MatrixMapper *, u32, u32) {}   // stands in for the mapper's word registers
void GBAMatrixWrite16(MatrixMapper *, u32, u16) {} // stands in for the mapper's halfword registers
void GBAMatrixReset(MatrixMapper *) {}             // stands in for the mapper's start mapping
void agbPrintEnable(bool) {}                 // stands in for the AGB print switch
bool agbPrintWrite(u32, u16) { return false; } // stands in for the AGB print port
