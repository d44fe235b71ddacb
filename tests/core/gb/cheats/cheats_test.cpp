// Game Boy cheats: the GameShark and Game Genie decoders, the read hook and the dispatch writer on a loaded
// cartridge, and the cheat-list and GameShark code files.
#include <cstdio>
#include <string>
#include <vector>
#include "core/core_options.h"
#include "core/gb/cheats.h"
#include "core/gb/gb_machine.h"

namespace {

class GbCheats : public GbMachineTest {
  protected:
    void SetUp() override {
        GbMachineTest::SetUp();
        reset();
    }
    void TearDown() override {
        reset();
        GbMachineTest::TearDown();
    }
    static void reset() {
        gbCheatRemoveAll();
        gbNextCheat = 0;
        coreOptions.cheatsActive = 1;
        busDoubles::logText.clear();
    }
    static const GbCheatEntry &last() { return gbCheatList[gbCheatNumber - 1]; }
    static std::string path(const char *name) { return ::testing::TempDir() + name; }
    static void writeFile(const std::string &file, const std::vector<u8> &bytes) {
        FILE *f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

TEST_F(GbCheats, GameGenieCodesDecodeOrAreRefused) {
    struct Case {
        const char *code;
        bool accepted;
        u16 address = 0;
        u8 value = 0, compare = 0;
        int32_t type = 0;
    };
    const Case cases[] = {
        {"3E0-1FF", true, 0x001F, 0x3E, 0x00, kGbCheatGenie}, // F digit F: below 0x1000
        {"3E0-1FF-000", true, 0x001F, 0x3E, 0xBA, kGbCheatGenieCompare},
        {"3E0-1FF-190", true, 0x001F, 0x3E, 0xBE, kGbCheatGenieCompare}, // G XOR H = 8
        {"3E0-1FF-0F0", true, 0x001F, 0x3E, 0xBA, kGbCheatGenieCompare}, // G 0: any H
        {"771-23B", true, 0x4123, 0x77, 0x00, kGbCheatGenie},
        {"3E0-1F5", true, 0xA01F, 0x3E, 0x00, kGbCheatGenie}, // cartridge RAM
        {"3E0-1F7", false},                                   // video RAM 0x801F
        {"3E0-1F3", false},                                   // work RAM 0xC01F
        {"3E0-1F0", false},                                   // 0xF01F
        {"3E0-1FF-120", false},                               // G XOR H = 3
        {"3e0-1ff", false},
        {"3E0+1FF", false},
        {"3E0-1FF+000", false},
        {"3E0-1FF-00", false},
        {"3E01FF", false},
        {"", false},
    };
    for (const Case &c : cases) {
        reset();
        EXPECT_EQ(gbAddGgCheat(c.code, "desc"), c.accepted) << c.code;
        if (!c.accepted) {
            EXPECT_EQ(gbCheatNumber, 0) << c.code;
            EXPECT_EQ(busDoubles::logText, "Invalid GameGenie code: " + std::string(c.code) + "\n") << c.code;
            continue;
        }
        ASSERT_EQ(gbCheatNumber, 1) << c.code;
        EXPECT_EQ(last().address, c.address) << c.code;
        EXPECT_EQ(last().value, c.value) << c.code;
        EXPECT_EQ(last().compare, c.compare) << c.code;
        EXPECT_EQ(last().codeType, c.type) << c.code;
        EXPECT_STREQ(last().codeText, c.code);
        EXPECT_NE(gbCheatMap[c.address], 0) << c.code;
        EXPECT_EQ(busDoubles::logText, "") << c.code;
    }
    EXPECT_FALSE(gbAddGgCheat(nullptr, "desc"));
    EXPECT_TRUE(gbVerifyGgCode(""));
}

TEST_F(GbCheats, GameSharkCodesDecodeWarnOrAreRefused) {
    struct Case {
        const char *code;
        bool accepted;
        const char *message; // without the code
        int32_t type = 0;
        u8 value = 0;
        u16 address = 0;
    };
    const Case cases[] = {
        {"01FF00C0", true, "", 0x01, 0xFF, 0xC000},
        {"91FF00D0", true, "", 0x91, 0xFF, 0xD000},
        {"824201A0", true, "", 0x82, 0x42, 0xA001},
        {"A1000000", true, "Unsupported GameShark code type : ", 0xA1},
        {"F1000000", true, "Unsupported GameShark code type : ", 0xF1},
        {"02000000", true, "Wrong GameShark code type : ", 0x02},
        {"F2000000", true, "Wrong GameShark code type : ", 0xF2},
        {"01ff00c0", false, "Invalid GameShark code: "},
        {"01FF00C", false, "Invalid GameShark code: "},
        {"01FF00C0A", false, "Invalid GameShark code: "},
        {"01FF-0C0", false, "Invalid GameShark code: "},
        {"", false, "Invalid GameShark code: "},
    };
    for (const Case &c : cases) {
        reset();
        EXPECT_EQ(gbAddGsCheat(c.code, "desc"), c.accepted) << c.code;
        const std::string expected = *c.message ? c.message + std::string(c.code) + "\n" : "";
        EXPECT_EQ(busDoubles::logText, expected) << c.code;
        ASSERT_EQ(gbCheatNumber, c.accepted ? 1 : 0) << c.code;
        if (!c.accepted) continue;
        EXPECT_EQ(last().codeType, c.type) << c.code;
        EXPECT_EQ(last().value, c.value) << c.code;
        EXPECT_EQ(last().address, c.address) << c.code;
        EXPECT_EQ(gbCheatMap[c.address], 0) << c.code; // GameShark reads stay on the bus
    }

    // Long texts are cut to their fields, always terminated.
    const std::string longText(100, 'x');
    ASSERT_TRUE(gbAddGsCheat("01FF00C0", longText.c_str()));
    EXPECT_EQ(std::string(last().description), longText.substr(0, 31));

    // A full list refuses both kinds.
    gbCheatNumber = kGbCheatListMax;
    busDoubles::logText.clear();
    EXPECT_FALSE(gbAddGsCheat("01FF00C0", "d"));
    EXPECT_FALSE(gbAddGgCheat("3E0-1FF", "d"));
    EXPECT_EQ(busDoubles::logText, "Maximum number of cheats reached.\nMaximum number of cheats reached.\n");
    EXPECT_EQ(gbCheatNumber, kGbCheatListMax);
}

TEST_F(GbCheats, GameGenieCodesChangeWhatTheGameReads) {
    loadHeader({});                  // bank 1 at 0x4000 reads 1
    gbAddGsCheat("01552341", "");    // a GameShark entry at the same address plays no part in reads
    gbAddGgCheat("771-23B-EEA", ""); // compare 0x00: the cartridge byte is 0x01
    EXPECT_EQ(gbReadMemory(0x4123), 0x01);
    gbAddGgCheat("661-23B-EEE", ""); // compare 0x01
    EXPECT_EQ(gbReadMemory(0x4123), 0x66);
    gbAddGgCheat("551-23B", ""); // behind a matching entry
    EXPECT_EQ(gbReadMemory(0x4123), 0x66);
    EXPECT_EQ(gbReadMemory(0x4124), 0x01);

    coreOptions.cheatsActive = 0;
    EXPECT_EQ(gbReadMemory(0x4123), 0x01);
    coreOptions.cheatsActive = 1;

    gbCheatDisable(2);
    EXPECT_EQ(gbReadMemory(0x4123), 0x55);
    gbCheatRemove(3);
    EXPECT_EQ(gbCheatMap[0x4123], 1); // the enabled compare entry still marks it
    gbCheatDisable(1);
    EXPECT_EQ(gbCheatMap[0x4123], 0);
    EXPECT_EQ(gbReadMemory(0x4123), 0x01);
    gbCheatEnable(2);
    EXPECT_EQ(gbReadMemory(0x4123), 0x66);

    busDoubles::logText.clear();
    gbCheatRemove(3);
    gbCheatRemove(-1);
    EXPECT_EQ(busDoubles::logText, "Invalid cheat to remove 3\nInvalid cheat to remove -1\n");
    EXPECT_EQ(gbCheatNumber, 3);

    // Enabling GameShark entries never marks their addresses: an I/O register keeps its own read.
    reset();
    gbAddGsCheat("010000FF", "");
    gbCheatDisable(0);
    gbCheatEnable(0);
    EXPECT_EQ(gbCheatMap[0xFF00], 0);
}

TEST_F(GbCheats, GameSharkEntriesAreWrittenOnePerDispatch) {
    loadHeader({.type = 0x1B, .ramByte = 0x03, .cgb = 0x80}, 0x8000, 1); // MBC5 with 32 KB RAM, a CGB game
    ASSERT_NE(gbRam, nullptr);
    ASSERT_NE(gbWram, nullptr);

    // Work RAM bank codes write into their bank and put the game's bank back, also when the game never
    // chose one (the register's byte then still holds its power-on value).
    gbAddGsCheat("92AB00D0", "");
    gbCheatWrite(false);
    EXPECT_EQ(gbWram[0x2000], 0xAB);
    EXPECT_EQ(gbMemoryMap[0xD], gbWram + 0x1000) << "bank 1 mapped again";
    reset();
    gbAddGsCheat("91CD00D0", "");
    gbWriteMemory(0xFF70, 0x03);
    gbCheatWrite(false);
    EXPECT_EQ(gbWram[0x1000], 0xCD);
    EXPECT_EQ(gbMemoryMap[0xD], gbWram + 0x3000) << "the game's bank 3 mapped again";

    // [GameShark, Game Genie]: the GameShark entry acts at every second dispatch.
    reset();
    gbAddGsCheat("01FF00C0", "");
    gbAddGgCheat("3E0-1FF", "");
    std::string seen;
    for (int call = 0; call < 5; ++call) {
        gbWriteMemory(0xC000, 0x00);
        gbCheatWrite(false);
        seen += gbReadMemory(0xC000) == 0xFF ? 'w' : '-';
    }
    EXPECT_EQ(seen, "w-w-w");

    // Removing all leaves the cursor past the end; the next dispatch wraps it.
    gbCheatRemoveAll();
    EXPECT_EQ(gbNextCheat, 1);
    gbAddGsCheat("015500C0", "");
    gbCheatWrite(false);
    EXPECT_EQ(gbReadMemory(0xC000), 0x55);

    // cheatsActive 0 writes nothing.
    gbWriteMemory(0xC000, 0x00);
    coreOptions.cheatsActive = 0;
    gbCheatWrite(false);
    EXPECT_EQ(gbReadMemory(0xC000), 0x00);

    // At a reset only cartridge RAM codes act; they select the bank named by the value and leave it.
    reset();
    gbAddGsCheat("017700C0", "");
    gbAddGsCheat("824201A0", "");
    gbCheatWrite(true);
    EXPECT_EQ(gbReadMemory(0xC000), 0x00);
    EXPECT_EQ(gbRam[2 * 0x2000 + 1], 0x42);
    EXPECT_EQ(gbCheatMap[0xA001], 0);
    EXPECT_EQ(gbNextCheat, 2);
    gbCheatWrite(false);
    EXPECT_EQ(gbReadMemory(0xC000), 0x77);
}

TEST_F(GbCheats, CheatListFileRoundTripAndRefusals) {
    const std::string file = path("gb_cheats.clt");
    std::remove(file.c_str());
    EXPECT_FALSE(gbCheatsSaveCheatList(file.c_str())); // an empty list writes nothing
    EXPECT_EQ(std::fopen(file.c_str(), "rb"), nullptr);

    gbAddGsCheat("01FF00C0", "health");
    gbAddGgCheat("3E0-1FF-000", "lives");
    gbAddGgCheat("771-23B", "off");
    gbCheatDisable(2);
    std::vector<GbCheatEntry> saved(gbCheatList, gbCheatList + gbCheatNumber);
    ASSERT_TRUE(gbCheatsSaveCheatList(file.c_str()));
    FILE *f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<u8> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ASSERT_EQ(bytes.size(), 12u + 3 * 64);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 12),
              (std::vector<u8>{1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(bytes[12 + 64 + 52], 0x1F); // address, low byte first
    EXPECT_EQ(bytes[12 + 64 + 57], 0x01); // type 0x100
    EXPECT_EQ(bytes[12 + 64 + 60], 0xBA); // compare

    gbCheatRemoveAll();
    ASSERT_TRUE(gbCheatsLoadCheatList(file.c_str()));
    ASSERT_EQ(gbCheatNumber, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&gbCheatList[i], &saved[i], sizeof(GbCheatEntry)), 0) << i;
    EXPECT_NE(gbCheatMap[0x001F], 0);
    EXPECT_EQ(gbCheatMap[0x4123], 0); // disabled

    // Text fields without terminators are cut at their last byte.
    std::vector<u8> unterminated = bytes;
    std::fill(unterminated.begin() + 12, unterminated.begin() + 12 + 52, 'Z');
    writeFile(file, unterminated);
    ASSERT_TRUE(gbCheatsLoadCheatList(file.c_str()));
    EXPECT_EQ(std::string(gbCheatList[0].codeText), std::string(19, 'Z'));
    EXPECT_EQ(std::string(gbCheatList[0].description), std::string(31, 'Z'));

    struct Refusal {
        const char *what;
        std::vector<u8> bytes;
        const char *message;
    };
    std::vector<u8> tooMany(bytes.begin(), bytes.begin() + 12);
    tooMany[8] = 0x01;
    tooMany[9] = 0x40; // 16385
    std::vector<u8> version2 = bytes, type2 = bytes;
    version2[0] = 2;
    type2[4] = 2;
    const Refusal refusals[] = {
        {"more entries than the list holds", tooMany, "holds 16385 entries"},
        {"version 2", version2, "Unsupported cheat list version 2"},
        {"type 2", type2, "Unsupported cheat list type 2"},
        {"short header", std::vector<u8>(bytes.begin(), bytes.begin() + 10), "truncated"},
        {"short entries", std::vector<u8>(bytes.begin(), bytes.end() - 1), "truncated"},
    };
    for (const Refusal &r : refusals) {
        gbAddGgCheat("3E0-1FF", "kept?");
        writeFile(file, r.bytes);
        busDoubles::logText.clear();
        EXPECT_FALSE(gbCheatsLoadCheatList(file.c_str())) << r.what;
        EXPECT_EQ(gbCheatNumber, 0) << r.what;
        EXPECT_EQ(gbCheatMap[0x001F], 0) << r.what;
        EXPECT_NE(busDoubles::logText.find(r.message), std::string::npos)
            << r.what << ": " << busDoubles::logText;
    }
    std::remove(file.c_str());
    EXPECT_FALSE(gbCheatsLoadCheatList(file.c_str()));
}

TEST_F(GbCheats, GameSharkCodeFileImportsDisabledCodes) {
    const std::string file = path("gb_codes.gcf");
    std::vector<u8> bytes(26, 0);
    bytes[24] = 3;
    auto record = [&](const char *description, const char *code) {
        std::vector<u8> r(22, 0);
        std::memcpy(r.data() + 2, description, std::strlen(description));
        std::memcpy(r.data() + 14, code, 8);
        bytes.insert(bytes.end(), r.begin(), r.end());
    };
    record("Infinite HP!", "01FF00C0"); // a 12-character description, no terminator
    record("bad", "zzzzzzzz");
    record("Lives", "3E0-1FF-");
    writeFile(file, bytes);
    gbAddGgCheat("3E0-1FF", "replaced");
    ASSERT_TRUE(gbCheatReadGSCodeFile(file.c_str()));
    ASSERT_EQ(gbCheatNumber, 1);
    EXPECT_STREQ(gbCheatList[0].description, "Infinite HP!");
    EXPECT_STREQ(gbCheatList[0].codeText, "01FF00C0");
    EXPECT_EQ(gbCheatList[0].enabled, 0);
    EXPECT_EQ(gbCheatMap[0x001F], 0);
    gbCheatWrite(false); // disabled entries never write
    EXPECT_EQ(gbNextCheat, 1);

    // A count larger than the records present stops at the end of the file.
    bytes[24] = 9;
    writeFile(file, bytes);
    busDoubles::logText.clear();
    EXPECT_FALSE(gbCheatReadGSCodeFile(file.c_str()));
    EXPECT_NE(busDoubles::logText.find("truncated"), std::string::npos);
    EXPECT_EQ(gbCheatNumber, 1);

    writeFile(file, std::vector<u8>(25, 0));
    EXPECT_FALSE(gbCheatReadGSCodeFile(file.c_str()));
    std::remove(file.c_str());
    busDoubles::logText.clear();
    EXPECT_FALSE(gbCheatReadGSCodeFile(file.c_str()));
    EXPECT_EQ(busDoubles::logText, "Cannot open file " + file + "\n");
}

} // namespace
