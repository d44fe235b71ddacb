// The ARM execution loop: pipeline advance, condition test, table dispatch and the charge of each step.
#include "core/core_options.h"
#include "core/system.h"
#include "core/gba/arm/arm_internal.h"

namespace armcore {
int32_t clockTicks;
} // namespace armcore

using armcore::clockTicks;

void armUnknownInsn(u32) {
    CPUUndefinedException();
}

int armExecute() {
    do {
        if (coreOptions.cheatsActive && mastercode && mastercode == armNextPC) {
            u32 extended = 0;
            if (systemReadJoypads()) extended = u32(systemReadJoypad(-1)) >> 10;
            cpuTotalTicks += cheatsCheckKeys(P1 ^ 0x3FFu, extended);
        }

        // The cartridge bus restarts its burst at odd 128-KiB boundaries: the prefetcher loses what it held
        // and the next fetch there is non-sequential.
        if ((armNextPC & 0x0803FFFFu) == 0x08020000u) busPrefetchCount = 0x100;

        const u32 opcode = cpuPrefetch[0];
        cpuPrefetch[0] = cpuPrefetch[1];

        busPrefetchHalfwords = busPrefetchAccum;
        busPrefetchAccum = 0;
        busPrefetch = 0;
        if (busPrefetchCount >= 0x200) busPrefetchCount = (busPrefetchCount & 0xFF) | 0x100;

        const u32 address = armNextPC;
        armNextPC = reg[15];
        reg[15] += 4;
        clockTicks = 0;
        cpuPrefetch[1] = mapReadWord(reg[15]);

        if (armConditionPasses(opcode >> 28)) {
            armInsnTable[armSlotOf(opcode)](opcode);
            if (clockTicks < 0) return 0;
        }
        if (clockTicks == 0) clockTicks = 1 + fetchCostS32(address);

        if (vramContentionCycles) {
            clockTicks += vramContentionCycles;
            vramContentionCycles = 0;
        }
        cpuTotalTicks += clockTicks;
        cpuAbsCycle += uint64_t(int64_t(clockTicks));
    } while (cpuTotalTicks < cpuNextEvent && armState && !SWITicks && !holdState && !debugger);
    return 1;
}
