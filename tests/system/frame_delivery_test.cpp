// Every retro_run call delivers exactly one frame, over a long run of a game-like program.
#include <gtest/gtest.h>
#include <string>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"

TEST(SystemFrames, EveryRunDeliversOneFrame) {
    if (const std::string why = shared_files::whyBenchMissing(); !why.empty()) GTEST_SKIP() << why;
    for (const char *name : {"bench_idle.gba", "bench_busy.gba"}) {
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        headless::Frontend fe(headless::linkedCoreApi(), config);
        fe.start();
        std::string error;
        ASSERT_TRUE(fe.loadContent(std::string(TOVRIK_FIXTURE_DIR) + "/" + name, error)) << error;
        for (unsigned i = 1; i <= 600; ++i) {
            fe.runFrame();
            ASSERT_EQ(fe.framesPresented(), i) << name << ": frame " << i;
        }
        EXPECT_EQ(fe.lastFrame().width, 240u);
        EXPECT_EQ(fe.lastFrame().height, 160u);
    }
}
