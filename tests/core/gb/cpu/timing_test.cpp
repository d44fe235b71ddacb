// Game Boy CPU: instruction lengths in ticks, taken and not-taken branches, and the moment of each bus
// access.
#include <vector>
#include "core/gb/cpu/cpu_fixture.h"

namespace gbcpu_test {
namespace {

TEST_F(GbCpuTest, ConditionalBranchesCostMoreWhenTaken) {
    struct Case {
        const char *name;
        std::vector<u8> code;
        u8 flags;
        int64_t ticks;
        u16 pc;
    };
    // Flags 0x80: Z set; 0x10: C set.
    const Case cases[] = {
        {"JR NZ taken", {0x20, 0x05}, 0x00, 3, 0x0107},
        {"JR NZ not taken", {0x20, 0x05}, 0x80, 2, 0x0102},
        {"JR C backwards", {0x38, 0xFE}, 0x10, 3, 0x0100},
        {"RET NZ taken", {0xC0}, 0x00, 5, 0x1234},
        {"RET NZ not taken", {0xC0}, 0x80, 2, 0x0101},
        {"JP NC taken", {0xD2, 0x34, 0x12}, 0x00, 4, 0x1234},
        {"JP NC not taken", {0xD2, 0x34, 0x12}, 0x10, 3, 0x0103},
        {"CALL C taken", {0xDC, 0x34, 0x12}, 0x10, 6, 0x1234},
        {"CALL C not taken", {0xDC, 0x34, 0x12}, 0x00, 3, 0x0103},
        {"CALL Z taken", {0xCC, 0x34, 0x12}, 0x80, 6, 0x1234},
    };
    for (const Case &c : cases) {
        SetUp();
        place(0x0100, c.code);
        SP = 0xC000;
        place(0xC000, {0x34, 0x12});
        AF.L = c.flags;
        EXPECT_EQ(step(), c.ticks) << c.name;
        EXPECT_EQ(PC, c.pc) << c.name;
        // A branch not taken reads none of its operand bytes.
        if (c.pc == 0x0100 + c.code.size()) {
            EXPECT_EQ(testBus().accesses.size(), 1u) << c.name;
        }
    }
}

// Instruction lengths of the hardware, independent of how the table is laid out.
TEST_F(GbCpuTest, InstructionLengths) {
    struct Case {
        std::vector<u8> code;
        int64_t ticks;
    };
    const Case cases[] = {
        {{0x00}, 1},       {{0x01, 0, 0}, 3},    {{0x08, 0, 0xC0}, 5}, {{0x03}, 2},       {{0x09}, 2},
        {{0x34}, 3},       {{0x36, 0}, 3},       {{0x7E}, 2},          {{0x70}, 2},       {{0x18, 0}, 3},
        {{0xC5}, 4},       {{0xC1}, 3},          {{0xCD, 0, 0}, 6},    {{0xC9}, 4},       {{0xD9}, 4},
        {{0xC7}, 4},       {{0xC3, 0, 0}, 4},    {{0xE9}, 1},          {{0xE0, 0x80}, 3}, {{0xF0, 0x80}, 3},
        {{0xE2}, 2},       {{0xEA, 0, 0xC0}, 4}, {{0xFA, 0, 0}, 4},    {{0xE8, 0}, 4},    {{0xF8, 0}, 3},
        {{0xF9}, 2},       {{0xC6, 0}, 2},       {{0xCB, 0x11}, 2},    {{0xCB, 0x16}, 4}, {{0xCB, 0x5E}, 3},
        {{0xCB, 0xDE}, 4}, {{0xD3}, 1},          {{0xFC}, 1},          {{0xF3}, 1},       {{0x27}, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        place(0x0100, c.code);
        SP = 0xC100;
        HL.set(0xC000);
        EXPECT_EQ(step(), c.ticks) << "opcode " << std::hex << int(c.code[0]) << " " << int(c.code.back());
    }
}

struct Timed {
    u16 address;
    bool write;
    int64_t tick; // ticks after the instruction's start
    bool operator==(const Timed &) const = default;
};

std::vector<Timed> timedAccesses(int64_t start, u16 onlyAddressesFrom = 0) {
    std::vector<Timed> out;
    for (const Access &a : testBus().accesses)
        if (a.address >= onlyAddressesFrom) out.push_back({a.address, a.write, a.time - start});
    return out;
}

void PrintTo(const Timed &t, std::ostream *os) {
    *os << (t.write ? "W " : "R ") << std::hex << t.address << std::dec << " @" << t.tick;
}

// BIT b,(HL) reads at its end; RES b,(HL) reads one tick before its end and writes at its end.
TEST_F(GbCpuTest, BitAndResOnMemoryAccessAtTheirCycles) {
    place(0x0100, {0xCB, 0x46, 0xCB, 0x86});
    HL.set(0xC000);
    step();
    EXPECT_EQ(timedAccesses(start, 0xC000), (std::vector<Timed>{{0xC000, false, 3}}));
    testBus().accesses.clear();
    step();
    EXPECT_EQ(timedAccesses(start, 0xC000), (std::vector<Timed>{{0xC000, false, 3}, {0xC000, true, 4}}));
}

// Run from high RAM with the stack there, every access of these instructions reaches the bus at the end of
// the machine cycle in which the hardware makes it.
TEST_F(GbCpuTest, AccessesInHighMemoryKnowTheirMachineCycle) {
    struct Case {
        const char *name;
        std::vector<u8> code;
        u8 flags;
        std::vector<Timed> accesses;
    };
    const u16 c0 = 0xFF80, c1 = 0xFF81, c2 = 0xFF82;
    // clang-format off
    const Case cases[] = {
        {"CALL", {0xCD, 0, 2}, 0, {{c0, 0, 1}, {c1, 0, 2}, {c2, 0, 3}, {0xFFEF, 1, 5}, {0xFFEE, 1, 6}}},
        {"CALL Z taken", {0xCC, 0, 2}, 0x80, {{c0, 0, 1}, {c1, 0, 2}, {c2, 0, 3}, {0xFFEF, 1, 5}, {0xFFEE, 1, 6}}},
        {"RET", {0xC9}, 0, {{c0, 0, 1}, {0xFFF0, 0, 2}, {0xFFF1, 0, 3}}},
        {"RETI", {0xD9}, 0, {{c0, 0, 1}, {0xFFF0, 0, 2}, {0xFFF1, 0, 3}}},
        {"RET Z taken", {0xC8}, 0x80, {{c0, 0, 1}, {0xFFF0, 0, 3}, {0xFFF1, 0, 4}}},
        {"PUSH BC", {0xC5}, 0, {{c0, 0, 1}, {0xFFEF, 1, 3}, {0xFFEE, 1, 4}}},
        {"POP BC", {0xC1}, 0, {{c0, 0, 1}, {0xFFF0, 0, 2}, {0xFFF1, 0, 3}}},
        {"RST 08", {0xCF}, 0, {{c0, 0, 1}, {0xFFEF, 1, 3}, {0xFFEE, 1, 4}}},
        {"JP", {0xC3, 0, 2}, 0, {{c0, 0, 1}, {c1, 0, 2}, {c2, 0, 3}}},
        {"JP Z taken", {0xCA, 0, 2}, 0x80, {{c0, 0, 1}, {c1, 0, 2}, {c2, 0, 3}}},
        {"ADD SP,e8", {0xE8, 1}, 0, {{c0, 0, 1}, {c1, 0, 2}}},
        {"LD HL,SP+e8", {0xF8, 1}, 0, {{c0, 0, 1}, {c1, 0, 2}}},
        {"CB RLC B", {0xCB, 0x00}, 0, {{c0, 0, 1}, {c1, 0, 2}}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SetUp();
        place(0xFF80, c.code);
        PC = 0xFF80;
        SP = 0xFFF0;
        AF.L = c.flags;
        step();
        EXPECT_EQ(timedAccesses(start), c.accesses) << c.name;
        EXPECT_EQ(gbMemAccessCycleAdj, 0) << c.name;
    }
}

// Elsewhere the bus needs no exact time, and the accesses count as made when the instruction's effects are
// applied; an OAM DMA holding the bus makes every address need it.
TEST_F(GbCpuTest, AccessesCarryTheirCycleOnlyWhereTheBusNeedsIt) {
    place(0x0100, {0xCD, 0x00, 0x02});
    place(0x0200, {0xCD, 0x00, 0x03});
    SP = 0xC100;
    step();
    EXPECT_EQ(
        timedAccesses(start),
        (std::vector<Timed>{{0x0100, 0, 0}, {0x0101, 0, 6}, {0x0102, 0, 6}, {0xC0FF, 1, 6}, {0xC0FE, 1, 6}}));

    testBus().accesses.clear();
    gbOamDmaSrcBusClass = 0;
    gbOamDmaBlockUntil = gbCycleCounter + 100;
    gbBusWatchersChanged();
    step();
    EXPECT_EQ(
        timedAccesses(start),
        (std::vector<Timed>{{0x0200, 0, 1}, {0x0201, 0, 2}, {0x0202, 0, 3}, {0xC0FD, 1, 5}, {0xC0FC, 1, 6}}));
}

// Code run from 0x8000 up leaves the cartridge bus undriven.
TEST_F(GbCpuTest, FetchOutsideTheCartridgeFloatsItsBus) {
    gbCartBus = 0x12;
    step();
    EXPECT_EQ(gbCartBus, 0x12);
    PC = 0xC000;
    step();
    EXPECT_EQ(gbCartBus, 0xFF);
}

} // namespace
} // namespace gbcpu_test
