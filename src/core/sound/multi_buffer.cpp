// Stereo output buffer and its mixer: left, right and centre synthesis buffers read as 16-bit pairs.
#include "core/sound/multi_buffer.h"

namespace {
// Integrator step: adds the new difference and leaks a >> shift of the total, so with in = 0 and
// shift 1, a = 1024 becomes 512. The sum runs in unsigned arithmetic so it wraps rather than
// overflowing a signed int.
inline int32_t blipStep(int32_t a, int32_t in, int shift) {
    return int32_t(uint32_t(a) + uint32_t(in) - uint32_t(a >> shift));
}
} // namespace

void Stereo_Mixer::read_pairs(int16_t *out, int32_t pairs) {
    // Counted before mixing, so the mixers find the first unread sample at buffer_ + samples_read
    // - pairs.
    samples_read += pairs;
    if (bufs[0]->non_silent() || bufs[1]->non_silent())
        mix_stereo(out, pairs);
    else
        mix_mono(out, pairs);
}

void Stereo_Mixer::mix_mono(int16_t *out, int32_t pairs) {
    Tracked_Blip_Buffer &c = *bufs[2];
    // Capped at 31 so that shifting the 32-bit accumulator stays defined.
    const int shift = c.bass_shift_ < 31 ? c.bass_shift_ : 31;
    const int32_t *in = c.buffer_ + samples_read - pairs;
    int32_t a = c.reader_accum_;
    for (int32_t i = 0; i < pairs; ++i) {
        // Each output is the accumulator before this sample's difference is added.
        const int16_t s = blip_clamp(a);
        out[2 * i] = s;
        out[2 * i + 1] = s;
        a = blipStep(a, in[i], shift);
    }
    c.reader_accum_ = a;
}

void Stereo_Mixer::mix_stereo(int16_t *out, int32_t pairs) {
    // Each side is the centre plus that side; the clamp applies to the sum, so two loud parts clip together.
    Tracked_Blip_Buffer &centre = *bufs[2];
    const int shift = centre.bass_shift_ < 31 ? centre.bass_shift_ : 31;
    const int32_t *cin = centre.buffer_ + samples_read - pairs;
    int32_t c = 0;
    for (int side = 1; side >= 0; --side) {
        Tracked_Blip_Buffer &sb = *bufs[side];
        const int32_t *sin = sb.buffer_ + samples_read - pairs;
        // Each side pass restarts the centre from its saved accumulator, so both passes integrate
        // it the same way and the centre is stored only once, after the loop.
        c = centre.reader_accum_;
        int32_t s = sb.reader_accum_;
        for (int32_t i = 0; i < pairs; ++i) {
            out[2 * i + side] = blip_clamp(int64_t(c) + s);
            s = blipStep(s, sin[i], shift);
            c = blipStep(c, cin[i], shift);
        }
        sb.reader_accum_ = s;
    }
    centre.reader_accum_ = c;
}

Stereo_Buffer::Stereo_Buffer() : Multi_Buffer(2) {
    for (int i = 0; i < 3; ++i)
        mixer.bufs[i] = &bufs[i];
    chan.center = &bufs[2];
    chan.left = &bufs[0];
    chan.right = &bufs[1];
}

const char *Stereo_Buffer::set_sample_rate(int32_t rate, int msec) {
    mixer.samples_read = 0;
    // Buffers are set centre first, down to left; the first error stops the loop.
    for (int i = 3; i--;)
        if (const char *err = bufs[i].set_sample_rate(rate, msec)) return err;
    // The base class takes the rate and length the left buffer settled on, not the requested ones.
    return Multi_Buffer::set_sample_rate(bufs[0].sample_rate_, bufs[0].length_);
}

void Stereo_Buffer::clock_rate(int32_t clocks) {
    for (Tracked_Blip_Buffer &b : bufs)
        b.clock_rate(clocks);
}

void Stereo_Buffer::bass_freq(int hz) {
    for (Tracked_Blip_Buffer &b : bufs)
        b.bass_freq(hz);
}

void Stereo_Buffer::clear() {
    mixer.samples_read = 0;
    for (Tracked_Blip_Buffer &b : bufs)
        b.clear();
}

void Stereo_Buffer::end_frame(int32_t t) {
    for (int i = 3; i--;)
        bufs[i].end_frame(t);
}

int32_t Stereo_Buffer::read_samples(int16_t *out, int32_t max) {
    int32_t n = samples_avail();
    if (n > max) n = max;
    const int32_t pairs = n >> 1;
    if (!pairs) return n;
    mixer.read_pairs(out, pairs);
    // Until everything is read, or when immediate removal is set, read samples stay in place and
    // samples_avail discounts them through samples_read.
    if (samples_avail() <= 0 || immediate_removal_) {
        for (int i = 3; i--;)
            bufs[i].remove_read(mixer.samples_read);
        mixer.samples_read = 0;
    }
    return n;
}
