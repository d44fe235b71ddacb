// Save-state entry points, memory regions and cheat entry points, against recording machine hooks.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "frontend/frontend.h"
#include "core/core_options.h"
#include "core/system.h"
#include "core/gba/cheats.h"
#include "core/gba/gba.h"
#include "core/gba/cart/cart.h"
#include "core/gb/cheats.h"
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/memory.h"

namespace {

// A machine whose state is `stateBytes` bytes of `stateFill`; the reader accepts images that begin
// with the accepted marker and records what it was handed.
struct FakeMachine {
    unsigned stateBytes = 100;
    u8 stateFill = 0x5A;
    u8 acceptedMarker = 0x5A;
    std::vector<std::pair<u8, size_t>> reads; // first byte, size
    int writes = 0;
} machine;

unsigned fakeWrite(u8 *buffer) {
    ++machine.writes;
    std::memset(buffer, machine.stateFill, machine.stateBytes);
    return machine.stateBytes;
}

bool fakeRead(const u8 *image, size_t size) {
    machine.reads.emplace_back(image[0], size);
    if (image[0] != machine.acceptedMarker) return false;
    machine.stateFill = image[size - 1];
    return true;
}

SystemHooks fakeHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, fakeRead, fakeWrite,
                         nullptr, nullptr, nullptr, nullptr, nullptr, 0,        1};

class FrontendStates : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        machine = FakeMachine();
        core = &fakeHooks;
        type = Machine::Gba;
        serialize_size = 100;
        log_cb = adapter_test::recordingLog;
    }
    void TearDown() override {
        std::free(serializationBuffer);
        serializationBuffer = nullptr;
        serialize_size = 0;
        AdapterTest::TearDown();
    }
    bool logged(const std::string &text) const {
        for (const std::string &line : adapter_test::recordedLog())
            if (line == text) return true;
        return false;
    }
};

} // namespace

TEST_F(FrontendStates, FixedSizeStatesNeedTheMeasuredSize) {
    EXPECT_EQ(retro_serialize_size(), 100u);
    EXPECT_EQ(machine.writes, 0) << "a fixed size is the one measured at load";
    std::vector<u8> exact(100), larger(101), smaller(99);
    EXPECT_FALSE(retro_serialize(smaller.data(), smaller.size()));
    EXPECT_TRUE(retro_serialize(exact.data(), exact.size()));
    EXPECT_EQ(exact, std::vector<u8>(100, 0x5A));
    EXPECT_TRUE(retro_serialize(larger.data(), larger.size())) << "more room than needed is fine";
    EXPECT_EQ(std::vector<u8>(larger.begin(), larger.begin() + 100), exact);
    EXPECT_EQ(larger[100], 0) << "only the image is written";

    // The image grew after it was measured: refused, and nothing is written past the frontend's buffer.
    machine.stateBytes = 120;
    std::vector<u8> small(100, 0);
    EXPECT_FALSE(retro_serialize(small.data(), small.size()));
    EXPECT_EQ(small, std::vector<u8>(100, 0));
    EXPECT_FALSE(retro_serialize(nullptr, 100));

    core = nullptr;
    EXPECT_EQ(retro_serialize_size(), 0u);
    EXPECT_FALSE(retro_serialize(exact.data(), exact.size()));
}

TEST_F(FrontendStates, VariableSizesAreMeasuredAtEveryQuery) {
    enable_variable_serialization_size = true;
    machine.stateBytes = 80;
    EXPECT_EQ(retro_serialize_size(), 80u);
    machine.stateBytes = 90;
    EXPECT_EQ(retro_serialize_size(), 90u);
    EXPECT_EQ(serialize_size, 90);
    std::vector<u8> room(200, 0);
    EXPECT_TRUE(retro_serialize(room.data(), room.size()));
    EXPECT_EQ(room[89], 0x5A);
    EXPECT_EQ(room[90], 0) << "only the image is copied";
    std::vector<u8> tight(89);
    EXPECT_FALSE(retro_serialize(tight.data(), tight.size()));
}

TEST_F(FrontendStates, RefusedStatesLeaveTheMachineAsItWas) {
    std::vector<u8> good(100, 0x5A);
    good[99] = 0x77;
    EXPECT_TRUE(retro_unserialize(good.data(), good.size()));
    EXPECT_EQ(machine.stateFill, 0x77);
    ASSERT_FALSE(machine.reads.empty());
    EXPECT_EQ(machine.reads.back().second, 100u) << "the reader is told the image's size";

    // A refused image: the state saved just before is read back.
    machine.reads.clear();
    machine.acceptedMarker = 0x77;
    std::vector<u8> bad(100, 0x13);
    EXPECT_FALSE(retro_unserialize(bad.data(), bad.size()));
    ASSERT_EQ(machine.reads.size(), 2u);
    EXPECT_EQ(machine.reads[0], (std::pair<u8, size_t>{0x13, 100}));
    EXPECT_EQ(machine.reads[1], (std::pair<u8, size_t>{0x77, 100}));
    EXPECT_EQ(machine.stateFill, 0x77);
    EXPECT_TRUE(logged("Save state refused\n"));

    // Images no machine writes are refused before any reader sees them.
    machine.reads.clear();
    std::vector<u8> huge(kStateScratchSize + 1, 0x77);
    EXPECT_FALSE(retro_unserialize(huge.data(), huge.size()));
    EXPECT_FALSE(retro_unserialize(good.data(), 0));
    EXPECT_FALSE(retro_unserialize(nullptr, 100));
    EXPECT_TRUE(machine.reads.empty());
    core = nullptr;
    EXPECT_FALSE(retro_unserialize(good.data(), good.size()));
}

TEST_F(FrontendStates, TruncatedImageReachesTheReaderWithItsOwnSize) {
    // The reader gets the frontend's own buffer and its true size, so a bounded reader stops at its end.
    std::vector<u8> truncated(machine.stateBytes, 0x5A);
    truncated.resize(7);
    EXPECT_TRUE(retro_unserialize(truncated.data(), truncated.size()));
    EXPECT_EQ(machine.reads.back().second, 7u);
    // Through the GBA hooks a truncated image is refused (the reader validates before it commits).
    core = &GBASystem;
    EXPECT_FALSE(retro_unserialize(truncated.data(), truncated.size()));
}

TEST_F(FrontendStates, MemoryRegionsFollowTheMachineAndSaveType) {
    static u8 wram[1], vram[1], gbram[1], gbwram[1], gbvram[1], gbmem[0x10000];
    u8 *const savedWram = g_workRAM, *const savedVram = g_vram;
    const int savedEeprom = eepromSize, savedFlash = g_flashSize;
    g_workRAM = wram;
    g_vram = vram;
    gbRam = gbram;
    gbWram = gbwram;
    gbVram = gbvram;
    gbMemory = gbmem;

    struct Case {
        const char *what;
        int machine;
        int saveType;
        bool cgb, battery, clock;
        int mapper;
        unsigned id;
        void *data;
        size_t size;
    };
    const Case cases[] = {
        {"GBA no save", 0, GBA_SAVE_NONE, false, false, false, 0, 0, nullptr, 0},
        {"GBA undecided", 0, GBA_SAVE_AUTO, false, false, false, 0, 0, nullptr, 0},
        {"GBA EEPROM", 0, GBA_SAVE_EEPROM, false, false, false, 0, 0, eepromData, 512},
        {"GBA EEPROM sensor", 0, GBA_SAVE_EEPROM_SENSOR, false, false, false, 0, 0, eepromData, 512},
        {"GBA SRAM", 0, GBA_SAVE_SRAM, false, false, false, 0, 0, flashSaveMemory, 0x8000},
        {"GBA Flash", 0, GBA_SAVE_FLASH, false, false, false, 0, 0, flashSaveMemory, 0x20000},
        {"GBA clock", 0, GBA_SAVE_FLASH, false, false, false, 0, 1, nullptr, 0},
        {"GBA work RAM", 0, 0, false, false, false, 0, 2, wram, 0x40000},
        {"GBA video RAM", 0, 0, false, false, false, 0, 3, vram, 0x1E000},
        {"GBA unknown id", 0, GBA_SAVE_SRAM, false, false, false, 0, 4, nullptr, 0},
        {"no game", -1, GBA_SAVE_SRAM, false, false, false, 0, 0, nullptr, 0},
        {"GB battery", 1, 0, false, true, false, 0, 0, gbram, 0x2000},
        {"GB no battery", 1, 0, false, false, false, 0, 0, nullptr, 0},
        {"GB MBC3 clock", 1, 0, false, true, true, GB_MAPPER_MBC3, 1, &gbDataMBC3.clock, 48},
        {"GB HuC3 clock", 1, 0, false, true, true, GB_MAPPER_HUC3, 1, &gbRTCHuC3.baseTime, 4},
        {"GB TAMA5 clock", 1, 0, false, true, true, GB_MAPPER_TAMA5, 1, &gbDataTAMA5.clock, 64},
        {"GB MBC3 without clock", 1, 0, false, true, false, GB_MAPPER_MBC3, 1, nullptr, 0},
        {"GB MBC5 clock flag", 1, 0, false, true, true, GB_MAPPER_MBC5, 1, nullptr, 0},
        {"GB DMG work RAM", 1, 0, false, false, false, 0, 2, gbmem + 0xC000, 0x2000},
        {"GB CGB work RAM", 1, 0, true, false, false, 0, 2, gbwram, 0x8000},
        {"GB DMG video RAM", 1, 0, false, false, false, 0, 3, gbmem + 0x8000, 0x2000},
        {"GB CGB video RAM", 1, 0, true, false, false, 0, 3, gbvram, 0x4000},
    };
    for (const Case &c : cases) {
        type = static_cast<Machine>(c.machine);
        coreOptions.saveType = c.saveType;
        eepromSize = 512;
        g_flashSize = 0x20000;
        gbCgbMode = c.cgb;
        g_gbCartData.hasBattery = c.battery;
        g_gbCartData.hasRealTimeClock = c.clock;
        g_gbCartData.mapperKind = c.mapper;
        g_gbCartData.ramSize = 0x2000;
        EXPECT_EQ(retro_get_memory_data(c.id), c.data) << c.what;
        EXPECT_EQ(retro_get_memory_size(c.id), c.size) << c.what;
    }

    // Sizes that no cartridge has never reach past the backup buffers.
    type = Machine::Gba;
    coreOptions.saveType = GBA_SAVE_EEPROM;
    eepromSize = 0x100000;
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), sizeof(eepromData));
    g_workRAM = nullptr;
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 0u);

    g_workRAM = savedWram;
    g_vram = savedVram;
    eepromSize = savedEeprom;
    g_flashSize = savedFlash;
    gbRam = gbWram = gbVram = gbMemory = nullptr;
    gbCgbMode = false;
    coreOptions.saveType = 0;
}

// Codes whose plain forms are inert lines, so routing them reads no machine memory: two GameShark v3
// codes (enciphered FE000001 11111111 and FE000002 22222222) and a CodeBreaker seed code.
constexpr const char *kGsaInert1 = "8990CC571D2281BA";
constexpr const char *kGsaInert2 = "C160CE40533D51B2";

// The GBA cheat list as "code/description" texts.
std::vector<std::string> gbaCheatTexts() {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < cheatsNumber; ++i)
        texts.push_back(std::string(cheatsList[i].codeText) + "/" + cheatsList[i].description);
    return texts;
}
std::vector<std::string> gbCheatTexts() {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < gbCheatNumber; ++i)
        texts.push_back(std::string(gbCheatList[i].codeText) + "/" + gbCheatList[i].description);
    return texts;
}

TEST_F(FrontendStates, CheatTextIsSplitIntoCodesByLengthAndMachine) {
    struct Case {
        int machine;
        const char *text;
        std::vector<std::string> calls; // the machine's cheat list afterwards
        std::vector<std::string> log;
    };
    const std::string g1 = kGsaInert1, g2 = kGsaInert2;
    const std::string g1Lower = "8990cc571d2281ba";
    const std::string g1Split = g1.substr(0, 8) + " " + g1.substr(8);
    const std::string g12Plus =
        g1.substr(0, 8) + "+" + g1.substr(8) + "+" + g2.substr(0, 8) + "+" + g2.substr(8);
    const std::string g1Lines = g1.substr(0, 8) + "\r\n" + g1.substr(8) + "\n";
    const Case cases[] = {
        {0, g1Split.c_str(), {g1 + "/cheat_7"}, {"Cheat code added: '" + g1 + "'\n"}},
        {0, "91234567 89AB", {"91234567 89AB/cheat_7"}, {"Cheat code added: '91234567 89AB'\n"}},
        {0,
         g12Plus.c_str(),
         {g1 + "/cheat_7", g2 + "/cheat_7"},
         {"Cheat code added: '" + g1 + "'\n", "Cheat code added: '" + g2 + "'\n"}},
        {0, "0123456789ABC", {}, {"Invalid cheat code '0123456789ABC'\n"}},
        {0, g1Lower.c_str(), {g1 + "/cheat_7"}, {"Cheat code added: '" + g1 + "'\n"}},
        {0, g1Lines.c_str(), {g1 + "/cheat_7"}, {"Cheat code added: '" + g1 + "'\n"}},
        {0, "", {}, {}},
        {1, "ABC-DEF-012", {"ABC-DEF-012/cheat_7"}, {"Cheat code added: 'ABC-DEF-012'\n"}},
        {1, "ABC-DEF", {"ABC-DEF/cheat_7"}, {"Cheat code added: 'ABC-DEF'\n"}},
        {1, "01abcdef", {"01ABCDEF/cheat_7"}, {"Cheat code added: '01ABCDEF'\n"}},
        {1, "012345678", {}, {"Invalid cheat code '012345678'\n"}},
        {1,
         "0123 4567;3e0-1ff",
         {"01234567/cheat_7", "3E0-1FF/cheat_7"},
         {"Cheat code added: '01234567'\n", "Cheat code added: '3E0-1FF'\n"}},
        {1,
         "01FF00C0+91FF00D0",
         {"01FF00C0/cheat_7", "91FF00D0/cheat_7"},
         {"Cheat code added: '01FF00C0'\n", "Cheat code added: '91FF00D0'\n"}},
    };
    for (const Case &c : cases) {
        type = static_cast<Machine>(c.machine);
        cheatsDeleteAll(false);
        gbCheatRemoveAll();
        adapter_test::recordedLog().clear();
        retro_cheat_set(7, true, c.text);
        EXPECT_EQ(c.machine == 0 ? gbaCheatTexts() : gbCheatTexts(), c.calls) << c.text;
        EXPECT_EQ(adapter_test::recordedLog(), c.log) << c.text;
    }
    cheatsDeleteAll(false);
    gbCheatRemoveAll();
}

// A text that holds anything but codes is refused whole, with one line quoting it as given, whatever
// good codes it also holds: the frontend shows it as one cheat, switched on.
TEST_F(FrontendStates, CheatTextThatIsNotAllCodesIsRefusedWholeWithOneLine) {
    struct Case {
        int machine;
        std::string text;
        std::string quoted; // as the line shows it; empty: the text itself
    };
    const std::string g1 = kGsaInert1;
    const Case cases[] = {
        // Game Boy: letters past F, too few digits, no form of either device, an unreachable Game Genie
        // address, a good code with digits left over or followed by a bad one.
        {1, "XYZ123", ""},
        {1, "01AB00BG", ""},
        {1, "1234567", ""},
        {1, "123", ""},
        {1, "01FF-0C0", ""},
        {1, "00A-0A7", ""}, // 0x8A0A: video RAM, which no cartridge read reaches
        {1, "01FF00C0 12", ""},
        {1, "01FF00C0+0123", ""},
        {1, "01FF00C0+XYZ", ""},
        {1, "3E0-1FF 01FF00", ""},
        // GBA: letters past F, too few digits, a length no device uses, a hyphen inside a code.
        {0, "3200000G 001F", ""},
        {0, "0123456789", ""},
        {0, g1 + " 12", ""},
        {0, g1 + " 12345", ""},
        {0, "8990CC57-D2281BA", ""},
        {0, "91234567-89AB", ""},
        {0, g1 + "+0123456789ABC", ""},
        // Control and non-ASCII bytes fit no code and reach the log escaped.
        {0, "\x1B[31m" + g1, "\\x1B[31m" + g1},
        {1, "01FF00C0\xC3\xA9", "01FF00C0\\xC3\\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        type = static_cast<Machine>(c.machine);
        cheatsDeleteAll(false);
        gbCheatRemoveAll();
        // A code already in the list stays, and nothing joins it.
        retro_cheat_set(1, true, c.machine == 0 ? kGsaInert2 : "01FF00C0");
        adapter_test::recordedLog().clear();
        retro_cheat_set(7, true, c.text.c_str());
        const std::vector<std::string> kept = {c.machine == 0 ? std::string(kGsaInert2) + "/cheat_1"
                                                              : std::string("01FF00C0/cheat_1")};
        EXPECT_EQ(c.machine == 0 ? gbaCheatTexts() : gbCheatTexts(), kept);
        EXPECT_EQ(adapter_test::recordedLog(),
                  std::vector<std::string>{"Invalid cheat code '" + (c.quoted.empty() ? c.text : c.quoted) +
                                           "'\n"});
    }
    cheatsDeleteAll(false);
    gbCheatRemoveAll();
}

TEST_F(FrontendStates, CheatEntryPointsAreBoundedAndNeedAGame) {
    // A group longer than any code is judged invalid from its stored prefix, never overrunning.
    const std::string longGroup(5000, 'A');
    retro_cheat_set(1, true, longGroup.c_str());
    ASSERT_EQ(adapter_test::recordedLog().size(), 1u);
    EXPECT_EQ(adapter_test::recordedLog()[0], "Invalid cheat code '" + std::string(508, 'A') + "...'\n");

    retro_cheat_set(1, true, nullptr);
    core = nullptr;
    retro_cheat_set(1, true, kGsaInert1);
    EXPECT_EQ(cheatsNumber, 0);
    coreOptions.cheatsActive = 0;
    retro_cheat_reset();
    EXPECT_EQ(coreOptions.cheatsActive, 0);

    // The reset empties the list of the machine that is loaded.
    core = &fakeHooks;
    type = Machine::Gba;
    retro_cheat_set(1, true, kGsaInert1);
    ASSERT_EQ(cheatsNumber, 1);
    coreOptions.cheatsActive = 0;
    retro_cheat_reset();
    EXPECT_EQ(coreOptions.cheatsActive, 1);
    EXPECT_EQ(cheatsNumber, 0);
    type = Machine::Gb;
    retro_cheat_set(1, true, "01FF00C0");
    retro_cheat_set(2, true, "3E0-1FF");
    ASSERT_EQ(gbCheatNumber, 2);
    coreOptions.cheatsActive = 0;
    retro_cheat_reset();
    EXPECT_EQ(coreOptions.cheatsActive, 1);
    EXPECT_EQ(gbCheatNumber, 0);
    EXPECT_EQ(gbCheatMap[0x001F], 0);
}
