// Band-limited synthesis buffer: sizing, clock factors, the high-pass, the kernels' step sums and reading.
#include <gtest/gtest.h>
#include <vector>
#include "core/sound/blip_buffer.h"

namespace {

TEST(BlipBuffer, SizesFactorsAndCarriedFraction) {
    struct Case {
        int32_t rate;
        int msec;
        int32_t size;
        int32_t length;
    };
    for (const Case &c :
         {Case{32768, 250, 8225, 250}, Case{44100, 0, 65453, 1483}, Case{32768, 0, 65453, 1996}}) {
        Blip_Buffer b;
        ASSERT_EQ(b.set_sample_rate(c.rate, c.msec), nullptr);
        EXPECT_EQ(b.buffer_size_, c.size) << c.rate << " " << c.msec;
        EXPECT_EQ(b.length_, c.length) << c.rate << " " << c.msec;
    }
    Blip_Buffer b;
    EXPECT_STREQ(b.set_sample_rate(0, 250), "Invalid sample rate");
    EXPECT_EQ(b.buffer_, nullptr);

    ASSERT_EQ(b.set_sample_rate(32768, 250), nullptr);
    b.clock_rate(16777216);
    EXPECT_EQ(b.factor_, 2048u);
    // At 32768 Hz and 16777216 clocks per second, factor 2048 turns 280896 clocks into 575275008
    // units, which is 548 whole samples (20 fractional bits) plus 0.625 of a sample.
    b.end_frame(280896); // one GBA video frame: 548.625 samples
    EXPECT_EQ(b.samples_avail(), 548);
    // 0.625 of 1 << 20 is 655360, or 0xA0000: the fraction stays in the offset for the next frame
    // instead of being dropped.
    EXPECT_EQ(b.offset_ & 0xFFFFF, 0xA0000u);
}

TEST(BlipBuffer, BassShiftFollowsTheCornerFrequency) {
    Blip_Buffer b;
    ASSERT_EQ(b.set_sample_rate(32768, 250), nullptr);
    // Zero and negative corners both give the largest shift, 31; from 1 Hz upward, each higher
    // corner shown gives an equal or smaller shift, down to 0 at 5000 Hz.
    for (auto [hz, shift] : {std::pair{0, 31}, {-3, 31}, {16, 8}, {90, 6}, {1, 12}, {5000, 0}}) {
        b.bass_freq(hz);
        EXPECT_EQ(b.bass_shift_, shift) << hz;
    }
}

// Adds one step at a position whose sub-sample phase is `phase` and returns the sum of all entries.
template <int W> int64_t stepSum(Blip_Synth<W> &synth, int phase, int32_t delta) {
    Blip_Buffer b;
    b.set_sample_rate(32768, 250);
    // With 20 fractional bits and 64 phases per sample, one phase is 1 << 14 units, so a time of
    // 64 * 10 + phase lands in sample 10 at that phase.
    b.factor_ = 1 << 14; // one clock per phase
    synth.offset(64 * 10 + phase, delta, &b);
    int64_t sum = 0;
    // The sum also covers the extra entries past buffer_size_, because a kernel placed near the
    // end spills into them.
    for (int i = 0; i < b.buffer_size_ + blip_buffer_extra_; ++i)
        sum += b.buffer_[i];
    return sum;
}

template <int W> void checkKernel() {
    Blip_Synth<W> synth;
    synth.volume_unit(0.25);
    ASSERT_GT(synth.impl.delta_factor, 0);
    for (int phase = 0; phase < 64; ++phase)
        ASSERT_EQ(stepSum(synth, phase, 3), int64_t(3) * synth.impl.delta_factor * synth.impl.kernel_unit)
            << "width " << W << " phase " << phase;
}

TEST(BlipBuffer, EveryPhaseOfEveryKernelAddsAWholeStep) {
    checkKernel<8>();
    checkKernel<12>();
    checkKernel<16>();
}

TEST(BlipBuffer, UnitStepAtQuarterVolumeReadsAsQuarterScale) {
    Blip_Synth<12> synth;
    synth.volume_unit(0.25);
    Blip_Buffer b;
    ASSERT_EQ(b.set_sample_rate(32768, 250), nullptr);
    b.clock_rate(16777216);
    b.bass_freq(0);
    // Clock 1000 at factor 2048 is about 1.95 samples in, so sample 0 reads nothing yet and the
    // later samples read the settled step.
    synth.offset(1000, 1, &b);
    // At 512 clocks per sample, this frame makes exactly 64 samples readable.
    b.end_frame(512 * 64);
    int16_t out[64];
    ASSERT_EQ(b.read_samples(out, 64), 64);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[40], 16384);
    EXPECT_EQ(out[63], 16384);
}

TEST(BlipBuffer, ReadingClampsAndStridesAndRemovalKeepsTheOverhang) {
    Blip_Buffer b;
    ASSERT_EQ(b.set_sample_rate(32768, 250), nullptr);
    b.clock_rate(16777216);
    b.bass_freq(0);
    struct Case {
        int32_t accum;
        int16_t out;
    };
    for (const Case &c :
         {Case{1 << 29, 32767}, Case{(1 << 29) - (1 << 14), 32767}, Case{(1 << 29) - (1 << 14) - 1, 32766},
          Case{-(1 << 29), -32768}, Case{-(1 << 29) - 1, -32768}}) {
        b.clear();
        b.reader_accum_ = c.accum;
        b.end_frame(512);
        int16_t out[4] = {7, 7, 7, 7};
        // In stereo mode each sample goes to every other slot, so one readable sample writes
        // out[0] and leaves out[1] untouched.
        ASSERT_EQ(b.read_samples(out, 4, true), 1);
        EXPECT_EQ(out[0], c.out) << c.accum;
        EXPECT_EQ(out[1], 7);
    }

    b.clear();
    b.end_frame(512 * 10);
    for (int i = 0; i < 10 + blip_buffer_extra_; ++i)
        b.buffer_[i] = i + 1;
    int16_t out[8] = {};
    ASSERT_EQ(b.read_samples(out, 4, true), 4);
    for (int i = 1; i < 8; i += 2)
        EXPECT_EQ(out[i], 0);
    // Removing four samples moves the ten entries that follow, including the overhang, down by
    // four, so entry 0 now holds 5.
    EXPECT_EQ(b.samples_avail(), 6);
    for (int i = 0; i < 6 + blip_buffer_extra_; ++i)
        EXPECT_EQ(b.buffer_[i], i + 5) << i;
    // The entries left behind at the top are zeroed so they add nothing to later frames.
    for (int i = 6 + blip_buffer_extra_; i < 10 + blip_buffer_extra_; ++i)
        EXPECT_EQ(b.buffer_[i], 0) << i;
}

TEST(BlipBuffer, CountClocksIsTheShortestFrameThatMakesNSamplesReadable) {
    Blip_Buffer b;
    ASSERT_EQ(b.set_sample_rate(44100, 250), nullptr);
    b.clock_rate(16777216); // 2756.3 position units per clock: no clock lands on a sample boundary
    b.end_frame(300);       // a carried fraction of a sample, as after a real frame
    const uint32_t start = b.offset_;
    for (int32_t n : {1, 2, 100, 735, 4095}) { // 12 bits of sample index in a position
        b.offset_ = start;
        const int32_t t = b.count_clocks(n);
        b.end_frame(t);
        EXPECT_EQ(b.samples_avail(), n) << n;
        b.offset_ = start;
        b.end_frame(t - 1);
        EXPECT_EQ(b.samples_avail(), n - 1) << n;
    }
    b.offset_ = start;
    // Requests for more samples than the buffer holds give the same count as a full buffer.
    EXPECT_EQ(b.count_clocks(b.buffer_size_ + 500), b.count_clocks(b.buffer_size_));
    Silent_Blip_Buffer silent;
    EXPECT_EQ(silent.count_clocks(10), 0);
}

TEST(BlipBuffer, MixedStreamReadsBackBehindTheWidestImpulsesCentre) {
    Blip_Buffer b;
    ASSERT_EQ(b.set_sample_rate(32768, 250), nullptr);
    b.clock_rate(16777216);
    b.bass_freq(0);
    b.end_frame(512 * 3); // the stream starts at the current frame, not at the read position
    const int16_t stream[] = {100, -200, 32767, -32768, 0, 5};
    b.mix_samples(stream, 6);
    b.end_frame(512 * 20);
    int16_t out[23] = {};
    ASSERT_EQ(b.read_samples(out, 23), 23);
    for (int i = 0; i < 23; ++i) {
        // A sample reads what the entries before it added up to.
        const int k = i - 3 - blip_widest_impulse_ / 2 - 1;
        EXPECT_EQ(out[i], k >= 0 && k < 6 ? stream[k] : 0) << i;
    }
    // A stream longer than the buffer stops at its end instead of writing past it.
    std::vector<int16_t> longStream(size_t(b.buffer_size_) * 2, 1000);
    b.clear();
    b.mix_samples(longStream.data(), int32_t(longStream.size()));
    EXPECT_EQ(b.buffer_[b.buffer_size_ + blip_buffer_extra_ - 1], -(1000 << 14));
}

TEST(BlipBuffer, SilentBufferRefusesResizingAndReadsNothing) {
    Silent_Blip_Buffer b;
    EXPECT_STREQ(b.set_sample_rate(32768, 250), "Internal (tried to resize Silent_Blip_Buffer)");
    // The silent buffer keeps its single entry, so it takes streams and frames yet makes no sample
    // readable and leaves out untouched.
    EXPECT_EQ(b.buffer_size_, 1);
    const int16_t stream[] = {1, 2, 3};
    b.mix_samples(stream, 3);
    b.end_frame(100000);
    int16_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(b.read_samples(out, 4), 0);
    EXPECT_EQ(out[0], 7);
    b.clear();
}

} // namespace
