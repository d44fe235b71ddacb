// The GameShark/Action Replay decoder: keys and cipher against published answers, the type tables on
// codes built from chosen plain words, and the code-list file import.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "core/gba/cheats/cheat_machine.h"

namespace {

// The devices' encoding, the inverse of the decoder's TEA step, so tests can write codes from plain words.
std::string encipher(u32 address, u32 value, const u32 key[4]) {
    // The standard TEA round constant, added once per round, so after the 32 rounds below the sum
    // is 32 times the constant modulo 2^32, which is where a decoder that undoes these rounds must
    // start.
    constexpr u32 kDelta = 0x9E3779B9;
    u32 sum = 0;
    for (int round = 0; round < 32; ++round) {
        sum += kDelta;
        // The address word plays TEA's first half and is updated from the value word first; the
        // value word then uses the new address. The decoder has to undo the two steps in the
        // reverse order.
        address += ((value << 4) + key[0]) ^ (value + sum) ^ ((value >> 5) + key[1]);
        value += ((address << 4) + key[2]) ^ (address + sum) ^ ((address >> 5) + key[3]);
    }
    char text[17];
    // Uppercase with zero padding gives exactly 16 hex digits, and the 17th byte holds the
    // terminator. The parser refuses lowercase text, as the malformed-code test shows.
    std::snprintf(text, sizeof text, "%08X%08X", address, value);
    return text;
}
// The selector picks which v3 key the enciphered code is written under; 0 gives the default keys
// checked in the first test.
std::string v3Code(u32 address, u32 value, u16 selector = 0) {
    // The call regenerates the global seeds_v3 that the next line reads, so it must come first.
    cheatsGSAChangeEncryption(selector, true);
    return encipher(address, value, seeds_v3);
}
std::string v1Code(u32 address, u32 value) {
    // Resets seeds_v1 to the default keys before reading them, since an earlier test may have
    // changed the global.
    cheatsGSAChangeEncryption(0, false);
    return encipher(address, value, seeds_v1);
}

TEST(GbaCheatsGsaKeys, SelectorZeroGivesTheDefaultKeysAndTeaMatchesItsVector) {
    cheatsGSAChangeEncryption(0, false);
    EXPECT_EQ(std::vector<u32>(seeds_v1, seeds_v1 + 4),
              (std::vector<u32>{0x09F4FBBD, 0x9681884A, 0x352027E9, 0xF3DEE5A7}));
    cheatsGSAChangeEncryption(0, true);
    EXPECT_EQ(std::vector<u32>(seeds_v3, seeds_v3 + 4),
              (std::vector<u32>{0x7AA9648F, 0x7FAE6994, 0xC0EFAAD5, 0x42712C57}));
    // The cipher's published test vector: zero key, zero block.
    const u32 zero[4] = {};
    u32 a = 0x41EA3A0A, v = 0x94BAA940;
    // The decryption works in place on both words, so a zero block afterward shows that every
    // round was undone.
    cheatsTeaDecrypt(a, v, zero);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(v, 0u);
    // Table indices wrap at 256.
    EXPECT_EQ(seed_gen(0xFE, 0, v3_deadtable1, v3_deadtable2),
              u32(u8(v3_deadtable1[0xFE] + v3_deadtable2[0])) << 24 |
                  u32(u8(v3_deadtable1[0xFF] + v3_deadtable2[0])) << 16 |
                  u32(u8(v3_deadtable1[0] + v3_deadtable2[0])) << 8 |
                  u8(v3_deadtable1[1] + v3_deadtable2[0]));
}

// Adds nothing to GbaCheatsTest; the alias only gives these tests their own suite name.
class GbaCheatsGsa : public GbaCheatsTest {};

TEST_F(GbaCheatsGsa, PublishedCodeDeciphersToItsPlainForm) {
    // The last argument selects v3 decoding; the v1 tests pass false.
    cheatsAddGSACode("F7056CA0E3B265B6", "desc", true);
    ASSERT_EQ(cheatsNumber, 1);
    const GbaCheatLine &line = cheatsList[0];
    // addressWord keeps the deciphered word as it is. Its top byte 0x42 selects kind 38, and its
    // region nibble 3 moves to bits 24-27 over the low 20 bits 0x05008, which gives the address
    // 0x03005008.
    EXPECT_EQ(line.addressWord, 0x42305008u);
    EXPECT_EQ(line.value, 0x014C0001u);
    EXPECT_EQ(line.kind, 38);
    EXPECT_EQ(line.address, 0x03005008u);
    EXPECT_EQ(line.family, kCheatFamilyGsaV3);
    EXPECT_STREQ(line.description, "desc");
}

TEST_F(GbaCheatsGsa, MalformedCodesAreRefusedWithTheirMessage) {
    // Refused in turn: lowercase digits, 15 characters, 17 characters, and an embedded space.
    for (const char *code :
         {"41ea3a0a94baa940", "41EA3A0A94BAA94", "41EA3A0A94BAA9400", "41EA3A0A 94BAA94"}) {
        // Clearing the log before each code means each refusal is checked on its own.
        busDoubles::logText.clear();
        cheatsAddGSACode(code, "", true);
        EXPECT_EQ(busDoubles::logText, "Invalid GSA code. Format is XXXXXXXXYYYYYYYY\n") << code;
    }
    // None of the refused codes reached the list.
    EXPECT_EQ(cheatsNumber, 0);
}

// The plain address and value words that are enciphered, then the kind and the stored address and
// value that the decoder must produce from them.
struct Expected {
    u32 address, value;
    int32_t kind;
    u32 lineAddress, lineValue;
};

TEST_F(GbaCheatsGsa, V3TypesMapToEngineKinds) {
    const Expected cases[] = {
        {0x02312345, 0x00050006, 24, 0x03012345, 0x00050006}, // region bits 20-23 move to 24-27
        {0x00212345, 0x0000007F, 23, 0x02012345, 0x7F},
        {0x88200010, 0x5, 78, 0x02000010, 0x5},
        {0xC7000004, 0x1, 76, 0x00000004, 0x1},
        {0x06000000, 0x1, -1, 0x06000000, 0x1},  // a type outside the table is inert
        {0xC5123456, 0x0, 112, 0x09123456, 0x0}, // master code in ROM
        {0, 0x10212345, 12, 0, 0x02012345},      // special: key-gated 8-bit write
        {0, 0x08001234, 31, 0, 0x001234},        // special: slow-down
        {0, 0x1C000040, 101, 0, 0x000040},       // special: deferred patch slot 2
        {0, 0x40300010, 77, 0, 0x03000010},      // special: codes on
        {0, 0x84200020, 18, 0, 0x02000020},      // special: word slide
        {0, 0x00000000, -1, 0, 0},               // special with s = 0: inert
    };
    // Each row is enciphered under the default v3 key, then added as the only line.
    for (const Expected &e : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << e.address << " " << e.value);
        // Starting from an empty list keeps the line under test at index 0 and stops an earlier
        // line from changing how this one is read, as the CodeBreaker header test shows it can.
        clearCheats();
        cheatsAddGSACode(v3Code(e.address, e.value).c_str(), "", true);
        ASSERT_EQ(cheatsNumber, 1);
        expectLastLine(kCheatFamilyGsaV3, e.kind, e.lineAddress, e.lineValue);
        EXPECT_EQ(cheatsList[0].addressWord, e.address);
    }
}

TEST_F(GbaCheatsGsa, EveryV3TypeAndSpecialCodeTakesTheKindOfItsRow) {
    // The device's v3 types (top byte of the address word) with their engine kinds; all others are inert.
    struct Row {
        u8 type;
        int32_t kind;
    };
    const Row types[] = {
        {0x00, 23}, {0x02, 24}, {0x04, 2},  {0x08, 19}, {0x0A, 8},  {0x0C, 20}, {0x0E, 61}, {0x10, 21},
        {0x12, 10}, {0x14, 22}, {0x18, 63}, {0x1A, 64}, {0x1C, 65}, {0x20, 66}, {0x22, 67}, {0x24, 68},
        {0x28, 43}, {0x2A, 44}, {0x2C, 45}, {0x30, 46}, {0x32, 47}, {0x34, 48}, {0x38, 49}, {0x3A, 50},
        {0x3C, 51}, {0x40, 37}, {0x42, 38}, {0x44, 39}, {0x48, 25}, {0x4A, 26}, {0x4C, 27}, {0x4E, 62},
        {0x50, 28}, {0x52, 29}, {0x54, 30}, {0x58, 69}, {0x5A, 70}, {0x5C, 71}, {0x60, 72}, {0x62, 73},
        {0x64, 74}, {0x68, 52}, {0x6A, 53}, {0x6C, 54}, {0x70, 55}, {0x72, 56}, {0x74, 57}, {0x78, 58},
        {0x7A, 59}, {0x7C, 60}, {0x80, 40}, {0x82, 41}, {0x84, 42}, {0x88, 78}, {0x8A, 79}, {0x8C, 80},
        {0x8E, 99}, {0x90, 81}, {0x92, 82}, {0x94, 83}, {0x98, 84}, {0x9A, 85}, {0x9C, 86}, {0xA0, 87},
        {0xA2, 88}, {0xA4, 89}, {0xA8, 90}, {0xAA, 91}, {0xAC, 92}, {0xB0, 93}, {0xB2, 94}, {0xB4, 95},
        {0xB8, 96}, {0xBA, 97}, {0xBC, 98}, {0xC6, 75}, {0xC7, 76},
    };
    // Any type without a row keeps -1, the inert kind.
    int32_t kindOf[256];
    std::fill(std::begin(kindOf), std::end(kindOf), -1);
    for (const Row &r : types)
        kindOf[r.type] = r.kind;
    // Bits 18-19 of the address word are not part of the address; bits 20-23 are its region.
    const u32 low = 0x3D2345, value = 0x8765F0E1;
    for (u32 t = 0; t < 256; ++t) {
        // These two set the master code and store a ROM address instead, as the 0xC5 row of the
        // earlier test shows.
        if (t == 0xC4 || t == 0xC5) continue; // master codes
        SCOPED_TRACE(testing::Message() << "type " << std::hex << t);
        clearCheats();
        const u32 a = (t << 24) | low;
        cheatsAddGSACode(v3Code(a, value).c_str(), "", true);
        ASSERT_EQ(cheatsNumber, 1);
        // An inert line keeps the whole address word as its address, because nothing converts it.
        expectLastLine(kCheatFamilyGsaV3, kindOf[t], kindOf[t] == -1 ? a : 0x03012345u, value);
        EXPECT_EQ(cheatsList[0].addressWord, a);
    }

    // Address word 0: the kind comes from the value's top seven bits s, the rest is a region address or
    // a 24-bit operand.
    struct Special {
        u32 s;
        int32_t kind;
        // True when the value field holds the address after region conversion; otherwise it holds
        // only the low 24 bits.
        bool address; // the value field holds the region-converted address, else the low 24 bits
    };
    const Special specials[] = {
        {4, 31, false},   {8, 12, true},    {9, 13, true},  {10, 14, true}, {12, 15, false}, {13, 100, false},
        {14, 101, false}, {15, 102, false}, {32, 77, true}, {64, 16, true}, {65, 17, true},  {66, 18, true},
    };
    // s is seven bits wide, so this loop covers every special code.
    for (u32 s = 0; s < 128; ++s) {
        SCOPED_TRACE(testing::Message() << "special " << s);
        clearCheats();
        // s fills bits 25-31 and bit 24 stays clear. The low 24 bits are therefore exactly
        // 0x3D2345, and an address special converts them to 0x03012345.
        const u32 v = (s << 25) | low;
        cheatsAddGSACode(v3Code(0, v).c_str(), "", true);
        ASSERT_EQ(cheatsNumber, 1);
        const Special *row = nullptr;
        for (const Special &sp : specials)
            if (sp.s == s) row = &sp;
        // An unknown s stays inert and keeps the whole value word, s bits included.
        if (!row)
            expectLastLine(kCheatFamilyGsaV3, -1, 0, v);
        else
            expectLastLine(kCheatFamilyGsaV3, row->kind, 0, row->address ? 0x03012345u : low);
        EXPECT_EQ(cheatsList[0].addressWord, 0u);
    }
}

TEST_F(GbaCheatsGsa, V1TypesMapToEngineKinds) {
    // In the 0x3 rows, bits 20-23 of the address word pick the operation. With 0, 5 and 6, the low
    // 24 bits become the address and the second word the value. With 1 to 4, the byte or halfword
    // in the low bits is added or subtracted at the address in the second word. With 7, or with
    // bits 16-19 set, the line is inert.
    const Expected cases[] = {
        {0x22001234, 0x11223344, 2, 0x02001234, 0x11223344},
        {0x30200010, 0x02000100, 42, 0x02000100, 0u - 0x10}, // 8-bit subtract
        {0x30301234, 0x02000100, 42, 0x02000100, 0x1234},    // 16-bit add
        {0x30500000, 0x02000100, 104, 0x00500000, 0x02000100},
        {0x30010000, 0x02000100, -1, 0x30010000, 0x02000100}, // bits 16-19 set: inert
        {0x60000080, 0x00001234, 3, 0x00000100, 0x1234},      // ROM patch at the doubled address
        {0x60000080, 0x01001234, -1, 0xC0000100, 0x01001234},
        {0x84400010, 0x55, 6, 0x04000010, 0},
        {0x80F00000, 0x12345, 31, 0, 0x2345},
        {0xD2000010, 0x00201234, 106, 0x02000010, 0x1234},
        {0xDEADFACE, 0x00001234, -1, 0xDEADFACE, 0x1234}, // seed line
        {0xE0030010, 0x12000100, 109, 0x02000100, 0x0010},
        {0xF8000123, 0x0, 112, 0x08000123, 0},
        {0x40000000, 0x1, -1, 0x40000000, 0x1},
        {0x02001234, 0x11, 0, 0x02001234, 0x11},
        {0x12001234, 0x1122, 1, 0x02001234, 0x1122},
        {0x30000010, 0x02000100, 103, 0x00000010, 0x02000100},
        {0x30100010, 0x02000100, 42, 0x02000100, 0x10},        // 8-bit add
        {0x30401234, 0x02000100, 42, 0x02000100, 0u - 0x1234}, // 16-bit subtract
        {0x30600000, 0x02000100, 105, 0x00600000, 0x02000100},
        {0x30700000, 0x02000100, -1, 0x30700000, 0x02000100}, // no such sub-type: inert
        {0x82100010, 0x55, 4, 0x02000010, 0x55},
        {0x82200010, 0x1234, 5, 0x02000010, 0x1234},
        {0x82300010, 0x1, -1, 0x82300010, 0x1},
        {0xD2000010, 0x00001234, 8, 0x02000010, 0x1234},
        {0xD2000010, 0x00101234, 10, 0x02000010, 0x1234},
        {0xD2000010, 0x00301234, 107, 0x02000010, 0x1234},
        {0xD2000010, 0x00401234, -1, 0xD2000010, 0x00401234},
        {0xE0030010, 0x02000100, 108, 0x02000100, 0x0010},
        {0xE0030010, 0x22000100, 110, 0x02000100, 0x0010},
        {0xE0030010, 0x32000100, 111, 0x02000100, 0x0010},
        {0xE0030010, 0x42000100, -1, 0xE0030010, 0x42000100},
        {0x52000000, 0x1, -1, 0x52000000, 0x1},
        {0x72000000, 0x1, -1, 0x72000000, 0x1},
        {0x92000000, 0x1, -1, 0x92000000, 0x1},
        {0xA2000000, 0x1, -1, 0xA2000000, 0x1},
        {0xB2000000, 0x1, -1, 0xB2000000, 0x1},
        {0xC2000000, 0x1, -1, 0xC2000000, 0x1},
    };
    for (const Expected &e : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << e.address << " " << e.value);
        clearCheats();
        // False selects v1 decoding, and the code was enciphered under the v1 default key.
        cheatsAddGSACode(v1Code(e.address, e.value).c_str(), "", false);
        ASSERT_EQ(cheatsNumber, 1);
        expectLastLine(kCheatFamilyGsaV1, e.kind, e.lineAddress, e.lineValue);
    }
}

TEST_F(GbaCheatsGsa, SeedLineSelectsTheKeyOfTheCodesAfterIt) {
    // The address word 0xDEADFACE marks a seed line, and its value 0x1234 becomes the selector for
    // later v3 codes.
    cheatsAddGSACode(v3Code(0xDEADFACE, 0x1234).c_str(), "", true);
    EXPECT_EQ(cheatsGSAGetDeadface(true), 0x1234);
    // The v1 side has its own selector, which this v3 seed line leaves at 0.
    EXPECT_EQ(cheatsGSAGetDeadface(false), 0);
    // The code is enciphered under the keys generated from selector 0x1234, the same ones the seed
    // line chose for the decoder.
    cheatsAddGSACode(v3Code(0x04000100, 0xA5A5A5A5, 0x1234).c_str(), "", true);
    ASSERT_EQ(cheatsNumber, 2);
    // Type 0x04 maps to kind 2, and the value arrives intact only if the key matched.
    EXPECT_EQ(cheatsList[1].kind, 2);
    EXPECT_EQ(cheatsList[1].value, 0xA5A5A5A5u);
    // Without the seed line the same text deciphers under the default key to something else.
    const std::string code = cheatsList[1].codeText;
    // Removing the seed line returns the decoder to the default key. The old second line moves to
    // index 0, so the re-added copy lands at index 1.
    cheatsDelete(0, false);
    cheatsAddGSACode(code.c_str(), "", true);
    EXPECT_NE(cheatsList[1].value, 0xA5A5A5A5u);
}

TEST_F(GbaCheatsGsa, GameIdLineWarnsForAnotherGameAndIsKeptInert) {
    // A game code that is a terminal escape sequence reaches the log escaped.
    const u8 escapeCode[4] = {0x1B, '[', '2', 'J'};
    // Offset 0xAC of the cartridge header holds the four-byte game code.
    std::memcpy(g_rom + 0xAC, escapeCode, 4);
    const u32 game = busLoad32(g_rom + 0xAC);
    // An address word equal to the running game's code, with this value, marks a game-ID line. It
    // produces no warning here.
    cheatsAddGSACode(v3Code(game, 0x001DC0DE).c_str(), "", true);
    EXPECT_EQ(busDoubles::logText, "");
    cheatsAddGSACode(v3Code(0x45444342, 0x001DC0DE).c_str(), "", true); // "BCDE"
    EXPECT_EQ(
        busDoubles::logText,
        "Warning: cheats are for game BCDE. Current game is \\x1B[2J.\nCodes may not work correctly.\n");
    // Both game-ID lines are stored, and the mismatched one stays inert.
    ASSERT_EQ(cheatsNumber, 2);
    EXPECT_EQ(cheatsList[1].kind, -1);
    EXPECT_EQ(cheatsList[1].address, 0x05444342u);
}

TEST_F(GbaCheatsGsa, CodeAfterACodeBreakerSlideOrSuperCodeIsItsDataLine) {
    // With either header pending, the next code is taken as its data line, so the 0xC4 type is not
    // read as a master code.
    for (const char *header : {"40000100 0003", "50000100 0003"}) {
        clearCheats();
        cheatsAddCBACode(header, "");
        cheatsAddGSACode(v3Code(0xC4000100, 0x1).c_str(), "", true);
        ASSERT_EQ(cheatsNumber, 2);
        EXPECT_EQ(cheatsList[1].kind, -1);
        EXPECT_EQ(cheatsList[1].address, 0xC4000100u);
        EXPECT_EQ(mastercode, 0u);
    }
}

// ---- code-list files ----
class GbaCheatsGsaImport : public GbaCheatsTest {
  protected:
    // A fixed name in the temporary directory. TearDown removes it even when a test fails partway.
    std::filesystem::path path = std::filesystem::temp_directory_path() / "tovrik_gsa_import_test.bin";
    std::vector<u8> file;
    void TearDown() override {
        std::filesystem::remove(path);
        GbaCheatsTest::TearDown();
    }
    // Appends v in little-endian byte order, the order of the integers in the file.
    void u32le(u32 v) {
        for (int k = 0; k < 4; ++k)
            file.push_back(u8(v >> (8 * k)));
    }
    void text(const std::string &s) { file.insert(file.end(), s.begin(), s.end()); }
    // Writes one cheat: the name's length and bytes, an empty counted block, the word count, and
    // then each code as two 8-character halves, each after a zero word.
    void cheat(const std::string &name, const std::vector<std::string> &codes, u32 words) {
        u32le(u32(name.size()));
        text(name);
        u32le(0); // counted block, empty
        u32le(0);
        u32le(words);
        for (const std::string &c : codes) {
            u32le(0);
            text(c.substr(0, 8));
            u32le(0);
            text(c.substr(8, 8));
        }
        if (words & 1) { // a word without a partner
            u32le(0);
            text("01234567");
        }
    }
    void write() {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    }
};

TEST_F(GbaCheatsGsaImport, AddsTheChosenGameAndStopsAtOddCountsLongNamesAndTheEnd) {
    const std::string a = v1Code(0x02000000, 0x11), b = v1Code(0x02000001, 0x22),
                      c = v1Code(0x02000002, 0x33);
    // 30 bytes of header come first, and the import does not read them.
    file.assign(30, 0);
    // The number of games, followed by each game's name length, name and cheat count.
    u32le(2);
    u32le(5); // game 0: one cheat, passed over
    text("first");
    u32le(1);
    cheat("skipped", {a}, 2);
    u32le(6); // game 1
    text("second");
    u32le(4);
    // The count of 3 adds a lone trailing word, and the import stops that cheat at the odd word
    // without adding it. The description keeps only the first 31 characters.
    cheat("a cheat name longer than thirty-one characters", {b}, 3); // an odd count: the last word is alone
    cheat("next", {c}, 2);
    // A name this long ends the import, so neither this cheat nor the one after it is added.
    cheat(std::string(300, 'N'), {a}, 2); // ends the import
    cheat("never", {a}, 2);
    write();

    ASSERT_TRUE(cheatsImportGSACodeFile(path.c_str(), 1, false));
    // Only the codes of game 1 are added: b and c. The cheat in game 0 and the cheats after the
    // long name are not.
    ASSERT_EQ(cheatsNumber, 2);
    EXPECT_EQ(cheatsList[0].address, 0x02000001u);
    EXPECT_STREQ(cheatsList[0].description, "a cheat name longer than thirty");
    EXPECT_EQ(cheatsList[1].address, 0x02000002u);

    // Truncated anywhere, the import stops without reading past the end.
    for (size_t cut = 0; cut < file.size(); cut += 7) {
        clearCheats();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(cut));
        // 34 bytes are the 30-byte header plus the game count. From there on, the import reports
        // success even when the games are cut short.
        EXPECT_EQ(cheatsImportGSACodeFile(path.c_str(), 1, false), cut >= 34) << cut;
        EXPECT_LE(cheatsNumber, 2);
    }
    // A file that cannot be opened makes the import return false.
    EXPECT_FALSE(cheatsImportGSACodeFile("/nonexistent-tovrik/list.bin", 0, false));
}

} // namespace
