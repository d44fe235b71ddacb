// ARM7TDMI processor state, exception entry and the bus-timing rules shared by the ARM and Thumb
// interpreters, the BIOS emulation and DMA.
#pragma once
#include <cstdint>
#include "core/types.h"
#include "core/gba/gba.h"

// Everything below lives inside this library. Saying so lets the compiler address these globals directly
// instead of through the global offset table, which the interpreters do several times per instruction.
#pragma GCC visibility push(hidden)

// ---------------------------------------------------------------------------------------------
// Register file and unpacked status (owner: ARM core)
// ---------------------------------------------------------------------------------------------
// reg: 0-15 R0-R15, 16 CPSR, 17 SPSR of the current mode, 18-20 IRQ R13/R14/SPSR, 26-27 User/System
// R13/R14, 28-30 SVC, 31-33 Abort, 34-36 Undefined, 37-41 the other bank of R8-R12, 42-44 FIQ R13/R14/SPSR.
extern u32 reg[45];
// Live copy of CPSR bits 31-28, each 0 or 1. The four bytes sit side by side, V lowest, so the condition
// test reads them as one little-endian word.
struct ArmConditionFlags {
    u8 v, c, z, n;
};
extern ArmConditionFlags armConditionFlags;
inline constexpr u8 &N_FLAG = armConditionFlags.n;
inline constexpr u8 &Z_FLAG = armConditionFlags.z;
inline constexpr u8 &C_FLAG = armConditionFlags.c;
inline constexpr u8 &V_FLAG = armConditionFlags.v;
extern u8 armState;               // 1 ARM, 0 Thumb (inverse of CPSR bit 5)
extern u8 armIrqEnable;           // 1 when IRQs are enabled (inverse of CPSR bit 7)
extern int32_t armMode;           // 0x10-0x1F; only CPUSwitchMode changes it
extern u32 armNextPC;             // address of the opcode in cpuPrefetch[0]
extern u32 cpuPrefetch[2];        // the pipeline: words in ARM state, halfwords in Thumb state
extern int32_t pendingWakeCharge; // cycles owed when IRQs are re-enabled by a mode switch
extern u8 cpuModeSwitching;       // set only while CPUSwitchMode runs

// Fetches both pipeline slots again at armNextPC, as words in ARM state and halfwords in Thumb state,
// straight through the map (no wait states). armNextPC and R15 stay as they are.
inline void armRefillPrefetch() {
    if (armState) {
        cpuPrefetch[0] = mapReadWord(armNextPC);
        cpuPrefetch[1] = mapReadWord(armNextPC + 4);
    } else {
        cpuPrefetch[0] = mapReadHalf(armNextPC);
        cpuPrefetch[1] = mapReadHalf(armNextPC + 2);
    }
}

// Mode switch and exceptions.
void CPUUpdateCPSR();
void CPUUpdateFlags();
void CPUUpdateFlags(bool breakLoop); // the argument has no effect
void CPUSwitchMode(int mode, bool saveState);
void CPUSwitchMode(int mode, bool saveState, bool breakLoop);
void CPUUndefinedException();
void CPUSoftwareInterrupt(); // SWI exception entry into vector 0x08; the SWI handlers use the BIOS dispatcher

// Interpreter loops: return 1 normally, 0 on a negative instruction cost.
int armExecute();
// Shared by both interpreter loops (arm_exec.cpp). The address before which the cheat lines run, or 1 (no
// fetch is odd) when there is none; running them returns the next such address.
u32 interpreterCheatAddress();
u32 interpreterRunCheats();
// After a step that raised interpreterRecheck: adds the step's cycles and the VRAM stalls owed, and tells
// whether the loop of instruction set armLoop (1 ARM, 0 Thumb) must return.
bool interpreterSettleRecheck(int32_t ticks, u8 armLoop);
int thumbExecute(); // owner: Thumb interpreter

typedef void (*ArmInsnHandler)(u32 opcode);
typedef void (*ThumbInsnHandler)(u32 opcode);

// Handler of every undefined ARM encoding: takes the undefined-instruction exception at the default cost.
void armUnknownInsn(u32 opcode);

// ---------------------------------------------------------------------------------------------
// Bus-timing state (written by WAITCNT writes, DMA and the timing rules; read by all interpreters)
// ---------------------------------------------------------------------------------------------
extern u8 memoryWait[16];      // 16-bit non-sequential waits by region (address bits 27-24)
extern u8 memoryWait32[16];    // 32-bit non-sequential
extern u8 memoryWaitSeq[16];   // 16-bit sequential
extern u8 memoryWaitSeq32[16]; // 32-bit sequential
extern u8 busPrefetchEnable;   // WAITCNT bit 14
extern u8 busPrefetch;         // prefetcher runs during this instruction's data accesses
extern u32 busPrefetchCount;   // low byte: queue of ready halfwords; bit 8: next ROM fetch non-sequential
extern int32_t busPrefetchFrac;
extern int32_t busPrefetchAccum;
extern int32_t busPrefetchHalfwords;
extern u8 g_dmaBrokeBurst;   // DMA broke a cartridge burst: next ROM code fetch is non-sequential
extern u8 g_dmaBreakSkipOne; // let one sequential fetch pass before g_dmaBrokeBurst applies

// Timing rules (cost in cycles; they update the prefetch state). Defined inline in bus_timing.h, together
// with dataAccessCost and idlePrefetchFill.
inline int fetchCostS32(u32 address);
inline int fetchCostN32(u32 address);
inline int fetchCostS16(u32 address);
inline int fetchCostN16(u32 address);

#pragma GCC visibility pop

#include "core/gba/arm/bus_timing.h"
