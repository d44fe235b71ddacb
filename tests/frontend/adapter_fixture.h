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
// The adapter, the stand-in Game Boy state, the colour format and the host clock as at library load.
void resetAdapterState();
// A recording environment that answers every option with its English default, and the recording log.
void installDefaultEnvironment();
} // namespace adapter_test

class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override { adapter_test::resetAdapterState(); }
    void TearDown() override { adapter_test::resetAdapterState(); }
};
