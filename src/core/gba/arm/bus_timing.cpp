// Wait-state tables and game-pak prefetch state shared by the interpreters, DMA and the WAITCNT register.
#include "core/gba/arm/arm.h"

// Power-on values, before the first WAITCNT write. WAITCNT = 0 gives every cartridge mirror 4 waits on a
// first access and 2, 4 or 8 (wait states 0, 1, 2) on a sequential one; work RAM has 2 per halfword. On the
// 16-bit buses (work RAM, palette, VRAM, cartridge) a word is two halfword accesses, the second one
// sequential, so its wait is the two halfword waits plus the second access's own cycle.
u8 memoryWait[16] = {0, 0, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0};
u8 memoryWaitSeq[16] = {0, 0, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0};
u8 memoryWait32[16] = {0, 0, 5, 0, 0, 1, 1, 0, 7, 7, 9, 9, 13, 13, 4, 0};
u8 memoryWaitSeq32[16] = {0, 0, 5, 0, 0, 1, 1, 0, 5, 5, 9, 9, 17, 17, 4, 0};

u8 busPrefetchEnable;
u8 busPrefetch;
u32 busPrefetchCount;
int32_t busPrefetchFrac;
int32_t busPrefetchAccum;
int32_t busPrefetchHalfwords;
u8 g_dmaBrokeBurst;
u8 g_dmaBreakSkipOne;
