// GBA bus accessors: CPU-visible reads and writes with their side effects; callers charge wait states.
#pragma once
#include <bit>
#include "core/gba/gba.h"
#include "core/gba/arm/arm.h"
#include "core/gba/cart/cart.h"
#include "core/gba/debug_port.h"
#include "core/gba/scheduler.h"

extern u32 biosProtected; // last BIOS word fetched by BIOS code; answered to reads from outside the BIOS
extern int64_t
    lastHblankPollCycle; // cycles since reset at the last DISPSTAT read (bus reads); DISPCNT writes read it

// Where the object tiles start in VRAM, by ((mode + 1) & 0xC) / 4: bitmap modes give the sprites
// only the upper 16 KiB. Object tiles take no byte writes.
extern const u32 objTilesAddress[3];
// Background fetch pattern of one 32-cycle slot group; a cycle is busy for the CPU when its mask
// shares a bit with bgFetchMask.
extern const u16 kVramFetchSlots[32];

// ---------------------------------------------------------------------------------------------
// Little-endian unit access on host buffers (byte assembly: no alignment or aliasing assumptions)
// ---------------------------------------------------------------------------------------------
inline u32 busLoad32(const u8 *p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline u32 busLoad16(const u8 *p) {
    return u32(p[0]) | (u32(p[1]) << 8);
}
inline void busStore32(u8 *p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}
inline void busStore16(u8 *p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

// Unaligned reads: words rotate right by the byte offset, odd halfwords rotate by 8 within 32 bits.
inline u32 busRotateWord(u32 v, u32 address) {
    return std::rotr(v, int((address & 3) * 8));
}
inline u32 busRotateHalf(u32 v, u32 address) {
    return (address & 1) ? ((v >> 8) | (v << 24)) : v;
}

// ---------------------------------------------------------------------------------------------
// Rare paths, kept out of line so the accessors stay small (bus_read.cpp, bus_write.cpp)
// ---------------------------------------------------------------------------------------------
u32 CPUReadOpenBus();
void chargeVramContentionScan(u32 offset, bool is32);
u32 busReadIoWord(u32 address); // rotated result
u32 busReadIoHalf(u32 address); // rotated result
u32 busReadIoByte(u32 address);
u32 busReadRomPattern(u32 address, int width); // ROM space past romSize: the halfword-index pattern
u32 busReadBackup(u32 address, int width);     // regions 0x0E/0x0F, already rotated where it applies
u32 busReadEeprom(u32 address, int width);     // region 0x0D
void busWriteIoWord(u32 address, u32 value);
void busWriteIoHalf(u32 address, u16 value);
void busWriteIoByte(u32 address, u8 value);
void busWriteRom32(u32 address, u32 value);
void busWriteRom16(u32 address, u16 value);
void busWriteBackup(u32 address, u8 value);

// Charges the CPU stall of a VRAM access colliding with the line's background fetches.
inline void chargeVramContention(u32 offset, bool is32) {
    if (bgFetchMask == 0) return;
    if (offset >= (dispcntMode(DISPCNT) > 2 ? 0x14000u : 0x10000u)) return; // object VRAM never stalls
    chargeVramContentionScan(offset, is32);
}

// VRAM offset for a read or write, or -1 for the bitmap-mode hole at 0x18000-0x1BFFF. The last
// 32 KiB of the region repeat the 32 KiB below them.
inline int32_t busVramOffset(u32 address) {
    if ((address & 0x1C000) == 0x18000 && dispcntMode(DISPCNT) > 2) return -1;
    return int32_t(((address & 0x18000) == 0x18000) ? (address & 0x17FFF) : (address & 0x1FFFF));
}

inline bool busBiosVisible() {
    return reg[15] < 0x01000000;
}

// Code fetched from an unmapped region reads whatever the bus carried last. Right after a load into
// the PC that is the loaded word itself, so the CPU goes on to execute the address it jumped to.
inline void busLoadIntoPc(u32 loaded) {
    if (map[loaded >> 24].base == dummyAddress) busStore32(dummyAddress, loaded);
}

// The word a BIOS-area read from outside the BIOS sees.
inline u32 busBiosProtectedWord() {
    if (irqBiosCallActive) irqUpdateBiosWordAfterReturn();
    return biosProtected;
}

// ---------------------------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------------------------
// Word, halfword and byte reads share one rule set: the unit is read at the address aligned to its
// width, then unaligned words and odd halfwords are rotated into place.
template <int Bytes> inline u32 busReadUnit(u32 address) {
    static_assert(Bytes == 1 || Bytes == 2 || Bytes == 4);
    constexpr u32 align = ~u32(Bytes - 1);
    auto load = [](const u8 *memory, u32 offset) -> u32 {
        if constexpr (Bytes == 4)
            return busLoad32(memory + (offset & align));
        else if constexpr (Bytes == 2)
            return busLoad16(memory + (offset & align));
        else
            return memory[offset];
    };
    // A narrow read of a 32-bit source value takes the lane its address selects (bit 1 for halfwords,
    // bits 1-0 for bytes); a word takes the whole value.
    auto lane = [&](u32 word) -> u32 {
        if constexpr (Bytes == 4)
            return word;
        else
            return (word >> ((address & 3 & align) * 8)) & ((1u << (8 * Bytes)) - 1);
    };
    // The open bus: halfwords take its low half and rotate like any odd halfword; bytes take their lane.
    auto openBus = [&]() -> u32 {
        if constexpr (Bytes == 2)
            return CPUReadOpenBus() & 0xFFFF;
        else
            return lane(CPUReadOpenBus());
    };
    u32 v;
    switch (address >> 24) {
    case 0x00:
        if (busBiosVisible())
            v = load(g_bios, address & 0x3FFF);
        else if (address >= 0x4000)
            v = openBus();
        else
            v = lane(busBiosProtectedWord());
        break;
    case 0x02: v = load(g_workRAM, address & 0x3FFFF); break;
    case 0x03: v = load(g_internalRAM, address & 0x7FFF); break;
    case 0x04:
        if constexpr (Bytes == 4)
            return busReadIoWord(address);
        else if constexpr (Bytes == 2)
            return busReadIoHalf(address);
        else
            return busReadIoByte(address);
    case 0x05: v = load(g_paletteRAM, address & 0x3FF); break;
    case 0x06: {
        chargeVramContention(address & 0x1FFFF, Bytes == 4);
        int32_t off = busVramOffset(address);
        if (off < 0) return 0;
        v = load(g_vram, u32(off));
        break;
    }
    case 0x07: v = load(g_oam, address & 0x3FF); break;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C: {
        if constexpr (Bytes == 2) {
            if (gpioPortAddress(address)) {
                v = rtcRead(address);
                break;
            }
        }
        if (cpuEEPROMEnabled && (address & u32(eepromMask)) == u32(eepromMask)) return 0;
        u32 off = address & 0x1FFFFFF & align;
        if (int64_t(off) + Bytes <= int64_t(romSize))
            v = load(g_rom, off);
        else
            v = busReadRomPattern(address, Bytes);
        break;
    }
    case 0x0D: return busReadEeprom(address, Bytes);
    case 0x0E:
    case 0x0F: return busReadBackup(address, Bytes);
    default: v = openBus(); break;
    }
    if constexpr (Bytes == 4)
        return busRotateWord(v, address);
    else if constexpr (Bytes == 2)
        return busRotateHalf(v, address);
    else
        return v;
}

inline u32 CPUReadMemory(u32 address) {
    return busReadUnit<4>(address);
}

inline u32 CPUReadHalfWord(u32 address) {
    return busReadUnit<2>(address);
}

inline u32 CPUReadByte(u32 address) {
    return busReadUnit<1>(address);
}

// ---------------------------------------------------------------------------------------------
// Writes (unaligned writes store the unrotated value at the aligned address)
// ---------------------------------------------------------------------------------------------
// Word and halfword writes share one rule set: the unit is stored at the address aligned to its width.
template <int Bytes> inline void busWriteUnit(u32 address, u32 value) {
    static_assert(Bytes == 2 || Bytes == 4);
    constexpr u32 align = ~u32(Bytes - 1);
    auto store = [&](u8 *memory, u32 offset) {
        if constexpr (Bytes == 4)
            busStore32(memory + (offset & align), value);
        else
            busStore16(memory + (offset & align), value);
    };
    switch (address >> 24) {
    case 0x02: store(g_workRAM, address & 0x3FFFF); break;
    case 0x03: store(g_internalRAM, address & 0x7FFF); break;
    case 0x04:
        if constexpr (Bytes == 4)
            busWriteIoWord(address, value);
        else
            busWriteIoHalf(address, u16(value));
        break;
    case 0x05: store(g_paletteRAM, address & 0x3FF); break;
    case 0x06: {
        chargeVramContention(address & 0x1FFFF, Bytes == 4);
        int32_t off = busVramOffset(address);
        if (off >= 0) store(g_vram, u32(off));
        break;
    }
    case 0x07: store(g_oam, address & 0x3FF); break;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
        if constexpr (Bytes == 4)
            busWriteRom32(address, value);
        else
            busWriteRom16(address, u16(value));
        break;
    case 0x0D:
        if (cpuEEPROMEnabled) eepromWrite(address, u8(value));
        break;
    case 0x0E:
    case 0x0F: busWriteBackup(address, u8(value >> ((address & u32(Bytes - 1)) * 8))); break;
    default: break; // BIOS, region 0x01 and everything above 0x0F are read-only or unmapped
    }
}

inline void CPUWriteMemory(u32 address, u32 value) {
    busWriteUnit<4>(address, value);
}

inline void CPUWriteHalfWord(u32 address, u16 value) {
    busWriteUnit<2>(address, value);
}

inline void CPUWriteByte(u32 address, u8 value) {
    switch (address >> 24) {
    case 0x02: g_workRAM[address & 0x3FFFF] = value; break;
    case 0x03: g_internalRAM[address & 0x7FFF] = value; break;
    case 0x04: busWriteIoByte(address, value); break;
    case 0x05: // the palette bus is 16 bits wide: a byte lands in both halves
        busStore16(g_paletteRAM + (address & 0x3FE), u32(value) * 0x101);
        break;
    case 0x06: {
        chargeVramContention(address & 0x1FFFF, false);
        int32_t off = busVramOffset(address);
        if (off < 0) break;
        u32 half = u32(off) & ~1u;
        if (half >= objTilesAddress[((dispcntMode(DISPCNT) + 1) & 0xC) >> 2]) break;
        busStore16(g_vram + half, u32(value) * 0x101);
        break;
    }
    case 0x0D:
        if (cpuEEPROMEnabled) eepromWrite(address, value);
        break;
    case 0x0E:
    case 0x0F: busWriteBackup(address, value); break;
    default: break; // OAM and ROM space take no byte writes
    }
}
