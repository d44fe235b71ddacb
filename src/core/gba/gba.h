// The GBA machine's index: memories, memory map, time base, I/O register globals and machine operations.
// Each folder below defines what it owns; this header declares everything other folders use.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/types.h"
#include "core/system_hooks.h"

// Everything declared here is defined inside the core library: saying so lets the compiler address the
// machine's globals directly instead of through the global offset table, a load saved on every access.
#pragma GCC visibility push(hidden)

// ---------------------------------------------------------------------------------------------
// Memories (allocated by CPUInit/CPULoadRom, freed by CPUCleanUp; owner: machine memory/startup)
// ---------------------------------------------------------------------------------------------
extern u8 *g_rom;         // cartridge image, at least 0x2000000 bytes; read by bus, BIOS HLE, cheats
extern u8 *g_bios;        // 16 KiB BIOS file or built-in image; read by bus and pipeline
extern u8 *g_workRAM;     // 256 KiB, region 0x02
extern u8 *g_internalRAM; // 32 KiB, region 0x03
extern u8 *g_ioMem;       // 1 KiB image of the I/O registers 0x000-0x3FF
extern u8 *g_paletteRAM;  // 1 KiB: 256 background then 256 sprite colours
extern u8 *g_vram;        // 128 KiB buffer, 96 KiB used
extern u8 *g_oam;         // 1 KiB
extern u8 *g_oamShadow;   // 1 KiB copy of OAM refreshed per visible line; read by the sprite drawer
// g_pix as the GBA allocates it: 240 x 160 pixels of up to 32 bits, with a spare row and column.
constexpr size_t kGbaPixBytes = 241 * 162 * 4;

extern int romSize;          // effective ROM size (startup); read by bus, state image
extern int pristineRomSize;  // size of the loaded image before padding (startup); Matrix test
extern u8 ioReadable[0x400]; // 1 where the I/O byte reads back (startup); read by the bus reads

// The memory map: 256 entries indexed by address bits 31-24; the byte at a is base[a & addressMask].
struct MapEntry {
    u8 *base;
    u32 addressMask;
};
extern MapEntry map[256];  // written by CPUReset and the Matrix mapper; read by bus and pipeline
extern u8 dummyAddress[4]; // behind every unmapped entry (mask 0)
extern u8 cpuBitsSet[256]; // set-bit count of each byte, built by CPUInit; read by block transfers

// Reads straight through the map: no wait states, hooks or side effects. Every opcode fetch and raw
// read of the interpreters goes through these: the offset is aligned down to the access width inside
// the region's mask, so a guest that leaves R15 unaligned never makes the host read past a buffer.
inline u32 mapReadWord(u32 address) {
    const MapEntry &e = map[address >> 24];
    const u8 *p = e.base + (address & e.addressMask & ~3u);
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline u32 mapReadHalf(u32 address) {
    const MapEntry &e = map[address >> 24];
    const u8 *p = e.base + (address & e.addressMask & ~1u);
    return u32(p[0]) | (u32(p[1]) << 8);
}

// ---------------------------------------------------------------------------------------------
// Time base and processor hold (owner: main loop)
// ---------------------------------------------------------------------------------------------
extern int32_t cpuTotalTicks; // cycles since the last event pass; interpreters add
extern int32_t cpuNextEvent;  // interpreters return once cpuTotalTicks reaches it; anyone may lower it
// Cycles since reset are cpuAbsBase plus the batch's cpuTotalTicks, so the interpreters advance one
// counter per instruction. Whoever zeroes cpuTotalTicks folds it into the base first; time charged to
// only one of the two moves the base alone.
extern uint64_t cpuAbsBase;
inline uint64_t cpuAbsCycleNow() {
    return cpuAbsBase + uint64_t(int64_t(cpuTotalTicks));
}
inline void cpuAbsCycleSet(uint64_t cycles) {
    cpuAbsBase = cycles - uint64_t(int64_t(cpuTotalTicks));
}
extern int32_t SWITicks;  // cycles still owed by an emulated BIOS call (BIOS HLE writes)
extern uint8_t holdState; // halted or stopped
extern int32_t holdType;  // -1 after HALTCNT/BIOS halt
extern uint8_t stopState; // stop mode
// Debugger stop flag: the interpreters return while it is set. The libretro core has no debugger
// attached, so it stays 0.
extern uint8_t debugger;
// Set by whatever may change the instruction set, halt the CPU or start an emulated BIOS call, and by a
// VRAM stall: the interpreter loop pays owed stalls and re-tests its stop conditions after the current
// instruction only when it is set.
extern uint8_t interpreterRecheck;
extern int32_t vramContentionCycles; // VRAM stall cycles of the current instruction (bus adds and sets
                                     // interpreterRecheck, interpreters pay)
extern uint32_t thumbOpcodeCount;    // incremented by CPULoop before each thumbExecute call
extern uint8_t gbaFrameEnded;        // the frame end came in this GBAEmulate call, which stops there

// ---------------------------------------------------------------------------------------------
// I/O register globals (16-bit; written by CPUUpdateRegister, mirrored in g_ioMem)
// ---------------------------------------------------------------------------------------------
extern u16 DISPCNT, DISPSTAT, VCOUNT;
extern u16 BG0CNT, BG1CNT, BG2CNT, BG3CNT;
extern u16 BG0HOFS, BG0VOFS, BG1HOFS, BG1VOFS, BG2HOFS, BG2VOFS, BG3HOFS, BG3VOFS;
extern u16 BG2PA, BG2PB, BG2PC, BG2PD, BG2X_L, BG2X_H, BG2Y_L, BG2Y_H;
extern u16 BG3PA, BG3PB, BG3PC, BG3PD, BG3X_L, BG3X_H, BG3Y_L, BG3Y_H;
extern u16 WIN0H, WIN1H, WIN0V, WIN1V, WININ, WINOUT;
extern u16 MOSAIC, BLDMOD, COLEV, COLY;
extern u16 DM0SAD_L, DM0SAD_H, DM0DAD_L, DM0DAD_H, DM0CNT_L, DM0CNT_H;
extern u16 DM1SAD_L, DM1SAD_H, DM1DAD_L, DM1DAD_H, DM1CNT_L, DM1CNT_H;
extern u16 DM2SAD_L, DM2SAD_H, DM2DAD_L, DM2DAD_H, DM2CNT_L, DM2CNT_H;
extern u16 DM3SAD_L, DM3SAD_H, DM3DAD_L, DM3DAD_H, DM3CNT_L, DM3CNT_H;
extern u16 TM0D, TM0CNT, TM1D, TM1CNT, TM2D, TM2CNT, TM3D, TM3CNT;
extern u16 P1; // KEYINPUT: bit clear = pressed, 0x3FF = no key
extern u16 IE, IF, IME;

// DISPCNT field accessors shared by the renderer, DMA and LCD timing.
constexpr unsigned dispcntMode(u16 v) {
    return v & 7;
}
constexpr bool dispcntForcedBlank(u16 v) {
    return (v & 0x80) != 0;
}

// ---------------------------------------------------------------------------------------------
// Machine operations
// ---------------------------------------------------------------------------------------------
// Start-up and lifecycle (startup).
bool CPUInit(const char *biosFileName, bool useBiosFile);
int CPULoadRom(const char *file);
int CPULoadRomData(const char *data, int size);
void CPUReset();
void CPUCleanUp();
int gbaGetRomSize();
void gbaUpdateRomSize(int size);
void doMirroring(bool enable);
void SetMapMasks();
bool CPUIsGBAImage(const char *file);
bool CPUIsGBABios(const char *file);
bool CPUIsELF(const char *file);
bool CPUIsZipFile(const char *file);
const char *GetLoadDotCodeFile();
const char *GetSaveDotCodeFile();
void SetLoadDotCodeFile(const char *name);
void SetSaveDotCodeFile(const char *name);
void ResetLoadDotCodeFile();
void ResetSaveDotCodeFile();
constexpr int kBuiltInBiosSize = 692;
extern const u8 (&myROM)[kBuiltInBiosSize]; // built-in BIOS image that CPUInit installs without a BIOS file

// Main loop and emulate entry (main loop).
void CPULoop(int ticks);
void GBAEmulate(int ticks);

// I/O register writes (I/O). offset 0-0x3FE from 0x04000000.
void CPUUpdateRegister(u32 address, u16 value);

// Interrupts (main loop).
void CPUTestIRQ(bool ieWrite, int extraDelay, bool irqReturn);
void CPUInterrupt();

// DMA (I/O). reason: 0 immediate, 1 VBlank, 2 HBlank, 3 special; channelMask bit n = DMA n.
void CPUCheckDMA(int reason, int channelMask);

// Cheats (cheat engine). The interpreters run the cheat lines before the instruction at mastercode (0 =
// none); the returned cycles go to cpuTotalTicks. keys = pressed GBA keys, extended = joypad bits 10 and up.
extern u32 mastercode;
int cheatsCheckKeys(u32 keys, u32 extended);

// Save states (state image). The writer needs a buffer of at least 723564 bytes and returns the bytes
// written; the reader refuses an image of another version, game or length before it changes anything.
bool CPUReadState(const u8 *image, size_t size);
unsigned CPUWriteState(u8 *buffer);
size_t gbaStateStructSize(); // bytes of the register and processor block (267)

// ---------------------------------------------------------------------------------------------
// Main loop, interrupts and LCD timing (owner: main loop files loop/irq/lcd)
// ---------------------------------------------------------------------------------------------
extern int32_t IRQTicks;              // countdown restored from state images; bounds the horizon
extern int32_t lcdTicks;              // cycles to the next LCD state change; reset and state image set it
extern int64_t lcdNextEventAbsCycle;  // cycles since reset at that change; the DISPSTAT read bias uses it
extern uint8_t cpuBreakLoop;          // frame end: CPULoop returns after this batch
extern uint32_t joy;                  // pad word read once per emulate call (bit 10 speed-up, 11 capture)
extern int32_t g_eventBatchOvershoot; // interpreter overshoot of the last horizon; HBlank DMA timing
extern int32_t cpuDmaTicksToUpdate;   // DMA cycles the peripherals have not seen yet (DMA adds)
extern uint8_t irqDelayMatured;       // a delivery came due while the CPU refused interrupts
extern int32_t IRQRecentTicks;        // window after a timer interrupt with the shorter delivery delay
extern uint8_t
    irqBiosCallActive; // the BIOS IRQ handler has called the game's (CPUInterrupt sets, bus reads end it)
extern uint32_t irqBiosCallStack; // IRQ-mode SP at that entry (CPUInterrupt sets, bus reads compare)
// Brings biosProtected up to date once the game's interrupt handler has returned to the BIOS (bus reads).
void irqUpdateBiosWordAfterReturn();
extern int32_t bgFetchMask;      // background fetches of the line being drawn; VRAM stall reads it
extern int32_t layerEnableDelay; // line starts left before newly enabled layers show (DISPCNT write)
extern int32_t pendingBgGlitchBits, pendingBgGlitchVCount, pendingBgGlitchSpliceCol; // mid-line BG enable
extern int32_t hblankIrqRaiseVCount;   // line of the last scheduled HBlank request, -1 never
extern int64_t hblankIrqRaiseAbsCycle; // its absolute cycle, -1 never
extern int64_t g_hdmaActAbs;           // absolute cycle this line's HBlank DMA starts; the open bus reads it
extern int32_t frameCount;             // frames skipped since the last drawn one (reset clears)
extern uint32_t lastTime;              // clock at the last speed report (reset sets)

// Raises the serial interrupt; schedules a serial completion.
void CPURaiseSioIRQ();
void CPUScheduleSioCompletion(int cycles);
// IRQ exception entry cost in cycles (TOVRIK_IRQ_ENTRY), also taken off the serial transfer time.
int irqEntryCost();

// ---------------------------------------------------------------------------------------------
// I/O writes, timers and DMA (owner: io/timers/dma files)
// ---------------------------------------------------------------------------------------------
// Timers: running flag, reload (16 bits), prescaler shift, cycles to the next overflow, pending control.
extern uint8_t timer0On, timer1On, timer2On, timer3On;
extern int32_t timer0Reload, timer1Reload, timer2Reload, timer3Reload;
extern int32_t timer0ClockReload, timer1ClockReload, timer2ClockReload, timer3ClockReload;
extern int32_t timer0Ticks, timer1Ticks, timer2Ticks, timer3Ticks;
extern u16 timer0Value, timer1Value, timer2Value, timer3Value;
extern int64_t timerEnableAbsCycle[4];  // cycles since reset at the last enabling control write
extern int64_t timerDisableAbsCycle[4]; // cycles since reset at the last disabling control write
extern u16 timerReloadAtEnable[4];      // reload value at the last enabling write
extern uint8_t timerOnOffDelay;         // bit n: timer n has a control write for applyTimer
extern uint8_t timerPeriod1Armed;       // bit 0: timer 0 started with prescaler 1 and reload 0xFFFF
extern const int32_t TIMER_TICKS[4];    // prescaler shifts 0, 6, 8, 10
unsigned gbaTimerEnablePhase(int n);    // position of the enable cycle within the prescaler period
void applyTimer();

// DMA channels: latched addresses and counts, and the bus-visible transfer state.
extern u32 dma0Source, dma1Source, dma2Source, dma3Source;
extern u32 dma0Dest, dma1Dest, dma2Dest, dma3Dest;
extern int32_t dma0Count, dma1Count, dma2Count, dma3Count;
extern u32 cpuDmaLatchData[4];      // last value each channel moved
extern uint8_t cpuDmaRunning;       // a transfer is in progress: open bus reads cpuDmaBusValue
extern u32 cpuDmaBusValue;          // last value any channel moved (halfwords doubled)
extern int32_t cpuDmaCount;         // units of the running transfer, else 0 (sizes EEPROM commands)
extern u32 cpuDmaPC;                // R15 at the start of the last transfer
extern uint8_t g_dmaEventTriggered; // the current start reason is VBlank or HBlank
void doDMA(int channel, u32 &source, u32 &dest, u32 sourceStep, u32 destStep, u32 units, int wordSized,
           bool fifo);

// I/O byte writes that are neither sound bytes nor HALTCNT (the bus routes those itself): merges the
// byte into its halfword and applies it. IF merges the other byte as 0, so only this byte's requests
// are acknowledged; TMnCNT_L merges with the stored reload, since g_ioMem there shows the counter;
// every other register merges with g_ioMem.
void CPUUpdateRegisterByte(u32 offset, u8 value);
// The link-less serial port rules on their own, for the BIOS and the state loader.
void SioStandaloneSiocntWrite(u16 value);
u16 SioStandaloneRcntWrite(u16 value, int playerId);

// Bus accessors: see gba/bus.h.

#pragma GCC visibility pop
