// Fixture for tests that link the frontend adapter directly: puts every adapter global back to its start.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <libretro.h>

namespace adapter_test {
// Lines the adapter wrote through recordingLog, formatted.
std::vector<std::string> &recordedLog();
void recordingLog(retro_log_level level, const char *fmt, ...);
// The level of the last line equal to `line` since the last reset, or -1 when none was written.
int recordedLevel(const std::string &line);
// Puts back, as at library load, the adapter's globals and callbacks, the core options, the Game Boy
// header record, clocks, mode flags, border layout and palette the adapter reads, the colour format and
// the host clock, and empties the recorded log. Machine memories are not freed here: a test that loads
// a game ends with retro_deinit.
void resetAdapterState();
// A recording environment that answers every option with its English default, and the recording log.
void installDefaultEnvironment();
} // namespace adapter_test

class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override { adapter_test::resetAdapterState(); }
    void TearDown() override { adapter_test::resetAdapterState(); }
};
