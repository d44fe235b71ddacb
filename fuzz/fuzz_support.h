// Shared set-up for the fuzz targets: one headless frontend driving the linked core with a tiny GBA or
// Game Boy game.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "tests/core/gb/gb_image.h"

namespace fuzz {

// A cartridge whose code spins on `b .`: enough for the core to load, run and save a state.
inline std::vector<uint8_t> tinyGame() {
    std::vector<uint8_t> rom(0x400, 0);
    const uint32_t branchToC0 = 0xEA00002E; // b 0xC0
    const uint32_t spin = 0xEAFFFFFE;       // b .
    std::memcpy(&rom[0], &branchToC0, 4);
    std::memcpy(&rom[0xA0], "TOVRIKFUZZ  ", 12);
    std::memcpy(&rom[0xAC], "TFZE01", 6);
    rom[0xB2] = 0x96;
    unsigned sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i)
        sum += rom[size_t(i)];
    rom[0xBD] = uint8_t(-(sum + 0x19));
    std::memcpy(&rom[0xC0], &spin, 4);
    return rom;
}

// The frontend, started once per process; libretro callbacks carry no context, so there is one.
inline headless::Frontend &frontend() {
    static headless::Frontend *fe = [] {
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        config.offerLog = false;
        auto *f = new headless::Frontend(headless::linkedCoreApi(), config);
        f->start();
        return f;
    }();
    return *fe;
}

inline bool loadTinyGame() {
    return frontend().loadContentData("fuzz.gba", tinyGame());
}

// A Game Boy cartridge spinning on `jr .`; `color` asks for a Game Boy Color.
inline bool loadTinyGbGame(bool color) {
    gbTest::Header header;
    header.cgb = color ? 0x80 : 0x00;
    header.title = "TOVRIKFUZZ";
    std::vector<uint8_t> rom = gbTest::image(header);
    rom[0x100] = 0x18; // jr .
    rom[0x101] = 0xFE;
    frontend().setOption("tovrik_gbHardware", color ? "gbc" : "gb");
    return frontend().loadContentData("fuzz.gb", rom);
}

} // namespace fuzz
