// Battery files, EEPROM export/import and cheat-device snapshots, including hostile snapshot files.
#include <gtest/gtest.h>
#include <string_view>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/core_options.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/gba/machine_power_on.h"

namespace {

// The fixture gives each test a fresh machine, its own temporary directory and a 0x200-byte ROM
// whose 16 bytes at 0xA0 serve as the title that snapshot files are checked against. Flash starts
// at 64 KiB.
struct GbaBackupFiles : ::testing::Test {
    std::string dir;
    std::vector<u8> rom = std::vector<u8>(0x200, 0);
    void SetUp() override {
        gbatest::powerOnMachine();
        // mkdtemp fills in the XXXXXX in place, so tmpl then holds the directory's name.
        char tmpl[] = "/tmp/tovrik-backup-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::memcpy(rom.data() + 0xA0, "TOVRIK TEST TVRK", 16);
        g_rom = rom.data();
        eepromInit();
        flashInit();
        g_flashSize = 0x10000;
        flashSetSize(0x10000);
    }
    void TearDown() override {
        gbatest::powerOnMachine();
        eepromInit();
        // The whole temporary directory is removed through the shell, and a nonzero exit fails the
        // test.
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    // A file that cannot be opened reads as empty, so empty checks cover both a missing and a
    // zero-length file.
    static std::vector<u8> readFile(const std::string &p) {
        std::vector<u8> out;
        FILE *f = std::fopen(p.c_str(), "rb");
        if (!f) return out;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(u8(c));
        std::fclose(f);
        return out;
    }
    static void writeFile(const std::string &p, const std::vector<u8> &data) {
        FILE *f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    // Values are appended low byte first, matching the little-endian fields read from the files.
    static void put32(std::vector<u8> &v, u32 x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(u8(x >> (8 * i)));
    }
};

TEST_F(GbaBackupFiles, BatteryFileBySaveType) {
    // AUTO and NONE both report success yet leave no file.
    for (int type : {GBA_SAVE_AUTO, GBA_SAVE_NONE}) {
        coreOptions.saveType = type;
        EXPECT_TRUE(CPUWriteBatteryFile(path("none.sav").c_str()));
        EXPECT_EQ(access(path("none.sav").c_str(), F_OK), -1) << "no file for type " << type;
    }
    coreOptions.saveType = GBA_SAVE_EEPROM;
    EXPECT_TRUE(CPUWriteBatteryFile(path("e.sav").c_str()));
    EXPECT_TRUE(readFile(path("e.sav")).empty()) << "EEPROM not used yet";

    // Each case gives the file length its save type writes: SRAM writes 0x8000 bytes even with 64
    // KiB flash set, and flash writes its full size.
    struct Case {
        int type, flashSize;
        size_t length;
    } cases[] = {{GBA_SAVE_SRAM, 0x10000, 0x8000},
                 {GBA_SAVE_FLASH, 0x10000, 0x10000},
                 {GBA_SAVE_FLASH, 0x20000, 0x20000}};
    for (const Case &c : cases) {
        coreOptions.saveType = c.type;
        flashSetSize(c.flashSize);
        // The i*13 pattern makes the last byte read back depend on its index, which proves the
        // whole length arrived.
        for (size_t i = 0; i < sizeof flashSaveMemory; ++i)
            flashSaveMemory[i] = u8(i * 13);
        ASSERT_TRUE(CPUWriteBatteryFile(path("f.sav").c_str()));
        EXPECT_EQ(readFile(path("f.sav")).size(), c.length);
        // The flash is reset and its size set to 128 KiB, so the check below proves that reading a
        // flash-sized file sets g_flashSize from the file length (0x10000 becomes 0x10000).
        flashInit();
        g_flashSize = 0x20000;
        ASSERT_TRUE(CPUReadBatteryFile(path("f.sav").c_str()));
        EXPECT_EQ(flashSaveMemory[c.length - 1], u8((c.length - 1) * 13));
        if (c.length >= 0x10000) {
            EXPECT_EQ(g_flashSize, int(c.length));
        }
    }
}

// A 1000-byte file matches no backup size. The read still returns true but leaves flash and EEPROM
// at 0xFF, while a missing file returns false.
TEST_F(GbaBackupFiles, ReadingOddLengthsChangesNothing) {
    writeFile(path("odd.sav"), std::vector<u8>(1000, 0x12));
    EXPECT_TRUE(CPUReadBatteryFile(path("odd.sav").c_str()));
    EXPECT_EQ(flashSaveMemory[0], 0xFF);
    EXPECT_EQ(eepromData[0], 0xFF);
    EXPECT_FALSE(CPUReadBatteryFile(path("missing.sav").c_str()));
}

// Export writes 512 bytes with each 8-byte group reversed, so 0..7 becomes 7..0. Import reverses
// them back, and a 1024-byte file is refused.
TEST_F(GbaBackupFiles, EepromExportReversesEachGroup) {
    for (int i = 0; i < 8; ++i)
        eepromData[i] = u8(i);
    eepromInUse = true;
    ASSERT_TRUE(CPUExportEepromFile(path("e.bin").c_str()));
    std::vector<u8> file = readFile(path("e.bin"));
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(std::vector<u8>(file.begin(), file.begin() + 8), (std::vector<u8>{7, 6, 5, 4, 3, 2, 1, 0}));
    eepromInit();
    ASSERT_TRUE(CPUImportEepromFile(path("e.bin").c_str()));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(eepromData[i], i);
    writeFile(path("bad.bin"), std::vector<u8>(1024, 0));
    EXPECT_FALSE(CPUImportEepromFile(path("bad.bin").c_str()));
}

TEST_F(GbaBackupFiles, SnapshotChecksum) {
    const u8 bytes[] = {1, 2, 3};
    EXPECT_EQ(gsaSnapshotChecksum(bytes, 3), 101u);
}

// Each snapshot is a length-prefixed magic, a word, three length-prefixed strings, the block
// length, the block and a checksum over the block. Each block holds 28 bytes besides the backup
// data (16 title bytes plus 12), giving 0x10000 + 28 = 65564. Index block - 29 is the last data
// byte.
TEST_F(GbaBackupFiles, SnapshotRoundTripAndLayout) {
    struct Case {
        int type, flashSize;
        u32 block;
    } cases[] = {{GBA_SAVE_SRAM, 0x10000, 65564}, {GBA_SAVE_FLASH, 0x20000, 131100}};
    for (const Case &c : cases) {
        coreOptions.saveType = c.type;
        flashSetSize(c.flashSize);
        for (size_t i = 0; i < sizeof flashSaveMemory; ++i)
            flashSaveMemory[i] = u8(i * 7);
        ASSERT_TRUE(CPUWriteGSASnapshot(path("s.sps").c_str(), "a", "bc", ""));
        std::vector<u8> file = readFile(path("s.sps"));
        const size_t blockAt = 4 + 13 + 4 + (4 + 1) + (4 + 2) + 4;
        ASSERT_GT(file.size(), blockAt + 4);
        u32 block = 0;
        std::memcpy(&block, &file[blockAt], 4);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(file.size(), blockAt + 4 + block + 4);
        u32 sum = 0;
        std::memcpy(&sum, &file[file.size() - 4], 4);
        EXPECT_EQ(sum, gsaSnapshotChecksum(&file[blockAt + 4], block));
        flashInit();
        ASSERT_TRUE(CPUReadGSASnapshot(path("s.sps").c_str()));
        EXPECT_EQ(flashSaveMemory[block - 29], u8((block - 29) * 7));
    }
}

// With three empty strings, the block starts after 4+13+4+12 bytes plus the length word. Byte 6 of
// the title is the space in the fixture title. Putting 0x01 there still reads.
TEST_F(GbaBackupFiles, SnapshotTitleControlCharacterMatchesSpace) {
    coreOptions.saveType = GBA_SAVE_SRAM;
    ASSERT_TRUE(CPUWriteGSASnapshot(path("s.sps").c_str(), "", "", ""));
    std::vector<u8> file = readFile(path("s.sps"));
    const size_t recordAt = 4 + 13 + 4 + 12 + 4;
    ASSERT_EQ(file[recordAt + 6], ' ');
    file[recordAt + 6] = 0x01;
    writeFile(path("s.sps"), file);
    EXPECT_TRUE(CPUReadGSASnapshot(path("s.sps").c_str()));
}

TEST_F(GbaBackupFiles, HostileSnapshotsAreRefused) {
    // The header copies the layout written above: length 13, the magic, a word, the text length
    // and two zero words. withBlock adds the block length, the fixture title, 12 zero bytes and
    // dataBytes of data.
    auto header = [&](u32 textLen) {
        std::vector<u8> v;
        put32(v, 13);
        for (const char ch : std::string_view("SharkPortSave"))
            v.push_back(u8(ch));
        put32(v, 0x000F0000);
        put32(v, textLen);
        put32(v, 0);
        put32(v, 0);
        return v;
    };
    auto withBlock = [&](u32 block, size_t dataBytes) {
        std::vector<u8> v = header(0);
        put32(v, block);
        v.insert(v.end(), rom.begin() + 0xA0, rom.begin() + 0xB0);
        v.insert(v.end(), 12, 0);
        v.insert(v.end(), dataBytes, 0x77);
        return v;
    };
    struct Case {
        const char *what;
        std::vector<u8> file;
    } cases[] = {
        {"huge declared length", withBlock(0x7FFFFFF0u, 0x30000)},
        {"just under 64 KiB", withBlock(65535 + 28, 65535)},
        {"text length past the end", header(0xFFFFFFFFu)},
        {"ends inside the header", std::vector<u8>{13, 0, 0}},
        {"short data", withBlock(65536 + 28, 100)},
    };
    // Each case declares more than the file holds or a size no backup has, and the read must
    // return false for it.
    for (const Case &c : cases) {
        flashInit();
        writeFile(path("h.sps"), c.file);
        EXPECT_FALSE(CPUReadGSASnapshot(path("h.sps").c_str())) << c.what;
    }
}

// The second form has its title at offset 12, a footer at 1068 and data from 1072. The footer 79
// 56 34 12 is refused, while the same file with 0x78 first is accepted and its first data byte
// reaches flashSaveMemory[0].
TEST_F(GbaBackupFiles, SecondFormChecksItsFooter) {
    std::vector<u8> file(1072 + 0x100, 0);
    std::memcpy(&file[12], rom.data() + 0xA0, 12);
    const u8 bad[4] = {0x79, 0x56, 0x34, 0x12};
    std::memcpy(&file[1068], bad, 4);
    writeFile(path("sp.gsv"), file);
    EXPECT_FALSE(CPUReadGSASPSnapshot(path("sp.gsv").c_str()));
    file[1068] = 0x78;
    file[1072] = 0x42;
    writeFile(path("sp.gsv"), file);
    EXPECT_TRUE(CPUReadGSASPSnapshot(path("sp.gsv").c_str()));
    EXPECT_EQ(flashSaveMemory[0], 0x42);
}

} // namespace
