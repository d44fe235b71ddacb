// The CodeBreaker decoder: the format, the ROM checksum, the type table, super codes and the seed cipher
// against published codes.
#include <string>
#include <vector>
#include "core/gba/cheats/cheat_machine.h"

namespace {

TEST(GbaCheatsCbaCrc, ChecksumIsCcittFalseOverWholeWords) {
    const std::vector<u8> zeros(0x10000, 0);
    EXPECT_EQ(cheatsCBACalcCRC(reinterpret_cast<const u8 *>("12345678"), 8), 0xA12B);
    EXPECT_EQ(cheatsCBACalcCRC(zeros.data(), 0x10000), 0x1D0F);
    EXPECT_EQ(cheatsCBACalcCRC(reinterpret_cast<const u8 *>("123456789"), 9), 0xFFFF);
    EXPECT_EQ(cheatsCBACalcCRC(zeros.data(), 0), 0xFFFF);
}

class GbaCheatsCba : public GbaCheatsTest {};

TEST_F(GbaCheatsCba, MalformedCodesAreRefusedWithTheirMessage) {
    for (const char *code :
         {"0000000a 1234", "0000000A1234", "0000000A 12345", "0000000A_1234", "0000000A 12G4"}) {
        busDoubles::logText.clear();
        cheatsAddCBACode(code, "");
        EXPECT_EQ(busDoubles::logText, "Invalid CBA code. Format is XXXXXXXX YYYY.\n") << code;
    }
    EXPECT_EQ(cheatsNumber, 0);
}

TEST_F(GbaCheatsCba, TypesMapToEngineKinds) {
    struct Case {
        const char *code;
        int32_t kind;
        u32 address, value;
    };
    const Case cases[] = {
        {"1B000101 0000", 112, 0x09000101, 0},
        {"22000101 00F0", 33, 0x02000100, 0xF0},
        {"32000101 0012", 0, 0x02000101, 0x12},
        {"62000101 00F0", 11, 0x02000100, 0xF0},
        {"72000101 0005", 8, 0x02000100, 5},
        {"82000101 1234", 1, 0x02000100, 0x1234},
        {"A2000100 0005", 10, 0x02000100, 5},
        {"B2000100 0005", 35, 0x02000100, 5},
        {"C2000100 0005", 34, 0x02000100, 5},
        {"D0000020 0003", 7, 0x20, 3},
        {"E2000101 8001", 32, 0x02000101, u32(-32767)},
        {"F2000100 0001", 50, 0x02000100, 1},
        {"92000100 0001", -1, 0x92000100, 1}, // a seed code that is not the first CodeBreaker code
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        clearCheats();
        cheatsAddCBACode("32000000 0000", ""); // the first CodeBreaker line is plain: no deciphering
        cheatsAddCBACode(c.code, "desc");
        ASSERT_EQ(cheatsNumber, 2);
        expectLastLine(kCheatFamilyCba, c.kind, c.address, c.value);
    }
    // A key test of an undefined sub-type adds nothing at all.
    cheatsAddCBACode("D0000030 0003", "");
    EXPECT_EQ(cheatsNumber, 2);
}

TEST_F(GbaCheatsCba, MultiLineCodesTakeTheFollowingCodesAsData) {
    // A super code expects ((V - 1) mod 65536) / 3 + 1 data lines, whatever their type.
    for (const auto &[value, lines] :
         {std::pair{"0003", 1}, std::pair{"0004", 2}, std::pair{"0000", 21846}}) {
        clearCheats();
        cheatsAddCBACode((std::string("52000100 ") + value).c_str(), "");
        EXPECT_EQ(super, lines) << value;
    }
    clearCheats();
    cheatsAddCBACode("52000100 0004", "");
    for (const char *code : {"1A000101 0000", "D0000030 0003", "32000101 0012"})
        cheatsAddCBACode(code, "");
    ASSERT_EQ(cheatsNumber, 4);
    EXPECT_EQ(cheatsList[1].kind, -1);
    EXPECT_EQ(cheatsList[1].address, 0x1A000101u);
    EXPECT_EQ(cheatsList[2].kind, -1);
    EXPECT_EQ(cheatsList[3].kind, 0);
    EXPECT_EQ(mastercode, 0u);

    // A slide takes exactly the next code.
    clearCheats();
    for (const char *code : {"42000100 0003", "00010010 0002", "32000101 0012"})
        cheatsAddCBACode(code, "");
    EXPECT_EQ(cheatsList[1].kind, -1);
    EXPECT_EQ(cheatsList[1].address, 0x00010010u);
    EXPECT_EQ(cheatsList[2].kind, 0);

    // Emptying the list forgets an unfinished super code.
    cheatsAddCBACode("52000100 0000", "");
    cheatsDeleteAll(false);
    cheatsAddCBACode("32000101 0012", "");
    EXPECT_EQ(cheatsList[0].kind, 0);
}

TEST_F(GbaCheatsCba, SeedCodeDeciphersPublishedCodes) {
    cheatsAddCBACode("9266FA6C 97BD", "");
    const struct {
        const char *code;
        u32 address, value;
        int32_t kind;
    } cases[] = {
        {"905B5ED3 5F81", 0x00006FA7, 0x000A, -1}, // game check
        {"B76A68E5 FAB1", 0x102DFA10, 0x0007, 112},
        {"D2201D23 7C06", 0x7202076E, 0x0002, 8},
    };
    for (const auto &c : cases) {
        cheatsAddCBACode(c.code, "");
        const GbaCheatLine &line = cheatsList[cheatsNumber - 1];
        EXPECT_EQ(line.addressWord, c.address) << c.code;
        EXPECT_EQ(line.value, c.value) << c.code;
        EXPECT_EQ(line.kind, c.kind) << c.code;
    }
    EXPECT_EQ(mastercode, 0x082DFA10u);
    // The game check was for another cartridge.
    EXPECT_NE(busDoubles::logText.find(
                  "Warning: Codes seem to be for a different game.\nCodes may not work correctly."),
              std::string::npos);
    // A later type-9 code is an inert line, not a new seed.
    cheatsAddCBACode("9000FFFF 0000", "");
    EXPECT_EQ(cheatsList[cheatsNumber - 1].codeText[0], '9');
}

TEST_F(GbaCheatsCba, GameCheckMatchesTheCartridgeChecksum) {
    const uint16_t crc = cheatsCBACalcCRC(g_rom, 0x10000);
    char code[14];
    std::snprintf(code, sizeof code, "0000%04X 0000", crc);
    cheatsAddCBACode(code, "");
    std::snprintf(code, sizeof code, "0001%04X 0000", crc); // bits above 15 never match
    EXPECT_EQ(busDoubles::logText, "");
    cheatsAddCBACode(code, "");
    EXPECT_NE(busDoubles::logText, "");
    EXPECT_EQ(cheatsNumber, 2);
}

} // namespace
