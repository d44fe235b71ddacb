// Whole-machine checks: third-party Game Boy test ROMs run through the core linked into this binary with no
// boot ROM; their results are read from the serial text they print or from cartridge RAM.
#include <gtest/gtest.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include "headless/linked_core.h"
#include "core/gb/gb.h"
#include "core/system.h"

namespace {

std::string testRomPath(const std::string &relative) {
    return std::string(TOVRIK_TESTROM_DIR) + "/blargg-gb-tests/" + relative;
}

// A missing ROM set skips locally; in CI it must be there.
bool romMissing(const std::string &path) {
    if (std::ifstream(path, std::ios::binary)) return false;
    const char *ci = std::getenv("CI");
    if (ci && std::strcmp(ci, "true") == 0) ADD_FAILURE() << "test ROM not found: " << path;
    return true;
}

headless::FrontendConfig noBootRomConfig() {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    return config;
}

// The text a ROM prints through the serial port: each character is written to SB, then 0x81 to SC.
std::string g_serial;
u8 g_lastSb = 0;
void recordSerial(uint32_t address, int, uint32_t value) {
    if (address == 0xFF01) g_lastSb = u8(value);
    if (address == 0xFF02 && (value & 0x81) == 0x81) g_serial += char(g_lastSb);
}

struct SerialCapture {
    SerialCapture() {
        g_serial.clear();
        g_tovrik_script_mem_write = recordSerial;
        g_tovrik_script_has_write_hooks = 1;
    }
    ~SerialCapture() {
        g_tovrik_script_mem_write = nullptr;
        g_tovrik_script_has_write_hooks = 0;
    }
};

struct SerialCase {
    const char *rom;
    unsigned frames;
    const char *passText;
};

void PrintTo(const SerialCase &c, std::ostream *os) {
    *os << c.rom;
}

class GbSystemSerialRom : public ::testing::TestWithParam<SerialCase> {};

TEST_P(GbSystemSerialRom, PrintsPassed) {
    const SerialCase c = GetParam();
    const std::string path = testRomPath(c.rom);
    if (romMissing(path)) GTEST_SKIP() << "test ROM not found: " << path;
    SerialCapture capture;
    headless::Frontend fe(headless::linkedCoreApi(), noBootRomConfig());
    fe.start();
    std::string error;
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    fe.runUntil(
        [&] {
            return g_serial.find(c.passText) != std::string::npos ||
                   g_serial.find("Failed") != std::string::npos;
        },
        c.frames);
    EXPECT_NE(g_serial.find(c.passText), std::string::npos) << g_serial;
}

INSTANTIATE_TEST_SUITE_P(
    , GbSystemSerialRom,
    ::testing::Values(SerialCase{"cpu_instrs/individual/01-special.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/02-interrupts.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/03-op sp,hl.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/04-op r,imm.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/05-op rp.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/06-ld r,r.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/07-jr,jp,call,ret,rst.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/08-misc instrs.gb", 600, "Passed"},
                      SerialCase{"cpu_instrs/individual/09-op r,r.gb", 1200, "Passed"},
                      SerialCase{"cpu_instrs/individual/10-bit ops.gb", 1200, "Passed"},
                      SerialCase{"cpu_instrs/individual/11-op a,(hl).gb", 1500, "Passed"},
                      SerialCase{"cpu_instrs/cpu_instrs.gb", 4000, "Passed all tests"},
                      SerialCase{"instr_timing/instr_timing.gb", 300, "Passed"},
                      SerialCase{"mem_timing/mem_timing.gb", 600, "Passed all tests"}),
    [](const auto &info) {
        std::string name = info.param.rom;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The other protocol: 0xA000 holds 0x80 while the test runs, then its result code (0 = passed), once the
// signature DE B0 61 stands at 0xA001; the printed text follows at 0xA004.
struct RamResult {
    bool reported = false;
    int code = -1;
    std::string text;
};

RamResult ramResult() {
    RamResult r;
    const u8 *ram = gbMemoryMap[0xA];
    if (!ram || ram[1] != 0xDE || ram[2] != 0xB0 || ram[3] != 0x61 || ram[0] == 0x80) return r;
    r.reported = true;
    r.code = ram[0];
    for (int i = 4; i < 0x1000 && ram[i]; ++i)
        r.text += char(ram[i]);
    return r;
}

struct RamCase {
    const char *rom;
    unsigned frames;
    int emulatorType; // 0 the header's choice, 1 CGB
};

void PrintTo(const RamCase &c, std::ostream *os) {
    *os << c.rom;
}

class GbSystemRamRom : public ::testing::TestWithParam<RamCase> {};

TEST_P(GbSystemRamRom, ReportsResultZero) {
    const RamCase c = GetParam();
    const std::string path = testRomPath(c.rom);
    if (romMissing(path)) GTEST_SKIP() << "test ROM not found: " << path;
    headless::Frontend fe(headless::linkedCoreApi(), noBootRomConfig());
    fe.start();
    gbEmulatorType = c.emulatorType;
    std::string error;
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    fe.runUntil([] { return ramResult().reported; }, c.frames);
    const RamResult r = ramResult();
    gbEmulatorType = 0;
    ASSERT_TRUE(r.reported);
    EXPECT_EQ(r.code, 0) << r.text;
}

INSTANTIATE_TEST_SUITE_P(, GbSystemRamRom, ::testing::Values(RamCase{"mem_timing-2/mem_timing.gb", 600, 0}),
                         [](const auto &info) {
                             std::string name = info.param.rom;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace
