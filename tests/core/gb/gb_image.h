// Synthetic Game Boy images for the machine tests: a valid header (logo and header checksum) over a ROM
// whose every 16 KB bank is filled with its own bank number, so a read tells which bank is mapped.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gbTest {

struct Header {
    uint8_t type = 0x00;     // 0x147
    uint8_t romByte = 0x00;  // 0x148
    uint8_t ramByte = 0x00;  // 0x149
    uint8_t cgb = 0x00;      // 0x143
    uint8_t sgb = 0x00;      // 0x146
    uint8_t licensee = 0x01; // 0x14B
    const char *title = "TOVRIK";
};

inline const uint8_t kLogo[48] = {0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
                                  0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
                                  0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
                                  0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

inline void fixHeaderChecksum(std::vector<uint8_t> &rom) {
    uint8_t check = 0;
    for (int a = 0x134; a <= 0x14C; ++a)
        check = static_cast<uint8_t>(check - rom[a] - 1);
    rom[0x14D] = check;
}

// The cartridge header ends at 0x150: every image holds at least that much.
constexpr size_t kHeaderEnd = 0x150;

// Bank n (16 KB) holds n in every byte; the header is written over bank 0.
inline std::vector<uint8_t> image(const Header &h, size_t size = 0x8000) {
    size = std::max(size, kHeaderEnd);
    std::vector<uint8_t> rom(size);
    for (size_t i = 0; i < size; ++i)
        rom[i] = static_cast<uint8_t>(i >> 14);
    std::memset(rom.data() + 0x100, 0, 0x50);
    std::memcpy(rom.data() + 0x104, kLogo, sizeof kLogo);
    std::strncpy(reinterpret_cast<char *>(rom.data() + 0x134), h.title, 15);
    rom[0x143] = h.cgb;
    rom[0x146] = h.sgb;
    rom[0x147] = h.type;
    rom[0x148] = h.romByte;
    rom[0x149] = h.ramByte;
    rom[0x14B] = h.licensee;
    fixHeaderChecksum(rom);
    return rom;
}

} // namespace gbTest
