// Game Boy state images per cartridge kind: the bank controller's record, the pages it maps and the
// cartridge RAM come back in a machine that loaded the game afresh, and the image written after the load
// is the one loaded.
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "core/gb/gb_machine.h"
#include "core/gb/machine_internal.h"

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

// A state written while an OAM DMA runs, or while a switched-off LCD's picture fades, continues both in
// a machine whose clock stands elsewhere: OAM stays blocked until the transfer's end, a read of the
// source bus gets the DMA's byte, the copy lands, and the fade goes on from where it was.
TEST_F(GbStateImage, ADmaInFlightAndAFadingScreenContinueAfterALoad) {
    const std::vector<uint8_t> rom = gbTest::image({.type = 0x00, .romByte = 0});
    load(rom);
    for (int i = 0; i < 160; ++i)
        gbWriteMemory(u16(0xC100 + i), u8(i * 7 + 3));
    gbCycleCounter = 5000;
    gbStartOamDma(0xC1);
    gbCycleCounter += 60; // 58 bytes moved
    gbWriteMemory(0xFF40, 0x11);
    const int32_t screenTicks = gbScreenTicks;
    const std::vector<u8> image = writeState();
    ASSERT_FALSE(image.empty());

    // What the game sees: OAM during the transfer, the DMA's byte on the source bus, then the copy.
    auto observe = [] {
        std::vector<int> seen = {gbReadMemory(0xFE00), gbReadMemory(0xC105), gbWhiteScreen, gbScreenTicks};
        gbCycleCounter += 90;
        seen.push_back(gbReadMemory(0xFE00));
        gbCycleCounter += 20;
        for (u16 a : {0xFE00, 0xFE4F, 0xFE9F})
            seen.push_back(gbReadMemory(a));
        return seen;
    };
    const std::vector<int> before = observe();
    EXPECT_EQ(before[0], 0xFF);
    EXPECT_EQ(before[1], u8(58 * 7 + 3));
    EXPECT_EQ(before[3], screenTicks);
    EXPECT_EQ(before[4], 0xFF);
    EXPECT_EQ(before[6], u8(0x4F * 7 + 3));

    gbCleanUp();
    load(rom);
    gbCycleCounter = 123456;
    gbWhiteScreen = 2; // as a machine whose LCD had long been off
    gbScreenTicks = 0;
    ASSERT_TRUE(gbReadSaveState(image.data(), image.size()));
    EXPECT_EQ(writeState(), image);
    EXPECT_EQ(observe(), before);
}

// The image carries the tick figures of the speed it was written at. Either speed's table loads as it is;
// figures of no speed (one changed, the two speeds mixed, a zero period) refuse the image and leave the
// machine as it was.
TEST_F(GbStateImage, TickFiguresOfEitherSpeedLoadAndNoOthers) {
    constexpr size_t kFigures = 27 + 13; // header and CPU registers come first
    const std::vector<uint8_t> rom = gbTest::image({.type = 0x00, .romByte = 0, .cgb = 0x80});
    load(rom, 1);
    ASSERT_TRUE(gbCgbMode);
    const std::vector<u8> normal = writeState();
    gbSpeedSwitch();
    gbMemory[0xFF4D] = 0xFE;
    const std::vector<u8> fast = writeState();
    gbSpeedSwitch();
    gbMemory[0xFF4D] = 0x7E;

    auto figure = [](const std::vector<u8> &image, int i) {
        int32_t v;
        std::memcpy(&v, &image[kFigures + 4 * size_t(i)], 4);
        return v;
    };
    EXPECT_EQ(figure(normal, 0), 51);
    EXPECT_EQ(figure(fast, 0), 102);
    for (const std::vector<u8> *image : {&normal, &fast}) {
        ASSERT_TRUE(gbReadSaveState(image->data(), image->size()));
        EXPECT_EQ(GBLCD_MODE_0_CLOCK_TICKS, figure(*image, 0));
        EXPECT_EQ(GBLY_INCREMENT_CLOCK_TICKS, figure(*image, 5));
        EXPECT_EQ(GBSERIAL_CLOCK_TICKS, figure(*image, 10));
    }

    struct Case {
        const char *name;
        int figure;
        int32_t value;
    };
    for (const Case &c :
         {Case{"LCD mode 0 off by one", 0, 52}, Case{"a double-speed line at normal speed", 5, 228},
          Case{"DIV doubled", 4, 128}, Case{"zero timer period", 7, 0}}) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bad = normal;
        std::memcpy(&bad[kFigures + 4 * size_t(c.figure)], &c.value, 4);
        EXPECT_FALSE(gbReadSaveState(bad.data(), bad.size()));
        EXPECT_EQ(GBLCD_MODE_0_CLOCK_TICKS, 102) << "the machine keeps the double speed it had";
        EXPECT_EQ(GBSERIAL_CLOCK_TICKS, 256);
    }
    gbCleanUp();
}
