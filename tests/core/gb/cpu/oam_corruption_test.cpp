// Game Boy CPU: corruption of sprite memory by 16-bit register use in 0xFE00-0xFEFF during the OAM scan.
#include <vector>
#include "core/gb/cpu/cpu_fixture.h"

namespace gbcpu_test {
namespace {

class GbOamCorruption : public GbCpuTest {
  protected:
    void SetUp() override {
        GbCpuTest::SetUp();
        for (int i = 0; i < 160; ++i)
            memory[0xFE00 + i] = u8(i * 37 + 11);
        original.assign(memory.begin() + 0xFE00, memory.begin() + 0xFEA0);
        gbHardware = 1;
        register_LCDC = 0x80;
        gbLcdMode = 2;
        gbLcdTicks = 10; // the scan is on row 10 at the end of the instruction
    }
    std::vector<u8> rows(int from, int to) const {
        return {memory.begin() + 0xFE00 + 8 * from, memory.begin() + 0xFE00 + 8 * (to + 1)};
    }
    std::vector<u8> originalRows(int from, int to) const {
        return {original.begin() + 8 * from, original.begin() + 8 * (to + 1)};
    }
    std::vector<u8> original;
};

// INC HL at 0xFE40 with 10 ticks of the scan left: row 10 takes a mix of its first word and row 9's, and
// row 9's other words.
TEST_F(GbOamCorruption, IncrementRewritesTheScannedRow) {
    place(0x0100, {0x23});
    HL.set(0xFE40);
    step();
    EXPECT_EQ(rows(10, 10), (std::vector<u8>{0x13, 0x88, 0xBD, 0xE2, 0x07, 0x2C, 0x51, 0x76}));
    EXPECT_EQ(rows(0, 9), originalRows(0, 9));
    EXPECT_EQ(rows(11, 19), originalRows(11, 19));
    EXPECT_EQ(HL.get(), 0xFE41);
}

// Nothing happens off DMG hardware, outside the scan, with the LCD off, outside 0xFExx, or when the scan row
// falls outside 1-19.
TEST_F(GbOamCorruption, OnlyOnDmgDuringTheScan) {
    struct Case {
        const char *name;
        int hardware;
        u8 lcdc;
        int32_t mode, ticks;
        u16 hl;
    };
    const Case cases[] = {
        {"CGB", 2, 0x80, 2, 10, 0xFE40},       {"SGB", 4, 0x80, 2, 10, 0xFE40},
        {"mode 3", 1, 0x80, 3, 10, 0xFE40},    {"LCD off", 1, 0x00, 2, 10, 0xFE40},
        {"HL 0xFF00", 1, 0x80, 2, 10, 0xFF00}, {"row 0", 1, 0x80, 2, 20, 0xFE40},
        {"row 20", 1, 0x80, 2, 0, 0xFE40},
    };
    for (const Case &c : cases) {
        SetUp();
        place(0x0100, {0x23});
        gbHardware = c.hardware;
        register_LCDC = c.lcdc;
        gbLcdMode = c.mode;
        gbLcdTicks = c.ticks;
        HL.set(c.hl);
        step();
        EXPECT_EQ(rows(0, 19), original) << c.name;
    }
}

// PUSH with SP, SP-1 and SP-2 in 0xFExx: three write corruptions on rows 8, 9, 10, one tick apart, each
// copying from the row the one before has just written.
TEST_F(GbOamCorruption, PushAppliesThreeWrites) {
    place(0x0100, {0xC5});
    SP = 0xFE20;
    step();
    const std::vector<u8> expected = {
        0x23, 0x58, 0x6D, 0x92, 0xB7, 0xDC, 0x01, 0x26, // row 8
        0x33, 0xD8, 0x6D, 0x92, 0xB7, 0xDC, 0x01, 0x26, // row 9
        0xB3, 0xD8, 0x6D, 0x92, 0xB7, 0xDC, 0x01, 0x26, // row 10
    };
    EXPECT_EQ(rows(8, 10), expected);
    EXPECT_EQ(rows(4, 7), originalRows(4, 7));
    EXPECT_EQ(rows(11, 19), originalRows(11, 19));
}

// LD A,(HL+) at 0xFExx: the increase pattern spreads row 9 over rows 8 and 10, then the read pattern on
// row 10.
TEST_F(GbOamCorruption, LoadWithIncrementSpreadsARow) {
    place(0x0100, {0x2A});
    HL.set(0xFE00);
    step();
    const std::vector<u8> row = {0x53, 0x98, 0xBD, 0xE2, 0x07, 0x2C, 0x51, 0x76};
    std::vector<u8> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(rows(8, 10), expected);
    EXPECT_EQ(rows(0, 7), originalRows(0, 7));
    EXPECT_EQ(rows(11, 19), originalRows(11, 19));
}

} // namespace
} // namespace gbcpu_test
