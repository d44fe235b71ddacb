// Game Boy bank controllers on a ROM whose every 16 KB bank holds its bank number: bank tables, RAM
// banking and enables, rumble, the MBC7 sensor and EEPROM, the cheat devices and the page rebuilds.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include "core/gb/gb_machine.h"
#include "frontend/frontend.h"

using GbMbc = GbMachineTest;

namespace {

// Builds a header from just the cartridge type, ROM size and RAM size bytes; every other field
// keeps the default that gbTest::Header gives it.
gbTest::Header cart(u8 type, u8 romByte, u8 ramByte = 0) {
    gbTest::Header h;
    h.type = type;
    h.romByte = romByte;
    h.ramByte = ramByte;
    return h;
}

} // namespace

// Each high value in 0..3 is written to 0x4000 with a zero low register; the zero becomes 1 and
// the high bits land above bit 5. For example, high 2 selects bank 0x41, and since each bank holds
// its own number, 0x4000 reads 0x41.
TEST_F(GbMbc, Mbc1BankZeroBecomesOneWithTheHighBitsAbove) {
    loadHeader(cart(0x03, 6, 3), 0x200000); // 2 MB, 32 KB RAM
    gbWriteMemory(0x0000, 0x0A);
    for (u8 high = 0; high < 4; ++high) {
        gbWriteMemory(0x4000, high);
        gbWriteMemory(0x2000, 0x00);
        EXPECT_EQ(gbReadMemory(0x4000), 0x01 | high << 5) << int(high);
        EXPECT_EQ(romOffsetAt(0x0000), 0) << "mode 0 keeps bank 0 low";
    }
    gbWriteMemory(0x4000, 2);
    // With the high value 2, mode 1 maps bank 2 << 5 = 0x40 at 0x0000, and RAM bank 2 starts at 2
    // * 0x2000 in gbRam.
    gbWriteMemory(0x6000, 1); // mode 1: the high bits also move the low window and pick the RAM bank
    EXPECT_EQ(gbReadMemory(0x0000), 0x40);
    EXPECT_EQ(romOffsetAt(0x3000), 0x40 * 0x4000 + 0x3000);
    gbWriteMemory(0xA010, 0x99);
    EXPECT_EQ(gbRam[2 * 0x2000 + 0x10], 0x99);
    // After the disable, the write of 0x11 must be dropped, so the byte stored while RAM was on
    // stays 0x99.
    gbWriteMemory(0x0000, 0x00);
    EXPECT_EQ(gbReadMemory(0xA010), 0xFF) << "disabled RAM reads open bus";
    gbWriteMemory(0xA010, 0x11);
    EXPECT_EQ(gbRam[2 * 0x2000 + 0x10], 0x99);
}

TEST_F(GbMbc, Mbc1MulticartSelectsWithinThe256KbGame) {
    // Copying the logo to 0x40104 puts a second header-like logo at the start of the second 256 KB
    // block, which the multicart check looks for.
    std::vector<uint8_t> rom = gbTest::image(cart(0x01, 5), 0x100000);
    std::memcpy(rom.data() + 0x40104, gbTest::kLogo, sizeof gbTest::kLogo);
    load(rom);
    ASSERT_TRUE(gbIsMBC1Multicart());
    EXPECT_EQ(gbDataMBC1.multicart, 3);
    // The high value 1 moves the base to bank 0x10. The low register then adds its low four bits,
    // so 0x03 gives 0x13, and the test expects 0x10 to give bank 0x10 itself.
    gbWriteMemory(0x4000, 1);
    gbWriteMemory(0x2000, 0x10);
    EXPECT_EQ(gbReadMemory(0x4000), 0x10) << "game 1, bank 0";
    gbWriteMemory(0x2000, 0x03);
    EXPECT_EQ(gbReadMemory(0x4000), 0x13);
}

TEST_F(GbMbc, Mbc2RegistersByAddressBit8AndNibbleRam) {
    loadHeader(cart(0x06, 2), 0x20000);
    gbWriteMemory(0x2100, 3);
    EXPECT_EQ(gbReadMemory(0x4000), 3);
    gbWriteMemory(0x0100, 0); // bit 8 set: a bank write even in the low range; 0 counts as 1
    EXPECT_EQ(gbReadMemory(0x4000), 1);
    gbWriteMemory(0x2000, 0x0A); // bit 8 clear: the RAM enable
    gbWriteMemory(0xA123, 0x05);
    // Only the low nibble is stored; the upper four bits read back as ones, so 0x05 reads 0xF5.
    EXPECT_EQ(gbReadMemory(0xA123), 0xF5);
    // 0xB323 - 0xA123 = 0x1200, or nine times 512, so both addresses reach half-byte 0x123.
    EXPECT_EQ(gbReadMemory(0xB323), 0xF5) << "512 half-bytes repeat through the area";
    gbWriteMemory(0x0000, 0x00);
    EXPECT_EQ(gbReadMemory(0xA123), 0xFF);
}

TEST_F(GbMbc, Mbc3RamBanksAndTheClockSelect) {
    loadHeader(cart(0x10, 3, 3), 0x40000);
    gbWriteMemory(0x2000, 0x00);
    EXPECT_EQ(gbReadMemory(0x4000), 1);
    // 0x85 keeps its low seven bits, which gives bank 5.
    gbWriteMemory(0x2000, 0x85); // seven bank bits below 4 MB
    EXPECT_EQ(gbReadMemory(0x4000), 5);
    gbWriteMemory(0x4000, 0x08); // a clock register, but RAM is disabled: ignored
    EXPECT_EQ(gbDataMBC3.ramBank, 0);
    gbWriteMemory(0x0000, 0x0A);
    gbWriteMemory(0xA000, 0x21);
    EXPECT_EQ(gbReadMemory(0xA000), 0x21);
    // RAM bank 2 begins 2 * 0x2000 = 0x4000 into gbRam.
    gbWriteMemory(0x4000, 0x02);
    gbWriteMemory(0xA000, 0x22);
    EXPECT_EQ(gbRam[0x4000], 0x22);
    // With RAM on, 0x08 selects a clock register: ramBank becomes -1 and clockSelect holds the
    // value. Switching back to bank 2 must still show the earlier 0x22.
    gbWriteMemory(0x4000, 0x08);
    EXPECT_EQ(gbDataMBC3.ramBank, -1);
    EXPECT_EQ(gbDataMBC3.clockSelect, 0x08);
    gbWriteMemory(0x4000, 0x02);
    EXPECT_EQ(gbReadMemory(0xA000), 0x22);
}

TEST_F(GbMbc, Mbc5NineBankBitsAndRumble) {
    loadHeader(cart(0x1E, 8, 3), 0x800000); // 8 MB, rumble, 32 KB RAM
    gbWriteMemory(0x2000, 0x00);
    EXPECT_EQ(romOffsetAt(0x4000), 0) << "bank 0 is allowed";
    // 0x3000 supplies bank bit 8, so bank 0x100 lies 0x400000 bytes in. Adding 0x2A through 0x2000
    // gives 0x12A.
    gbWriteMemory(0x3000, 0x01);
    EXPECT_EQ(romOffsetAt(0x4000), 0x100 * 0x4000);
    gbWriteMemory(0x2000, 0x2A);
    EXPECT_EQ(romOffsetAt(0x7000), 0x12A * 0x4000 + 0x3000);

    std::vector<uint16_t> strengths;
    static std::vector<uint16_t> *seen;
    seen = &strengths;
    // The lambda captures nothing, so it can serve as a plain callback. It reaches the local
    // vector through the static pointer.
    rumble_cb = [](unsigned, retro_rumble_effect, uint16_t strength) {
        seen->push_back(strength);
        return true;
    };
    // Bit 3 of the value drives the motor and the low bits pick the RAM bank: 0x0B = 0x08 | 3.
    gbWriteMemory(0x4000, 0x0B); // motor on, RAM bank 3
    EXPECT_EQ(strengths, (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
    EXPECT_EQ(gbDataMBC5.ramBank, 3);
    gbWriteMemory(0x4000, 0x08); // motor on, RAM bank 0
    EXPECT_EQ(gbDataMBC5.ramBank, 0);
    // gbMemoryMap holds 4 KB pages indexed by address >> 12, so page 10 is 0xA000.
    EXPECT_EQ(gbMemoryMap[10], gbRam);
    gbWriteMemory(0x4000, 0x00);
    EXPECT_EQ(strengths.back(), 0);
    // Clearing the callback keeps later tests from pushing into this test's dead vector.
    rumble_cb = nullptr;
}

TEST_F(GbMbc, Mbc7SensorAndEepromProtocol) {
    loadHeader(cart(0x22, 4), 0x80000);
    busDoubles::sensorX = [] { return 0x1234; };
    busDoubles::sensorY = [] { return 0x0ABC; };
    // The sensor values come out a byte at a time, low byte first: X 0x1234 at 0xA020 and 0xA030,
    // Y 0x0ABC at 0xA040 and 0xA050.
    const std::pair<u16, u8> registers[] = {{0xA000, 0x00}, {0xA020, 0x34}, {0xA030, 0x12}, {0xA040, 0xBC},
                                            {0xA050, 0x0A}, {0xA070, 0x00}, {0xA090, 0xFF}, {0xB0F0, 0xFF}};
    for (const auto &[address, value] : registers)
        EXPECT_EQ(gbReadMemory(address), value) << std::hex << address;

    // The port: bit 7 chip select, bit 6 clock, bit 1 data in.
    auto port = [](int select, int clock, int bit) {
        gbWriteMemory(0xA080, u8(select << 7 | clock << 6 | bit << 1));
    };
    // Sends the bits most significant first, setting each bit with the clock low and then raising
    // the clock.
    auto send = [&port](uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            const int b = (bits >> i) & 1;
            port(1, 0, b);
            port(1, 1, b);
        }
    };
    // Dropping chip select and raising it again with the clock low frames a new command.
    auto select = [&port] {
        port(0, 0, 0);
        port(1, 0, 0);
    };
    select();
    // Each command has 11 bits: a start bit of 1, two opcode bits, and eight address bits. Opcode
    // 00 with address 11xxxxxx enables writes.
    send(0b1'00'11000000, 11); // write enable
    select();
    send(0b1'01'00000101, 11); // write word 5
    send(0xBEEF, 16);
    select(); // chip select rising commits the write
    // Word 5 is stored high byte first at byte 5 * 2 = 10.
    EXPECT_EQ(gbRam[10], 0xBE);
    EXPECT_EQ(gbRam[11], 0xEF);
    EXPECT_EQ(gbReadMemory(0xA080), 1) << "ready";

    select();
    send(0b1'10'00000101, 11); // read word 5
    send(0, 1);                // the first data clock loads the word
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i) {
        port(1, 0, 0); // falling edge
        // One data bit is read back through bit 0 of 0xA080 after each falling edge.
        word = word << 1 | gbReadMemory(0xA080);
        port(1, 1, 0);
    }
    EXPECT_EQ(word, 0xBEEFu);

    // Without write enable nothing is stored.
    select();
    send(0b1'00'00000000, 11); // write disable
    select();
    send(0b1'01'00000110, 11);
    send(0x1234, 16);
    select();
    // Without write enable, the stored byte keeps the 0xFF it held before.
    EXPECT_EQ(gbRam[12], 0xFF);
}

TEST_F(GbMbc, HuC1HuC3AndMmm01Banking) {
    loadHeader(cart(0xFF, 3, 3), 0x40000); // HuC1
    gbWriteMemory(0x2000, 0x05);
    EXPECT_EQ(gbReadMemory(0x4000), 5);
    gbWriteMemory(0x6000, 1);
    // In mode 1, the value 2 picks RAM bank 2, which lies at gbRam + 2 * 0x2000.
    gbWriteMemory(0x4000, 2);
    EXPECT_EQ(gbMemoryMap[10], gbRam + 0x4000);

    loadHeader(cart(0xFE, 3, 3), 0x40000); // HuC3
    gbWriteMemory(0x0000, 0x0A);
    gbWriteMemory(0x4000, 1);
    gbWriteMemory(0xA000, 0x66);
    EXPECT_EQ(gbRam[0x2000], 0x66);
    // After 0x0D, 0xA000 no longer maps RAM: ramBank is -1 and the read gives 1.
    gbWriteMemory(0x0000, 0x0D);
    EXPECT_EQ(gbReadMemory(0xA000), 1);
    EXPECT_EQ(gbDataHuC3.ramBank, -1);
    gbWriteMemory(0x0000, 0x0C);
    EXPECT_EQ(gbReadMemory(0xA000), 1) << "clockNibble after reset";
    gbWriteMemory(0x0000, 0x00);
    EXPECT_EQ(gbReadMemory(0xA000), 0x66) << "no enable test on reads";

    loadHeader(cart(0x0D, 3, 3), 0x40000); // MMM01
    gbWriteMemory(0x6000, 1);
    gbWriteMemory(0x4000, 1);
    EXPECT_EQ(gbMemoryMap[10], gbRam + 0x2000);
    gbWriteMemory(0x4000, 0);
    EXPECT_EQ(gbMemoryMap[10], gbRam);
    gbWriteMemory(0x6000, 0);
    gbWriteMemory(0x4000, 0x02); // game base: the whole window moves
    // The expected offset shifts romBase left by 18 bits, in units of 256 KB, and masks it by the
    // cartridge's ROM mask.
    EXPECT_EQ(romOffsetAt(0x0000), gbDataMMM01.romBase << 18 & g_gbCartData.romMask);
}

TEST_F(GbMbc, CheatDeviceWindows) {
    std::vector<uint8_t> ar(0x8000);
    for (size_t i = 0; i < ar.size(); ++i)
        ar[i] = static_cast<uint8_t>(i >> 13);
    std::memcpy(ar.data() + 0x134, "Action Replay ", 14);
    load(ar);
    // Writing 3 to 0x7FE1 puts block 3, at offset 0x6000, under 0x4000, so the read there gives 3.
    gbWriteMemory(0x7FE1, 3);
    EXPECT_EQ(romOffsetAt(0x4000), 0x6000);
    EXPECT_EQ(romOffsetAt(0x5000), 0x7000);
    EXPECT_EQ(gbReadMemory(0x4000), 3);
    gbWriteMemory(0x6100, 0x42); // the device's RAM window
    EXPECT_EQ(gbRom[0x6100], 0x42);

    std::vector<uint8_t> genie(0x8000, 0x77);
    std::memcpy(genie.data(), "Game Genie(TM) s", 16);
    load(genie);
    // The device keeps the write at 0x4001 in gbRom but not the one at 0x4021, which still holds
    // the image's 0x77.
    gbWriteMemory(0x4001, 0x12);
    gbWriteMemory(0x4021, 0x34);
    EXPECT_EQ(gbRom[0x4001], 0x12);
    EXPECT_EQ(gbRom[0x4021], 0x77);
}

TEST_F(GbMbc, PageRebuildsStayInsideTheBuffersWhateverTheRecord) {
    struct Case {
        u8 type, ramByte;
        void (*rebuild)();
        void *record;
        size_t size;
    };
    const Case cases[] = {
        {0x03, 3, memoryUpdateMapMBC1, &gbDataMBC1, sizeof gbDataMBC1},
        {0x06, 0, memoryUpdateMapMBC2, &gbDataMBC2, sizeof gbDataMBC2},
        {0x13, 3, memoryUpdateMapMBC3, &gbDataMBC3, offsetof(mapperMBC3, clock)},
        {0x1B, 3, memoryUpdateMapMBC5, &gbDataMBC5, sizeof gbDataMBC5},
        {0x22, 0, memoryUpdateMapMBC7, &gbDataMBC7, sizeof gbDataMBC7},
        {0xFF, 3, memoryUpdateMapHuC1, &gbDataHuC1, sizeof gbDataHuC1},
        {0xFE, 3, memoryUpdateMapHuC3, &gbDataHuC3, sizeof gbDataHuC3},
        {0x0D, 3, memoryUpdateMapMMM01, &gbDataMMM01, sizeof gbDataMMM01},
        {0xFD, 0, memoryUpdateMapTAMA5, &gbDataTAMA5, offsetof(mapperTAMA5, clock)},
    };
    for (const u8 fill : {0x7F, 0x80, 0xFF}) {
        for (const Case &c : cases) {
            loadHeader(cart(c.type, 2, c.ramByte), 0x20000);
            // Fill bytes 0x7F, 0x80 and 0xFF make signed fields large positive, large negative and
            // -1. The MBC3 and TAMA5 records are filled only up to their clock member.
            std::memset(c.record, fill, c.size); // as a corrupt state image would restore it
            c.rebuild();
            const size_t romSize = static_cast<size_t>(g_gbCartData.romSize);
            // Every one of the eight ROM pages, 0x0000 through 0x7FFF, must lie wholly inside
            // gbRom's romSize bytes.
            for (int p = 0; p < 8; ++p) {
                EXPECT_GE(gbMemoryMap[p], gbRom) << std::hex << int(c.type) << " page " << p;
                EXPECT_LE(gbMemoryMap[p] + 0x1000, gbRom + romSize)
                    << std::hex << int(c.type) << " page " << p;
            }
            if (gbRam) {
                // The RAM buffer counts as at least 0x2000 bytes. Pages 10 and 11 that point
                // elsewhere are skipped, and those that point into the buffer must end inside it.
                const size_t ramBuffer = std::max<size_t>(static_cast<size_t>(g_gbCartData.ramSize), 0x2000);
                for (int p = 10; p < 12; ++p) {
                    if (gbMemoryMap[p] < gbRam || gbMemoryMap[p] >= gbRam + ramBuffer)
                        continue; // left on gbMemory
                    EXPECT_LE(gbMemoryMap[p] + 0x1000, gbRam + ramBuffer)
                        << std::hex << int(c.type) << " page " << p;
                }
            }
        }
    }
    // A sane record maps what it says.
    loadHeader(cart(0x1B, 2, 3), 0x20000);
    // Bank 6 reads 6 at 0x4000, and RAM bank 2 maps at gbRam + 0x4000.
    gbDataMBC5.romBank = 6;
    gbDataMBC5.ramBank = 2;
    memoryUpdateMapMBC5();
    EXPECT_EQ(gbReadMemory(0x4000), 6);
    EXPECT_EQ(gbMemoryMap[10], gbRam + 0x4000);
}
