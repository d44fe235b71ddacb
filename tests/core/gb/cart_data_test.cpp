// Game Boy cartridge header: validity codes, the type and size tables, titles and codes, checksums.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "core/gb/cart_data.h"
#include "core/gb/gb_image.h"

namespace {

gbCartData parse(const std::vector<uint8_t> &rom) {
    // Adapter so tests pass a vector; the size is narrowed to 32 bits.
    return gbCartData(rom.data(), static_cast<uint32_t>(rom.size()));
}

} // namespace

TEST(GbCartData, ImageSizeAndPresence) {
    const std::vector<uint8_t> rom = gbTest::image({});
    // 0x14F bytes is one short of the header's end at 0x150, so the image is refused; exactly
    // 0x150 is enough.
    EXPECT_EQ(gbCartData(rom.data(), 0x14F).validity, GB_CART_TOO_SHORT);
    EXPECT_EQ(gbCartData(nullptr, 0x8000).validity, GB_CART_TOO_SHORT) << "no image is refused, not fatal";
    const gbCartData exact(rom.data(), 0x150);
    EXPECT_EQ(exact.validity, GB_CART_OK);
    EXPECT_EQ(exact.title, "TOVRIK");

    // Default construction parses nothing and leaves defaults: licenseeKind and destination 2,
    // which are not among the values parsed images get below.
    const gbCartData none;
    EXPECT_EQ(none.validity, GB_CART_NOT_PARSED);
    EXPECT_EQ(none.licenseeKind, 2);
    EXPECT_EQ(none.mapperKind, GB_MAPPER_NONE);
    EXPECT_EQ(none.destination, 2);
}

TEST(GbCartData, CheatDeviceSignaturesNeedNoLogoOrChecksum) {
    // The 0xAB filler breaks both logo and header checksum, yet both signatures parse as OK.
    std::vector<uint8_t> gg(0x8000, 0xAB);
    std::memcpy(gg.data(), "Game Genie(TM) s", 16);
    const gbCartData genie = parse(gg);
    EXPECT_EQ(genie.validity, GB_CART_OK);
    EXPECT_EQ(genie.mapperKind, GB_MAPPER_GAME_GENIE);
    EXPECT_EQ(genie.mapperByte, 0x55);
    EXPECT_EQ(genie.title, "Game Genie");
    EXPECT_EQ(genie.romSize, 0x8000);
    // Game Genie is fixed at 32 KB, so the mask is 0x8000 - 1.
    EXPECT_EQ(genie.romMask, 0x7FFF);
    EXPECT_EQ(genie.licenseeKind, 0);

    std::vector<uint8_t> ar(0x4000, 0xAB);
    // The Action Replay signature sits at the title offset 0x134, not at the start like Game
    // Genie's.
    std::memcpy(ar.data() + 0x134, "Action Replay ", 14);
    const gbCartData replay = parse(ar);
    EXPECT_EQ(replay.validity, GB_CART_OK);
    EXPECT_EQ(replay.mapperKind, GB_MAPPER_GAMESHARK);
    EXPECT_EQ(replay.mapperByte, 0x56);
    EXPECT_EQ(replay.title, "Action Replay");
}

TEST(GbCartData, TypeAndSizeTables) {
    struct Case {
        uint8_t type, romByte, ramByte;
        int32_t validity, kind, ramSize;
        bool battery, clock, rumble, sensor;
    };
    // The RAM size comes from the type for MBC2 (512), MBC7, TAMA5 and HuC3. MBC7 reads it from
    // the ROM byte instead: 5 gives 256 and 4 gives 512.
    const Case cases[] = {
        {0x0F, 0, 0, 0, GB_MAPPER_MBC3, 0, true, true, false, false},   // the clock keeps the battery
        {0x03, 0, 0, 0, GB_MAPPER_MBC1, 0, false, false, false, false}, // nothing for a battery to keep
        {0x03, 0, 2, 0, GB_MAPPER_MBC1, 8192, true, false, false, false},
        {0x06, 1, 0, 0, GB_MAPPER_MBC2, 512, true, false, false, false},
        {0x22, 5, 9, 0, GB_MAPPER_MBC7, 256, true, false, true, true}, // RAM byte ignored, even above 5
        {0x22, 4, 0, 0, GB_MAPPER_MBC7, 512, true, false, true, true},
        {0x1E, 2, 3, 0, GB_MAPPER_MBC5, 32768, true, false, true, false},
        {0xFD, 0, 0, 0, GB_MAPPER_TAMA5, 32768, true, true, false, false},
        {0xFE, 0, 1, 0, GB_MAPPER_HUC3, 2048, true, true, false, false},
        {0x19, 0, 4, 0, GB_MAPPER_MBC5, 131072, false, false, false, false},
        {0x1A, 0, 5, 0, GB_MAPPER_MBC5, 65536, false, false, false, false},
        {0x1B, 0, 6, GB_CART_BAD_RAM_SIZE, GB_MAPPER_MBC5, 0, true, false, false, false},
        {0x00, 9, 0, GB_CART_BAD_ROM_SIZE, GB_MAPPER_ROM, 0, false, false, false, false},
        {0x04, 0, 0, GB_CART_UNKNOWN_TYPE, GB_MAPPER_NONE, 0, false, false, false, false},
    };
    for (const Case &c : cases) {
        gbTest::Header h;
        h.type = c.type;
        h.romByte = c.romByte;
        h.ramByte = c.ramByte;
        const gbCartData d = parse(gbTest::image(h));
        SCOPED_TRACE(testing::Message() << std::hex << "type " << int(c.type) << " rom " << int(c.romByte)
                                        << " ram " << int(c.ramByte));
        EXPECT_EQ(d.validity, c.validity);
        EXPECT_EQ(d.mapperByte, c.type);
        EXPECT_EQ(d.mapperKind, c.kind);
        EXPECT_EQ(d.ramSize, c.ramSize);
        // The RAM mask is size - 1, e.g. 8192 gives 0x1FFF, and 0 when there is no RAM.
        EXPECT_EQ(d.ramMask, c.ramSize ? c.ramSize - 1 : 0);
        EXPECT_EQ(d.hasBattery, c.battery);
        EXPECT_EQ(d.hasRealTimeClock, c.clock);
        EXPECT_EQ(d.hasRumble, c.rumble);
        EXPECT_EQ(d.hasSensor, c.sensor);
        EXPECT_EQ(d.romSizeByte, c.romByte);
        if (c.validity == 0) {
            // The ROM size doubles per step: byte 2 gives 0x8000 << 2 = 0x20000 with mask 0x1FFFF.
            EXPECT_EQ(d.romSize, 0x8000 << c.romByte);
            EXPECT_EQ(d.romMask, (0x8000 << c.romByte) - 1);
        }
    }
}

TEST(GbCartData, LogoAndChecksums) {
    std::vector<uint8_t> rom = gbTest::image({});
    // Flips one bit in the last logo byte, 0x133.
    rom[0x104 + 47] ^= 1;
    EXPECT_EQ(parse(rom).validity, GB_CART_NO_LOGO);

    // An all-zero 0x134-0x14C sums to 0: the checksum is then -25 modulo 256.
    rom = gbTest::image({});
    std::memset(rom.data() + 0x134, 0, 0x19);
    // The stored byte is kept as read, beside the computed value.
    rom[0x14D] = 0x12;
    const gbCartData bad = parse(rom);
    EXPECT_EQ(bad.validity, GB_CART_BAD_HEADER_CHECKSUM);
    EXPECT_EQ(bad.headerChecksum, 0x12);
    EXPECT_EQ(bad.actualHeaderChecksum, 0xE7);

    // The global checksum is recorded, never checked.
    rom = gbTest::image({}, 0x8000);
    rom[0x14E] = 0xBE;
    rom[0x14F] = 0xEF;
    // Sums every byte except the two checksum bytes, truncated to 16 bits for the comparison.
    uint32_t sum = 0;
    for (size_t i = 0; i < rom.size(); ++i)
        if (i != 0x14E && i != 0x14F) sum += rom[i];
    const gbCartData good = parse(rom);
    EXPECT_EQ(good.validity, GB_CART_OK);
    EXPECT_EQ(good.globalChecksum, 0xBEEF);
    EXPECT_EQ(good.actualGlobalChecksum, static_cast<uint16_t>(sum));
}

TEST(GbCartData, TitleMakerAndManufacturerCodes) {
    struct Case {
        const char *what;
        uint8_t licensee, cgb;
        const char *bytes134to145; // 18 bytes written at 0x134 (then cgb at 0x143 unless 0xFF)
        const char *title, *maker, *manufacturer;
        uint8_t cgbFlag;
    };
    // For non-0x33 licensees the maker code is the licensee byte in hex. With no CGB flag the
    // title takes all 18 bytes; a CGB flag at 0x143 cuts it to 15. For 0x33, "AAXJ" at 0x13F-0x142
    // becomes the manufacturer code, "C-DE" with its hyphen does not, and cgbFlag is the raw 0x143
    // byte, even 'P'.
    const Case cases[] = {
        {"old licensee, title runs over the CGB flag", 0xA4, 0xFF, "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR",
         "A4", "", 0},
        {"old licensee, CGB flag ends the title", 0x01, 0x80, "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNO", "01",
         "", 0x80},
        {"new licensee CGB with a manufacturer code", 0x33, 0xC0,
         "POKEMONSILVAAXJ\0"
         "01",
         "POKEMONSILV", "01", "AAXJ", 0xC0},
        {"new licensee CGB, hyphen is no code", 0x33, 0x80,
         "ZELDA-DX-ABC-DE\0"
         "01",
         "ZELDA-DX-ABC-DE", "01", "", 0x80},
        {"new licensee DMG, 16-character title", 0x33, 0xFF,
         "ABCDEFGHIJKLMNOP\0"
         "A",
         "ABCDEFGHIJKLMNOP", "", "", 'P'},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> rom = gbTest::image({});
        std::memcpy(rom.data() + 0x134, c.bytes134to145, 18);
        // 0xFF here means keep whatever the copied string put at 0x143.
        if (c.cgb != 0xFF) rom[0x143] = c.cgb;
        rom[0x14B] = c.licensee;
        // Changing title and licensee bytes would otherwise fail with a bad header checksum.
        gbTest::fixHeaderChecksum(rom);
        const gbCartData d = parse(rom);
        EXPECT_EQ(d.validity, GB_CART_OK) << c.what;
        EXPECT_EQ(d.title, c.title) << c.what;
        EXPECT_EQ(d.makerCode, c.maker) << c.what;
        EXPECT_EQ(d.manufacturerCode, c.manufacturer) << c.what;
        EXPECT_EQ(d.cgbFlag, c.cgbFlag) << c.what;
        // Only licensee byte 0x33 selects the new licensee kind.
        EXPECT_EQ(d.licenseeKind, c.licensee == 0x33 ? 1 : 0) << c.what;
    }
}
