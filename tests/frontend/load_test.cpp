// Content loading: the extension table, refusals, the GBA memory map, controllers and input descriptors,
// and whole GBA loads.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "frontend/frontend.h"
#include "frontend/option_texts.h"
#include "frontend/recording_env.h"
#include "headless/headless.h"
#include "shared_files.h"
#include "core/core_options.h"
#include "core/host_clock.h"
#include "core/system.h"
#include "core/util.h"
#include "core/gba/gba.h"
#include "core/gba/cart/cart.h"
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/gb_image.h"
#include "core/gb/memory.h"

namespace {

using recording_env::current;

// Every test here also installs the recording environment, so loads find option values and the
// test can read back the memory maps, controllers and input descriptors the adapter publishes.
class FrontendLoad : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        adapter_test::installDefaultEnvironment();
    }
    // It matches whole recorded lines only, so the expected text must include the trailing
    // newline.
    bool logged(const std::string &text) const {
        for (const std::string &line : adapter_test::recordedLog())
            if (line == text) return true;
        return false;
    }
};

// A small GBA image with a header title and game code, cut to `size` bytes (which may end inside the header).
std::vector<uint8_t> gbaImage(const char *code, size_t size = 0x4000) {
    // The buffer is at least 0xC0 bytes, so the header writes at 0xA0 to 0xAF stay in bounds. It
    // is cut to `size` only afterwards: 191 keeps all of the title and code but ends one byte
    // short of a full header.
    std::vector<uint8_t> rom(std::max<size_t>(size, 0xC0), 0);
    std::memcpy(rom.data() + 0xA0, "TOVRIKTEST", 10);
    std::memcpy(rom.data() + 0xAC, code, 4);
    rom.resize(size);
    return rom;
}

// Two uppercase hex digits, the form the refusal and complement lines use for bytes.
std::string hex2(uint8_t v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

} // namespace

// Only the final extension counts, compared without case. "game.gba.txt", "dir.gba/game" and
// "game." name no machine (-1). Only ".mb" marks a multiboot image.
TEST(FrontendLoadNames, ExtensionChoosesTheMachineWithoutRegardToCase) {
    struct Case {
        const char *path;
        int type;
        bool multiboot;
    };
    const Case cases[] = {
        {"game.GBA", 0, false},      {"dir/game.Gba", 0, false},  {"game.agb", 0, false},
        {"game.BIN", 0, false},      {"game.elf", 0, false},      {"game.mb", 0, true},
        {"GAME.MB", 0, true},        {"game.gb", 1, false},       {"game.sgb", 1, false},
        {"game.DMG", 1, false},      {"game.gbc", 1, false},      {"game.CGB", 1, false},
        {"x.gb", 1, false},          {"s.gb", 1, false},          {"a.gba", 0, false},
        {"x.gbc", 1, false},         {"b.mb", 0, true},           {"d/s.gb", 1, false},
        {"game.zip", -1, false},     {"noextension", -1, false},  {"x.g", -1, false},
        {"dir.gba/game", -1, false}, {"game.gba.txt", -1, false}, {"game.", -1, false},
    };
    for (const Case &c : cases) {
        coreOptions.multibootImage = !c.multiboot; // every test clears or sets it
        EXPECT_EQ(utilFindType(c.path), c.type) << c.path;
        EXPECT_EQ(coreOptions.multibootImage, c.multiboot) << c.path;
        EXPECT_EQ(utilIsGBImage(c.path), c.type == 1) << c.path;
    }
    coreOptions.multibootImage = false;
    // Only a name ending in ".tar" counts as an archive; "a.tar.gz" and a bare "tar" do not.
    EXPECT_TRUE(utilIsTARAchive("a.TAR"));
    EXPECT_FALSE(utilIsTARAchive("a.tar.gz"));
    EXPECT_FALSE(utilIsTARAchive("tar"));
}

TEST_F(FrontendLoad, RefusedContentIsLoggedAndLoadsNoMachine) {
    const std::vector<uint8_t> image = gbaImage("AXXE", 0x40001); // one byte more than work RAM holds
    struct Case {
        const char *what;
        bool record;
        const char *path;
        bool data;
        size_t size;
        const char *line;
        // A frontend showing only warnings and errors shows why the content was refused.
        retro_log_level level = RETRO_LOG_WARN;
    };
    // Every case expects its line at warning level, except the Game Boy header case. That line
    // comes from the machine at info level.
    const Case cases[] = {
        {"no content record", false, nullptr, false, 0,
         "retro_load_game: content without a file name is not supported\n"},
        {"no path", true, nullptr, true, image.size(),
         "retro_load_game: content without a file name is not supported\n"},
        {"no extension", true, "game", true, image.size(), "Unsupported image game!\n"},
        {"unknown extension", true, "game.zip", true, image.size(), "Unsupported image game.zip!\n"},
        {"empty image", true, "game.gba", true, 0, "retro_load_game: game.gba is empty\n"},
        {"no data", true, "game.gba", false, image.size(), "retro_load_game: game.gba is empty\n"},
        {"Game Boy header refused", true, "game.gb", true, image.size(), "No Nintendo logo in header\n",
         RETRO_LOG_INFO}, // the machine's own line; the adapter's reason beside it is a warning
        {"Game Boy image too large", true, "game.gb", true, 0x800001,
         "Game Boy image too large (8388609 bytes): game.gb\n"},
        {"multiboot image over work RAM", true, "game.mb", true, 0x40001,
         "Multiboot image too large (262145 bytes, work RAM holds 262144): game.mb\n"},
    };
    for (const Case &c : cases) {
        adapter_test::recordedLog().clear();
        // With no record, the load gets a null pointer. Otherwise the data pointer is null in the
        // "no data" cases, while the size still claims bytes.
        retro_game_info info = {c.path, c.data ? image.data() : nullptr, c.size, nullptr};
        EXPECT_FALSE(retro_load_game(c.record ? &info : nullptr)) << c.what;
        EXPECT_TRUE(logged(c.line)) << c.what;
        EXPECT_EQ(adapter_test::recordedLevel(c.line), c.level) << c.what;
        // A refused load leaves no machine selected and emulation off.
        EXPECT_EQ(core, nullptr) << c.what;
        EXPECT_EQ(emulating, 0) << c.what;
    }
}

TEST_F(FrontendLoad, GbaMemoryMapHasElevenDescriptorsInOrder) {
    // Stand-in memories at recognisable addresses; the machine's own pointers are put back afterwards.
    static u8 rom[0x100], iram[1], wram[1], bios[1], vram[1], pram[1], oam[1], io[1];
    u8 *const saved[] = {g_rom, g_internalRAM, g_workRAM, g_bios, g_vram, g_paletteRAM, g_oam, g_ioMem};
    const int savedFlash = g_flashSize;
    g_rom = rom;
    g_internalRAM = iram;
    g_workRAM = wram;
    g_bios = bios;
    g_vram = vram;
    g_paletteRAM = pram;
    g_oam = oam;
    g_ioMem = io;
    struct Case {
        char firstCodeLetter;
        int romSize, flashSize;
        size_t romLength;
    };
    // The ROM length rounds the size up to a power of two: 0x824 (2084) becomes 0x1000, and
    // 0x400000 stays as it is. A game code starting with 'M' gets the full 0x2000000 whatever its
    // size.
    for (const Case &c : {Case{'A', 0x400000, 0x10000, 0x400000}, Case{'M', 0x1000000, 0x20000, 0x2000000},
                          Case{'A', 0x824, 0x10000, 0x1000}}) {
        rom[0xAC] = static_cast<u8>(c.firstCodeLetter);
        g_flashSize = c.flashSize;
        publishGbaMemoryMap(c.romSize);
        const auto &m = current().memoryMaps;
        // The descriptor order is fixed, and the test compares by index.
        ASSERT_EQ(m.size(), 11u);
        struct Expected {
            uint64_t flags;
            void *ptr;
            size_t start, select, len;
        };
        // The flash descriptor's length follows g_flashSize. The three ROM windows share one
        // buffer and one length. Only the ROM and the BIOS are marked constant.
        const Expected expected[11] = {
            {0, iram, 0x03000000, 0xFF000000, 0x8000},
            {0, wram, 0x02000000, 0xFF000000, 0x40000},
            {0, flashSaveMemory, 0x0E000000, 0, static_cast<size_t>(c.flashSize)},
            {RETRO_MEMDESC_CONST, rom, 0x08000000, 0, c.romLength},
            {RETRO_MEMDESC_CONST, rom, 0x0A000000, 0, c.romLength},
            {RETRO_MEMDESC_CONST, rom, 0x0C000000, 0, c.romLength},
            {RETRO_MEMDESC_CONST, bios, 0, 0, 0x4000},
            {0, vram, 0x06000000, 0xFF000000, 0x18000},
            {0, pram, 0x05000000, 0xFF000000, 0x400},
            {0, oam, 0x07000000, 0xFF000000, 0x400},
            {0, io, 0x04000000, 0, 0x400},
        };
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(m[i].flags, expected[i].flags) << i;
            EXPECT_EQ(m[i].ptr, expected[i].ptr) << i;
            EXPECT_EQ(m[i].offset, 0u) << i;
            EXPECT_EQ(m[i].start, expected[i].start) << i;
            EXPECT_EQ(m[i].select, expected[i].select) << i;
            EXPECT_EQ(m[i].disconnect, 0u) << i;
            EXPECT_EQ(m[i].len, expected[i].len) << i;
            EXPECT_EQ(m[i].addrspace, nullptr) << i;
        }
    }
    // This puts back the flash size and all eight machine pointers saved above, in the order of
    // `saved`.
    g_flashSize = savedFlash;
    u8 **const slots[] = {&g_rom,  &g_internalRAM, &g_workRAM, &g_bios,
                          &g_vram, &g_paletteRAM,  &g_oam,     &g_ioMem};
    for (size_t i = 0; i < 8; ++i)
        *slots[i] = saved[i];
}

// One port offering one device, then fourteen descriptors in this fixed order, ending with a
// terminator entry. The two solar buttons use ids 12 and 13.
TEST_F(FrontendLoad, GbaControllerAndInputDescriptors) {
    publishGbaControllers();
    const auto &ports = current().controllers;
    ASSERT_EQ(ports.size(), 1u);
    ASSERT_EQ(ports[0].size(), 1u);
    EXPECT_EQ(ports[0][0].first, "GBA Joypad");
    EXPECT_EQ(ports[0][0].second, static_cast<unsigned>(RETRO_DEVICE_JOYPAD));

    const std::pair<unsigned, const char *> expected[] = {
        {6, "D-Pad Left"},
        {4, "D-Pad Up"},
        {5, "D-Pad Down"},
        {7, "D-Pad Right"},
        {0, "B"},
        {8, "A"},
        {10, "L"},
        {11, "R"},
        {1, "Turbo B"},
        {9, "Turbo A"},
        {2, "Select"},
        {3, "Start"},
        {12, "Solar Sensor (Darker)"},
        {13, "Solar Sensor (Lighter)"},
    };
    const auto &inputs = current().inputs;
    ASSERT_EQ(inputs.size(), 14u);
    EXPECT_TRUE(current().inputsTerminated);
    for (size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(inputs[i].port, 0u);
        EXPECT_EQ(inputs[i].device, static_cast<unsigned>(RETRO_DEVICE_JOYPAD));
        EXPECT_EQ(inputs[i].index, 0u);
        EXPECT_EQ(inputs[i].id, expected[i].first) << i;
        EXPECT_EQ(current().inputTexts[i], expected[i].second) << i;
    }
}

// ---- A whole GBA load ----

TEST_F(FrontendLoad, GbaGameLoadsAndIsDescribedToTheFrontend) {
    // A directory that does not exist means no BIOS file can be found. Only the line naming the
    // path shows that one was looked for.
    std::snprintf(retro_system_directory, sizeof(retro_system_directory), "%s", "/nonexistent/system");
    struct Case {
        const char *path, *code, *useBios;
        bool multiboot;
        size_t romLength;
        const char *biosLine;
    };
    // With the BIOS enabled, the "MXXE" code also checks the 32 MiB ROM length of an 'M' game.
    // ".mb" loads the same image as multiboot.
    const Case cases[] = {
        {"game.gba", "AXXE", "disabled", false, 0x4000, nullptr},
        {"game.gba", "MXXE", "enabled", false, 0x2000000, "Loading bios: /nonexistent/system/gba_bios.bin\n"},
        {"game.mb", "AXXE", "disabled", true, 0x4000, nullptr},
    };
    for (const Case &c : cases) {
        adapter_test::recordedLog().clear();
        // The option value is read from the recording environment during the load.
        current().values["tovrik_usebios"] = c.useBios;
        const std::vector<uint8_t> image = gbaImage(c.code);
        retro_game_info info = {c.path, image.data(), image.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&info)) << c.path;
        EXPECT_EQ(core, &GBASystem);
        EXPECT_EQ(type, Machine::Gba);
        EXPECT_EQ(emulating, 1);
        EXPECT_EQ(coreOptions.multibootImage, c.multiboot);
        EXPECT_TRUE(logged("Loading Tovrik Core (GBA)...\n"));
        // The BIOS line must appear exactly when the case names one.
        EXPECT_EQ(c.biosLine != nullptr, c.biosLine && logged(c.biosLine));
        ASSERT_EQ(current().memoryMaps.size(), 11u);
        EXPECT_EQ(current().memoryMaps[3].len, c.romLength);
        EXPECT_EQ(current().inputs.size(), 14u);
        EXPECT_EQ(current().controllers.size(), 1u);
        retro_system_av_info av = {};
        retro_get_system_av_info(&av);
        EXPECT_EQ(av.geometry.base_width, 240u);
        EXPECT_EQ(av.geometry.base_height, 160u);
        // The size the adapter reports for a save state must equal what the machine writes for its
        // current state.
        std::vector<u8> state(kStateScratchSize);
        EXPECT_EQ(serialize_size, static_cast<int>(CPUWriteState(state.data())));
        EXPECT_EQ(current().visible.at("tovrik_solarsensor"), true);
        EXPECT_EQ(current().visible.at("tovrik_palettes"), false);
    }
    // This tears the loaded game down, so the next test starts with no machine, and clears the
    // directory it set.
    retro_deinit();
    retro_system_directory[0] = '\0';
}

// The ROM comes from a shared test set and the test is skipped when it is absent. The inner scope
// destroys the frontend before the core library is closed.
TEST(FrontendLoadShared, SharedCoreLoadsATestRomAndRunsFrames) {
    const std::string rom = shared_files::testRom("jsmolka-gba-tests/arm/arm.gba");
    if (const std::string why = shared_files::whyMissing(rom); !why.empty()) GTEST_SKIP() << why;
    headless::CoreApi api;
    std::string error;
    ASSERT_TRUE(headless::openCore(TOVRIK_CORE_PATH, api, error)) << error;
    {
        headless::Frontend fe(api);
        fe.start();
        ASSERT_TRUE(fe.loadContent(rom, error)) << error;
        for (int i = 0; i < 5; ++i)
            fe.runFrame();
        EXPECT_EQ(fe.framesRun(), 5u);
        EXPECT_EQ(fe.memoryMaps().size(), 11u);
    }
    headless::closeCore(api);
}

// ---- Game Boy content ----

TEST_F(FrontendLoad, GameBoyGamesLoadWithTheirGeometryAndDescriptors) {
    // An SGB game shown with borders gets a 256x224 output and four ports. A GBC game runs in
    // colour mode and gets two extra memory descriptors, 16 instead of 14.
    struct Case {
        const char *path, *hardware, *border;
        uint8_t cgb, sgb;
        unsigned width, height, ports, descriptors;
        bool cgbMode;
    };
    const Case cases[] = {
        {"game.gb", "auto", "disabled", 0x00, 0, 160, 144, 1, 14, false},
        {"game.sgb", "sgb", "enabled", 0x00, 3, 256, 224, 4, 14, false},
        {"game.gbc", "gbc", "disabled", 0x80, 0, 160, 144, 1, 16, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        adapter_test::recordedLog().clear();
        current().values["tovrik_gbHardware"] = c.hardware;
        current().values["tovrik_showborders"] = c.border;
        // The border option is global and is reset before each load so one case cannot carry its
        // border into the next.
        option_gbBorder = 0;
        gbTest::Header h;
        h.cgb = c.cgb;
        h.sgb = c.sgb;
        const std::vector<uint8_t> image = gbTest::image(h);
        retro_game_info info = {c.path, image.data(), image.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&info));
        EXPECT_EQ(core, &GBSystem);
        EXPECT_EQ(type, Machine::Gb);
        EXPECT_EQ(emulating, 1);
        EXPECT_EQ(gbCgbMode, c.cgbMode);
        EXPECT_TRUE(logged("Loading Tovrik Core (GB/GBC)...\n"));
        EXPECT_TRUE(logged("Cartridge type : 00 (ROM)\n"));
        EXPECT_TRUE(logged("Rom size       : 00 (32K)\n"));
        EXPECT_TRUE(logged("Ram size       : 00 (None)\n"));
        retro_system_av_info av = {};
        retro_get_system_av_info(&av);
        EXPECT_EQ(av.geometry.base_width, c.width);
        EXPECT_EQ(av.geometry.base_height, c.height);

        EXPECT_EQ(current().controllers.size(), c.ports);
        // Each port gets the same ten buttons, so port p owns descriptors 10p to 10p+9.
        ASSERT_EQ(current().inputs.size(), 10u * c.ports);
        EXPECT_TRUE(current().inputsTerminated);
        const std::pair<unsigned, const char *> buttons[10] = {
            {6, "D-Pad Left"}, {4, "D-Pad Up"}, {5, "D-Pad Down"}, {7, "D-Pad Right"}, {8, "A"},
            {0, "B"},          {9, "Turbo A"},  {1, "Turbo B"},    {2, "Select"},      {3, "Start"},
        };
        for (size_t i = 0; i < current().inputs.size(); ++i) {
            EXPECT_EQ(current().inputs[i].port, i / 10) << i;
            EXPECT_EQ(current().inputs[i].id, buttons[i % 10].first) << i;
            EXPECT_EQ(current().inputTexts[i], buttons[i % 10].second) << i;
        }

        const auto &m = current().memoryMaps;
        ASSERT_EQ(m.size(), c.descriptors);
        // The first twelve descriptors are the twelve 4 KiB pages from 0x0000 to 0xBFFF, each
        // pointing at its page's current mapping. The four ROM pages up to 0x3FFF are marked
        // constant.
        for (unsigned page = 0; page < 12; ++page) {
            EXPECT_EQ(m[page].start, page * 0x1000u) << page;
            EXPECT_EQ(m[page].len, 0x1000u) << page;
            EXPECT_EQ(m[page].flags, page < 4 ? uint64_t(RETRO_MEMDESC_CONST) : 0u) << page;
            EXPECT_EQ(m[page].ptr, gbMemoryMap[page]) << page;
        }
        EXPECT_EQ(m[12].start, 0xC000u);
        EXPECT_EQ(m[12].len, 0x2000u);
        // In colour mode, work RAM at 0xC000 is the first bank of gbWram. Otherwise it sits inside
        // the flat gbMemory.
        EXPECT_EQ(m[12].ptr, c.cgbMode ? gbWram : gbMemory + 0xC000);
        EXPECT_EQ(m[13].start, 0xF000u);
        EXPECT_EQ(m[13].ptr, gbMemoryMap[15]);
    }
    retro_deinit();
    option_gbBorder = 0;
}

// With the BIOS enabled, a boot ROM path is built only for "gb" and "gbc" hardware, and only when
// the colorizer option is disabled.
TEST_F(FrontendLoad, GameBoyBootRomPath) {
    std::snprintf(retro_system_directory, sizeof(retro_system_directory), "%s", "/nonexistent/system");
    struct Case {
        const char *hardware, *colorizer;
        const char *line; // null: no boot ROM path is built
    };
    const Case cases[] = {
        {"gbc", "disabled", "Loading bios: /nonexistent/system/gbc_bios.bin\n"},
        {"gb", "disabled", "Loading bios: /nonexistent/system/gb_bios.bin\n"},
        {"sgb", "disabled", nullptr},
        {"gba", "disabled", nullptr},
        {"gbc", "enabled", nullptr},
    };
    current().values["tovrik_usebios"] = "enabled";
    for (const Case &c : cases) {
        adapter_test::recordedLog().clear();
        current().values["tovrik_gbHardware"] = c.hardware;
        current().values["tovrik_allowcolorizerhack"] = c.colorizer;
        const std::vector<uint8_t> image = gbTest::image({});
        retro_game_info info = {"game.gb", image.data(), image.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&info)) << c.hardware;
        bool built = false;
        for (const std::string &line : adapter_test::recordedLog())
            built = built || line.rfind("Loading bios: ", 0) == 0;
        EXPECT_EQ(built, c.line != nullptr) << c.hardware << " " << c.colorizer;
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << c.hardware;
        }
        // The directory does not exist, so even a built path loads no file.
        EXPECT_EQ(coreOptions.biosFileLoaded, 0) << "no file in the system directory";
    }
    retro_deinit();
    retro_system_directory[0] = '\0';
}

// A file that is no cartridge image, or one of a board Tovrik does not emulate, is refused with one line
// naming it and saying what gives it away.
TEST_F(FrontendLoad, AnImageThatIsNoCartridgeIsRefusedWithItsNameAndWhy) {
    const std::string text = "this is a text file, 37b\n";
    std::vector<uint8_t> noLogo = gbTest::image({});
    // Flipping every bit of the first logo byte is enough to make the logo check fail.
    noLogo[0x104] ^= 0xFF;
    std::vector<uint8_t> unknownType = gbTest::image({});
    unknownType[0x147] = 0x04;
    // The header checksum is recomputed after each edit, so the only fault in the image is the
    // edited field. The checksum case below changes the stored sum alone.
    gbTest::fixHeaderChecksum(unknownType);
    std::vector<uint8_t> mbc6 = gbTest::image({});
    mbc6[0x147] = 0x20;
    gbTest::fixHeaderChecksum(mbc6);
    std::vector<uint8_t> romSize = gbTest::image({});
    romSize[0x148] = 0x09;
    gbTest::fixHeaderChecksum(romSize);
    std::vector<uint8_t> ramSize = gbTest::image({});
    ramSize[0x149] = 0x06;
    gbTest::fixHeaderChecksum(ramSize);
    std::vector<uint8_t> checksum = gbTest::image({});
    // The stored sum is raised by one, so the expected text names the stored byte and, as the sum
    // the header adds up to, that byte minus one.
    checksum[0x14D] = static_cast<uint8_t>(checksum[0x14D] + 1);
    struct Case {
        const char *path;
        std::vector<uint8_t> image;
        std::string line;
        // A frontend showing only warnings and errors shows a refused file's reason.
        retro_log_level level = RETRO_LOG_WARN;
    };
    // A GBA image needs 192 bytes, which holds for ".mb" too. A Game Boy image needs 336 bytes.
    // The text file here is 25 bytes.
    const Case cases[] = {
        {"tiny.gba", std::vector<uint8_t>(100, 0x55),
         "tiny.gba is not a GBA image: it is 100 bytes, shorter than a cartridge header (192 bytes)\n"},
        {"short.gba", gbaImage("AXXE", 191),
         "short.gba is not a GBA image: it is 191 bytes, shorter than a cartridge header (192 bytes)\n"},
        {"short.mb", gbaImage("AXXE", 64),
         "short.mb is not a GBA image: it is 64 bytes, shorter than a cartridge header (192 bytes)\n"},
        {"notes.gb", std::vector<uint8_t>(text.begin(), text.end()),
         "notes.gb does not look like a Game Boy image: it is 25 bytes, shorter than a cartridge header (336 "
         "bytes)\n"},
        {"logo.gbc", noLogo,
         "logo.gbc does not look like a Game Boy image: the logo every cartridge header holds at 0x104-0x133 "
         "is "
         "not there\n"},
        {"type.gb", unknownType,
         "type.gb does not look like a Game Boy image: its header names cartridge type 0x04 (byte 0x147), "
         "which "
         "no known board has\n"},
        {"mbc6.gb", mbc6,
         "mbc6.gb is a Game Boy image Tovrik cannot run: its header names cartridge type 0x20 (byte 0x147), "
         "a "
         "board Tovrik does not emulate\n"},
        {"rom.gb", romSize,
         "rom.gb does not look like a Game Boy image: its header's ROM size code 0x09 (byte 0x148) is none a "
         "cartridge uses\n"},
        {"ram.gb", ramSize,
         "ram.gb does not look like a Game Boy image: its header's RAM size code 0x06 (byte 0x149) is none a "
         "cartridge uses\n"},
        {"sum.gb", checksum,
         "sum.gb does not look like a Game Boy image: its header checksum (byte 0x14D) is 0x" +
             hex2(checksum[0x14D]) + ", but the header adds up to 0x" + hex2(uint8_t(checksum[0x14D] - 1)) +
             "\n"},
    };
    for (const Case &c : cases) {
        adapter_test::recordedLog().clear();
        retro_game_info info = {c.path, c.image.data(), c.image.size(), nullptr};
        EXPECT_FALSE(retro_load_game(&info)) << c.path;
        EXPECT_TRUE(logged(c.line)) << c.path << ": "
                                    << ::testing::PrintToString(adapter_test::recordedLog());
        EXPECT_EQ(adapter_test::recordedLevel(c.line), c.level) << c.path;
        EXPECT_EQ(core, nullptr) << c.path;
    }
}

// Homebrew often leaves the header's complement byte unset: such an image runs, with one line saying so.
TEST_F(FrontendLoad, AGbaImageWithABadHeaderComplementLoadsWithOneLineSayingSo) {
    // The expected complement starts at 0, subtracts each header byte from 0xA0 through 0xBC, then
    // subtracts 0x19, all modulo 256.
    std::vector<uint8_t> rom = gbaImage("AXXE");
    uint8_t complement = 0;
    for (size_t i = 0xA0; i <= 0xBC; ++i)
        complement = static_cast<uint8_t>(complement - rom[i]);
    complement = static_cast<uint8_t>(complement - 0x19);
    const auto complaints = [] {
        size_t n = 0;
        for (const std::string &line : adapter_test::recordedLog())
            n += line.find("complement check fails") != std::string::npos;
        return n;
    };
    for (const bool good : {true, false}) {
        // XOR with 0x5A always changes the byte, so the bad case really is wrong.
        rom[0xBD] = good ? complement : static_cast<uint8_t>(complement ^ 0x5A);
        adapter_test::recordedLog().clear();
        retro_game_info info = {"homebrew.gba", rom.data(), rom.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&info)) << (good ? "good" : "bad") << " complement";
        // Running a frame as well as loading checks that the complaint appears once, not once per
        // step.
        retro_run();
        EXPECT_EQ(complaints(), good ? 0u : 1u);
        if (!good) {
            EXPECT_TRUE(logged("homebrew.gba: the cartridge header's complement check fails (0x" +
                               hex2(rom[0xBD]) + " stored, 0x" + hex2(complement) +
                               " expected); loading it anyway\n"));
        }
    }
    retro_deinit();
}

// The loads alternate between machines, with a refusal of each kind in between, so that a refusal
// cannot keep the other machine from loading afterwards.
TEST_F(FrontendLoad, EitherMachineLoadsAfterTheOtherWasRefused) {
    std::vector<uint8_t> badGb = gbTest::image({});
    badGb[0x147] = 0x04; // no such mapper
    gbTest::fixHeaderChecksum(badGb);
    const std::vector<uint8_t> goodGb = gbTest::image({});
    const std::vector<uint8_t> gba = gbaImage("AXXE");
    const std::vector<uint8_t> oversizedMultiboot = gbaImage("AXXE", 0x40001);
    struct Step {
        const char *path;
        const std::vector<uint8_t> *image;
        bool loads;
        SystemHooks *machine;
    };
    const Step steps[] = {
        {"bad.gb", &badGb, false, nullptr},
        {"game.gba", &gba, true, &GBASystem},
        {"bad.gb", &badGb, false, &GBASystem},
        {"game.gb", &goodGb, true, &GBSystem},
        {"bad.mb", &oversizedMultiboot, false, nullptr},
        {"game.gb", &goodGb, true, &GBSystem},
        {"game.gba", &gba, true, &GBASystem},
    };
    for (const Step &s : steps) {
        retro_game_info info = {s.path, s.image->data(), s.image->size(), nullptr};
        EXPECT_EQ(retro_load_game(&info), s.loads) << s.path;
        if (s.loads) {
            EXPECT_EQ(core, s.machine) << s.path;
        }
    }
    // After the last step a GBA game is running, and the Game Boy cartridge data must be back to
    // unparsed.
    EXPECT_EQ(g_gbCartData.validity, GB_CART_NOT_PARSED) << "the GBA load cleaned the Game Boy up";
    retro_deinit();
}

// Type 0x03 with RAM; reading address 0x0147 through the published map returns the cartridge-type
// byte of the header.
TEST(FrontendLoadShared, SharedCoreLoadsAGameBoyImageAndPresentsFrames) {
    headless::CoreApi api;
    std::string error;
    ASSERT_TRUE(headless::openCore(TOVRIK_CORE_PATH, api, error)) << error;
    {
        headless::Frontend fe(api);
        fe.start();
        gbTest::Header h;
        h.type = 0x03;
        h.ramByte = 2;
        ASSERT_TRUE(fe.loadContentData("game.gb", gbTest::image(h)));
        EXPECT_EQ(fe.avInfo().geometry.base_width, 160u);
        EXPECT_EQ(fe.avInfo().geometry.base_height, 144u);
        EXPECT_EQ(fe.memoryMaps().size(), 16u) << "the default hardware is the GBC, with its work-RAM banks";
        uint8_t byte = 0;
        ASSERT_TRUE(fe.readMapped(0x0147, byte));
        EXPECT_EQ(byte, 0x03);
        for (int i = 0; i < 3; ++i)
            fe.runFrame();
        EXPECT_EQ(fe.framesRun(), 3u);
        EXPECT_EQ(fe.lastFrame().width, 160u);
        EXPECT_EQ(fe.lastFrame().height, 144u);
    }
    headless::closeCore(api);
}

// ---- Refused content while a game runs ----

namespace {

// Counts video refresh calls, so a test can tell whether a frame was presented.
int framesShown = 0;
void countFrame(const void *, unsigned, unsigned, size_t) {
    ++framesShown;
}

// What the frontend can see of the running game.
struct Visible {
    // The machine type at the time of the snapshot.
    Machine machine;
    SystemHooks *hooks;
    bool multiboot;
    // Pointer and size of memory ids 0 to 3 as retro_get_memory_data and retro_get_memory_size
    // report them.
    void *regionData[4];
    size_t regionSize[4];
    size_t stateSize;
    // The serialized state, left empty when the size is 0 or serializing fails.
    std::vector<uint8_t> state;
};

// A snapshot of everything the frontend can query. An empty state marks a game that could not be
// serialized, and the test checks for that before trusting a comparison.
Visible visible() {
    Visible v{type, core, coreOptions.multibootImage, {}, {}, retro_serialize_size(), {}};
    for (unsigned id = 0; id < 4; ++id) {
        v.regionData[id] = retro_get_memory_data(id);
        v.regionSize[id] = retro_get_memory_size(id);
    }
    v.state.resize(v.stateSize);
    if (v.stateSize == 0 || !retro_serialize(v.state.data(), v.state.size())) v.state.clear();
    return v;
}

} // namespace

// Whatever is wrong with the content, it is found before the running game is taken down: that game keeps
// running, and every region, the state and the frames stay its own.
TEST_F(FrontendLoad, RefusedContentLeavesTheRunningGameAsItWas) {
    retro_set_video_refresh(countFrame);
    const std::vector<uint8_t> gba = gbaImage("AXXE");
    gbTest::Header battery;
    battery.type = 0x03; // MBC1 with RAM and battery: a save-RAM region to compare
    battery.ramByte = 2;
    const std::vector<uint8_t> gb = gbTest::image(battery);
    // Changes one byte of a plain image. The header checksum is recomputed unless the byte is the
    // checksum itself or lies in the logo at 0x104 to 0x133, so each image has exactly the one
    // fault it is named for.
    const auto gbWith = [](size_t at, uint8_t value) {
        std::vector<uint8_t> rom = gbTest::image({});
        rom[at] = value;
        if (at != 0x14D && (at < 0x104 || at > 0x133)) gbTest::fixHeaderChecksum(rom);
        return rom;
    };
    const std::vector<uint8_t> noLogo = gbWith(0x104, 0x00), badChecksum = gbWith(0x14D, 0x00);
    const std::vector<uint8_t> unknownType = gbWith(0x147, 0x04), mbc6 = gbWith(0x147, 0x20);
    const std::vector<uint8_t> badRomSize = gbWith(0x148, 0x09), badRamSize = gbWith(0x149, 0x06);
    const std::vector<uint8_t> text(25, 'a'), hundred(100, 0x55), overWorkRam = gbaImage("AXXE", 0x40001);

    struct Refusal {
        const char *what, *path;
        const std::vector<uint8_t> *image; // null: no data
        size_t size;                       // the size the record claims; only the checks read past the image
    };
    // Some records claim more than their image holds: 0x800001 and 0x8000001 bytes, or 100 bytes
    // with no data. These must be refused on size alone, before any byte is read.
    const Refusal refusals[] = {
        {"no file name", nullptr, &gba, gba.size()},
        {"unknown extension", "game.zip", &gba, gba.size()},
        {"no extension", "game", &gb, gb.size()},
        {"empty Game Boy image", "empty.gb", &gb, 0},
        {"empty GBA image", "empty.gba", &gba, 0},
        {"no data", "none.gba", nullptr, 100},
        {"Game Boy image too large", "big.gb", &gb, 0x800001},
        {"GBA image too large", "big.gba", &gba, 0x8000001},
        {"multiboot image over work RAM", "big.mb", &overWorkRam, overWorkRam.size()},
        {"GBA image shorter than its header", "tiny.gba", &hundred, hundred.size()},
        {"Game Boy image shorter than its header", "notes.gb", &text, text.size()},
        {"no logo", "logo.gb", &noLogo, noLogo.size()},
        {"header checksum", "sum.gbc", &badChecksum, badChecksum.size()},
        {"unknown cartridge type", "type.gb", &unknownType, unknownType.size()},
        {"cartridge type without a mapper", "mbc6.gb", &mbc6, mbc6.size()},
        {"ROM size code", "rom.sgb", &badRomSize, badRomSize.size()},
        {"RAM size code", "ram.dmg", &badRamSize, badRamSize.size()},
    };
    struct Running {
        const char *path;
        const std::vector<uint8_t> *image;
        Machine machine;
    };
    const Running games[] = {
        {"game.gba", &gba, Machine::Gba}, {"game.mb", &gba, Machine::Gba}, {"game.gb", &gb, Machine::Gb}};
    for (const Running &g : games) {
        retro_game_info game = {g.path, g.image->data(), g.image->size(), nullptr};
        ASSERT_TRUE(retro_load_game(&game)) << g.path;
        ASSERT_EQ(type, g.machine);
        retro_run();
        // Each refusal is tried against each running game, and the game runs a frame after every
        // one. So the states compared come from a game that keeps moving.
        for (const Refusal &r : refusals) {
            SCOPED_TRACE(std::string(g.path) + " then " + r.what);
            const Visible before = visible();
            ASSERT_FALSE(before.state.empty());
            adapter_test::recordedLog().clear();
            retro_game_info info = {r.path, r.image ? r.image->data() : nullptr, r.size, nullptr};
            EXPECT_FALSE(retro_load_game(&info));
            EXPECT_FALSE(adapter_test::recordedLog().empty()) << "a refusal says why";
            const Visible after = visible();
            EXPECT_EQ(after.machine, before.machine);
            EXPECT_EQ(after.hooks, before.hooks);
            EXPECT_EQ(after.multiboot, before.multiboot);
            EXPECT_EQ(emulating, 1);
            for (unsigned id = 0; id < 4; ++id) {
                EXPECT_EQ(after.regionData[id], before.regionData[id]) << "region " << id;
                EXPECT_EQ(after.regionSize[id], before.regionSize[id]) << "region " << id;
            }
            EXPECT_EQ(after.stateSize, before.stateSize);
            // Comparing byte for byte shows that no part of the machine was reset or reloaded.
            EXPECT_TRUE(after.state == before.state) << "the state image is the same, byte for byte";
            const int shown = framesShown;
            retro_run();
            EXPECT_EQ(framesShown, shown + 1) << "the game still runs";
        }
        // After every refusal, the Game Boy game still has its 8 KiB of save RAM.
        if (g.machine == Machine::Gb) {
            EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0x2000u);
        }
    }
    retro_set_video_refresh(nullptr);
    retro_deinit();
}

// However short the name, its extension alone chooses the machine.
TEST_F(FrontendLoad, ShortNamesLoadByTheirExtension) {
    const std::vector<uint8_t> gba = gbaImage("AXXE");
    const std::vector<uint8_t> gb = gbTest::image({});
    struct Case {
        const char *path;
        const std::vector<uint8_t> *image;
        SystemHooks *machine;
    };
    // One-letter names still load by their extension, with no "Unsupported image" line.
    for (const Case &c : {Case{"s.gb", &gb, &GBSystem}, Case{"a.gba", &gba, &GBASystem},
                          Case{"x.gbc", &gb, &GBSystem}, Case{"m.mb", &gba, &GBASystem}}) {
        adapter_test::recordedLog().clear();
        retro_game_info info = {c.path, c.image->data(), c.image->size(), nullptr};
        EXPECT_TRUE(retro_load_game(&info)) << c.path;
        EXPECT_EQ(core, c.machine) << c.path;
        EXPECT_FALSE(logged(std::string("Unsupported image ") + c.path + "!\n")) << c.path;
    }
    retro_deinit();
}

// ---- The memory map as a frontend reads it ----

namespace {

// Whether a descriptor is one the libretro API allows: a select of 0 stands for "each byte once" and needs
// a power-of-two length; any other select holds every bit set in the start.
std::string whyInvalid(const retro_memory_descriptor &d) {
    // A power of two has exactly one bit set, so len & (len - 1) is zero: 0x1000 passes and 0x824
    // does not. A length of 0 is refused too.
    if (d.select == 0 && (d.len == 0 || (d.len & (d.len - 1)) != 0))
        return "select 0 with a length that is not a power of two";
    if (d.select != 0 && (d.start & ~d.select) != 0) return "start has bits outside the select";
    return "";
}

// Finds the byte behind an address the way the API tells a frontend to: the first descriptor whose select
// matches claims it; then subtract the start, squeeze out the disconnected bits, clear the highest bits
// while the result is at or above the length, and add the offset. Null when nothing claims the address.
const uint8_t *resolve(const std::vector<retro_memory_descriptor> &map, uint64_t address) {
    for (const retro_memory_descriptor &d : map) {
        if (!whyInvalid(d).empty()) continue;
        // Without a select, the length's low bits are free: a length of 0x1000 gives a select that
        // matches everything above bit 11.
        const uint64_t select = d.select ? d.select : ~uint64_t(d.len - 1);
        if ((address & select) != (d.start & select)) continue;
        uint64_t at = address - d.start;
        // Each disconnected bit, taken from the highest down, is removed from the offset by
        // shifting the bits above it down one place.
        for (int bit = 63; bit >= 0; --bit)
            if (uint64_t(d.disconnect) >> bit & 1) {
                const uint64_t low = bit ? at & ((uint64_t(1) << bit) - 1) : 0;
                at = (bit < 63 ? at >> (bit + 1) << bit : 0) | low;
            }
        // While the offset is at or past the length, its highest set bit is cleared. With length
        // 0x1000, 0x1824 becomes 0x824.
        while (d.len && at >= d.len)
            at &= ~(uint64_t(1) << (63 - __builtin_clzll(at)));
        // A descriptor with no pointer still claims the address but yields no byte.
        return d.ptr ? static_cast<const uint8_t *>(d.ptr) + d.offset + at : nullptr;
    }
    return nullptr;
}

} // namespace

// Work-RAM banks 2-7 of the Color sit at 0x10000-0x15FFF, 4 KiB each, for the frontend (and an
// achievement set) to read; every byte there is claimed and is the byte of its own bank.
TEST_F(FrontendLoad, EveryColorWorkRamBankIsReachableThroughTheMemoryMap) {
    gbTest::Header h;
    h.cgb = 0x80;
    const std::vector<uint8_t> image = gbTest::image(h);
    retro_game_info info = {"game.gbc", image.data(), image.size(), nullptr};
    ASSERT_TRUE(retro_load_game(&info));
    ASSERT_TRUE(gbCgbMode);
    const auto &m = current().memoryMaps;
    for (size_t i = 0; i < m.size(); ++i)
        EXPECT_EQ(whyInvalid(m[i]), "") << "descriptor " << i << " at 0x" << std::hex << m[i].start;
    // Every address in the window must resolve: 0x12345 is bank 2 + 2 = 4 at offset 0x345, which
    // is gbWram + 0x4345.
    for (uint64_t address = 0x10000; address < 0x16000; ++address) {
        const uint64_t bank = 2 + (address - 0x10000) / 0x1000;
        const uint8_t *byte = resolve(m, address);
        ASSERT_EQ(byte, gbWram + bank * 0x1000 + (address & 0xFFF)) << std::hex << "0x" << address;
    }
    EXPECT_EQ(resolve(m, 0x16000), nullptr) << "there is no eighth bank to show";
    // Plain work RAM at 0xC000 resolves to bank 0 of the same buffer.
    EXPECT_EQ(resolve(m, 0xC123), gbWram + 0x123);
    retro_deinit();
}

// A GBA ROM of any size is reachable in all three of its wait-state windows, through descriptors the
// API allows.
TEST_F(FrontendLoad, AGbaRomOfAnOddSizeIsMappedThroughValidDescriptors) {
    // 2084 bytes is 0x824, which the map rounds up to 0x1000. Every real byte must still resolve
    // to the same offset in g_rom in each window.
    const std::vector<uint8_t> image = gbaImage("AXXE", 2084);
    retro_game_info info = {"odd.gba", image.data(), image.size(), nullptr};
    ASSERT_TRUE(retro_load_game(&info));
    const auto &m = current().memoryMaps;
    for (size_t i = 0; i < m.size(); ++i)
        EXPECT_EQ(whyInvalid(m[i]), "") << "descriptor " << i << " at 0x" << std::hex << m[i].start;
    for (const uint64_t window : {0x08000000u, 0x0A000000u, 0x0C000000u})
        for (uint64_t at = 0; at < image.size(); ++at)
            ASSERT_EQ(resolve(m, window + at), g_rom + at) << std::hex << "0x" << window + at;
    retro_deinit();
}

// ---- GBA images past the cartridge window ----

// The cartridge bus addresses 32 MiB: a larger image still loads, cut to that, with a warning saying so;
// a Matrix cartridge pages the rest in and is not cut.
TEST_F(FrontendLoad, AGbaImageOver32MiBLoadsCutWithAWarning) {
    // An image of exactly 32 MiB loads silently. Two bytes over loads with a warning and is cut to
    // 0x2000000. An 'M' game of the same size loads without a warning.
    struct Case {
        const char *path, *code;
        size_t size;
        bool warned;
    };
    const Case cases[] = {
        {"full.gba", "AXXE", 0x2000000, false},
        {"big.gba", "AXXE", 0x2000002, true},
        {"matrix.gba", "MXXE", 0x2000002, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<uint8_t> image = gbaImage(c.code, c.size);
        const std::string warning =
            std::string(c.path) + " is " + std::to_string(c.size) +
            " bytes, more than the 32 MiB a GBA cartridge holds: it is cut to its first 32 MiB\n";
        retro_game_info info = {c.path, image.data(), image.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&info));
        // A level of -1 means the warning line was never logged.
        EXPECT_EQ(adapter_test::recordedLevel(warning), c.warned ? RETRO_LOG_WARN : -1);
        if (c.code[0] != 'M') {
            EXPECT_EQ(gbaGetRomSize(), 0x2000000);
        }
    }
    retro_deinit();
}

// ---- The cartridge clock of each game loaded ----

// A clock that never ran is set from the host's clock on the first frame of every game loaded, so a
// game loaded after another in the same process, with or without the library's deinit and init between,
// starts its clock as it does in a fresh process.
TEST_F(FrontendLoad, ACartridgeClockIsSeededForEveryGameLoaded) {
    // Type 0x10 is the MBC3 board with clock, RAM and battery, so the clock region exists.
    gbTest::Header mbc3;
    mbc3.type = 0x10; // MBC3 with clock, RAM and battery
    mbc3.ramByte = 0x02;
    const std::vector<uint8_t> clockGame = gbTest::image(mbc3);
    const std::vector<uint8_t> gba = gbaImage("AXXE");
    // Every seeding below uses this fixed time from hostClockFix, never the real clock.
    const time_t now = 1718000000; // a fixed host time: June 2024
    hostClockFix(now);

    // The clock region must be 48 bytes; copying it lets whole records be compared across loads.
    const auto clockRecord = [] {
        const auto *p = static_cast<const uint8_t *>(retro_get_memory_data(RETRO_MEMORY_RTC));
        EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_RTC), 48u);
        return p ? std::vector<uint8_t>(p, p + retro_get_memory_size(RETRO_MEMORY_RTC))
                 : std::vector<uint8_t>{};
    };
    const auto loadAndRun = [](const char *path, const std::vector<uint8_t> &image) {
        retro_game_info info = {path, image.data(), image.size(), nullptr};
        EXPECT_TRUE(retro_load_game(&info)) << path;
        retro_run();
    };

    // A fresh process: the clock game is the first one loaded.
    retro_init();
    loadAndRun("clock.gb", clockGame);
    const std::vector<uint8_t> fresh = clockRecord();
    EXPECT_EQ(gbDataMBC3.clock.rtcLastTime, static_cast<int32_t>(now));
    // Seeding follows the host's local time, so the expected fields come from the same conversion.
    struct tm local = {};
    ASSERT_TRUE(hostLocalTime(now, &local));
    EXPECT_EQ(gbDataMBC3.clock.days, local.tm_yday);
    EXPECT_EQ(gbDataMBC3.clock.hours, local.tm_hour);
    EXPECT_EQ(gbDataMBC3.clock.minutes, local.tm_min);
    EXPECT_EQ(gbDataMBC3.clock.seconds, local.tm_sec);
    retro_unload_game();
    retro_deinit();

    struct Case {
        const char *what, *firstPath;
        const std::vector<uint8_t> *first;
        bool reinit;
    };
    const Case cases[] = {
        {"after a GBA game, deinit and init between", "game.gba", &gba, true},
        {"after a GBA game, the library kept", "game.gba", &gba, false},
        {"after another clock game, deinit and init between", "clock.gb", &clockGame, true},
        {"after another clock game, the library kept", "clock.gb", &clockGame, false},
    };
    // Each case first runs another game on a day 40 days earlier. The clock game then loaded must
    // produce a clock record byte-equal to the one from the fresh process, whether or not the
    // library was deinitialized and initialized in between.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        retro_init();
        hostClockFix(now - 86400 * 40); // the first game ran on another day
        loadAndRun(c.firstPath, *c.first);
        for (int i = 0; i < 3; ++i)
            retro_run();
        retro_unload_game();
        if (c.reinit) {
            retro_deinit();
            retro_init();
        }
        hostClockFix(now);
        loadAndRun("clock.gb", clockGame);
        EXPECT_EQ(clockRecord(), fresh);
        retro_unload_game();
        retro_deinit();
    }
}
