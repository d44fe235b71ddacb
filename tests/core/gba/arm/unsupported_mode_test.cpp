// An invalid mode number is reported once per value, however often a guest switches to it.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "core/gba/arm/arm.h"
#include "headless/headless.h"
#include "headless/linked_core.h"

// Starts a headless frontend so the core's log lines are collected, then switches into the invalid
// modes 0x05 and 0x06 a hundred times each, going back to 0x1F in between; each value must still
// show up in the log exactly once.
TEST(ArmCoreModeLog, UnsupportedModeIsReportedOncePerValue) {
    headless::Frontend fe(headless::linkedCoreApi());
    fe.start();
    const int savedMode = armMode;
    for (int i = 0; i < 100; ++i) {
        CPUSwitchMode(0x05, false);
        CPUSwitchMode(0x1F, false);
        CPUSwitchMode(0x06, false);
        CPUSwitchMode(0x1F, false);
    }
    const auto count = [&](const std::string &text) {
        return std::count_if(fe.logLines().begin(), fe.logLines().end(),
                             [&](const std::string &line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("Unsupported ARM mode 05"), 1);
    EXPECT_EQ(count("Unsupported ARM mode 06"), 1);
    // Puts back the mode read before the loop, so later code runs in the mode the frontend started
    // with.
    CPUSwitchMode(savedMode, false);
}
