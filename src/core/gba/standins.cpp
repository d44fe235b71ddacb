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

// --- Matrix image copy: stands in for the start-up code that keeps the full image ---
u8 *g_rom2;

// --- ROM mirroring: stands in for the start-up code's mirroring switch ---
void doMirroring(bool) {}

// --- bus read records: stand in for the bus reads ---
int64_t lastHblankPollCycle = -1;            // stands in for the DISPSTAT read record

// --- cheats: stand in for the cheat engine ---
u32 mastercode;
int cheatsCheckKeys(u32, u32) { return 0; }  // stands in for applying the cheat list once
