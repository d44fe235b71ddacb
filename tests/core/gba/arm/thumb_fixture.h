// One-instruction helpers for Thumb code on top of the CPU fixture, and the opcode builders of the ARM block
// transfer and branch tests.
#pragma once
#include <initializer_list>
#include "cpu_fixture.h"

namespace cpu_test {

// resetMachine plus the set-bit table that the machine's start-up builds and the block transfers count with.
inline void resetCpu() {
    resetMachine();
    for (u32 i = 0; i < 256; ++i) cpuBitsSet[i] = u8(__builtin_popcount(i));
}

// Writes consecutive Thumb opcodes from address.
inline void placeThumb(u32 address, std::initializer_list<u16> opcodes) {
    for (u16 op : opcodes) {
        poke16(address, op);
        address += 2;
    }
}

// Points the Thumb pipeline at address as the loop leaves it between steps.
inline void startThumbAt(u32 address) {
    armState = 0;
    reg[16] |= 0x20;
    armNextPC = address;
    reg[15] = address + 2;
    cpuPrefetch[0] = mapReadHalf(address);
    cpuPrefetch[1] = mapReadHalf(address + 2);
}

// Runs exactly one Thumb instruction and returns its cycles.
inline int32_t stepThumb() {
    const int32_t before = cpuTotalTicks;
    cpuNextEvent = cpuTotalTicks;
    thumbExecute();
    return cpuTotalTicks - before;
}

inline int32_t runThumb(u32 address, u16 opcode) {
    placeThumb(address, {opcode});
    startThumbAt(address);
    return stepThumb();
}

// ARM block transfer: row = 0x80 + 16·P + 8·U + 4·S + 2·W + L.
inline u32 armBlockOp(u32 row, u32 rn, u32 list) { return 0xE0000000u | (row << 20) | (rn << 16) | list; }

// ARM B/BL from one address to another.
inline u32 armBranchOp(u32 from, u32 to, bool link) {
    return (link ? 0xEB000000u : 0xEA000000u) | (((to - (from + 8)) >> 2) & 0x00FFFFFFu);
}

} // namespace cpu_test
