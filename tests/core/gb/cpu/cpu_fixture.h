// Game Boy CPU fixture: a 64 KB test memory behind a recording bus, and a small driver that runs instructions
// the way the event loop does (one tick, the rest, the pre-read, execute, then stalls and interrupt steps).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>
#include <gtest/gtest.h>
#include "core/gb/cpu/cpu.h"
#include "core/gb/cpu/cpu_deps.h"

namespace gbcpu_test {

// One bus access as the bus saw it: its time is gbCycleCounter minus the CPU's adjustment.
struct Access {
    u16 address;
    u8 value;
    bool write;
    int64_t time;
    bool operator==(const Access &) const = default;
};

// The recording test bus (cpu_bus_double.cpp). While active, gbReadMemory and gbWriteMemory act on gbMemory
// as plain memory, except IF and IE, which live in their latches as on the machine.
struct TestBus {
    bool active = false;
    std::vector<Access> accesses;
    int cheatWrites = 0; // gbCheatWrite calls
};
TestBus &testBus();

class GbCpuTest : public ::testing::Test {
  protected:
    std::vector<u8> memory = std::vector<u8>(0x10000);

    void SetUp() override;
    void TearDown() override;

    // Writes bytes into the test memory from address on.
    void place(u16 address, std::initializer_list<u8> bytes);
    void place(u16 address, const std::vector<u8> &bytes);
    u8 peek(u16 address) const { return memory[address]; }

    // Runs one instruction (or one tick while halted) and then the boundary: taken-branch extras, stalls and
    // interrupt steps until the boundary is quiet. Returns the ticks that passed.
    int64_t step();
    // A pass of the event loop, as far as the CPU sees it.
    void pass(int32_t ticks);
    int64_t start = 0; // gbCycleCounter when the last step began
};

} // namespace gbcpu_test
