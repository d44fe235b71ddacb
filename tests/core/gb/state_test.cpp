// Game Boy state images per cartridge kind: the bank controller's record, the pages it maps and the
// cartridge RAM come back in a machine that loaded the game afresh, and the image written after the load
// is the one loaded.
#include <functional>
#include <string>
#include <vector>
#include "core/gb/gb_machine.h"

namespace {

struct MapperCase {
    const char *name;
    gbTest::Header header;
    size_t romSize;
    std::function<void()> setUp; // bank and RAM writes through the bus
};

void write(std::initializer_list<std::pair<u16, u8>> writes) {
    for (const auto &[address, value] : writes)
        gbWriteMemory(address, value);
}

const MapperCase kMappers[] = {
    {"ROM only, no RAM", {.type = 0x00, .romByte = 0}, 0x8000, [] {}},
    {"MBC1, 32 KB RAM, mode 1",
     {.type = 0x03, .romByte = 4, .ramByte = 3},
     0x80000,
     [] {
         write({{0x0000, 0x0A}, {0x2000, 0x05}, {0x4000, 0x02}, {0x6000, 0x01}, {0xA010, 0x99}});
     }},
    {"MBC2",
     {.type = 0x06, .romByte = 2},
     0x20000,
     [] {
         write({{0x2100, 0x03}, {0x0000, 0x0A}, {0xA123, 0x05}});
     }},
    {"MBC3 with clock, RAM bank 2",
     {.type = 0x10, .romByte = 3, .ramByte = 3},
     0x40000,
     [] {
         write({{0x2000, 0x05}, {0x0000, 0x0A}, {0x4000, 0x02}, {0xA000, 0x21}, {0xA001, 0x43}});
     }},
    {"MBC5, RAM bank 3",
     {.type = 0x1B, .romByte = 5, .ramByte = 3},
     0x100000,
     [] {
         write({{0x2000, 0x25}, {0x0000, 0x0A}, {0x4000, 0x03}, {0xA7FF, 0x5A}});
     }},
    {"HuC1, RAM bank 1",
     {.type = 0xFF, .romByte = 3, .ramByte = 3},
     0x40000,
     [] {
         write({{0x2000, 0x06}, {0x0000, 0x0A}, {0x4000, 0x01}, {0xA002, 0x77}});
     }},
    {"HuC3",
     {.type = 0xFE, .romByte = 3, .ramByte = 3},
     0x40000,
     [] {
         write({{0x2000, 0x07}, {0x0000, 0x0A}, {0xA004, 0x66}});
     }},
    {"TAMA5",
     {.type = 0xFD, .romByte = 3},
     0x40000,
     [] {
         write({{0xA001, 0x00}, {0xA000, 0x05}, {0xA001, 0x01}, {0xA000, 0x00}});
     }},
    {"MBC7",
     {.type = 0x22, .romByte = 3},
     0x40000,
     [] {
         write({{0x2000, 0x06}});
     }},
};

// What a game sees of the cartridge: the pages mapped at 0x0000 and 0x4000 and the RAM window.
std::vector<int> observe() {
    std::vector<int> seen = {int(gbMemoryMap[0x0] - gbRom), int(gbMemoryMap[0x4] - gbRom)};
    for (u16 a : {0xA000, 0xA001, 0xA002, 0xA004, 0xA010, 0xA123, 0xA7FF})
        seen.push_back(gbReadMemory(a));
    return seen;
}

std::vector<u8> writeState() {
    std::vector<u8> image(0x80000);
    image.resize(gbWriteSaveState(image.data()));
    return image;
}

} // namespace

using GbStateImage = GbMachineTest;

TEST_F(GbStateImage, EachCartridgeKindComesBackInAFreshMachine) {
    for (const MapperCase &c : kMappers) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rom = gbTest::image(c.header, c.romSize);
        load(rom);
        c.setUp();
        const std::vector<int> before = observe();
        const std::vector<u8> image = writeState();
        ASSERT_FALSE(image.empty());

        gbCleanUp();
        load(rom);
        ASSERT_TRUE(gbReadSaveState(image.data(), image.size()));
        EXPECT_EQ(observe(), before);
        EXPECT_EQ(writeState(), image);
        gbCleanUp();
    }
}
