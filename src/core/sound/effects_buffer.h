// Effects output buffers: per-channel volume, pan and surround, and an echo with treble damping.
#pragma once
#include <cstdint>
#include "core/sound/multi_buffer.h"

class Effects_Buffer : public Multi_Buffer {
  public:
    using fixed_t = int32_t; // 12 fractional bits
    static constexpr int fixed_shift = 12;
    static fixed_t to_fixed(float f) { return fixed_t(f * float(1 << fixed_shift)); }
    static constexpr int max_read = 2560; // stereo pairs mixed at once
    static constexpr int extra_chans = 4; // side channels ahead of the producer channels

    struct pan_vol_t {
        float vol; // 0 silent, 1 normal
        float pan; // -1 left, 0 centre, +1 right
    };
    struct config_t {
        bool enabled = false;
        float treble = 0.4f;
        int32_t delay[2] = {120, 122}; // ms, left and right
        float feedback = 0.2f;
        pan_vol_t side_chans[2] = {{1.0f, -0.8f}, {1.0f, 0.8f}};
    };
    struct chan_config_t {
        float vol;
        float pan;
        bool surround; // negates the left volume
        bool echo;
    };

    Effects_Buffer(int max_bufs, int32_t echo_entries);
    ~Effects_Buffer() override;

    const char *set_sample_rate(int32_t rate, int msec = 0) override;
    const char *set_channel_count(int count, const int *types = nullptr) override;
    void clock_rate(int32_t clocks) override;
    void bass_freq(int hz) override;
    void clear() override;
    channel_t channel(int i) override { return chans[i + extra_chans].channel; }
    void end_frame(int32_t t) override;
    int32_t samples_avail() const override {
        return bufs_size ? (bufs[0].samples_avail() - mixer.samples_read) * 2 : 0;
    }
    int32_t read_samples(int16_t *out, int32_t max) override;
    virtual void apply_config();
    void clear_echo();
    // The echo delays in ms that the ring can hold beside one block being mixed; 0 before a rate is set.
    int32_t min_delay() const { return sample_rate_ > 0 ? max_read * 1000 / sample_rate_ : 0; }
    int32_t max_delay() const {
        return sample_rate_ > 0 ? (echo_size / 2 * 1000 - max_read * 1000) / sample_rate_ : 0;
    }

    struct buf_t : Tracked_Blip_Buffer {
        fixed_t vol[2] = {};
        bool echo = false;
    };
    struct chan_t {
        fixed_t vol[2];
        chan_config_t cfg;
        channel_t channel;
    };

    config_t config_;
    int32_t clock_rate_ = 0;
    int32_t bass_freq_ = 90;
    const int32_t echo_size;
    chan_t *chans = nullptr;
    int32_t chans_size = 0;
    buf_t *bufs = nullptr;
    int32_t bufs_size = 0;
    const int32_t bufs_max;
    Stereo_Mixer mixer;
    struct {
        int32_t delay[2];
        fixed_t treble;
        fixed_t feedback;
        fixed_t low_pass[2];
    } s = {};
    fixed_t *echo = nullptr; // ring and accumulator, left/right interleaved
    int32_t echo_pos = 0;
    bool no_effects = true;
    bool no_echo = true;

  private:
    void assign_buffers();
    void mix_effects(int16_t *out, int32_t pairs);
    void delete_bufs();
};

// Effects reduced to four settings; the Game Boy's output buffer.
class Simple_Effects_Buffer : public Effects_Buffer {
  public:
    Simple_Effects_Buffer() : Effects_Buffer(11, 18 * 1024) {}
    struct config_t {
        bool enabled = false;
        float echo = 0.2f;    // 0 none, 1 full
        float stereo = 0.2f;  // 0 mono, 1 full separation
        bool surround = true; // the wave channel's left side negated
    };
    config_t config_; // hides the detailed configuration, which apply_config derives from it
    void apply_config() override;
};
