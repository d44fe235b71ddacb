// GBA sound through the libretro entry points: samples per frame, the benchmark's square wave at the
// pitch its program sets, Direct Sound fed by DMA, the emulated BIOS sound driver, and sample-exact audio
// after a state load.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"

namespace {

struct SoundRun {
    headless::Frontend fe{headless::linkedCoreApi(), config()};
    static headless::FrontendConfig config() {
        headless::FrontendConfig c;
        c.systemDirectory = "/nonexistent-tovrik-system-dir";
        return c;
    }
    explicit SoundRun(const std::string &rom, const char *mutedOption = nullptr) {
        fe.start();
        if (mutedOption) fe.setOption(mutedOption, "disabled");
        std::string error;
        EXPECT_TRUE(fe.loadContent(std::string(TOVRIK_FIXTURE_DIR) + "/" + rom, error)) << error;
    }
    // Runs n frames and returns the stereo pairs each one produced.
    std::vector<std::vector<int16_t>> frames(unsigned n) {
        std::vector<std::vector<int16_t>> out;
        for (unsigned i = 0; i < n; ++i) {
            const size_t before = fe.audio().size();
            fe.runFrame();
            out.emplace_back(fe.audio().begin() + long(before), fe.audio().end());
        }
        return out;
    }
};

TEST(SystemGbaSound, EachFrameDeliversItsShareOf32768HzStereo) {
    if (const std::string why = shared_files::whyBenchMissing(); !why.empty()) GTEST_SKIP() << why;
    for (const char *rom : {"bench_busy.gba", "bench_idle.gba"}) {
        SoundRun r(rom);
        r.frames(10);
        const std::vector<std::vector<int16_t>> f = r.frames(64);
        size_t pairs = 0;
        int peak = 0;
        for (const std::vector<int16_t> &a : f) {
            ASSERT_TRUE(a.size() == 2 * 548 || a.size() == 2 * 549) << rom << " " << a.size();
            pairs += a.size() / 2;
            for (int16_t s : a)
                peak = std::max(peak, std::abs(int(s)));
        }
        // 280896 clocks per frame at 16777216 Hz: 548.625 samples.
        EXPECT_NEAR(double(pairs), 64 * 548.625, 1.0) << rom;
        EXPECT_GT(peak, 3000) << rom;
    }
}

// Estimated frequency of the left channel from its rising crossings of the mean, over samples [from, to).
double frequency(const std::vector<int16_t> &a, size_t from, size_t to) {
    double mean = 0;
    for (size_t i = from; i < to; ++i)
        mean += a[2 * i];
    mean /= double(to - from);
    double first = -1, last = -1;
    int rises = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const double p = a[2 * (i - 1)] - mean, q = a[2 * i] - mean;
        if (p < 0 && q >= 0) {
            const double at = double(i - 1) + p / (p - q);
            if (first < 0) first = at;
            last = at;
            ++rises;
        }
    }
    return rises > 1 ? 32768.0 * (rises - 1) / (last - first) : 0.0;
}

TEST(SystemGbaSound, TheBenchmarkSquareSoundsAtThePitchItsProgramSets) {
    if (const std::string why = shared_files::whyBenchMissing(); !why.empty()) GTEST_SKIP() << why;
    // Each frame the program sets channel 2's frequency register to 1500 + 8 x (frame % 64), a square of
    // 131072 / (2048 - f) Hz. The write lands at the start of a frame; the tail of each frame is steady.
    SoundRun r("bench_busy.gba");
    r.frames(3);
    const std::vector<std::vector<int16_t>> f = r.frames(48);
    int matched = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const size_t n = f[i].size() / 2;
        const double measured = frequency(f[i], 60, n);
        // Find the program's setting nearest to it; it must be within 1 %.
        double best = 1e9;
        for (int k = 0; k < 64; ++k) {
            const double expect = 131072.0 / (2048 - (1500 + 8 * k));
            best = std::min(best, std::fabs(measured - expect) / expect);
        }
        if (measured > 0 && best < 0.01) ++matched;
    }
    EXPECT_GE(matched, 46);
}

TEST(SystemGbaSound, TheDemoPlaysItsArpeggio) {
    // The demo starts a fading note every 16 of its own frames (each several video frames long): C5, E5,
    // G5, C6 from frequency registers 1797, 1849, 1881, 1923. Every sounding frame is one of them.
    SoundRun r("../demo/demo.gba");
    const std::vector<std::vector<int16_t>> f = r.frames(700);
    const int regs[4] = {1797, 1849, 1881, 1923};
    int heard[4] = {};
    for (const std::vector<int16_t> &a : f) {
        const double measured = frequency(a, 0, a.size() / 2);
        if (measured == 0) continue;
        int match = -1;
        for (int n = 0; n < 4; ++n) {
            const double expect = 131072.0 / (2048 - regs[n]);
            if (std::fabs(measured - expect) < expect / 100) match = n;
        }
        if (match >= 0) ++heard[match];
    }
    for (int n = 0; n < 4; ++n)
        EXPECT_GE(heard[n], 5) << n;
}

TEST(SystemGbaSound, DirectSoundPlaysTheDmaFedSawtooth) {
    if (const std::string why = shared_files::whyBenchMissing(); !why.empty()) GTEST_SKIP() << why;
    // The idle program streams a 1 KiB sawtooth of step 4 (period 64 bytes) at 32768 Hz through FIFO A:
    // 512 Hz. Its square wave on channel 2 is muted through the channel option.
    SoundRun r("bench_idle.gba", "tovrik_sound_2");
    r.frames(5);
    const std::vector<std::vector<int16_t>> f = r.frames(10);
    for (const std::vector<int16_t> &a : f)
        EXPECT_NEAR(frequency(a, 40, a.size() / 2), 512.0, 5.12);
}

TEST(SystemGbaSound, TheBiosSoundDriverPlaysWithoutABiosFile) {
    // The program loops a 32-byte square on one driver channel at one byte per output sample; timer 0
    // overflows every 1254 cycles (224 samples per frame), so the tone is 16777216 / 1254 / 32 Hz.
    SoundRun r("bios_sound_driver.gba");
    r.frames(10);
    const std::vector<std::vector<int16_t>> f = r.frames(30);
    const double expect = 16777216.0 / 1254 / 32;
    int peak = 0, matched = 0;
    for (const std::vector<int16_t> &a : f) {
        for (int16_t s : a)
            peak = std::max(peak, std::abs(int(s)));
        if (std::fabs(frequency(a, 0, a.size() / 2) - expect) < expect / 100) ++matched;
    }
    EXPECT_GT(peak, 3000);
    EXPECT_GE(matched, 27);
}

TEST(SystemGbaSound, AudioReplaysSampleExactAfterAStateLoad) {
    if (const std::string why = shared_files::whyBenchMissing(); !why.empty()) GTEST_SKIP() << why;
    for (const char *rom : {"bench_busy.gba", "bench_idle.gba"}) {
        SoundRun r(rom);
        r.frames(100);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(r.fe.saveState(saved));
        const std::vector<std::vector<int16_t>> first = r.frames(120);
        ASSERT_TRUE(r.fe.loadState(saved));
        const std::vector<std::vector<int16_t>> again = r.frames(120);
        ASSERT_EQ(first.size(), again.size());
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(first[i], again[i]) << rom << " frame " << i;
    }
}

} // namespace
