// Test suites of the block transfers, branches and the Thumb interpreter: the CPU fixture with the set-bit
// table filled, a one-call Thumb step, and opcode builders for the ARM block transfers and branches.
#pragma once
#include "cpu_fixture.h"

namespace cpu_test {

// resetMachine plus the set-bit table that the machine's start-up builds and the block transfers count with.
inline void resetCpu() {
    resetMachine();
    for (u32 i = 0; i < 256; ++i)
        cpuBitsSet[i] = u8(__builtin_popcount(i));
}

// Places one Thumb opcode at address, points the pipeline there, runs it, returns its cycles.
inline int32_t runThumb(u32 address, u16 opcode) {
    placeThumb(address, {opcode});
    startThumbAt(address);
    return stepThumb();
}

// ARM block transfer: row = 0x80 + 16·P + 8·U + 4·S + 2·W + L.
inline u32 armBlockOp(u32 row, u32 rn, u32 list) {
    return 0xE0000000u | (row << 20) | (rn << 16) | list;
}

// ARM B/BL from one address to another.
inline u32 armBranchOp(u32 from, u32 to, bool link) {
    return (link ? 0xEB000000u : 0xEA000000u) | (((to - (from + 8)) >> 2) & 0x00FFFFFFu);
}

} // namespace cpu_test

class ArmBlock : public cpu_test::CpuTest {
  protected:
    void SetUp() override { cpu_test::resetCpu(); }
};

class Thumb : public cpu_test::CpuTest {
  protected:
    void SetUp() override { cpu_test::resetCpu(); }
};
