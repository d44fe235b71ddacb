// Test harness for the emulated BIOS: a small machine of plain buffers behind `map`, a bus that reads
// and writes through it (rotating unaligned reads as the hardware does) and records every access, and
// spies for the processor, sound and message ports.
#pragma once
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"
#include "core/gba/bus.h"
#include "core/gba/gba.h"
#include "core/gba/machine_power_on.h"

namespace biostest {

// Register marks a call to the updateRegister port, which operator<< prints as "U".
enum class Op { Read, Write, Register };

// Equality compares all four fields, so a test can check a whole expected access list against the
// log with one EXPECT_EQ.
struct Access {
    Op op;
    int width;   // 8, 16, 32; 16 for register writes
    u32 address; // full bus address, or the I/O offset for register writes
    u32 value;
    bool operator==(const Access &o) const {
        return op == o.op && width == o.width && address == o.address && value == o.value;
    }
};

// Lets gtest print a mismatched Access, with the address and value in hex; a 32-bit write of 0x11
// to 0x03000040 prints as W32[3000040]=11.
inline std::ostream &operator<<(std::ostream &os, const Access &a) {
    const char *op = a.op == Op::Read ? "R" : a.op == Op::Write ? "W" : "U";
    return os << op << a.width << "[" << std::hex << a.address << "]=" << a.value << std::dec;
}

// These builders spell out expected entries; the logged address is the one the caller passed, even
// when the write goes to an aligned address.
inline Access W8(u32 a, u32 v) {
    return {Op::Write, 8, a, v};
}
inline Access W16(u32 a, u32 v) {
    return {Op::Write, 16, a, v};
}
inline Access W32(u32 a, u32 v) {
    return {Op::Write, 32, a, v};
}
// Register writes are recorded at width 16 and hold the I/O offset, not a bus address.
inline Access U(u32 offset, u32 v) {
    return {Op::Register, 16, offset, v};
}

// SetUp replaces this with a fresh Spy for each case, so the log, counters and fetch costs start
// empty or at their defaults.
struct Spy {
    std::vector<Access> log;
    std::vector<std::pair<int, bool>> modeSwitches;
    // fakeFetchS and fakeFetchN append to this, so a test can check the order in which the timing
    // rules are asked, and they return fetchS and fetchN as the cost.
    std::vector<char> fetchOrder; // 'S' and 'N' as the timing rules are asked
    int fetchS = 3, fetchN = 5;
    int printFlushes = 0, soundPauses = 0, soundResumes = 0;
    std::vector<std::pair<int, std::string>> messages;

    // Keeps memory writes and register updates in log order and drops only the reads.
    std::vector<Access> writes() const {
        std::vector<Access> out;
        for (const Access &a : log)
            if (a.op != Op::Read) out.push_back(a);
        return out;
    }
    size_t reads() const {
        size_t n = 0;
        for (const Access &a : log)
            n += a.op == Op::Read;
        return n;
    }
};

// SetUp points this at the fixture's spy and TearDown clears it; every fake port logs through it.
inline Spy *g_spy = nullptr;

// The top byte of the address selects the map entry and the mask folds mirrors onto one buffer:
// 0x03FFFFFC with mask 0x7FFF reaches IWRAM offset 0x7FFC.
inline u8 *hostByte(u32 address) {
    const MapEntry &e = map[address >> 24];
    return e.base + (address & e.addressMask);
}
// A shift of zero is handled apart because v << 32 is undefined for a 32-bit value.
inline u32 rotr(u32 v, unsigned s) {
    return s == 0 ? v : (v >> s) | (v << (32 - s));
}

// Rotates mapReadWord's result right by 8 bits per byte of misalignment, so address ...41 rotates
// by 8. The log holds the rotated value the caller sees.
inline u32 fakeRead32(u32 a) {
    const u32 v = rotr(mapReadWord(a), 8 * (a & 3));
    g_spy->log.push_back({Op::Read, 32, a, v});
    return v;
}
inline u32 fakeRead16(u32 a) {
    const u32 v = rotr(mapReadHalf(a), 8 * (a & 1));
    g_spy->log.push_back({Op::Read, 16, a, v});
    return v;
}
// Byte reads have nothing to rotate and go straight through hostByte.
inline u32 fakeRead8(u32 a) {
    const u32 v = *hostByte(a);
    g_spy->log.push_back({Op::Read, 8, a, v});
    return v;
}
// Stores little-endian at the address rounded down to a multiple of 4.
inline void fakeWrite32(u32 a, u32 v) {
    g_spy->log.push_back(W32(a, v));
    u8 *p = hostByte(a & ~3u);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}
inline void fakeWrite16(u32 a, u16 v) {
    g_spy->log.push_back(W16(a, v));
    u8 *p = hostByte(a & ~1u);
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
inline void fakeWrite8(u32 a, u8 v) {
    g_spy->log.push_back(W8(a, v));
    *hostByte(a) = v;
}
// Stores the halfword little-endian at the offset with bit 0 cleared and limited to 0x3FE, so an
// odd offset lands on its halfword.
inline void fakeUpdateRegister(u32 offset, u16 v) {
    g_spy->log.push_back(U(offset, v));
    g_ioMem[offset & 0x3FE] = static_cast<u8>(v);
    g_ioMem[(offset & 0x3FE) + 1] = static_cast<u8>(v >> 8);
}
// Only records the call and sets armMode; no registers are banked.
inline void fakeSwitchMode(int mode, bool save) {
    g_spy->modeSwitches.emplace_back(mode, save);
    armMode = mode;
}
inline int fakeFetchS(u32) {
    g_spy->fetchOrder.push_back('S');
    return g_spy->fetchS;
}
inline int fakeFetchN(u32) {
    g_spy->fetchOrder.push_back('N');
    return g_spy->fetchN;
}
inline void fakePrintFlush() {
    ++g_spy->printFlushes;
}
inline void fakeSoundPause() {
    ++g_spy->soundPauses;
}
inline void fakeSoundResume() {
    ++g_spy->soundResumes;
}
inline void fakeMessage(int id, const char *text) {
    g_spy->messages.emplace_back(id, text);
}

// SetUp installs this table as biosPorts, so the BIOS code's bus, register, mode, timing, sound
// and message calls all reach the fakes above.
inline const BiosPorts kFakePorts = {
    .read32 = fakeRead32,
    .read16 = fakeRead16,
    .read8 = fakeRead8,
    .write32 = fakeWrite32,
    .write16 = fakeWrite16,
    .write8 = fakeWrite8,
    .updateRegister = fakeUpdateRegister,
    .switchMode = fakeSwitchMode,
    .fetchCostS32 = fakeFetchS,
    .fetchCostN32 = fakeFetchN,
    .printFlush = fakePrintFlush,
    .soundPause = fakeSoundPause,
    .soundResume = fakeSoundResume,
    .message = fakeMessage,
};

// Small memories: the real sizes where the BIOS calls care (IWRAM top, VRAM clear size), a 64 KiB
// cartridge and backup area behind their mirrors.
struct Memories {
    u8 bios[0x4000], ewram[0x40000], iwram[0x8000], io[0x400], palette[0x400], vram[0x20000], oam[0x400];
    u8 rom[0x10000], backup[0x10000], unmapped[4];
};

class BiosTest : public ::testing::Test {
  protected:
    // Also called again inside table loops to start each case afresh.
    void SetUp() override {
        gbatest::powerOnMachine();
        spy = Spy{};
        mem_ = std::make_unique<Memories>();
        std::memset(mem_.get(), 0, sizeof(Memories));
        g_bios = mem_->bios;
        g_workRAM = mem_->ewram;
        g_internalRAM = mem_->iwram;
        g_ioMem = mem_->io;
        g_paletteRAM = mem_->palette;
        g_vram = mem_->vram;
        g_oam = mem_->oam;
        g_rom = mem_->rom;
        // Every region first points at the 4-byte unmapped block with mask 0, so any address in a
        // region not listed below reaches that block's first byte.
        for (MapEntry &e : map)
            e = {mem_->unmapped, 0};
        map[0x0] = {mem_->bios, 0x3FFF};
        map[0x2] = {mem_->ewram, 0x3FFFF};
        map[0x3] = {mem_->iwram, 0x7FFF};
        map[0x4] = {mem_->io, 0x3FF};
        map[0x5] = {mem_->palette, 0x3FF};
        map[0x6] = {mem_->vram, 0x1FFFF};
        map[0x7] = {mem_->oam, 0x3FF};
        // Regions 0x8 to 0xD all mirror the one 64 KiB ROM buffer.
        for (int r = 0x8; r <= 0xD; ++r)
            map[r] = {mem_->rom, 0xFFFF};
        map[0xE] = map[0xF] = {mem_->backup, 0xFFFF};

        g_spy = &spy;
        biosPorts = &kFakePorts;

        // Each case starts in ARM state and mode 0x1F with IRQs enabled, as if an SWI had run at
        // 0x03000100.
        armState = 1;
        armMode = 0x1F;
        armIrqEnable = 1;
        setCodeAt(0x03000104, true);
        cpuTotalTicks = 100;
        cpuNextEvent = 1000;
        cpuAbsCycleSet(5000);
        // The wait tables the machine sets up after reset (WAITCNT = 0).
        static constexpr u8 n16[16] = {0, 0, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0};
        // Indexed by region (address >> 24): a non-sequential 32-bit access costs 7 in region 8
        // and 5 in EWRAM, and a sequential 32-bit access costs 17 in region 12.
        static constexpr u8 s16[16] = {0, 0, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0};
        static constexpr u8 n32[16] = {0, 0, 5, 0, 0, 1, 1, 0, 7, 7, 9, 9, 13, 13, 4, 0};
        static constexpr u8 s32[16] = {0, 0, 5, 0, 0, 1, 1, 0, 5, 5, 9, 9, 17, 17, 4, 0};
        std::memcpy(memoryWait, n16, 16);
        std::memcpy(memoryWaitSeq, s16, 16);
        std::memcpy(memoryWait32, n32, 16);
        std::memcpy(memoryWaitSeq32, s32, 16);
    }

    void TearDown() override {
        g_spy = nullptr;
        gbatest::powerOnMachine();
    }

    // Places the CPU as the SWI handlers leave it: armNextPC after the SWI, R15 one fetch further.
    void setCodeAt(u32 next, bool arm) {
        // R15 is one instruction ahead of armNextPC, 4 in ARM and 2 in Thumb: next = 0x03000104 in
        // ARM gives R15 = 0x03000108.
        armState = arm ? 1 : 0;
        armNextPC = next;
        reg[15] = next + (arm ? 4 : 2);
    }

    // Direct memory access for set-up and checks; never logged.
    void poke8(u32 a, u8 v) { *hostByte(a) = v; }
    // Builds wider values little-endian one byte at a time through hostByte, so no alignment is
    // applied.
    void poke16(u32 a, u16 v) {
        poke8(a, static_cast<u8>(v));
        poke8(a + 1, static_cast<u8>(v >> 8));
    }
    void poke32(u32 a, u32 v) {
        poke16(a, static_cast<u16>(v));
        poke16(a + 2, static_cast<u16>(v >> 16));
    }
    void pokeBytes(u32 a, const std::vector<u8> &bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            poke8(a + static_cast<u32>(i), bytes[i]);
    }
    void fill(u32 a, size_t n, u8 v) {
        for (size_t i = 0; i < n; ++i)
            poke8(a + static_cast<u32>(i), v);
    }
    u8 peek8(u32 a) { return *hostByte(a); }
    u16 peek16(u32 a) { return static_cast<u16>(peek8(a) | (peek8(a + 1) << 8)); }
    u32 peek32(u32 a) { return peek16(a) | (u32(peek16(a + 2)) << 16); }
    std::vector<u8> peekBytes(u32 a, size_t n) {
        std::vector<u8> out(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = peek8(a + static_cast<u32>(i));
        return out;
    }

    // In ARM state the number is passed shifted left by 16 and in Thumb state as it is, so SWI
    // 0x0B in ARM passes 0xB0000.
    void swi(u32 number) { CPUSoftwareInterrupt(static_cast<int>(armState ? number << 16 : number)); }

    Spy spy;
    Memories &mem() { return *mem_; }

  private:
    // Holds just over 560 KiB of buffers; map and the g_ memory pointers point into it.
    std::unique_ptr<Memories> mem_;
};

} // namespace biostest
