// The Thumb instruction-set and memory test ROMs run to their idle loops with no failed check.
#include <gtest/gtest.h>
#include "cpu_testrom.h"

TEST(ThumbTestRom, ThumbInstructionSetPasses) {
    const cpu_test::TestRomOutcome o = cpu_test::runGbaTestRom("jsmolka-gba-tests/thumb/thumb.gba", 7, 30);
    if (!o.skipReason.empty()) GTEST_SKIP() << o.skipReason;
    EXPECT_TRUE(o.idle);
    EXPECT_EQ(o.result, 0u) << "first failed check";
}

TEST(ThumbTestRom, MemoryPasses) {
    const cpu_test::TestRomOutcome o = cpu_test::runGbaTestRom("jsmolka-gba-tests/memory/memory.gba", 12, 30);
    if (!o.skipReason.empty()) GTEST_SKIP() << o.skipReason;
    EXPECT_TRUE(o.idle);
    EXPECT_EQ(o.result, 0u) << "first failed check";
}
