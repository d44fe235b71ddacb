// The GBA cheat engine on a booted machine: one pass over a list, judged by the memory it leaves.
#include <string>
#include <vector>
#include "core/gba/cheats/cheat_machine.h"

namespace {

// A list entry as the cases build it. An addressWord of ~0u means "use address", and enabled false
// disables the line after it is added.
struct Line {
    int32_t kind;
    u32 address;
    u32 value;
    u32 addressWord = ~0u;
    bool enabled = true;
};
// width 0/1/2: byte, halfword, word through the bus; 3: a halfword of the I/O image.
struct Cell {
    u32 address;
    int width;
    u32 value;
};

// Widths 0 to 2 go through the CPU bus. Width 3 stores straight into the I/O image at an offset,
// bypassing the bus; peek mirrors this.
void poke(const Cell &c) {
    if (c.width == 0)
        CPUWriteByte(c.address, u8(c.value));
    else if (c.width == 1)
        CPUWriteHalfWord(c.address, u16(c.value));
    else if (c.width == 2)
        CPUWriteMemory(c.address, c.value);
    else
        busStore16(g_ioMem + c.address, c.value);
}
u32 peek(const Cell &c) {
    if (c.width == 0) return CPUReadByte(c.address);
    if (c.width == 1) return CPUReadHalfWord(c.address);
    if (c.width == 2) return CPUReadMemory(c.address);
    return busLoad16(g_ioMem + c.address);
}

constexpr u32 kEw = 0x02000000;
constexpr u32 kProbe = kEw + 0x100; // the value the condition lines look at
// Bit 4 of the extended keys argument of cheatsCheckKeys; the key-gated lines and the slow-down
// toggle depend on it.
constexpr u32 kCheatKeyDown = 4;

// One pass: before is poked, lines are added in order, cheatsCheckKeys runs once with keys and
// extended, and every after cell must hold its value.
struct PassCase {
    const char *name;
    std::vector<Cell> before;
    std::vector<Line> lines;
    std::vector<Cell> after;
    u32 keys = 0;
    u32 extended = 0;
};

TEST_F(GbaCheatsTest, OnePassLeavesTheMemoryTheLinesDescribe) {
    // Worked examples. Widths: kind 1 stores 0x1234 at kEw+0x12, so the word at kEw+0x10 reads
    // 0x12340000. Skips: kinds 8 and 26 compare 5 with 6 and skip one and two lines, and kind 10
    // compares 5 with 5 and skips one, leaving bytes 00 02 00 05. Byte string 3: 0x11223344 and
    // 0x5566 give 11 22 33 44 55 66, read as words 0x44332211 and 0x6655. Signed compares: the
    // byte 0xFF is -1 signed but 255 unsigned.
    const PassCase cases[] = {
        {"writes of each width",
         {{kEw, 2, 0}, {kEw + 0x10, 2, 0}},
         {{0, kEw, 0x1234AB}, {1, kEw + 0x12, 0xABCD1234}, {2, kEw + 0x20, 0x11223344}},
         {{kEw, 2, 0xAB}, {kEw + 0x10, 2, 0x12340000}, {kEw + 0x20, 2, 0x11223344}}},
        {"a failing condition stops the second stage until codes-on; first-stage lines still run",
         {{kProbe, 0, 5}, {kEw, 2, 0}, {kEw + 4, 2, 0}, {kEw + 8, 2, 0}},
         {{78, kProbe, 6},
          {0, kEw, 0x11},
          {12, 0, kEw + 4},
          {-1, 0x77, 0},
          {1, kEw + 6, 0x66},
          {77, 0, 0},
          {0, kEw + 8, 0x22}},
         {{kEw, 2, 0}, {kEw + 4, 2, 0x77}, {kEw + 8, 2, 0x22}},
         0,
         kCheatKeyDown},
        {"a passing condition keeps the codes on",
         {{kProbe, 0, 5}, {kEw, 2, 0}},
         {{78, kProbe, 5}, {0, kEw, 0x11}, {90, kProbe, 6}, {0, kEw + 1, 0x22}},
         {{kEw, 2, 0x2211}}},
        {"skips of one and two lines, equal and not equal",
         {{kProbe, 1, 5}, {kEw, 2, 0}},
         {{8, kProbe, 6},
          {0, kEw, 1},
          {0, kEw + 1, 2},
          {26, kProbe, 6},
          {0, kEw + 2, 3},
          {0, kEw + 2, 4},
          {0, kEw + 3, 5},
          {10, kProbe, 5},
          {0, kEw + 3, 6}},
         {{kEw, 2, 0x05000200}}},
        {"key-gated writes need the cheat key",
         {{kEw, 2, 0}},
         {{4, kEw, 0x11}, {12, 0, kEw + 1}, {-1, 0x22, 0}},
         {{kEw, 2, 0}}},
        {"key test: every key of the set pressed skips the next line",
         {{kEw, 2, 0}},
         {{7, 0x10, 0x3}, {0, kEw, 1}, {7, 0x10, 0x5}, {0, kEw + 1, 2}, {7, 0x20, 0x8}, {0, kEw + 2, 3}},
         {{kEw, 2, 0x0200}},
         0x3},
        {"a disabled key test or slide passes over the line it governs",
         {{kEw, 2, 0}},
         {{7, 0x10, 0x1, ~0u, false},
          {0, kEw, 1},
          {9, kEw + 0x40, 0, ~0u, false},
          {0, kEw + 1, 2},
          {0, kEw + 2, 3}},
         {{kEw, 2, 0x030000}}},
        {"slides: a count of 0 writes nothing, else count units stepping value and address",
         {{kEw, 2, 0},
          {kEw + 0x200, 2, 0},
          {kEw + 0x204, 2, 0},
          {kEw + 0x208, 2, 0},
          {kEw + 0x20C, 2, 0xEEEE}},
         {{16, 0, kEw}, {-1, 0, 0x01000000, 0x99}, {17, 0, kEw + 0x200}, {-1, 0, 0x01030002, 0x1000}},
         {{kEw, 2, 0},
          {kEw + 0x200, 2, 0x1000},
          {kEw + 0x204, 2, 0x1001},
          {kEw + 0x208, 2, 0x1002},
          {kEw + 0x20C, 2, 0xEEEE}}},
        {"halfword slide with count 0 writes 65536 halfwords",
         {{kEw + 0x20000, 1, 0xBEEF}},
         {{9, kEw, 0x100}, {-1, 0x00010000, 2}},
         {{kEw, 1, 0x100}, {kEw + 0x1FFFE, 1, 0x00FF}, {kEw + 0x20000, 1, 0xBEEF}}},
        {"byte string: 3 takes six bytes from one data line, 4 eight from two; the next line runs",
         {{kEw + 0x300, 2, 0},
          {kEw + 0x304, 2, 0},
          {kEw + 0x310, 2, 0},
          {kEw + 0x314, 2, 0},
          {kEw + 0x318, 2, 0}},
         {{36, kEw + 0x300, 3},
          {-1, 0x11223344, 0x5566},
          {36, kEw + 0x310, 4},
          {-1, 0xA1A2A3A4, 0xA5A6},
          {-1, 0xB1B2B3B4, 0xB5B6},
          {0, kEw + 0x318, 0x77}},
         {{kEw + 0x300, 2, 0x44332211},
          {kEw + 0x304, 2, 0x6655},
          {kEw + 0x310, 2, 0xA4A3A2A1},
          {kEw + 0x314, 2, 0xB2B1A6A5},
          {kEw + 0x318, 2, 0x77}}},
        {"signed compares sign-extend the read, unsigned ones do not",
         {{kProbe, 0, 0xFF}, {kEw, 2, 0}},
         {{63, kProbe, 5}, {0, kEw, 1}, {43, kProbe, 5}, {0, kEw + 1, 2}, {84, kProbe, 0}, {0, kEw + 2, 3}},
         {{kEw, 2, 0x030001}}},
        {"compare rows skip one or two lines unless below, above or sharing a bit",
         {{kProbe, 1, 0x8001}, {kEw, 2, 0}},
         {{47, kProbe, 0x8000},
          {0, kEw, 1},
          {58, kProbe, 0x100},
          {0, kEw + 1, 2},
          {0, kEw + 1, 3},
          {0, kEw + 2, 4},
          {73, kProbe, 0},
          {0, kEw + 3, 5},
          {0, kEw + 3, 6},
          {70, kProbe, 0},
          {0, kEw + 3, 7}},
         {{kEw, 2, 0x07040001}}},
        {"halfword bounds: 34 skips at or above, 35 at or below, 106 above, 107 below",
         {{kProbe, 1, 5}, {kEw, 2, 0}, {kEw + 4, 2, 0}},
         {{34, kProbe, 5},
          {0, kEw, 1},
          {34, kProbe, 6},
          {0, kEw + 1, 2},
          {35, kProbe, 5},
          {0, kEw + 2, 3},
          {35, kProbe, 4},
          {0, kEw + 3, 4},
          {106, kProbe, 5},
          {0, kEw + 4, 5},
          {106, kProbe, 4},
          {0, kEw + 5, 6},
          {107, kProbe, 5},
          {0, kEw + 6, 7},
          {107, kProbe, 6},
          {0, kEw + 7, 8}},
         {{kEw, 2, 0x04000200}, {kEw + 4, 2, 0x00070005}}},
        {"61 skips one line and 62 two, whatever memory holds",
         {{kEw, 2, 0}},
         {{61, kProbe, 0},
          {0, kEw, 1},
          {0, kEw + 1, 2},
          {62, kProbe, 0},
          {0, kEw + 2, 3},
          {0, kEw + 2, 4},
          {0, kEw + 3, 5}},
         {{kEw, 2, 0x05000200}}},
        {"arithmetic: halfword add at an even address, word add at an odd one, AND, OR, read-add",
         {{kEw, 2, 0x0010}, {kEw + 4, 2, 0x10}, {kEw + 8, 2, 0xFF0F}, {kEw + 12, 2, 0x12345678}},
         {{32, kEw, 0xFFFFFFFF},
          {32, kEw + 5, 0x20000},
          {11, kEw + 8, 0x0FF0},
          {33, kEw + 8, 0x1},
          {41, kEw + 12, 0x10}},
         {{kEw, 2, 0x000F}, {kEw + 4, 2, 0x20010}, {kEw + 8, 2, 0x0F01}, {kEw + 12, 2, 0x12345688}}},
        {"fills: bytes from A to A + n, halfwords to A + 2n",
         {{kEw, 2, 0}, {kEw + 4, 2, 0}, {kEw + 8, 2, 0}},
         {{23, kEw, 0x0255}, {24, kEw + 4, 0x00011234}},
         {{kEw, 2, 0x555555}, {kEw + 4, 2, 0x12341234}, {kEw + 8, 2, 0}}},
        {"pointer writes only through pointers into work RAM",
         {{kEw, 2, 0x03000010}, {kEw + 4, 2, 0x08000000}, {0x03000010, 2, 0}},
         {{39, kEw, 0xCAFEBABE}, {39, kEw + 4, 0x11111111}},
         {{0x03000010, 2, 0xCAFEBABE}, {kEw + 4, 2, 0x08000000}}},
        {"word to a list of addresses: the header's value first, then two per data line",
         {{kEw + 0x500, 2, 0}, {kEw + 0x504, 2, 0}, {kEw + 0x508, 2, 0}, {kEw, 2, 0}},
         {{103, 2, kEw + 0x500}, {-1, 0, kEw + 0x508, kEw + 0x504}, {0, kEw, 9}},
         {{kEw + 0x500, 2, kEw + 0x500},
          {kEw + 0x504, 2, kEw + 0x500},
          {kEw + 0x508, 2, kEw + 0x500},
          {kEw, 2, 9}}},
        {"add and subtract the data line's word",
         {{kEw, 2, 100}, {kEw + 4, 2, 100}},
         {{104, 0, kEw}, {-1, 0, 0, 5}, {105, 0, kEw + 4}, {-1, 0, 0, 7}},
         {{kEw, 2, 105}, {kEw + 4, 2, 93}}},
        {"I/O image writes leave KEYINPUT and VCOUNT alone, also through their odd addresses",
         {{0x0C, 3, 0}, {0x130, 3, 0x3FF}, {0x20, 3, 0}, {0x22, 3, 0}, {0x06, 3, 0}},
         {{75, 0x0C, 0x1234},
          {75, 0x130, 0},
          {75, 0x131, 0},
          {75, 0x07, 0x9999},
          {76, 0x20, 0xAAAABBBB},
          {76, 0x04, 0x55556666}},
         {{0x0C, 3, 0x1234}, {0x130, 3, 0x3FF}, {0x20, 3, 0xBBBB}, {0x22, 3, 0xAAAA}, {0x06, 3, 0}}},
        {"plain halfword and word writes reach the ROM image",
         {},
         {{114, 0x08000100, 0x1234}, {115, 0x08000104, 0xA1B2C3D4}},
         {{0x08000100, 1, 0x1234}, {0x08000104, 2, 0xA1B2C3D4}}},
        {"skip by the count in the address word",
         {{kProbe, 1, 5}, {kEw, 2, 0}},
         {{108, kProbe, 6, 0x00020000}, {0, kEw, 1}, {0, kEw + 1, 2}, {0, kEw + 2, 3}},
         {{kEw, 2, 0x030000}}},
    };
    // More traces. Arithmetic: 0x10 + 0xFFFF wraps to 0x000F as a halfword, and the word add at
    // kEw+5 lands on kEw+4 (0x10 + 0x20000). 0xFF0F AND 0x0FF0 gives 0x0F00, then OR 1 gives
    // 0x0F01. Halfword slide: the value rises by one per halfword, so the 65536th is 0x100 +
    // 0xFFFF truncated to 0x00FF, ending at kEw+0x1FFFE.
    for (const PassCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing also zeroes mastercode and the deferred patch addresses, so no case sees the
        // previous case's lines.
        clearCheats();
        for (const Cell &cell : c.before)
            poke(cell);
        for (const Line &l : c.lines) {
            addLine(l.kind, l.address, l.value, l.addressWord);
            // Disabling right after adding keeps the line in the list, so its slot and any data
            // line after it stay in place.
            if (!l.enabled) cheatsDisable(cheatsNumber - 1);
        }
        // A zero return is expected because none of these lists holds a slow-down line; only that
        // kind makes the pass return cycles.
        EXPECT_EQ(cheatsCheckKeys(c.keys, c.extended), 0);
        for (const Cell &cell : c.after)
            EXPECT_EQ(peek(cell), cell.value) << std::hex << "at " << cell.address;
    }
}

TEST_F(GbaCheatsTest, EmptyListReturnsNothingAndClearsTheMasterCode) {
    const u32 before = CPUReadMemory(0x08000100);
    // The empty pass clears a stale mastercode and leaves ROM as it was. A kind-112 line then sets
    // mastercode to its address during the next pass.
    mastercode = 0x08000100;
    EXPECT_EQ(cheatsCheckKeys(0, 0), 0);
    EXPECT_EQ(mastercode, 0u);
    EXPECT_EQ(CPUReadMemory(0x08000100), before);

    addLine(112, 0x08000200, 0);
    cheatsCheckKeys(0, 0);
    EXPECT_EQ(mastercode, 0x08000200u);
}

TEST_F(GbaCheatsTest, RomPatchIsAppliedOnceAndUndoneOnRestore) {
    const u32 original = CPUReadHalfWord(0x08000100);
    // Kind 3 writes the ROM halfword once. A later direct store under the patch survives further
    // passes, cheatsDelete with restore puts the original back, and deleting all without restore
    // keeps the patch.
    addLine(3, 0x08000100, 0x1234);
    cheatsCheckKeys(0, 0);
    EXPECT_EQ(CPUReadHalfWord(0x08000100), 0x1234u);
    // Applied once: a later change under the patch is left alone.
    busStore16(g_rom + 0x100, 0x5555);
    cheatsCheckKeys(0, 0);
    EXPECT_EQ(CPUReadHalfWord(0x08000100), 0x5555u);
    cheatsDelete(0, true);
    EXPECT_EQ(CPUReadHalfWord(0x08000100), original);
    EXPECT_EQ(cheatsNumber, 0);

    // Deleting without restore leaves the patch in place.
    addLine(3, 0x08000100, 0x4321);
    cheatsCheckKeys(0, 0);
    cheatsDeleteAll(false);
    EXPECT_EQ(CPUReadHalfWord(0x08000100), 0x4321u);
}

TEST_F(GbaCheatsTest, DeferredPatchesLiveOnlyWhileTheirLineRefillsThem) {
    const u32 original0 = CPUReadHalfWord(0x08000100), original2 = CPUReadHalfWord(0x08000300);
    // The deferred patch address is 0x08000000 + 2 × value: 0x80 gives 0x08000100 and 0x180 gives
    // 0x08000300. Each value comes from the data line that follows.
    addLine(15, 0, 0x80); // slot 0 at 0x08000100
    addLine(-1, 0, 0, 0xBEEF);
    addLine(101, 0, 0x180); // slot 2 at 0x08000300
    addLine(-1, 0, 0, 0xCAFE);
    cheatsCheckKeys(0, 0);
    EXPECT_EQ(CPUReadHalfWord(0x08000100), 0xBEEFu);
    EXPECT_EQ(CPUReadHalfWord(0x08000300), 0xCAFEu);
    EXPECT_EQ(rompatch2addr[2], 0x08000300u);
    // Each pass first restores the old halfword and then patches again, so rompatch2oldval still
    // holds the original value, not 0xBEEF.
    cheatsCheckKeys(0, 0); // restored and re-applied, not patched twice
    EXPECT_EQ(rompatch2oldval[0], original0);

    cheatsDisable(0);
    cheatsCheckKeys(0, 0);
    EXPECT_EQ(CPUReadHalfWord(0x08000100), original0);
    EXPECT_EQ(CPUReadHalfWord(0x08000300), 0xCAFEu);
    cheatsDeleteAll(false);
    // Deleting all lines does not restore slot 2 by itself; the next pass finds no line refilling
    // it and puts the original back.
    cheatsCheckKeys(0, 0);
    EXPECT_EQ(CPUReadHalfWord(0x08000300), original2);
}

TEST_F(GbaCheatsTest, SlowDownTogglesOnKeyReleaseAndHoldsTheCpu) {
    addLine(31, 0, 0x10);
    const struct {
        u32 extended;
        int cycles;
    } passes[] = {{4, 0}, {0, 7 * 0x10}, {0, 7 * 0x10}, {4, 7 * 0x10}, {0, 0}, {0, 0}};
    for (const auto &p : passes)
        EXPECT_EQ(cheatsCheckKeys(0, p.extended), p.cycles);
}

TEST_F(GbaCheatsTest, HeadersAtTheEndOfTheListReadNoStaleLine) {
    // A deleted line stays in the array behind the list's end; had a header taken it as its data line, the
    // word at kEw would change.
    struct Case {
        Line header;
        Line stale;
    };
    const Case cases[] = {
        {{36, kEw, 3}, {-1, 0x01020304, 0x0506}},
        {{103, 2, kEw + 4}, {-1, 0, kEw, kEw}},
        {{104, 0, kEw}, {-1, 0, 0, 5}},
        {{9, kEw, 3}, {-1, 0x00000004, 2}},
        {{12, 0, kEw}, {-1, 0x44, 0}},
        {{18, 0, kEw}, {-1, 0, 0x00010001, 0x55}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.kind);
        clearCheats();
        CPUWriteMemory(kEw, 0);
        addLine(c.header.kind, c.header.address, c.header.value, c.header.addressWord);
        addLine(c.stale.kind, c.stale.address, c.stale.value, c.stale.addressWord);
        // Removing the data line leaves the header last in the list. The pass uses kCheatKeyDown
        // so the key-gated kind 12 header also runs.
        cheatsDelete(1, false);
        cheatsCheckKeys(0, kCheatKeyDown);
        EXPECT_EQ(CPUReadMemory(kEw), 0u);
    }
}

TEST_F(GbaCheatsTest, PlainCodesAddOneWriteOrExplainTheRefusal) {
    // The value length picks the kind: 2 hex digits give 0, 4 give 114 and 8 give 115. savedValue
    // keeps what memory held before, taken from 0xA1B2C3D4: 0xD4, 0xC3D4 or the whole word.
    CPUWriteMemory(kEw, 0xA1B2C3D4);
    struct Case {
        const char *code;
        const char *message; // empty: accepted
        int32_t kind;
        u32 value;
    };
    const Case cases[] = {
        {"02000000:1234", "", 114, 0x1234},
        {"02000000:12", "", 0, 0x12},
        {"02000000:12345678", "", 115, 0x12345678},
        {"02000000:123", "Invalid cheat code '02000000:123': wrong length", 0, 0},
        {"02000000-1234", "Invalid cheat code '02000000-1234': no colon", 0, 0},
        {"0200000G:1234", "Invalid cheat code '0200000G:1234': first part is not hex", 0, 0},
        {"02000000:12x4", "Invalid cheat code '02000000:12x4' second part is not hex", 0, 0},
        {"02000000:12a4", "Invalid cheat code '02000000:12a4' second part is not hex", 0, 0},
        {"01000000:12", "Invalid cheat code address: 01000000", 0, 0},
        {"0E000000:12", "Invalid cheat code address: 0e000000", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        clearCheats();
        busDoubles::logText.clear();
        const bool accepted = cheatsAddCheatCode(c.code, "desc");
        EXPECT_EQ(accepted, c.message[0] == '\0');
        if (!accepted) {
            EXPECT_EQ(busDoubles::logText, std::string(c.message) + "\n");
            EXPECT_EQ(cheatsNumber, 0);
            continue;
        }
        ASSERT_EQ(cheatsNumber, 1);
        const GbaCheatLine &line = cheatsList[0];
        EXPECT_EQ(line.kind, c.kind);
        // For plain codes the family equals the kind.
        EXPECT_EQ(line.family, c.kind);
        EXPECT_EQ(line.address, kEw);
        EXPECT_EQ(line.value, c.value);
        EXPECT_EQ(line.savedValue, c.kind == 0 ? 0xD4u : c.kind == 114 ? 0xC3D4u : 0xA1B2C3D4u);
        EXPECT_STREQ(line.codeText, c.code);
    }
}

TEST_F(GbaCheatsTest, ListKeepsItsTextsBoundedAndDropsLinesWhenFull) {
    const std::string longText(100, 'X');
    // Texts are cut to 19 code and 31 description characters. Adds beyond kCheatListMax are
    // dropped, so the last entry holds k = kCheatListMax - 1.
    cheatsAdd(longText.c_str(), longText.c_str(), 0, 0, 0, kCheatFamilyCba, -1);
    EXPECT_EQ(std::string(cheatsList[0].codeText), std::string(19, 'X'));
    EXPECT_EQ(std::string(cheatsList[0].description), std::string(31, 'X'));
    for (int k = 1; k < kCheatListMax + 5; ++k)
        addLine(-1, 0, u32(k));
    EXPECT_EQ(cheatsNumber, kCheatListMax);
    EXPECT_EQ(cheatsList[kCheatListMax - 1].value, u32(kCheatListMax - 1));
    // Out-of-range indices change nothing.
    cheatsDelete(-1, true);
    cheatsDelete(kCheatListMax, true);
    cheatsEnable(kCheatListMax);
    cheatsDisable(-1);
    EXPECT_EQ(cheatsNumber, kCheatListMax);
}

} // namespace
