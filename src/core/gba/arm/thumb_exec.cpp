// The Thumb execution loop and its 1024-slot instruction table, generated at compile time from the slot map.
#include <cassert>
#include "core/core_options.h"
#include "core/system.h"
#include "core/gba/arm/thumb_internal.h"

namespace thumbcore {
int32_t clockTicks;

void thumbUnknownInsn(u32) {
    CPUUndefinedException();
}
} // namespace thumbcore

using thumbcore::clockTicks;

namespace {
// The Thumb loop stops for ARM code, a halt, an emulated BIOS call's owed cycles or the debugger.
bool thumbLoopMustStop() {
    interpreterRecheck = 0;
    return armState || SWITicks || holdState || debugger;
}
} // namespace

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
    // As in the ARM loop: an odd address never matches a fetch, so it stands for "no cheat hook".
    u32 cheatAddress = coreOptions.cheatsActive && mastercode ? mastercode : 1;
    // The conditions are tested after the first instruction whatever happened before the call.
    interpreterRecheck = 1;
    do {
        if (armNextPC == cheatAddress) {
            u32 extended = 0;
            if (systemReadJoypads()) extended = u32(systemReadJoypad(-1)) >> 10;
            // The hook's cycles hold the CPU back without moving the clock.
            const int32_t held = cheatsCheckKeys(P1 ^ 0x3FFu, extended);
            cpuTotalTicks += held;
            cpuAbsBase -= uint64_t(int64_t(held));
            cheatAddress = coreOptions.cheatsActive && mastercode ? mastercode : 1;
        }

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
            ticks += vramContentionCycles;
            vramContentionCycles = 0;
            cpuTotalTicks += ticks;
            if (thumbLoopMustStop()) return 1;
            continue;
        }
        assert(vramContentionCycles == 0 && !armState && !SWITicks && !holdState && !debugger);
        cpuTotalTicks += ticks;
    } while (cpuTotalTicks < cpuNextEvent);
    return 1;
}
