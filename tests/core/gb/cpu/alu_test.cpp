// Game Boy CPU: results and flags of the arithmetic, logic, rotate and bit instructions, one instruction
// each.
#include <cctype>
#include <string>
#include <vector>
#include "core/gb/cpu/cpu_fixture.h"

namespace gbcpu_test {
namespace {

// The defaulted equality compares all four pairs; DE and PC are left out of the check.
struct Regs {
    u16 af, bc, hl, sp;
    bool operator==(const Regs &) const = default;
};

// Each case's F (the low byte of af) uses Z 0x80, N 0x40, H 0x20 and C 0x10; for example, SUB A
// takes 0x3500 to 0x00C0, so A becomes 0 with Z and N set.
struct FlagCase {
    const char *name;
    std::vector<u8> code; // placed at 0x0100
    // SP is part of the state because ADD SP, LD HL,SP+e and POP AF read or change it; for
    // example, POP AF from 0x0101 loads 0x12FF, drops the low nibble to 0x12F0, and leaves SP at
    // 0x0103.
    Regs before, after;
};

// Printing only the name keeps gtest's failure output readable instead of dumping the byte vector.
void PrintTo(const FlagCase &c, std::ostream *os) {
    *os << c.name;
}

// Hex output lets a failing flag nibble be read straight from AF.
void PrintTo(const Regs &r, std::ostream *os) {
    *os << std::hex << "AF=" << r.af << " BC=" << r.bc << " HL=" << r.hl << " SP=" << r.sp;
}

// clang-format off
const FlagCase kFlagCases[] = {
    {"SUB A",                      {0x97},             {0x3500, 0, 0, 0xFFFE}, {0x00C0, 0, 0, 0xFFFE}},
    {"CP A keeps A",               {0xBF},             {0x3510, 0, 0, 0xFFFE}, {0x35C0, 0, 0, 0xFFFE}},
    {"XOR A",                      {0xAF},             {0x35F0, 0, 0, 0xFFFE}, {0x0080, 0, 0, 0xFFFE}},
    {"SUB borrows from bit 4",     {0xD6, 0x01},       {0x1000, 0, 0, 0xFFFE}, {0x0F60, 0, 0, 0xFFFE}},
    {"CP borrows from bit 8",      {0xFE, 0x40},       {0x3000, 0, 0, 0xFFFE}, {0x3050, 0, 0, 0xFFFE}},
    {"ADC adds the carry",         {0xCE, 0x0F},       {0x0010, 0, 0, 0xFFFE}, {0x1020, 0, 0, 0xFFFE}},
    {"ADC carries out of bit 7",   {0x88},             {0x8010, 0x7F00, 0, 0xFFFE}, {0x00B0, 0x7F00, 0, 0xFFFE}},
    {"SBC subtracts the carry",    {0xDE, 0x00},       {0x0010, 0, 0, 0xFFFE}, {0xFF70, 0, 0, 0xFFFE}},
    {"AND sets H",                 {0xE6, 0xF0},       {0x0F00, 0, 0, 0xFFFE}, {0x00A0, 0, 0, 0xFFFE}},
    {"OR clears N, H, C",          {0xF6, 0x00},       {0x00F0, 0, 0, 0xFFFE}, {0x0080, 0, 0, 0xFFFE}},
    {"INC A into a new nibble",    {0x3C},             {0x0F10, 0, 0, 0xFFFE}, {0x1030, 0, 0, 0xFFFE}},
    {"INC A to zero keeps C",      {0x3C},             {0xFF10, 0, 0, 0xFFFE}, {0x00B0, 0, 0, 0xFFFE}},
    {"DEC A out of a nibble",      {0x3D},             {0x1000, 0, 0, 0xFFFE}, {0x0F60, 0, 0, 0xFFFE}},
    {"DEC A to zero keeps C",      {0x3D},             {0x0190, 0, 0, 0xFFFE}, {0x00D0, 0, 0, 0xFFFE}},
    {"DEC B",                      {0x05},             {0x0000, 0x0000, 0, 0xFFFE}, {0x0060, 0xFF00, 0, 0xFFFE}},
    {"ADD HL carries out of 11",   {0x09},             {0x0080, 0x0001, 0x0FFF, 0xFFFE}, {0x00A0, 0x0001, 0x1000, 0xFFFE}},
    {"ADD HL carries out of 15",   {0x09},             {0x0040, 0x8000, 0x8000, 0xFFFE}, {0x0010, 0x8000, 0x0000, 0xFFFE}},
    {"ADD HL,SP",                  {0x39},             {0x0000, 0, 0x8800, 0x8800}, {0x0030, 0, 0x1000, 0x8800}},
    {"ADD SP,+1 low byte carries", {0xE8, 0x01},       {0x00F0, 0, 0, 0x00FF}, {0x0030, 0, 0, 0x0100}},
    {"ADD SP,-1 low byte carries", {0xE8, 0xFF},       {0x0000, 0, 0, 0x0001}, {0x0030, 0, 0, 0x0000}},
    {"ADD SP,-1 without carries",  {0xE8, 0xFF},       {0x00F0, 0, 0, 0x0000}, {0x0000, 0, 0, 0xFFFF}},
    {"ADD SP,-16 high byte only",  {0xE8, 0xF0},       {0x0000, 0, 0, 0x1000}, {0x0000, 0, 0, 0x0FF0}},
    {"LD HL,SP+2",                 {0xF8, 0x02},       {0x0080, 0, 0, 0xFFFE}, {0x0030, 0, 0x0000, 0xFFFE}},
    {"POP AF drops the low nibble",{0xF1, 0xFF, 0x12}, {0x0000, 0, 0, 0x0101}, {0x12F0, 0, 0, 0x0103}},
    {"DAA after 0x15+0x27",        {0x27},             {0x3C00, 0, 0, 0xFFFE}, {0x4200, 0, 0, 0xFFFE}},
    {"DAA after 0x10-0x01",        {0x27},             {0x0F60, 0, 0, 0xFFFE}, {0x0940, 0, 0, 0xFFFE}},
    {"DAA after 0x99+0x01",        {0x27},             {0x9A00, 0, 0, 0xFFFE}, {0x0090, 0, 0, 0xFFFE}},
    {"DAA keeps a borrow",         {0x27},             {0xA050, 0, 0, 0xFFFE}, {0x4050, 0, 0, 0xFFFE}},
    {"CPL keeps Z and C",          {0x2F},             {0x3590, 0, 0, 0xFFFE}, {0xCAF0, 0, 0, 0xFFFE}},
    {"SCF",                        {0x37},             {0x00E0, 0, 0, 0xFFFE}, {0x0090, 0, 0, 0xFFFE}},
    {"CCF",                        {0x3F},             {0x0090, 0, 0, 0xFFFE}, {0x0080, 0, 0, 0xFFFE}},
    {"RLCA",                       {0x07},             {0x8580, 0, 0, 0xFFFE}, {0x0B10, 0, 0, 0xFFFE}},
    {"RLA to zero leaves Z clear", {0x17},             {0x8000, 0, 0, 0xFFFE}, {0x0010, 0, 0, 0xFFFE}},
    {"RRCA",                       {0x0F},             {0x0100, 0, 0, 0xFFFE}, {0x8010, 0, 0, 0xFFFE}},
    {"RRA takes the carry in",     {0x1F},             {0x0210, 0, 0, 0xFFFE}, {0x8100, 0, 0, 0xFFFE}},
    {"LD C,A",                     {0x4F},             {0x5A00, 0, 0, 0xFFFE}, {0x5A00, 0x005A, 0, 0xFFFE}},
    {"CB RLC B",                   {0xCB, 0x00},       {0x0000, 0x8000, 0, 0xFFFE}, {0x0010, 0x0100, 0, 0xFFFE}},
    {"CB RR C takes the carry in", {0xCB, 0x19},       {0x0010, 0x0001, 0, 0xFFFE}, {0x0010, 0x0080, 0, 0xFFFE}},
    {"CB SLA A to zero",           {0xCB, 0x27},       {0x8000, 0, 0, 0xFFFE}, {0x0090, 0, 0, 0xFFFE}},
    {"CB SRA keeps bit 7",         {0xCB, 0x2F},       {0x8100, 0, 0, 0xFFFE}, {0xC010, 0, 0, 0xFFFE}},
    {"CB SWAP clears C",           {0xCB, 0x37},       {0xF010, 0, 0, 0xFFFE}, {0x0F00, 0, 0, 0xFFFE}},
    {"CB SRL",                     {0xCB, 0x3F},       {0x0100, 0, 0, 0xFFFE}, {0x0090, 0, 0, 0xFFFE}},
    {"CB BIT 7,H clear keeps C",   {0xCB, 0x7C},       {0x0010, 0, 0x7F00, 0xFFFE}, {0x00B0, 0, 0x7F00, 0xFFFE}},
    {"CB BIT 0,A set",             {0xCB, 0x47},       {0x01C0, 0, 0, 0xFFFE}, {0x0120, 0, 0, 0xFFFE}},
    {"CB RES 7,L",                 {0xCB, 0xBD},       {0x00F0, 0, 0x00FF, 0xFFFE}, {0x00F0, 0, 0x007F, 0xFFFE}},
    {"CB SET 0,B leaves F",        {0xCB, 0xC0},       {0x00B0, 0, 0, 0xFFFE}, {0x00B0, 0x0100, 0, 0xFFFE}},
};
// clang-format on

class GbCpuFlags : public GbCpuTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(GbCpuFlags, OneInstruction) {
    const FlagCase &c = GetParam();
    // The code goes at 0x0100, where the fixture's SetUp leaves PC; IFF is 0, so step runs just
    // this one instruction with no dispatch after it.
    place(0x0100, c.code);
    AF.set(c.before.af);
    BC.set(c.before.bc);
    HL.set(c.before.hl);
    SP = c.before.sp;
    step();
    // The four registers are compared as one Regs value, so a failure prints both states through
    // PrintTo.
    EXPECT_EQ((Regs{AF.get(), BC.get(), HL.get(), SP}), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, GbCpuFlags, ::testing::ValuesIn(kFlagCases), [](const auto &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p)
        n += *p == '+'   ? std::string("plus")
             : *p == '-' ? std::string("minus")
                         : std::string(1, std::isalnum(u8(*p)) ? *p : '_');
    return n;
});

// The read-modify-write instructions change the byte at HL and set the same flags as on a register.
TEST_F(GbCpuTest, ReadModifyWriteOnMemory) {
    struct Case {
        std::vector<u8> code;
        u8 before, after;
        u8 flagsBefore, flagsAfter;
    };
    const Case cases[] = {
        {{0x34}, 0xFF, 0x00, 0x10, 0xB0},       // INC (HL)
        {{0x35}, 0x00, 0xFF, 0x00, 0x60},       // DEC (HL)
        {{0xCB, 0x16}, 0x80, 0x00, 0x00, 0x90}, // RL (HL)
        {{0xCB, 0x36}, 0x12, 0x21, 0x10, 0x00}, // SWAP (HL)
        {{0xCB, 0x86}, 0xFF, 0xFE, 0x50, 0x50}, // RES 0,(HL)
        {{0xCB, 0xFE}, 0x00, 0x80, 0x00, 0x00}, // SET 7,(HL)
        {{0x36, 0x5A}, 0x00, 0x5A, 0x00, 0x00}, // LD (HL),d8
    };
    // SetUp runs again for each case to clear the memory, the bus record and the registers left by
    // the previous case.
    for (const Case &c : cases) {
        SetUp();
        place(0x0100, c.code);
        // The test bus treats 0xC123 as plain memory, so the byte seen there is exactly what the
        // instruction wrote.
        HL.set(0xC123);
        memory[0xC123] = c.before;
        // Only F is set; in the INC (HL) case 0xFF becomes 0x00, setting Z and H while keeping C,
        // so 0x10 becomes 0xB0, whereas RES leaves 0x50 untouched.
        AF.L = c.flagsBefore;
        step();
        // The message prints the last opcode byte in decimal, which distinguishes the cases.
        EXPECT_EQ(memory[0xC123], c.after) << "opcode " << int(c.code.back());
        EXPECT_EQ(AF.L, c.flagsAfter) << "opcode " << int(c.code.back());
    }
}

} // namespace
} // namespace gbcpu_test
