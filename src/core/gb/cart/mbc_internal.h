// Helpers shared by the Game Boy bank controllers and cartridge clocks (folder-private).
#pragma once
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/system.h"
#include "core/types.h"

// Bank numbers may come raw from a state image, so offsets are computed unsigned and masked: a page
// never points outside the ROM or RAM buffer, whatever the record holds.
inline u32 gbRomOffset(u32 offset) {
    return offset & static_cast<u32>(g_gbCartData.romMask);
}
inline u32 gbRamOffsetOf(int32_t bank) {
    return static_cast<u32>(g_gbCartData.ramMask) & (static_cast<u32>(bank) << 13);
}

// Pages 4-7 (0x4000-0x7FFF) show 16 KB of ROM from the given offset.
inline void gbMapRomBank(u32 offset) {
    u8 *base = gbRom + gbRomOffset(offset);
    for (int i = 0; i < 4; ++i)
        gbMemoryMap[4 + i] = base + 0x1000 * i;
}
// Pages 0-3 (0x0000-0x3FFF).
inline void gbMapRomBank0(u32 offset) {
    u8 *base = gbRom + gbRomOffset(offset);
    for (int i = 0; i < 4; ++i)
        gbMemoryMap[i] = base + 0x1000 * i;
}
// Pages 10-11 (0xA000-0xBFFF) show 8 KB of cartridge RAM; a board without RAM keeps its reset pages.
inline void gbMapRamBank(u32 offset) {
    if (g_gbCartData.ramSize == 0 || !gbRam) return;
    gbMemoryMap[10] = gbRam + offset;
    gbMemoryMap[11] = gbRam + offset + 0x1000;
}
inline u8 &gbPageByte(u16 address) {
    return gbMemoryMap[address >> 12][address & 0xFFF];
}
// A store into cartridge RAM through the page map.
inline void gbStoreCartRam(u16 address, u8 value) {
    gbPageByte(address) = value;
    systemSaveUpdateCounter = 30;
}

// Clock entry points of the controllers (clocks.cpp).
void gbMBC3Latch(u8 value);               // writes to 0x6000-0x7FFF
u8 gbMBC3ReadClock();                     // latched register of clockSelect
void gbMBC3WriteClock(u8 value);          // live register of clockSelect
void gbHuC3Command(u8 value);             // RAM-area writes in mode 11
void gbTAMA5Write(u16 address, u8 value); // the register protocol at 0xA000/0xA001
