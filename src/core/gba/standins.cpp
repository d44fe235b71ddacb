// Stand-ins for GBA machine parts not built yet; each section goes when its real code lands.
#include "core/gba/gba.h"
#include "core/gba/bus.h"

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

// The sections below are weak, so the real definitions landing on other branches replace them
// without a link clash; delete each when its owner's code is merged.
#define STANDIN __attribute__((weak))

// --- LCD timing and main-loop state read by the bus and written by the reset: stand in for the main loop ---
STANDIN int32_t lcdTicks = 208;                 // stands in for the LCD countdown (its power-on value)
STANDIN int64_t lcdNextEventAbsCycle = 208;     // stands in for the LCD event time
STANDIN int64_t g_hdmaActAbs = -1;              // stands in for the HBlank DMA start time
STANDIN int32_t bgFetchMask;                    // stands in for the line's background fetches
STANDIN int32_t frameCount;                     // stands in for the frame-skip counter
STANDIN uint32_t lastTime;                      // stands in for the speed-display clock

// --- timers and DMA state used by the bus and the reset: stand in for timers and DMA ---
STANDIN bool timer0On, timer1On, timer2On, timer3On;
STANDIN int32_t timer0Ticks, timer1Ticks, timer2Ticks, timer3Ticks;
STANDIN int32_t timer0Reload, timer1Reload, timer2Reload, timer3Reload;
STANDIN int32_t timer0ClockReload, timer1ClockReload, timer2ClockReload, timer3ClockReload;
STANDIN u16 timerReloadAtEnable[4];
STANDIN uint64_t timerEnableAbsCycle[4];
STANDIN int gbaTimerEnablePhase(int) { return 0; } // stands in for the timer start phase
STANDIN u32 dma0Source, dma0Dest, dma1Source, dma1Dest, dma2Source, dma2Dest, dma3Source, dma3Dest;
STANDIN bool cpuDmaRunning;
STANDIN u32 cpuDmaBusValue;

// --- event scheduler: stands in for the one-shot event slots ---
namespace gbaScheduler {
STANDIN void Reset() {}                         // stands in for clearing every slot
STANDIN bool IsScheduled(int) { return false; } // stands in for the slot query
} // namespace gbaScheduler
