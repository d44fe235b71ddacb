// Runs a third-party GBA test ROM through the core linked into the test binary, with no BIOS file, and
// reports where the CPU ended up. The ROMs finish on `idle: b idle` with the result in one register.
#pragma once
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include "headless/linked_core.h"
#include "shared_files.h"
#include "testsupport/gba_results.h"
#include "core/gba/arm/arm.h"
#include "core/gba/gba.h"

namespace cpu_test {

struct TestRomOutcome {
    std::string skipReason; // non-empty: the ROM is missing
    bool idle = false;      // the CPU spins on ARM `b .` (0xEAFFFFFE)
    u32 result = 0xFFFFFFFF;
};

using testsupport::gba::cpuOnIdleLoop;

inline TestRomOutcome runGbaTestRom(const std::string &relativePath, unsigned resultRegister,
                                    unsigned maxFrames) {
    TestRomOutcome out;
    const std::string path = shared_files::testRom(relativePath);
    out.skipReason = shared_files::whyMissing(path);
    if (!out.skipReason.empty()) return out;
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir"; // no BIOS file can be found
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.start();
    std::string error;
    if (!fe.loadContent(path, error)) {
        ADD_FAILURE() << "the GBA machine refused " << relativePath << ": " << error;
        return out;
    }
    fe.runFrame();
    if (cpuAbsCycleNow() == 0) {
        ADD_FAILURE() << "a frame of " << relativePath << " ran no CPU cycles";
        return out;
    }
    fe.runUntil(cpuOnIdleLoop, maxFrames);
    out.idle = cpuOnIdleLoop();
    out.result = reg[resultRegister];
    return out;
}

} // namespace cpu_test
