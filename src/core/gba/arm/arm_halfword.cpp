// ARM post-indexed halfword and signed transfers: STRH, LDRH, LDRSB, LDRSH (rows 0x00-0x0F).
#include "core/gba/arm/arm_rows_00_0f.h"
#include "core/gba/bus.h"

namespace armcore {
namespace {
enum HalfKind : unsigned { kStrh, kLdrh, kLdrsb, kLdrsh };

// The immediate offset is split across the opcode: bits 11-8 give the high nibble and bits 3-0 the
// low one, so bits 11-8 = 0x3 and bits 3-0 = 0x4 give 0x34.
template <bool Immediate> inline u32 halfwordOffset(u32 opcode) {
    if constexpr (Immediate)
        return ((opcode >> 4) & 0xF0) | (opcode & 0x0F);
    else
        return reg[opcode & 15];
}

// Post-indexed: the access always uses the unchanged base, and only afterwards does Rn move up or
// down by the offset.
template <HalfKind Kind, bool Immediate, bool Up> inline void halfwordTransfer(u32 opcode) {
    dataAccessBegin();
    const u32 offset = halfwordOffset<Immediate>(opcode);
    const u32 rn = (opcode >> 16) & 15;
    const u32 rd = (opcode >> 12) & 15;
    const u32 address = reg[rn];
    const u32 moved = Up ? address + offset : address - offset;

    if constexpr (Kind == kStrh) {
        CPUWriteHalfWord(address, u16(reg[rd]));
        reg[rn] = moved;
        const int32_t p = busPrefetch ? 1 : 0; // a store to WAITCNT can stop the prefetcher itself
        const int32_t w = dataAccessCost(address, memoryWait);
        const int32_t f = fetchCostN32(armNextPC);
        // A store costs 2 internal cycles, one more while the prefetcher runs, the data waits and
        // a non-sequential fetch at armNextPC.
        clockTicks = 2 + p + w + f;
        return;
    }

    u32 value;
    if constexpr (Kind == kLdrh) {
        value = CPUReadHalfWord(address); // an odd address yields the halfword rotated within 32 bits
    } else if constexpr (Kind == kLdrsb) {
        value = u32(int32_t(int8_t(u8(CPUReadByte(address)))));
    } else {
        // At an odd address the halfword load degrades to a signed byte load of that byte.
        const u32 raw = CPUReadHalfWord(address);
        value = (address & 1) ? u32(int32_t(int8_t(u8(raw)))) : u32(int32_t(int16_t(u16(raw))));
    }
    reg[rd] = value;
    // When Rd is also the base, the loaded value is kept and the write-back is dropped.
    if (rd != rn) reg[rn] = moved;

    int32_t x = 0;
    // A load into R15 branches: the pipeline restarts at the loaded address, and loadPcExtraCost
    // adds the cost of the refill.
    if (rd == 15) {
        refillPipeline(value); // stays in ARM state: bits 0-1 are dropped
        x = loadPcExtraCost(address);
    }
    const int32_t w = dataAccessCost(address, memoryWait);
    const int32_t f = fetchCostN32(armNextPC);
    // A load costs 3 cycles before waits, one more than a store.
    clockTicks = x + 3 + w + f;
}
} // namespace

// Row bit 22 (0x04) picks the immediate offset and bit 23 (0x08) adds it. The column with the odd
// row picks the kind: B is STRH on even rows and LDRH on odd rows, D is LDRSB and F is LDRSH.
void arm00B(u32 opcode) {
    halfwordTransfer<kStrh, false, false>(opcode);
}
void arm01B(u32 opcode) {
    halfwordTransfer<kLdrh, false, false>(opcode);
}
void arm01D(u32 opcode) {
    halfwordTransfer<kLdrsb, false, false>(opcode);
}
void arm01F(u32 opcode) {
    halfwordTransfer<kLdrsh, false, false>(opcode);
}
void arm04B(u32 opcode) {
    halfwordTransfer<kStrh, true, false>(opcode);
}
void arm05B(u32 opcode) {
    halfwordTransfer<kLdrh, true, false>(opcode);
}
void arm05D(u32 opcode) {
    halfwordTransfer<kLdrsb, true, false>(opcode);
}
void arm05F(u32 opcode) {
    halfwordTransfer<kLdrsh, true, false>(opcode);
}
void arm08B(u32 opcode) {
    halfwordTransfer<kStrh, false, true>(opcode);
}
void arm09B(u32 opcode) {
    halfwordTransfer<kLdrh, false, true>(opcode);
}
void arm09D(u32 opcode) {
    halfwordTransfer<kLdrsb, false, true>(opcode);
}
void arm09F(u32 opcode) {
    halfwordTransfer<kLdrsh, false, true>(opcode);
}
void arm0CB(u32 opcode) {
    halfwordTransfer<kStrh, true, true>(opcode);
}
void arm0DB(u32 opcode) {
    halfwordTransfer<kLdrh, true, true>(opcode);
}
void arm0DD(u32 opcode) {
    halfwordTransfer<kLdrsb, true, true>(opcode);
}
void arm0DF(u32 opcode) {
    halfwordTransfer<kLdrsh, true, true>(opcode);
}
} // namespace armcore
