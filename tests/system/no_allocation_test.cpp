// Nothing on the per-frame path allocates: the global allocation functions count while a frame runs.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>
#include <libretro.h>
#include "shared_files.h"

namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationsWhileCounting{0};
} // namespace

// Replacements for the whole test binary: they only count, and only while a test asks for it. They pair
// malloc with free themselves, which the compiler's new/delete pairing check cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed))
        allocationsWhileCounting.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    if (countingAllocations.load(std::memory_order_relaxed))
        allocationsWhileCounting.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    ::operator delete(p);
}
#pragma GCC diagnostic pop

namespace {

// A frontend that answers every request with "no" and drops every output, so that only the core runs.
bool quietEnvironment(unsigned, void *) {
    return false;
}
void quietVideo(const void *, unsigned, unsigned, size_t) {}
void quietSample(int16_t, int16_t) {}
size_t quietBatch(const int16_t *, size_t frames) {
    return frames;
}
void quietPoll() {}
int16_t quietInput(unsigned, unsigned, unsigned, unsigned) {
    return 0;
}

TEST(SystemFrames, NoAllocationWhileFramesRun) {
    if (const std::string why = shared_files::whyBenchMissing(); !why.empty()) GTEST_SKIP() << why;
    const std::string path = shared_files::benchRom("idle");
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<char> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    retro_set_environment(quietEnvironment);
    retro_set_video_refresh(quietVideo);
    retro_set_audio_sample(quietSample);
    retro_set_audio_sample_batch(quietBatch);
    retro_set_input_poll(quietPoll);
    retro_set_input_state(quietInput);
    retro_init();
    retro_game_info game{path.c_str(), rom.data(), rom.size(), nullptr};
    ASSERT_TRUE(retro_load_game(&game));
    for (int i = 0; i < 10; ++i)
        retro_run();

    // The counter sees an allocation made while it counts.
    countingAllocations = true;
    ::operator delete(::operator new(16)); // an explicit call: the compiler may not elide it
    countingAllocations = false;
    ASSERT_EQ(allocationsWhileCounting.exchange(0), 1);

    countingAllocations = true;
    for (int i = 0; i < 120; ++i)
        retro_run();
    countingAllocations = false;
    EXPECT_EQ(allocationsWhileCounting.load(), 0);

    retro_unload_game();
    retro_deinit();
}

} // namespace
