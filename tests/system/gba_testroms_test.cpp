// Whole-machine checks: third-party GBA test ROMs for the BIOS area, backup memory, DMA and open bus run
// through the core linked into this binary with no BIOS file, and their results are read from the
// machine's registers and memory.
#include <gtest/gtest.h>
#include <cctype>
#include <fstream>
#include <ostream>
#include <string>
#include "headless/linked_core.h"
#include "shared_files.h"
#include "testsupport/gba_results.h"
#include "core/gba/arm/arm.h"
#include "core/gba/gba.h"

namespace {

headless::FrontendConfig noBiosConfig() {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir"; // no BIOS file can be found
    return config;
}

using testsupport::gba::bg0Text;
using testsupport::gba::cpuOnIdleLoop;

struct JsmolkaCase {
    const char *rom;
    unsigned frames;
};

void PrintTo(const JsmolkaCase &c, std::ostream *os) {
    *os << c.rom;
}

class GbaSystemJsmolkaRom : public ::testing::TestWithParam<JsmolkaCase> {};

// Each ROM runs its numbered checks and parks on its idle loop with r12 = 0 when all passed, or the
// number of the first failed check.
TEST_P(GbaSystemJsmolkaRom, ReachesItsIdleLoopWithNoFailedCheck) {
    const JsmolkaCase c = GetParam();
    const std::string path = shared_files::testRom(std::string("jsmolka-gba-tests/") + c.rom);
    if (const std::string why = shared_files::whyMissing(path); !why.empty()) GTEST_SKIP() << why;
    headless::Frontend fe(headless::linkedCoreApi(), noBiosConfig());
    fe.start();
    std::string error;
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    fe.runUntil(cpuOnIdleLoop, c.frames);
    EXPECT_TRUE(cpuOnIdleLoop()) << "PC " << std::hex << armNextPC;
    EXPECT_EQ(reg[12], 0u) << "first failed check";
}

INSTANTIATE_TEST_SUITE_P(, GbaSystemJsmolkaRom,
                         ::testing::Values(JsmolkaCase{"bios/bios.gba", 10}, JsmolkaCase{"save/none.gba", 10},
                                           JsmolkaCase{"save/sram.gba", 10},
                                           JsmolkaCase{"save/flash64.gba", 300},
                                           JsmolkaCase{"save/flash128.gba", 300}),
                         [](const auto &info) {
                             std::string name = info.param.rom;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(GbaSystemLadystarbreezeRom, DmaTestPasses) {
    const std::string path = shared_files::testRom("ladystarbreeze-gba-tests/dma-test/dma-test.gba");
    if (const std::string why = shared_files::whyMissing(path); !why.empty()) GTEST_SKIP() << why;
    headless::Frontend fe(headless::linkedCoreApi(), noBiosConfig());
    fe.start();
    std::string error;
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    for (int i = 0; i < 120; ++i)
        fe.runFrame();
    const std::string text = bg0Text();
    // Error 5 is what the hardware itself shows: its expectation of 2 does not hold on a real unit.
    const bool passed =
        text.find("Passed!") != std::string::npos || text.find("Errcode: 5") != std::string::npos;
    EXPECT_TRUE(passed) << text;
}

TEST(GbaSystemLadystarbreezeRom, OpenBusEasyPasses) {
    const std::string path =
        shared_files::testRom("ladystarbreeze-gba-tests/openbus-test_easy/openbus-test_easy.gba");
    if (const std::string why = shared_files::whyMissing(path); !why.empty()) GTEST_SKIP() << why;
    headless::Frontend fe(headless::linkedCoreApi(), noBiosConfig());
    fe.start();
    std::string error;
    ASSERT_TRUE(fe.loadContent(path, error)) << error;
    for (int i = 0; i < 120; ++i)
        fe.runFrame();
    const u32 result = u32(g_internalRAM[0x200]) | u32(g_internalRAM[0x201]) << 8 |
                       u32(g_internalRAM[0x202]) << 16 | u32(g_internalRAM[0x203]) << 24;
    EXPECT_EQ(result, 0xF000000Fu) << bg0Text();
    EXPECT_NE(bg0Text().find("Passed!"), std::string::npos) << bg0Text();
}

} // namespace
