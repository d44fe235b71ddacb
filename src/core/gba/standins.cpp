// Stand-ins for GBA machine parts not built yet; each section goes when its real code lands.
#include "core/gba/gba.h"
#include "core/gba/bus.h"
#include "core/system.h"

// --- memories and map: stand in for the machine's start-up and memory code ---
u8 *g_rom, *g_bios, *g_workRAM, *g_internalRAM, *g_ioMem, *g_paletteRAM, *g_vram, *g_oam, *g_oamShadow;
int romSize, pristineRomSize;
MapEntry map[256];
u8 dummyAddress[4];
u8 cpuBitsSet[256];
bool CPUInit(const char *, bool) { return false; }   // stands in for BIOS installation
int CPULoadRom(const char *) { return 0; }           // stands in for ROM loading from a file
int CPULoadRomData(const char *, int) { return 0; }  // stands in for ROM loading from memory
void CPUReset() {}                                   // stands in for the power-on reset
void CPUCleanUp() {}                                 // stands in for freeing the memories
int gbaGetRomSize() { return romSize; }              // stands in for the effective ROM size

// --- bus: stands in for the bus accessors ---
u32 biosProtected;
u32 CPUReadMemory(u32) { return 0; }
u32 CPUReadHalfWord(u32) { return 0; }
u32 CPUReadByte(u32) { return 0; }
void CPUWriteMemory(u32, u32) {}
void CPUWriteHalfWord(u32, u16) {}
void CPUWriteByte(u32, u8) {}

// --- state image: stands in for GBA save states ---
bool CPUReadState(const u8 *, size_t) { return false; }
unsigned CPUWriteState(u8 *) { return 0; }

// --- bus read records: stand in for the bus reads ---
int64_t lastHblankPollCycle = -1;            // stands in for the DISPSTAT read record

// --- cheats: stand in for the cheat engine ---
u32 mastercode;
int cheatsCheckKeys(u32, u32) { return 0; }  // stands in for applying the cheat list once

// --- port callbacks, pixel format and frame buffer: stand in for the frontend adapter and start-up ---
uint8_t *g_pix;
int systemColorDepth = 16, systemRedShift = 11, systemGreenShift = 6, systemBlueShift = 0;
uint8_t systemColorMap8[0x10000];
uint16_t systemColorMap16[0x10000];
uint32_t systemColorMap32[0x10000];
int32_t systemFrameSkip;
void systemFrame() {}                        // stands in for the frame-complete signal
void systemDrawScreen() {}                   // stands in for presenting the frame
void systemSendScreen() {}                   // does nothing, as the real one
void systemScreenCapture(int) {}             // does nothing, as the real one
void systemShowSpeed(int) {}                 // does nothing, as the real one
void system10Frames() {}                     // does nothing, as the real one
bool systemPauseOnFrame() { return false; }  // returns false, as the real one
uint32_t systemGetClock() { return 0; }      // returns 0, as the real one
bool systemReadJoypads() { return true; }    // returns true, as the real one
int systemReadJoypad(int) { return 0; }      // stands in for the pad word
void systemUpdateMotionSensor() {}           // stands in for the sensor refresh
