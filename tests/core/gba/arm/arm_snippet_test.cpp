// An assembled ARM snippet run through the execution loop from the cartridge, step by step.
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include "cpu_fixture.h"

namespace {
using namespace cpu_test;

class ArmDataProcSnippet : public CpuTest {};

TEST_F(ArmDataProcSnippet, AssembledSnippetFromCartridge) {
    resetMachine();
    std::ifstream file(TOVRIK_FIXTURE_DIR "/arm_dataproc_snippet.gba", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), 0xC0u + 11 * 4);
    std::copy(image.begin(), image.end(), memories().rom.begin());

    const u32 snippet = 0x080000C0; // right after the cartridge header
    const u32 data = snippet + 9 * 4;
    ASSERT_EQ(peek32(snippet), 0xE0902001u); // adds r2, r0, r1
    reg[0] = 0x7FFFFFFF;
    reg[1] = 1;
    reg[10] = data;
    reg[12] = 4;
    startArmAt(snippet);

    // Start-up wait tables, prefetcher off: S = 5 and N = 7 for ROM code, 4 for a ROM halfword.
    const int32_t expectedCycles[] = {6, 6, 6, 6, 2 + 7, 6 + 7, 3 + 4 + 7, 3 + 4 + 7, 2 + 5};
    for (int32_t cycles : expectedCycles)
        EXPECT_EQ(stepArm(), cycles) << std::hex << armNextPC;

    EXPECT_EQ(reg[2], 0x80000000u);
    EXPECT_EQ(reg[3], 0u);
    EXPECT_EQ(reg[4], 0xFFFFFFFFu);
    EXPECT_EQ(reg[5], 0xFFFFFFFFu);
    EXPECT_EQ(reg[6], 0x7FFFFFFFu);
    EXPECT_EQ(reg[7], 0x00000001u);
    EXPECT_EQ(reg[8], 0x3FFFFFFFu);
    EXPECT_EQ(reg[9], 0xBEEFu);
    EXPECT_EQ(reg[10], data + 6);
    EXPECT_EQ(reg[11], 0x0FFF8BEFu);
    EXPECT_EQ(flagsNZCV(), 0b0010u);
    EXPECT_EQ(armNextPC, data);
    EXPECT_EQ(cpuTotalTicks, 81);
}

} // namespace
