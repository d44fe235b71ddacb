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
// Plain reads and writes through map with the unaligned-access rules, so interpreter tests see memory.
static u8 *standinBusByte(u32 a) {
    const MapEntry &e = map[a >> 24];
    return e.base ? e.base + (a & e.addressMask) : dummyAddress;
}
u32 CPUReadMemory(u32 a) {
    const u32 v = map[a >> 24].base ? mapReadWord(a) : 0;
    const u32 rot = (a & 3) * 8;
    return rot ? (v >> rot) | (v << (32 - rot)) : v;
}
u32 CPUReadHalfWord(u32 a) {
    const u32 v = map[a >> 24].base ? mapReadHalf(a) : 0;
    return (a & 1) ? (v >> 8) | (v << 24) : v;
}
u32 CPUReadByte(u32 a) { return *standinBusByte(a); }
void CPUWriteMemory(u32 a, u32 v) {
    for (u32 i = 0; i < 4; ++i) *standinBusByte((a & ~3u) + i) = u8(v >> (8 * i));
}
void CPUWriteHalfWord(u32 a, u16 v) {
    *standinBusByte(a & ~1u) = u8(v);
    *standinBusByte((a & ~1u) + 1) = u8(v >> 8);
}
void CPUWriteByte(u32 a, u8 v) { *standinBusByte(a) = v; }

// --- Matrix image copy: stands in for the start-up code that keeps the full image ---
u8 *g_rom2;

// --- ROM mirroring: stands in for the start-up code's mirroring switch ---
void doMirroring(bool) {}

// --- bus read records: stand in for the bus reads ---
int64_t lastHblankPollCycle = -1;            // stands in for the DISPSTAT read record

// --- cheats: stand in for the cheat engine (weak, so the engine's definitions replace them without edits) ---
__attribute__((weak)) u32 mastercode;
__attribute__((weak)) int cheatsCheckKeys(u32, u32) { return 0; } // stands in for applying the cheat lines
