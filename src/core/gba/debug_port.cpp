// Debug-log register block and AGB print: two ways for a game or test program to print through the emulator.
#include "core/gba/debug_port.h"
#include <cstdio>
#include <cstring>
#include "core/gba/gba.h"

// ---------------------------------------------------------------------------------------------
// Debug-log port: the register protocol other tools speak, so addresses and texts are fixed.
// ---------------------------------------------------------------------------------------------
namespace gbaDebugLog {
namespace {
constexpr u32 BUFFER = 0x04FFF600;
constexpr u32 BUFFER_END = 0x04FFF700; // exclusive
constexpr u32 FLAGS = 0x04FFF700;
constexpr u32 ENABLE = 0x04FFF780;

bool g_enabled;
char g_buffer[256];

void storeBytes(u32 address, u32 value, int count) {
    for (int i = 0; i < count; ++i) {
        const u32 a = address + u32(i);
        if (a >= BUFFER && a < BUFFER_END) g_buffer[a - BUFFER] = char((value >> (8 * i)) & 0xFF);
    }
}

void print(int level) {
    static const char *const names[8] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "LOG", "LOG", "LOG"};
    g_buffer[255] = 0;
    std::fprintf(stderr, "[mGBA %s] %s\n", names[level & 7], g_buffer);
    std::fflush(stderr);
}

void writeFlags(u16 value) {
    if ((value & 0x100) && g_enabled) print(value & 7);
}
} // namespace

void Reset() {
    g_enabled = false;
    std::memset(g_buffer, 0, sizeof g_buffer);
}

bool Read16(u32 address, u16 *value) {
    if (address != ENABLE) return false;
    *value = g_enabled ? 0x1DEA : 0;
    return true;
}

bool Write8(u32 address, u8 value) {
    if (address >= BUFFER && address < BUFFER_END) {
        g_buffer[address - BUFFER] = char(value);
        return true;
    }
    return address == FLAGS || address == FLAGS + 1 || address == ENABLE || address == ENABLE + 1;
}

bool Write16(u32 address, u16 value) {
    if (address >= BUFFER && address < BUFFER_END) {
        storeBytes(address, value, 2);
        return true;
    }
    if (address == ENABLE) {
        g_enabled = value == 0xC0DE;
        return true;
    }
    if (address == FLAGS) {
        writeFlags(value);
        return true;
    }
    return false;
}

bool Write32(u32 address, u32 value) {
    if (address >= BUFFER && address < BUFFER_END) {
        storeBytes(address, value, 4);
        return true;
    }
    if (address == FLAGS) {
        writeFlags(u16(value));
        return true;
    }
    if (address == ENABLE - 2) {
        g_enabled = (value >> 16) == 0xC0DE;
        return true;
    }
    if (address == ENABLE) {
        g_enabled = (value & 0xFFFF) == 0xC0DE;
        return true;
    }
    return false;
}
} // namespace gbaDebugLog

// ---------------------------------------------------------------------------------------------
// AGB print: a context block and a text buffer in the ROM image, written by the game while enabled.
// ---------------------------------------------------------------------------------------------
namespace {
constexpr u32 AGB_PRINT_CONTEXT = 0x09FE20F8; // request, bank, get, put (halfwords)
constexpr u32 AGB_PRINT_PROTECT = 0x09FE2FFE;

bool agbPrintEnabled;
bool agbPrintProtect;

// The context and the text buffer live in the ROM image as mapped for their region.
u16 romHalf(u32 address) {
    const MapEntry &e = map[address >> 24];
    if (!e.base) return 0;
    const u32 off = address & e.addressMask & ~1u;
    return u16(e.base[off] | (e.base[off + 1] << 8));
}
void romStoreHalf(u32 address, u16 value) {
    const MapEntry &e = map[address >> 24];
    if (!e.base || e.base == dummyAddress) return;
    const u32 off = address & e.addressMask & ~1u;
    e.base[off] = u8(value);
    e.base[off + 1] = u8(value >> 8);
}
} // namespace

void agbPrintEnable(bool enable) {
    agbPrintEnabled = enable;
}
bool agbPrintIsEnabled() {
    return agbPrintEnabled;
}
void agbPrintReset() {
    agbPrintProtect = false;
}

bool agbPrintWrite(u32 address, u16 value) {
    if (!agbPrintEnabled) return false;
    if (address == AGB_PRINT_PROTECT) {
        agbPrintProtect = value != 0;
        romStoreHalf(address, value);
        return true;
    }
    if (!agbPrintProtect) return false;
    const bool context = address >= AGB_PRINT_CONTEXT && address < AGB_PRINT_CONTEXT + 8;
    const bool text =
        (address >= 0x08FD0000 && address <= 0x08FDFFFF) || (address >= 0x09FD0000 && address <= 0x09FDFFFF);
    if (!context && !text) return false;
    romStoreHalf(address, value);
    return true;
}

void agbPrintFlush() {
    const u16 bank = romHalf(AGB_PRINT_CONTEXT + 2);
    u16 get = romHalf(AGB_PRINT_CONTEXT + 4);
    const u16 put = romHalf(AGB_PRINT_CONTEXT + 6);
    if ((bank == 0xFD || bank == 0x1FD) && g_rom) {
        const u32 base = u32(bank) << 16;
        bool newline = false;
        while (get != put && !newline) {
            // The buffer lies inside the 32 MiB ROM image: bank 0x1FD reaches 0x1FD0000-0x1FDFFFF.
            newline = g_rom[(base + get) & 0x1FFFFFF] == '\n';
            ++get; // 16-bit index, wraps
        }
    } else {
        get = put;
    }
    romStoreHalf(AGB_PRINT_CONTEXT + 4, get);
}
