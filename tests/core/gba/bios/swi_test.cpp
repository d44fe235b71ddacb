// Software-interrupt dispatch: routing with and without a BIOS file, the exception entry into the BIOS
// image, the ARM-state fetch charge, the cost of each emulated call, and the unsupported-call message.
#include "bios_test_env.h"

namespace {
using namespace biostest;

// Places two known words at BIOS offsets 8 and 0x0C so the exception-entry tests can check the
// prefetch was loaded from the image.
class GbaBiosSwi : public BiosTest {
  protected:
    void SetUp() override {
        BiosTest::SetUp();
        poke32(0x00000008, 0xEA000010); // the SWI vector of the BIOS image and the word after it
        poke32(0x0000000C, 0xE1A00000);
    }
};

// ---------------------------------------------------------------------------------------------
// Routing
// ---------------------------------------------------------------------------------------------
TEST_F(GbaBiosSwi, PrintFlushIsServedWithOrWithoutBiosFile) {
    // Call 0xFA is handled directly with or without a file and in both states: one flush, no mode
    // switch, no fetch charge, and the PC where it was.
    for (int file : {0, 1}) {
        for (bool arm : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "file " << file << (arm ? " ARM" : " Thumb"));
            SetUp();
            coreOptions.biosFileLoaded = file;
            setCodeAt(0x08000100, arm);
            swi(0xFA);
            EXPECT_EQ(spy.printFlushes, 1);
            EXPECT_TRUE(spy.modeSwitches.empty());
            EXPECT_TRUE(spy.fetchOrder.empty()); // nothing charged
            EXPECT_EQ(cpuTotalTicks, 100);
            EXPECT_EQ(armNextPC, 0x08000100u);
        }
    }
}

// Without a file only the interrupt waits enter the BIOS image; with a file every call does. Entry
// switches to mode 0x13 with banking, sets R14 to the return address, R15 to 0x0C and the next PC
// to 0x08, and leaves R0 for the image to use.
TEST_F(GbaBiosSwi, ExceptionEntryIntoTheBiosImage) {
    struct {
        const char *name;
        int file;
        bool arm;
        u32 number;
    } const cases[] = {
        {"IntrWait without a file, Thumb", 0, false, 0x04},
        {"VBlankIntrWait without a file, ARM", 0, true, 0x05},
        {"any call with a file, Thumb", 1, false, 0x06},
        {"any call with a file, ARM", 1, true, 0x2B},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        coreOptions.biosFileLoaded = c.file;
        setCodeAt(0x08000102, c.arm);
        const u32 r15 = reg[15];
        reg[0] = 7;
        reg[1] = 2;
        swi(c.number);
        ASSERT_EQ(spy.modeSwitches.size(), 1u);
        EXPECT_EQ(spy.modeSwitches[0], std::make_pair(0x13, true));
        EXPECT_EQ(reg[14], r15 - (c.arm ? 4 : 2)); // the instruction after the SWI
        EXPECT_EQ(reg[14], 0x08000102u);
        EXPECT_EQ(reg[15], 0x0Cu);
        EXPECT_EQ(armNextPC, 0x08u);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armIrqEnable, 0);
        EXPECT_EQ(cpuPrefetch[0], 0xEA000010u);
        EXPECT_EQ(cpuPrefetch[1], 0xE1A00000u);
        EXPECT_EQ(reg[0], 7u); // the call itself is left to the BIOS code
        EXPECT_EQ(SWITicks, 0);
        EXPECT_TRUE(spy.messages.empty());
        // Only the emulated path pays the ARM-state fetch charge, before entering the image.
        EXPECT_EQ(cpuTotalTicks, c.file == 0 && c.arm ? 100 + 11 : 100);
    }
}

// Call 0xE3 without an e-Reader cartridge leaves every register, the bus, the mode and the cost
// untouched, with or without a file.
TEST_F(GbaBiosSwi, EReaderCallsOnAnOrdinaryCartridgeDoNothing) {
    for (int file : {0, 1}) {
        SCOPED_TRACE(file);
        SetUp();
        coreOptions.biosFileLoaded = file;
        setCodeAt(0x08000100, false);
        reg[0] = 0x12345678;
        swi(0xE3);
        EXPECT_TRUE(spy.modeSwitches.empty());
        EXPECT_TRUE(spy.messages.empty());
        EXPECT_TRUE(spy.log.empty());
        EXPECT_EQ(reg[0], 0x12345678u);
        EXPECT_EQ(armNextPC, 0x08000100u);
        EXPECT_EQ(SWITicks, 0);
    }
}

TEST_F(GbaBiosSwi, ArmAndThumbBothReachCpuSetButOnlyArmPaysTheFetch) {
    for (bool arm : {true, false}) {
        SCOPED_TRACE(arm ? "ARM" : "Thumb");
        SetUp();
        setCodeAt(0x03000200, arm);
        poke32(0x02000000, 0xAABBCCDD);
        reg[0] = 0x02000000;
        reg[1] = 0x03000400;
        reg[2] = 0x04000001;
        // ARM passes the whole comment field; the number is its top byte.
        CPUSoftwareInterrupt(arm ? 0x0B1234 : 0x0B);
        EXPECT_EQ(peek32(0x03000400), 0xAABBCCDDu);
        // With S at 3 and N at 5 cycles the charge is 2 * 3 + 5 = 11 on top of the starting 100,
        // and the absolute cycle count moves by the same 11.
        if (arm) {
            EXPECT_EQ(spy.fetchOrder, (std::vector<char>{'S', 'N'})); // S once, counted twice
            EXPECT_EQ(cpuTotalTicks, 100 + 2 * 3 + 5);
            EXPECT_EQ(cpuAbsCycleNow(), 5000u + 11u);
        } else {
            EXPECT_TRUE(spy.fetchOrder.empty());
            EXPECT_EQ(cpuAbsCycleNow(), 5000u);
        }
        // Both states pull the next event to the current tick count after the emulated call.
        EXPECT_EQ(cpuNextEvent, cpuTotalTicks);
    }
}

// Halt (0x02) sets holdState 1 and holdType −1 without stopping; Stop (0x03) sets stopState as
// well. Call 0x19 pauses sound for R0 = 2 and resumes it for 0, as the two counters show.
TEST_F(GbaBiosSwi, HaltStopAndSoundBias) {
    setCodeAt(0x03000200, false);
    swi(0x02);
    EXPECT_EQ(holdState, 1);
    EXPECT_EQ(holdType, -1);
    EXPECT_EQ(stopState, 0);
    EXPECT_EQ(cpuNextEvent, cpuTotalTicks);

    SetUp();
    setCodeAt(0x03000200, false);
    swi(0x03);
    EXPECT_EQ(holdState, 1);
    EXPECT_EQ(stopState, 1);
    EXPECT_EQ(cpuNextEvent, cpuTotalTicks);

    reg[0] = 2;
    swi(0x19);
    EXPECT_EQ(spy.soundPauses, 1);
    reg[0] = 0;
    swi(0x19);
    EXPECT_EQ(spy.soundResumes, 1);
}

TEST_F(GbaBiosSwi, FixedCostsAndCallsWithoutCost) {
    // pulls tells whether the call moves cpuNextEvent to cpuTotalTicks, which among these rows
    // only 0x0A does; rows with cost 0 charge nothing, and no row reports a message.
    struct {
        u32 number;
        int32_t cost;
        bool pulls;
    } const cases[] = {
        {0x0A, 150, true},    {0x0D, 0, false},  {0x1A, 252000, false}, {0x1B, 280000, false},
        {0x1C, 11050, false}, {0x1D, 44, false}, {0x1E, 0, false},      {0x1F, 0, false},
        {0x28, 0, false},     {0x29, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        SetUp();
        setCodeAt(0x08000100, false);
        swi(c.number);
        EXPECT_EQ(SWITicks, c.cost);
        EXPECT_EQ(cpuNextEvent == cpuTotalTicks, c.pulls);
        EXPECT_TRUE(spy.messages.empty());
    }
    SetUp();
    setCodeAt(0x08000100, true);
    swi(0x0A);
    EXPECT_EQ(SWITicks, 142); // ArcTan2 from ARM code
    // The value R0 holds after 0x0D is compared exactly.
    swi(0x0D);
    EXPECT_EQ(reg[0], 0xBAAE187Fu);
}

TEST_F(GbaBiosSwi, BiosReadsAfterAnEmulatedCallSeeTheHandlersLastOpcode) {
    struct {
        u32 number;
        int file;
        u32 protectedAfter;
    } const cases[] = {
        {0x08, 0, 0xE3A02004},                        // Sqrt returns through the BIOS's SWI handler
        {0x0B, 0, 0xE3A02004}, {0x2B, 0, 0xE3A02004}, // unsupported calls too
        {0x00, 0, 0xE129F000},                        // SoftReset jumps straight to the game
        {0x05, 0, 0xE129F000},                        // the interrupt waits run in the image
        {0xE0, 0, 0xE129F000},                        // e-Reader hooks are no BIOS calls
        {0xFA, 0, 0xE129F000}, {0x08, 1, 0xE129F000}, // with a file the BIOS code itself runs
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.number << " file " << c.file);
        SetUp();
        coreOptions.biosFileLoaded = c.file;
        // Emulated calls that return through the handler change this to 0xE3A02004; the other rows
        // must leave it as set here.
        biosProtected = 0xE129F000; // as after boot
        setCodeAt(0x08000100, true);
        swi(c.number);
        EXPECT_EQ(biosProtected, c.protectedAfter);
    }
}

// ---------------------------------------------------------------------------------------------
// Maths costs
// ---------------------------------------------------------------------------------------------
TEST_F(GbaBiosSwi, DivisionCostFromIwram) {
    // Costs in this test fit 67 + 12 * e + e / 2 − 2, where e is the number of significant bits in
    // R3 and R3 = 0 costs 67 alone: e = 2 gives 67 + 24 + 1 − 2, e = 1 (R3 = 1) gives 77, and e =
    // 32 gives 67 + 384 + 16 − 2.
    setCodeAt(0x03000100, false);
    reg[0] = 7;
    reg[1] = 2;
    swi(0x06);
    EXPECT_EQ(reg[0], 3u);
    EXPECT_EQ(reg[1], 1u);
    EXPECT_EQ(reg[3], 3u);
    EXPECT_EQ(SWITicks, 67 + 24 + 1 - 2); // e = 2 significant bits of R3
    EXPECT_EQ(cpuNextEvent, cpuTotalTicks);

    struct {
        u32 call, r0, r1;
        int32_t cost;
    } const cases[] = {
        {0x06, 5, 0, 67 + 10},                              // denominator 0: R3 = 1
        {0x06, 0, 5, 67},                                   // R3 = 0: the base alone
        {0x07, u32(-1), 0x80000000, 67 + 12 * 32 + 16 - 2}, // DivArm, R3 = 0x80000000
    };
    for (const auto &c : cases) {
        SetUp();
        setCodeAt(0x03000100, true);
        reg[0] = c.r0;
        reg[1] = c.r1;
        swi(c.call);
        EXPECT_EQ(SWITicks, c.cost) << c.r0 << " " << c.r1;
    }
}

TEST_F(GbaBiosSwi, SquareRootCostBySignificantBits) {
    // Zero costs the base 96 alone; the cost then grows with the input, from 102 for 1 to 1330 for
    // 0xFFFFFFFF.
    const std::pair<u32, int32_t> cases[] = {
        {0, 96},
        {1, 96 + 0 + 7 - 1},
        {15, 96 + 2 + 40 - 1},
        {0x7FFF, 96 + 7 + 315 - 1},
        {0x8000, 96 + 8 + 352 + 2},
        {0xFFFFFFFF, 96 + 16 + 1216 + 2},
    };
    for (auto [x, cost] : cases) {
        SetUp();
        setCodeAt(0x03000100, false);
        reg[0] = x;
        swi(0x08);
        EXPECT_EQ(SWITicks, cost) << x;
    }
}

TEST_F(GbaBiosSwi, MathsBasesByRegionAndState) {
    // memoryWait[8] and memoryWaitSeq[8] set the romN16 and romS16 waits; rows cover code in
    // IWRAM, EWRAM, the BIOS, VRAM and the cartridge in both states. In every row B2 is B1 + 29.
    struct {
        bool arm;
        u32 pc;
        u8 romN16, romS16;
        int32_t b1, b2;
    } const cases[] = {
        {true, 0x03000100, 4, 2, 67, 96},   {false, 0x03000100, 4, 2, 67, 96},
        {true, 0x02000100, 4, 2, 69, 98},   {false, 0x02000100, 4, 2, 75, 104},
        {true, 0x00000100, 4, 2, 71, 100},  {false, 0x06000100, 4, 2, 79, 108},
        {true, 0x08000100, 4, 2, 71, 100},  {true, 0x0D000100, 3, 1, 70, 99},
        {false, 0x08000100, 4, 2, 79, 108}, {false, 0x08000100, 4, 1, 77, 106},
        {false, 0x09000100, 3, 2, 77, 106}, {false, 0x0C000100, 3, 1, 75, 104},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.arm ? "ARM " : "Thumb ") << std::hex << c.pc << " N"
                                          << int(c.romN16) << " S" << int(c.romS16));
        SetUp();
        memoryWait[8] = c.romN16;
        memoryWaitSeq[8] = c.romS16;
        setCodeAt(c.pc, c.arm);
        reg[0] = 0;
        reg[1] = 9;
        swi(0x06); // quotient 0: the division costs its base B1
        EXPECT_EQ(SWITicks, c.b1);
        reg[0] = 0;
        swi(0x09); // ArcTan costs B2
        EXPECT_EQ(SWITicks, c.b2);
    }
}

// ---------------------------------------------------------------------------------------------
// Copy and decompression costs
// ---------------------------------------------------------------------------------------------
TEST_F(GbaBiosSwi, CpuSetAndCpuFastSetCosts) {
    // Source EWRAM (16-bit waits 2, 32-bit 5/5), destination IWRAM (no waits).
    struct {
        // Rows with count 0 for 0x0C show the fixed part alone: 91 for ARM from IWRAM, 93 from
        // EWRAM and 99 for Thumb from EWRAM; a source in the BIOS area costs nothing for 0x0B and
        // the base 91 for 0x0C.
        u32 number;
        bool arm;
        u32 code, r0, r2;
        int32_t cost;
    } const cases[] = {
        {0x0B, false, 0x03000000, 0x02000000, 0x00000008, 4 * (2 + 0 + 11)}, // u = count / 2
        {0x0B, false, 0x03000000, 0x02000000, 0x04000008, 2 * (5 + 0 + 10)},
        {0x0B, false, 0x03000000, 0x02000000, 0x01000008, 4 * (0 + 8)},
        {0x0B, false, 0x03000000, 0x02000000, 0x05000008, 2 * (0 + 7)},
        {0x0B, false, 0x03000000, 0x00000100, 0x00000008, 0}, // guard: stored as 0
        {0x0C, true, 0x03000000, 0x02000000, 0, 95 + 0 - 4},
        {0x0C, true, 0x02000000, 0x02000000, 0, 95 + 2 - 4},
        {0x0C, false, 0x02000000, 0x02000000, 0, 101 + 2 * (2 + 2) - 10},
        {0x0C, false, 0x03000000, 0x02000000, 16, 91 + 2 * (5 + 0 + 7 * (5 + 0) + 23)},
        {0x0C, false, 0x03000000, 0x02000000, 0x01000010, 91 + 2 * (0 + 7 * 0 + 13)},
        {0x0C, false, 0x03000000, 0x00000100, 16, 91}, // guard: the base only
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.number << " R0=" << c.r0 << " R2=" << c.r2);
        SetUp();
        setCodeAt(c.code, c.arm);
        // Zeroed so each row's expected cost is the call's own charge alone.
        SWITicks = 0;
        reg[0] = c.r0;
        reg[1] = 0x03000400;
        reg[2] = c.r2;
        swi(c.number);
        EXPECT_EQ(SWITicks, c.cost);
        EXPECT_EQ(cpuNextEvent, cpuTotalTicks);
    }
}

TEST_F(GbaBiosSwi, DecompressionCostsFromTheHeaderLookAhead) {
    // Header 0x00010030: H8 = 0x100, H9 = 0x80. Source EWRAM (N16 = 2), destination IWRAM (0).
    const std::pair<u32, int32_t> cases[] = {
        {0x11, 0x100 * (0 + 9)},      {0x12, 0x100 * (0 + 19)},    {0x13, 0x100 * (2 * 2 + 29)},
        {0x14, 0x100 * (2 + 0 + 11)}, {0x15, 0x80 * (0 + 4 + 34)}, {0x16, 0x100 * (2 + 0 + 13)},
        {0x17, 0x80 * (0 + 4 + 39)},  {0x18, 0x80 * (2 + 0 + 13)},
    };
    // Each cost is a unit count from the header times a per-unit charge of source waits,
    // destination waits and a fixed part; unlike CpuSet these calls leave cpuNextEvent at 1000.
    for (auto [number, cost] : cases) {
        SCOPED_TRACE(number);
        SetUp();
        setCodeAt(0x08000100, false);
        poke32(0x02000000, 0x00010030);
        reg[0] = 0x02000000;
        reg[1] = 0x03000000;
        swi(number);
        EXPECT_EQ(SWITicks, cost);
        EXPECT_EQ(cpuNextEvent, 1000); // not pulled in
    }

    SetUp();
    setCodeAt(0x08000100, false);
    poke16(0x02000F00, 4); // BitUnPack: the length at R2
    reg[0] = 0x02000000;
    reg[1] = 0x03000000;
    reg[2] = 0x02000F00;
    swi(0x10);
    // Four bytes at 2 + 32 each, using the length read from the header at R2.
    EXPECT_EQ(SWITicks, 4 * (2 + 32));
}

TEST_F(GbaBiosSwi, DecompressionFromTheBiosAreaIsNotCharged) {
    // The look-ahead finds the source in the BIOS area and charges nothing; the routine still runs
    // and writes nothing.
    poke32(0x00000100, 0x00010010);
    setCodeAt(0x08000100, false);
    reg[0] = 0x00000100;
    reg[1] = 0x03000000;
    swi(0x11);
    EXPECT_EQ(SWITicks, 0);
    EXPECT_EQ(reg[0], 0x100u); // the routine ran and applied its own guard
    EXPECT_TRUE(spy.writes().empty());
    EXPECT_EQ(spy.reads(), 2u); // the look-ahead and the routine's own header read
}

TEST_F(GbaBiosSwi, HugeDecompressionCostSaturates) {
    // 0xFFFFFF units at 2 * 60 + 29 cycles each would pass the range of the signed cycle counter.
    memoryWait[8] = 60;
    // Header word 0xFFFFFF28 carries the size 0xFFFFFF in its top 24 bits.
    poke32(0x08000000, 0xFFFFFF28);
    setCodeAt(0x03000100, false);
    reg[0] = 0x08000000;
    reg[1] = 0x03000000;
    swi(0x13);
    // 0xFFFFFF * 149 = 2,499,805,035, above INT32_MAX of 2,147,483,647, so the stored cost stops
    // at INT32_MAX.
    EXPECT_EQ(SWITicks, INT32_MAX);
}

// ---------------------------------------------------------------------------------------------
// Unsupported calls
// ---------------------------------------------------------------------------------------------
TEST_F(GbaBiosSwi, UnsupportedCallReportsOnceEver) {
    // Thumb code at 0x08000124 makes the reported SWI address 0x08000122, two bytes back; the
    // message carries 11 as its first value, and the call itself does nothing.
    setCodeAt(0x08000124, false);
    reg[0] = 0x1234;
    swi(0x2B);
    ASSERT_EQ(spy.messages.size(), 1u);
    EXPECT_EQ(spy.messages[0].first, 11);
    EXPECT_EQ(spy.messages[0].second,
              "Unsupported BIOS function 2b called from 08000122. A BIOS file is needed in "
              "order to get correct behaviour.");
    EXPECT_EQ(reg[0], 0x1234u);
    EXPECT_EQ(SWITicks, 0);
    EXPECT_TRUE(spy.log.empty());

    // Neither another number nor a machine reset brings the message back.
    BIOS_RegisterRamReset(0xFF);
    spy.messages.clear();
    for (u32 n : {0x20u, 0x2Bu, 0xE8u, 0xFFu}) {
        swi(n);
        EXPECT_TRUE(spy.messages.empty()) << n;
    }
}

TEST_F(GbaBiosSwi, UnsupportedMessageGivesTheArmSwiAddress) {
    // In ARM state the address is four bytes back: 0x02000010 − 4 = 0x0200000C.
    setCodeAt(0x02000010, true);
    swi(0xF9);
    ASSERT_EQ(spy.messages.size(), 1u);
    EXPECT_EQ(spy.messages[0].second,
              "Unsupported BIOS function f9 called from 0200000c. A BIOS file is needed in "
              "order to get correct behaviour.");
}

TEST_F(GbaBiosSwi, JumpTableCopyRunsThenReports) {
    // Call 0x2A runs and still reports once; the second call adds no message because the report is
    // made only once.
    setCodeAt(0x08000200, false);
    swi(0x2A);
    ASSERT_EQ(spy.messages.size(), 1u);
    EXPECT_NE(spy.messages[0].second.find("function 2a"), std::string::npos);
    swi(0x2A);
    EXPECT_EQ(spy.messages.size(), 1u);
}

} // namespace
