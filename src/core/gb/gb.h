// Game Boy machine services used by the frontend adapter: load, hardware choice, hooks, border and memories.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/types.h"
#include "core/system_hooks.h"

// ---- Lifecycle (the GBSystem hooks and the load sequence) ----
bool gbLoadRomData(const char *data, unsigned size); // copies the image and parses its header
void gbGetHardwareType();                  // derives gbHardware, gbCgbMode, gbSgbMode
void setColorizerHack(bool on);
void gbCPUInit(const char *biosFileName, bool useBiosFile);
void gbReset();
void gbCleanUp();
void gbEmulate(int ticks);
bool gbReadSaveState(const u8 *image, size_t size);
unsigned gbWriteSaveState(u8 *buffer);

// ---- Hardware selection ----
extern int gbHardware;      // 1 DMG, 2 CGB, 4 SGB, 8 GBA; 0 while no header is parsed
extern int gbEmulatorType;  // 0 auto, 1 GBC, 2 SGB, 3 GB, 4 GBA, 5 SGB2; written by the option update
extern bool gbCgbMode;      // CGB register set in use; read by the adapter's palette and memory code
extern bool gbSgbMode;      // Super Game Boy packet interface in use

// ---- Super Game Boy border and frame-buffer layout ----
extern bool gbBorderOn;          // border always shown; written by the adapter
extern bool gbBorderAutomatic;   // border shown once the game sends one; written by the adapter
extern int gbBorderLineSkip;     // stride of g_pix in pixels: 160, or 256 with the border
extern int gbBorderColumnSkip;   // first column of the Game Boy picture: 0, or 48 with the border
extern int gbBorderRowSkip;      // first row of the Game Boy picture: 0, or 40 with the border

// ---- Palette and memories ----
extern u16 gbPalette[128];  // 15-bit BGR; entries 0-7 are the monochrome shades the adapter installs
extern u8 *gbRam;           // cartridge RAM
extern u8 *gbWram;          // CGB work RAM, 8 banks of 4 KB
extern u8 *gbVram;          // CGB video RAM, 2 banks of 8 KB
extern u8 *gbMemory;        // the 64 KB bus image
extern u8 *gbMemoryMap[16]; // one page pointer per 4 KB of the bus
