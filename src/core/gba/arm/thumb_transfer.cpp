// Thumb loads and stores: PC- and SP-relative, register and immediate offsets, address generation, stack
// adjustment, and the multiple transfers PUSH, POP, STMIA and LDMIA.
#include "core/gba/arm/block_transfer.h"
#include "core/gba/arm/thumb_internal.h"
#include "core/gba/bus.h"

using thumbcore::clockTicks;

namespace {

// =============================================================================================
// Costs of single transfers
// =============================================================================================
// A store: the access, one internal cycle, and the next fetch, which is non-sequential.
inline void storeCost(int32_t dataWait) {
    clockTicks = 2 + dataWait + fetchCostN16(armNextPC);
}

// A load: the access and its internal cycle overlap the next fetch when the data lies in internal memory and
// the code in the cartridge with the prefetcher on; a load from the cartridge right after an instruction that
// left the prefetcher halfway through a halfword pays for the restart of that halfword.
inline void loadCost(u32 address, int32_t dataWait) {
    const int32_t t = dataWait + 3;
    const int32_t fetch = fetchCostN16(armNextPC);
    int32_t ticks = t + fetch;
    const u32 dataRegion = busRegion(address);
    if (idlePrefetchApplies()) {
        if (busIsInternalRegion(dataRegion)) {
            ticks = idlePrefetchFill(t, thumbIdleThreshold());
        } else if (dataRegion >= 8 && busPrefetchHalfwords != 0) {
            const int32_t extra = int32_t(memoryWaitSeq[busRegion(armNextPC)]) - busPrefetchHalfwords + 1;
            if (extra > 0) ticks += extra;
        }
    }
    clockTicks = ticks;
}

// =============================================================================================
// Formats 7-10: loads and stores with a register or immediate offset
// =============================================================================================
enum TransferKind : unsigned { kStr, kStrh, kStrb, kLdsb, kLdr, kLdrh, kLdrb, kLdsh };

template <unsigned Kind> void singleTransfer(u32 address, u32 rd) {
    dataAccessBegin();
    if constexpr (Kind == kStr) {
        CPUWriteMemory(address, reg[rd]);
        storeCost(dataAccessCost(address, memoryWait32));
    } else if constexpr (Kind == kStrh) {
        CPUWriteHalfWord(address, u16(reg[rd]));
        storeCost(dataAccessCost(address, memoryWait));
    } else if constexpr (Kind == kStrb) {
        CPUWriteByte(address, u8(reg[rd]));
        storeCost(dataAccessCost(address, memoryWait));
    } else {
        u32 value;
        if constexpr (Kind == kLdr) {
            value = CPUReadMemory(address);
        } else if constexpr (Kind == kLdrh) {
            value = CPUReadHalfWord(address);
        } else if constexpr (Kind == kLdrb) {
            value = CPUReadByte(address);
        } else if constexpr (Kind == kLdsb) {
            value = u32(int32_t(int8_t(u8(CPUReadByte(address)))));
        } else {
            // An odd address gives the rotated halfword, whose low byte is the byte addressed: the hardware
            // sign-extends that byte.
            const u32 h = CPUReadHalfWord(address);
            value = (address & 1) ? u32(int32_t(int8_t(u8(h)))) : u32(int32_t(int16_t(u16(h))));
        }
        reg[rd] = value;
        loadCost(address, dataAccessCost(address, Kind == kLdr ? memoryWait32 : memoryWait));
    }
}

template <unsigned Kind> void registerOffset(u32 opcode) {
    singleTransfer<Kind>(reg[(opcode >> 3) & 7] + reg[(opcode >> 6) & 7], opcode & 7);
}

// The immediate is scaled by the access size.
template <unsigned Kind, unsigned Scale> void immediateOffset(u32 opcode) {
    singleTransfer<Kind>(reg[(opcode >> 3) & 7] + ((opcode >> 6) & 31) * Scale, opcode & 7);
}

// =============================================================================================
// Formats 14-15: PUSH, POP, STMIA, LDMIA
// =============================================================================================
// Thumb multiple transfers end on a 16-bit non-sequential fetch and never overlap it with the prefetcher.
inline void blockEnd(int32_t wordTicks, int32_t internal) {
    clockTicks = wordTicks + internal + fetchCostN16(armNextPC);
}

// The end of a multiple load that took R15: a Thumb refill at the loaded address, which starts the
// prefetcher from nothing.
inline void branchToLoadedPc(int32_t wordTicks, u32 pc) {
    refillPipeline(pc);
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    if (busIsCartRegion(busRegion(pc))) busNonSequentialBurstCheck();
    clockTicks = wordTicks + 3 + 2 * int32_t(memoryWait[busRegion(pc)]);
}

template <bool WithLR> void push(u32 opcode) {
    dataAccessBegin();
    const u32 list = opcode & 0xFF;
    const u32 n = cpuBitsSet[list] + (WithLR ? 1 : 0);
    const u32 sp = reg[13];
    BlockWalk walk{(sp - 4 * n) & ~3u};
    for (u32 k = 0; k < 8; ++k) {
        if (!(list & (1u << k))) continue;
        CPUWriteMemory(walk.address, reg[k]);
        walk.chargeWord(false);
    }
    if constexpr (WithLR) {
        CPUWriteMemory(walk.address, reg[14]);
        walk.chargeWord(false);
    }
    reg[13] = sp - 4 * n;
    blockEnd(walk.ticks, 1);
}

template <bool WithPC> void pop(u32 opcode) {
    dataAccessBegin();
    const u32 list = opcode & 0xFF;
    const u32 n = cpuBitsSet[list] + (WithPC ? 1 : 0);
    const u32 sp = reg[13];
    BlockWalk walk{sp & ~3u};
    for (u32 k = 0; k < 8; ++k) {
        if (!(list & (1u << k))) continue;
        reg[k] = CPUReadMemory(walk.address);
        walk.chargeWord(false);
    }
    if constexpr (!WithPC) {
        reg[13] = sp + 4 * n;
        blockEnd(walk.ticks, 2);
    } else {
        const u32 pc = CPUReadMemory(walk.address) & ~1u; // bit 0 is dropped: POP never leaves Thumb state
        walk.chargeWord(false);
        reg[13] = sp + 4 * n;
        branchToLoadedPc(walk.ticks, pc);
    }
}

// The base is written back right after every stored word, so a base listed after the lowest register is
// stored with its new value.
//
// An empty list is not a no-op on the ARM7TDMI: the sequencer transfers R15 alone but sizes the block as
// sixteen registers, so the base moves by 0x40. STMIA stores the PC as it reads one stage late (+ 6), LDMIA
// branches to the loaded word.
void storeMultipleIA(u32 opcode) {
    dataAccessBegin();
    const u32 list = opcode & 0xFF;
    const u32 rb = (opcode >> 8) & 7;
    const u32 base = reg[rb];
    BlockWalk walk{blockAlignStart(base, base)};
    if (list == 0) {
        CPUWriteMemory(walk.address, reg[15] + 2);
        reg[rb] = base + 0x40;
        walk.chargeWord(false);
        blockEnd(walk.ticks, 1);
        return;
    }
    const u32 newBase = base + 4 * cpuBitsSet[list];
    for (u32 k = 0; k < 8; ++k) {
        if (!(list & (1u << k))) continue;
        CPUWriteMemory(walk.address, reg[k]);
        reg[rb] = newBase;
        walk.chargeWord(false);
    }
    blockEnd(walk.ticks, 1);
}

void loadMultipleIA(u32 opcode) {
    dataAccessBegin();
    const u32 list = opcode & 0xFF;
    const u32 rb = (opcode >> 8) & 7;
    const u32 base = reg[rb];
    BlockWalk walk{blockAlignStart(base, base)};
    if (list == 0) {
        const u32 pc = CPUReadMemory(walk.address) & ~1u;
        walk.chargeWord(true);
        reg[rb] = base + 0x40;
        branchToLoadedPc(walk.ticks, pc);
        return;
    }
    for (u32 k = 0; k < 8; ++k) {
        if (!(list & (1u << k))) continue;
        reg[k] = CPUReadMemory(walk.address);
        walk.chargeWord(true);
    }
    blockEnd(walk.ticks, 2);
    if (!(list & (1u << rb))) reg[rb] = base + 4 * cpuBitsSet[list];
}

} // namespace

namespace thumbcore {

// LDR Rd, [PC, #imm]: the literal pool sits in the code region, so the prefetch buffer is given up first.
void thumb48(u32 opcode) {
    const u32 address = (reg[15] & ~3u) + (opcode & 0xFF) * 4;
    const u32 value = mapReadWord(address);
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    dataAccessBegin();
    reg[(opcode >> 8) & 7] = value;
    loadCost(address, dataAccessCost(address, memoryWait32));
}

void thumb50(u32 opcode) {
    registerOffset<kStr>(opcode);
}
void thumb52(u32 opcode) {
    registerOffset<kStrh>(opcode);
}
void thumb54(u32 opcode) {
    registerOffset<kStrb>(opcode);
}
void thumb56(u32 opcode) {
    registerOffset<kLdsb>(opcode);
}
void thumb58(u32 opcode) {
    registerOffset<kLdr>(opcode);
}
void thumb5A(u32 opcode) {
    registerOffset<kLdrh>(opcode);
}
void thumb5C(u32 opcode) {
    registerOffset<kLdrb>(opcode);
}
void thumb5E(u32 opcode) {
    registerOffset<kLdsh>(opcode);
}
void thumb60(u32 opcode) {
    immediateOffset<kStr, 4>(opcode);
}
void thumb68(u32 opcode) {
    immediateOffset<kLdr, 4>(opcode);
}
void thumb70(u32 opcode) {
    immediateOffset<kStrb, 1>(opcode);
}
void thumb78(u32 opcode) {
    immediateOffset<kLdrb, 1>(opcode);
}
void thumb80(u32 opcode) {
    immediateOffset<kStrh, 2>(opcode);
}
void thumb88(u32 opcode) {
    immediateOffset<kLdrh, 2>(opcode);
}
void thumb90(u32 opcode) {
    singleTransfer<kStr>(reg[13] + (opcode & 0xFF) * 4, (opcode >> 8) & 7);
}

// LDR Rd, [SP, #imm] reads straight through the map. The map read takes the aligned word, so a misaligned
// SP near the end of a memory block cannot read past it; like every word load, a misaligned address then
// gets that word rotated right by its byte offset.
void thumb98(u32 opcode) {
    dataAccessBegin();
    const u32 address = reg[13] + (opcode & 0xFF) * 4;
    const u32 word = mapReadWord(address);
    const u32 rotate = (address & 3) * 8;
    reg[(opcode >> 8) & 7] = rotate == 0 ? word : (word >> rotate) | (word << (32 - rotate));
    loadCost(address, dataAccessCost(address, memoryWait32));
}

void thumbA0(u32 opcode) {
    reg[(opcode >> 8) & 7] = (reg[15] & ~3u) + (opcode & 0xFF) * 4;
    clockTicks = 1 + fetchCostN16(armNextPC);
}
void thumbA8(u32 opcode) {
    reg[(opcode >> 8) & 7] = reg[13] + (opcode & 0xFF) * 4;
    clockTicks = 1 + fetchCostN16(armNextPC);
}
void thumbB0(u32 opcode) {
    const u32 offset = (opcode & 0x7F) * 4;
    reg[13] = (opcode & 0x80) ? reg[13] - offset : reg[13] + offset;
    clockTicks = 1 + fetchCostS16(armNextPC);
}

void thumbB4(u32 opcode) {
    push<false>(opcode);
}
void thumbB5(u32 opcode) {
    push<true>(opcode);
}
void thumbBC(u32 opcode) {
    pop<false>(opcode);
}
void thumbBD(u32 opcode) {
    pop<true>(opcode);
}
void thumbC0(u32 opcode) {
    storeMultipleIA(opcode);
}
void thumbC8(u32 opcode) {
    loadMultipleIA(opcode);
}

} // namespace thumbcore
