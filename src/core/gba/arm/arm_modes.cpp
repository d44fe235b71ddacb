// ARM7TDMI register file, status word packing, mode switches with register banking, and exception entry.
#include "core/system.h"
#include "core/gba/arm/arm_internal.h"

u32 reg[45];
ArmConditionFlags armConditionFlags;
u8 armState = 1;
u8 armIrqEnable = 1;
int32_t armMode = 0x1F;
u32 armNextPC;
u32 cpuPrefetch[2];
int32_t pendingWakeCharge;
u8 cpuModeSwitching;

namespace {
// Bank slots of R13, R14 and the SPSR per mode; User and System share one bank and have no SPSR.
constexpr int kBankIrq = 18, kBankUser = 26, kBankSvc = 28, kBankAbt = 31, kBankUnd = 34, kBankFiq = 42;
constexpr int kFiqShadow = 37; // the R8-R12 copy not in use

int bankOf(int32_t mode) {
    switch (mode) {
    case 0x12: return kBankIrq;
    case 0x13: return kBankSvc;
    case 0x17: return kBankAbt;
    case 0x1B: return kBankUnd;
    default: return -1;
    }
}

void exchangeFiqShadow() {
    for (int i = 0; i < 5; ++i) {
        const u32 t = reg[8 + i];
        reg[8 + i] = reg[kFiqShadow + i];
        reg[kFiqShadow + i] = t;
    }
}

void unpackStatus(u32 w) {
    N_FLAG = u8((w >> 31) & 1);
    Z_FLAG = u8((w >> 30) & 1);
    C_FLAG = u8((w >> 29) & 1);
    V_FLAG = u8((w >> 28) & 1);
    armState = (w & 0x20) ? 0 : 1;
    interpreterRecheck = 1;
    armIrqEnable = (w & 0x80) ? 0 : 1;
}

u32 packStatus(u32 fBitSource) {
    u32 w = fBitSource & 0x40;
    if (N_FLAG) w |= 0x80000000u;
    if (Z_FLAG) w |= 0x40000000u;
    if (C_FLAG) w |= 0x20000000u;
    if (V_FLAG) w |= 0x10000000u;
    if (!armState) w |= 0x20;
    if (!armIrqEnable) w |= 0x80;
    return w | (u32(armMode) & 0x1F);
}

// IRQs just became unmasked: a wake from halt that was waiting for them is paid now (only when a real mode
// change got us here), and a pending request gets its delivery scheduled.
void irqReenabled() {
    if (pendingWakeCharge != 0 && cpuModeSwitching) {
        cpuTotalTicks += pendingWakeCharge;
        pendingWakeCharge = 0;
    }
    CPUTestIRQ(false, 0, true);
}

void enterException(int mode, u32 vector) {
    const u8 wasArm = armState;
    const u32 pc = reg[15];
    CPUSwitchMode(mode, true, false);
    reg[14] = wasArm ? pc - 4 : pc - 2; // the instruction after the one that raised it
    armState = 1;
    interpreterRecheck = 1;
    armIrqEnable = 0;
    armNextPC = vector;
    cpuPrefetch[0] = mapReadWord(vector);
    cpuPrefetch[1] = mapReadWord(vector + 4);
    reg[15] = vector + 4;
}
} // namespace

void CPUUpdateCPSR() {
    reg[16] = packStatus(reg[16]);
}

void CPUUpdateFlags() {
    const u8 wasEnabled = armIrqEnable;
    const u32 w = reg[16];
    unpackStatus(w);
    if (!(w & 0x80) && !wasEnabled) irqReenabled();
}

void CPUUpdateFlags(bool) {
    CPUUpdateFlags();
}

// A guest that keeps switching to an invalid mode would otherwise log at the instruction rate: each mode
// value is reported once per run of the program.
static void reportUnsupportedMode(int mode) {
    static uint32_t reported[8]; // one bit for each of the 256 low-byte values
    const unsigned v = unsigned(mode) & 0xFF;
    if (reported[v >> 5] & (1u << (v & 31))) return;
    reported[v >> 5] |= 1u << (v & 31);
    systemMessage(36, "Unsupported ARM mode %02x", mode);
}

void CPUSwitchMode(int mode, bool saveState) {
    CPUSwitchMode(mode, saveState, true);
}

void CPUSwitchMode(int mode, bool saveState, bool) {
    const u8 wasEnabled = armIrqEnable;
    cpuModeSwitching = mode != armMode;
    CPUUpdateCPSR();
    const u32 old = reg[16];

    // Bank out the mode being left. Leaving a privileged mode takes the new status word from its SPSR slot
    // (what an exception return wants); only User and System hand on the live CPSR.
    u32 next;
    switch (armMode) {
    case 0x10:
    case 0x1F:
        reg[kBankUser] = reg[13];
        reg[kBankUser + 1] = reg[14];
        reg[17] = old;
        next = old;
        break;
    case 0x11:
        exchangeFiqShadow();
        reg[kBankFiq] = reg[13];
        reg[kBankFiq + 1] = reg[14];
        reg[kBankFiq + 2] = reg[17];
        next = reg[17];
        break;
    default: {
        const int bank = bankOf(armMode);
        if (bank >= 0) {
            reg[bank] = reg[13];
            reg[bank + 1] = reg[14];
            reg[bank + 2] = reg[17];
        }
        next = reg[17];
        break;
    }
    }

    // Bank in the requested mode.
    switch (mode) {
    case 0x10:
    case 0x1F:
        reg[13] = reg[kBankUser];
        reg[14] = reg[kBankUser + 1];
        reg[16] = next;
        break;
    case 0x11:
        exchangeFiqShadow();
        reg[13] = reg[kBankFiq];
        reg[14] = reg[kBankFiq + 1];
        reg[17] = saveState ? old : reg[kBankFiq + 2];
        reg[16] = next;
        break;
    default: {
        const int bank = bankOf(mode);
        if (bank >= 0) {
            reg[13] = reg[bank];
            reg[14] = reg[bank + 1];
            reg[17] = saveState ? old : reg[bank + 2];
            reg[16] = next;
        } else {
            reportUnsupportedMode(mode);
            next = old;
        }
        break;
    }
    }

    armMode = mode;
    unpackStatus(next);
    if (!(next & 0x80) && !wasEnabled) irqReenabled();
    reg[16] = packStatus(next);
    cpuModeSwitching = 0;
}

void CPUUndefinedException() {
    enterException(0x1B, 0x04);
}

void CPUSoftwareInterrupt() {
    enterException(0x13, 0x08);
}
