// Internals shared by the Game Boy CPU files: cycle and flag tables, the instruction being run, timed bus
// accesses, register access by encoding, the opcode families and the sprite-memory corruption patterns.
#pragma once
#include <array>
#include <cstdint>
#include "core/gb/cpu/cpu.h"
#include "core/gb/cpu/cpu_deps.h"
#include "core/insn_table.h"

#pragma GCC visibility push(hidden)

// =============================================================================================
// Cycle and flag tables
// =============================================================================================
// Base ticks of each opcode; conditional branches at their not-taken count (a taken one adds its extras),
// 0xCB replaced by gbCyclesCB. The undefined opcodes take 1 tick each time they run, 0xFC included: with
// nothing to hand a breakpoint to, it locks the CPU like the others instead of stopping time.
// clang-format off
inline constexpr std::array<int32_t, 256> gbCycles = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 3, 2, 2, 1, 1, 2, 1, 5, 2, 2, 2, 1, 1, 2, 1, // 0
    1, 3, 2, 2, 1, 1, 2, 1, 3, 2, 2, 2, 1, 1, 2, 1, // 1
    2, 3, 2, 2, 1, 1, 2, 1, 2, 2, 2, 2, 1, 1, 2, 1, // 2
    2, 3, 2, 2, 3, 3, 3, 1, 2, 2, 2, 2, 1, 1, 2, 1, // 3
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 4
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 5
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 6
    2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, // 7
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 8
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 9
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // A
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // B
    2, 3, 3, 4, 3, 4, 2, 4, 2, 4, 3, 2, 3, 6, 2, 4, // C
    2, 3, 3, 1, 3, 4, 2, 4, 2, 4, 3, 1, 3, 1, 2, 4, // D
    3, 3, 2, 1, 1, 4, 2, 4, 4, 1, 4, 1, 1, 1, 2, 4, // E
    3, 3, 2, 1, 1, 4, 2, 4, 3, 2, 4, 1, 1, 1, 2, 4, // F
};
// clang-format on

// Ticks of each 0xCB-prefixed opcode, prefix included: a register operand takes 2, (HL) 4 (read, then write
// back), except BIT b,(HL), which only reads and takes 3.
inline constexpr std::array<int32_t, 256> gbCyclesCB = [] {
    std::array<int32_t, 256> t{};
    for (unsigned op = 0; op < 256; ++op)
        t[op] = (op & 7) != 6 ? 2 : ((op >> 6) == 1 ? 3 : 4);
    return t;
}();
static_assert(gbCyclesCB[0x46] == 3 && gbCyclesCB[0x7E] == 3 && gbCyclesCB[0x86] == 4 &&
              gbCyclesCB[0x06] == 4);

// What the fetch hands the event loop for each opcode: base ticks, and whether the byte at HL is read one
// tick before the end (INC (HL), DEC (HL); after 0xCB every (HL) operation but BIT).
inline constexpr std::array<gbFetchResult, 256> gbFetchInfo = [] {
    std::array<gbFetchResult, 256> t{};
    for (unsigned op = 0; op < 256; ++op)
        t[op] = {gbCycles[op], op == 0x34 || op == 0x35};
    return t;
}();
inline constexpr std::array<gbFetchResult, 256> gbFetchInfoCB = [] {
    std::array<gbFetchResult, 256> t{};
    for (unsigned op = 0; op < 256; ++op)
        t[op] = {gbCyclesCB[op], (op & 7) == 6 && (op >> 6) != 1};
    return t;
}();
static_assert(gbFetchInfo[0x34].readModifyWrite && !gbFetchInfo[0x36].readModifyWrite);
static_assert(gbFetchInfoCB[0x06].readModifyWrite && !gbFetchInfoCB[0x46].readModifyWrite &&
              gbFetchInfoCB[0xFE].readModifyWrite && !gbFetchInfoCB[0x07].readModifyWrite);

// Z for a result byte.
inline constexpr std::array<u8, 256> ZeroTable = [] {
    std::array<u8, 256> t{};
    t[0] = GB_Z_FLAG;
    return t;
}();

// DAA: (A << 8) | F by A | C << 8 | H << 9 | N << 10, the decimal adjust of the last addition (N clear) or
// subtraction (N set).
inline constexpr std::array<u16, 2048> DAATable = [] {
    std::array<u16, 2048> t{};
    for (unsigned i = 0; i < 2048; ++i) {
        unsigned a = i & 0xFF;
        const bool carryIn = i & 0x100, half = i & 0x200, subtract = i & 0x400;
        bool carry = carryIn;
        if (!subtract) {
            if (carryIn || a > 0x99) {
                a += 0x60;
                carry = true;
            }
            if (half || (a & 0x0F) > 9) a += 0x06;
        } else {
            if (carryIn) a -= 0x60;
            if (half) a -= 0x06;
        }
        a &= 0xFF;
        const unsigned f = (a == 0 ? GB_Z_FLAG : 0) | (subtract ? GB_N_FLAG : 0) | (carry ? GB_C_FLAG : 0);
        t[i] = u16((a << 8) | f);
    }
    return t;
}();
static_assert(DAATable[0x03C] == 0x4200 && DAATable[0x60F] == 0x0940, "0x15+0x27 and 0x10-0x01");
static_assert(DAATable[0x09A] == 0x0090, "0x99+0x01 wraps to 00 with carry");

// =============================================================================================
// The instruction being run (written by the fetch, read by the pre-read and the execute step)
// =============================================================================================
extern u8 gbCpuOpcodeCB;  // the byte after 0xCB
extern u8 gbCpuOperandHL; // the byte the pre-read took from (HL)

// =============================================================================================
// Timed bus accesses
// =============================================================================================
// The instruction's effects are applied after all its ticks, so an access the hardware makes in an earlier
// machine cycle tells the bus how many ticks before the end it really falls (negative: after the end). Only
// the areas whose behaviour depends on the exact tick need it: OAM, the I/O page and high RAM, and any
// address while an OAM DMA holds the bus. A plain access (cpu_deps.h) answers the same at every tick.
inline bool gbAccessNeedsTime(u16 address) {
    return address >= 0xFE00 || gbOamDmaMayHoldBus();
}

// The full ways, out of line so that every opcode body keeps only the plain test.
template <int32_t Adj> [[gnu::noinline]] u8 gbCpuReadFull(u16 address) {
    if (gbReadIsPlain(address)) return gbReadPlainValue(address);
    if constexpr (Adj != 0) {
        if (gbAccessNeedsTime(address)) {
            gbMemAccessCycleAdj = Adj;
            const u8 value = gbReadMemory(address);
            gbMemAccessCycleAdj = 0;
            return value;
        }
    }
    return gbReadMemory(address);
}

template <int32_t Adj> [[gnu::noinline]] void gbCpuWriteFull(u16 address, u8 value) {
    if (gbWriteIsPlain(address)) return gbWritePlainValue(address, value);
    if constexpr (Adj != 0) {
        if (gbAccessNeedsTime(address)) {
            gbMemAccessCycleAdj = Adj;
            gbWriteMemory(address, value);
            gbMemAccessCycleAdj = 0;
            return;
        }
    }
    gbWriteMemory(address, value);
}

template <int32_t Adj> inline u8 gbCpuRead(u16 address) {
    if (gbReadIsPlainFast(address)) return gbReadPlainValue(address);
    // Untimed, the bus's own read is the full way: it serves the plain cases the flag missed itself.
    if constexpr (Adj == 0)
        return gbReadMemory(address);
    else
        return gbCpuReadFull<Adj>(address);
}

// A read of 0xFF00-0xFFFF (LDH): only high RAM can be plain.
inline u8 gbCpuReadHighPage(u16 address) {
    if (gbPlainBus && gbInHighRam(address)) return gbMemory[address];
    return gbReadMemory(address);
}

inline void gbCpuWriteHighPage(u16 address, u8 value) {
    if (gbPlainBus && gbInHighRam(address)) {
        gbMemory[address] = value;
        return;
    }
    gbCpuWriteFull<0>(address, value);
}

template <int32_t Adj> inline void gbCpuWrite(u16 address, u8 value) {
    if (gbWriteIsPlainFast(address)) return gbWritePlainValue(address, value);
    // Video RAM, OAM, registers, cartridge RAM and bank switches: untimed, straight to the bus.
    if constexpr (Adj == 0)
        if (!gbWritePageIsPlain(address)) return gbWriteMemory(address, value);
    gbCpuWriteFull<Adj>(address, value);
}

// Immediate operands at PC, advancing it.
template <int32_t Adj = 0> inline u8 gbCpuReadImm8() {
    const u32 pc = PC;
    PC = u16(pc + 1);
    // Code runs from the cartridge almost always.
    if (pc < 0x8000 && gbPlainBus) [[likely]]
        return gbCartBus = gbMemoryMap[pc >> 12][pc & 0xFFF];
    if constexpr (Adj == 0)
        return gbReadMemory(u16(pc));
    else
        return gbCpuReadFull<Adj>(u16(pc));
}
template <int32_t AdjLow, int32_t AdjHigh> inline u16 gbCpuReadImm16() {
    const u32 pc = PC;
    if (pc < 0x7FFF && gbPlainBus) [[likely]] {
        // Both bytes in the cartridge; they may lie on two pages.
        const u32 next = pc + 1;
        PC = u16(pc + 2);
        const u8 low = gbMemoryMap[pc >> 12][pc & 0xFFF];
        return u16(low | ((gbCartBus = gbMemoryMap[next >> 12][next & 0xFFF]) << 8));
    }
    const u8 low = gbCpuReadImm8<AdjLow>();
    return u16(low | (gbCpuReadImm8<AdjHigh>() << 8));
}

// Stack: a push writes the high byte first.
template <int32_t AdjHigh, int32_t AdjLow> inline void gbCpuPush(u16 value) {
    gbCpuWrite<AdjHigh>(--SP, u8(value >> 8));
    gbCpuWrite<AdjLow>(--SP, u8(value));
}
template <int32_t AdjLow, int32_t AdjHigh> inline u16 gbCpuPop() {
    const u8 low = gbCpuRead<AdjLow>(SP++);
    return u16(low | (gbCpuRead<AdjHigh>(SP++) << 8));
}

// =============================================================================================
// Registers by encoding: r 0-7 = B, C, D, E, H, L, (HL), A; rr 0-3 = BC, DE, HL, SP (AF for PUSH and POP)
// =============================================================================================
template <unsigned R> inline u8 &gbReg8() {
    static_assert(R < 8 && R != 6, "(HL) is a bus access, not a register");
    if constexpr (R == 0)
        return BC.H;
    else if constexpr (R == 1)
        return BC.L;
    else if constexpr (R == 2)
        return DE.H;
    else if constexpr (R == 3)
        return DE.L;
    else if constexpr (R == 4)
        return HL.H;
    else if constexpr (R == 5)
        return HL.L;
    else
        return AF.H;
}

template <unsigned P, bool WithAF = false> inline u16 gbPair() {
    if constexpr (P == 0)
        return BC.get();
    else if constexpr (P == 1)
        return DE.get();
    else if constexpr (P == 2)
        return HL.get();
    else if constexpr (WithAF)
        return AF.get();
    else
        return SP;
}

template <unsigned P, bool WithAF = false> inline void gbSetPair(u16 value) {
    if constexpr (P == 0)
        BC.set(value);
    else if constexpr (P == 1)
        DE.set(value);
    else if constexpr (P == 2)
        HL.set(value);
    else if constexpr (WithAF)
        AF.set(value & 0xFFF0); // F's low nibble does not exist
    else
        SP = value;
}

// Condition cc 0-3: NZ, Z, NC, C.
template <unsigned CC> inline bool gbCondition() {
    const u8 flag = CC < 2 ? GB_Z_FLAG : GB_C_FLAG;
    return bool(AF.L & flag) == bool(CC & 1);
}

// Rotation or shift y of the CB set (RLC, RRC, RL, RR, SLA, SRA, SWAP, SRL) of v; F takes Z and the bit
// shifted out.
template <unsigned Y> inline u8 gbShift(unsigned v) {
    const unsigned carryIn = (AF.L >> 4) & 1;
    unsigned result, carryOut;
    if constexpr (Y == 0)
        result = (v << 1) | (v >> 7), carryOut = v >> 7;
    else if constexpr (Y == 1)
        result = (v >> 1) | (v << 7), carryOut = v & 1;
    else if constexpr (Y == 2)
        result = (v << 1) | carryIn, carryOut = v >> 7;
    else if constexpr (Y == 3)
        result = (v >> 1) | (carryIn << 7), carryOut = v & 1;
    else if constexpr (Y == 4)
        result = v << 1, carryOut = v >> 7;
    else if constexpr (Y == 5)
        result = (v >> 1) | (v & 0x80), carryOut = v & 1;
    else if constexpr (Y == 6)
        result = (v >> 4) | (v << 4), carryOut = 0;
    else
        result = v >> 1, carryOut = v & 1;
    AF.L = u8(ZeroTable[result & 0xFF] | (carryOut << 4));
    return u8(result);
}

// =============================================================================================
// Opcode families: rows of {mask, value, family}; the slots no row fills are the undefined opcodes
// =============================================================================================
enum gbOpFamily : u8 {
    kGbLock,
    kGbNop,
    kGbLdPairImm,
    kGbLdIndirectA,
    kGbLdAIndirect,
    kGbLdHlStepA,
    kGbLdAHlStep,
    kGbIncPair,
    kGbDecPair,
    kGbIncR,
    kGbDecR,
    kGbLdRImm,
    kGbRotateA,
    kGbDaa,
    kGbCpl,
    kGbScf,
    kGbCcf,
    kGbLdA16Sp,
    kGbAddHl,
    kGbStop,
    kGbJr,
    kGbJrCc,
    kGbLdRR,
    kGbHalt,
    kGbAlu,
    kGbAluImm,
    kGbRetCc,
    kGbRet,
    kGbReti,
    kGbPop,
    kGbPush,
    kGbJpCc,
    kGbJp,
    kGbJpHl,
    kGbCallCc,
    kGbCall,
    kGbRst,
    kGbPrefixCB,
    kGbLdhA8A,
    kGbLdhAA8,
    kGbLdhCA,
    kGbLdhAC,
    kGbLdA16A,
    kGbLdAA16,
    kGbAddSp,
    kGbLdHlSp,
    kGbLdSpHl,
    kGbDi,
    kGbEi,
};

using gbOpRow = InsnRow<gbOpFamily>;
// clang-format off
inline constexpr gbOpRow gbOpRows[] = {
    {0xFF, 0x00, kGbNop},        {0xCF, 0x01, kGbLdPairImm},  {0xEF, 0x02, kGbLdIndirectA},
    {0xEF, 0x0A, kGbLdAIndirect}, {0xEF, 0x22, kGbLdHlStepA}, {0xEF, 0x2A, kGbLdAHlStep},
    {0xCF, 0x03, kGbIncPair},    {0xCF, 0x0B, kGbDecPair},    {0xC7, 0x04, kGbIncR},
    {0xC7, 0x05, kGbDecR},       {0xC7, 0x06, kGbLdRImm},     {0xE7, 0x07, kGbRotateA},
    {0xFF, 0x27, kGbDaa},        {0xFF, 0x2F, kGbCpl},        {0xFF, 0x37, kGbScf},
    {0xFF, 0x3F, kGbCcf},        {0xFF, 0x08, kGbLdA16Sp},    {0xCF, 0x09, kGbAddHl},
    {0xFF, 0x10, kGbStop},       {0xFF, 0x18, kGbJr},         {0xE7, 0x20, kGbJrCc},
    // LD r,r' fills 0x40-0x7F around HALT, which sits where LD (HL),(HL) would be.
    {0xF0, 0x40, kGbLdRR},       {0xF0, 0x50, kGbLdRR},       {0xF0, 0x60, kGbLdRR},
    {0xFC, 0x70, kGbLdRR},       {0xFE, 0x74, kGbLdRR},       {0xFF, 0x77, kGbLdRR},
    {0xF8, 0x78, kGbLdRR},       {0xFF, 0x76, kGbHalt},       {0xC0, 0x80, kGbAlu},
    {0xE7, 0xC0, kGbRetCc},      {0xFF, 0xC9, kGbRet},        {0xFF, 0xD9, kGbReti},
    {0xCF, 0xC1, kGbPop},        {0xCF, 0xC5, kGbPush},       {0xE7, 0xC2, kGbJpCc},
    {0xFF, 0xC3, kGbJp},         {0xFF, 0xE9, kGbJpHl},       {0xE7, 0xC4, kGbCallCc},
    {0xFF, 0xCD, kGbCall},       {0xC7, 0xC6, kGbAluImm},     {0xC7, 0xC7, kGbRst},
    {0xFF, 0xCB, kGbPrefixCB},   {0xFF, 0xE0, kGbLdhA8A},     {0xFF, 0xF0, kGbLdhAA8},
    {0xFF, 0xE2, kGbLdhCA},      {0xFF, 0xF2, kGbLdhAC},      {0xFF, 0xEA, kGbLdA16A},
    {0xFF, 0xFA, kGbLdAA16},     {0xFF, 0xE8, kGbAddSp},      {0xFF, 0xF8, kGbLdHlSp},
    {0xFF, 0xF9, kGbLdSpHl},     {0xFF, 0xF3, kGbDi},         {0xFF, 0xFB, kGbEi},
};
// clang-format on

inline constexpr std::array gbOpRowLists{std::span<const gbOpRow>(gbOpRows)};
static_assert(insnRowsValid<256>(gbOpRowLists), "a Game Boy opcode row lies outside its mask or the table");
static_assert(insnTableFirstOverlap<256>(gbOpRowLists) == -1, "two Game Boy opcode rows fill the same slot");

inline constexpr std::array<gbOpFamily, 256> gbOpFamilies = buildInsnTable<256>(gbOpRowLists, kGbLock);

extern const std::array<gbOpHandler, 256> gbOpTableCB; // opcodes_cb.cpp

// =============================================================================================
// Sprite-memory corruption on DMG hardware (oam_corruption.cpp)
// =============================================================================================
// k is the number of machine cycles between the access and the end of the instruction.
void gbOamCorruptWrite(int k);
void gbOamCorruptRead(int k);
void gbOamCorruptIncrease(int k); // the increase pattern, followed by the read pattern
// Whether an instruction whose 16-bit register points into 0xFE00-0xFEFF corrupts sprite memory now.
inline bool gbOamCorruptionActive() {
    return (gbHardware & 1) && (register_LCDC & 0x80) && gbLcdMode == 2;
}

#pragma GCC visibility pop
