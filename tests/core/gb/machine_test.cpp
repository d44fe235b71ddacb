// Game Boy machine: the power-on state of each console, the timer and divider, LCD timing, the CGB DMA
// and palette registers, and the sound bridge's power-on values and chunk, on a synthetic cartridge
// whose code is a run of NOPs (one tick each), so gbEmulate(1) advances the machine by exactly one tick.
#include <gtest/gtest.h>
#include <vector>
#include "core/gb/cpu/cpu.h"
#include "core/gb/gb_machine.h"
#include "core/gb/machine_internal.h"
#include "core/gb/power_on.h"
#include "core/sound/gb_sound.h"
#include "core/system.h"
#include "core/util.h"
#include "frontend/frontend.h"

namespace {

class GbMachine : public GbMachineTest {
  protected:
    void SetUp() override {
        GbMachineTest::SetUp();
        emulating = 1;
    }
    void TearDown() override {
        emulating = 0;
        GbMachineTest::TearDown();
    }
    // Loads the cartridge and starts the CPU in its run of NOPs past the header.
    static void start(const gbTest::Header &h = {}, int emulatorType = 3) {
        loadHeader(h, 0x8000, emulatorType);
        PC = 0x0200;
    }
    static void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            if (PC >= 0x3000) PC = 0x0200; // stay on the NOPs of bank 0
            gbEmulate(1);
        }
    }
    static u8 io(u16 address) { return gbReadMemory(address); }
    static void io(u16 address, u8 value) { gbWriteMemory(address, value); }
};

struct HardwareCase {
    int emulatorType;
    u8 sgbFlag;
    u16 af, bc;
    u8 div, stat, ly;
};

TEST_F(GbMachine, ResetGivesEachConsoleItsPostBootRegisters) {
    const HardwareCase cases[] = {
        {3, 0x00, 0x01B0, 0x0013, 0xAB, 0x85, 0x00}, // DMG
        {1, 0x00, 0x1180, 0x0000, 0x26, 0x81, 0x90}, // CGB
        {4, 0x00, 0x1100, 0x0100, 0x26, 0x81, 0x90}, // GBA
        {2, 0x03, 0x01B0, 0x0014, 0xD8, 0x85, 0x00}, // SGB
        {5, 0x03, 0xFFB0, 0x0014, 0xD8, 0x85, 0x00}, // SGB2
    };
    for (const HardwareCase &c : cases) {
        SCOPED_TRACE(c.emulatorType);
        gbTest::Header h;
        h.sgb = c.sgbFlag;
        h.licensee = 0x33;
        loadHeader(h, 0x8000, c.emulatorType);
        EXPECT_EQ(AF.get(), c.af);
        EXPECT_EQ(BC.get(), c.bc);
        EXPECT_EQ(PC, 0x0100);
        EXPECT_EQ(io(0xFF04), c.div);
        EXPECT_EQ(io(0xFF41), c.stat);
        EXPECT_EQ(io(0xFF44), c.ly);
        gbCleanUp();
    }
}

TEST_F(GbMachine, SuperGameBoyDividerStartCountsTheGlobalChecksumBits) {
    gbTest::Header h;
    h.sgb = 0x03;
    h.licensee = 0x33;
    std::vector<uint8_t> rom = gbTest::image(h);
    rom[0x14E] = rom[0x14F] = 0;
    load(rom, 2);
    EXPECT_EQ(gbDivTicks, 36);
    gbCleanUp();
    rom[0x14E] = 0x81; // two set bits
    rom[0x14F] = 0x01; // one more
    load(rom, 2);
    EXPECT_EQ(gbDivTicks, 39);
}

TEST_F(GbMachine, DmgPowerOnMemoryHasItsNoiseAndTheLogo) {
    loadHeader({});
    EXPECT_EQ(page(0xC000), 0x08); // the first measured correction
    EXPECT_EQ(page(0xC001), 0x00);
    EXPECT_EQ(page(0xC100), 0xFF);
    EXPECT_EQ(page(0xC800), 0xFF);
    EXPECT_EQ(page(0xC900), 0x00);
    EXPECT_EQ(page(0x8010), 0xF0); // the logo's first nibble, bits doubled
    EXPECT_EQ(page(0x9904), 0x01);
    EXPECT_EQ(page(0x9910), 0x19);
    EXPECT_EQ(io(0xFF26), 0xF1); // channel 1 still plays the boot tone
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(page(u16(0xFF30 + i)), (i & 1) ? 0xFF : 0x00);
}

TEST_F(GbMachine, ResetAtDoubleSpeedReturnsToNormalSpeed) {
    gbTest::Header h;
    h.cgb = 0x80;
    loadHeader(h, 0x8000, 1);
    gbSpeedSwitch();
    ASSERT_EQ(GBLY_INCREMENT_CLOCK_TICKS, 228);
    gbReset();
    EXPECT_EQ(gbSpeed, 0);
    EXPECT_EQ(GBLY_INCREMENT_CLOCK_TICKS, 114);
    EXPECT_EQ(GBLCD_MODE_0_CLOCK_TICKS, 51);
}

TEST_F(GbMachine, TimaOverflowRequestsAtOnceAndReloadsATickLater) {
    start();
    io(0xFF06, 0x42);
    io(0xFF05, 0xFF);
    io(0xFF0F, 0);
    io(0xFF07, 0x05); // on, 4 ticks per step
    int ticks = 0;
    while (!(io(0xFF0F) & 4) && ticks < 16) {
        tick();
        ++ticks;
    }
    ASSERT_LT(ticks, 16);
    EXPECT_EQ(io(0xFF05), 0x00);
    tick();
    EXPECT_EQ(io(0xFF05), 0x42);
}

TEST_F(GbMachine, DivWriteStepsTimaOnlyWhenTheSelectedBitIsClear) {
    struct Case {
        int32_t prescaler;
        u8 tima;
    } cases[] = {{0x0C, 0x11}, {0x0E, 0x10}};
    for (const Case &c : cases) {
        loadHeader({});
        io(0xFF07, 0x05);
        io(0xFF05, 0x10);
        gbInternalTimer = c.prescaler;
        io(0xFF04, 0);
        EXPECT_EQ(io(0xFF05), c.tima) << c.prescaler;
        EXPECT_EQ(io(0xFF04), 0);
        gbCleanUp();
    }
}

TEST_F(GbMachine, RepeatedCallsDeliverOneFramePer70224Clocks) {
    start();
    gbEmulate(72000);
    u64 last = gbCycleCounter;
    for (int i = 0; i < 4; ++i) {
        gbEmulate(72000);
        EXPECT_EQ(gbCycleCounter - last, 17556u);
        last = gbCycleCounter;
    }
}

TEST_F(GbMachine, LyShows153ForOneTickThenZero) {
    start();
    int at153 = 0, guard = 0;
    while (io(0xFF44) != 153 && ++guard < 20000)
        tick();
    while (io(0xFF44) == 153) {
        ++at153;
        tick();
    }
    EXPECT_EQ(at153, 1);
    EXPECT_EQ(io(0xFF44), 0);
    io(0xFF44, 0x55); // LY is read-only
    EXPECT_EQ(io(0xFF44), 0);
}

// The fetcher drops SCX & 7 pixels; the pixel clock runs two dots behind the machine cycles, so the line's
// HBlank edge moves by whole ticks only at 3 and at 7 dropped pixels.
TEST_F(GbMachine, FineScrollLengthensPixelTransferAndShortensHBlank) {
    const int mode3[8] = {43, 43, 43, 44, 44, 44, 44, 45};
    for (int fine = 0; fine < 8; ++fine) {
        SCOPED_TRACE(fine);
        start();
        io(0xFF43, u8(fine));
        int guard = 0;
        while (!(gbLcdMode == 2 && register_LY == 10) && ++guard < 20000)
            tick();
        int lengths[4] = {};
        while (gbLcdMode == 2)
            ++lengths[2], tick();
        while (gbLcdMode == 3)
            ++lengths[3], tick();
        while (gbLcdMode == 0)
            ++lengths[0], tick();
        EXPECT_EQ(lengths[3], mode3[fine]);
        EXPECT_EQ(lengths[2] + lengths[3] + lengths[0], 114);
        gbCleanUp();
    }
}

TEST_F(GbMachine, LcdOffReadsLyZeroAndKeepsFramesComing) {
    start();
    io(0xFF40, 0x11);
    EXPECT_EQ(io(0xFF44), 0);
    gbEmulate(72000);
    const u64 start = gbCycleCounter;
    gbEmulate(72000);
    EXPECT_EQ(gbCycleCounter - start, 17556u);
}

TEST_F(GbMachine, GeneralDmaStaysInsideVideoRamAndStallsTheCpu) {
    gbTest::Header h;
    h.cgb = 0x80;
    h.type = 0x03; // MBC1 + RAM + battery
    h.ramByte = 0x02;
    loadHeader(h, 0x8000, 1);
    io(0x0000, 0x0A); // RAM on, so a stray write would show there
    for (int i = 0; i < 32; ++i)
        page(u16(0xC000 + i)) = u8(0xA0 + i);
    page(0xA000) = 0x5A;
    io(0xFF51, 0x90); // a video RAM source is taken as 0x00xx
    EXPECT_EQ(io(0xFF51), 0x00);
    io(0xFF51, 0xC0);
    io(0xFF52, 0x00);
    io(0xFF53, 0x1F);
    io(0xFF54, 0xF0); // 0x9FF0: the second block wraps to 0x8000
    io(0xFF55, 0x01); // two blocks, at once
    EXPECT_EQ(gbDmaTicks, 17);
    EXPECT_EQ(page(0x9FF0), 0xA0);
    EXPECT_EQ(page(0x8000), 0xB0);
    EXPECT_EQ(page(0x800F), 0xBF);
    EXPECT_EQ(page(0xA000), 0x5A);
    for (u16 r = 0xFF51; r <= 0xFF55; ++r)
        EXPECT_EQ(io(r), 0xFF) << std::hex << r;
}

TEST_F(GbMachine, PaletteDataAutoIncrementsEvenWhileThePaletteIsBusy) {
    gbTest::Header h;
    h.cgb = 0x80;
    loadHeader(h, 0x8000, 1);
    gbLcdModeDelayed = 0;
    gbLcdMode = 2;
    io(0xFF68, 0x80);
    io(0xFF69, 0x34);
    io(0xFF69, 0x92);
    EXPECT_EQ(gbPalette[0], 0x1234);
    EXPECT_EQ(io(0xFF68), 0xC2);
    gbLcdModeDelayed = 3; // pixel transfer: writes are lost, the index still moves
    const u16 before = gbPalette[1];
    io(0xFF69, 0x77);
    EXPECT_EQ(gbPalette[1], before);
    EXPECT_EQ(io(0xFF69), 0xFF);
    gbLcdModeDelayed = 0;
    EXPECT_EQ(io(0xFF68), 0xC3);
}

TEST_F(GbMachine, ReadMasksAndLockedCgbRegisters) {
    loadHeader({}, 0x8000, 1); // a monochrome cartridge on CGB hardware: CGB registers locked
    EXPECT_EQ(io(0xFF07), 0xF8);
    EXPECT_EQ(io(0xFF0F) & 0xE0, 0xE0);
    EXPECT_EQ(io(0xFF02), 0x7E | 0x7C);
    EXPECT_EQ(io(0xFF70), 0xFF);
    EXPECT_EQ(io(0xFF55), 0xFF);
    EXPECT_EQ(io(0xFF4F), 0xFE);
    EXPECT_EQ(io(0xFF03), 0xFF);
}

TEST_F(GbMachine, InternalClockSerialEndsAfterEightEdgesWithOnesShiftedIn) {
    start();
    io(0xFF0F, 0);
    io(0xFF01, 0x41);
    io(0xFF02, 0x81);
    const u64 begin = gbCycleCounter;
    while (!(io(0xFF0F) & 8) && gbCycleCounter - begin < 2000)
        tick();
    // The first edge comes within one bit period, set by the divider's phase; seven more follow.
    EXPECT_GT(gbCycleCounter - begin, 7u * 128);
    EXPECT_LE(gbCycleCounter - begin, 8u * 128);
    EXPECT_EQ(io(0xFF01), 0xFF);
    EXPECT_EQ(io(0xFF02) & 0x80, 0);
}

TEST_F(GbMachine, SoundChunkRoundTripsIn316Bytes) {
    start();
    tick(500);
    std::vector<u8> first(kGbSoundChunkSize + 8), second(kGbSoundChunkSize + 8);
    u8 *out = first.data();
    gbSoundSaveGame(out);
    ASSERT_EQ(size_t(out - first.data()), kGbSoundChunkSize);
    StateReader in(first.data(), kGbSoundChunkSize);
    gbSoundReadGame(in);
    ASSERT_FALSE(in.failed);
    out = second.data();
    gbSoundSaveGame(out);
    EXPECT_EQ(first, second);
}

TEST_F(GbMachine, StopSwitchesSpeedAfterItsStallAndBackWithTheTimerAtHalfRate) {
    gbTest::Header h;
    h.cgb = 0x80;
    start(h, 1);
    const auto stopWithSwitchArmed = [] {
        page(0x0200) = 0x10; // STOP, and the byte it skips
        page(0x0201) = 0x00;
        PC = 0x0200;
        io(0xFF4D, 0x01);
        const u64 begin = gbCycleCounter;
        // A run may end inside the stall, and the next one goes on with it.
        do {
            gbEmulate(1);
        } while (gbSpeedSwitchPending);
        return gbCycleCounter - begin;
    };
    const u64 toDouble = stopWithSwitchArmed();
    EXPECT_GE(toDouble, 0x8000u);
    EXPECT_LT(toDouble, 0x8000u + 4);
    EXPECT_EQ(io(0xFF4D), 0xFE);
    EXPECT_EQ(GBLY_INCREMENT_CLOCK_TICKS, 228);
    EXPECT_EQ(GBLCD_MODE_2_CLOCK_TICKS, 40);
    EXPECT_EQ(GBSERIAL_CLOCK_TICKS, 256);

    io(0xFF06, 0x00);
    io(0xFF07, 0x04); // on, 256 ticks per step: a full-rate stall would step TIMA 256 times
    io(0xFF05, 0x00);
    const u64 toNormal = stopWithSwitchArmed();
    EXPECT_GE(toNormal, 0x10000u);
    EXPECT_LT(toNormal, 0x10000u + 4);
    EXPECT_EQ(io(0xFF05), 0x80);
    EXPECT_EQ(io(0xFF4D), 0x7E);
    EXPECT_EQ(GBLY_INCREMENT_CLOCK_TICKS, 114);
    EXPECT_EQ(GBSERIAL_CLOCK_TICKS, 128);
}

TEST_F(GbMachine, HBlankDmaBlockWrapsBothAddressesAndStallsByItsSpeed) {
    struct Case {
        int speed;
        bool halted;
        int32_t stall;
    } cases[] = {{0, false, 9}, {0, true, 10}, {1, false, 17}, {1, true, 18}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stall);
        gbTest::Header h;
        h.cgb = 0x80;
        loadHeader(h, 0x8000, 1);
        if (c.speed) gbSpeedSwitch();
        for (int i = 0; i < 16; ++i)
            page(u16(0x7FF0 + i)) = u8(0x40 + i);
        gbHdmaSource = 0x7FF0;
        gbHdmaDestination = 0x9FF0;
        gbHdmaOn = 1;
        register_HDMA5 = 1; // two blocks
        IFF = c.halted ? GB_IFF_HALTED : 0;
        gbDoHdma();
        EXPECT_EQ(page(0x9FF0), 0x40);
        EXPECT_EQ(page(0x9FFF), 0x4F);
        EXPECT_EQ(gbDmaTicks, c.stall);
        EXPECT_EQ(gbHdmaSource, 0xA000);
        EXPECT_EQ(gbHdmaDestination, 0x8000);
        EXPECT_EQ(io(0xFF55), 0x00);
        EXPECT_EQ(gbHdmaOn, 1);
        gbDoHdma(); // the last block ends the transfer
        EXPECT_EQ(gbHdmaOn, 0);
        IFF = 0;
        gbDmaTicks = 0;
        if (gbSpeed) gbSpeedSwitch(); // the fixture's clean-up does not put the tick constants back
        gbCleanUp();
    }
}

// Runs whole lines and notes in which mode each LCD status request arrived.
TEST_F(GbMachine, HBlankSourceHoldsTheLineSoTheNextOamScanRaisesNothing) {
    start();
    io(0xFF41, 0x28); // HBlank and OAM-scan sources
    int guard = 0;
    while (!(gbLcdMode == 2 && register_LY == 10) && ++guard < 20000)
        tick();
    io(0xFF0F, 0);
    int inHBlank = 0, inOamScan = 0;
    for (int t = 0; t < 3 * 114; ++t) {
        tick();
        if (register_IF & 2) {
            (gbLcdMode == 0 ? inHBlank : inOamScan) += 1;
            tick(); // a write in the request's own tick would not clear it
            ++t;
            io(0xFF0F, 0);
        }
    }
    EXPECT_EQ(inHBlank, 3);
    EXPECT_EQ(inOamScan, 0);
}

TEST_F(GbMachine, DmgStatWriteRequestsStatWhereTheColorConsoleDoesNot) {
    struct Case {
        int emulatorType;
        int mode;
        bool lycMatch;
        bool requested;
    } cases[] = {
        {3, 1, false, true},                        // DMG in VBlank: the write briefly enables every source
        {3, 0, false, true},                        // ... and in HBlank
        {3, 3, true, true},                         // ... and on a matching line
        {3, 3, false, false}, {1, 1, false, false}, // the Color console has no such glitch
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.emulatorType * 10 + c.mode);
        loadHeader({}, 0x8000, c.emulatorType);
        gbLcdMode = gbLcdModeDelayed = c.mode;
        register_LY = 100;
        io(0xFF45, c.lycMatch ? 100 : 50);
        gbInt48Signal = 0;
        io(0xFF0F, 0);
        io(0xFF41, 0x00);
        EXPECT_EQ((io(0xFF0F) & 2) != 0, c.requested);
        gbCleanUp();
    }
}

TEST_F(GbMachine, OamScanEndingUnderOamDmaLatchesItsFirstSpritesAsFF) {
    start();
    std::fill_n(gbMemory + 0xFE00, 160, u8(0x11));
    gbLcdMode = 2;
    gbLcdTicks = 1;
    gbLCDChangeHappened = 0;
    gbCycleCounter = 1000;
    gbOamDmaBlockFrom = 900;
    gbOamDmaBlockUntil = 1005; // five more ticks, two sprites a tick
    gbLcdEvents(1);
    ASSERT_EQ(gbLcdMode, 3);
    for (int i = 0; i < 160; ++i)
        EXPECT_EQ(gbOAMLatch[i], i < 40 ? 0xFF : 0x11) << i; // sprites 0-9, four bytes each
}

// An LCD status request in an instruction's first tick takes the CPU before the instruction when it comes
// from the OAM scan; an HBlank request waits for the instruction to end.
TEST_F(GbMachine, OnlyAnOamScanRequestInTheFirstTickAbandonsTheInstruction) {
    struct Case {
        int mode;
        u8 stat;
        u16 returnTo;
        u8 a;
    } cases[] = {{0, 0x20, 0x0200, 0x00}, {3, 0x08, 0x0202, 0x55}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        start();
        page(0x0200) = 0x3E; // LD A,0x55
        page(0x0201) = 0x55;
        AF.H = 0;
        SP = 0xFFFE;
        io(0xFF41, c.stat);
        io(0xFFFF, 0x02);
        register_LY = 20;
        gbLcdMode = gbLcdModeDelayed = c.mode;
        gbLcdTicks = 1;
        gbLcdTicksDelayed = 2;
        gbLcdLYIncrementTicks = gbLcdLYIncrementTicksDelayed = c.mode == 0 ? 1 : 60;
        gbLCDChangeHappened = gbLYChangeHappened = 0;
        gbInt48Signal = 0;
        io(0xFF0F, 0);
        IFF = GB_IFF_IME;
        gbEmulate(1);
        EXPECT_EQ(PC, 0x0048);
        EXPECT_EQ(AF.H, c.a);
        EXPECT_EQ(u16(gbMemory[0xFFFC] | gbMemory[0xFFFD] << 8), c.returnTo);
        gbCleanUp();
    }
}

int g_drawn = 0;
void countDrawn(const void *data, unsigned, unsigned, size_t) {
    if (data) ++g_drawn;
}

TEST_F(GbMachine, SgbMaskStopsDrawingButFramesStillEnd) {
    start();
    const retro_video_refresh_t saved = video_cb;
    video_cb = countDrawn;
    frontendCanDupe = true; // a run without a new picture hands over a null one
    for (int32_t mask : {0, 1}) {
        SCOPED_TRACE(mask);
        gbSgbMask = mask;
        g_drawn = 0;
        framePresented = false;
        gbEmulate(72000);
        handPicture();
        EXPECT_TRUE(framePresented);
        EXPECT_EQ(g_drawn, mask ? 0 : 1);
    }
    gbSgbMask = 0;
    frontendCanDupe = false;
    video_cb = saved;
}

// The internal clock is derived from the divider: with DIV bit 0 clear the first edge waits for the next
// divider step and then half a bit period.
TEST_F(GbMachine, SerialFirstEdgeFollowsTheDividerPhase) {
    for (u8 divBit : {0, 1}) {
        SCOPED_TRACE(int(divBit));
        start();
        register_DIV = u8(0x20 | divBit);
        gbDivTicks = 10;
        io(0xFF02, 0x81);
        EXPECT_EQ(gbSerialTicks + 1, divBit ? 10 : 10 + 64);
        gbCleanUp();
    }
}

// The LCD's HBlank and VBlank requests land late in their machine cycle: a read of IF in that cycle misses
// them and a write of IF in it does not clear them. A stamp from a later point (a state loaded from
// earlier on) hides nothing.
TEST_F(GbMachine, IfAccessInTheRequestsOwnCycleComesBeforeIt) {
    struct Case {
        u64 raisedAt; // the request's tick
        bool hidden;
    } cases[] = {{1000, true}, {999, false}, {5000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raisedAt);
        start();
        gbCycleCounter = 1000;
        io(0xFF0F, 0);
        register_IF = gbMemory[0xFF0F] = 0x02;
        gbLcdIfRaisedAt[1] = c.raisedAt + 1;
        EXPECT_EQ(io(0xFF0F) & 2, c.hidden ? 0 : 2);
        io(0xFF0F, 0);
        EXPECT_EQ(io(0xFF0F) & 2, c.hidden ? 2 : 0); // kept by the write, and seen from then on
        gbCleanUp();
    }
}

struct ColorizationCase {
    u8 licensee;
    const char *newLicensee;
    u8 titleSum;
    char fourthLetter;
    int entry, flags;
};

TEST(GbColorization, ChoosesTheBootRomPaletteFromTheHeader) {
    const ColorizationCase cases[] = {
        {0x01, "", 0x88, 'A', 8, 0},   // checksum index 1
        {0x33, "01", 0x88, 'A', 8, 0}, // the new licensee code names the same publisher
        {0x33, "08", 0x88, 'A', 28, 7},
        {0x01, "", 0x0D, 'Z', 28, 7}, // among the last 14, no fourth letter matches
    };
    for (const ColorizationCase &c : cases) {
        std::vector<u8> rom(0x150, 0);
        rom[0x14B] = c.licensee;
        if (c.newLicensee[0]) {
            rom[0x144] = u8(c.newLicensee[0]);
            rom[0x145] = u8(c.newLicensee[1]);
        }
        rom[0x137] = u8(c.fourthLetter);
        rom[0x134] = u8(c.titleSum - c.fourthLetter);
        const GbColorization got = gbColorization(rom.data());
        EXPECT_EQ(got.entry, c.entry) << int(c.titleSum);
        EXPECT_EQ(got.flags, c.flags) << int(c.titleSum);
    }
    std::vector<u8> rom(0x150, 0);
    rom[0x14B] = 0x01;
    rom[0x134] = 0x88;
    const GbColorization p8 = gbColorization(rom.data());
    EXPECT_EQ(p8.bg[0], 0x7E74);
    EXPECT_EQ(p8.obj0[0], 0x7E74); // flags 0: the background's palette for both object palettes
    EXPECT_EQ(p8.obj1[2], 0x0180);
}

} // namespace
