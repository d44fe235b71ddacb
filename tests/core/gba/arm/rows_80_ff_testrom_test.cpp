// The ARM instruction-set test ROM runs to its idle loop with no failed check (r12 = 0).
#include <gtest/gtest.h>
#include "cpu_testrom.h"

TEST(ArmBlockTestRom, ArmInstructionSetPasses) {
    const cpu_test::TestRomOutcome o = cpu_test::runGbaTestRom("jsmolka-gba-tests/arm/arm.gba", 12, 30);
    if (!o.skipReason.empty()) GTEST_SKIP() << o.skipReason;
    EXPECT_TRUE(o.idle);
    EXPECT_EQ(o.result, 0u) << "first failed check";
}
