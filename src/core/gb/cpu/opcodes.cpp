// Game Boy CPU: the execute step of the 256 base opcodes, stamped from one template per opcode family.
#include <utility>
#include "core/gb/cpu/cpu_internal.h"

namespace {

// ADD, ADC, SUB, SBC, AND, XOR, OR, CP on A. H and C of the arithmetic come from the carries out of bits 3
// and 7, which bits 4 and 8 of a ^ b ^ result and of the wide result show.
template <unsigned Op> inline void alu(u8 b) {
    const unsigned a = AF.H;
    const unsigned carryIn = (Op == 1 || Op == 3) ? (AF.L >> 4) & 1 : 0;
    if constexpr (Op <= 1) {
        const unsigned sum = a + b + carryIn;
        AF.H = u8(sum);
        AF.L = u8(ZeroTable[sum & 0xFF] | (((a ^ b ^ sum) & 0x10) << 1) | ((sum >> 4) & GB_C_FLAG));
    } else if constexpr (Op == 2 || Op == 3 || Op == 7) {
        const unsigned diff = a - b - carryIn; // wraps: bit 8 is the borrow
        const unsigned borrows = a ^ b ^ diff; // bit 4 the half borrow, bit 8 the borrow
        if constexpr (Op != 7) AF.H = u8(diff);
        AF.L = u8(ZeroTable[diff & 0xFF] | GB_N_FLAG | ((borrows << 1) & GB_H_FLAG) |
                  ((borrows >> 4) & GB_C_FLAG));
    } else if constexpr (Op == 4) {
        AF.H = u8(a & b);
        AF.L = u8(ZeroTable[AF.H] | GB_H_FLAG);
    } else {
        AF.H = u8(Op == 5 ? a ^ b : a | b);
        AF.L = ZeroTable[AF.H];
    }
}

template <unsigned R> inline u8 readR8() {
    if constexpr (R == 6)
        return gbCpuRead<0>(HL.get());
    else
        return gbReg8<R>();
}

// The operand of INC r, DEC r: for (HL) the byte the pre-read took.
template <unsigned R> inline u8 rmwR8() {
    if constexpr (R == 6)
        return gbCpuOperandHL;
    else
        return gbReg8<R>();
}

template <unsigned R> inline void writeR8(u8 value) {
    if constexpr (R == 6)
        gbCpuWrite<0>(HL.get(), value);
    else
        gbReg8<R>() = value;
}

// ADD SP,e8 and LD HL,SP+e8: H and C are the carries out of bits 3 and 7 of the low bytes' addition, as if
// the offset were unsigned.
inline u16 spPlusOffset(u8 e) {
    const unsigned offset = u16(s8(e)), sum = (SP + offset) & 0xFFFF, carries = SP ^ offset ^ sum;
    AF.L = u8(((carries & 0x10) << 1) | ((carries & 0x100) >> 4));
    return u16(sum);
}

template <u8 Op> void gbOp() {
    constexpr gbOpFamily family = gbOpFamilies[Op];
    constexpr unsigned y = (Op >> 3) & 7, z = Op & 7, p = (Op >> 4) & 3;

    if constexpr (family == kGbLock) {
        // The CPU is stuck on the opcode with interrupts and halt off; the rest of the machine runs on.
        PC = gbCpuInstructionAddress;
        IFF = 0;
    } else if constexpr (family == kGbNop) {
    } else if constexpr (family == kGbLdPairImm) {
        gbSetPair<p>(gbCpuReadImm16<0, 0>());
    } else if constexpr (family == kGbLdIndirectA) {
        gbCpuWrite<0>(gbPair<p>(), AF.H);
    } else if constexpr (family == kGbLdAIndirect) {
        AF.H = gbCpuRead<0>(gbPair<p>());
    } else if constexpr (family == kGbLdHlStepA || family == kGbLdAHlStep) {
        const u16 address = HL.get();
        if (HL.H == 0xFE && gbOamCorruptionActive()) {
            if constexpr (family == kGbLdHlStepA)
                gbOamCorruptWrite(0);
            else
                gbOamCorruptIncrease(0);
        }
        if constexpr (family == kGbLdHlStepA)
            gbCpuWrite<0>(address, AF.H);
        else
            AF.H = gbCpuRead<0>(address);
        HL.set(p == 2 ? address + 1 : address - 1);
    } else if constexpr (family == kGbIncPair || family == kGbDecPair) {
        const u16 value = gbPair<p>();
        if ((value >> 8) == 0xFE && gbOamCorruptionActive()) gbOamCorruptWrite(0);
        gbSetPair<p>(family == kGbIncPair ? value + 1 : value - 1);
    } else if constexpr (family == kGbIncR) {
        const u8 result = u8(rmwR8<y>() + 1);
        AF.L = u8(ZeroTable[result] | ((result & 0x0F) == 0 ? GB_H_FLAG : 0) | (AF.L & GB_C_FLAG));
        writeR8<y>(result);
    } else if constexpr (family == kGbDecR) {
        const u8 old = rmwR8<y>();
        const u8 result = u8(old - 1);
        AF.L = u8(ZeroTable[result] | GB_N_FLAG | ((old & 0x0F) == 0 ? GB_H_FLAG : 0) | (AF.L & GB_C_FLAG));
        writeR8<y>(result);
    } else if constexpr (family == kGbLdRImm) {
        writeR8<y>(gbCpuReadImm8());
    } else if constexpr (family == kGbRotateA) {
        // RLCA, RRCA, RLA, RRA: the CB rotations of A, except that Z is always clear.
        AF.H = gbShift<y>(AF.H);
        AF.L &= GB_C_FLAG;
    } else if constexpr (family == kGbDaa) {
        AF.set(DAATable[AF.H | ((AF.L & 0x70) << 4)]);
    } else if constexpr (family == kGbCpl) {
        AF.H = u8(~AF.H);
        AF.L |= GB_N_FLAG | GB_H_FLAG;
    } else if constexpr (family == kGbScf) {
        AF.L = u8((AF.L & GB_Z_FLAG) | GB_C_FLAG);
    } else if constexpr (family == kGbCcf) {
        AF.L = u8((AF.L & GB_Z_FLAG) | ((AF.L & GB_C_FLAG) ^ GB_C_FLAG));
    } else if constexpr (family == kGbLdA16Sp) {
        const u16 address = gbCpuReadImm16<0, 0>();
        gbCpuWrite<0>(address, u8(SP));
        gbCpuWrite<0>(u16(address + 1), u8(SP >> 8));
    } else if constexpr (family == kGbAddHl) {
        const unsigned hl = HL.get(), rr = gbPair<p>(), sum = hl + rr;
        AF.L = u8((AF.L & GB_Z_FLAG) | (((hl ^ rr ^ sum) & 0x1000) >> 7) | ((sum >> 12) & GB_C_FLAG));
        HL.set(u16(sum));
    } else if constexpr (family == kGbStop) {
        gbCpuReadImm8(); // the byte after STOP is read and skipped
        if (gbCgbMode && !gbCgbDmgCompat && (gbMemory[0xFF4D] & 1)) {
            // The switch itself waits until the CPU has stood still for the clocks to settle.
            gbWriteMemory(0xFF04, 0);
            gbSpeedSwitchPending = true;
            gbDmaTicks += gbSpeed ? 0x10000 : 0x8000;
        }
    } else if constexpr (family == kGbJr) {
        const u8 e = gbCpuReadImm8();
        PC = u16(PC + s8(e));
    } else if constexpr (family == kGbJrCc) {
        if (gbCondition<y & 3>()) {
            const u8 e = gbCpuReadImm8();
            PC = u16(PC + s8(e));
            clockTicks = 1;
        } else {
            ++PC;
        }
    } else if constexpr (family == kGbLdRR) {
        if constexpr (y == 6)
            gbCpuWrite<0>(HL.get(), gbReg8<z>());
        else if constexpr (z == 6)
            gbReg8<y>() = gbCpuRead<0>(HL.get());
        else
            gbReg8<y>() = gbReg8<z>();
    } else if constexpr (family == kGbHalt) {
        if (IFF & GB_IFF_AFTER_EI) {
            // HALT right after EI: the interrupt that is now enabled is taken first, and HALT runs again
            // after its handler returns.
            IFF = u16((IFF | GB_IFF_IME) & ~(GB_IFF_EI_DELAY | GB_IFF_AFTER_EI));
            PC = gbCpuInstructionAddress;
        } else if ((IFF & GB_IFF_IME) || (register_IE & register_IF & 0x1F) == 0) {
            IFF |= GB_IFF_HALTED;
        } else {
            // An interrupt is pending but cannot be taken: the CPU does not halt, and fails to advance PC
            // past the next opcode.
            IFF |= GB_IFF_FETCH_REPEAT;
        }
    } else if constexpr (family == kGbAlu) {
        alu<y>(readR8<z>());
    } else if constexpr (family == kGbAluImm) {
        alu<y>(gbCpuReadImm8());
    } else if constexpr (family == kGbRetCc) {
        if (gbCondition<y & 3>()) {
            PC = gbCpuPop<-1, -2>();
            clockTicks = 3;
        }
    } else if constexpr (family == kGbRet || family == kGbReti) {
        PC = gbCpuPop<2, 1>();
        if constexpr (family == kGbReti) IFF |= GB_IFF_IME;
    } else if constexpr (family == kGbPop) {
        const bool low = (SP >> 8) == 0xFE, high = u16(SP + 1) >> 8 == 0xFE;
        if (gbOamCorruptionActive()) {
            if (low) gbOamCorruptIncrease(1);
            if (high) gbOamCorruptRead(0);
        }
        gbSetPair<p, true>(gbCpuPop<1, 0>());
    } else if constexpr (family == kGbPush) {
        if (gbOamCorruptionActive()) {
            for (int k = 2; k >= 0; --k)
                if (u16(SP - (2 - k)) >> 8 == 0xFE) gbOamCorruptWrite(k);
        }
        gbCpuPush<1, 0>(gbPair<p, true>());
    } else if constexpr (family == kGbJpCc) {
        if (gbCondition<y & 3>()) {
            PC = gbCpuReadImm16<1, 0>();
            clockTicks = 1;
        } else {
            PC += 2;
        }
    } else if constexpr (family == kGbJp) {
        PC = gbCpuReadImm16<2, 1>();
    } else if constexpr (family == kGbJpHl) {
        PC = HL.get();
    } else if constexpr (family == kGbCallCc) {
        if (gbCondition<y & 3>()) {
            const u16 target = gbCpuReadImm16<1, 0>();
            gbCpuPush<-2, -3>(PC);
            PC = target;
            clockTicks = 3;
        } else {
            PC += 2;
        }
    } else if constexpr (family == kGbCall) {
        const u16 target = gbCpuReadImm16<4, 3>();
        gbCpuPush<1, 0>(PC);
        PC = target;
    } else if constexpr (family == kGbRst) {
        gbCpuPush<1, 0>(PC);
        PC = u16(y * 8);
    } else if constexpr (family == kGbPrefixCB) {
        gbOpTableCB[gbCpuOpcodeCB]();
    } else if constexpr (family == kGbLdhA8A) {
        gbCpuWriteHighPage(u16(0xFF00 | gbCpuReadImm8()), AF.H);
    } else if constexpr (family == kGbLdhAA8) {
        AF.H = gbCpuReadHighPage(u16(0xFF00 | gbCpuReadImm8()));
    } else if constexpr (family == kGbLdhCA) {
        gbCpuWriteHighPage(u16(0xFF00 | BC.L), AF.H);
    } else if constexpr (family == kGbLdhAC) {
        AF.H = gbCpuReadHighPage(u16(0xFF00 | BC.L));
    } else if constexpr (family == kGbLdA16A) {
        gbCpuWrite<0>(gbCpuReadImm16<0, 0>(), AF.H);
    } else if constexpr (family == kGbLdAA16) {
        AF.H = gbCpuRead<0>(gbCpuReadImm16<0, 0>());
    } else if constexpr (family == kGbAddSp) {
        SP = spPlusOffset(gbCpuReadImm8<2>());
    } else if constexpr (family == kGbLdHlSp) {
        HL.set(spPlusOffset(gbCpuReadImm8<1>()));
    } else if constexpr (family == kGbLdSpHl) {
        SP = HL.get();
    } else if constexpr (family == kGbDi) {
        IFF |= GB_IFF_DI_PENDING;
    } else if constexpr (family == kGbEi) {
        // A second EI while the delay runs changes nothing.
        if ((IFF & GB_IFF_EI_DELAY) == 0) IFF |= 0x10 | GB_IFF_AFTER_EI;
    } else {
        static_assert(family == kGbLock, "an opcode family without a handler");
    }
}

template <std::size_t... Op> constexpr std::array<gbOpHandler, 256> stampOpTable(std::index_sequence<Op...>) {
    return {&gbOp<u8(Op)>...};
}

constexpr int lockedSlotCount() {
    int n = 0;
    for (const auto family : gbOpFamilies)
        n += family == kGbLock;
    return n;
}
static_assert(lockedSlotCount() == 11, "0xD3 DB DD E3 E4 EB EC ED F4 FC FD are the only undefined opcodes");

} // namespace

const std::array<gbOpHandler, 256> gbOpTable = stampOpTable(std::make_index_sequence<256>());
