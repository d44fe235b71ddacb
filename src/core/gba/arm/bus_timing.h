// Wait-state and game-pak prefetch rules that every interpreter handler applies inline to cost its bus
// cycles.
#pragma once
#include <cstdint>
#include "core/gba/arm/arm.h"

// A wait value is the number of cycles an access takes beyond its first. The region of an address is its bits
// 27-24; the top nibble is ignored, as the bus does. The cartridge occupies regions 8-13 (three wait-state
// mirrors of ROM), the internal regions are 2-7 (work RAM, internal RAM, I/O, palette, VRAM, OAM).
constexpr u32 busRegion(u32 address) {
    return (address >> 24) & 0xF;
}
constexpr bool busIsCartRegion(u32 region) {
    return region - 8 <= 5;
}
constexpr bool busIsInternalRegion(u32 region) {
    return region - 2 <= 5;
}

// Takes n halfwords off the prefetch queue in bits 0-7; bit 8 (next cartridge fetch non-sequential) and the
// bits a data access may have pushed above it stay.
inline void busPrefetchDrop(unsigned n) {
    busPrefetchCount = (busPrefetchCount & ~0xFFu) | ((busPrefetchCount & 0xFFu) >> n);
}

// A DMA transfer that interrupted a cartridge burst makes the cartridge see the next sequential code fetch as
// non-sequential; the skip flag lets one fetch through first. Returns true when this fetch is the broken one.
inline bool busSequentialBurstBroken() {
    if (!g_dmaBrokeBurst) return false;
    if (g_dmaBreakSkipOne) {
        g_dmaBreakSkipOne = 0;
        return false;
    }
    g_dmaBrokeBurst = 0;
    busPrefetchCount = 0;
    return true;
}

// A non-sequential fetch restarts the burst anyway, so it only consumes one of the two flags.
inline void busNonSequentialBurstCheck() {
    if (g_dmaBreakSkipOne)
        g_dmaBreakSkipOne = 0;
    else
        g_dmaBrokeBurst = 0;
}

// Sequential 32-bit code fetch: two ready halfwords make an ARM fetch free, one hides half of it. Every ARM
// handler ends with it, so it is always inlined: a shared copy would cost a call per instruction.
[[gnu::always_inline]] inline int fetchCostS32(u32 address) {
    const u32 r = busRegion(address);
    // An empty queue and an unbroken burst, the usual state outside the cartridge and with the prefetcher
    // off, leave nothing to update: every path below then charges the plain sequential wait.
    if ((busPrefetchCount | g_dmaBrokeBurst) == 0) return memoryWaitSeq32[r];
    if (!busIsCartRegion(r)) {
        busPrefetchCount = 0;
        return memoryWaitSeq32[r];
    }
    if (busSequentialBurstBroken()) return memoryWait32[r];
    const u32 q = busPrefetchCount;
    if ((q & 3) == 3) {
        busPrefetchDrop(2);
        return 0;
    }
    if (q & 1) {
        busPrefetchDrop(1);
        return memoryWaitSeq32[r];
    }
    if (q >= 0x100) {
        busPrefetchCount = 0;
        return memoryWait32[r];
    }
    return memoryWaitSeq32[r];
}

// Sequential 16-bit code fetch. With nothing ready, the prefetcher's fractional progress carried over from
// earlier internal cycles can still save one wait cycle.
inline int fetchCostS16(u32 address) {
    const u32 r = busRegion(address);
    if (!busIsCartRegion(r)) {
        busPrefetchCount = 0;
        return memoryWaitSeq[r];
    }
    if (busSequentialBurstBroken()) return memoryWait[r];
    const u32 q = busPrefetchCount;
    if (q & 1) {
        busPrefetchDrop(1);
        return 0;
    }
    if (q >= 0x100) {
        busPrefetchCount = 0;
        return memoryWait[r];
    }
    const int32_t s = memoryWaitSeq[r];
    if (busPrefetchFrac > s) {
        busPrefetchFrac -= s + 1;
        return s - 1;
    }
    return s;
}

// Non-sequential code fetch of Bytes (4 or 2), after data accesses, internal cycles, and the N term of
// refills. With nothing queued and no burst flag there is nothing to update.
template <int Bytes> inline int fetchCostN(u32 address) {
    const u32 r = busRegion(address);
    const u8 *nonSequential = Bytes == 4 ? memoryWait32 : memoryWait;
    if ((busPrefetchCount | g_dmaBrokeBurst | g_dmaBreakSkipOne) == 0) return nonSequential[r];
    if (!busIsCartRegion(r)) {
        busPrefetchCount = 0;
        return nonSequential[r];
    }
    busNonSequentialBurstCheck();
    const u32 q = busPrefetchCount;
    if ((q & 3) == 3) {
        busPrefetchDrop(2);
        return 0;
    }
    if (q & 1) {
        busPrefetchDrop(1);
        return Bytes == 4 ? int(memoryWaitSeq32[r]) - 2 : int(memoryWaitSeq[r]) - 1;
    }
    busPrefetchCount = 0;
    return nonSequential[r];
}
inline int fetchCostN32(u32 address) {
    return fetchCostN<4>(address);
}
inline int fetchCostN16(u32 address) {
    return fetchCostN<2>(address);
}

// First half of the data-access rule, once per handler before its first access: the prefetcher keeps running
// during the instruction's data accesses only when it starts from an empty queue.
inline void dataAccessBegin() {
    if (busPrefetchCount == 0) busPrefetch = busPrefetchEnable;
}

// One data access at address with the wait table the handler names. An access to the cartridge, BIOS or SRAM
// takes the game-pak bus away from the prefetcher; an internal access lets it fetch one halfword per wait
// cycle (at least one). Addresses above 0x0FFFFFFF are not on the bus and cost nothing.
inline int dataAccessCost(u32 address, const u8 *waitTable) {
    if (address > 0x0FFFFFFFu) return 0;
    const u32 r = busRegion(address);
    const int w = waitTable[r];
    if (!busIsInternalRegion(r)) {
        busPrefetchCount = 0;
        busPrefetch = 0;
        busPrefetchFrac = 0;
    } else if (busPrefetch) {
        const unsigned shift = w < 1 ? 1u : unsigned(w);
        if (shift >= 32)
            busPrefetchCount = 0xFFFFFFFFu; // every bit pushed out: the queue reads as full
        else
            busPrefetchCount = ((busPrefetchCount + 1) << shift) - 1;
    }
    return w;
}

// T for the ARM handlers: two sequential halfword fetches of the code region (its 16-bit wait also for ARM).
inline int32_t armIdleThreshold() {
    return 2 * (int32_t(memoryWaitSeq[busRegion(armNextPC)]) + 1);
}
// T for the Thumb handlers: one sequential halfword fetch.
inline int32_t thumbIdleThreshold() {
    return int32_t(memoryWaitSeq[busRegion(armNextPC)]) + 1;
}

// Whether the prefetcher can run during internal cycles at all; handler families add their own conditions.
inline bool idlePrefetchApplies() {
    return busPrefetchEnable && busIsCartRegion(busRegion(armNextPC));
}

// Internal cycles with the prefetcher on: the code fetch that closes the instruction overlaps them, so the
// instruction costs at least the threshold T; cycles beyond T leave halfwords in the queue and carry the
// fractional progress over. c is the instruction's cycles up to its closing code fetch. Returns the cost;
// call only where idlePrefetchApplies() (and the family's conditions) hold.
inline int32_t idlePrefetchFill(int32_t c, int32_t threshold) {
    if (c <= threshold) return threshold;
    const int32_t s = memoryWaitSeq[busRegion(armNextPC)];
    const int32_t x = c - threshold;
    const int32_t part = x % (s + 1);
    busPrefetchAccum = part;
    const int32_t fracCap = 8 + 8 * s;
    busPrefetchFrac = busPrefetchFrac + part < fracCap ? busPrefetchFrac + part : fracCap;
    int32_t k = (x + s) / (s + 1);
    if (k > 8) k = 8;
    busPrefetchCount |= (1u << k) - 1;
    return c;
}
