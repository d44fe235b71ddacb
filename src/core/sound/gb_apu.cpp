// The Game Boy sound chip: register reads and writes, power, routing, volume, sequencer and snapshots.
#include "core/sound/gb_apu.h"
#include <cstring>

namespace {
constexpr unsigned kNr50 = 0xFF24, kNr51 = 0xFF25, kNr52 = 0xFF26, kWaveRam = 0xFF30;
constexpr int kPowerMask = 0x80;

// Bits that always read as 1, by register index 0x00-0x1F.
constexpr uint8_t kReadMasks[0x20] = {0x80, 0x3F, 0x00, 0xFF, 0xBF, 0xFF, 0x3F, 0x00, 0xFF, 0xBF, 0x7F,
                                      0xFF, 0x9F, 0xFF, 0xBF, 0xFF, 0xFF, 0x00, 0x00, 0xBF, 0x00, 0x00,
                                      0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Wave RAM after power-up: the DMG's measured pattern, and the later models' alternating bytes.
constexpr uint8_t kInitialWave[2][16] = {
    {0x84, 0x40, 0x43, 0xAA, 0x2D, 0x78, 0x92, 0x3C, 0x60, 0x59, 0x59, 0xB0, 0x34, 0xB8, 0x2E, 0xDA},
    {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF},
};

// Bounds for times restored from a snapshot: enough for a never-triggered square's countdown, small
// enough that adding a frame cannot overflow and no run loop can spin on a huge negative value.
constexpr int32_t kMaxRestoredTime = 0x40000000;
int32_t clampTime(int32_t v) {
    return v < 0 ? 0 : v > kMaxRestoredTime ? kMaxRestoredTime : v;
}
// Counters the chip decrements: their largest legal value, and never below 0.
int32_t clampCount(int32_t v, int32_t max) {
    return v < 0 ? 0 : v > max ? max : v;
}
} // namespace

Gb_Apu::Gb_Apu() {
    oscs[0] = &square1;
    oscs[1] = &square2;
    oscs[2] = &wave;
    oscs[3] = &noise;
    for (int i = 0; i < osc_count; ++i) {
        Gb_Osc &o = *oscs[i];
        o.regs = &regs[i * 5];
        o.good_synth = &good_synth;
        o.med_synth = &med_synth;
        o.fast_synth = &fast_synth;
        o.hi_synth = &hi_synth;
    }
    wave.wave_ram = &regs[kWaveRam - start_addr];
    set_output(nullptr, nullptr, nullptr);
    reset(mode_cgb, false);
}

void Gb_Apu::set_output(Blip_Buffer *center, Blip_Buffer *left, Blip_Buffer *right, int osc) {
    if (!center || !left || !right) left = right = center;
    const int first = osc < osc_count ? osc : 0;
    const int last = osc < osc_count ? osc : osc_count - 1;
    for (int i = first; i <= last; ++i) {
        Gb_Osc &o = *oscs[i];
        o.outputs[1] = right;
        o.outputs[2] = left;
        o.outputs[3] = center;
        o.output = o.outputs[calc_output(i)];
    }
}

void Gb_Apu::synth_volume(int level) {
    const double v = volume_ * 0.00125 * level;
    good_synth.volume_unit(v);
    med_synth.volume_unit(v);
    fast_synth.volume_unit(v);
    // The 7-bit noise is heard louder than its level suggests.
    hi_synth.volume_unit(v * 1.53);
}

void Gb_Apu::apply_volume() {
    // Both sides share one synthesizer volume: the louder of the two master levels.
    const int left = (regs[kNr50 - start_addr] >> 4) & 7;
    const int right = regs[kNr50 - start_addr] & 7;
    synth_volume((left > right ? left : right) + 1);
}

void Gb_Apu::set_tempo(double t) {
    // A zero or negative tempo would stop the sequencer loop from advancing; keep the period in range.
    constexpr double kLongest = 1 << 28;
    double period = 8192.0 / t;
    if (!(period >= 1.0)) period = 1.0;
    if (period > kLongest) period = kLongest;
    frame_period = int32_t(period);
}

void Gb_Apu::reduce_clicks(bool on) {
    reduce_clicks_ = on;
    // A switched-off DAC outputs its bias level, so turning it on or off makes no click.
    const int32_t dac_off_amp = (on && square1.mode != mode_agb) ? -Gb_Osc::dac_bias : 0;
    for (Gb_Osc *o : oscs)
        o->dac_off_amp = dac_off_amp;
    // The GBA's wave DAC sounds like volume 0 when switched off.
    if (square1.mode == mode_agb) wave.dac_off_amp = -Gb_Osc::dac_bias;
}

void Gb_Apu::reset_regs() {
    std::memset(regs, 0, 0x20);
    square1.reset();
    square2.reset();
    wave.reset();
    noise.reset();
    apply_volume();
}

void Gb_Apu::reset_lengths() {
    square1.length_ctr = 64;
    square2.length_ctr = 64;
    wave.length_ctr = 256;
    noise.length_ctr = 64;
}

void Gb_Apu::reset(mode_t mode, bool agb_wave) {
    if (agb_wave) mode = mode_agb;
    wave.agb_mask = agb_wave ? 0xFF : 0;
    for (Gb_Osc *o : oscs)
        o->mode = mode;
    reduce_clicks(reduce_clicks_);
    frame_time = 0;
    last_time = 0;
    frame_phase = 0;
    reset_regs();
    reset_lengths();
    // Power is off and NR30 is 0 here, so the pattern lands in the bank the CPU reaches.
    for (unsigned i = 0; i < 16; ++i)
        write_register(0, kWaveRam + i, kInitialWave[mode != mode_dmg][i]);
}

void Gb_Apu::silence_osc(Gb_Osc &o) {
    const int32_t delta = -o.last_amp;
    if (delta) {
        o.last_amp = 0;
        if (o.output) {
            o.output->set_modified();
            med_synth.offset(last_time, delta, o.output);
        }
    }
}

void Gb_Apu::apply_stereo() {
    for (int i = osc_count; i--;) {
        Gb_Osc &o = *oscs[i];
        Blip_Buffer *out = o.outputs[calc_output(i)];
        if (o.output != out) {
            // Leave no DC level behind in the buffer the channel stops using.
            silence_osc(o);
            o.output = out;
        }
    }
}

void Gb_Apu::write_osc(int reg, int old, int data) {
    const int index = reg / 5;
    reg -= index * 5;
    switch (index) {
    case 0:
        // Leaving negate mode after a negating calculation disables the channel.
        if (reg == 0 && square1.sweep_enabled && square1.sweep_neg && !(data & 8)) square1.enabled = false;
        if (square1.write_register(frame_phase, reg, old, data)) {
            square1.sweep_freq = square1.frequency();
            square1.sweep_neg = false;
            square1.reload_sweep_timer();
            square1.sweep_enabled = (regs[0] & 0x77) != 0;
            if (regs[0] & 7) square1.calc_sweep(false);
        }
        break;
    case 1: square2.write_register(frame_phase, reg, old, data); break;
    case 2: wave.write_register(frame_phase, reg, old, data); break;
    case 3:
        if (noise.write_register(frame_phase, reg, old, data)) {
            noise.phase = 0x7FFF;
            noise.delay += 8 * gb_clk_mul;
        }
        break;
    }
}

void Gb_Apu::write_register(int32_t time, unsigned addr, int data) {
    if (addr < start_addr || addr > end_addr) return;
    const int reg = int(addr - start_addr);
    if (addr < kNr52 && !(regs[kNr52 - start_addr] & kPowerMask)) {
        // Powered off: only the DMG still takes the length registers (without the duty bits).
        if (square1.mode != mode_dmg) return;
        if (addr != 0xFF11 && addr != 0xFF16 && addr != 0xFF1B && addr != 0xFF20) return;
        if (reg < 10) data &= 0x3F;
    }
    run_until(time);

    if (addr >= kWaveRam) {
        const int index = wave.access(addr);
        if (index >= 0) regs[kWaveRam - start_addr + wave_bank() + index] = uint8_t(data);
        return;
    }

    const int old = regs[reg];
    regs[reg] = uint8_t(data);
    if (addr < kNr50) {
        write_osc(reg, old, data);
    } else if (addr == kNr50) {
        if (data != old) {
            for (Gb_Osc *o : oscs)
                silence_osc(*o);
            apply_volume();
        }
    } else if (addr == kNr51) {
        apply_stereo();
    } else if (addr == kNr52 && ((data ^ old) & kPowerMask)) {
        frame_phase = 0;
        for (Gb_Osc *o : oscs)
            silence_osc(*o);
        reset_regs();
        if (square1.mode != mode_dmg) reset_lengths();
        regs[reg] = uint8_t(data);
    }
}

int Gb_Apu::read_register(int32_t time, unsigned addr) {
    run_until(time);
    if (addr < start_addr || addr > end_addr) return 0;
    const int reg = int(addr - start_addr);
    if (addr >= kWaveRam) {
        const int index = wave.access(addr);
        return index < 0 ? 0xFF : regs[kWaveRam - start_addr + wave_bank() + index];
    }
    int mask = kReadMasks[reg];
    if (wave.agb_mask && (reg == 0x0A || reg == 0x0C)) mask = 0x1F;
    int data = regs[reg] | mask;
    if (addr == kNr52) {
        data &= 0xF0;
        for (int i = 0; i < osc_count; ++i)
            if (oscs[i]->enabled) data |= 1 << i;
    }
    return data;
}

void Gb_Apu::clock_sequencer() {
    // Eight steps at 512 Hz: length on even steps, sweep on 2 and 6, envelopes on 7.
    switch (frame_phase++) {
    case 2:
    case 6: square1.clock_sweep(); [[fallthrough]];
    case 0:
    case 4:
        square1.clock_length();
        square2.clock_length();
        wave.clock_length();
        noise.clock_length();
        break;
    case 7:
        frame_phase = 0;
        square1.clock_envelope();
        square2.clock_envelope();
        noise.clock_envelope();
        break;
    }
}

void Gb_Apu::run_until_(int32_t end_time) {
    for (;;) {
        const int32_t time = frame_time < end_time ? frame_time : end_time;
        square1.run(last_time, time);
        square2.run(last_time, time);
        wave.run(last_time, time);
        noise.run(last_time, time);
        last_time = time;
        if (frame_time >= end_time) break;
        frame_time += frame_period * gb_clk_mul;
        clock_sequencer();
    }
}

void Gb_Apu::end_frame(int32_t end_time) {
    run_until(end_time);
    frame_time -= end_time;
    last_time -= end_time;
}

void Gb_Apu::align_frame_sequencer(int32_t time, int32_t to_next, int step) {
    run_until(time);
    frame_time = time + to_next;
    frame_phase = step & 7;
}

void Gb_Apu::divider_reset(int32_t time, bool clock_step) {
    run_until(time);
    if (clock_step) clock_sequencer();
    frame_time = time + frame_period * gb_clk_mul;
}

void Gb_Apu::save_state(gb_apu_state_t *out) const {
    out->format = state_format;
    out->version = 0;
    std::memcpy(out->regs, regs, sizeof regs);
    out->frame_time = frame_time;
    out->frame_phase = frame_phase;
    out->sweep_freq = square1.sweep_freq;
    out->sweep_delay = square1.sweep_delay;
    out->sweep_enabled = square1.sweep_enabled;
    out->sweep_neg = square1.sweep_neg;
    out->noise_divider = noise.divider;
    out->wave_buf = wave.sample_buf;
    for (int i = 0; i < osc_count; ++i) {
        out->delay[i] = oscs[i]->delay;
        out->length_ctr[i] = oscs[i]->length_ctr;
        out->phase[i] = int32_t(oscs[i]->phase);
        out->enabled[i] = oscs[i]->enabled;
    }
    const Gb_Env *envs[3] = {&square1, &square2, &noise};
    for (int i = 0; i < 3; ++i) {
        out->env_delay[i] = envs[i]->env_delay;
        out->env_volume[i] = envs[i]->volume;
        out->env_enabled[i] = envs[i]->env_enabled;
    }
}

const char *Gb_Apu::load_state(const gb_apu_state_t &in) {
    if (in.format != state_format) return "Unsupported sound save state format";
    // Snapshots come from outside: every value that drives a loop or an index is brought into range.
    std::memcpy(regs, in.regs, sizeof regs);
    frame_time = clampTime(in.frame_time);
    frame_phase = in.frame_phase & 7;
    square1.sweep_freq = in.sweep_freq & 0x7FF;
    square1.sweep_delay = clampCount(in.sweep_delay, 8);
    square1.sweep_enabled = in.sweep_enabled != 0;
    square1.sweep_neg = in.sweep_neg != 0;
    noise.divider = in.noise_divider & 0x1FFFF;
    wave.sample_buf = in.wave_buf & 0xFF;
    for (int i = 0; i < osc_count; ++i) {
        Gb_Osc &o = *oscs[i];
        o.delay = clampTime(in.delay[i]);
        o.length_ctr = clampCount(in.length_ctr[i], 256);
        o.phase = uint32_t(in.phase[i]);
        o.enabled = in.enabled[i] != 0;
    }
    Gb_Env *envs[3] = {&square1, &square2, &noise};
    for (int i = 0; i < 3; ++i) {
        envs[i]->env_delay = clampCount(in.env_delay[i], 9);
        envs[i]->volume = in.env_volume[i] & 0x0F;
        envs[i]->env_enabled = in.env_enabled[i] != 0;
    }
    // Rebuild each generator's level without an audible step: render nothing at volume 0.
    apply_stereo();
    synth_volume(0);
    run_until_(last_time);
    apply_volume();
    return nullptr;
}
