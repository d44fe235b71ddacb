// The Game Boy sound chip through its registers: read masks and status, power, wave banks, length,
// sweep and envelope quirks, output levels, the noise register, routing and snapshots.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/sound/gb_apu.h"
#include "core/sound/multi_buffer.h"

namespace {

constexpr int32_t kFrame = 280896;

struct Chip {
    Gb_Apu apu;
    Stereo_Buffer out;
    explicit Chip(Gb_Apu::mode_t mode = Gb_Apu::mode_cgb, bool agbWave = false) {
        out.set_sample_rate(32768, 250);
        out.clock_rate(16777216);
        out.bass_freq(0);
        apu.reset(mode, agbWave);
        apu.set_output(out.channel(0).center, out.channel(0).left, out.channel(0).right);
    }
    void w(unsigned addr, int data, int32_t t = 0) { apu.write_register(t, addr, data); }
    int r(unsigned addr, int32_t t = 0) { return apu.read_register(t, addr); }
    void powerOn() {
        w(0xFF26, 0x80);
        w(0xFF24, 0x77);
        w(0xFF25, 0xFF);
    }
    std::vector<int16_t> frame() {
        apu.end_frame(kFrame);
        out.end_frame(kFrame);
        std::vector<int16_t> s(2048);
        s.resize(size_t(out.read_samples(s.data(), 2048)));
        return s;
    }
};

TEST(GbApu, ReadMasksAndChannelStatus) {
    Chip c;
    c.powerOn();
    const uint8_t masks[0x17] = {0x80, 0x3F, 0x00, 0xFF, 0xBF, 0xFF, 0x3F, 0x00, 0xFF, 0xBF, 0x7F,
                                 0xFF, 0x9F, 0xFF, 0xBF, 0xFF, 0xFF, 0x00, 0x00, 0xBF, 0x00, 0x00};
    for (unsigned i = 0; i < 0x14; ++i)
        EXPECT_EQ(c.r(0xFF10 + i), masks[i]) << std::hex << 0xFF10 + i;
    for (unsigned a = 0xFF27; a < 0xFF30; ++a)
        EXPECT_EQ(c.r(a), 0xFF) << std::hex << a;
    EXPECT_EQ(c.r(0xFF24), 0x77);
    EXPECT_EQ(c.r(0xFF26), 0xF0);
    EXPECT_EQ(c.r(0xFF0F), 0);
    EXPECT_EQ(c.r(0xFF40), 0);
    // Channels 1 and 3 triggered with their DACs on.
    c.w(0xFF12, 0xF0);
    c.w(0xFF14, 0x87);
    c.w(0xFF1A, 0x80);
    c.w(0xFF1E, 0x87);
    EXPECT_EQ(c.r(0xFF26), 0xF5);
    // The GBA's wave registers show their unused bits as 1.
    Chip agb(Gb_Apu::mode_agb, true);
    agb.powerOn();
    agb.w(0xFF1A, 0x40);
    agb.w(0xFF1C, 0x20);
    EXPECT_EQ(agb.r(0xFF1A), 0x5F);
    EXPECT_EQ(agb.r(0xFF1C), 0x3F);
}

TEST(GbApu, PowerOffWritesAndLengthsByMode) {
    Chip cgb(Gb_Apu::mode_cgb);
    cgb.w(0xFF11, 0xFF);
    cgb.w(0xFF12, 0xF0);
    EXPECT_EQ(cgb.apu.regs[1], 0);
    EXPECT_EQ(cgb.apu.regs[2], 0);

    Chip dmg(Gb_Apu::mode_dmg);
    dmg.w(0xFF11, 0xFF);
    dmg.w(0xFF12, 0xF0);
    dmg.w(0xFF20, 0x3E);
    EXPECT_EQ(dmg.apu.regs[1], 0x3F);
    EXPECT_EQ(dmg.apu.regs[2], 0);
    EXPECT_EQ(dmg.apu.noise.length_ctr, 2);

    // A power cycle reloads the length counters everywhere but on the DMG.
    for (Gb_Apu::mode_t mode : {Gb_Apu::mode_cgb, Gb_Apu::mode_dmg}) {
        Chip c(mode);
        c.powerOn();
        c.w(0xFF11, 10);
        c.w(0xFF16, 20);
        c.w(0xFF1B, 30);
        c.w(0xFF20, 40);
        c.w(0xFF26, 0x00);
        c.w(0xFF26, 0x80);
        const int32_t cgbLens[4] = {64, 64, 256, 64}, dmgLens[4] = {54, 44, 226, 24};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.apu.oscs[i]->length_ctr, (mode == Gb_Apu::mode_dmg ? dmgLens : cgbLens)[i])
                << mode << i;
    }
}

TEST(GbApu, GbaWaveBanksAndDmgWaveAccess) {
    Chip c(Gb_Apu::mode_agb, true);
    EXPECT_EQ(c.apu.regs[0x31], 0xFF); // the power-up pattern went to bank 1
    c.powerOn();
    c.w(0xFF30, 0x12);
    EXPECT_EQ(c.apu.regs[0x30], 0x12);
    EXPECT_EQ(c.r(0xFF30), 0x12);
    c.w(0xFF1A, 0x40);
    c.w(0xFF30, 0x34);
    EXPECT_EQ(c.apu.regs[0x20], 0x34);
    EXPECT_EQ(c.r(0xFF30), 0x34);

    // DMG: while the wave channel plays, the CPU reaches wave RAM only right at a sample fetch.
    Chip d(Gb_Apu::mode_dmg);
    d.powerOn();
    d.w(0xFF1A, 0x80);
    d.w(0xFF1D, 0x00);
    d.w(0xFF1E, 0x87); // period (2048 - 0x700) * 8 = 2048 clocks
    EXPECT_EQ(d.r(0xFF30, 100), 0xFF);
    EXPECT_NE(d.r(0xFF30, 24 + 2048), 0xFF); // at the first fetch
}

TEST(GbApu, DmgRetriggerJustBeforeAFetchCorruptsWaveRam) {
    Chip d(Gb_Apu::mode_dmg);
    d.powerOn();
    for (unsigned i = 0; i < 16; ++i)
        d.w(0xFF30 + i, int(0x10 * i + i));
    d.w(0xFF1A, 0x80);
    d.w(0xFF1D, 0x00);
    d.w(0xFF1E, 0x87);
    // After 5 samples (phase 4 played) the block of bytes 4-7... land at the start of wave RAM, when the
    // retrigger comes 8-15 clocks before the next fetch.
    const int32_t t = 24 + 2048 * 9 - 10;
    d.w(0xFF1E, 0x87, t);
    EXPECT_EQ(d.apu.regs[0x20], 0x44);
    EXPECT_EQ(d.apu.regs[0x23], 0x77);
}

TEST(GbApu, LengthCounterQuirksOnOddSequencerSteps) {
    struct Case {
        unsigned nrx1, nrx4;
        int lengthLoad;
        bool triggerFirst;
        int32_t expect;
        bool enabled;
    };
    // Enabling length in an odd step takes a count at once; a trigger on a zero counter loads max - 1.
    for (int ch : {0, 2}) {
        const unsigned base = 0xFF10 + 5 * unsigned(ch);
        Chip c;
        c.powerOn();
        c.w(base + (ch == 2 ? 0 : 2), ch == 2 ? 0x80 : 0xF0);
        c.w(base + 1, ch == 2 ? 255 : 63); // counter 1
        c.w(base + 4, 0x80);
        c.apu.align_frame_sequencer(0, 32768, 1);
        c.w(base + 4, 0x40);
        EXPECT_EQ(c.apu.oscs[ch]->length_ctr, 0) << ch;
        EXPECT_FALSE(c.apu.oscs[ch]->enabled) << ch;
        c.w(base + 4, 0xC0);
        EXPECT_EQ(c.apu.oscs[ch]->length_ctr, ch == 2 ? 255 : 63) << ch;
        EXPECT_TRUE(c.apu.oscs[ch]->enabled) << ch;
    }
}

TEST(GbApu, SweepAndEnvelopeEdgeCases) {
    Chip c;
    c.powerOn();
    c.w(0xFF10, 0x19); // period 1, negate, shift 1
    c.w(0xFF12, 0xF0);
    c.w(0xFF13, 0x00);
    c.w(0xFF14, 0x84);
    EXPECT_TRUE(c.apu.square1.sweep_neg);
    c.w(0xFF10, 0x11);
    EXPECT_FALSE(c.apu.square1.enabled);

    // Envelope period 0 at trigger counts as 8; at 15 an increasing envelope stops.
    Chip e;
    e.powerOn();
    e.w(0xFF17, 0xF8);
    e.w(0xFF19, 0x80);
    EXPECT_EQ(e.apu.square2.env_delay, 8);
    e.w(0xFF17, 0xF9);
    e.w(0xFF19, 0x80);
    ASSERT_EQ(e.apu.square2.volume, 15);
    e.apu.end_frame(32768 * 8);
    EXPECT_EQ(e.apu.square2.volume, 15);
    EXPECT_FALSE(e.apu.square2.env_enabled);
}

// Mean and extremes of the centre output of one frame.
struct Level {
    int lo = 32767, hi = -32768;
};
Level levels(const std::vector<int16_t> &s, size_t from = 200) {
    Level l;
    for (size_t i = from; i < s.size(); i += 2) {
        l.lo = std::min<int>(l.lo, s[i]);
        l.hi = std::max<int>(l.hi, s[i]);
    }
    return l;
}

TEST(GbApu, SquareLevelsPeriodAndDuty) {
    // f = 0x700: 131072 / (2048 - 0x700) = 512 Hz, 64 samples at 32768 Hz.
    Chip c;
    c.powerOn();
    c.w(0xFF16, 0x80);
    c.w(0xFF17, 0xF0);
    c.w(0xFF18, 0x00);
    c.w(0xFF19, 0x87);
    const std::vector<int16_t> s = c.frame();
    std::vector<size_t> rises;
    const int mid = (levels(s).lo + levels(s).hi) / 2;
    for (size_t i = 202; i < s.size(); i += 2)
        if (s[i - 2] < mid && s[i] >= mid) rises.push_back(i / 2);
    ASSERT_GE(rises.size(), 6u);
    for (size_t i = 1; i < rises.size(); ++i)
        EXPECT_EQ(rises[i] - rises[i - 1], 64u);

    // Inaudible f = 2047 right after a trigger: a constant (vol x duty) >> 3 above the bias.
    for (auto [mode, duty, high] :
         {std::tuple{Gb_Apu::mode_cgb, 2, 15 * 4 / 8}, {Gb_Apu::mode_agb, 0, 15 * 7 / 8 - 7}}) {
        Chip q(mode);
        q.powerOn();
        q.w(0xFF16, duty << 6);
        q.w(0xFF17, 0xF0);
        q.w(0xFF18, 0xFF);
        q.w(0xFF19, 0x87);
        q.apu.end_frame(100);
        EXPECT_EQ(q.apu.square2.last_amp, mode == Gb_Apu::mode_agb ? high : high - 7) << mode;
    }
    // The GBA's duty code 0 is high 7/8 of the time.
    Chip a(Gb_Apu::mode_agb);
    a.powerOn();
    a.w(0xFF16, 0x00);
    a.w(0xFF17, 0xF0);
    a.w(0xFF18, 0x00);
    a.w(0xFF19, 0x87);
    const std::vector<int16_t> as = a.frame();
    const Level l = levels(as);
    size_t highCount = 0, total = 0;
    for (size_t i = 200; i < as.size(); i += 2, ++total)
        highCount += as[i] > (l.lo + l.hi) / 2;
    EXPECT_NEAR(double(highCount) / double(total), 7.0 / 8.0, 0.03);
}

TEST(GbApu, NoiseShiftRegister) {
    for (auto [seven, start] : {std::pair{false, 0x7FFF ^ 0x1234u},
                                {true, 0x7FFF ^ 0x1234u},
                                {false, 0x80005555u},
                                {true, 0x80005555u}}) {
        for (uint32_t n : {1u, 126u, 127u, 32767u, 40000u, 100000u}) {
            uint32_t single = start;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t changed = (single ^ (single >> 1)) & 1;
                const uint32_t mask = seven ? 0x4040u : 0x4000u;
                single >>= 1;
                single = changed ? single | mask : single & ~mask;
            }
            EXPECT_EQ(gb_noise_lfsr(start, n, seven), single)
                << seven << " " << std::hex << start << " " << n;
        }
    }
    // Clock shifts 14 and 15 stop the register.
    for (int shift : {14, 15}) {
        Chip c;
        c.powerOn();
        c.w(0xFF21, 0xF0);
        c.w(0xFF22, shift << 4);
        c.w(0xFF23, 0x80);
        c.frame();
        EXPECT_EQ(c.apu.noise.phase, 0x7FFFu) << shift;
    }
}

TEST(GbApu, RoutingAndMasterVolumeChangesSilenceOnce) {
    Chip c;
    c.powerOn();
    c.w(0xFF17, 0xF0);
    c.w(0xFF18, 0xFF);
    c.w(0xFF19, 0x87); // a constant level
    c.apu.end_frame(1000);
    ASSERT_NE(c.apu.square2.last_amp, 0);
    c.w(0xFF25, 0x20); // channel 2 to the left only
    EXPECT_EQ(c.apu.square2.output, c.out.channel(0).left);
    c.out.end_frame(1000);
    int16_t s[2048];
    c.out.read_samples(s, 2048);
    c.apu.end_frame(kFrame);
    c.out.end_frame(kFrame);
    c.out.read_samples(s, 2048);
    EXPECT_EQ(c.out.bufs[2].reader_accum_ >> 14, 0); // the centre returned to 0
    const int32_t before = c.apu.square2.last_amp;
    c.w(0xFF24, 0x33);
    EXPECT_EQ(c.apu.square2.last_amp, 0);
    c.apu.end_frame(10);
    EXPECT_EQ(c.apu.square2.last_amp, before);
    c.w(0xFF24, 0x33);
    EXPECT_EQ(c.apu.square2.last_amp, before);
}

TEST(GbApu, SnapshotRoundTripAndRefusal) {
    Chip a;
    a.powerOn();
    a.w(0xFF12, 0xA3);
    a.w(0xFF13, 0x40);
    a.w(0xFF14, 0x86);
    a.w(0xFF1A, 0x80);
    a.w(0xFF1E, 0x85);
    a.w(0xFF21, 0xF1);
    a.w(0xFF22, 0x2B);
    a.w(0xFF23, 0x80);
    a.frame();
    gb_apu_state_t st;
    std::memset(&st, 0xAA, sizeof st);
    a.apu.save_state(&st);

    Chip b;
    // The loaded chip rebuilds its levels silently, so start both from a cleared buffer.
    ASSERT_EQ(b.apu.load_state(st), nullptr);
    for (unsigned addr = 0xFF10; addr <= 0xFF3F; ++addr)
        EXPECT_EQ(b.r(addr), a.r(addr)) << std::hex << addr;
    a.out.clear();
    gb_apu_state_t again;
    a.apu.save_state(&again);
    Chip a2;
    a2.apu.load_state(again);
    EXPECT_EQ(b.frame(), a2.frame());

    gb_apu_state_t bad = st;
    bad.format = 0;
    const int nr12 = b.r(0xFF12);
    b.w(0xFF12, 0x55);
    EXPECT_STREQ(b.apu.load_state(bad), "Unsupported sound save state format");
    EXPECT_EQ(b.r(0xFF12), 0x55);
    (void)nr12;

    // Hostile values are brought into range instead of stalling the sequencer or the run loops.
    gb_apu_state_t hostile = st;
    hostile.frame_phase = 1000;
    hostile.frame_time = INT32_MIN;
    for (int32_t &d : hostile.delay)
        d = INT32_MIN;
    hostile.length_ctr[0] = INT32_MIN;
    hostile.env_delay[0] = INT32_MIN;
    hostile.sweep_delay = INT32_MIN;
    hostile.env_volume[1] = 1 << 30;
    ASSERT_EQ(b.apu.load_state(hostile), nullptr);
    EXPECT_EQ(b.apu.frame_phase, 1000 & 7);
    b.frame();
    EXPECT_GE(b.apu.frame_time, 0);
}

TEST(GbApu, TempoScalesTheSequencerAndTrebleKeepsTheVolume) {
    // Square 2 with two counts of length left: the second length step turns it off. Steps are 32768
    // clocks apart at tempo 1 and length counts on every second one.
    struct Case {
        double tempo;
        int32_t period;
        bool playingAt40000;
    };
    for (const Case &k : {Case{1.0, 8192, true}, Case{2.0, 4096, false}, Case{0.5, 16384, true},
                          Case{0.0, 1 << 28, true}, Case{-1.0, 1, false}}) {
        Chip c;
        c.apu.set_tempo(k.tempo);
        EXPECT_EQ(c.apu.frame_period, k.period) << k.tempo;
        c.powerOn();
        c.w(0xFF17, 0xF0);
        c.w(0xFF16, 62);
        c.w(0xFF19, 0xC0);
        EXPECT_EQ((c.r(0xFF26, 40000) & 2) != 0, k.playingAt40000) << k.tempo;
    }

    // A duller kernel changes the edges but not the level a step settles at.
    auto render = [](bool dull) {
        Chip c;
        if (dull) c.apu.treble_eq(blip_eq_t{-24.0});
        c.powerOn();
        c.w(0xFF17, 0xF0);
        c.w(0xFF18, 0x00);
        c.w(0xFF19, 0x87);
        return c.frame();
    };
    const std::vector<int16_t> sharp = render(false), dull = render(true);
    ASSERT_EQ(sharp.size(), dull.size());
    int64_t sumSharp = 0, sumDull = 0;
    int maxDiff = 0;
    for (size_t i = 0; i < sharp.size(); ++i) {
        sumSharp += sharp[i];
        sumDull += dull[i];
        maxDiff = std::max(maxDiff, std::abs(sharp[i] - dull[i]));
    }
    EXPECT_GT(maxDiff, 100);
    EXPECT_NEAR(double(sumDull), double(sumSharp), std::abs(double(sumSharp)) * 0.01 + 1000.0);
}

} // namespace
