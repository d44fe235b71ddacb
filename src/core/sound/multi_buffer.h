// Output buffers: sets of synthesis buffers clocked, ended and read as one, delivering 16-bit stereo.
#pragma once
#include <cstdint>
#include "core/sound/blip_buffer.h"

// The buffers a producer writes to: centred material to `center`, one-sided material to `left`/`right`.
struct channel_t {
    Blip_Buffer *center = nullptr;
    Blip_Buffer *left = nullptr;
    Blip_Buffer *right = nullptr;
};

class Multi_Buffer {
  public:
    explicit Multi_Buffer(int samples_per_frame) : samples_per_frame_(samples_per_frame) {}
    virtual ~Multi_Buffer() = default;
    Multi_Buffer(const Multi_Buffer &) = delete;
    Multi_Buffer &operator=(const Multi_Buffer &) = delete;

    // Channel type words: an index in bits 0-7, bit 8 a tone channel, bit 9 a noise channel.
    static constexpr int type_index_mask = 0xFF;
    static constexpr int wave_type = 0x100;
    static constexpr int noise_type = 0x200;
    static constexpr int mixed_type = wave_type | noise_type;

    virtual const char *set_channel_count(int count, const int *types = nullptr) {
        channel_count_ = count;
        channel_types_ = types;
        return nullptr;
    }
    virtual channel_t channel(int) { return {}; }
    virtual const char *set_sample_rate(int32_t rate, int msec = 0) {
        sample_rate_ = rate;
        length_ = msec;
        return nullptr;
    }
    virtual void clock_rate(int32_t) {}
    virtual void bass_freq(int) {}
    virtual void clear() {}
    virtual void end_frame(int32_t) {}
    virtual int32_t read_samples(int16_t *, int32_t) { return 0; }
    virtual int32_t samples_avail() const { return 0; }

    uint32_t channels_changed_count_ = 1;
    int32_t sample_rate_ = 0;
    int32_t length_ = 0;
    int32_t channel_count_ = 0;
    const int32_t samples_per_frame_;
    const int *channel_types_ = nullptr;
    bool immediate_removal_ = true;
};

// Knows how far from the read position non-silent differences may still lie, so silent buffers are
// neither integrated nor moved.
class Tracked_Blip_Buffer : public Blip_Buffer {
  public:
    void clear() {
        last_non_silence = 0;
        Blip_Buffer::clear(true);
    }
    void end_frame(int32_t t) {
        Blip_Buffer::end_frame(t);
        if (modified_) {
            modified_ = nullptr;
            last_non_silence = samples_avail() + blip_buffer_extra_;
        }
    }
    bool non_silent() const {
        return last_non_silence != 0 || (reader_accum_ >> (blip_sample_bits - 16)) != 0;
    }
    // The dropped samples are known to be zero, so only the position moves.
    void remove_silence(int32_t n) {
        offset_ -= uint32_t(n) << blip_accuracy;
        last_non_silence = last_non_silence > n ? last_non_silence - n : 0;
    }
    void remove_samples(int32_t n) {
        last_non_silence = last_non_silence > n ? last_non_silence - n : 0;
        Blip_Buffer::remove_samples(n);
    }
    // Drops n samples that were read: moved out when non-silent, skipped by position when silent.
    void remove_read(int32_t n) {
        if (non_silent())
            remove_samples(n);
        else
            remove_silence(n);
    }
    // Drops every readable sample; a silent buffer keeps only its position's fraction.
    void remove_all_samples() {
        const int32_t avail = samples_avail();
        const bool was_non_silent = non_silent();
        last_non_silence = last_non_silence > avail ? last_non_silence - avail : 0;
        if (was_non_silent)
            Blip_Buffer::remove_samples(avail);
        else
            offset_ &= (1u << blip_accuracy) - 1;
    }
    int32_t read_samples(int16_t *out, int32_t max) {
        const int32_t n = Blip_Buffer::read_samples(out, max);
        last_non_silence = last_non_silence > n ? last_non_silence - n : 0;
        return n;
    }

    int32_t last_non_silence = 0;
};

// Mixes left, right and centre buffers into interleaved pairs; mono when the sides are silent.
class Stereo_Mixer {
  public:
    void read_pairs(int16_t *out, int32_t pairs);

    Tracked_Blip_Buffer *bufs[3] = {}; // left, right, centre
    int32_t samples_read = 0;          // pairs read from the buffers but not removed yet

  private:
    void mix_mono(int16_t *out, int32_t pairs);
    void mix_stereo(int16_t *out, int32_t pairs);
};

class Stereo_Buffer : public Multi_Buffer {
  public:
    Stereo_Buffer();
    const char *set_sample_rate(int32_t rate, int msec = 0) override;
    void clock_rate(int32_t clocks) override;
    void bass_freq(int hz) override;
    void clear() override;
    channel_t channel(int) override { return chan; }
    void end_frame(int32_t t) override;
    int32_t samples_avail() const override { return (bufs[0].samples_avail() - mixer.samples_read) * 2; }
    int32_t read_samples(int16_t *out, int32_t max) override;

    Tracked_Blip_Buffer bufs[3]; // left, right, centre
    Stereo_Mixer mixer;
    channel_t chan;
};

// One synthesis buffer read as mono; every channel plays into it.
class Mono_Buffer : public Multi_Buffer {
  public:
    Mono_Buffer() : Multi_Buffer(1) { chan.center = chan.left = chan.right = &buf; }
    const char *set_sample_rate(int32_t rate, int msec = 0) override {
        if (const char *err = buf.set_sample_rate(rate, msec)) return err;
        return Multi_Buffer::set_sample_rate(buf.sample_rate_, buf.length_);
    }
    void clock_rate(int32_t clocks) override { buf.clock_rate(clocks); }
    void bass_freq(int hz) override { buf.bass_freq(hz); }
    void clear() override { buf.clear(); }
    channel_t channel(int) override { return chan; }
    void end_frame(int32_t t) override { buf.end_frame(t); }
    int32_t samples_avail() const override { return buf.samples_avail(); }
    int32_t read_samples(int16_t *out, int32_t max) override { return buf.read_samples(out, max); }

    Blip_Buffer buf;
    channel_t chan;
};

// Produces nothing: its channels have no buffers, so producers render nowhere.
class Silent_Buffer : public Multi_Buffer {
  public:
    Silent_Buffer() : Multi_Buffer(1) {}
};
