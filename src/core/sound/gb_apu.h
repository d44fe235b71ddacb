// The Game Boy sound chip: four generators behind registers 0xFF10-0xFF3F, a frame sequencer, snapshots.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/sound/gb_oscs.h"

// A snapshot of the chip, in host byte order; both machines' sound chunks carry it without its first
// two words.
struct gb_apu_state_t {
    int32_t format;
    int32_t version;
    uint8_t regs[0x40];
    int32_t frame_time;
    int32_t frame_phase;
    int32_t sweep_freq;
    int32_t sweep_delay;
    int32_t sweep_enabled;
    int32_t sweep_neg;
    int32_t noise_divider;
    int32_t wave_buf;
    int32_t delay[4];
    int32_t length_ctr[4];
    int32_t phase[4];
    int32_t enabled[4];
    int32_t env_delay[3];
    int32_t env_volume[3];
    int32_t env_enabled[3];
    int32_t reserved[13];
};
static_assert(sizeof(gb_apu_state_t) == 256 && offsetof(gb_apu_state_t, frame_time) == 72 &&
              offsetof(gb_apu_state_t, delay) == 104 && offsetof(gb_apu_state_t, env_enabled) == 192);

class Gb_Apu {
  public:
    enum mode_t { mode_dmg = Gb_Osc::mode_dmg, mode_cgb = Gb_Osc::mode_cgb, mode_agb = Gb_Osc::mode_agb };
    static constexpr unsigned start_addr = 0xFF10;
    static constexpr unsigned end_addr = 0xFF3F;
    static constexpr int osc_count = 4;
    static constexpr int32_t state_format = 0x50414247; // "GBAP"

    Gb_Apu();
    Gb_Apu(const Gb_Apu &) = delete;
    Gb_Apu &operator=(const Gb_Apu &) = delete;

    // Routes generator `osc` (all four when osc_count) to the buffers NR51 picks; any null means mono.
    void set_output(Blip_Buffer *center, Blip_Buffer *left, Blip_Buffer *right, int osc = osc_count);
    void volume(double v) {
        if (v != volume_) {
            volume_ = v;
            apply_volume();
        }
    }
    void reduce_clicks(bool on);
    // Runs the frame sequencer t times as fast (length, sweep and envelopes only; pitches are unchanged).
    void set_tempo(double t);
    // Filter kernel of the band-limited synthesizers; the 15-bit noise lands whole samples and has none.
    void treble_eq(const blip_eq_t &eq) {
        good_synth.treble_eq(eq);
        med_synth.treble_eq(eq);
        hi_synth.treble_eq(eq);
    }
    void reset(mode_t mode = mode_cgb, bool agb_wave = false);

    // Times are chip clocks since the start of the current frame.
    void write_register(int32_t time, unsigned addr, int data);
    int read_register(int32_t time, unsigned addr);
    void end_frame(int32_t end_time);
    void align_frame_sequencer(int32_t time, int32_t to_next, int step);
    void divider_reset(int32_t time, bool clock_step);

    void save_state(gb_apu_state_t *out) const;
    const char *load_state(const gb_apu_state_t &in);

    Gb_Osc *oscs[osc_count];
    int32_t last_time = 0;
    int32_t frame_period = 8192; // sequencer period / 4
    double volume_ = 1.0;
    bool reduce_clicks_ = false;

    Gb_Sweep_Square square1;
    Gb_Square square2;
    Gb_Wave wave;
    Gb_Noise noise;
    int32_t frame_time = 0;
    int32_t frame_phase = 0;
    uint8_t regs[0x40] = {}; // 0xFF10-0xFF3F; indices 0x30-0x3F are the GBA's second wave bank

    Blip_Synth<12> good_synth;
    Blip_Synth<8> med_synth;
    Blip_Synth_Fast_ fast_synth;
    Blip_Synth<16> hi_synth;

  private:
    void apply_volume();
    void synth_volume(int level);
    void reset_regs();
    void reset_lengths();
    void write_osc(int reg, int old_data, int data);
    void run_until_(int32_t end_time);
    void run_until(int32_t time) {
        if (time > last_time) run_until_(time);
    }
    void clock_sequencer();
    void silence_osc(Gb_Osc &o);
    void apply_stereo();
    int calc_output(int osc) const {
        const int bits = regs[0x15] >> osc;
        return ((bits >> 3) & 2) | (bits & 1);
    }
    int wave_bank() const { return (wave.agb_mask && !(regs[0x0A] & 0x40)) ? 16 : 0; }
};
