// Emulated BIOS memory calls: CpuSet, CpuFastSet, BitUnPack, RegisterRamReset and SoftReset.
#include "bios_test_env.h"

namespace {
using namespace biostest;

// Fixture that seeds recognisable bytes before each test, so every copied value names its own
// source offset and a wrong address or unit size shows up in the written data, not only in a
// count.
class GbaBiosMemory : public BiosTest {
  protected:
    void SetUp() override {
        BiosTest::SetUp();
        // Byte i holds 0x10 + i, so the little-endian word at offset 4k is easy to predict: offset
        // 8 holds bytes 0x18 to 0x1B and reads as 0x1B1A1918.
        for (u32 i = 0; i < 0x40; ++i)
            poke8(0x02000000 + i, static_cast<u8>(0x10 + i)); // source words 0x13121110, 0x17161514, ...
        for (u32 i = 0; i < 0x40; ++i)
            poke8(0x0FFFFFC0 + i, static_cast<u8>(0xA0 + i)); // backup area, for unaligned word copies
    }
};

// One CpuSet call: r0 source, r1 destination, r2 control, the exact bus writes expected in order,
// and how many reads the spy should count. As the case names show, bit 26 of r2 picks 32-bit
// units, bit 24 picks fill and the low bits give the count.
struct SetCase {
    const char *name;
    u32 r0, r1, r2;
    std::vector<Access> writes;
    size_t reads;
};

TEST_F(GbaBiosMemory, CpuSetTable) {
    // The first three rows expect no traffic at all: a source below the BIOS limit, a source at
    // 0xFFFFFFF0 whose four words wrap round to address 0, and a zero count. The backup-memory
    // read expects 0xA0A3A2A1, which matches the aligned word 0xA3A2A1A0 at 0x0FFFFFC0 rotated
    // right by one byte, since 0x0FFFFFC1 is used unrounded. The last row would end at 0x10000004,
    // past the cartridge area, and is refused whole.
    const SetCase cases[] = {
        {"source in the BIOS area", 0x00000100, 0x03000000, 0x04000003, {}, 0},
        {"source wraps into the BIOS area", 0xFFFFFFF0, 0x03000000, 0x04000004, {}, 0},
        {"count 0", 0x02000000, 0x03000000, 0x04000000, {}, 0},
        {"32-bit copy of three words",
         0x02000000,
         0x03000000,
         0x04000003,
         {W32(0x03000000, 0x13121110), W32(0x03000004, 0x17161514), W32(0x03000008, 0x1B1A1918)},
         3},
        {"32-bit copy rounds addresses down",
         0x02000002,
         0x03000001,
         0x04000001,
         {W32(0x03000000, 0x13121110)},
         1},
        {"32-bit copy into backup memory keeps the address",
         0x02000000,
         0x0E000001,
         0x04000001,
         {W32(0x0E000001, 0x13121110)},
         1},
        {"32-bit copy from backup memory keeps the address",
         0x0FFFFFC1,
         0x03000000,
         0x04000001,
         {W32(0x03000000, 0xA0A3A2A1)},
         1},
        {"16-bit copy keeps odd addresses",
         0x02000000,
         0x03000001,
         0x00000002,
         {W16(0x03000001, 0x1110), W16(0x03000003, 0x1312)},
         2},
        {"32-bit fill reads once",
         0x02000004,
         0x03000000,
         0x05000003,
         {W32(0x03000000, 0x17161514), W32(0x03000004, 0x17161514), W32(0x03000008, 0x17161514)},
         1},
        {"16-bit fill",
         0x02000002,
         0x06000000,
         0x01000002,
         {W16(0x06000000, 0x1312), W16(0x06000002, 0x1312)},
         1},
        {"32-bit source above the cartridge",
         0x12000000,
         0x03000000,
         0x04000002,
         {W32(0x03000000, 0x1CAD1CAD), W32(0x03000004, 0x1CAD1CAD)},
         0},
        {"16-bit source above the cartridge",
         0x12000000,
         0x03000000,
         0x01000001,
         {W16(0x03000000, 0x1CAD)},
         0},
        {"copy whose end leaves the cartridge area", 0x0FFFFFFC, 0x03000000, 0x04000002, {}, 0},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log per row makes the compared writes and reads belong to this row's call
        // alone.
        spy.log.clear();
        reg[0] = c.r0;
        reg[1] = c.r1;
        reg[2] = c.r2;
        BIOS_CpuSet();
        EXPECT_EQ(spy.writes(), c.writes);
        EXPECT_EQ(spy.reads(), c.reads);
        // CpuSet must leave R0 to R2 as it found them in every row, the refused ones included.
        EXPECT_EQ(reg[0], c.r0);
        EXPECT_EQ(reg[1], c.r1);
        EXPECT_EQ(reg[2], c.r2);
    }
}

TEST_F(GbaBiosMemory, CpuFastSetWorksInBlocksOfEight) {
    // Rows give the expected numbers of writes and reads plus the first and last values written.
    // Count 9 is rounded up to two blocks of eight, so 16 words are written and the last comes
    // from source offset 60, bytes 0x4C to 0x4F, read as 0x4F4E4D4C; in fill mode each block reads
    // its source once, so those 16 writes cost 2 reads.
    struct {
        const char *name;
        u32 r0, r2;
        size_t writes, reads;
        u32 firstValue, lastValue;
    } const cases[] = {
        {"count 0", 0x02000000, 0, 0, 0, 0, 0},
        {"count 9 copies 16 words", 0x02000000, 9, 16, 16, 0x13121110, 0x4F4E4D4C},
        {"count 8", 0x02000000, 8, 8, 8, 0x13121110, 0x2F2E2D2C},
        {"fill reads the source once per block", 0x02000004, 0x01000009, 16, 2, 0x17161514, 0x17161514},
        {"source above the cartridge", 0x12000000, 3, 8, 0, 0xBAFFFFFB, 0xBAFFFFFB},
        {"source in the BIOS area", 0x00000000, 9, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        spy.log.clear();
        reg[0] = c.r0;
        reg[1] = 0x03000003; // rounded down to a word
        reg[2] = c.r2;
        BIOS_CpuFastSet();
        const auto w = spy.writes();
        // ASSERT ends the test on a wrong write count, so the value checks below only run on a
        // list of the expected length.
        ASSERT_EQ(w.size(), c.writes);
        EXPECT_EQ(spy.reads(), c.reads);
        if (!w.empty()) {
            EXPECT_EQ(w.front(), W32(0x03000000, c.firstValue));
            // The last write's address follows from the count: 16 writes end at 0x03000000 + 4 *
            // 15 = 0x0300003C.
            EXPECT_EQ(w.back(), W32(0x03000000 + 4 * u32(w.size() - 1), c.lastValue));
        }
    }
}

// One BitUnPack row: source bytes, source unit width and destination field width in bits, the
// 32-bit offset word, and the whole words expected at the destination in order.
struct UnpackCase {
    const char *name;
    std::vector<u8> source;
    u8 width, dstWidth;
    u32 offset;
    std::vector<u32> words;
};

TEST_F(GbaBiosMemory, BitUnPackTable) {
    // Worked row: 0x05 and 0x80 give 16 one-bit units, taken from bit 0 upward, each put in a
    // 2-bit field; units 0 and 2 set bits 0 and 4 (0x11), and unit 15, bit 7 of 0x80, sets bit 30,
    // giving 0x40000011. Sixteen 2-bit fields fill exactly 32 bits, while the first row's 8 units
    // fill only 16 and write nothing. With offset 0x80000002 the added value is 2 and bit 31
    // extends it to zero units, so 0x01 becomes 3 and the seven other fields 2: 0x22222223.
    const UnpackCase cases[] = {
        {"1 byte of 1-bit units into 2 bits: no whole word", {0xFF}, 1, 2, 0, {}},
        {"2 bytes complete one word", {0x05, 0x80}, 1, 2, 0, {0x40000011}},
        {"offset added to non-zero units only", {0x01}, 1, 4, 2, {0x00000003}},
        {"offset bit 31 adds to zero units as well", {0x01}, 1, 4, 0x80000002, {0x22222223}},
        {"nibbles to bytes", {0x21, 0x43, 0x65, 0x87}, 4, 8, 0, {0x04030201, 0x08070605}},
        {"units are not masked to the destination width", {0x0F}, 4, 8, 0xF8, {}},
        {"bytes to words", {0x7F, 0x80}, 8, 32, 0, {0x7F, 0x80}},
        {"source width 0 writes nothing", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 8, 0, {}},
        {"source width above 8 gives zero units", {0xFF, 0xFF, 0xFF, 0xFF}, 9, 8, 0, {0}},
    };
    for (const UnpackCase &c : cases) {
        SCOPED_TRACE(c.name);
        spy.log.clear();
        // Zeroing the source area first makes bytes beyond c.source read as 0, so a row's result
        // depends only on its listed bytes.
        fill(0x02001000, 0x40, 0);
        pokeBytes(0x02001000, c.source);
        // The header at 0x02000F00, which R2 points at below, holds a 16-bit byte length, the
        // source width byte, the destination width byte and the 32-bit offset.
        poke16(0x02000F00, u16(c.source.size()));
        poke8(0x02000F02, c.width);
        poke8(0x02000F03, c.dstWidth);
        poke32(0x02000F04, c.offset);
        reg[0] = 0x02001000;
        reg[1] = 0x03000000;
        reg[2] = 0x02000F00;
        BIOS_BitUnPack();
        std::vector<Access> expected;
        for (size_t i = 0; i < c.words.size(); ++i)
            expected.push_back(W32(0x03000000 + 4 * u32(i), c.words[i]));
        EXPECT_EQ(spy.writes(), expected);
    }
}

TEST_F(GbaBiosMemory, BitUnPackUnmaskedUnitSpillsIntoTheNextField) {
    // Four 4-bit units of 15 plus an offset of 0xF8 give 0x107 each: 9 bits in 8-bit fields.
    pokeBytes(0x02001000, {0xFF, 0xFF});
    poke16(0x02000F00, 2);
    poke8(0x02000F02, 4);
    poke8(0x02000F03, 8);
    poke32(0x02000F04, 0xF8);
    reg[0] = 0x02001000;
    reg[1] = 0x03000000;
    reg[2] = 0x02000F00;
    BIOS_BitUnPack();
    // The spilled 0x100 bit lands on bit 0 of the next field, which 7 already sets, so the
    // expected OR is 0x07070707 where adding would give 0x08080807; the top field's spill would
    // fall past bit 31.
    EXPECT_EQ(spy.writes(), std::vector<Access>{W32(0x03000000, 0x07070707 | 0x01010100)});
}

// A source in the BIOS area is refused right after the header's length is read: one read and no
// writes, although a length of 4 with widths 8 to 32 would otherwise give four words.
TEST_F(GbaBiosMemory, BitUnPackGuardStopsAfterTheLength) {
    poke16(0x02000F00, 4);
    poke8(0x02000F02, 8);
    poke8(0x02000F03, 32);
    reg[0] = 0x00000010; // BIOS area
    reg[1] = 0x03000000;
    reg[2] = 0x02000F00;
    BIOS_BitUnPack();
    EXPECT_TRUE(spy.writes().empty());
    EXPECT_EQ(spy.reads(), 1u); // the length only
}

// ---------------------------------------------------------------------------------------------
// RegisterRamReset
// ---------------------------------------------------------------------------------------------
class GbaBiosRamReset : public BiosTest {
  protected:
    // Every region starts as 0xAA so cleared() and untouched() can tell a zeroed byte from one the
    // call never reached.
    void SetUp() override {
        BiosTest::SetUp();
        std::memset(mem().ewram, 0xAA, sizeof mem().ewram);
        std::memset(mem().iwram, 0xAA, sizeof mem().iwram);
        std::memset(mem().palette, 0xAA, sizeof mem().palette);
        std::memset(mem().vram, 0xAA, sizeof mem().vram);
        std::memset(mem().oam, 0xAA, sizeof mem().oam);
    }
    // True when every byte in [from, to) is zero; an empty range counts as cleared.
    bool cleared(const u8 *p, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (p[i] != 0) return false;
        return true;
    }
    // True when every byte in [from, to) still holds the 0xAA fill from SetUp; also true for an
    // empty range.
    bool untouched(const u8 *p, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (p[i] != 0xAA) return false;
        return true;
    }
};

TEST_F(GbaBiosRamReset, ZeroFlagsOnlyBlanksTheDisplay) {
    BIOS_RegisterRamReset(0);
    // The only access is the write of 0x80 to I/O offset 0, which the other reset tests here also
    // expect first.
    EXPECT_EQ(spy.log, std::vector<Access>{U(0x000, 0x80)});
    EXPECT_TRUE(untouched(mem().ewram, 0, sizeof mem().ewram));
    EXPECT_TRUE(untouched(mem().iwram, 0, sizeof mem().iwram));
}

TEST_F(GbaBiosRamReset, MemoryFlagsClearTheirRegionsDirectly) {
    // Bits 0 to 4 of the flags select EWRAM, IWRAM, palette, VRAM and OAM in that order, and 0x1F
    // selects all five. Each row checks every region, so a bit that reaches the wrong region fails
    // in two columns.
    struct {
        u32 flags;
        bool ewram, iwram, palette, vram, oam;
    } const cases[] = {
        {0x01, true, false, false, false, false}, {0x02, false, true, false, false, false},
        {0x04, false, false, true, false, false}, {0x08, false, false, false, true, false},
        {0x10, false, false, false, false, true}, {0x1F, true, true, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        // SetUp refills all regions with 0xAA, so each row starts from the same memory as the
        // first.
        SetUp();
        BIOS_RegisterRamReset(c.flags);
        EXPECT_EQ(spy.log, std::vector<Access>{U(0x000, 0x80)}); // no bus traffic for the clears
        EXPECT_EQ(cleared(mem().ewram, 0, 0x40000), c.ewram);
        // IWRAM is cleared only up to 0x7E00; the top 0x200 bytes are checked separately on the
        // next line.
        EXPECT_EQ(cleared(mem().iwram, 0, 0x7E00), c.iwram);
        EXPECT_TRUE(untouched(mem().iwram, 0x7E00, 0x8000)); // BIOS stacks and vectors survive
        EXPECT_EQ(cleared(mem().palette, 0, 0x400), c.palette);
        EXPECT_EQ(cleared(mem().vram, 0, 0x18000), c.vram);
        EXPECT_TRUE(untouched(mem().vram, 0x18000, 0x20000)); // beyond the 96 KiB of real VRAM
        EXPECT_EQ(cleared(mem().oam, 0, 0x400), c.oam);
        spy.log.clear();
    }
}

// Expected 16-bit writes of zero to every halfword offset from `from` to `to` inclusive;
// zeroes(0x200, 0x21E) gives 16 entries.
std::vector<Access> zeroes(u32 from, u32 to) {
    std::vector<Access> out;
    for (u32 a = from; a <= to; a += 2)
        out.push_back(U(a, 0));
    return out;
}

// Appends a whole run of expected accesses, keeping the order the reset must produce.
void append(std::vector<Access> &to, const std::vector<Access> &more) {
    to.insert(to.end(), more.begin(), more.end());
}

TEST_F(GbaBiosRamReset, RegisterFlagsWriteInOrder) {
    // 0xC2F0 & 0x3FF = 0x2F0, the value expected at offset 0x088 below.
    poke16(0x04000088, 0xC2F0); // SOUNDBIAS: the resolution bits go, the level stays
    // 0xE0 sets flag bits 5, 6 and 7, whose register groups are expected in the order 0x80, 0x20,
    // 0x40 below, after the display write.
    BIOS_RegisterRamReset(0xE0);

    std::vector<Access> expected = {U(0x000, 0x80)};
    // 0x80: interrupts and waits, display and backgrounds, DMA, keys, then the affine identity.
    append(expected, zeroes(0x200, 0x21E));
    append(expected, zeroes(0x004, 0x05E));
    append(expected, zeroes(0x0B0, 0x0DE));
    append(expected, {U(0x130, 0), U(0x020, 0x100), U(0x030, 0x100), U(0x026, 0x100), U(0x036, 0x100)});
    // 0x20: serial control (not the data registers at 0x120), RCNT, JOY.
    append(expected, zeroes(0x110, 0x11E));
    expected.push_back(U(0x134, 0x8000));
    append(expected, zeroes(0x140, 0x14C));
    // 0x40: sound off and on, levels, bias, both wave banks.
    append(expected, {W8(0x04000084, 0), W8(0x04000084, 0x80), U(0x080, 0), U(0x082, 0x880E), U(0x088, 0x2F0),
                      W8(0x04000070, 0x70)});
    // Wave RAM is zeroed twice, with 0x70 written to offset 0x070 before the first pass and 0
    // before the second, so both banks end up cleared; sound output at 0x084 is switched off last.
    append(expected, zeroes(0x090, 0x09E));
    expected.push_back(W8(0x04000070, 0));
    append(expected, zeroes(0x090, 0x09E));
    expected.push_back(W8(0x04000084, 0));
    EXPECT_EQ(spy.writes(), expected);
}

TEST_F(GbaBiosRamReset, SwiTakesTheFlagsFromR0) {
    reg[0] = 0x101; // the whole of R0; only the defined bits act
    swi(0x01);
    // Bit 0 of 0x101 clears EWRAM; bit 1 is clear, so IWRAM, its top 0x200 bytes included, keeps
    // its fill.
    EXPECT_TRUE(cleared(mem().ewram, 0, 0x40000));
    EXPECT_TRUE(untouched(mem().iwram, 0, 0x8000));
}

// ---------------------------------------------------------------------------------------------
// SoftReset
// ---------------------------------------------------------------------------------------------
TEST_F(GbaBiosMemory, SoftResetRestartsWhereTheFlagByteSays) {
    // Flag 0 restarts at 0x08000000, and both non-zero flags tested, 1 and 0x80, restart at
    // 0x02000000.
    struct {
        u8 flag;
        u32 start;
    } const cases[] = {{0, 0x08000000}, {1, 0x02000000}, {0x80, 0x02000000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.flag));
        // Refilling IWRAM each row lets the checks below see that exactly 0x7E00 to 0x7FFF was
        // zeroed, with 0x7DFF left at 0xAA.
        std::memset(mem().iwram, 0xAA, sizeof mem().iwram);
        poke8(0x03007FFA, c.flag);
        // Two known words at the restart address let the prefetch checks show the pipeline was
        // refilled from there.
        poke32(c.start, 0xE3A00001);
        poke32(c.start + 4, 0xE3A01002);
        setCodeAt(0x08000200, false); // from Thumb code with IRQs on and flags set
        armIrqEnable = 1;
        N_FLAG = Z_FLAG = C_FLAG = V_FLAG = 1;
        armMode = 0x13;
        reg[16] = 0x6000003F;
        swi(0x00);

        // The next PC is the restart address and R15 runs 4 ahead, the ARM-state layout, even
        // though the call came from Thumb code.
        EXPECT_EQ(armNextPC, c.start);
        EXPECT_EQ(reg[15], c.start + 4);
        EXPECT_EQ(cpuPrefetch[0], 0xE3A00001u);
        EXPECT_EQ(cpuPrefetch[1], 0xE3A01002u);
        EXPECT_EQ(armState, 1);
        EXPECT_EQ(armIrqEnable, 0);
        EXPECT_EQ(armMode, 0x1F);
        EXPECT_EQ(reg[16], 0u);
        EXPECT_EQ(N_FLAG | Z_FLAG | C_FLAG | V_FLAG, 0);
        // The current R13 becomes 0x03007F00 and R14 is cleared, alongside the banked Supervisor
        // and IRQ registers checked next.
        EXPECT_EQ(reg[13], 0x03007F00u);
        EXPECT_EQ(reg[14], 0u);
        EXPECT_EQ(reg[28], 0x03007FE0u); // Supervisor R13
        EXPECT_EQ(reg[18], 0x03007FA0u); // IRQ R13
        EXPECT_EQ(reg[29] | reg[30] | reg[19] | reg[20], 0u);
        // ASSERT stops at the first non-zero byte and prints its IWRAM offset in hex.
        for (u32 a = 0x7E00; a < 0x8000; ++a)
            ASSERT_EQ(mem().iwram[a], 0) << std::hex << a;
        EXPECT_EQ(mem().iwram[0x7DFF], 0xAA);
        EXPECT_TRUE(spy.modeSwitches.empty()); // no bank switch
        EXPECT_EQ(SWITicks, 0);
    }
}

} // namespace
