// Sound output drivers: the null driver's pacing against an injected clock, and the frontend driver's
// blocks reaching the audio callback.
#include <gtest/gtest.h>
#include <vector>
#include "core/core_options.h"
#include "core/sound/multi_buffer.h"
#include "core/sound/sound_driver.h"
#include "core/system.h"

namespace {

int64_t fakeNow;
std::vector<int64_t> sleeps;
int64_t readFake() {
    return fakeNow;
}
void recordSleep(int64_t ns) {
    sleeps.push_back(ns);
}

struct PacedDriver : NullSoundDriver {
    PacedDriver() {
        now = readFake;
        sleep = recordSleep;
        fakeNow = 1000000000;
        sleeps.clear();
        coreOptions.throttlePercent = 100;
        coreOptions.speedupActive = false;
        init(32768);
    }
    ~PacedDriver() override {
        coreOptions.throttlePercent = 100;
        coreOptions.speedupActive = false;
    }
};

TEST(NullSoundDriver, BlocksMoveTheDeadlineByTheirPlayingTime) {
    struct Case {
        uint32_t throttle;
        int64_t advance;
    };
    for (const Case &c : {Case{100, 31250000}, Case{200, 15625000}, Case{50, 62500000}}) {
        PacedDriver d;
        coreOptions.throttlePercent = c.throttle;
        d.write(nullptr, 2048);
        EXPECT_TRUE(d.started);
        EXPECT_EQ(d.deadline, fakeNow + c.advance) << c.throttle;
        ASSERT_EQ(sleeps.size(), 1u);
        EXPECT_EQ(sleeps[0], c.advance);
    }
    PacedDriver d;
    coreOptions.throttlePercent = 0;
    d.write(nullptr, 2048);
    coreOptions.throttlePercent = 100;
    coreOptions.speedupActive = true;
    d.write(nullptr, 2048);
    coreOptions.speedupActive = false;
    d.write(nullptr, 0);
    d.write(nullptr, -4);
    EXPECT_FALSE(d.started);
    EXPECT_TRUE(sleeps.empty());
}

TEST(NullSoundDriver, OnlyALagBeyondAQuarterSecondIsForgotten) {
    for (int64_t extra : {0, 1}) {
        PacedDriver d;
        d.write(nullptr, 2048); // deadline = start + 31.25 ms
        const int64_t deadline = d.deadline;
        fakeNow = deadline + 31250000 + 250000000 + extra; // this block ends 250 ms (+extra) in the past
        sleeps.clear();
        d.write(nullptr, 2048);
        EXPECT_TRUE(sleeps.empty());
        EXPECT_EQ(d.deadline, extra ? fakeNow : deadline + 31250000) << extra;
        // After the resync the next block sleeps about its own length; without it, not at all.
        d.write(nullptr, 2048);
        EXPECT_EQ(sleeps.size(), extra ? 1u : 0u);
    }
}

TEST(NullSoundDriver, InitFallsBackTo44100AndPauseStopsPacing) {
    for (long rate : {0L, -5L}) {
        NullSoundDriver d;
        d.started = true;
        EXPECT_TRUE(d.init(rate));
        EXPECT_EQ(d.sampleRate, 44100);
        EXPECT_FALSE(d.started);
    }
}

std::vector<int16_t> captured;
std::vector<size_t> batches;
size_t captureBatch(const int16_t *data, size_t frames) {
    batches.push_back(frames);
    captured.insert(captured.end(), data, data + frames * 2);
    return frames;
}

TEST(SoundRetro, ASquareWaveReachesTheCallbackWithItsCountAndAmplitude) {
    auto saved = audio_batch_cb;
    audio_batch_cb = captureBatch;
    captured.clear();
    batches.clear();

    Blip_Synth<12> synth;
    synth.volume_unit(0.01);
    Stereo_Buffer sb;
    ASSERT_EQ(sb.set_sample_rate(32768, 250), nullptr);
    sb.clock_rate(16777216);
    sb.bass_freq(0);
    // 1024 Hz square of amplitude 8: 16384 clocks per period.
    Blip_Buffer *c = sb.channel(0).center;
    c->set_modified();
    for (int32_t t = 0, level = 0; t < 280896; t += 8192) {
        synth.offset(t, (level ? 0 : 8) - level, c);
        level = level ? 0 : 8;
    }
    sb.end_frame(280896);
    int16_t block[2048];
    const int32_t n = sb.read_samples(block, 2048);
    SoundRetro driver;
    driver.write(reinterpret_cast<u16 *>(block), n);
    driver.write(reinterpret_cast<u16 *>(block), 0);
    audio_batch_cb = saved;

    ASSERT_EQ(batches, (std::vector<size_t>{548, 0}));
    // Steps of 8 at volume 0.01 integrate to 8 x 0.01 x 65536 = 5243 (no high-pass here).
    int16_t hi = 0, lo = 0;
    for (size_t i = 64; i < captured.size(); ++i) {
        hi = std::max(hi, captured[i]);
        lo = std::min(lo, captured[i]);
    }
    EXPECT_NEAR(hi, 5243, 5243 / 10);
    EXPECT_GE(lo, -5243 / 10);
    EXPECT_EQ(captured[200], captured[201]);
    // 32 samples per period, delayed by the kernel: the middle of each half period alternates.
    EXPECT_NEAR(captured[2 * 80], 5243, 60);
    EXPECT_NEAR(captured[2 * 96], 0, 60);
}

} // namespace
