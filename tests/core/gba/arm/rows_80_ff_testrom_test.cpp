// The ARM instruction-set and pipeline test ROMs run to their idle loops with no failed check (r12 = 0).
#include <gtest/gtest.h>
#include "cpu_testrom.h"

TEST(ArmBlockTestRom, ArmInstructionSetPasses) {
    const cpu_test::TestRomOutcome o = cpu_test::runGbaTestRom("jsmolka-gba-tests/arm/arm.gba", 12, 30);
    if (!o.skipReason.empty()) GTEST_SKIP() << o.skipReason;
    EXPECT_TRUE(o.idle);
    EXPECT_EQ(o.result, 0u) << "first failed check";
}

// Copies itself to video memory and runs there: checks that stores into the two prefetched opcodes do not
// change what executes, and that STMDA onto the DMA registers writes the control word last.
TEST(ArmBlockTestRom, NesPipelineAndDmaOrderPass) {
    const cpu_test::TestRomOutcome o = cpu_test::runGbaTestRom("jsmolka-gba-tests/nes/nes.gba", 12, 30);
    if (!o.skipReason.empty()) GTEST_SKIP() << o.skipReason;
    EXPECT_TRUE(o.idle);
    EXPECT_EQ(o.result, 0u) << "first failed check";
}
