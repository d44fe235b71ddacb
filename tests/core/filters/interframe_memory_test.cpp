// Interframe blending without memory: frames and regions pass through untouched, with one log line, and the
// filters work again once the history is reset with memory available.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include <libretro.h>
#include "core/filters/interframe.h"
#include "core/filters/interframe_internal.h"
#include "core/filters/interframe_manager.h"
#include "frontend/frontend.h"

namespace {

// Collects every formatted message in order; SetUp clears it so the counts are per test.
std::vector<std::string> logged;

// Formats into 512 bytes, so longer messages would be cut before being compared.
void captureLog(enum retro_log_level, const char *fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    logged.emplace_back(text);
}

// Fails every request whatever its size, so each history allocation fails.
void *noMemory(size_t) {
    return nullptr;
}

class InterframeWithoutMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cleans up first so that history left by an earlier test cannot hide the failed
        // allocation.
        InterframeCleanup();
        logged.clear();
        savedLog = log_cb;
        savedAllocate = interframeAllocate;
        log_cb = captureLog;
        interframeAllocate = noMemory;
    }
    void TearDown() override {
        interframeAllocate = savedAllocate;
        log_cb = savedLog;
        InterframeCleanup();
    }
    retro_log_printf_t savedLog = nullptr;
    void *(*savedAllocate)(size_t) = nullptr;
};

std::vector<uint16_t> whiteRow() {
    return std::vector<uint16_t>(240, 0xFFFF);
}

u8 *bytes(std::vector<uint16_t> &row) {
    return reinterpret_cast<u8 *>(row.data());
}

TEST_F(InterframeWithoutMemory, FramesPassThroughUntilTheHistoryIsReset) {
    auto row = whiteRow();
    SmartIB(bytes(row), 480, 240, 1);
    MotionBlurIB(bytes(row), 480, 240, 1);
    MotionBlurIB32(bytes(row), 480, 120, 0, 1);
    EXPECT_EQ(row, whiteRow());
    // All three filters leave the white row untouched, and together they give only one log line.
    ASSERT_EQ(logged.size(), 1u) << "a failed allocation is reported once and not retried every frame";
    EXPECT_EQ(logged[0],
              "Interframe blending: no memory for the frame history; frames are shown unblended\n");

    // Restoring the allocator alone is not enough; only InterframeCleanup lets the next call
    // allocate, and then white blended with black history halves to 0x7BEF.
    interframeAllocate = savedAllocate;
    MotionBlurIB(bytes(row), 480, 240, 1);
    EXPECT_EQ(row[0], 0xFFFF) << "still unblended: the failure holds until the history is reset";
    InterframeCleanup();
    MotionBlurIB(bytes(row), 480, 240, 1);
    EXPECT_EQ(row[0], 0x7BEF) << "a fresh history blends against black";
}

TEST_F(InterframeWithoutMemory, RegionsAreRefusedAndApplyNothing) {
    InterframeManager &manager = InterframeManager::Instance();
    manager.Init(240, 160, 480, 2);
    ASSERT_EQ(logged.size(), 1u);
    // 76800 bytes per region is the pitch of 480 times the height of 160.
    EXPECT_EQ(logged[0], "Interframe regions: no memory for 2 regions of 76800 bytes\n");
    auto row = whiteRow();
    manager.ApplyMotionBlurRegion(bytes(row), 480, 240, 0, 1, 16, 0);
    manager.ApplySmartIBRegion(bytes(row), 480, 240, 0, 1, 16, 1);
    EXPECT_EQ(row, whiteRow());

    interframeAllocate = savedAllocate;
    // With the allocator restored, Init succeeds again, and the first motion blur of region 0
    // halves white.
    manager.Init(240, 160, 480, 2);
    manager.ApplyMotionBlurRegion(bytes(row), 480, 240, 0, 1, 16, 0);
    EXPECT_EQ(row[0], 0x7BEF);
}

} // namespace
