// ARM rows 0x80-0xFF: load and store multiple in every addressing form, with the user bank and the CPSR
// restore of the S bit; branch, branch with link, software interrupt and the coprocessor slots.
#include "core/gba/arm/arm_rows_80_ff.h"
#include "core/gba/arm/block_transfer.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bus.h"

using armcore::clockTicks;

namespace {

// =============================================================================================
// Block transfers
// =============================================================================================
// Row bits of a block transfer: 0x80 + 16·P + 8·U + 4·S + 2·W + L.
constexpr bool rowPre(unsigned row) {
    return row & 0x10;
}
constexpr bool rowUp(unsigned row) {
    return row & 0x08;
}
constexpr bool rowUserBank(unsigned row) {
    return row & 0x04;
}
constexpr bool rowWriteback(unsigned row) {
    return row & 0x02;
}

// The lowest-numbered register always takes the lowest address, so a descending transfer is an ascending
// one that starts 4n lower.
template <unsigned Row> constexpr u32 blockStart(u32 base, u32 n) {
    if constexpr (rowUp(Row))
        return rowPre(Row) ? base + 4 : base;
    else
        return rowPre(Row) ? base - 4 * n : base - 4 * n + 4;
}
template <unsigned Row> constexpr u32 blockWriteback(u32 base, u32 n) {
    return rowUp(Row) ? base + 4 * n : base - 4 * n;
}

// An empty register list is not a no-op on the ARM7TDMI: the sequencer transfers R15 alone, but sizes the
// block as if all sixteen registers were listed, so the address starts and the base moves as for 16 words.
inline u32 blockEffectiveList(u32 opcode) {
    const u32 list = opcode & 0xFFFF;
    return list ? list : 0x8000u;
}
inline u32 blockSpan(u32 opcode, u32 n) {
    return (opcode & 0xFFFF) ? n : 16;
}

// Whether the game-pak prefetcher keeps fetching during the transfer's final internal cycles: only when the
// data never touched the cartridge bus (the first word lies in work RAM or above, the last one below the
// cartridge) and the code runs from the cartridge with the prefetcher on.
inline bool blockIdleFillApplies(u32 n, u32 start) {
    if (n == 0) return false;
    const u32 last = start + 4 * (n - 1);
    return (start & 0x0E000000u) && !(last & 0x08000000u) && idlePrefetchApplies();
}

// End of an ARM block transfer: i internal cycles after the words, then the non-sequential fetch of the next
// instruction, whose cycles the idle fill may hide.
inline void blockFinish(int32_t wordTicks, int32_t internal, bool idleFill) {
    const int32_t t = wordTicks + internal;
    const int32_t fetch = fetchCostN32(armNextPC);
    clockTicks = idleFill ? idlePrefetchFill(t, armIdleThreshold()) : t + fetch;
}

// The entry that holds register k as the User bank sees it, while the processor is in the mode that the two
// flags describe (decided once per instruction: nothing in a store or in a load without R15 changes the
// mode).
inline u32 &userBankEntry(u32 k, bool fiqBank, bool userR13R14Banked) {
    if (k >= 8 && k <= 12 && fiqBank) return reg[k + 29];
    if (k >= 13 && k <= 14 && userR13R14Banked) return reg[k + 13];
    return reg[k];
}

template <unsigned Row> void storeMultiple(u32 opcode) {
    dataAccessBegin();
    const u32 list = blockEffectiveList(opcode);
    const u32 rn = (opcode >> 16) & 15;
    const u32 n = blockRegisterCount(list);
    const u32 span = blockSpan(opcode, n);
    const u32 base = reg[rn];
    const u32 start = blockAlignStart(base, blockStart<Row>(base, span));
    const u32 newBase = blockWriteback<Row>(base, span);
    const bool fiqBank = rowUserBank(Row) && armMode == 0x11;
    const bool r13Banked = rowUserBank(Row) && armMode != 0x10 && armMode != 0x1F;

    BlockWalk walk{start};
    for (u32 k = 0; k < 15; ++k) {
        if (!(list & (1u << k))) continue;
        CPUWriteMemory(walk.address, userBankEntry(k, fiqBank, r13Banked));
        // The base register changes as soon as the first word is out, so a base listed after the lowest
        // register is stored with its new value.
        if constexpr (rowWriteback(Row)) reg[rn] = newBase;
        walk.chargeWord(false);
    }
    if (list & 0x8000) {
        CPUWriteMemory(walk.address, reg[15] + 4); // the PC is read one stage later than the other registers
        if constexpr (rowWriteback(Row)) reg[rn] = newBase;
        walk.chargeWord(false);
    }
    blockFinish(walk.ticks, 1, blockIdleFillApplies(n, start));
}

template <unsigned Row> void loadMultiple(u32 opcode) {
    dataAccessBegin();
    const u32 list = blockEffectiveList(opcode);
    const u32 rn = (opcode >> 16) & 15;
    const u32 n = blockRegisterCount(list);
    const u32 span = blockSpan(opcode, n);
    const u32 base = reg[rn];
    const u32 start = blockAlignStart(base, blockStart<Row>(base, span));
    const bool loadsPC = list & 0x8000;
    const bool writeback = rowWriteback(Row) && !(list & (1u << rn));

    // Without the S bit, or with R15 listed (the exception return), the registers are the current mode's.
    const bool userBank = rowUserBank(Row) && !loadsPC;
    const bool fiqBank = userBank && armMode == 0x11;
    const bool r13Banked = userBank && armMode != 0x10 && armMode != 0x1F;

    BlockWalk walk{start};
    for (u32 k = 0; k < 15; ++k) {
        if (!(list & (1u << k))) continue;
        userBankEntry(k, fiqBank, r13Banked) = CPUReadMemory(walk.address);
        walk.chargeWord(true);
    }

    if (!loadsPC) {
        if (rowUserBank(Row) && writeback) reg[rn] = blockWriteback<Row>(base, span);
        blockFinish(walk.ticks, 2, blockIdleFillApplies(n, start));
        if (!rowUserBank(Row) && writeback) reg[rn] = blockWriteback<Row>(base, span);
        return;
    }

    const u32 pc = CPUReadMemory(walk.address);
    walk.chargeWord(false);
    if constexpr (rowUserBank(Row)) {
        // Exception return: the base is advanced in the registers of the mode that executes the instruction,
        // then the mode switch banks it away and restores the CPSR, which may select Thumb state.
        reg[15] = pc;
        if (writeback) reg[rn] = blockWriteback<Row>(base, span);
        CPUSwitchMode(int(reg[17] & 0x1F), false);
        refillPipeline(reg[15]);
    } else {
        refillPipeline(pc); // stays in ARM state whatever bit 0 of the word says
    }
    // One sequential fetch at the new PC (32-bit rules even into Thumb code), then the usual closing
    // non-sequential fetch falls on the new PC as well.
    walk.ticks += fetchCostS32(armNextPC) + 1;
    blockFinish(walk.ticks, 2, false);
    if (!rowUserBank(Row) && writeback) reg[rn] = blockWriteback<Row>(base, span);
}

template <unsigned Row> void blockTransfer(u32 opcode) {
    if constexpr (Row & 1)
        loadMultiple<Row>(opcode);
    else
        storeMultiple<Row>(opcode);
}

// =============================================================================================
// Branches
// =============================================================================================
template <bool Link> void branch(u32 opcode) {
    if constexpr (Link) reg[14] = reg[15] - 4;
    u32 offset = (opcode & 0x00FFFFFFu) << 2;
    if (opcode & 0x00800000u) offset |= 0xFC000000u;
    armRefillPipeline(reg[15] + offset);
    clockTicks = armBranchRefillCost();
}

} // namespace

namespace armcore {

#define TOVRIK_ARM_BLOCK_ROW_DEF(R)                                                                          \
    void arm##R##0(u32 opcode) {                                                                             \
        blockTransfer<0x##R>(opcode);                                                                        \
    }

// clang-format off
TOVRIK_ARM_BLOCK_ROW_DEF(80) TOVRIK_ARM_BLOCK_ROW_DEF(81) TOVRIK_ARM_BLOCK_ROW_DEF(82) TOVRIK_ARM_BLOCK_ROW_DEF(83)
TOVRIK_ARM_BLOCK_ROW_DEF(84) TOVRIK_ARM_BLOCK_ROW_DEF(85) TOVRIK_ARM_BLOCK_ROW_DEF(86) TOVRIK_ARM_BLOCK_ROW_DEF(87)
TOVRIK_ARM_BLOCK_ROW_DEF(88) TOVRIK_ARM_BLOCK_ROW_DEF(89) TOVRIK_ARM_BLOCK_ROW_DEF(8A) TOVRIK_ARM_BLOCK_ROW_DEF(8B)
TOVRIK_ARM_BLOCK_ROW_DEF(8C) TOVRIK_ARM_BLOCK_ROW_DEF(8D) TOVRIK_ARM_BLOCK_ROW_DEF(8E) TOVRIK_ARM_BLOCK_ROW_DEF(8F)
TOVRIK_ARM_BLOCK_ROW_DEF(90) TOVRIK_ARM_BLOCK_ROW_DEF(91) TOVRIK_ARM_BLOCK_ROW_DEF(92) TOVRIK_ARM_BLOCK_ROW_DEF(93)
TOVRIK_ARM_BLOCK_ROW_DEF(94) TOVRIK_ARM_BLOCK_ROW_DEF(95) TOVRIK_ARM_BLOCK_ROW_DEF(96) TOVRIK_ARM_BLOCK_ROW_DEF(97)
TOVRIK_ARM_BLOCK_ROW_DEF(98) TOVRIK_ARM_BLOCK_ROW_DEF(99) TOVRIK_ARM_BLOCK_ROW_DEF(9A) TOVRIK_ARM_BLOCK_ROW_DEF(9B)
TOVRIK_ARM_BLOCK_ROW_DEF(9C) TOVRIK_ARM_BLOCK_ROW_DEF(9D) TOVRIK_ARM_BLOCK_ROW_DEF(9E) TOVRIK_ARM_BLOCK_ROW_DEF(9F)
// clang-format on

#undef TOVRIK_ARM_BLOCK_ROW_DEF

void armA00(u32 opcode) {
    branch<false>(opcode);
}
void armB00(u32 opcode) {
    branch<true>(opcode);
}

// The prefetch queue is dropped before the dispatcher runs; an emulated BIOS call owes its own cycles through
// SWITicks, and entering the exception vector costs nothing here.
void armF00(u32 opcode) {
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    clockTicks = 3;
    CPUSoftwareInterrupt(int(opcode & 0x00FFFFFFu));
}

// With no coprocessor attached, every coprocessor encoding traps as undefined, except the unconditional CDP
// with first opcode 8 to coprocessor-register fields 0-3, which is let through as a no-op.
void armE80(u32 opcode) {
    if ((opcode & 0xFFFC0000u) != 0xEE800000u) CPUUndefinedException();
}

} // namespace armcore
