// Game Boy machine lifecycle: loading and padding, header refusals, mapper hooks, RAM, hardware choice,
// boot ROM and clean-up.
#include <gtest/gtest.h>
#include <malloc.h>
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include "core/core_options.h"
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/memory.h"
#include "core/gb/gb_image.h"
#include "core/gba/bus_doubles.h"
#include "core/gba/gba.h"
#include "core/system.h"

namespace {

// Tests loading, refusing and tearing down a Game Boy cartridge, and the hardware and boot ROM
// choices made after a load. Each test builds an image with gbTest::image, hands its bytes to
// gbLoadRomData (or a file path to gbLoadRom), and then checks the globals the loader leaves
// behind: ROM, RAM and buffer pointers, mapper hooks, cart data and log text. gbGetHardwareType
// and gbCPUInit run only after a load, because they read the loaded header and the border flags.
// The fixture clears the log capture, emulator type and border flags before each test, and calls
// gbCleanUp afterwards, so no test sees the cartridge of the one before.
class GbLifecycle : public ::testing::Test {
  protected:
    // Emulator type 0 and borders off give every test the same starting choice, since
    // gbGetHardwareType reads all of these flags.
    void SetUp() override {
        busDoubles::clear();
        gbEmulatorType = 0;
        gbBorderOn = gbBorderAutomatic = false;
        gbSgbBorderCaptured = gbBorderShown = false;
    }
    // biosFileLoaded is reset because BootRomSizeRules sets it to 7, which would otherwise leak
    // into later tests.
    void TearDown() override {
        gbCleanUp();
        busDoubles::clear();
        gbEmulatorType = 0;
        gbSgbBorderCaptured = false;
        coreOptions.biosFileLoaded = 0;
    }
    // Returns gbLoadRomData's verdict directly; it does not reset the machine, so tests only
    // inspect the state the loader sets up.
    static bool load(const std::vector<uint8_t> &rom) {
        return gbLoadRomData(reinterpret_cast<const char *>(rom.data()), static_cast<unsigned>(rom.size()));
    }
    static bool loadHeader(const gbTest::Header &h, size_t size = 0x8000) {
        return load(gbTest::image(h, size));
    }
};

} // namespace

// A 16 KB image whose header asks for 32 KB must come back 0x8000 bytes long with the second bank
// zero-filled. The image has no bytes there at all, so any zero found came from the loader's
// padding. The g_bios size of at least 2304 matches the largest boot ROM accepted in
// BootRomSizeRules.
TEST_F(GbLifecycle, ShortImageIsPaddedToTheHeaderRomSize) {
    gbTest::Header h;
    h.romByte = 0; // 32 KB
    ASSERT_TRUE(loadHeader(h, 0x4000));
    ASSERT_NE(gbRom, nullptr);
    for (int a = 0x4000; a < 0x8000; ++a)
        ASSERT_EQ(gbRom[a], 0) << std::hex << a;
    EXPECT_EQ(g_gbCartData.romSize, 0x8000);
    ASSERT_GE(malloc_usable_size(g_bios), 2304u);
    ASSERT_NE(gbMemory, nullptr);
    ASSERT_NE(g_pix, nullptr);
    ASSERT_NE(gbLineBuffer, nullptr);
}

// The image has no valid header, only the 16-byte text at offset 0. The loader still accepts it,
// writes 0x55 into the type byte, zeroes the 32 bytes from 0x4000 while leaving 0x4020 untouched,
// and installs the Game Genie ROM hook with no RAM hooks.
TEST_F(GbLifecycle, GameGenieImageGetsItsTypeByteAndClearedRegisters) {
    std::vector<uint8_t> rom(0x8000, 0x77);
    std::memcpy(rom.data(), "Game Genie(TM) s", 16);
    ASSERT_TRUE(load(rom));
    EXPECT_EQ(gbRom[0x147], 0x55);
    for (int a = 0x4000; a < 0x4020; ++a)
        EXPECT_EQ(gbRom[a], 0) << std::hex << a;
    EXPECT_EQ(gbRom[0x4020], 0x77);
    EXPECT_EQ(g_mapper, &mapperGGROM);
    EXPECT_EQ(g_mapperRAM, nullptr);
    EXPECT_EQ(g_mapperReadRAM, nullptr);
}

// Every image here must be refused with false and, where a message is given, exactly that log
// line. A 0x100-byte image ends before kHeaderEnd. The checksum message is checked after the loop
// because it depends on the computed sum; since that case runs last and the log is cleared before
// each load, it is the only text left.
TEST_F(GbLifecycle, RefusedImagesAreReportedAndLeaveNoCartridge) {
    struct Case {
        const char *what;
        std::vector<uint8_t> rom;
        const char *message;
    };
    gbTest::Header unknown;
    unknown.type = 0x04;
    gbTest::Header mbc6;
    mbc6.type = 0x20;
    gbTest::Header bigRom;
    bigRom.romByte = 9;
    gbTest::Header bigRam;
    bigRam.type = 0x03;
    bigRam.ramByte = 7;
    std::vector<uint8_t> noLogo = gbTest::image({});
    noLogo[0x104] = 0;
    std::vector<uint8_t> badSum = gbTest::image({});
    badSum[0x14D] ^= 0xFF;
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(0x100, 0), "Unsupported rom size 100\n"},
        {"unknown mapper", gbTest::image(unknown), "Unknown cartridge type 04\n"},
        {"MBC6 has no controller", gbTest::image(mbc6), "Unknown cartridge type\n"},
        {"ROM size byte", gbTest::image(bigRom), "Unsupported rom size 09\n"},
        {"RAM size byte", gbTest::image(bigRam), "Unsupported ram size 07\n"},
        {"logo", noLogo, "No Nintendo logo in header\n"},
        {"checksum", badSum, nullptr},
    };
    for (const Case &c : cases) {
        busDoubles::logText.clear();
        EXPECT_FALSE(load(c.rom)) << c.what;
        if (c.message) {
            EXPECT_EQ(busDoubles::logText, c.message) << c.what;
        }
        // The MBC6 case (type 0x20) is left out of the validity and hardware checks, which hold
        // only for the other refusals.
        if (c.rom[0x147] != 0x20) {
            EXPECT_EQ(g_gbCartData.validity, GB_CART_NOT_PARSED) << c.what;
        }
        // Asking for the hardware after a refusal must leave gbHardware at 0, so nothing chooses a
        // machine for an image that was never accepted.
        gbGetHardwareType();
        if (c.rom[0x147] != 0x20) {
            EXPECT_EQ(gbHardware, 0) << c.what;
        }
    }
    char expected[80];
    // The file holds the true sum XOR 0xFF, so the logged Found value is that byte, and XOR-ing it
    // with 0xFF again gives the Expected value; for a true sum of 0x12 the log reads Found: ed.
    // Expected: 12.
    std::snprintf(expected, sizeof expected, "Invalid header checksum. Found: %02x. Expected: %02x\n",
                  badSum[0x14D], static_cast<uint8_t>(badSum[0x14D] ^ 0xFF));
    EXPECT_EQ(busDoubles::logText, expected);
    // A load after refusals starts clean.
    EXPECT_TRUE(loadHeader({}));
}

// Maps each cartridge type byte to its ROM-write, RAM-write and RAM-read hooks and the resulting
// RAM size. ramByte 1, 2, 3 and 4 give 2048, 8192, 32768 and 131072 bytes. Types 0x06 and 0x22 get
// 512 bytes from the type alone, with ramByte 0. Type 0xFD has no ROM-write hook, fills its RAM
// with 0x00, and is the only type that allocates gbTAMA5ram.
TEST_F(GbLifecycle, MapperHooksAndCartridgeRam) {
    using W = void (*)(u16, u8);
    using R = u8 (*)(u16);
    struct Case {
        uint8_t type, ramByte;
        W rom, ram;
        R read;
        int32_t ramSize;
        uint8_t fill;
    };
    const Case cases[] = {
        {0x00, 0, mapperMBC1ROM, mapperMBC1RAM, mapperMBC1ReadRAM, 0, 0},
        {0x03, 1, mapperMBC1ROM, mapperMBC1RAM, mapperMBC1ReadRAM, 2048, 0xFF},
        {0x06, 0, mapperMBC2ROM, mapperMBC2RAM, mapperMBC2ReadRAM, 512, 0xFF},
        {0x13, 3, mapperMBC3ROM, mapperMBC3RAM, mapperMBC3ReadRAM, 32768, 0xFF},
        {0xFC, 2, mapperMBC3ROM, mapperMBC3RAM, mapperMBC3ReadRAM, 8192, 0xFF},
        {0x1B, 4, mapperMBC5ROM, mapperMBC5RAM, mapperMBC5ReadRAM, 131072, 0xFF},
        {0x22, 0, mapperMBC7ROM, mapperMBC7RAM, mapperMBC7ReadRAM, 512, 0xFF},
        {0x0D, 2, mapperMMM01ROM, mapperMMM01RAM, nullptr, 8192, 0xFF},
        {0xFF, 2, mapperHuC1ROM, mapperHuC1RAM, nullptr, 8192, 0xFF},
        {0xFE, 2, mapperHuC3ROM, mapperHuC3RAM, mapperHuC3ReadRAM, 8192, 0xFF},
        {0xFD, 0, nullptr, mapperTAMA5RAM, mapperTAMA5ReadRAM, 32768, 0x00},
    };
    for (const Case &c : cases) {
        gbTest::Header h;
        h.type = c.type;
        h.ramByte = c.ramByte;
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(c.type));
        ASSERT_TRUE(loadHeader(h));
        EXPECT_EQ(g_mapper, c.rom);
        EXPECT_EQ(g_mapperRAM, c.ram);
        EXPECT_EQ(g_mapperReadRAM, c.read);
        EXPECT_EQ(g_gbCartData.ramSize, c.ramSize);
        EXPECT_EQ(gbTAMA5ram != nullptr, c.type == 0xFD);
        // With no RAM size, no RAM buffer may exist at all.
        if (c.ramSize == 0) {
            EXPECT_EQ(gbRam, nullptr);
            continue;
        }
        ASSERT_NE(gbRam, nullptr);
        // The buffer is never checked as smaller than 8192 bytes, so a 512-byte size is still
        // checked across 8192 bytes of fill and a 2048-byte size likewise.
        const size_t size = std::max<size_t>(static_cast<size_t>(c.ramSize), 8192);
        ASSERT_GE(malloc_usable_size(gbRam), size);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(gbRam[i], c.fill) << i;
    }
}

// Rows are gbEmulatorType 0 to 5 and columns the header flags. Type 0 follows the header: a CGB
// flag gives hardware 2, an SGB flag alone gives 4, and neither gives 1. Type 1 always runs in CGB
// mode, marking DMG-only games as compat. Types 2 and 5 always give SGB and type 3 always DMG,
// while type 4 gives hardware 8 with colour type 2.
TEST_F(GbLifecycle, HardwareChoiceTable) {
    struct Header {
        const char *what;
        uint8_t cgb, sgb;
    };
    const Header headers[] = {{"CGB", 0x80, 0}, {"CGB+SGB", 0xC0, 3}, {"SGB", 0, 3}, {"DMG", 0, 0}};
    struct Expected {
        bool cgbMode, compat, sgbMode;
        int hardware, colorType;
    };
    // [emulator type][header], with borders allowed (automatic border on).
    const Expected table[6][4] = {
        {{true, false, false, 2, 0},
         {true, false, true, 2, 0},
         {false, false, true, 4, 0},
         {false, false, false, 1, 0}},
        {{true, false, false, 2, 0},
         {true, false, false, 2, 0},
         {true, true, false, 2, 0},
         {true, true, false, 2, 0}},
        {{false, false, true, 4, 0},
         {false, false, true, 4, 0},
         {false, false, true, 4, 0},
         {false, false, true, 4, 0}},
        {{false, false, false, 1, 0},
         {false, false, false, 1, 0},
         {false, false, false, 1, 0},
         {false, false, false, 1, 0}},
        {{true, false, false, 8, 2},
         {true, false, false, 8, 2},
         {true, true, false, 8, 2},
         {true, true, false, 8, 2}},
        {{false, false, true, 4, 0},
         {false, false, true, 4, 0},
         {false, false, true, 4, 0},
         {false, false, true, 4, 0}},
    };
    // With automatic borders, a CGB+SGB header under type 0 runs as CGB with SGB mode also on, as
    // row 0, column 1 shows.
    gbBorderAutomatic = true;
    for (int type = 0; type < 6; ++type) {
        for (int i = 0; i < 4; ++i) {
            gbTest::Header h;
            h.cgb = headers[i].cgb;
            h.sgb = headers[i].sgb;
            ASSERT_TRUE(loadHeader(h));
            // The type is set after the load, so only gbGetHardwareType reads it.
            gbEmulatorType = type;
            gbGetHardwareType();
            const Expected &e = table[type][i];
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << headers[i].what);
            EXPECT_EQ(gbCgbMode, e.cgbMode);
            EXPECT_EQ(gbCgbDmgCompat, e.compat);
            EXPECT_EQ(gbSgbMode, e.sgbMode);
            EXPECT_EQ(gbHardware, e.hardware);
            EXPECT_EQ(gbGBCColorType, e.colorType);
        }
    }
    // After a captured border, or with no border allowed, a CGB+SGB game runs as plain CGB.
    gbTest::Header both;
    both.cgb = 0x80;
    both.sgb = 3;
    ASSERT_TRUE(loadHeader(both));
    gbEmulatorType = 0;
    // The three steps below show that a captured border turns SGB mode off, automatic borders off
    // with borders off keeps it off, and borders forced on bring it back.
    gbSgbBorderCaptured = true;
    gbGetHardwareType();
    EXPECT_FALSE(gbSgbMode);
    gbSgbBorderCaptured = false;
    gbBorderAutomatic = false;
    gbGetHardwareType();
    EXPECT_FALSE(gbSgbMode);
    gbBorderOn = true;
    gbGetHardwareType();
    EXPECT_TRUE(gbSgbMode);
    gbBorderOn = false;
}

// Checks which boot ROM file sizes gbCPUInit accepts for each emulator type. A size it refuses can
// still be copied into g_bios (the 257-byte DMG and 256-byte CGB cases) yet logs the size error
// and leaves biosFileLoaded at 0. A file larger than the buffer is never copied. Hardware type 4
// and a call that does not ask for a boot ROM leave the file unused.
TEST_F(GbLifecycle, BootRomSizeRules) {
    char dir[] = "/tmp/tovrik-gbboot-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Every byte is 0x5A, so g_bios[0] shows whether the file's contents were copied in.
    auto writeFile = [&dir](const char *name, size_t size) {
        const std::string path = std::string(dir) + "/" + name;
        std::vector<uint8_t> bytes(size, 0x5A);
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, size, f);
        std::fclose(f);
        return path;
    };
    struct Case {
        const char *what;
        int emulatorType;
        size_t fileSize;
        bool use;
        int loaded;
        bool message, written;
    };
    const Case cases[] = {
        {"DMG, 256 bytes", 3, 256, true, 1, false, true},
        {"DMG, 257 bytes", 3, 257, true, 0, true, true},
        {"CGB, 2304 bytes", 1, 2304, true, 1, false, true},
        {"CGB, 256 bytes", 1, 256, true, 0, true, true},
        {"SGB, 256 bytes", 2, 256, true, 1, false, true},
        {"larger than the buffer", 1, 4096, true, 0, true, false},
        {"not asked for", 3, 256, false, 0, false, false},
        {"GBA hardware", 4, 256, true, 7, false, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(loadHeader({}));
        gbEmulatorType = c.emulatorType;
        gbGetHardwareType();
        const std::string path = writeFile("gb_bios.bin", c.fileSize);
        busDoubles::logText.clear();
        // The value 7 is set before the call so the test can tell whether gbCPUInit wrote
        // biosFileLoaded at all; the GBA case expects it unchanged.
        coreOptions.biosFileLoaded = 7;
        // Both border flags are raised so the test can show that gbCPUInit clears them in every
        // case, whatever happens to the file.
        gbSgbBorderCaptured = gbBorderShown = true;
        gbCPUInit(path.c_str(), c.use);
        EXPECT_EQ(coreOptions.biosFileLoaded, c.loaded) << c.what;
        EXPECT_EQ(busDoubles::logText.find("Invalid BOOTROM file size") != std::string::npos, c.message)
            << c.what;
        EXPECT_EQ(g_bios[0] == 0x5A, c.written) << c.what;
        EXPECT_FALSE(gbSgbBorderCaptured) << c.what;
        EXPECT_FALSE(gbBorderShown) << c.what;
        std::remove(path.c_str());
    }
    rmdir(dir);
}

// Type 0xFD allocates gbTAMA5ram, and a CGB reset adds the VRAM and WRAM buffers, so every pointer
// checked below has been allocated first. The second gbCleanUp must cope with everything already
// freed.
TEST_F(GbLifecycle, CleanUpFreesEverythingAndMayRunTwice) {
    gbTest::Header h;
    h.type = 0xFD;
    ASSERT_TRUE(loadHeader(h));
    gbEmulatorType = 1;
    gbReset(); // allocates the CGB memories
    gbCleanUp();
    gbCleanUp();
    for (const void *p : {static_cast<const void *>(gbRom), static_cast<const void *>(gbRam),
                          static_cast<const void *>(g_bios), static_cast<const void *>(gbMemory),
                          static_cast<const void *>(gbLineBuffer), static_cast<const void *>(g_pix),
                          static_cast<const void *>(gbVram), static_cast<const void *>(gbWram),
                          static_cast<const void *>(gbTAMA5ram)})
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_mapper, nullptr);
    EXPECT_EQ(g_mapperRAM, nullptr);
    EXPECT_EQ(g_mapperReadRAM, nullptr);
    EXPECT_EQ(g_gbCartData.validity, GB_CART_NOT_PARSED);
}

// CPUIsGBBios matches .bin, .bios and .rom in any letter case; gbIsGameboyRom accepts .SGB and
// returns false for a null name.
TEST(GbLifecycleNames, FileNameFilters) {
    EXPECT_TRUE(CPUIsGBBios("dmg.BIN"));
    EXPECT_TRUE(CPUIsGBBios("cgb_boot.bios"));
    EXPECT_TRUE(CPUIsGBBios("boot.Rom"));
    EXPECT_FALSE(CPUIsGBBios("a.gb")); // four characters
    EXPECT_FALSE(CPUIsGBBios("boot.img"));
    EXPECT_TRUE(gbIsGameboyRom("game.SGB"));
    EXPECT_FALSE(gbIsGameboyRom("game.gba"));
    EXPECT_FALSE(gbIsGameboyRom(nullptr));
}

// gbLoadRom loads from a path and fails on a missing file. GSA snapshot import then refuses a
// missing file, a snapshot titled for another game and one too short for the cartridge RAM, and
// imports a whole one. A HuC3 cartridge refuses even the file an MBC1 cartridge accepted.
TEST_F(GbLifecycle, FilesSnapshotImportAndLoadingFromAPath) {
    char dir[] = "/tmp/tovrik-gbsnap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    auto writeFile = [&dir](const char *name, const std::vector<uint8_t> &bytes) {
        const std::string path = std::string(dir) + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    };
    // Snapshot layout: four unused bytes, the 15-byte title, then the cartridge RAM.
    auto snapshot = [](const char *title, size_t ramBytes) {
        std::vector<uint8_t> bytes(4 + 15 + ramBytes, 0x3C);
        std::memset(bytes.data() + 4, 0, 15);
        std::memcpy(bytes.data() + 4, title, std::strlen(title));
        return bytes;
    };
    gbTest::Header h;
    h.type = 0x03;
    h.ramByte = 2;
    const std::string romPath = writeFile("game.gb", gbTest::image(h));
    ASSERT_TRUE(gbLoadRom(romPath.c_str()));
    EXPECT_EQ(g_gbCartData.title, "TOVRIK");
    EXPECT_FALSE(gbLoadRom((std::string(dir) + "/missing.gb").c_str()));
    // A fresh load leaves the type 0x03 RAM filled with 0xFF, which the refusal checks below rely
    // on.
    ASSERT_TRUE(gbLoadRom(romPath.c_str()));

    struct Case {
        const char *what;
        std::string path;
        bool ok;
        const char *message;
    };
    const Case cases[] = {
        {"missing file", std::string(dir) + "/none.sna", false, "Cannot open file "},
        {"other game", writeFile("other.sna", snapshot("OTHER", 8192)), false,
         "Cannot import snapshot for OTHER. Current game is TOVRIK\n"},
        {"truncated RAM", writeFile("short.sna", snapshot("TOVRIK", 100)), false,
         "Unsupported snapshot file "},
        {"whole", writeFile("good.sna", snapshot("TOVRIK", 8192)), true, nullptr},
    };
    for (const Case &c : cases) {
        busDoubles::logText.clear();
        EXPECT_EQ(gbReadGSASnapshot(c.path.c_str()), c.ok) << c.what;
        if (c.message) {
            EXPECT_NE(busDoubles::logText.find(c.message), std::string::npos)
                << c.what << ": " << busDoubles::logText;
            // The import that succeeds runs last, so any byte other than 0xFF here means a refused
            // file still wrote into RAM.
            EXPECT_EQ(gbRam[0], 0xFF) << c.what << ": nothing imported";
        }
    }
    // The whole 8192-byte body landed, from the first RAM byte to the last.
    EXPECT_EQ(gbRam[0], 0x3C);
    EXPECT_EQ(gbRam[8191], 0x3C);

    gbTest::Header huc3;
    huc3.type = 0xFE;
    huc3.ramByte = 2;
    ASSERT_TRUE(loadHeader(huc3));
    busDoubles::logText.clear();
    EXPECT_FALSE(gbReadGSASnapshot(cases[3].path.c_str()));
    EXPECT_NE(busDoubles::logText.find("Unsupported snapshot file"), std::string::npos);
    for (const char *name : {"game.gb", "other.sna", "short.sna", "good.sna"})
        std::remove((std::string(dir) + "/" + name).c_str());
    rmdir(dir);
}
