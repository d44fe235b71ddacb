// Emulated BIOS memory calls: soft reset, register and RAM reset, CpuSet, CpuFastSet and bit unpacking.
#include <cstring>
#include "core/gba/arm/arm.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"
#include "core/gba/gba.h"

namespace {

// The copy calls never read above the cartridge area: the BIOS's own loads there see what its
// last opcode fetches left on the bus, which these constants reproduce.
constexpr u32 kOpenBusHalf = 0x1CAD;
constexpr u32 kOpenBusWord = 0x1CAD1CAD;
constexpr u32 kOpenBusFast = 0xBAFFFFFB;

inline bool aboveCartridge(u32 address) {
    return address > 0x0FFFFFFFu;
}

// Word transfers are aligned by the BIOS, except into the backup-memory area whose 8-bit bus
// decodes every address line.
inline u32 alignWord(u32 address) {
    return (address >= 0x0E000000u && address <= 0x0FFFFFFFu) ? address : (address & ~3u);
}

void clearRegisters(u32 first, u32 last) {
    for (u32 offset = first; offset <= last; offset += 2)
        biosPorts->updateRegister(offset, 0);
}

void clearMemory(u8 *memory, size_t bytes) {
    if (memory) std::memset(memory, 0, bytes);
}

} // namespace

void BIOS_SoftReset() {
    reg[13] = 0x03007F00;
    reg[14] = 0;
    reg[16] = 0;
    armMode = 0x1F; // System mode without a bank switch: the BIOS only rewrites the banks below
    armState = 1;
    interpreterRecheck = 1;
    armIrqEnable = 0;
    N_FLAG = Z_FLAG = C_FLAG = V_FLAG = 0;
    reg[28] = 0x03007FE0; // Supervisor R13, R14, SPSR
    reg[29] = 0;
    reg[30] = 0;
    reg[18] = 0x03007FA0; // IRQ R13, R14, SPSR
    reg[19] = 0;
    reg[20] = 0;

    // The byte at 0x03007FFA chooses where the game restarts: multiboot code in EWRAM or the cartridge.
    u8 restartInRam = 0;
    if (g_internalRAM) {
        restartInRam = g_internalRAM[0x7FFA];
        std::memset(g_internalRAM + 0x7E00, 0, 0x200);
    }
    armNextPC = restartInRam ? 0x02000000u : 0x08000000u;
    reg[15] = armNextPC + 4;
}

void BIOS_RegisterRamReset() {
    BIOS_RegisterRamReset(reg[0]);
}

void BIOS_RegisterRamReset(u32 flags) {
    biosPorts->updateRegister(0x000, 0x0080); // forced blank, always
    if (flags == 0) return;
    if (flags & 0x01) clearMemory(g_workRAM, 0x40000);
    if (flags & 0x02)
        clearMemory(g_internalRAM, 0x7E00); // the top 512 bytes hold the BIOS stacks and vectors
    if (flags & 0x04) clearMemory(g_paletteRAM, 0x400);
    if (flags & 0x08) clearMemory(g_vram, 0x18000);
    if (flags & 0x10) clearMemory(g_oam, 0x400);
    if (flags & 0x80) {
        clearRegisters(0x200, 0x21E);
        clearRegisters(0x004, 0x05E);
        clearRegisters(0x0B0, 0x0DE);
        clearRegisters(0x130, 0x130);
        biosPorts->updateRegister(0x020, 0x100); // BG2PA
        biosPorts->updateRegister(0x030, 0x100); // BG3PA
        biosPorts->updateRegister(0x026, 0x100); // BG2PD
        biosPorts->updateRegister(0x036, 0x100); // BG3PD
    }
    if (flags & 0x20) {
        clearRegisters(0x110, 0x11E); // the serial data registers at 0x120 are left alone
        biosPorts->updateRegister(0x134, 0x8000);
        clearRegisters(0x140, 0x14C);
    }
    if (flags & 0x40) {
        // Master enable off and on again resets the sound chip; the wave RAM is cleared in both banks.
        biosWrite8(0x04000084, 0);
        biosWrite8(0x04000084, 0x80);
        biosPorts->updateRegister(0x080, 0);
        biosPorts->updateRegister(0x082, 0x880E);
        const u16 bias = g_ioMem ? static_cast<u16>(g_ioMem[0x88] | (g_ioMem[0x89] << 8)) : 0;
        biosPorts->updateRegister(0x088, bias & 0x3FF);
        biosWrite8(0x04000070, 0x70);
        clearRegisters(0x090, 0x09E);
        biosWrite8(0x04000070, 0);
        clearRegisters(0x090, 0x09E);
        biosWrite8(0x04000084, 0);
    }
}

void BIOS_CpuSet() {
    u32 src = reg[0];
    u32 dst = reg[1];
    const u32 control = reg[2];
    if (!biosSourceOk(src, 4 * (control & 0x7FFFF))) return;
    const u32 count = control & 0x1FFFFF;
    const bool fill = (control & (1u << 24)) != 0;

    if (control & (1u << 26)) {
        src = alignWord(src);
        dst = alignWord(dst);
        if (fill) {
            const u32 value = aboveCartridge(src) ? kOpenBusWord : biosRead32(src);
            for (u32 i = 0; i < count; ++i, dst += 4)
                biosWrite32(dst, value);
        } else {
            for (u32 i = 0; i < count; ++i, src += 4, dst += 4)
                biosWrite32(dst, aboveCartridge(src) ? kOpenBusWord : biosRead32(src));
        }
    } else {
        if (fill) {
            const u16 value = static_cast<u16>(aboveCartridge(src) ? kOpenBusHalf : biosRead16(src));
            for (u32 i = 0; i < count; ++i, dst += 2)
                biosWrite16(dst, value);
        } else {
            for (u32 i = 0; i < count; ++i, src += 2, dst += 2)
                biosWrite16(dst, static_cast<u16>(aboveCartridge(src) ? kOpenBusHalf : biosRead16(src)));
        }
    }
}

void BIOS_CpuFastSet() {
    u32 src = reg[0];
    u32 dst = reg[1];
    const u32 control = reg[2];
    if (!biosSourceOk(src, 4 * (control & 0x7FFFF))) return;
    src = alignWord(src);
    dst = alignWord(dst);
    const bool fill = (control & (1u << 24)) != 0;
    // Works in blocks of eight words, so the count is rounded up to a multiple of 8.
    for (int32_t left = static_cast<int32_t>(control & 0x1FFFFF); left > 0; left -= 8) {
        if (fill) {
            const u32 value = aboveCartridge(src) ? kOpenBusFast : biosRead32(src);
            for (int i = 0; i < 8; ++i, dst += 4)
                biosWrite32(dst, value);
        } else {
            for (int i = 0; i < 8; ++i, src += 4, dst += 4)
                biosWrite32(dst, aboveCartridge(src) ? kOpenBusFast : biosRead32(src));
        }
    }
}

void BIOS_BitUnPack() {
    u32 src = reg[0];
    u32 dst = reg[1];
    const u32 header = reg[2];
    const u32 length = biosRead16(header);
    if (!biosSourceOk(src, length)) return;
    const u32 width = biosRead8(header + 2);
    const u32 offset = biosRead32(header + 4);
    const u32 dstWidth = biosRead8(header + 3);
    // A source width of 0 would never advance through the byte; the hardware hangs, we write nothing.
    if (length == 0 || width == 0) return;

    const u32 mask0 = width <= 8 ? (0xFFu >> (8 - width)) : 0;
    const bool offsetZeros = (offset & 0x80000000u) != 0;
    const u32 add = offset & 0x7FFFFFFF;
    u32 acc = 0;
    u32 fill = 0;
    for (u32 n = 0; n < length; ++n) {
        const u32 b = biosRead8(src++);
        for (u32 p = 0; p <= 7; p += width) {
            u32 unit = (b & (mask0 << p)) >> p;
            if (unit != 0 || offsetZeros) unit += add;
            acc |= unit << fill;
            fill += dstWidth;
            if (fill >= 32) {
                biosWrite32(dst, acc);
                dst += 4;
                acc = 0;
                fill = 0;
            }
        }
    }
}
