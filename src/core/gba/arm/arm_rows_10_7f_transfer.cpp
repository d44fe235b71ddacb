// ARM single data transfers of rows 0x10-0x7F: LDR/STR/LDRB/STRB with an immediate or shifted register
// offset, pre-indexed LDRH/STRH/LDRSB/LDRSH, and the swaps SWP and SWPB.
#include "core/gba/arm/arm_rows_10_7f.h"
#include "core/gba/bus.h"

namespace armcore {
namespace {
enum TransferOp : unsigned { kStr, kLdr, kStrb, kLdrb, kStrh, kLdrh, kLdrsb, kLdrsh };

constexpr bool isLoad(TransferOp op) {
    return op == kLdr || op == kLdrb || op == kLdrh || op == kLdrsb || op == kLdrsh;
}

// Wait table of the data access: words use the 32-bit non-sequential waits, bytes and halfwords the 16-bit
// ones (the bus is 16 bits wide to the slow regions, so a byte costs what a halfword does).
template <TransferOp Op> inline const u8 *dataWaitTable() {
    if constexpr (Op == kStr || Op == kLdr)
        return memoryWait32;
    else
        return memoryWait;
}

// Offset encodings. Each reads its registers once, before the transfer writes any.
enum OffsetKind : unsigned {
    kOffImm12, // bits 11-0
    kOffLsl,   // Rm shifted by imm5, one per shift type
    kOffLsr,
    kOffAsr,
    kOffRor,
    kOffHalfImm, // bits 11-8 and 3-0
    kOffHalfReg, // Rm unshifted
};

template <OffsetKind Kind> inline u32 transferOffset(u32 opcode) {
    if constexpr (Kind == kOffImm12) {
        return opcode & 0xFFF;
    } else if constexpr (Kind == kOffHalfImm) {
        return ((opcode >> 4) & 0xF0) | (opcode & 0x0F);
    } else if constexpr (Kind == kOffHalfReg) {
        return reg[opcode & 15];
    } else {
        // The immediate shifter with its #0 cases (LSR/ASR #32, RRX from the current C); the carry-out is
        // dropped, so no flag changes.
        constexpr unsigned type = Kind - kOffLsl;
        return shiftByImmediate<type>(reg[opcode & 15], (opcode >> 7) & 31, C_FLAG).value;
    }
}

// The transfer frame shared by every single transfer. Pre = offset applied before the access; Writeback =
// the base register takes the new address (always for post-indexed forms; the T forms behave the same).
template <TransferOp Op, OffsetKind Offset, bool Pre, bool Up, bool Writeback>
inline void singleTransfer(u32 opcode) {
    constexpr bool writesBack = !Pre || Writeback;
    // The prefetcher keeps filling during the data access only when it starts from an empty buffer.
    dataAccessBegin();
    const u32 offset = transferOffset<Offset>(opcode);
    const u32 rn = (opcode >> 16) & 15;
    const u32 rd = (opcode >> 12) & 15;
    const u32 base = reg[rn];
    const u32 moved = Up ? base + offset : base - offset;
    const u32 address = Pre ? moved : base;

    if constexpr (!isLoad(Op)) {
        // The register to store is read before the base is written back, so STR Rn, [Rn, #x]! stores the
        // old base, as the post-indexed form does. The store happens a cycle later than the operand reads of
        // data processing: R15 is + 12.
        const u32 value = reg[rd] + (Op == kStr && rd == 15 ? 4 : 0);
        if constexpr (Pre && Writeback) reg[rn] = moved;
        if constexpr (Op == kStr) {
            CPUWriteMemory(address, value);
        } else if constexpr (Op == kStrb) {
            CPUWriteByte(address, u8(value));
        } else {
            CPUWriteHalfWord(address, u16(value));
        }
        if constexpr (!Pre) reg[rn] = moved;
        // Read after the access: a write that reprograms WAITCNT stops the prefetcher and earns no cycle.
        const int32_t p = busPrefetch ? 1 : 0;
        const int32_t d = dataAccessCost(address, dataWaitTable<Op>());
        const int32_t f = fetchCostN32(armNextPC);
        clockTicks = 2 + p + d + f;
        return;
    } else {
        u32 data;
        if constexpr (Op == kLdr) {
            data = CPUReadMemory(address); // an unaligned address gives the aligned word rotated
        } else if constexpr (Op == kLdrb) {
            data = u8(CPUReadByte(address));
        } else if constexpr (Op == kLdrh) {
            data = CPUReadHalfWord(address); // odd: the halfword rotated right by 8 within 32 bits
        } else if constexpr (Op == kLdrsb) {
            data = u32(int32_t(int8_t(u8(CPUReadByte(address)))));
        } else {
            // At an odd address the signed halfword load degrades to a signed load of the byte there.
            const u32 raw = CPUReadHalfWord(address);
            data = (address & 1) ? u32(int32_t(int8_t(u8(raw)))) : u32(int32_t(int16_t(u16(raw))));
        }
        reg[rd] = data;
        // With Rd = Rn the loaded value wins over the writeback.
        if constexpr (writesBack)
            if (rd != rn) reg[rn] = moved;

        int32_t t = 0;
        if (rd == 15) {
            // A load into the PC branches but never changes the instruction set: bits 1-0 are dropped.
            busLoadIntoPc(data);
            refillPipeline(data);
            t = loadPcExtraCost(address);
        }
        const int32_t d = dataAccessCost(address, dataWaitTable<Op>());
        const int32_t f = fetchCostN32(armNextPC);
        clockTicks = 3 + t + d + f;
    }
}

// SWP and SWPB: a locked read then write at [Rn]. The prefetcher is not started for them, and both accesses
// are charged with the 32-bit non-sequential wait, the byte form too.
template <bool Byte> inline void swap(u32 opcode) {
    const u32 address = reg[(opcode >> 16) & 15];
    const u32 rd = (opcode >> 12) & 15;
    u32 temp;
    if constexpr (Byte) {
        temp = u8(CPUReadByte(address));
        CPUWriteByte(address, u8(reg[opcode & 15]));
    } else {
        temp = CPUReadMemory(address);
        CPUWriteMemory(address, reg[opcode & 15]);
    }
    // Rd = 15 writes R15 without a reload, like a base writeback into R15.
    reg[rd] = temp;
    const int32_t d1 = dataAccessCost(address, memoryWait32);
    const int32_t d2 = dataAccessCost(address, memoryWait32);
    const int32_t f = fetchCostN32(armNextPC);
    clockTicks = 4 + d1 + d2 + f;
}
} // namespace

void arm109(u32 opcode) {
    swap<false>(opcode);
}
void arm149(u32 opcode) {
    swap<true>(opcode);
}

// ---------------------------------------------------------------------------------------------
// Pre-indexed halfword and signed transfers (rows 0x10-0x1F: bit 23 U, bit 22 immediate, bit 21 W)
// ---------------------------------------------------------------------------------------------
#define TOVRIK_ARM_MID_HALF_DEF(R, C, OP, OFF, UP, WB)                                                       \
    void arm##R##C(u32 opcode) {                                                                             \
        singleTransfer<OP, OFF, true, UP, WB>(opcode);                                                       \
    }

// clang-format off
TOVRIK_ARM_MID_HALF_DEF(10, B, kStrh, kOffHalfReg, false, false)
TOVRIK_ARM_MID_HALF_DEF(11, B, kLdrh, kOffHalfReg, false, false)
TOVRIK_ARM_MID_HALF_DEF(11, D, kLdrsb, kOffHalfReg, false, false)
TOVRIK_ARM_MID_HALF_DEF(11, F, kLdrsh, kOffHalfReg, false, false)
TOVRIK_ARM_MID_HALF_DEF(12, B, kStrh, kOffHalfReg, false, true)
TOVRIK_ARM_MID_HALF_DEF(13, B, kLdrh, kOffHalfReg, false, true)
TOVRIK_ARM_MID_HALF_DEF(13, D, kLdrsb, kOffHalfReg, false, true)
TOVRIK_ARM_MID_HALF_DEF(13, F, kLdrsh, kOffHalfReg, false, true)
TOVRIK_ARM_MID_HALF_DEF(14, B, kStrh, kOffHalfImm, false, false)
TOVRIK_ARM_MID_HALF_DEF(15, B, kLdrh, kOffHalfImm, false, false)
TOVRIK_ARM_MID_HALF_DEF(15, D, kLdrsb, kOffHalfImm, false, false)
TOVRIK_ARM_MID_HALF_DEF(15, F, kLdrsh, kOffHalfImm, false, false)
TOVRIK_ARM_MID_HALF_DEF(16, B, kStrh, kOffHalfImm, false, true)
TOVRIK_ARM_MID_HALF_DEF(17, B, kLdrh, kOffHalfImm, false, true)
TOVRIK_ARM_MID_HALF_DEF(17, D, kLdrsb, kOffHalfImm, false, true)
TOVRIK_ARM_MID_HALF_DEF(17, F, kLdrsh, kOffHalfImm, false, true)
TOVRIK_ARM_MID_HALF_DEF(18, B, kStrh, kOffHalfReg, true, false)
TOVRIK_ARM_MID_HALF_DEF(19, B, kLdrh, kOffHalfReg, true, false)
TOVRIK_ARM_MID_HALF_DEF(19, D, kLdrsb, kOffHalfReg, true, false)
TOVRIK_ARM_MID_HALF_DEF(19, F, kLdrsh, kOffHalfReg, true, false)
TOVRIK_ARM_MID_HALF_DEF(1A, B, kStrh, kOffHalfReg, true, true)
TOVRIK_ARM_MID_HALF_DEF(1B, B, kLdrh, kOffHalfReg, true, true)
TOVRIK_ARM_MID_HALF_DEF(1B, D, kLdrsb, kOffHalfReg, true, true)
TOVRIK_ARM_MID_HALF_DEF(1B, F, kLdrsh, kOffHalfReg, true, true)
TOVRIK_ARM_MID_HALF_DEF(1C, B, kStrh, kOffHalfImm, true, false)
TOVRIK_ARM_MID_HALF_DEF(1D, B, kLdrh, kOffHalfImm, true, false)
TOVRIK_ARM_MID_HALF_DEF(1D, D, kLdrsb, kOffHalfImm, true, false)
TOVRIK_ARM_MID_HALF_DEF(1D, F, kLdrsh, kOffHalfImm, true, false)
TOVRIK_ARM_MID_HALF_DEF(1E, B, kStrh, kOffHalfImm, true, true)
TOVRIK_ARM_MID_HALF_DEF(1F, B, kLdrh, kOffHalfImm, true, true)
TOVRIK_ARM_MID_HALF_DEF(1F, D, kLdrsb, kOffHalfImm, true, true)
TOVRIK_ARM_MID_HALF_DEF(1F, F, kLdrsh, kOffHalfImm, true, true)
// clang-format on
#undef TOVRIK_ARM_MID_HALF_DEF

// ---------------------------------------------------------------------------------------------
// Word and byte transfers (rows 0x40-0x7F): row = 0x40 + 0x20 I + 0x10 P + 8 U + 4 B + 2 W + L
// ---------------------------------------------------------------------------------------------
namespace {
template <unsigned Row, OffsetKind Offset> inline void wordByteTransfer(u32 opcode) {
    constexpr bool pre = Row & 0x10;
    constexpr bool up = Row & 0x08;
    constexpr bool byte = Row & 0x04;
    constexpr bool writeback = Row & 0x02;
    constexpr bool load = Row & 0x01;
    constexpr TransferOp op = byte ? (load ? kLdrb : kStrb) : (load ? kLdr : kStr);
    singleTransfer<op, Offset, pre, up, writeback>(opcode);
}
} // namespace

#define TOVRIK_ARM_MID_IMM_DEF(R)                                                                            \
    void arm##R##0(u32 opcode) {                                                                             \
        wordByteTransfer<0x##R, kOffImm12>(opcode);                                                          \
    }
#define TOVRIK_ARM_MID_REG_DEF(R)                                                                            \
    void arm##R##0(u32 opcode) {                                                                             \
        wordByteTransfer<0x##R, kOffLsl>(opcode);                                                            \
    }                                                                                                        \
    void arm##R##2(u32 opcode) {                                                                             \
        wordByteTransfer<0x##R, kOffLsr>(opcode);                                                            \
    }                                                                                                        \
    void arm##R##4(u32 opcode) {                                                                             \
        wordByteTransfer<0x##R, kOffAsr>(opcode);                                                            \
    }                                                                                                        \
    void arm##R##6(u32 opcode) {                                                                             \
        wordByteTransfer<0x##R, kOffRor>(opcode);                                                            \
    }

// Post-indexed rows serve their T rows (W = 1) too; the T forms are the plain forms here.
// clang-format off
TOVRIK_ARM_MID_IMM_DEF(40) TOVRIK_ARM_MID_IMM_DEF(41) TOVRIK_ARM_MID_IMM_DEF(44) TOVRIK_ARM_MID_IMM_DEF(45)
TOVRIK_ARM_MID_IMM_DEF(48) TOVRIK_ARM_MID_IMM_DEF(49) TOVRIK_ARM_MID_IMM_DEF(4C) TOVRIK_ARM_MID_IMM_DEF(4D)
TOVRIK_ARM_MID_IMM_DEF(50) TOVRIK_ARM_MID_IMM_DEF(51) TOVRIK_ARM_MID_IMM_DEF(52) TOVRIK_ARM_MID_IMM_DEF(53)
TOVRIK_ARM_MID_IMM_DEF(54) TOVRIK_ARM_MID_IMM_DEF(55) TOVRIK_ARM_MID_IMM_DEF(56) TOVRIK_ARM_MID_IMM_DEF(57)
TOVRIK_ARM_MID_IMM_DEF(58) TOVRIK_ARM_MID_IMM_DEF(59) TOVRIK_ARM_MID_IMM_DEF(5A) TOVRIK_ARM_MID_IMM_DEF(5B)
TOVRIK_ARM_MID_IMM_DEF(5C) TOVRIK_ARM_MID_IMM_DEF(5D) TOVRIK_ARM_MID_IMM_DEF(5E) TOVRIK_ARM_MID_IMM_DEF(5F)

TOVRIK_ARM_MID_REG_DEF(60) TOVRIK_ARM_MID_REG_DEF(61) TOVRIK_ARM_MID_REG_DEF(64) TOVRIK_ARM_MID_REG_DEF(65)
TOVRIK_ARM_MID_REG_DEF(68) TOVRIK_ARM_MID_REG_DEF(69) TOVRIK_ARM_MID_REG_DEF(6C) TOVRIK_ARM_MID_REG_DEF(6D)
TOVRIK_ARM_MID_REG_DEF(70) TOVRIK_ARM_MID_REG_DEF(71) TOVRIK_ARM_MID_REG_DEF(72) TOVRIK_ARM_MID_REG_DEF(73)
TOVRIK_ARM_MID_REG_DEF(74) TOVRIK_ARM_MID_REG_DEF(75) TOVRIK_ARM_MID_REG_DEF(76) TOVRIK_ARM_MID_REG_DEF(77)
TOVRIK_ARM_MID_REG_DEF(78) TOVRIK_ARM_MID_REG_DEF(79) TOVRIK_ARM_MID_REG_DEF(7A) TOVRIK_ARM_MID_REG_DEF(7B)
TOVRIK_ARM_MID_REG_DEF(7C) TOVRIK_ARM_MID_REG_DEF(7D) TOVRIK_ARM_MID_REG_DEF(7E) TOVRIK_ARM_MID_REG_DEF(7F)
// clang-format on

#undef TOVRIK_ARM_MID_IMM_DEF
#undef TOVRIK_ARM_MID_REG_DEF
} // namespace armcore
