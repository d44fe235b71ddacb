// GBA cartridge detection: override rows, ROM text patterns, game-code rules and the pattern search.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "core/core_options.h"
#include "core/gba/cart/cart.h"
#include "frontend/gba_override.h"

namespace {

// Builds a 16 KiB zeroed image with a title at 0xA0 and the four-byte game code at 0xAC. Each
// extra text is copied 0x100 bytes after the one before, starting at 0x1000, so one text longer
// than 0x100 bytes overwrites the next, and a 49th text would start at 0x4000, past the end.
std::vector<u8> makeRom(const char *code, std::vector<std::string> texts = {}) {
    std::vector<u8> rom(0x4000, 0);
    std::memcpy(&rom[0xA0], "TESTGAME", 8);
    std::memcpy(&rom[0xAC], code, 4);
    size_t at = 0x1000;
    for (const std::string &t : texts) {
        std::memcpy(&rom[at], t.data(), t.size());
        at += 0x100;
    }
    return rom;
}

// Each case gives a game code and ROM texts, then every global that detection sets: save type,
// flash size, EEPROM size, clock and mirroring. The table rows ("BPEE", "AI2E", "FBME") beat the
// text patterns; "bpee" finds no row because codes are matched with case.
TEST(FrontendGbaOverride, DetectionTable) {
    struct Case {
        const char *what, *code;
        std::vector<std::string> texts;
        bool forceRtc;
        int saveType, flashSize, eeprom;
        bool rtc, mirroring;
    } cases[] = {
        {"table EEPROM, size 0", "FBME", {}, false, GBA_SAVE_EEPROM, 0x20000, 512, false, true},
        {"EEPROM beats SRAM",
         "ZZZE",
         {"SRAM_V113", "EEPROM_V124"},
         false,
         GBA_SAVE_EEPROM,
         0x20000,
         8192,
         false,
         false},
        {"FLASH1M beats FLASH512",
         "ZZZE",
         {"FLASH512_V", "FLASH1M_V"},
         false,
         GBA_SAVE_FLASH,
         0x20000,
         512,
         false,
         false},
        {"FLASH_ is 64 KiB", "ZZZE", {"FLASH_V126"}, false, GBA_SAVE_FLASH, 0x10000, 512, false, false},
        {"clock tag only", "ZZZE", {"SIIRTC_V001"}, false, GBA_SAVE_NONE, 0x20000, 512, true, false},
        {"table Flash with clock", "BPEE", {}, false, GBA_SAVE_FLASH, 0x20000, 512, true, false},
        {"forced clock", "ZZZE", {"SRAM_V"}, true, GBA_SAVE_SRAM, 0x8000, 512, true, false},
        {"letter case matters", "bpee", {}, false, GBA_SAVE_NONE, 0x20000, 512, false, false},
        {"Shantae is SRAM", "BPEE", {"Shantae"}, false, GBA_SAVE_SRAM, 0x8000, 512, true, false},
        {"table none", "AI2E", {"EEPROM_V"}, false, GBA_SAVE_NONE, 0x20000, 512, false, false},
    };
    // The cases share the detection globals, so each case checks every field rather than only the
    // one it is named for.
    for (const Case &c : cases) {
        std::vector<u8> rom = makeRom(c.code, c.texts);
        gbaDetectCartridge(rom.data(), unsigned(rom.size()), c.forceRtc);
        EXPECT_EQ(coreOptions.saveType, c.saveType) << c.what;
        EXPECT_EQ(g_flashSize, c.flashSize) << c.what;
        EXPECT_EQ(eepromSize, c.eeprom) << c.what;
        EXPECT_EQ(coreOptions.hasRTC != 0, c.rtc) << c.what;
        // The clock flag in coreOptions and rtcIsEnabled() must agree after every detection.
        EXPECT_EQ(rtcIsEnabled(), c.rtc) << c.what;
        EXPECT_EQ(coreOptions.mirroringEnable, c.mirroring) << c.what;
    }
    // Detection writes into the global coreOptions, so this resets it to auto detection with no
    // clock for later tests.
    coreOptions.saveType = GBA_SAVE_AUTO;
    coreOptions.hasRTC = 0;
}

// With no image to read, detection settles on no backup memory instead of leaving the auto
// setting.
TEST(FrontendGbaOverride, NoImageMeansNoBackup) {
    gbaDetectCartridge(nullptr, 0, false);
    EXPECT_EQ(coreOptions.saveType, GBA_SAVE_NONE);
    coreOptions.saveType = GBA_SAVE_AUTO;
}

// A row may carry its own clock flag or save type, including GBA_SAVE_AUTO, which is different
// from having no row at all (nullptr).
TEST(FrontendGbaOverride, TableLookups) {
    ASSERT_NE(gbaFindOverride("U33J"), nullptr);
    EXPECT_EQ(gbaFindOverride("U33J")->rtc, 1);
    EXPECT_EQ(gbaFindOverride("KYGP")->saveType, GBA_SAVE_EEPROM_SENSOR);
    EXPECT_EQ(gbaFindOverride("AR8e")->saveType, GBA_SAVE_EEPROM);
    EXPECT_EQ(gbaFindOverride("AR8E"), nullptr);
    EXPECT_EQ(gbaFindOverride("PSAE")->saveType, GBA_SAVE_AUTO);
    EXPECT_EQ(gbaFindOverride("\0\0\0\0"), nullptr);
}

// A pattern at the very end is found only when the length covers its last byte. An empty pattern,
// and one longer than the searched length, are never found.
TEST(FrontendGbaOverride, PatternSearchAndCrc) {
    const std::string hay = "xxSRAM_Fxx FLASH1M_ end";
    const u8 *d = reinterpret_cast<const u8 *>(hay.data());
    struct Case {
        const char *pattern;
        unsigned length;
        bool found;
    } cases[] = {
        {"SRAM_F", unsigned(hay.size()), true},    {"FLASH1M_", unsigned(hay.size()), true},
        {"end", unsigned(hay.size()), true},       {"end", unsigned(hay.size()) - 1, false},
        {"", unsigned(hay.size()), false},         {"xxSRAM_Fxx FLASH1M_ end!", unsigned(hay.size()), false},
        {"FLASH512_", unsigned(hay.size()), false}};
    for (const Case &c : cases)
        EXPECT_EQ(find_string(d, c.length, c.pattern), c.found) << c.pattern << " in " << c.length;
    EXPECT_FALSE(find_string(nullptr, 10, "a"));
    const std::string check = "123456789";
    // "123456789" is the standard CRC-32 check input, whose CRC-32 is 0xCBF43926.
    EXPECT_EQ(gbaRomCrc32(reinterpret_cast<const u8 *>(check.data()), check.size()), 0xCBF43926u);
}

} // namespace
