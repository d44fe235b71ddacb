// Game Boy sound chip generators: two squares (one with sweep), the wave channel and the noise channel.
#pragma once
#include <cstdint>
#include "core/sound/blip_buffer.h"

// Chip clocks run at 16777216 Hz, four times the Game Boy clock: every hardware period is times 4.
constexpr int gb_clk_mul = 4;

class Gb_Osc {
  public:
    static constexpr int mode_dmg = 0, mode_cgb = 1, mode_agb = 2;
    static constexpr int trigger_mask = 0x80;
    static constexpr int length_enabled = 0x40;
    static constexpr int dac_bias = 7; // a silent generator with its DAC on sits this far below zero

    Blip_Buffer *outputs[4] = {}; // none, right, left, centre
    Blip_Buffer *output = nullptr;
    uint8_t *regs = nullptr; // this generator's five registers
    int32_t mode = mode_cgb;
    int32_t dac_off_amp = 0;
    int32_t last_amp = 0;
    const Blip_Synth<12> *good_synth = nullptr;
    const Blip_Synth<8> *med_synth = nullptr;
    const Blip_Synth_Fast_ *fast_synth = nullptr;
    const Blip_Synth<16> *hi_synth = nullptr;

    int32_t delay = 0; // clocks until the frequency timer next expires, carried across frames
    int32_t length_ctr = 0;
    uint32_t phase = 0;
    bool enabled = false;

    void reset();
    void clock_length();
    int frequency() const { return (regs[4] & 7) << 8 | regs[3]; }

  protected:
    bool write_trig(int frame_phase, int max_len, int old_data);
    void update_amp(int32_t t, int amp) {
        const int delta = amp - last_amp;
        if (delta) {
            last_amp = amp;
            med_synth->offset(t, delta, output);
        }
    }
};

class Gb_Env : public Gb_Osc {
  public:
    bool env_enabled = false;
    int32_t env_delay = 0;
    int32_t volume = 0;

    bool write_register(int frame_phase, int reg, int old_data, int data);
    void clock_envelope();
    void reset();

  protected:
    bool dac_enabled() const { return regs[2] & 0xF8; }
    // The level at rest before the waveform's own part: the DAC's bias, or its off level. Sets vol to the
    // amplitude the waveform swings by (0 when silent).
    int rest_level(int &vol) const {
        vol = 0;
        if (!dac_enabled()) return dac_off_amp;
        if (enabled) vol = volume;
        // The GBA centres each channel on its own volume rather than on the fixed DAC bias.
        return mode == mode_agb ? -(vol >> 1) : -dac_bias;
    }

  private:
    void zombie_volume(int old, int data);
    void reload_env_timer() {
        env_delay = regs[2] & 7;
        if (!env_delay) env_delay = 8;
    }
};

class Gb_Square : public Gb_Env {
  public:
    bool write_register(int frame_phase, int reg, int old_data, int data);
    void run(int32_t start, int32_t end);
    void reset() {
        Gb_Env::reset();
        delay = 0x40000000; // not clocked until triggered
    }

  private:
    int32_t period() const { return (2048 - frequency()) * (4 * gb_clk_mul); }
};

class Gb_Sweep_Square : public Gb_Square {
  public:
    int32_t sweep_freq = 0;
    int32_t sweep_delay = 0;
    bool sweep_enabled = false;
    bool sweep_neg = false;

    void clock_sweep();
    void calc_sweep(bool update);
    void reload_sweep_timer() {
        sweep_delay = (regs[0] >> 4) & 7;
        if (!sweep_delay) sweep_delay = 8;
    }
    void reset() {
        sweep_freq = 0;
        sweep_delay = 0;
        sweep_enabled = false;
        sweep_neg = false;
        Gb_Square::reset();
    }
};

class Gb_Noise : public Gb_Env {
  public:
    int32_t divider = 0; // 17-bit prescaler of the LFSR clock

    void run(int32_t start, int32_t end);
    void reset() {
        divider = 0;
        Gb_Env::reset();
        delay = 4 * gb_clk_mul;
    }
};

// The noise shift register: `n` steps of the 15-bit (or 7-bit) sequence, however large n is.
uint32_t gb_noise_lfsr(uint32_t bits, uint32_t n, bool seven_bit);

class Gb_Wave : public Gb_Osc {
  public:
    int32_t sample_buf = 0;      // last wave byte fetched
    int32_t agb_mask = 0;        // 0xFF with the GBA's two banks and 64-sample mode
    uint8_t *wave_ram = nullptr; // two banks of 16 bytes

    void write_register(int frame_phase, int reg, int old_data, int data);
    void run(int32_t start, int32_t end);
    // Index of the wave byte a CPU access reaches, or -1 when the DMG blocks it.
    int access(unsigned addr) const;
    void reset() {
        sample_buf = 0;
        Gb_Osc::reset();
    }

  private:
    bool dac_enabled() const { return regs[0] & 0x80; }
    int32_t period() const { return (2048 - frequency()) * (2 * gb_clk_mul); }
    void corrupt_wave();
};
