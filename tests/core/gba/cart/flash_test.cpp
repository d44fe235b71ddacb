// Flash command set, SRAM, the automatic SRAM/Flash decision and the ROM tag scan.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "core/core_options.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/util.h"
#include "core/gba/machine_power_on.h"

namespace {

// Every test starts on a freshly powered machine with a 64 KiB chip and an undecided save type, so
// the first save write chooses flash or SRAM.
struct GbaFlash : ::testing::Test {
    void SetUp() override {
        gbatest::powerOnMachine();
        g_flashSize = 0x10000;
        flashSetSize(0x10000);
        flashInit();
        flashReset();
        SetSaveType(GBA_SAVE_AUTO);
    }
    void TearDown() override { gbatest::powerOnMachine(); }
    // Each flash command is the unlock pair, 0xAA at 0x5555 then 0x55 at 0x2AAA, followed by the
    // command byte at 0x5555.
    static void cmd(u8 c) {
        cpuSaveGameFunc(0x0E005555, 0xAA);
        cpuSaveGameFunc(0x0E002AAA, 0x55);
        cpuSaveGameFunc(0x0E005555, c);
    }
};

// Only 0xAA written to the unlock address selects flash and installs flashWrite; a first write
// anywhere else selects SRAM and is stored.
TEST_F(GbaFlash, FirstWriteDecidesBetweenFlashAndSram) {
    cpuSaveGameFunc(0x0E005555, 0xAA);
    EXPECT_EQ(coreOptions.saveType, GBA_SAVE_FLASH);
    EXPECT_EQ(cpuSaveGameFunc, flashWrite);
    // The deciding byte already started the command sequence.
    cpuSaveGameFunc(0x0E002AAA, 0x55);
    cpuSaveGameFunc(0x0E005555, 0x90);
    // In ID mode offset 0 gives the maker byte; 0x32 matches the 64 KiB entry in CommandTable.
    EXPECT_EQ(flashRead(0x0E000000), 0x32);

    SetUp();
    cpuSaveGameFunc(0x0E000010, 0x12);
    EXPECT_EQ(coreOptions.saveType, GBA_SAVE_SRAM);
    EXPECT_EQ(cpuSaveGameFunc, sramWrite);
    EXPECT_EQ(flashSaveMemory[0x10], 0x12);
    // SRAM keeps only the low 16 bits of the address, so 0x0E010010 reaches the same offset 0x10.
    EXPECT_EQ(sramRead(0x0E010010), 0x12) << "SRAM mirrors every 64 KiB";
}

TEST_F(GbaFlash, PendingDecisionOnSensorCartDropsWrites) {
    coreOptions.saveType = GBA_SAVE_EEPROM_SENSOR;
    SetSaveType(GBA_SAVE_EEPROM_SENSOR);
    cpuSaveGameFunc(0x0E000010, 0x12);
    EXPECT_EQ(flashSaveMemory[0x10], 0xFF);
    // Only the option changes here, not the installed handler, so this write is dropped too.
    coreOptions.saveType = GBA_SAVE_EEPROM;
    cpuSaveGameFunc(0x0E000010, 0x12);
    EXPECT_EQ(flashSaveMemory[0x10], 0xFF);
}

TEST_F(GbaFlash, CommandTable) {
    SetSaveType(GBA_SAVE_FLASH);
    struct IdCase {
        int size;
        u8 maker, device;
    } ids[] = {{0x10000, 0x32, 0x1B}, {0x20000, 0x62, 0x13}, {0x30000, 0x32, 0x1B}};
    for (const IdCase &c : ids) {
        g_flashSize = 0x10000;
        flashSetSize(c.size);
        cmd(0x90);
        EXPECT_EQ(flashRead(0x0E000000), c.maker) << c.size;
        EXPECT_EQ(flashRead(0x0E000001), c.device) << c.size;
        cmd(0xF0);
        EXPECT_EQ(flashRead(0x0E000000), flashSaveMemory[0]) << "left ID mode";
    }

    // Program one byte, even over a byte that was not erased.
    flashSaveMemory[0x1234] = 0x5A;
    cmd(0xA0);
    cpuSaveGameFunc(0x0E001234, 0x00);
    EXPECT_EQ(flashRead(0x0E001234), 0x00);

    // Sector erase clears 4 KiB of the selected bank; the status read returns the chip to idle.
    std::memset(flashSaveMemory, 0x11, sizeof flashSaveMemory);
    cmd(0x80);
    cpuSaveGameFunc(0x0E005555, 0xAA);
    cpuSaveGameFunc(0x0E002AAA, 0x55);
    // After 0x80 and a second unlock pair, 0x30 erases the 4 KiB sector holding the address:
    // 0x3000 to 0x3FFF, since 0x2FFF and 0x4000 keep the fill 0x11.
    cpuSaveGameFunc(0x0E003000, 0x30);
    EXPECT_EQ(flashRead(0x0E003000), 0xFF);
    // A second 0xFF shows the erase reached memory and was not only the status answer.
    EXPECT_EQ(flashRead(0x0E003000), 0xFF);
    EXPECT_EQ(flashRead(0x0E002FFF), 0x11);
    EXPECT_EQ(flashRead(0x0E004000), 0x11);

    // Chip erase.
    cmd(0x80);
    cpuSaveGameFunc(0x0E005555, 0xAA);
    cpuSaveGameFunc(0x0E002AAA, 0x55);
    cpuSaveGameFunc(0x0E005555, 0x10);
    flashRead(0x0E000000);
    EXPECT_EQ(flashSaveMemory[0], 0xFF);
    EXPECT_EQ(flashSaveMemory[0xFFFF], 0xFF);
}

// After 0xB0 the next write to 0x0E000000 picks the bank; on the 128 KiB chip, bank 1 makes offset
// 5 read 0x10005.
TEST_F(GbaFlash, BankSwitchOnlyOnLargeChip) {
    SetSaveType(GBA_SAVE_FLASH);
    flashSaveMemory[0x00005] = 0xA0;
    flashSaveMemory[0x10005] = 0xB1;
    cmd(0xB0);
    cpuSaveGameFunc(0x0E000000, 0x01);
    EXPECT_EQ(flashRead(0x0E000005), 0xA0) << "64 KiB chip ignores the bank command";

    flashSetSize(0x20000);
    // Growing copies bank 0 over bank 1, so the bank 1 marker is written again after flashSetSize.
    flashSaveMemory[0x10005] = 0xB1;
    cmd(0xB0);
    cpuSaveGameFunc(0x0E000000, 0x01);
    EXPECT_EQ(flashRead(0x0E000005), 0xB1);
}

TEST_F(GbaFlash, GrowingChipCopiesBankZero) {
    flashSaveMemory[0x42] = 0x99;
    flashSetSize(0x20000);
    EXPECT_EQ(flashSaveMemory[0x10042], 0x99);
}

TEST_F(GbaFlash, TagScan) {
    static u8 rom[0x100];
    u8 *saved = g_rom;
    g_rom = rom;
    struct Case {
        std::vector<std::pair<int, const char *>> tags;
        int romSize, type, size;
    } cases[] = {
        {{}, 0x100, GBA_SAVE_NONE, 0x10000},
        {{{0x10, "FLASH_V"}, {0x40, "EEPROM_V"}}, 0x100, GBA_SAVE_EEPROM, 0x10000},
        {{{0x10, "FLASH1M_V"}}, 0x100, GBA_SAVE_FLASH, 0x20000},
        {{{0x10, "FLASH512_V"}}, 0x100, GBA_SAVE_FLASH, 0x10000},
        {{{0x10, "SRAM_V"}}, 0x100, GBA_SAVE_SRAM, 0x10000},
        {{{0xFC, "EEPROM_"}}, 0x100, GBA_SAVE_NONE, 0x10000}, // cut off by the end of the image
        {{{0x10, "SRAM_V"}}, 0, GBA_SAVE_NONE, 0x10000},
    };
    // With both FLASH_V and EEPROM_V present the result is EEPROM, and FLASH1M_V raises the size
    // to 128 KiB. A romSize of 0 gives NONE even with a tag present.
    for (const Case &c : cases) {
        std::memset(rom, 0, sizeof rom);
        // Copies are clipped at the image end: the tag at 0xFC keeps 0x100 - 0xFC = 4 bytes, too
        // short to match.
        for (auto [pos, tag] : c.tags)
            std::memcpy(rom + pos, tag, std::min<size_t>(std::strlen(tag), sizeof rom - size_t(pos)));
        g_flashSize = 0x10000;
        flashDetectSaveType(c.romSize);
        EXPECT_EQ(coreOptions.saveType, c.type);
        EXPECT_EQ(g_flashSize, c.size);
    }
    g_rom = saved;
}

TEST_F(GbaFlash, StateRepairsBankAndSize) {
    // Stored size -> size after the load: the two chips and the frontend's SRAM size stay, anything else
    // becomes the 64 KiB chip.
    const struct {
        int stored, loaded;
    } cases[] = {{0x8000, 0x8000}, {0x20000, 0x20000}, {0x4000, 0x10000}, {-1, 0x10000}};
    for (const auto &c : cases) {
        std::vector<u8> img;
        // Appends v little-endian: 0x20000 becomes 00 00 02 00, and -1 becomes four 0xFF bytes.
        auto put = [&](int v) {
            for (int i = 0; i < 4; ++i)
                img.push_back(u8(v >> (8 * i)));
        };
        // The third word is the stored size; 128 KiB of 0x33 follows the four words.
        put(0);
        put(0);
        put(c.stored);
        put(7);
        img.insert(img.end(), 0x20000, 0x33);
        StateReader r(img.data(), img.size());
        flashReadGame(r);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(g_flashSize, c.loaded) << std::hex << c.stored;
        // Offset 0 reads 0x33 after every load, so the data is kept even when the size is
        // repaired.
        EXPECT_EQ(flashRead(0x0E000000), 0x33);
    }
}

} // namespace
