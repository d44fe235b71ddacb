// Stand-ins for the processor core and Thumb interpreter; each section goes when its real code lands.
#include "core/gba/arm/arm.h"

// --- register file, modes and exceptions: stand in for the ARM core ---
u32 reg[45];
u8 N_FLAG, Z_FLAG, C_FLAG, V_FLAG, armState = 1, armIrqEnable, cpuModeSwitching;
int32_t armMode = 0x1F, pendingWakeCharge;
u32 armNextPC, cpuPrefetch[2];
void CPUUpdateCPSR() {}
void CPUUpdateFlags() {}
void CPUSwitchMode(int, bool) {}
void CPUSwitchMode(int, bool, bool) {}
void CPUUndefinedException() {}
int armExecute() { return 0; }           // stands in for the ARM interpreter loop

// --- bus timing: stands in for the timing and prefetch model ---
u8 memoryWait[16], memoryWait32[16], memoryWaitSeq[16], memoryWaitSeq32[16];
u8 busPrefetchEnable, busPrefetch, g_dmaBrokeBurst, g_dmaBreakSkipOne;
u32 busPrefetchCount;
int32_t busPrefetchFrac, busPrefetchAccum, busPrefetchHalfwords;
int fetchCostS32(u32) { return 0; }
int fetchCostN32(u32) { return 0; }
int fetchCostS16(u32) { return 0; }
int fetchCostN16(u32) { return 0; }

// --- Thumb: stands in for the Thumb interpreter ---
int thumbExecute() { return 0; }
