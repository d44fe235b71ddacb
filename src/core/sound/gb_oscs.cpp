// Game Boy sound chip generators: register quirks, frame-sequencer clocks and band-limited rendering.
#include "core/sound/gb_oscs.h"

// ---- Common ----

void Gb_Osc::reset() {
    output = nullptr;
    last_amp = 0;
    delay = 0;
    phase = 0;
    enabled = false;
}

void Gb_Osc::clock_length() {
    if ((regs[4] & length_enabled) && length_ctr) {
        if (--length_ctr <= 0) enabled = false;
    }
}

bool Gb_Osc::write_trig(int frame_phase, int max_len, int old_data) {
    const int data = regs[4];
    // Enabling the length counter in the half of the sequencer period that does not clock it still
    // takes one count off at once.
    if ((frame_phase & 1) && !(old_data & length_enabled) && (data & length_enabled) && length_ctr)
        --length_ctr;
    if (data & trigger_mask) {
        enabled = true;
        if (!length_ctr) {
            length_ctr = max_len;
            if ((frame_phase & 1) && (data & length_enabled)) --length_ctr;
        }
    }
    if (!length_ctr) enabled = false;
    return data & trigger_mask;
}

// ---- Envelope ----

void Gb_Env::reset() {
    env_delay = 0;
    volume = 0;
    Gb_Osc::reset();
}

void Gb_Env::clock_envelope() {
    if (env_enabled && --env_delay <= 0) {
        reload_env_timer();
        if (regs[2] & 7) {
            const int v = volume + ((regs[2] & 8) ? 1 : -1);
            if (v >= 0 && v <= 15)
                volume = v;
            else
                env_enabled = false;
        }
    }
}

// Writing NRx2 while a channel plays changes its volume in ways games use for volume without retrigger.
void Gb_Env::zombie_volume(int old, int data) {
    int v = volume;
    if (mode == mode_agb) {
        if ((old ^ data) & 8) {
            if (!(old & 8)) v += (old & 7) ? 2 : 1;
            v = 16 - v;
        } else if ((old & 0x0F) == 8) {
            ++v;
        }
    } else {
        if (!(old & 7) && env_enabled)
            ++v;
        else if (!(old & 8))
            v += 2;
        if ((old ^ data) & 8) v = 16 - v;
    }
    volume = v & 0x0F;
}

bool Gb_Env::write_register(int frame_phase, int reg, int old, int data) {
    constexpr int max_len = 64;
    switch (reg) {
    case 1: length_ctr = max_len - (data & (max_len - 1)); break;
    case 2:
        if (!dac_enabled()) enabled = false;
        zombie_volume(old, data);
        if ((data & 7) && env_delay == 8) {
            env_delay = 1;
            clock_envelope();
        }
        break;
    case 4:
        if (write_trig(frame_phase, max_len, old)) {
            volume = regs[2] >> 4;
            reload_env_timer();
            env_enabled = true;
            if (frame_phase == 7) ++env_delay;
            if (!dac_enabled()) enabled = false;
            return true;
        }
        break;
    }
    return false;
}

// ---- Squares ----

bool Gb_Square::write_register(int frame_phase, int reg, int old, int data) {
    const bool triggered = Gb_Env::write_register(frame_phase, reg, old, data);
    if (triggered) delay = (delay & (4 * gb_clk_mul - 1)) + period();
    return triggered;
}

void Gb_Sweep_Square::calc_sweep(bool update) {
    const int shift = regs[0] & 7;
    const int32_t delta = sweep_freq >> shift;
    sweep_neg = regs[0] & 8;
    const int32_t freq = sweep_freq + (sweep_neg ? -delta : delta);
    if (freq > 0x7FF) {
        enabled = false;
    } else if (shift && update) {
        sweep_freq = freq;
        regs[3] = uint8_t(freq);
        regs[4] = uint8_t((regs[4] & ~7) | ((freq >> 8) & 7));
    }
}

void Gb_Sweep_Square::clock_sweep() {
    if (--sweep_delay <= 0) {
        reload_sweep_timer();
        if (sweep_enabled && (regs[0] & 0x70)) {
            // The hardware recomputes once more after an update, which can turn the channel off early.
            calc_sweep(true);
            calc_sweep(false);
        }
    }
}

void Gb_Square::run(int32_t time, int32_t end_time) {
    // Duty steps of 8 that are high, and where in the 8 steps the high part starts.
    static constexpr uint8_t duty_offsets[4] = {1, 1, 3, 7};
    static constexpr uint8_t duties[4] = {1, 2, 4, 6};
    const int duty_code = regs[1] >> 6;
    int duty_offset = duty_offsets[duty_code];
    int duty = duties[duty_code];
    if (mode == mode_agb) {
        // The GBA's squares come out inverted.
        duty_offset -= duty;
        duty = 8 - duty;
    }
    int ph = int((phase + uint32_t(duty_offset)) & 7);

    int vol = 0;
    if (output) {
        output->set_modified();
        int amp = rest_level(vol);
        if (dac_enabled()) {
            // Near the top of the range the tone is far above hearing: play its average level.
            if (frequency() >= 0x7FA && delay < 32 * gb_clk_mul) {
                amp += (vol * duty) >> 3;
                vol = 0;
            }
            if (ph < duty) {
                amp += vol;
                vol = -vol;
            }
        }
        update_amp(time, amp);
    }

    time += delay;
    if (time < end_time) {
        const int32_t per = period();
        if (!vol) {
            const int32_t count = (end_time - time + per - 1) / per;
            ph += count; // only the low three bits matter
            time += count * per;
        } else {
            int delta = vol;
            do {
                ph = (ph + 1) & 7;
                if (ph == 0 || ph == duty) {
                    good_synth->offset(time, delta, output);
                    delta = -delta;
                }
                time += per;
            } while (time < end_time);
            if (delta != vol) last_amp -= delta;
        }
        phase = uint32_t(ph - duty_offset) & 7;
    }
    delay = time - end_time;
}

// ---- Noise ----

namespace {
constexpr uint32_t lfsrStep(uint32_t bits, uint32_t mask) {
    const uint32_t changed = (bits ^ (bits >> 1)) & 1;
    bits >>= 1;
    return changed ? bits | mask : bits & ~mask;
}

// The 15-bit register's step is linear over GF(2), so 2^k steps at once are a 15x15 bit matrix, stored
// as the image of each single bit. Applying one costs a pass over the set bits, not 2^k steps.
struct LfsrJumps {
    uint32_t col[32][15] = {}; // col[k][j]: bit j advanced by 2^k steps
    constexpr explicit LfsrJumps(uint32_t mask) {
        for (int j = 0; j < 15; ++j) {
            const uint32_t e = 1u << j;
            // One step of a lone bit: bits 0 and 1 feed the masked bits, which the shift does not reach.
            col[0][j] = ((e >> 1) & ~mask) | ((e & 3) ? mask : 0);
        }
        for (int k = 1; k < 32; ++k)
            for (int j = 0; j < 15; ++j)
                col[k][j] = apply(k - 1, col[k - 1][j]);
    }
    constexpr uint32_t apply(int k, uint32_t bits) const {
        uint32_t out = 0;
        for (int j = 0; bits; ++j, bits >>= 1)
            if (bits & 1) out ^= col[k][j];
        return out;
    }
};
constexpr LfsrJumps kJumps15(0x4000), kJumps7(0x4040);

constexpr uint32_t stepped(uint32_t bits, uint32_t n, uint32_t mask) {
    for (uint32_t i = 0; i < n; ++i)
        bits = lfsrStep(bits, mask);
    return bits;
}
static_assert(kJumps15.apply(6, 0x7FFF) == stepped(0x7FFF, 64, 0x4000) &&
              kJumps7.apply(3, 0x1234) == stepped(0x1234, 8, 0x4040) &&
              kJumps7.apply(0, 0x0080) == stepped(0x0080, 1, 0x4040));
} // namespace

uint32_t gb_noise_lfsr(uint32_t bits, uint32_t n, bool seven_bit) {
    const uint32_t mask = seven_bit ? 0x4040 : 0x4000;
    // Bits above 14 drain within 17 steps; from then on the 15 low bits are the whole state. Every
    // non-zero 15-bit state lies on the one cycle of 32767; the 7-bit mode has a short lead-in of its
    // own before it cycles, so it is not reduced.
    if (bits >> 15) {
        const uint32_t lead = n < 17 ? n : 17;
        bits = stepped(bits, lead, mask);
        n -= lead;
    }
    if (!seven_bit) n %= 32767u;
    const LfsrJumps &jumps = seven_bit ? kJumps7 : kJumps15;
    for (int k = 0; n; ++k, n >>= 1)
        if (n & 1) bits = jumps.apply(k, bits);
    return bits;
}

void Gb_Noise::run(int32_t time, int32_t end_time) {
    const bool seven_bit = regs[3] & 8;
    int vol = 0;
    if (output) {
        output->set_modified();
        int amp = rest_level(vol);
        if (dac_enabled()) {
            if (!(phase & 1)) {
                amp += vol;
                vol = -vol;
            }
        }
        // The GBA inverts this channel's output.
        if (mode == mode_agb) {
            amp = -amp;
            vol = -vol;
        }
        const int delta = amp - last_amp;
        if (delta) {
            last_amp = amp;
            if (seven_bit)
                hi_synth->offset(time, delta, output);
            else
                fast_synth->offset(time, delta, output);
        }
    }

    // The divider runs whether or not the LFSR is clocked; it fixes when the next LFSR step falls.
    static constexpr uint8_t divisors[8] = {1, 2, 4, 6, 8, 10, 12, 14};
    const int shift = regs[3] >> 4;
    const int32_t period1 = divisors[regs[3] & 7] * gb_clk_mul;
    {
        const int32_t extra = (end_time - time) - delay;
        const int32_t per2 = 8 << shift;
        time += delay + ((divider ^ (per2 >> 1)) & (per2 - 1)) * period1;
        const int32_t count = extra < 0 ? 0 : (extra + period1 - 1) / period1;
        divider = (divider - count) & 0x1FFFF;
        delay = count * period1 - extra;
    }

    if (time < end_time && shift < 14) {
        uint32_t bits = phase;
        const int32_t per = (period1 * 8) << shift;
        if (!vol) {
            const int32_t count = (end_time - time + per - 1) / per;
            bits = gb_noise_lfsr(bits, uint32_t(count), seven_bit);
        } else {
            // The GBA updates the noise output at most once per 512 clocks.
            int32_t step = per;
            int steps = 1;
            if (mode == mode_agb && per < 512) {
                steps = 512 / per;
                step = 512;
            }
            const uint32_t mask = seven_bit ? 0x4040 : 0x4000;
            int delta = -vol;
            uint32_t prev = bits & 1;
            do {
                for (int i = 0; i < steps; ++i)
                    bits = lfsrStep(bits, mask);
                time += step;
                if ((bits & 1) != prev) {
                    delta = -delta;
                    if (seven_bit)
                        hi_synth->offset(time, delta, output);
                    else
                        fast_synth->offset(time, delta, output);
                    prev = bits & 1;
                }
            } while (time < end_time);
            if (delta == vol) last_amp += delta;
        }
        phase = bits;
    }
}

// ---- Wave ----

int Gb_Wave::access(unsigned addr) const {
    if (enabled && mode != mode_agb) {
        // While playing, the CPU reaches the byte being played; the DMG only right at its fetch.
        if (mode == mode_dmg) {
            if (delay > 1 * gb_clk_mul) return -1;
            return int(((phase & 31) + 1) >> 1) & 15;
        }
        return int(((phase & 31) + (delay == 0 ? 1 : 0)) >> 1) & 15;
    }
    return int(addr & 15);
}

void Gb_Wave::corrupt_wave() {
    const unsigned pos = ((phase + 1) & 31) >> 1;
    if (pos < 4) {
        wave_ram[0] = wave_ram[pos];
    } else {
        for (unsigned i = 0; i < 4; ++i)
            wave_ram[i] = wave_ram[(pos & ~3u) + i];
    }
}

void Gb_Wave::write_register(int frame_phase, int reg, int old, int data) {
    constexpr int max_len = 256;
    switch (reg) {
    case 0:
        if (!dac_enabled()) enabled = false;
        break;
    case 1: length_ctr = max_len - data; break;
    case 4: {
        const bool was_enabled = enabled;
        if (write_trig(frame_phase, max_len, old)) {
            if (!dac_enabled()) {
                enabled = false;
            } else if (mode == mode_dmg && was_enabled && unsigned(delay - 2 * gb_clk_mul) < 2 * gb_clk_mul) {
                // A DMG retrigger just before a sample fetch overwrites the start of wave RAM.
                corrupt_wave();
            }
            phase = 0;
            delay = period() + 6 * gb_clk_mul;
        }
        break;
    }
    }
}

void Gb_Wave::run(int32_t time, int32_t end_time) {
    // Volume codes 0-3 are 0, 100, 50 and 25 %; the GBA adds 75 % with bit 7.
    static constexpr uint8_t volumes[8] = {0, 4, 2, 1, 3, 3, 3, 3};
    const int volume_mul = volumes[(regs[2] >> 5) & (agb_mask | 3)];

    bool playing = false;
    if (output) {
        output->set_modified();
        int amp = dac_off_amp;
        if (dac_enabled()) {
            amp = 128; // the DAC's midpoint while the frequency is too high to hear
            if (frequency() < 0x7FC || delay > 15 * gb_clk_mul) {
                playing = enabled && volume_mul;
                amp = playing ? (sample_buf << ((phase & 1) << 2)) & 0xF0 : 0;
            }
            amp = (amp * volume_mul) / 64 - dac_bias;
        }
        update_amp(time, amp);
    }

    time += delay;
    if (time < end_time) {
        // GBA: bit 5 plays both banks as one 64-sample wave, bit 6 picks the bank.
        const int flags = regs[0] & agb_mask;
        const int wave_mask = (flags & 0x20) | 0x1F;
        const int swap_banks = (flags & 0x40) ? flags & 0x20 : 0;
        const uint8_t *wave = wave_ram + ((flags & 0x60) == 0x40 ? 16 : 0);
        int ph = int(((phase ^ unsigned(swap_banks)) + 1) & unsigned(wave_mask));
        const int32_t per = period();
        if (!playing) {
            const int32_t count = (end_time - time + per - 1) / per;
            ph += count;
            time += count * per;
        } else {
            int lamp = last_amp + dac_bias;
            do {
                const int nibble = (wave[ph >> 1] << ((ph & 1) << 2)) & 0xF0;
                ph = (ph + 1) & wave_mask;
                const int amp = (nibble * volume_mul) >> 6;
                if (amp != lamp) {
                    med_synth->offset(time, amp - lamp, output);
                    lamp = amp;
                }
                time += per;
            } while (time < end_time);
            last_amp = lamp - dac_bias;
        }
        ph = (ph - 1) & wave_mask;
        if (enabled) sample_buf = wave[ph >> 1];
        phase = unsigned(ph ^ swap_banks);
    }
    delay = time - end_time;
}
