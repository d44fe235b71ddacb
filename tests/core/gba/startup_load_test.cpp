// GBA start-up: image loading and limits, Matrix, multiboot, BIOS files and fallback, tables, clean-up.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include "core/gba/bus_machine.h"
#include "core/gba/render/render.h"
#include "core/system.h"

// Setting this to a buffer's label makes the loader's allocation of that buffer fail, as the
// allocation test shows; each use sets it back to null straight after the load.
extern const char *gbaFailAllocationFor; // test seam of the loader

namespace {

using StartupLoad = GbaMachineTest;

// True only when each of the eleven listed buffer pointers is null; the refusal and failure tests
// use it to show that a load left nothing allocated.
bool allMemoriesFree() {
    return !g_rom && !g_rom2 && !g_bios && !g_workRAM && !g_internalRAM && !g_ioMem && !g_paletteRAM &&
           !g_vram && !g_oam && !g_oamShadow && !g_pix;
}

// A scratch directory for files the tests write; removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        // The name joins the run's random seed and the current test's name, so different tests,
        // and runs with different seeds, never share a directory.
        path_ = std::filesystem::temp_directory_path() /
                ("tovrik_startup_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path_);
    }
    // Removes the directory and all it holds when the object leaves scope, and that includes an
    // early return from a failed ASSERT.
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    // The stream is a temporary, so the file is closed and flushed before the returned path is
    // handed to the loader.
    std::string write(const char *name, const std::vector<char> &bytes) const {
        const std::string file = (path_ / name).string();
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return file;
    }
    // Only builds the path and creates no file, so a case can name a file that does not exist.
    std::string file(const char *name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

TEST_F(StartupLoad, ImageSizeDecidesTheEffectiveRomSize) {
    // result is what CPULoadRomData returns; romSize and pristine are the effective and untrimmed
    // sizes it records, both rounded up to a halfword.
    struct Case {
        const char *what;
        size_t length;
        bool multiboot;
        char codeLetter;
        int result, romSize, pristine;
    } cases[] = {
        {"one byte rounds up to a halfword", 1, false, 'A', 2, 2, 2},
        {"odd size rounds up", 0x1001, false, 'A', 0x1002, 0x1002, 0x1002},
        {"full cartridge window", 0x2000000, false, 'A', 0x2000000, 0x2000000, 0x2000000},
        {"past the window without M is cut", 0x2000001, false, 'A', 0x2000000, 0x2000000, 0x2000002},
        {"multiboot at the work RAM size", 0x40000, true, 'A', 0x40000, 0x40000, 0x40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        coreOptions.multibootImage = c.multiboot;
        std::vector<char> image = testRomImage(c.length);
        // Byte 0xAC holds the letter that decides Matrix handling; 'A' keeps the ordinary path. A
        // one-byte image has no such byte and keeps the generated one.
        if (c.length > 0xAC) image[0xAC] = c.codeLetter;
        EXPECT_EQ(CPULoadRomData(image.data(), int(image.size())), c.result);
        // Worked case: 0x2000001 bytes is cut to the 0x2000000 window for romSize and the return
        // value, while pristineRomSize keeps the halfword-rounded 0x2000002.
        EXPECT_EQ(romSize, c.romSize);
        EXPECT_EQ(pristineRomSize, c.pristine);
        ASSERT_NE(g_rom, nullptr);
        // A multiboot image is copied into work RAM, and the cartridge buffer is still allocated
        // but stays zero.
        u8 *target = c.multiboot ? g_workRAM : g_rom;
        EXPECT_EQ(std::memcmp(target, image.data(), image.size()), 0);
        if (c.multiboot) {
            EXPECT_EQ(g_rom[0], 0); // nothing copied into the cartridge space
        }
        // The ROM buffer is 128 MiB, so even the 32 MiB case can read one byte past its image and
        // also the buffer's last byte.
        EXPECT_EQ(g_rom[c.length], 0); // the buffer past the image is zero, never stale
        EXPECT_EQ(g_rom[0x7FFFFFF], 0);
        // Loading also prepares the line buffers, and the last pixel of the second one is checked
        // here.
        EXPECT_EQ(g_line2[239], 0x80000000u);
        // Each case frees everything, so the next load starts from empty memories.
        CPUCleanUp();
    }
}

TEST_F(StartupLoad, BadImagesAreRefusedWithoutTouchingAnything) {
    const char one = 0;
    struct Case {
        const char *what;
        const char *image;
        int length;
        bool multiboot;
    } cases[] = {
        {"null image", nullptr, 16, false},
        {"empty image", &one, 0, false},
        {"negative length", &one, -5, false},
        // The length is checked before the image is read, so a short buffer is safe here.
        {"longer than the ROM buffer", &one, 0x8000001, false},
        {"multiboot longer than work RAM", &one, 0x40001, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        coreOptions.multibootImage = c.multiboot;
        busDoubles::logText.clear();
        // Each bad image must return 0, allocate nothing and log nothing. The limits are one byte
        // past the 128 MiB ROM buffer (0x8000001) and one byte past the 256 KiB work RAM
        // (0x40001).
        EXPECT_EQ(CPULoadRomData(c.image, c.length), 0);
        EXPECT_TRUE(allMemoriesFree());
        EXPECT_EQ(busDoubles::logText, "");
    }
}

TEST_F(StartupLoad, MatrixCartridgeKeepsAWholeSecondCopy) {
    std::vector<char> image = testRomImage(0x2000010);
    image[0xAC] = 'M';
    // For an 'M' image the effective size is 16 MiB, while both g_rom and g_rom2 hold the whole
    // 0x2000010 bytes and pristineRomSize records that full length.
    EXPECT_EQ(CPULoadRomData(image.data(), int(image.size())), 0x1000000);
    EXPECT_EQ(romSize, 0x1000000);
    EXPECT_EQ(pristineRomSize, 0x2000010);
    ASSERT_NE(g_rom2, nullptr);
    EXPECT_EQ(std::memcmp(g_rom2, image.data(), image.size()), 0);
    EXPECT_EQ(std::memcmp(g_rom, image.data(), image.size()), 0);
    EXPECT_NE(busDoubles::logText.find("GBA Matrix detected\n"), std::string::npos);

    // A reload clears the mapper record and drops the second copy for an ordinary image.
    GBAMatrix.length = 0x200;
    std::vector<char> plain = testRomImage(0x1000);
    EXPECT_EQ(CPULoadRomData(plain.data(), int(plain.size())), 0x1000);
    EXPECT_EQ(g_rom2, nullptr);
    EXPECT_EQ(GBAMatrix.length, 0u);
}

TEST_F(StartupLoad, AllocationFailureFreesEverythingAndNamesTheBuffer) {
    const std::vector<char> image = testRomImage(0x100);
    // For every label, a failing allocation must free all that was already allocated and log
    // exactly one line naming that buffer.
    for (const char *label : {"ROM", "BIOS", "IRAM", "PRAM", "VRAM", "OAM", "OAM shadow", "PIX", "IO"}) {
        SCOPED_TRACE(label);
        busDoubles::logText.clear();
        gbaFailAllocationFor = label;
        EXPECT_EQ(CPULoadRomData(image.data(), int(image.size())), 0);
        gbaFailAllocationFor = nullptr;
        EXPECT_TRUE(allMemoriesFree());
        EXPECT_EQ(busDoubles::logText, std::string("Failed to allocate memory for ") + label + "\n");
    }
    // Work RAM failing leaves the ROM buffer for the next clean-up, which then frees it.
    gbaFailAllocationFor = "WRAM";
    EXPECT_EQ(CPULoadRomData(image.data(), int(image.size())), 0);
    gbaFailAllocationFor = nullptr;
    EXPECT_NE(g_rom, nullptr);
    CPUCleanUp();
    EXPECT_TRUE(allMemoriesFree());
    // A Matrix image whose second copy cannot be had is refused as a whole.
    std::vector<char> matrix = testRomImage(0x2000002);
    matrix[0xAC] = 'M';
    gbaFailAllocationFor = "ROM2";
    EXPECT_EQ(CPULoadRomData(matrix.data(), int(matrix.size())), 0);
    gbaFailAllocationFor = nullptr;
    EXPECT_TRUE(allMemoriesFree());
}

TEST_F(StartupLoad, CleanUpIsSafeWithNothingLoadedAndTwice) {
    // Clean-up with nothing loaded, then twice in a row after booting, must neither fault nor
    // leave emulating set.
    CPUCleanUp();
    boot();
    emulating = 1;
    CPUCleanUp();
    CPUCleanUp();
    EXPECT_TRUE(allMemoriesFree());
    EXPECT_EQ(emulating, 0);
    // Every memory-map entry falls back to dummyAddress, so no region still points into a freed
    // buffer.
    for (const MapEntry &e : map)
        EXPECT_EQ(e.base, dummyAddress); // nothing left pointing at freed buffers
    // Initialisation and reset without a game refuse instead of writing through null buffers.
    EXPECT_FALSE(CPUInit(nullptr, false));
    // Reset with no game loaded is only called here; the check is that it returns.
    CPUReset();
}

TEST_F(StartupLoad, BiosFileIsUsedOnlyAtExactlySixteenKilobytes) {
    ScratchDir dir;
    std::vector<char> bios(0x4000);
    for (size_t k = 0; k < bios.size(); ++k)
        bios[k] = char(0xB0 ^ k);
    std::vector<char> shorter(bios.begin(), bios.end() - 1);
    std::vector<char> longer = bios;
    longer.push_back(0x55);
    struct Case {
        const char *what;
        std::string file;
        bool use;
        int loaded;
        const char *log;     // the start of the only log line, or null for none
        bool keepsFileBytes; // a rejected short file stays behind the built-in image
    } cases[] = {
        {"exact size", dir.write("exact.bin", bios), true, 1, nullptr, false},
        {"one byte short", dir.write("short.bin", shorter), true, 0, "Invalid BIOS file size\n", true},
        {"one byte long", dir.write("long.bin", longer), true, 0, "Failed to read from ", false},
        {"missing", dir.file("missing.bin"), true, 0, "Failed to open file ", false},
        {"not wanted", dir.write("unused.bin", bios), false, 0, nullptr, false},
        {"empty name", std::string(), true, 0, nullptr, false},
    };
    const std::vector<char> image = testRomImage(0x1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(CPULoadRomData(image.data(), int(image.size())), 0);
        busDoubles::logText.clear();
        // 7 is neither result, so each case proves CPUInit writes 0 or 1 instead of leaving the
        // flag alone; eepromInUse is set for the same reason and must come back false.
        coreOptions.biosFileLoaded = 7;
        eepromInUse = true;
        EXPECT_TRUE(CPUInit(c.file.c_str(), c.use));
        EXPECT_EQ(coreOptions.biosFileLoaded, c.loaded);
        EXPECT_FALSE(eepromInUse);
        // Every case, whichever BIOS is used, ends with this same protected value.
        EXPECT_EQ(biosProtected, 0xE129F000u);
        if (c.loaded) {
            EXPECT_EQ(std::memcmp(g_bios, bios.data(), bios.size()), 0);
        } else {
            EXPECT_EQ(std::memcmp(g_bios, myROM, sizeof myROM), 0);
            // Behind the built-in image the area keeps what it held: a rejected short file's bytes.
            const u8 behind = c.keepsFileBytes ? u8(bios[0x3000]) : 0;
            // The built-in image is 692 bytes, so offset 0x3000 lies behind it and holds either
            // zero or the short file's rejected bytes.
            EXPECT_EQ(g_bios[0x3000], behind);
        }
        // A file the reader refuses is reported once, by the reader; start-up adds nothing to it.
        if (!c.log) {
            EXPECT_EQ(busDoubles::logText, "");
        } else {
            // rfind from position 0 matches only at the start, so this checks that the log begins
            // with the expected text.
            EXPECT_EQ(busDoubles::logText.rfind(c.log, 0), 0u) << busDoubles::logText;
            // The first newline being the last character means the log holds exactly one line.
            EXPECT_EQ(busDoubles::logText.find('\n'), busDoubles::logText.size() - 1) << busDoubles::logText;
        }
        CPUCleanUp();
    }
}

TEST_F(StartupLoad, LoadFromFileFollowsTheMemoryLoader) {
    ScratchDir dir;
    const std::vector<char> image = testRomImage(0x801);
    const std::string file = dir.write("game.gba", image);
    EXPECT_EQ(CPULoadRom(file.c_str()), 0x801); // the file length, not rounded
    EXPECT_EQ(std::memcmp(g_rom, image.data(), image.size()), 0);
    EXPECT_EQ(CPULoadRom(dir.file("absent.gba").c_str()), 0);
    EXPECT_TRUE(allMemoriesFree());
    busDoubles::logText.clear();
    EXPECT_EQ(CPULoadRom(dir.write("empty.gba", {}).c_str()), 0);
    EXPECT_TRUE(allMemoriesFree());
    EXPECT_NE(busDoubles::logText.find("Refusing the empty image"), std::string::npos);
    // No path: memories without an image, never mistaken for a Matrix cartridge.
    EXPECT_EQ(CPULoadRom(nullptr), 0x2000000);
    EXPECT_EQ(g_rom2, nullptr);
}

TEST_F(StartupLoad, BuiltInBiosHasTheVectorsTableAndDataWords) {
    ASSERT_EQ(sizeof myROM, 692u);
    auto word = [](u32 offset) { return busLoad32(myROM + offset); };
    // A is the ARM branch rule: target = offset + 8 + imm * 4. At offset 0 the target 0x20 gives
    // imm (0x20 - 8) / 4 = 6.
    auto branchTarget = [&](u32 offset) {
        const u32 w = word(offset);
        EXPECT_EQ(w & 0xFF000000, 0xEA000000u) << "not an unconditional branch at " << offset;
        // Shifting left 8 puts the field's sign bit at bit 31, and dividing by 256 is exact
        // because the low 8 bits are zero, so the 24-bit field is sign-extended.
        const int32_t imm = int32_t(w << 8) / 256; // sign-extend the 24-bit field
        return u32(int32_t(offset) + 8 + imm * 4);
    };
    EXPECT_EQ(branchTarget(0x00), 0x020u);
    EXPECT_EQ(branchTarget(0x04), 0x258u);
    EXPECT_EQ(branchTarget(0x08), 0x028u);
    EXPECT_EQ(branchTarget(0x18), 0x240u);
    for (u32 o : {0x0Cu, 0x10u, 0x14u, 0x1Cu})
        EXPECT_EQ(word(o), 0u) << o;
    // Ten handler offsets start at 0x074; the last entry, 0x168, is where the ArcTan code starts.
    const u32 table[10] = {0x09C, 0x09C, 0x09C, 0x09C, 0x1F8, 0x1F0, 0x0AC, 0x0A0, 0x0FC, 0x168};
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(word(0x074 + 4 * i), table[i]) << i;
    EXPECT_EQ(word(0x2A4), 0x03007FF0u);
    EXPECT_EQ(word(0x2A8), 0x09FE2000u);
    EXPECT_EQ(word(0x2AC), 0x09FFC000u);
    EXPECT_EQ(word(0x2B0), 0x03007FE0u);
    EXPECT_EQ(word(0x020), 0xE3A00302u); // mov r0, #0x08000000
    EXPECT_EQ(word(0x024), 0xE1A0F000u); // mov pc, r0
    EXPECT_EQ(word(0x09C), 0xE12FFF1Eu); // bx lr
    EXPECT_EQ(word(0x244), 0xE3A00301u); // IRQ: mov r0, #0x04000000
    EXPECT_EQ(word(0x24C), 0xE510F004u); // IRQ: ldr pc, [r0, #-4]
    EXPECT_EQ(word(0x254), 0xE25EF004u); // IRQ: subs pc, lr, #4
    EXPECT_EQ(word(0x20C), 0xE5CC3301u); // IntrWait: strb r3, [r12, #0x301]
    // ArcTan's coefficients, each added in two immediates after its multiply and shift.
    const u32 coefficients[] = {0x390, 0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
    // An ARM data-processing immediate is its 8-bit value rotated right by twice the 4-bit rotate
    // field; rot 0 is handled apart, since a shift by 32 is undefined.
    auto armImmediate = [](u32 w) {
        const u32 rot = ((w >> 8) & 15) * 2;
        const u32 v = w & 0xFF;
        return rot ? (v >> rot) | (v << (32 - rot)) : v;
    };
    // The first coefficient sits six words into ArcTan. 0x390 fits in one immediate and the others
    // need two, with three words of multiply and shift between coefficients.
    u32 at = 0x168 + 4 * 6;
    for (u32 c : coefficients) {
        u32 sum = armImmediate(word(at));
        if (c != 0x390) sum += armImmediate(word(at += 4));
        EXPECT_EQ(sum, c);
        at += 4 * 3; // the next multiply and shift
    }
    // The rotate field is zero here, so the low twelve bits are the plain value 0xA9.
    EXPECT_EQ(word(0x16C + 4 * 2) & 0xFFF, 0x0A9u); // mov r3, #0xA9
}

TEST_F(StartupLoad, MirroringRepeatsSmallImagesThroughTheFirstSixteenMegabytes) {
    struct Case {
        const char *what;
        size_t length;
        bool enable;
        u32 copyLength; // 0: no copies
    } cases[] = {
        {"1 MiB repeats 16 times", 0x100000, true, 0x100000},
        {"512 KiB repeats as a 1 MiB block", 0x80000, true, 0x100000},
        {"3 MiB rounds to 4 MiB blocks", 0x300000, true, 0x400000},
        {"8 MiB is copied once", 0x800000, true, 0x800000},
        {"12 MiB rounds to 16 MiB: nothing", 0xC00000, true, 0},
        {"switched off", 0x100000, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> image = testRomImage(c.length);
        ASSERT_NE(CPULoadRomData(image.data(), int(image.size())), 0);
        // Mirroring copies data but never changes the effective size.
        const int sizeBefore = romSize;
        doMirroring(c.enable);
        EXPECT_EQ(romSize, sizeBefore);
        // The repeat length is the image size rounded up to a power of two of at least 1 MiB; for
        // example 3 MiB repeats every 4 MiB, at 4, 8 and 12 MiB.
        if (c.copyLength) {
            for (u32 at = c.copyLength; at < 0x1000000; at += c.copyLength)
                EXPECT_EQ(std::memcmp(g_rom + at, g_rom, c.copyLength), 0) << std::hex << at;
            // Copies stop at 16 MiB, so the first byte past that stays zero.
            EXPECT_EQ(g_rom[0x1000000], 0);
        } else {
            // For images rounding to 16 MiB or more, or with mirroring off, nothing is copied, and
            // the byte just past the image and the last byte below 16 MiB stay zero.
            EXPECT_EQ(g_rom[0xFFFFFF], 0);
            EXPECT_EQ(g_rom[c.length], 0);
        }
        CPUCleanUp();
    }
}

TEST_F(StartupLoad, InitBuildsTheLookupTablesAndThePrintHook) {
    boot(0x1000);
    int readable = 0;
    for (u8 r : ioReadable)
        readable += r;
    // ioReadable has 140 nonzero entries; 0x0B0 is unreadable while 0x0B8 and 0x301 are readable.
    EXPECT_EQ(readable, 140);
    EXPECT_EQ(ioReadable[0x0B0], 0);
    EXPECT_EQ(ioReadable[0x0B8], 1);
    EXPECT_EQ(ioReadable[0x301], 1);
    EXPECT_EQ(ioReadable[0x302], 0);
    EXPECT_EQ(cpuBitsSet[0x00], 0);
    EXPECT_EQ(cpuBitsSet[0xFF], 8);
    // cpuBitsSet counts set bits: 0xA5 is 10100101, which has four of them.
    EXPECT_EQ(cpuBitsSet[0xA5], 4);
    // The print hook lies past the image: fetches see it, data reads see the address pattern.
    EXPECT_EQ(busLoad32(g_rom + 0x1FE209C), 0x4770DFFAu);
    EXPECT_EQ(mapReadWord(0x09FE209C), 0x4770DFFAu);
    CPUCleanUp();

    // A full 32 MiB image covers that offset, and there the image's own bytes must stay in place
    // of the hook.
    std::vector<char> full = testRomImage(0x2000000);
    ASSERT_NE(CPULoadRomData(full.data(), int(full.size())), 0);
    ASSERT_TRUE(CPUInit(nullptr, false));
    EXPECT_EQ(busLoad32(g_rom + 0x1FE209C), busLoad32(reinterpret_cast<const u8 *>(full.data()) + 0x1FE209C));
}

TEST_F(StartupLoad, RomSizeOnlyGrowsAndNeverPastTheBuffer) {
    boot(0x1000);
    // A smaller size is ignored, so 0x800 leaves 0x1000; a request past the bus is held at
    // 0x8000000.
    gbaUpdateRomSize(0x800);
    EXPECT_EQ(gbaGetRomSize(), 0x1000);
    gbaUpdateRomSize(0x400000);
    EXPECT_EQ(gbaGetRomSize(), 0x400000);
    gbaUpdateRomSize(0x7FFFFFFF);
    EXPECT_EQ(gbaGetRomSize(), 0x8000000);
    g_rom[0x7FFFFFF] = 1; // the buffer still spans the whole bus
}

TEST_F(StartupLoad, FileNamesAreJudgedByTheirExtension) {
    struct Case {
        const char *name;
        bool image, multiboot, bios, elf, zip;
    } cases[] = {
        {"game.gba", true, false, true, false, false},
        {"GAME.AGB", true, false, true, false, false},
        {"dump.bin", true, false, true, false, false},
        {"prog.elf", true, false, false, true, false},
        {"demo.mb", true, true, false, false, false},
        {"DEMO.Mb", true, true, false, false, false},
        {"a.gba", true, false, true, false, false},
        {".gba", false, false, false, false, false},
        {"gba_bios.bios", false, false, true, false, false},
        {"boot.rom", false, false, true, false, false},
        {"pack.zip", false, false, false, false, true},
        {"noextension", false, false, false, false, false},
        {"game.gba.txt", false, false, false, false, false},
        {"x.gb", false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is set to true before each name, so a case shows CPUIsGBAImage sets it for .mb
        // names and clears it for all others, whatever the case of the extension.
        coreOptions.multibootImage = true;
        EXPECT_EQ(CPUIsGBAImage(c.name), c.image);
        EXPECT_EQ(coreOptions.multibootImage, c.multiboot);
        EXPECT_EQ(CPUIsGBABios(c.name), c.bios);
        EXPECT_EQ(CPUIsELF(c.name), c.elf);
        EXPECT_EQ(CPUIsZipFile(c.name), c.zip);
    }
    // A null name is neither an image nor an ELF file.
    EXPECT_FALSE(CPUIsELF(nullptr));
    EXPECT_FALSE(CPUIsGBAImage(nullptr));
}

TEST_F(StartupLoad, CardFileNamesAreOwnedCopies) {
    EXPECT_EQ(GetLoadDotCodeFile(), nullptr);
    std::string name = "cards/a.raw";
    // The setter keeps its own copy, so changing the caller's string afterwards does not change
    // the stored name.
    SetLoadDotCodeFile(name.c_str());
    name[0] = 'X';
    EXPECT_STREQ(GetLoadDotCodeFile(), "cards/a.raw");
    SetSaveDotCodeFile("out.raw");
    // Reset leaves an empty string, not null, and it only affects its own name; only setting null
    // makes the getter return null.
    ResetLoadDotCodeFile();
    EXPECT_STREQ(GetLoadDotCodeFile(), "");
    EXPECT_STREQ(GetSaveDotCodeFile(), "out.raw");
    ResetSaveDotCodeFile();
    EXPECT_STREQ(GetSaveDotCodeFile(), "");
    SetLoadDotCodeFile(nullptr);
    SetSaveDotCodeFile(nullptr);
    EXPECT_EQ(GetSaveDotCodeFile(), nullptr);
}

} // namespace
