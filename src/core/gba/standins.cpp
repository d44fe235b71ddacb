// Stand-ins for GBA machine parts not built yet; each section goes when its real code lands.
#include "core/gba/gba.h"
#include "core/gba/bus.h"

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

// --- time base, main loop and interrupts: stand in for the main loop ---
int32_t cpuTotalTicks, cpuNextEvent, SWITicks, holdType, vramContentionCycles;
uint64_t cpuAbsCycle;
uint8_t holdState, stopState, debugger, has_frames;
uint32_t thumbOpcodeCount;
void CPULoop(int) {}                      // stands in for the main loop
void GBAEmulate(int) {}                   // stands in for the emulate entry
void CPUTestIRQ(bool, int, bool) {}       // stands in for interrupt scheduling
void CPUInterrupt() {}                    // stands in for IRQ exception entry

// --- I/O registers, timers, DMA: stand in for the I/O register writes ---
u16 DISPCNT = 0x80, DISPSTAT, VCOUNT;
u16 BG0CNT, BG1CNT, BG2CNT, BG3CNT;
u16 BG0HOFS, BG0VOFS, BG1HOFS, BG1VOFS, BG2HOFS, BG2VOFS, BG3HOFS, BG3VOFS;
u16 BG2PA, BG2PB, BG2PC, BG2PD, BG2X_L, BG2X_H, BG2Y_L, BG2Y_H;
u16 BG3PA, BG3PB, BG3PC, BG3PD, BG3X_L, BG3X_H, BG3Y_L, BG3Y_H;
u16 WIN0H, WIN1H, WIN0V, WIN1V, WININ, WINOUT;
u16 MOSAIC, BLDMOD, COLEV, COLY;
u16 DM0SAD_L, DM0SAD_H, DM0DAD_L, DM0DAD_H, DM0CNT_L, DM0CNT_H;
u16 DM1SAD_L, DM1SAD_H, DM1DAD_L, DM1DAD_H, DM1CNT_L, DM1CNT_H;
u16 DM2SAD_L, DM2SAD_H, DM2DAD_L, DM2DAD_H, DM2CNT_L, DM2CNT_H;
u16 DM3SAD_L, DM3SAD_H, DM3DAD_L, DM3DAD_H, DM3CNT_L, DM3CNT_H;
u16 TM0D, TM0CNT, TM1D, TM1CNT, TM2D, TM2CNT, TM3D, TM3CNT;
u16 P1 = 0x3FF;
u16 IE, IF, IME;
void CPUUpdateRegister(u32, u16) {}       // stands in for I/O register writes
void CPUCheckDMA(int, int) {}             // stands in for DMA

// --- state image: stands in for GBA save states ---
bool CPUReadState(const u8 *, size_t) { return false; }
unsigned CPUWriteState(u8 *) { return 0; }

// --- DMA count: stands in for the DMA engine's transfer counter ---
int cpuDmaCount;

// --- Matrix image copy: stands in for the start-up code that keeps the full image ---
u8 *g_rom2;

// --- ROM mirroring: stands in for the start-up code's mirroring switch ---
void doMirroring(bool) {}

// --- cheats: stand in for the cheat engine (weak, so the engine's definitions replace them without edits) ---
__attribute__((weak)) u32 mastercode;
__attribute__((weak)) int cheatsCheckKeys(u32, u32) { return 0; } // stands in for applying the cheat lines
