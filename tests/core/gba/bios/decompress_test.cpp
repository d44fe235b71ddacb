// Emulated BIOS decompressors and filters on small hand-made streams, and on malformed ones that must
// end without leaving emulated memory.
#include <chrono>
#include <string>
#include "bios_test_env.h"

namespace {
using namespace biostest;

constexpr u32 kSrc = 0x02000000;
constexpr u32 kDst = 0x03000000;

class GbaBiosDecompress : public BiosTest {
  protected:
    void SetUp() override {
        BiosTest::SetUp();
        fill(kDst, 0x100, 0xEE); // so that unwritten bytes show
    }
    // Header: type in bits 0-7, output length in bits 8-31; the stream follows.
    void stream(u32 type, u32 length, const std::vector<u8> &data, u32 at = kSrc) {
        poke32(at, type | (length << 8));
        pokeBytes(at + 4, data);
        reg[0] = at;
        reg[1] = kDst;
    }
    std::string out(size_t n) {
        const auto b = peekBytes(kDst, n);
        return std::string(b.begin(), b.end());
    }
};

// ---------------------------------------------------------------------------------------------
// LZ77
// ---------------------------------------------------------------------------------------------
TEST_F(GbaBiosDecompress, LZ77WramStreams) {
    struct {
        const char *name;
        u32 length;
        std::vector<u8> data;
        std::string expected; // then 0xEE
        u32 sourceUsed;
    } const cases[] = {
        {"literals", 3, {0x00, 'a', 'b', 'c'}, "abc", 4},
        {"distance 0 after a literal repeats it", 4, {0x40, 'A', 0x00, 0x00}, "AAAA", 4},
        {"overlapping copy repeats a pattern", 6, {0x20, 'A', 'B', 0x10, 0x01}, "ABABAB", 5},
        {"a block is written whole past the length", 3, {0x40, 'x', 0x10, 0x00}, "xxxxx", 4},
        {"second flag byte", 9, {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x00, '9'}, "123456789", 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stream(0x10, c.length, c.data);
        BIOS_LZ77UnCompWram();
        EXPECT_EQ(out(c.expected.size() + 1), c.expected + "\xEE");
        EXPECT_EQ(reg[0], kSrc + 4 + c.sourceUsed);
        EXPECT_EQ(reg[1], kDst + u32(c.expected.size()));
        EXPECT_EQ(reg[3], 0u);
    }
}

TEST_F(GbaBiosDecompress, LZ77ZeroLengthAndGuard) {
    stream(0x10, 0, {0x00, 'a'});
    reg[3] = 0x33;
    BIOS_LZ77UnCompWram();
    EXPECT_EQ(reg[0], kSrc + 4);
    EXPECT_EQ(reg[1], kDst);
    EXPECT_EQ(reg[3], 0u);
    EXPECT_TRUE(spy.writes().empty());

    poke32(0x00000100, 0x10 | (4 << 8));
    reg[0] = 0x00000100; // BIOS area: nothing at all, registers included
    reg[1] = kDst;
    reg[3] = 0x33;
    spy.log.clear();
    BIOS_LZ77UnCompVram();
    EXPECT_EQ(reg[0], 0x100u);
    EXPECT_EQ(reg[1], kDst);
    EXPECT_EQ(reg[3], 0x33u);
    EXPECT_EQ(spy.log.size(), 1u); // the header read
}

TEST_F(GbaBiosDecompress, LZ77VramWritesWholeHalfwordsOnly) {
    stream(0x10, 5, {0x00, 'a', 'b', 'c', 'd', 'e'});
    BIOS_LZ77UnCompVram();
    EXPECT_EQ(spy.writes(), (std::vector<Access>{W16(kDst, 0x6261), W16(kDst + 2, 0x6463)}));
    EXPECT_EQ(reg[1], kDst + 4); // the unpaired 'e' is never written
    EXPECT_EQ(reg[0], kSrc + 10);
}

TEST_F(GbaBiosDecompress, LZ77VramCopiesThePendingByte) {
    // The byte a distance-0 block repeats is still waiting for its partner, not yet in memory.
    stream(0x10, 4, {0x40, 'A', 0x00, 0x00});
    BIOS_LZ77UnCompVram();
    EXPECT_EQ(spy.writes(), (std::vector<Access>{W16(kDst, 0x4141), W16(kDst + 2, 0x4141)}));
    // The second pair reads its source back through the bus.
    EXPECT_NE(std::find(spy.log.begin(), spy.log.end(), Access{Op::Read, 8, kDst + 1, 'A'}), spy.log.end());
}

TEST_F(GbaBiosDecompress, LZ77DistanceBeforeMemoryReadsThroughTheBus) {
    // A block reaching 4 KiB behind the start of EWRAM goes to the unmapped area below it.
    stream(0x10, 3, {0x80, 0x0F, 0xFF}, kSrc + 0x100);
    reg[1] = 0x02000000;
    BIOS_LZ77UnCompWram();
    EXPECT_EQ(spy.writes().size(), 3u);
    ASSERT_GT(spy.log.size(), 4u);
    EXPECT_EQ(spy.log[4], (Access{Op::Read, 8, 0x02000000u - 0x1000u, 0}));
}

// ---------------------------------------------------------------------------------------------
// Huffman
// ---------------------------------------------------------------------------------------------
// The tree used below (one byte each from R0 + 5):
//   T0 root 0x80: left is data, right is a node;  T1 'A';  T2 node 0x80: left data, right node
//   T3 'B';  T4 node 0xC0: both children data;  T5 'C';  T6 'D'
// Codes: A = 0, B = 10, C = 110, D = 111.
const std::vector<u8> kTree = {3, 0x80, 'A', 0x80, 'B', 0xC0, 'C', 'D'};

std::vector<u8> huffmanBits(const std::string &symbols) {
    std::vector<bool> bits;
    for (char s : symbols) {
        const char *code = s == 'A' ? "0" : s == 'B' ? "10" : s == 'C' ? "110" : "111";
        for (const char *c = code; *c; ++c)
            bits.push_back(*c == '1');
    }
    std::vector<u8> out;
    for (size_t w = 0; w < bits.size(); w += 32) {
        u32 word = 0;
        for (size_t i = 0; i < 32 && w + i < bits.size(); ++i)
            word |= u32(bits[w + i]) << (31 - i);
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<u8>(word >> (8 * b)));
    }
    out.resize(out.size() + 4, 0); // the decoder reads the next word as soon as one is used up
    return out;
}

TEST_F(GbaBiosDecompress, HuffmanEightBit) {
    std::vector<u8> data = kTree;
    const auto bits = huffmanBits("ABCDDCBA");
    data.insert(data.end(), bits.begin(), bits.end());
    stream(0x28, 5, data); // 5 bytes still give whole words: two
    BIOS_HuffUnComp();
    EXPECT_EQ(spy.writes(), (std::vector<Access>{W32(kDst, 0x44434241), W32(kDst + 4, 0x41424344)}));
}

TEST_F(GbaBiosDecompress, HuffmanFourBitAcrossWordBoundaries) {
    // Nibble-sized symbols: tree leaves 1, 2, 3, 4 stand for A, B, C, D.
    std::vector<u8> data = {3, 0x80, 1, 0x80, 2, 0xC0, 3, 4};
    const std::string symbols = "DDDDDDDDDDDDCBAD"; // 48 bits: crosses into a second stream word
    const auto bits = huffmanBits(symbols);
    data.insert(data.end(), bits.begin(), bits.end());
    stream(0x24, 8, data);
    BIOS_HuffUnComp();
    EXPECT_EQ(spy.writes(), (std::vector<Access>{W32(kDst, 0x44444444), W32(kDst + 4, 0x41234444)}));
}

TEST_F(GbaBiosDecompress, HuffmanTreeWithoutDataEnds) {
    // Every node byte 0: no node ever flags a data child. The hardware would walk on forever.
    stream(0x28, 0xFFFFFF, std::vector<u8>(64, 0));
    const auto start = std::chrono::steady_clock::now();
    BIOS_HuffUnComp();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(spy.writes().empty());
}

// ---------------------------------------------------------------------------------------------
// Run-length
// ---------------------------------------------------------------------------------------------
TEST_F(GbaBiosDecompress, RunLengthWram) {
    struct {
        const char *name;
        u32 length;
        std::vector<u8> data;
        std::string expected;
    } const cases[] = {
        {"a run of 10 cut at 5", 5, {0x87, 'r'}, "rrrrr"},
        {"literals then a run", 6, {0x02, 'a', 'b', 'c', 0x80, 'z'}, "abczzz"},
        {"literals cut at the length", 2, {0x03, 'a', 'b', 'c', 'd'}, "ab"},
        {"length 0", 0, {0x87, 'r'}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stream(0x30, c.length, c.data);
        BIOS_RLUnCompWram();
        EXPECT_EQ(out(c.expected.size() + 1), c.expected + "\xEE");
        EXPECT_EQ(spy.writes().size(), c.expected.size());
    }
}

TEST_F(GbaBiosDecompress, RunLengthReadsTheHeaderAligned) {
    // R0 = 2 past the header word: the header is read at R0 & ~3, the data begins at R0 + 4.
    poke32(kSrc, 0x30 | (3 << 8));
    pokeBytes(kSrc + 6, {0x80, 'q'});
    reg[0] = kSrc + 2;
    reg[1] = kDst;
    BIOS_RLUnCompWram();
    EXPECT_EQ(out(4), "qqq\xEE");
}

TEST_F(GbaBiosDecompress, RunLengthVramDropsTheOddByte) {
    stream(0x30, 5, {0x82, 'v'});
    BIOS_RLUnCompVram();
    EXPECT_EQ(spy.writes(), (std::vector<Access>{W16(kDst, 0x7676), W16(kDst + 2, 0x7676)}));
}

// ---------------------------------------------------------------------------------------------
// Difference filters
// ---------------------------------------------------------------------------------------------
TEST_F(GbaBiosDecompress, DifferenceFilters) {
    const std::vector<u8> bytes = {1, 2, 3, 0xFF, 0x10, 0x20};
    const std::vector<u8> halves = {0x00, 0x10, 0x01, 0x00, 0x00, 0xF0, 0x05, 0x00};
    struct {
        const char *name;
        void (*call)();
        u32 length;
        const std::vector<u8> *data;
        std::vector<Access> writes;
    } const cases[] = {
        {"8-bit Wram",
         BIOS_Diff8bitUnFilterWram,
         4,
         &bytes,
         {W8(kDst, 1), W8(kDst + 1, 3), W8(kDst + 2, 6), W8(kDst + 3, 5)}},
        {"8-bit Wram length 0 writes the first byte", BIOS_Diff8bitUnFilterWram, 0, &bytes, {W8(kDst, 1)}},
        {"8-bit Vram drops the odd byte",
         BIOS_Diff8bitUnFilterVram,
         5,
         &bytes,
         {W16(kDst, 0x0301), W16(kDst + 2, 0x0506)}},
        {"8-bit Vram length 1 writes nothing", BIOS_Diff8bitUnFilterVram, 1, &bytes, {}},
        {"16-bit",
         BIOS_Diff16bitUnFilter,
         6,
         &halves,
         {W16(kDst, 0x1000), W16(kDst + 2, 0x1001), W16(kDst + 4, 0x0001)}},
        {"16-bit length 0 writes the first halfword",
         BIOS_Diff16bitUnFilter,
         0,
         &halves,
         {W16(kDst, 0x1000)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        spy.log.clear();
        stream(0x80, c.length, *c.data);
        c.call();
        EXPECT_EQ(spy.writes(), c.writes);
    }
}

TEST_F(GbaBiosDecompress, SourceGuardStopsEveryDecoder) {
    void (*const calls[])() = {BIOS_LZ77UnCompWram,       BIOS_LZ77UnCompVram,   BIOS_HuffUnComp,
                               BIOS_RLUnCompWram,         BIOS_RLUnCompVram,     BIOS_Diff8bitUnFilterWram,
                               BIOS_Diff8bitUnFilterVram, BIOS_Diff16bitUnFilter};
    poke32(0x00000100, 0x28 | (8 << 8));
    for (auto call : calls) {
        spy.log.clear();
        reg[0] = 0x00000100;
        reg[1] = kDst;
        reg[3] = 0x33;
        call();
        EXPECT_TRUE(spy.writes().empty());
        EXPECT_EQ(spy.reads(), 1u);
        EXPECT_EQ(reg[0], 0x100u);
        EXPECT_EQ(reg[1], kDst);
        EXPECT_EQ(reg[3], 0x33u);
    }
}

TEST_F(GbaBiosDecompress, LengthsNearTheTopStayInsideMemory) {
    // A source near the top of the cartridge with the largest length: the guard lets it through,
    // so every decoder runs to its length over whatever the bus returns, wrapping inside its mirrors.
    void (*const calls[])() = {BIOS_LZ77UnCompWram, BIOS_RLUnCompVram, BIOS_Diff16bitUnFilter};
    for (auto call : calls) {
        spy.log.clear();
        poke32(0x0DFFFFF0, 0x10 | (0x2000u << 8));
        reg[0] = 0x0DFFFFF0;
        reg[1] = 0x0203FF00; // output runs off the end of EWRAM into the next region
        call();
        EXPECT_FALSE(spy.writes().empty());
    }
}

} // namespace
