// The ARM execution loop: pipeline advance, condition test, table dispatch and the charge of each step.
#include <cassert>
#include "core/core_options.h"
#include "core/system.h"
#include "core/gba/arm/arm_internal.h"

namespace armcore {
int32_t clockTicks;
} // namespace armcore

using armcore::clockTicks;

uint8_t interpreterRecheck;

namespace {
// The cartridge bus restarts its burst at odd 128-KiB boundaries: the prefetcher loses what it held and the
// next fetch there is non-sequential. Kept out of line so the loop's test is a single mask.
[[gnu::noinline]] void cartBurstBoundary(u32 address) {
    if ((address & 0x0803FFFFu) == 0x08020000u) busPrefetchCount = 0x100;
}
} // namespace

u32 interpreterCheatAddress() {
    return coreOptions.cheatsActive && mastercode ? mastercode : 1;
}

u32 interpreterRunCheats() {
    u32 extended = 0;
    if (systemReadJoypads()) extended = u32(systemReadJoypad(-1)) >> 10;
    // The cheat lines' cycles hold the CPU back without moving the clock.
    const int32_t held = cheatsCheckKeys(P1 ^ 0x3FFu, extended);
    cpuTotalTicks += held;
    cpuAbsBase -= uint64_t(int64_t(held));
    return interpreterCheatAddress();
}

bool interpreterSettleRecheck(int32_t ticks, u8 armLoop) {
    interpreterRecheck = 0;
    cpuTotalTicks += ticks + vramContentionCycles;
    vramContentionCycles = 0;
    // Either loop stops for the other instruction set, a halt, an emulated BIOS call's owed cycles or the
    // debugger.
    return armState != armLoop || SWITicks || holdState || debugger;
}

void armUnknownInsn(u32) {
    CPUUndefinedException();
}

int armExecute() {
    // The cheat hook is armed by the frontend between frames, so its address is taken once per call.
    u32 cheatAddress = interpreterCheatAddress();
    // The conditions are tested after the first instruction whatever happened before the call.
    interpreterRecheck = 1;
    do {
        if (armNextPC == cheatAddress) [[unlikely]]
            cheatAddress = interpreterRunCheats();
        const u32 address = armNextPC;

        if ((address & 0x1FFFFu) == 0) [[unlikely]]
            cartBurstBoundary(address);

        const u32 opcode = cpuPrefetch[0];
        cpuPrefetch[0] = cpuPrefetch[1];

        // Only Thumb transfers read the halfwords the last instruction's idle cycles queued; the Thumb loop
        // takes them from the accumulator itself.
        busPrefetchAccum = 0;
        busPrefetch = 0;
        if (busPrefetchCount >= 0x200) busPrefetchCount = (busPrefetchCount & 0xFF) | 0x100;

        const u32 next = reg[15];
        armNextPC = next;
        reg[15] = next + 4;
        cpuPrefetch[1] = mapReadWord(next + 4);

        // Most instructions are unconditional; the rest take the table lookup. A skipped instruction, and a
        // handler that leaves the count at 0, cost one cycle and the sequential fetch at its own address.
        int32_t ticks = 0;
        if (opcode - 0xE0000000u < 0x10000000u || armConditionPasses(opcode >> 28)) {
            clockTicks = 0;
            armInsnTable[armSlotOf(opcode)](opcode);
            ticks = clockTicks;
        }
        if (ticks <= 0) [[unlikely]] {
            if (ticks < 0) return 0;
            ticks = 1 + fetchCostS32(address);
        }

        if (interpreterRecheck) [[unlikely]] {
            // VRAM stalls owed (by this instruction, or by DMA since the last one), then the stop test.
            if (interpreterSettleRecheck(ticks, 1)) return 1;
            continue;
        }
        assert(vramContentionCycles == 0 && armState && !SWITicks && !holdState && !debugger);
        cpuTotalTicks += ticks;
    } while (cpuTotalTicks < cpuNextEvent);
    return 1;
}
