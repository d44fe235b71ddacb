// Output buffers: the stereo mixer's mono and stereo paths, silence tracking, and the effects buffer's
// settings, channel placement, buffer sharing and echo.
#include <gtest/gtest.h>
#include <vector>
#include "core/sound/effects_buffer.h"

namespace {

// Clock rate given to every buffer here. At 32768 Hz output it comes to 16777216 / 32768 = 512
// clocks per sample, which is why the frames below end at multiples of 512.
constexpr int32_t kClocks = 16777216;
// Frame length in clocks. 280896 / 512 = 548.625, so a frame yields 548 samples per channel, or
// 1096 int16 values for the stereo buffers, with the fraction left pending.
constexpr int32_t kFrame = 280896;

void setUp(Multi_Buffer &m, int bass = 16) {
    // A non-null return from set_sample_rate is an error and stops the helper with a fatal
    // failure. 250 is the length the mono test later reads back as length_.
    ASSERT_EQ(m.set_sample_rate(32768, 250), nullptr);
    m.clock_rate(kClocks);
    // The default of 16 is overridden by the equality test, which passes 90, and by the clipping
    // test, which passes 0 so the integrators are not high-passed.
    m.bass_freq(bass);
}

// A square wave of the given period into one buffer, as a sound chip would add it.
void square(Blip_Synth<12> &synth, Blip_Buffer *b, int32_t period, int32_t amp, int32_t from = 0) {
    // Marks the buffer as written before any edge. The tracked-buffer test shows that this mark
    // decides whether a frame counts as non-silent and whether removed samples move.
    b->set_modified();
    int32_t level = 0;
    // Edges fall every half period from `from` to the frame end. With period 4096 they land at 0,
    // 2048, ... 280576, which is 138 edges.
    for (int32_t t = from; t < kFrame; t += period / 2) {
        // The level alternates between 0 and amp, and offset receives the change, so each edge
        // adds +amp or -amp.
        const int32_t next = level ? 0 : amp;
        synth.offset(t, next - level, b);
        level = next;
    }
}

std::vector<int16_t> readAll(Multi_Buffer &m) {
    std::vector<int16_t> out(4096);
    // 4096 is the most values asked for. The vector is cut to what read_samples returned, so a
    // frame with nothing pending gives an empty vector.
    out.resize(size_t(m.read_samples(out.data(), 4096)));
    return out;
}

TEST(StereoBuffer, CentreOnlyMaterialIsMonoAndLeavesTheSidesAlone) {
    Blip_Synth<12> synth;
    synth.volume_unit(0.01);
    Stereo_Buffer sb;
    setUp(sb);
    // Only channel 0's centre buffer receives the square; both side buffers see no writes.
    square(synth, sb.channel(0).center, 4096, 15);
    sb.end_frame(kFrame);
    // 548 left/right pairs are counted as 1096 values.
    EXPECT_EQ(sb.samples_avail(), 1096);
    const std::vector<int16_t> out = readAll(sb);
    ASSERT_EQ(out.size(), 1096u);
    int16_t peak = 0;
    // Stepping by 2 pairs each left value with its right partner, and centre material must reach
    // both sides equally.
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << i;
        peak = std::max(peak, out[i]);
    }
    // This is a loose floor: 15 steps at volume 0.01 integrate to about 15 x 0.01 x 65536 = 9830
    // before the bass-16 high-pass takes part of it away.
    EXPECT_GT(peak, 2000);
    // bufs[0] and bufs[1] are the side buffers. Their integrators stay at zero because only the
    // centre was written.
    EXPECT_EQ(sb.bufs[0].reader_accum_, 0);
    EXPECT_EQ(sb.bufs[1].reader_accum_, 0);
    // One read of up to 4096 values empties the 1096 that were pending.
    EXPECT_EQ(sb.samples_avail(), 0);
}

TEST(StereoBuffer, SideBufferStaysNonSilentForItsOverhangThenByItsIntegrator) {
    Blip_Synth<12> synth;
    synth.volume_unit(0.01);
    Stereo_Buffer sb;
    setUp(sb);
    // The left side buffer, written directly so that its silence count can be inspected.
    Tracked_Blip_Buffer &left = sb.bufs[0];
    left.set_modified();
    synth.offset(100, 1, &left);
    // Ends the frame at exactly 100 samples of 512 clocks.
    sb.end_frame(512 * 100);
    // The count covers the frame's 100 samples plus blip_buffer_extra_ of overhang from the step's
    // kernel.
    EXPECT_EQ(left.last_non_silence, 100 + blip_buffer_extra_);
    int16_t out[2 * 200];
    // 2 * 50 values are 50 pairs, so the count falls by 50.
    sb.read_samples(out, 2 * 50);
    EXPECT_TRUE(left.non_silent());
    EXPECT_EQ(left.last_non_silence, 50 + blip_buffer_extra_);
    sb.end_frame(512 * 100); // nothing written this frame
    sb.read_samples(out, 2 * 200);
    // With nothing new written, reading past the remaining overhang brings the count to 0; the
    // empty frame added nothing.
    EXPECT_EQ(left.last_non_silence, 0);
    struct Case {
        int32_t accum;
        bool nonSilent;
    };
    // Once the count is 0, non_silent follows the integrator alone. 2^14 - 1 and 0 count as
    // silent, while 2^14 and a negative value such as -1 do not.
    for (const Case &c : {Case{(1 << 14) - 1, false}, Case{1 << 14, true}, Case{-1, true}, Case{0, false}}) {
        left.reader_accum_ = c.accum;
        EXPECT_EQ(left.non_silent(), c.nonSilent) << c.accum;
    }
}

TEST(StereoBuffer, ReadsWhatAFrameHoldsAndClipsTheSumOfCentreAndSide) {
    Stereo_Buffer sb;
    // With bass 0 the accumulators set below keep their values while they are read.
    setUp(sb, 0);
    // An empty frame still produces its 548 pairs, and all of them are read at once.
    sb.end_frame(kFrame);
    int16_t out[2048];
    EXPECT_EQ(sb.read_samples(out, 2048), 1096);
    EXPECT_EQ(sb.samples_avail(), 0);

    // bufs[2] is the centre and bufs[1] the right side. An accumulator of 2^28 comes out as 2^28
    // >> 14 = 16384.
    sb.bufs[2].reader_accum_ = 1 << 28;
    sb.bufs[1].reader_accum_ = 1 << 28;
    // Four samples, which is 8 values.
    sb.end_frame(512 * 4);
    ASSERT_EQ(sb.read_samples(out, 8), 8);
    // The sum 2^29 >> 14 = 32768 is one past the int16 range, so it is clipped to 32767.
    EXPECT_EQ(out[1], 32767); // right: centre + right reaches 2^29
    EXPECT_EQ(out[0], 16384); // left: the centre alone
}

// Feeds the same centre, left and right squares into both buffers and returns the output.
std::vector<int16_t> render(Multi_Buffer &m, int frames) {
    // Each frame writes three squares, differing in period, amplitude and start clock, into
    // channel 0's centre, left and right, then reads everything out. Two buffers given the same
    // frame count therefore receive identical input.
    Blip_Synth<12> synth;
    synth.volume_unit(0.01);
    std::vector<int16_t> all;
    const channel_t ch = m.channel(0);
    for (int f = 0; f < frames; ++f) {
        square(synth, ch.center, 3000, 10);
        square(synth, ch.left, 7000, 6, 50);
        square(synth, ch.right, 1100, 4, 70);
        m.end_frame(kFrame);
        const std::vector<int16_t> out = readAll(m);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

// The Game Boy's four channels in the order the chip declares them: two tones, the wave, the noise.
constexpr int kGbChannelTypes[4] = {0x101, 0x102, 0x103, 0x301};
// Registers the four channel types. Unlike setUp, it sets no bass frequency.
void gameBoySetUp(Simple_Effects_Buffer &eb) {
    ASSERT_EQ(eb.set_sample_rate(32768, 250), nullptr);
    eb.clock_rate(kClocks);
    ASSERT_EQ(eb.set_channel_count(4, kGbChannelTypes), nullptr);
}

TEST(EffectsBuffer, DisabledMixesExactlyAsTheStereoBuffer) {
    Stereo_Buffer sb;
    // Bass 90 on the stereo buffer is the value its output is compared against; the effects buffer
    // has no bass_freq call.
    setUp(sb, 90);
    Simple_Effects_Buffer eb;
    gameBoySetUp(eb);
    // A freshly set up effects buffer starts with effects off.
    EXPECT_TRUE(eb.no_effects);
    // Three whole frames are compared value by value, so differences in carried fractions or
    // filter state across frames would show.
    EXPECT_EQ(render(eb, 3), render(sb, 3));
}

TEST(EffectsBuffer, SimpleSettingsMapToEchoFixedPointAndChannelPlacement) {
    Simple_Effects_Buffer eb;
    gameBoySetUp(eb);
    eb.config_ = {true, 0.2f, 0.2f, true};
    // apply_config turns the simple settings into fixed-point echo parameters in s, and into a
    // pan, surround flag and echo flag for each channel.
    eb.apply_config();
    EXPECT_EQ(eb.s.feedback, 573);
    EXPECT_EQ(eb.s.treble, 2211);
    EXPECT_EQ(eb.s.delay[0], 7864);
    EXPECT_EQ(eb.s.delay[1], 7994);
    EXPECT_FALSE(eb.no_effects);
    EXPECT_FALSE(eb.no_echo);

    struct Expect {
        float pan;
        bool surround, echo;
    };
    const Expect expect[4] = {
        {-0.2f, false, true}, {0.2f, false, true}, {0.0f, true, false}, {0.0f, false, false}};
    for (int i = 0; i < 4; ++i) {
        // chans[0] to chans[3] are the dry and echo side channels, so machine channel i is chans[i
        // + 4].
        const Effects_Buffer::chan_config_t &c = eb.chans[i + 4].cfg;
        EXPECT_FLOAT_EQ(c.pan, expect[i].pan) << i;
        EXPECT_EQ(c.surround, expect[i].surround) << i;
        EXPECT_EQ(c.echo, expect[i].echo) << i;
    }
    // The wave channel's surround is a negated left volume in a buffer of its own.
    EXPECT_LT(static_cast<Effects_Buffer::buf_t *>(eb.channel(2).center)->vol[0], 0);

    // With echo 0, no_echo turns on while no_effects stays off, because the channels keep their
    // pans.
    eb.config_.echo = 0.0f;
    eb.apply_config();
    EXPECT_TRUE(eb.no_echo);
    EXPECT_FALSE(eb.no_effects);
    EXPECT_FLOAT_EQ(eb.Effects_Buffer::config_.side_chans[1].pan, 1.0f);
    // chans[0], the left dry side, comes out as {4096, 0}: full volume on the left only.
    EXPECT_EQ(eb.chans[0].vol[0], 4096);
    EXPECT_EQ(eb.chans[0].vol[1], 0);
}

TEST(EffectsBuffer, ShortDelaysRiseToTwoBlocksAndEchoOnClearsTheRing) {
    // Eight buffers; the 18432 sets the echo ring that bounds the delays checked below.
    Effects_Buffer eb(8, 18432);
    ASSERT_EQ(eb.set_sample_rate(32768, 250), nullptr);
    eb.clock_rate(kClocks);
    ASSERT_EQ(eb.set_channel_count(2), nullptr);
    eb.config_.enabled = true;
    eb.config_.feedback = 0.0f;
    // 50 is below min_delay() of 78, so the stored delay is raised to the two-block minimum of
    // 5120.
    eb.config_.delay[0] = 50;
    eb.apply_config();
    EXPECT_EQ(eb.s.delay[0], 5120);
    eb.echo[100] = 12345; // stale material from a state without echo
    // Giving channel 4 echo and raising feedback above 0 switches the echo path on. Switching it
    // on clears the ring, so the stale 12345 is gone.
    eb.chans[4].cfg.echo = true;
    eb.config_.feedback = 0.3f;
    eb.apply_config();
    EXPECT_FALSE(eb.no_echo);
    EXPECT_EQ(eb.echo[100], 0);
    // The shortest delay is those two blocks; the longest leaves one block of the ring free.
    EXPECT_EQ(eb.min_delay(), 78);
    EXPECT_EQ(eb.max_delay(), 203);
    EXPECT_EQ(Effects_Buffer(8, 18432).min_delay(), 0) << "no rate yet";
}

TEST(EffectsBuffer, ChannelsBeyondTheBufferLimitShareTheClosestBuffer) {
    Effects_Buffer eb(4, 18432);
    ASSERT_EQ(eb.set_sample_rate(32768, 250), nullptr);
    eb.clock_rate(kClocks);
    // Three machine channels occupy chans[4..6]. With zero feedback, the four distinct dry volume
    // pairs take the four buffers in channel order.
    ASSERT_EQ(eb.set_channel_count(3), nullptr);
    eb.config_.enabled = true;
    eb.config_.feedback = 0.0f;
    eb.config_.side_chans[0] = {1.0f, -1.0f};      // {4096, 0}
    eb.config_.side_chans[1] = {1.0f, 1.0f};       // {0, 4096}
    eb.chans[4].cfg = {1.0f, 0.0f, false, false};  // {4096, 4096}
    // The volumes are 4096 x vol x (1 - pan) on the left and 4096 x vol x (1 + pan) on the right,
    // so pan -0.5 gives 6144 and 2048, and pan 1 gives 0 and 8192.
    eb.chans[5].cfg = {1.0f, -0.5f, false, false}; // {6144, 2048}
    eb.chans[6].cfg = {1.0f, 1.0f, false, false};  // {0, 8192}: no buffer left
    eb.apply_config();
    // The two dry sides take the first two buffers, ahead of the machine channels.
    EXPECT_EQ(eb.chans[0].channel.center, &eb.bufs[0]);
    EXPECT_EQ(eb.chans[1].channel.center, &eb.bufs[1]);
    EXPECT_EQ(eb.chans[4].channel.center, &eb.bufs[2]);
    EXPECT_EQ(eb.chans[5].channel.center, &eb.bufs[3]);
    // {0, 8192} is 8192 away from both {0, 4096} and {4096, 4096}: the higher index wins the tie.
    EXPECT_EQ(eb.chans[6].channel.center, &eb.bufs[2]);
    // Without feedback the echo sides share the dry sides' buffers.
    EXPECT_EQ(eb.chans[2].channel.center, &eb.bufs[0]);
    EXPECT_EQ(eb.chans[3].channel.center, &eb.bufs[1]);
}

TEST(EffectsBuffer, EchoRepeatsAPulseAfterItsDelay) {
    Simple_Effects_Buffer eb;
    gameBoySetUp(eb);
    // Echo 0.5 on an enabled buffer. Machine channel 0 is one of the two tone channels that carry
    // echo.
    eb.config_ = {true, 0.5f, 0.2f, false};
    eb.apply_config();
    ASSERT_FALSE(eb.no_echo);

    Blip_Synth<12> synth;
    synth.volume_unit(0.01);
    Blip_Buffer *b = eb.channel(0).center; // a channel with echo
    b->set_modified();
    synth.offset(0, 20, b);
    synth.offset(20000, -20, b); // a pulse of about 39 samples
    std::vector<int16_t> left;
    // Twelve frames of about 548 pairs give about 6580 left samples, well past the 3932 of the
    // delay.
    for (int f = 0; f < 12; ++f) {
        if (f) b->set_modified();
        eb.end_frame(kFrame);
        std::vector<int16_t> out(2048);
        out.resize(size_t(eb.read_samples(out.data(), 2048)));
        for (size_t i = 0; i < out.size(); i += 2)
            left.push_back(out[i]);
    }
    auto peak = [&](size_t from, size_t to) {
        int p = 0;
        for (size_t i = from; i < to && i < left.size(); ++i)
            p = std::max(p, std::abs(int(left[i])));
        return p;
    };
    // The pulse itself lies within the first 100 samples.
    const int direct = peak(0, 100);
    ASSERT_GT(direct, 3000);
    // 120 ms at 32768 Hz is 3932 pairs; nothing comes back before it, and a damped copy after it.
    EXPECT_LT(peak(400, 3900), direct / 50);
    // The window 3900 to 4100 brackets the 3932-sample delay.
    const int echo = peak(3900, 4100);
    EXPECT_GT(echo, direct / 10);
    EXPECT_LT(echo, direct);
}

TEST(TrackedBuffer, RemovingEverythingMovesDataOnlyWhenNonSilent) {
    for (const bool written : {false, true}) {
        Tracked_Blip_Buffer b;
        ASSERT_EQ(b.set_sample_rate(32768, 250), nullptr);
        b.clock_rate(kClocks);
        if (written) b.set_modified();
        b.end_frame(512 * 10 + 100); // 10 samples and a fraction
        b.buffer_[10] = 77;
        // If the buffer was written, remove_all_samples shifts the 10 whole samples out, so the
        // marker moves from index 10 to 0. If it was not, the data stays in place and only the
        // counters change.
        b.remove_all_samples();
        EXPECT_EQ(b.samples_avail(), 0) << written;
        // Only the 100 clocks past the last whole sample remain, held in offset_ scaled by 2048.
        EXPECT_EQ(b.offset_, 100u * 2048) << written;
        EXPECT_EQ(b.buffer_[written ? 0 : 10], 77) << written;
        // When written, the count is 10 + extra minus the 10 removed, which leaves extra. When
        // unwritten, it stays 0.
        EXPECT_EQ(b.last_non_silence, written ? blip_buffer_extra_ : 0);
    }
    Tracked_Blip_Buffer b;
    ASSERT_EQ(b.set_sample_rate(32768, 250), nullptr);
    b.clock_rate(kClocks);
    b.set_modified();
    b.end_frame(512 * 30);
    int16_t out[20];
    ASSERT_EQ(b.read_samples(out, 20), 20);
    // The count is the 30 samples plus the overhang, less the 20 read.
    EXPECT_EQ(b.last_non_silence, 30 + blip_buffer_extra_ - 20);
}

TEST(MonoBuffer, EveryChannelIsOneBufferReadOnce) {
    Blip_Synth<12> synth;
    synth.volume_unit(0.01);
    Mono_Buffer mono;
    setUp(mono);
    EXPECT_EQ(mono.sample_rate_, 32768);
    EXPECT_EQ(mono.length_, 250);
    // Any channel index yields one shared buffer for all three outputs.
    const channel_t ch = mono.channel(3);
    EXPECT_TRUE(ch.center == &mono.buf && ch.left == &mono.buf && ch.right == &mono.buf);
    Blip_Buffer plain;
    ASSERT_EQ(plain.set_sample_rate(32768, 250), nullptr);
    plain.clock_rate(kClocks);
    plain.bass_freq(16);
    square(synth, ch.center, 4096, 15);
    // A plain Blip_Buffer, set up and fed identically, serves as the reference.
    square(synth, &plain, 4096, 15);
    mono.end_frame(kFrame);
    plain.end_frame(kFrame);
    // Mono counts samples, not pairs: 548 per frame, half the stereo 1096.
    EXPECT_EQ(mono.samples_avail(), 548);
    std::vector<int16_t> a(600), b(600);
    ASSERT_EQ(mono.read_samples(a.data(), 600), 548);
    ASSERT_EQ(plain.read_samples(b.data(), 600), 548);
    EXPECT_EQ(a, b);

    // Silent_Buffer records the rate but never holds samples or channel buffers.
    Silent_Buffer silent;
    EXPECT_EQ(silent.set_sample_rate(32768, 250), nullptr);
    EXPECT_EQ(silent.sample_rate_, 32768);
    silent.end_frame(kFrame);
    EXPECT_EQ(silent.samples_avail(), 0);
    EXPECT_EQ(silent.read_samples(a.data(), 600), 0);
    EXPECT_EQ(silent.channel(0).center, nullptr);
}

} // namespace
