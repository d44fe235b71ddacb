// One-instruction CPU fixture: memories behind a small map, start-up wait tables, a chosen register state,
// and a single interpreter step whose cycles are read from the time base.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>
#include <gtest/gtest.h>
#include "core/core_options.h"
#include "core/gba/arm/arm_internal.h"
#include "core/gba/bus.h"
#include "core/gba/gba.h"
#include "core/gba/machine_power_on.h"

namespace cpu_test {

inline constexpr u8 kStartWait[16] = {0, 0, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0};
inline constexpr u8 kStartWaitSeq[16] = {0, 0, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0};
inline constexpr u8 kStartWait32[16] = {0, 0, 5, 0, 0, 1, 1, 0, 7, 7, 9, 9, 13, 13, 4, 0};
inline constexpr u8 kStartWaitSeq32[16] = {0, 0, 5, 0, 0, 1, 1, 0, 5, 5, 9, 9, 17, 17, 4, 0};

inline constexpr u32 kIwram = 0x03000000;
inline constexpr u32 kEwram = 0x02000000;
inline constexpr u32 kRom = 0x08000000;

// Backing store for the memories the fixture maps; allocated once per test binary.
struct Memories {
    std::vector<u8> bios = std::vector<u8>(0x4000);
    std::vector<u8> workRAM = std::vector<u8>(0x40000);
    std::vector<u8> internalRAM = std::vector<u8>(0x8000);
    std::vector<u8> ioMem = std::vector<u8>(0x400);
    std::vector<u8> paletteRAM = std::vector<u8>(0x400);
    std::vector<u8> vram = std::vector<u8>(0x20000);
    std::vector<u8> oam = std::vector<u8>(0x400);
    std::vector<u8> rom = std::vector<u8>(0x2000000);
};
inline Memories &memories() {
    static Memories m;
    return m;
}

// Powers the machine on, then maps zeroed memories for regions 0 and 2-D and sets the start-up wait tables
// and System mode in ARM state with IRQs enabled; registers, flags, prefetch and time start at 0.
inline void resetMachine() {
    gbatest::powerOnMachine();
    Memories &m = memories();
    for (auto *v : {&m.bios, &m.workRAM, &m.internalRAM, &m.ioMem, &m.paletteRAM, &m.vram, &m.oam})
        std::fill(v->begin(), v->end(), 0);
    std::memset(m.rom.data(), 0, 0x10000); // tests only touch the start of the cartridge
    g_bios = m.bios.data();
    g_workRAM = m.workRAM.data();
    g_internalRAM = m.internalRAM.data();
    g_ioMem = m.ioMem.data();
    g_paletteRAM = m.paletteRAM.data();
    g_vram = m.vram.data();
    g_oam = m.oam.data();
    g_rom = m.rom.data();
    romSize = 0x2000000;
    map[0x00] = {g_bios, 0x3FFF};
    map[0x02] = {g_workRAM, 0x3FFFF};
    map[0x03] = {g_internalRAM, 0x7FFF};
    map[0x04] = {g_ioMem, 0x3FF};
    map[0x05] = {g_paletteRAM, 0x3FF};
    map[0x06] = {g_vram, 0x1FFFF};
    map[0x07] = {g_oam, 0x3FF};
    for (int r = 0x08; r <= 0x0D; ++r)
        map[r] = {g_rom, 0x1FFFFFF};

    std::memcpy(memoryWait, kStartWait, 16);
    std::memcpy(memoryWaitSeq, kStartWaitSeq, 16);
    std::memcpy(memoryWait32, kStartWait32, 16);
    std::memcpy(memoryWaitSeq32, kStartWaitSeq32, 16);
    armState = 1;
    armIrqEnable = 1;
    armMode = 0x1F;
    reg[16] = 0x1F;
    debugger = 0;
    mastercode = 0;
}

// Points the machine's memories away from the fixture's buffers again (power-on), so a later test that
// frees or replaces them never sees the fixture's storage.
inline void detachMachine() {
    gbatest::powerOnMachine();
}

// Base of the CPU test suites: a reset machine for every test, detached afterwards.
class CpuTest : public ::testing::Test {
  protected:
    void SetUp() override { resetMachine(); }
    void TearDown() override { detachMachine(); }
};

inline void poke32(u32 address, u32 value) {
    const MapEntry &e = map[address >> 24];
    u8 *p = e.base + (address & e.addressMask & ~3u);
    for (int i = 0; i < 4; ++i)
        p[i] = u8(value >> (8 * i));
}
inline void poke16(u32 address, u16 value) {
    const MapEntry &e = map[address >> 24];
    u8 *p = e.base + (address & e.addressMask & ~1u);
    p[0] = u8(value);
    p[1] = u8(value >> 8);
}
inline void poke8(u32 address, u8 value) {
    const MapEntry &e = map[address >> 24];
    e.base[address & e.addressMask] = value;
}
inline u32 peek32(u32 address) {
    return mapReadWord(address);
}
inline u32 peek16(u32 address) {
    return mapReadHalf(address);
}

// Writes consecutive ARM opcodes from address.
inline void placeArm(u32 address, std::initializer_list<u32> opcodes) {
    for (u32 op : opcodes) {
        poke32(address, op);
        address += 4;
    }
}

// Points the ARM pipeline at address as the loop leaves it between steps.
inline void startArmAt(u32 address) {
    armState = 1;
    armNextPC = address;
    reg[15] = address + 4;
    cpuPrefetch[0] = mapReadWord(address);
    cpuPrefetch[1] = mapReadWord(address + 4);
}

// Runs exactly one ARM instruction and returns its cycles.
inline int32_t stepArm() {
    const int32_t before = cpuTotalTicks;
    cpuNextEvent = cpuTotalTicks; // the loop stops after the first step
    armExecute();
    return cpuTotalTicks - before;
}

// Places one opcode at address, points the pipeline there, runs it, returns its cycles.
inline int32_t runArm(u32 address, u32 opcode) {
    placeArm(address, {opcode});
    startArmAt(address);
    return stepArm();
}

// Thumb counterparts: halfword opcodes, R15 = armNextPC + 2 between steps.
inline void placeThumb(u32 address, std::initializer_list<u16> opcodes) {
    for (u16 op : opcodes) {
        poke16(address, op);
        address += 2;
    }
}
inline void startThumbAt(u32 address) {
    armState = 0;
    armNextPC = address;
    reg[15] = address + 2;
    cpuPrefetch[0] = mapReadHalf(address);
    cpuPrefetch[1] = mapReadHalf(address + 2);
}
inline int32_t stepThumb() {
    const int32_t before = cpuTotalTicks;
    cpuNextEvent = cpuTotalTicks;
    thumbExecute();
    return cpuTotalTicks - before;
}

inline u32 flagsNZCV() {
    return (u32(N_FLAG) << 3) | (u32(Z_FLAG) << 2) | (u32(C_FLAG) << 1) | V_FLAG;
}
inline void setFlagsNZCV(u32 nzcv) {
    N_FLAG = (nzcv >> 3) & 1;
    Z_FLAG = (nzcv >> 2) & 1;
    C_FLAG = (nzcv >> 1) & 1;
    V_FLAG = nzcv & 1;
}

} // namespace cpu_test
