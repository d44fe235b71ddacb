// Game Boy CPU on the real bus: ROM, work-RAM and high-RAM accesses, which the CPU serves from the page map
// while nothing else watches the bus, still meet a Game Genie code, an observer hook and a running OAM DMA.
#include <algorithm>
#include <vector>
#include "core/gb/cheats.h"
#include "core/gb/cpu/cpu.h"
#include "core/gb/gb_machine.h"
#include "core/gb/machine_internal.h"
#include "core/system.h"

namespace {

class GbCpuOnTheBus : public GbMachineTest {
  protected:
    void SetUp() override {
        GbMachineTest::SetUp();
        emulating = 1;
        loadHeader({});
        SP = 0xFFFE;
        IFF = 0;
    }
    void TearDown() override {
        gbCheatRemoveAll();
        g_tovrik_script_mem_read = g_tovrik_script_mem_write = nullptr;
        g_tovrik_script_has_read_hooks = g_tovrik_script_has_write_hooks = 0;
        emulating = 0;
        GbMachineTest::TearDown();
    }
    // Runs the machine a tick at a time until PC reaches `pc` (at most 64 ticks).
    static void runTo(u16 pc) {
        for (int i = 0; i < 64 && PC != pc; ++i)
            gbEmulate(1);
        ASSERT_EQ(PC, pc);
    }
    // Code in high RAM that starts an OAM DMA from 0xC100 (0xAB bytes), reads 0xC000 (0x11 bytes) while it
    // runs, writes the complement to 0xC005 and loops at 0xFF89; PC at its start, the LCD off so that OAM
    // stays readable afterwards.
    static void placeDmaRoutine() {
        gbWriteMemory(0xFF40, 0x00);
        std::fill_n(&page(0xC000), 0x100, u8(0x11));
        std::fill_n(&page(0xC100), 0xA0, u8(0xAB));
        // LDH (0x46),A ; LD A,(0xC000) ; CPL ; LD (0xC005),A ; JR -2
        code(0xFF80, {0xE0, 0x46, 0xFA, 0x00, 0xC0, 0x2F, 0xEA, 0x05, 0xC0, 0x18, 0xFE});
        AF.H = 0xC1;
        PC = 0xFF80;
    }
    static void code(u16 address, std::initializer_list<u8> bytes) {
        for (u8 b : bytes) {
            if (address >= 0xFF00)
                gbMemory[address++] = b;
            else
                page(address++) = b;
        }
    }
};

std::vector<std::pair<u16, bool>> g_seen; // (address, write) as the observer hooks saw them
void seeRead(uint32_t address, int, uint32_t) {
    g_seen.emplace_back(u16(address), false);
}
void seeWrite(uint32_t address, int, uint32_t) {
    g_seen.emplace_back(u16(address), true);
}

// A Game Genie code patches what the CPU fetches and what it reads as an operand, also when it is entered
// while the game runs.
TEST_F(GbCpuOnTheBus, GameGenieCodePatchesFetchedAndReadRomBytes) {
    code(0x01FF, {0x00});                               // NOP, run before the code is entered
    code(0x0200, {0xFA, 0x1F, 0x00, 0xC3, 0x1F, 0x00}); // LD A,(0x001F) ; JP 0x001F
    code(0x001F, {0x00, 0x77});                         // NOP in the ROM, LD A,0x77 through the code
    PC = 0x01FF;
    runTo(0x0200);
    ASSERT_TRUE(gbAddGgCheat("3E0-1FF", "LD A,d8 at 0x001F")); // 0x001F reads 0x3E
    runTo(0x0203);
    EXPECT_EQ(AF.H, 0x3E);
    runTo(0x0021);
    EXPECT_EQ(AF.H, 0x77);
}

// Observer hooks see every fetch, operand and data access of ROM and work RAM.
TEST_F(GbCpuOnTheBus, ObserverHooksSeeEveryRomAndWorkRamAccess) {
    g_seen.clear();
    g_tovrik_script_mem_read = seeRead;
    g_tovrik_script_mem_write = seeWrite;
    g_tovrik_script_has_read_hooks = g_tovrik_script_has_write_hooks = 1;
    gbBusWatchersChanged();
    code(0x0200, {0xFA, 0x00, 0xC0, 0xEA, 0x01, 0xC0}); // LD A,(0xC000) ; LD (0xC001),A
    PC = 0x0200;
    runTo(0x0206);
    const std::vector<std::pair<u16, bool>> expected = {{0x0200, false}, {0x0201, false}, {0x0202, false},
                                                        {0xC000, false}, {0x0203, false}, {0x0204, false},
                                                        {0x0205, false}, {0xC001, true}};
    EXPECT_EQ(g_seen, expected);
}

// An OAM DMA from work RAM holds the DMG's cartridge and work-RAM bus: code in high RAM reading work RAM
// gets the byte the DMA carries, and its write goes into the DMA's copy to OAM instead of to memory.
TEST_F(GbCpuOnTheBus, OamDmaHoldsWorkRamAgainstTheCpu) {
    placeDmaRoutine();
    runTo(0xFF89);
    EXPECT_EQ(AF.H, 0x54);
    EXPECT_EQ(page(0xC005), 0x11);
    for (int i = 0; i < 200; ++i)
        gbEmulate(1);
    std::vector<u8> oam;
    for (u16 a = 0xFE00; a < 0xFEA0; ++a)
        oam.push_back(gbReadMemory(a));
    EXPECT_EQ(std::count(oam.begin(), oam.end(), 0x54), 1);
    EXPECT_EQ(std::count(oam.begin(), oam.end(), 0xAB), 159);
}

// A state saved just after the DMA started brings its hold on the bus back, though the DMA run since had
// ended and left the CPU reading work RAM plainly again.
TEST_F(GbCpuOnTheBus, ALoadedStateBringsBackTheDmaHold) {
    placeDmaRoutine();
    runTo(0xFF82);
    std::vector<u8> image(0x80000);
    image.resize(gbWriteSaveState(image.data()));
    ASSERT_FALSE(image.empty());
    runTo(0xFF89);
    for (int i = 0; i < 200; ++i)
        gbEmulate(1);
    PC = 0xFF82; // LD A,(0xC000) with the DMA long over
    runTo(0xFF85);
    EXPECT_EQ(AF.H, 0x11);

    ASSERT_TRUE(gbReadSaveState(image.data(), image.size()));
    runTo(0xFF89);
    EXPECT_EQ(AF.H, 0x54);
    EXPECT_EQ(page(0xC005), 0x11);
}

} // namespace
