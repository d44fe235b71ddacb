// Emulated BIOS arithmetic and affine calls: division, square root, arctangents, checksum, sine table
// and the background and sprite affine set-up.
#include <cmath>
#include "bios_test_env.h"

namespace {
using namespace biostest;

class GbaBiosMath : public BiosTest {};

struct DivCase {
    bool armOrder; // BIOS_DivARM takes the denominator in R0
    s32 num, den;
    u32 r0, r1, r3;
};

TEST_F(GbaBiosMath, DivisionTable) {
    const DivCase cases[] = {
        {false, 7, 2, 3, 1, 3},
        {false, -7, 2, u32(-3), u32(-1), 3},
        {true, -7, 2, u32(-3), u32(-1), 3},
        {false, 7, -2, u32(-3), 1, 3},
        {false, -5, 0, u32(-1), u32(-5), 1}, // division by zero: sign of the numerator
        {false, 5, 0, 1, 5, 1},
        {false, 0, 0, 1, 0, 1},
        {false, INT32_MIN, -1, 0x80000000, 0, 0x80000000}, // would trap as a host division
        {true, INT32_MIN, -1, 0x80000000, 0, 0x80000000},
        {false, INT32_MIN, 1, 0x80000000, 0, 0x80000000}, // |INT_MIN| without overflow
        {false, INT32_MIN, 0, u32(-1), 0x80000000, 1},
        {false, 0, 5, 0, 0, 0},
    };
    for (const DivCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.num << " / " << c.den << (c.armOrder ? " (ARM order)" : ""));
        reg[0] = u32(c.armOrder ? c.den : c.num);
        reg[1] = u32(c.armOrder ? c.num : c.den);
        reg[2] = 0xCAFE;
        reg[3] = 0xDEAD;
        c.armOrder ? BIOS_DivARM() : BIOS_Div();
        EXPECT_EQ(reg[0], c.r0);
        EXPECT_EQ(reg[1], c.r1);
        EXPECT_EQ(reg[3], c.r3);
        EXPECT_EQ(reg[2], 0xCAFEu);
    }
}

TEST_F(GbaBiosMath, SquareRootTruncatesAndTouchesOnlyR0) {
    const std::pair<u32, u32> cases[] = {
        {0, 0}, {1, 1}, {15, 3}, {16, 4}, {0xFFFE0000, 65534}, {0xFFFE0001, 65535}, {0xFFFFFFFF, 65535},
    };
    for (auto [in, out] : cases) {
        reg[0] = in;
        reg[1] = 0x1111;
        reg[3] = 0x3333;
        BIOS_Sqrt();
        EXPECT_EQ(reg[0], out) << in;
        EXPECT_EQ(reg[1], 0x1111u);
        EXPECT_EQ(reg[3], 0x3333u);
    }
}

TEST_F(GbaBiosMath, ArcTanPolynomial) {
    struct {
        u32 x, angle, t, r;
    } const cases[] = {
        {0, 0, 0, 41721},
        {0x4000, 0x2000, 0xFFFFC000, 0x8000},           // tan 45 degrees: an eighth of a turn
        {u32(-0x4000), 0xFFFFE000, 0xFFFFC000, 0x8000}, // odd function: arithmetic shifts of negatives
        {0x2000, 0x12E4, 0xFFFFF000, 0x9720},
        {0x7FFF, 0x16D8, 0xFFFF0004, 0x22DB6}, // products wrap at 32 bits
        {0x12345678, 0x4567, 0xFFFF882D, 0x6E0B},
    };
    for (const auto &c : cases) {
        reg[0] = c.x;
        reg[2] = 0x2222;
        BIOS_ArcTan();
        EXPECT_EQ(reg[0], c.angle) << std::hex << c.x;
        EXPECT_EQ(reg[1], c.t) << std::hex << c.x;
        EXPECT_EQ(reg[3], c.r) << std::hex << c.x;
        EXPECT_EQ(reg[2], 0x2222u);
    }
}

TEST_F(GbaBiosMath, ArcTan2Quadrants) {
    struct {
        s32 x, y;
        u32 angle, r1;
    } const cases[] = {
        {0, 0, 0, 0},
        {5, 0, 0, 0},
        {-1, 0, 0x8000, 0},
        {0, 3, 0x4000, 3}, // on an axis R1 keeps y
        {0, -3, 0xC000, u32(-3)},
        {5, 5, 0x2000, 0xFFFFC000},   // equal magnitudes: first branch, q = 0x4000
        {-5, -5, 0xA000, 0xFFFFC000}, // both negative: second branch
        {-5, 5, 0x6000, 0xFFFFC000},
        {5, -5, 0xE000, 0xFFFFC000},
        {3, 7, 0x2F82, 0xFFFFF440},
        {1000, -1, 0xFFF5, 0},     // just below a full turn, not reduced to 16 bits
        {INT32_MIN, 1, 0x8000, 0}, // magnitude 2^31 compares as unsigned
        {1, INT32_MIN, 0xC000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "x=" << c.x << " y=" << c.y);
        reg[0] = u32(c.x);
        reg[1] = u32(c.y);
        reg[3] = 0;
        BIOS_ArcTan2();
        EXPECT_EQ(reg[0], c.angle);
        EXPECT_EQ(reg[1], c.r1);
        EXPECT_EQ(reg[3], 0x170u);
    }
}

TEST_F(GbaBiosMath, ArcTan2PositiveXTinyNegativeYReachesFullTurn) {
    reg[0] = 0x7FFFFFFF;
    reg[1] = u32(-1);
    BIOS_ArcTan2();
    EXPECT_EQ(reg[0], 0x10000u); // q = 0: angle 0 plus a full turn
}

TEST_F(GbaBiosMath, ChecksumIsTheRetailBiosValue) {
    BIOS_GetBiosChecksum();
    EXPECT_EQ(reg[0], 0xBAAE187Fu);
}

TEST_F(GbaBiosMath, SineTableMatchesFormulaAndIsFrozen) {
    EXPECT_EQ(sineTable[0], 0);
    EXPECT_EQ(sineTable[64], 16384);
    EXPECT_EQ(sineTable[128], 0);
    EXPECT_EQ(sineTable[192], -16384);
    u32 hash = 0;
    for (int i = 0; i < 256; ++i) {
        const double exact = std::sin(2.0 * M_PI * i / 256.0) * 16384.0;
        EXPECT_EQ(sineTable[i], static_cast<int16_t>(std::trunc(exact))) << i;
        hash = hash * 31 + static_cast<u16>(sineTable[i]);
    }
    EXPECT_EQ(hash, 0x77EA2000u);
}

class GbaBiosAffine : public BiosTest {
  protected:
    void bgRecord(u32 at, s32 ox, s32 oy, s16 cx, s16 cy, s16 sx, s16 sy, u16 angle) {
        poke32(at, u32(ox));
        poke32(at + 4, u32(oy));
        poke16(at + 8, u16(cx));
        poke16(at + 10, u16(cy));
        poke16(at + 12, u16(sx));
        poke16(at + 14, u16(sy));
        poke16(at + 16, angle);
        poke16(at + 18, 0xFFFF);
    }
};

TEST_F(GbaBiosAffine, BgAffineSetIdentityAndQuarterTurn) {
    bgRecord(0x02000000, 0x1000, 0x2000, 10, 20, 0x100, 0x100, 0);
    bgRecord(0x02000014, 0x3000, -0x4000, -8, 6, 0x80, 0x200, 0x4000);
    reg[0] = 0x02000000;
    reg[1] = 0x03000000;
    reg[2] = 2;
    BIOS_BgAffineSet();

    EXPECT_EQ(peek16(0x03000000), 0x100);                    // PA
    EXPECT_EQ(peek16(0x03000002), 0);                        // PB
    EXPECT_EQ(peek16(0x03000004), 0);                        // PC
    EXPECT_EQ(peek16(0x03000006), 0x100);                    // PD
    EXPECT_EQ(peek32(0x03000008), u32(0x1000 - 0x100 * 10)); // X = ox - PA * cx
    EXPECT_EQ(peek32(0x0300000C), u32(0x2000 - 0x100 * 20)); // Y = oy - PD * cy

    // A quarter turn: sine 1, cosine 0.
    EXPECT_EQ(peek16(0x03000010), 0);
    EXPECT_EQ(peek16(0x03000012), u16(-0x80));
    EXPECT_EQ(peek16(0x03000014), 0x200);
    EXPECT_EQ(peek16(0x03000016), 0);
    EXPECT_EQ(peek32(0x03000018), u32(0x3000 + 0x80 * 6));    // ox + b * cy
    EXPECT_EQ(peek32(0x0300001C), u32(-0x4000 - 0x200 * -8)); // oy - e * cx

    // Order on the bus: four halfwords, then two words, per record.
    const auto w = spy.writes();
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w[0], W16(0x03000000, 0x100));
    EXPECT_EQ(w[4], W32(0x03000008, u32(0x1000 - 0x100 * 10)));
    EXPECT_EQ(w[6].address, 0x03000010u);
}

TEST_F(GbaBiosAffine, OddSourceUsesSignExtendedLowBytes) {
    // At an odd address the bus hands back the addressed byte in the low half; only that byte counts.
    const u32 at = 0x02000101;
    fill(0x02000100, 0x20, 0);
    poke8(at + 12, 0x80); // sx = -128
    poke8(at + 13, 0x7F); // the other byte of the halfword read, ignored
    poke8(at + 14, 0x40); // sy = 64
    reg[0] = at;
    reg[1] = 0x03000000;
    reg[2] = 1;
    BIOS_BgAffineSet();
    EXPECT_EQ(peek16(0x03000000), u16(-128));
    EXPECT_EQ(peek16(0x03000006), 64);
}

TEST_F(GbaBiosAffine, ObjAffineSetStride) {
    for (u32 stride : {8u, 2u}) {
        SCOPED_TRACE(stride);
        spy.log.clear();
        poke16(0x02000000, 0x100);  // sx
        poke16(0x02000002, 0x200);  // sy
        poke16(0x02000004, 0x2000); // an eighth of a turn: sine = cosine = 11585
        poke16(0x02000008, 0x100);
        poke16(0x0200000A, 0x100);
        poke16(0x0200000C, 0);
        reg[0] = 0x02000000;
        reg[1] = 0x07000006;
        reg[2] = 2;
        reg[3] = stride;
        BIOS_ObjAffineSet();
        const u32 d = 0x07000006, s = stride;
        const std::vector<Access> expected = {
            W16(d, 181),           W16(d + s, u16(-181)), W16(d + 2 * s, 362), W16(d + 3 * s, 362),
            W16(d + 4 * s, 0x100), W16(d + 5 * s, 0),     W16(d + 6 * s, 0),   W16(d + 7 * s, 0x100),
        };
        EXPECT_EQ(spy.writes(), expected);
    }
}

TEST_F(GbaBiosAffine, ZeroOrNegativeCountWritesNothing) {
    for (u32 count : {0u, u32(-1), 0x80000000u}) {
        spy.log.clear();
        reg[0] = 0x02000000;
        reg[1] = 0x03000000;
        reg[2] = count;
        reg[3] = 8;
        BIOS_BgAffineSet();
        BIOS_ObjAffineSet();
        EXPECT_TRUE(spy.log.empty()) << count;
    }
}

} // namespace
