// The block-transfer frame shared by the ARM LDM/STM handlers and the Thumb PUSH/POP/LDMIA/STMIA handlers:
// start address, backup-window alignment, the cost of each word and the crossing cycle of loads.
#pragma once
#include <cstdint>
#include "core/gba/arm/arm_internal.h"

// Number of registers in a 16-bit list.
inline u32 blockRegisterCount(u32 list) {
    return u32(cpuBitsSet[list & 0xFF]) + cpuBitsSet[(list >> 8) & 0xFF];
}

// The backup memory (SRAM/Flash, 0x0E000000-0x0FFFFFFF) is on an 8-bit bus that decodes every address line,
// so a transfer whose base lies there keeps the base's low bits; everywhere else the words are aligned. The
// test looks at the base, not at the first address, so a descending transfer can start just below the window
// and still stay unaligned.
constexpr u32 blockAlignStart(u32 base, u32 start) {
    return (base & 0xFE000000u) == 0x0E000000u ? start : start & ~3u;
}

// The ascending walk over the words of one transfer. Its tick count is the instruction's cycles so far: the
// handlers' counter is 0 when they start, so it equals clockTicks at every point of the walk.
struct BlockWalk {
    u32 address;
    int32_t ticks = 0;
    bool started = false;

    // A word after the first is sequential unless it crossed into another 16 MiB region: the bus then
    // restarts with a non-sequential access.
    bool nextIsSequential() const { return started && (address ^ (address - 4)) < 0x01000000u; }

    // Charges the word just transferred at address and steps to the next one. With loadCrossing, a load that
    // crossed into the cartridge pays one cycle to realign with the prefetcher's halfword slots when the
    // crossing lands exactly on one (the code region's sequential halfword period).
    void chargeWord(bool loadCrossing) {
        const bool sequential = nextIsSequential();
        if (loadCrossing && started && !sequential && (address & 0x08000000u) && idlePrefetchApplies()) {
            const int32_t period = int32_t(memoryWaitSeq[busRegion(armNextPC)]) + 1;
            if ((ticks + 1) % period == 0) ticks += 1;
        }
        ticks += dataAccessCost(address, sequential ? memoryWaitSeq32 : memoryWait32) + 1;
        started = true;
        address += 4;
    }
};
