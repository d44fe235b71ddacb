// Band-limited synthesis: amplitude steps at emulated clock times, resampled into 16-bit output samples.
#pragma once
#include <cassert>
#include <cstdint>

// Sample positions are unsigned 32-bit numbers with 20 fractional bits; the sub-sample phase of a step
// picks one of 64 pre-computed impulse shapes. Buffer entries are output samples scaled by 2^14.
constexpr int blip_accuracy = 20;
constexpr int blip_phase_bits = 6;
constexpr int blip_res = 1 << blip_phase_bits;
constexpr int blip_sample_bits = 30;
constexpr int blip_buffer_extra_ = 18; // zeroed entries past the readable samples for impulse overhang
constexpr int blip_widest_impulse_ = 16;
constexpr int32_t blip_max_length = 65453; // samples; keeps rate x (msec + 1) within 32 bits at 65 kHz

// Describes a synthesizer's filter kernel: treble in dB at the rolloff frequency.
struct blip_eq_t {
    double treble;
    int32_t rolloff_freq = 0;
    int32_t sample_rate = 44100;
    int32_t cutoff_freq = 0; // 0 picks the oversampling from the kernel length
    void generate(float *out, int count) const;
};

// A buffer's carried state between frames: the position and integrator, and the impulse overhang.
struct blip_buffer_state_t {
    uint32_t offset_;
    int32_t reader_accum_;
    int32_t buf[blip_buffer_extra_];
};

class Blip_Buffer {
  public:
    Blip_Buffer() = default;
    ~Blip_Buffer();
    Blip_Buffer(const Blip_Buffer &) = delete;
    Blip_Buffer &operator=(const Blip_Buffer &) = delete;

    // Sizes the buffer for `msec` milliseconds of output (0: the largest size); error text or null.
    const char *set_sample_rate(int32_t rate, int msec = 0);
    int32_t clock_rate_factor(int32_t clocks) const;
    void clock_rate(int32_t clocks) {
        clock_rate_ = clocks;
        factor_ = uint32_t(clock_rate_factor(clocks));
    }
    void bass_freq(int freq);
    void clear(bool entire = true);
    // Closes a frame of t clocks: the samples up to it become readable. Times restart at 0.
    void end_frame(int32_t t) { offset_ += uint32_t(t) * factor_; }
    int32_t samples_avail() const { return int32_t(offset_ >> blip_accuracy); }
    int32_t count_samples(int32_t t) const {
        return int32_t(((offset_ + uint32_t(t) * factor_) >> blip_accuracy) - (offset_ >> blip_accuracy));
    }
    // The fewest clocks a frame must last for n samples (at most the buffer's size) to become readable.
    int32_t count_clocks(int32_t n) const;
    void remove_samples(int32_t n);
    // Integrates, high-passes and clamps up to `max` samples into out (every second element when stereo).
    int32_t read_samples(int16_t *out, int32_t max, bool stereo = false);
    // Adds a finished 16-bit stream from the start of the current frame, centred as a widest impulse is.
    void mix_samples(const int16_t *in, int32_t count);
    void set_modified() { modified_ = this; }
    // Snapshot of a buffer whose readable samples have been read: what the next frame adds to.
    void save_state(blip_buffer_state_t *out) const;
    void load_state(const blip_buffer_state_t &in);

    uint32_t factor_ = 0x7FFFFFFF;
    uint32_t offset_ = 0;
    int32_t *buffer_ = nullptr;
    int32_t buffer_size_ = 0;
    int32_t reader_accum_ = 0;
    int32_t bass_shift_ = 0;
    int32_t sample_rate_ = 0;
    int32_t clock_rate_ = 0;
    int32_t bass_freq_ = 16;
    int32_t length_ = 0;
    Blip_Buffer *modified_ = nullptr;

  protected:
    static constexpr int32_t silent_size = 1; // marks a buffer whose entries it does not own
};

// Reads as silence and cannot be resized: it never makes a sample readable, and its own 19 entries take
// the overhang of a step added at time 0.
class Silent_Blip_Buffer : public Blip_Buffer {
  public:
    Silent_Blip_Buffer() {
        factor_ = 0;
        buffer_ = zero_buf;
        buffer_size_ = silent_size;
    }

  private:
    int32_t zero_buf[blip_buffer_extra_ + 1] = {};
};

// 16-bit clamp of an integrator: a value that does not fit saturates on its own side.
inline int16_t blip_clamp(int64_t a) {
    const int64_t s = a >> (blip_sample_bits - 16);
    if (s > 32767) return 32767;
    if (s < -32768) return -32768;
    return int16_t(s);
}

// Adds steps as windowed-sinc impulses `width` samples wide; the table lives with the owner.
class Blip_Synth_ {
  public:
    Blip_Synth_(int16_t *impulses, int width) : impulses(impulses), width(width) {}
    void treble_eq(const blip_eq_t &eq);
    void volume_unit(double unit);

    int32_t delta_factor = 0;
    double volume_unit_ = 0;
    int16_t *const impulses;
    const int width;
    int32_t kernel_unit = 0;

  private:
    int impulses_size() const { return blip_res / 2 * width + 1; }
    void adjust_impulse();
};

template <int W> class Blip_Synth {
    static_assert(W == 8 || W == 12 || W == 16);

  public:
    Blip_Synth() : impl(impulses, W) {}
    Blip_Synth(const Blip_Synth &) = delete;
    Blip_Synth &operator=(const Blip_Synth &) = delete;
    void treble_eq(const blip_eq_t &eq) { impl.treble_eq(eq); }
    void volume_unit(double unit) { impl.volume_unit(unit); }

    // Adds a step of `delta` at clock time t of the current frame.
    void offset(int32_t t, int32_t delta, Blip_Buffer *buf) const {
        const uint32_t pos = buf->offset_ + uint32_t(t) * buf->factor_;
        const uint32_t index = pos >> blip_accuracy;
        assert(index + blip_widest_impulse_ <= uint32_t(buf->buffer_size_) + blip_buffer_extra_);
        const int phase = int(pos >> (blip_accuracy - blip_phase_bits)) & (blip_res - 1);
        // Products and sums wrap in 32 bits; only the integrated output is clamped.
        const uint32_t d = uint32_t(delta) * uint32_t(impl.delta_factor);
        uint32_t *out = reinterpret_cast<uint32_t *>(buf->buffer_) + index + (blip_widest_impulse_ - W) / 2;
        const int16_t *fwd = impulses + blip_res - phase;
        const int16_t *rev = impulses + phase;
        for (int k = 0; k < W / 2; ++k) {
            out[k] += uint32_t(int32_t(fwd[blip_res * k])) * d;
            out[W - 1 - k] += uint32_t(int32_t(rev[blip_res * k])) * d;
        }
    }

    Blip_Synth_ impl;

  private:
    int16_t impulses[blip_res / 2 * W + 1] = {};
};

// Adds a whole step to one sample, without sub-sample phase; for noise, where band-limiting is wasted.
class Blip_Synth_Fast_ {
  public:
    void volume_unit(double unit) { delta_factor = int32_t(unit * (1.0 * (1 << blip_sample_bits)) + 0.5); }
    void offset(int32_t t, int32_t delta, Blip_Buffer *buf) const {
        const uint32_t index = (buf->offset_ + uint32_t(t) * buf->factor_) >> blip_accuracy;
        assert(index < uint32_t(buf->buffer_size_) + blip_buffer_extra_);
        uint32_t &e = reinterpret_cast<uint32_t *>(buf->buffer_)[index];
        e += uint32_t(delta) * uint32_t(delta_factor);
    }
    int32_t delta_factor = 0;
};
