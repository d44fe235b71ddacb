// ARM status-register transfers (MRS, MSR) and branch-and-exchange (BX), rows 0x10-0x16 and 0x32/0x36.
#include "core/gba/arm/arm_rows_10_7f.h"

namespace armcore {
namespace {
// The table index sees only bits 27-20 and 7-4, so these handlers check the rest of the encoding themselves;
// anything else in their slots is an undefined instruction.
constexpr u32 kMrsCpsrMask = 0x0FFF0FFF, kMrsCpsrValue = 0x010F0000;
constexpr u32 kMrsSpsrMask = 0x0FFF0FFF, kMrsSpsrValue = 0x014F0000;
constexpr u32 kMsrCpsrRegMask = 0x0FF0FFF0, kMsrCpsrRegValue = 0x0120F000;
constexpr u32 kMsrSpsrRegMask = 0x0FF0FFF0, kMsrSpsrRegValue = 0x0160F000;
constexpr u32 kMsrCpsrImmMask = 0x0FF0F000, kMsrCpsrImmValue = 0x0320F000;
constexpr u32 kMsrSpsrImmMask = 0x0FF0F000, kMsrSpsrImmValue = 0x0360F000;
constexpr u32 kBxMask = 0x0FFFFFF0, kBxValue = 0x012FFF10;

// Field mask bits 19-16 select the control, extension, status and flags bytes.
constexpr u32 kFieldControl = 1u << 16, kFieldExtension = 1u << 17, kFieldStatus = 1u << 18,
              kFieldFlags = 1u << 19;

template <bool Immediate> inline u32 msrOperand(u32 opcode) {
    if constexpr (Immediate)
        return rotatedImmediate(opcode, C_FLAG).value; // the rotation's carry-out is not used
    else
        return reg[opcode & 15];
}

inline u32 replaceByte(u32 word, u32 operand, unsigned byte) {
    const u32 mask = 0xFFu << (8 * byte);
    return (word & ~mask) | (operand & mask);
}

template <bool Immediate> inline void msrCpsr(u32 opcode) {
    constexpr u32 mask = Immediate ? kMsrCpsrImmMask : kMsrCpsrRegMask;
    constexpr u32 value = Immediate ? kMsrCpsrImmValue : kMsrCpsrRegValue;
    if ((opcode & mask) != value) {
        CPUUndefinedException();
        return;
    }
    CPUUpdateCPSR();
    const u32 old = reg[16];
    const u32 operand = msrOperand<Immediate>(opcode);
    u32 next = old;
    // User mode may change only the flags.
    if (armMode >= 0x11) {
        if (opcode & kFieldControl) next = replaceByte(next, operand, 0);
        if (opcode & kFieldExtension) next = replaceByte(next, operand, 1);
        if (opcode & kFieldStatus) next = replaceByte(next, operand, 2);
    }
    if (opcode & kFieldFlags) next = replaceByte(next, operand, 3);
    next |= 0x10; // no 26-bit modes on this core: mode bit 4 is always set, so 0x00 means User

    const u8 wasArm = armState;
    // Always switch, also to the same mode: from User or System this leaves the old CPSR in the SPSR slot.
    CPUSwitchMode(int(next & 0x1F), false);
    reg[16] = next;
    CPUUpdateFlags();

    // The pipeline already holds the next two opcodes. After a change of state or mode they are fetched
    // again, as halfwords when the T bit was set; no cost is charged for it.
    if (!armState) {
        armRefillPrefetch();
        reg[15] = armNextPC + 2;
    } else if (!wasArm || (next & 0x1F) != (old & 0x1F)) {
        armRefillPrefetch();
    }
}

template <bool Immediate> inline void msrSpsr(u32 opcode) {
    constexpr u32 mask = Immediate ? kMsrSpsrImmMask : kMsrSpsrRegMask;
    constexpr u32 value = Immediate ? kMsrSpsrImmValue : kMsrSpsrRegValue;
    if ((opcode & mask) != value) {
        CPUUndefinedException();
        return;
    }
    // User and System mode have no SPSR: the write is ignored there (modes 0x11-0x1E take it).
    if (u32(armMode - 0x11) > 13) return;
    const u32 operand = msrOperand<Immediate>(opcode);
    u32 spsr = reg[17];
    if (opcode & kFieldControl) spsr = replaceByte(spsr, operand, 0);
    if (opcode & kFieldExtension) spsr = replaceByte(spsr, operand, 1);
    if (opcode & kFieldStatus) spsr = replaceByte(spsr, operand, 2);
    if (opcode & kFieldFlags) spsr = replaceByte(spsr, operand, 3);
    reg[17] = spsr;
}
} // namespace

void arm100(u32 opcode) {
    if ((opcode & kMrsCpsrMask) != kMrsCpsrValue) {
        CPUUndefinedException();
        return;
    }
    CPUUpdateCPSR();
    // Rd = 15 lands in R15 without a reload, like any other register.
    reg[(opcode >> 12) & 15] = reg[16];
}

void arm140(u32 opcode) {
    if ((opcode & kMrsSpsrMask) != kMrsSpsrValue) {
        CPUUndefinedException();
        return;
    }
    reg[(opcode >> 12) & 15] = reg[17];
}

void arm120(u32 opcode) {
    msrCpsr<false>(opcode);
}
void arm320(u32 opcode) {
    msrCpsr<true>(opcode);
}
void arm160(u32 opcode) {
    msrSpsr<false>(opcode);
}
void arm360(u32 opcode) {
    msrSpsr<true>(opcode);
}

void arm121(u32 opcode) {
    if ((opcode & kBxMask) != kBxValue) {
        CPUUndefinedException();
        return;
    }
    const u32 target = reg[opcode & 15];
    armState = (target & 1) ? 0 : 1;
    interpreterRecheck = 1;
    refillPipeline(target);
    // The exchange restarts the cartridge prefetcher from nothing before the new pipeline is fetched.
    clockTicks = armExchangeRefillCost();
}
} // namespace armcore
