// Thumb control flow: branch-exchange, conditional and unconditional branches, the two halves of the long
// branch with link, the software interrupt and the empty slot 0xE800.
#include "core/gba/arm/thumb_internal.h"
#include "core/gba/bios/bios.h"

using thumbcore::clockTicks;

namespace {

inline void branchTo(u32 target) {
    refillPipeline(target);
    clockTicks = branchRefillCost();
}

// The fall-through fetch is paid whether or not the branch is taken; a taken branch then pays one sequential
// and one non-sequential fetch at the target.
template <unsigned Cond> void conditionalBranch(u32 opcode) {
    const int32_t s0 = fetchCostS16(armNextPC);
    clockTicks = s0 + 1;
    if (!armConditionPasses(Cond)) return;
    u32 offset = (opcode & 0xFF) << 1;
    if (opcode & 0x80) offset |= 0xFFFFFE00u;
    refillPipeline(reg[15] + offset);
    const int32_t s1 = fetchCostS16(armNextPC);
    const int32_t n1 = fetchCostN16(armNextPC);
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    clockTicks = s0 + s1 + n1 + 3;
}

// First half of BL: R14 = PC + the upper 11 bits of the offset; the table gives each sign its own handler.
template <bool Negative> void longBranchFirst(u32 opcode) {
    u32 offset = (opcode & 0x7FF) << 12;
    if constexpr (Negative) offset |= 0xFF800000u;
    reg[14] = reg[15] + offset;
    clockTicks = 1 + fetchCostS16(armNextPC);
}

} // namespace

namespace thumbcore {

// BX: bit 0 of the target picks the state; an ARM target is word-aligned.
void thumb47(u32 opcode) {
    const u32 value = reg[(opcode >> 3) & 15];
    armState = (value & 1) ? 0 : 1;
    interpreterRecheck = 1;
    refillPipeline(value);
    clockTicks = thumbExchangeRefillCost();
    busPrefetchCount = 0; // the fetches at the target leave nothing queued behind the exchange
}

void thumbD0(u32 opcode) {
    conditionalBranch<0x0>(opcode);
}
void thumbD1(u32 opcode) {
    conditionalBranch<0x1>(opcode);
}
void thumbD2(u32 opcode) {
    conditionalBranch<0x2>(opcode);
}
void thumbD3(u32 opcode) {
    conditionalBranch<0x3>(opcode);
}
void thumbD4(u32 opcode) {
    conditionalBranch<0x4>(opcode);
}
void thumbD5(u32 opcode) {
    conditionalBranch<0x5>(opcode);
}
void thumbD6(u32 opcode) {
    conditionalBranch<0x6>(opcode);
}
void thumbD7(u32 opcode) {
    conditionalBranch<0x7>(opcode);
}
void thumbD8(u32 opcode) {
    conditionalBranch<0x8>(opcode);
}
void thumbD9(u32 opcode) {
    conditionalBranch<0x9>(opcode);
}
void thumbDA(u32 opcode) {
    conditionalBranch<0xA>(opcode);
}
void thumbDB(u32 opcode) {
    conditionalBranch<0xB>(opcode);
}
void thumbDC(u32 opcode) {
    conditionalBranch<0xC>(opcode);
}
void thumbDD(u32 opcode) {
    conditionalBranch<0xD>(opcode);
}

// The prefetch queue is dropped before the dispatcher runs; an emulated BIOS call owes its own cycles through
// SWITicks, and entering the exception vector costs nothing here.
void thumbDF(u32 opcode) {
    busPrefetchCount = 0;
    busPrefetchFrac = 0;
    clockTicks = 3;
    CPUSoftwareInterrupt(int(opcode & 0xFF));
}

void thumbE0(u32 opcode) {
    u32 offset = (opcode & 0x7FF) << 1;
    if (opcode & 0x400) offset |= 0xFFFFF000u;
    branchTo(reg[15] + offset);
}

void thumbE8(u32) {}

void thumbF0(u32 opcode) {
    longBranchFirst<false>(opcode);
}
void thumbF4(u32 opcode) {
    longBranchFirst<true>(opcode);
}

// Second half of BL: the halves share nothing but R14, so a lone second half branches from whatever R14
// holds.
void thumbF8(u32 opcode) {
    const u32 target = (reg[14] + ((opcode & 0x7FF) << 1)) & ~1u;
    reg[14] = (reg[15] - 2) | 1;
    branchTo(target);
}

} // namespace thumbcore
