// The Thumb execution loop and its 1024-slot instruction table, generated at compile time from the slot map.
#include <cassert>
#include "core/gba/arm/thumb_internal.h"

namespace thumbcore {
int32_t clockTicks;

void thumbUnknownInsn(u32) {
    CPUUndefinedException();
}
} // namespace thumbcore

using thumbcore::clockTicks;

namespace {
using ThumbRowList = std::span<const ThumbInsnRow>;
constexpr std::array thumbRowLists{ThumbRowList(thumbRows)};

static_assert(insnRowsValid<kThumbInsnSlots>(thumbRowLists),
              "a Thumb row has a value outside its mask or the table");
static_assert(insnTableFirstOverlap<kThumbInsnSlots>(thumbRowLists) == -1,
              "two Thumb rows fill the same slot");

constexpr std::array<ThumbInsnHandler, kThumbInsnSlots> thumbInsnTableBuilt =
    buildInsnTable<kThumbInsnSlots>(thumbRowLists, &thumbcore::thumbUnknownInsn);

constexpr int undefinedSlotCount() {
    int n = 0;
    for (const auto h : thumbInsnTableBuilt)
        n += h == &thumbcore::thumbUnknownInsn;
    return n;
}
static_assert(undefinedSlotCount() == 82, "the Thumb slot map leaves exactly 82 slots undefined");
} // namespace

const std::array<ThumbInsnHandler, kThumbInsnSlots> thumbInsnTable = thumbInsnTableBuilt;

int thumbExecute() {
    u32 cheatAddress = interpreterCheatAddress();
    // The conditions are tested after the first instruction whatever happened before the call.
    interpreterRecheck = 1;
    do {
        if (armNextPC == cheatAddress) [[unlikely]]
            cheatAddress = interpreterRunCheats();

        const u32 opcode = cpuPrefetch[0];
        cpuPrefetch[0] = cpuPrefetch[1];

        busPrefetchHalfwords = busPrefetchAccum;
        busPrefetchAccum = 0;
        busPrefetch = 0;
        if (busPrefetchCount >= 0x100) busPrefetchCount = (busPrefetchCount & 0xFF) | 0x100;

        const u32 address = armNextPC;
        const u32 next = reg[15];
        armNextPC = next;
        reg[15] = next + 2;
        clockTicks = 0;
        cpuPrefetch[1] = mapReadHalf(next + 2);

        // Every path into Thumb state fills the pipeline with halfwords; the mask keeps the index in the
        // table even if one ever did not.
        thumbInsnTable[(opcode >> 6) & 0x3FF](opcode);

        int32_t ticks = clockTicks;
        if (ticks == 0) ticks = 1 + fetchCostS16(address);
        if (interpreterRecheck) [[unlikely]] {
            // VRAM stalls owed (by this instruction, or by DMA since the last one), then the stop test.
            if (interpreterSettleRecheck(ticks, 0)) return 1;
            continue;
        }
        assert(vramContentionCycles == 0 && !armState && !SWITicks && !holdState && !debugger);
        cpuTotalTicks += ticks;
    } while (cpuTotalTicks < cpuNextEvent);
    return 1;
}
