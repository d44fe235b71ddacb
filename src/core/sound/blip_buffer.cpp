// Band-limited synthesis buffer: sizing, reading with the high-pass, and the synthesizers' kernels.
#include "core/sound/blip_buffer.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

// set_sample_rate refuses to resize a buffer whose size is silent_size, so that buffer's storage
// is left unfreed here.
Blip_Buffer::~Blip_Buffer() {
    if (buffer_size_ != silent_size) std::free(buffer_);
}

// Returns null on success or an error string. With msec nonzero, the size is rate*(msec+1)/1000
// rounded up, capped at blip_max_length. For example, 44100 Hz and 100 ms give 4455 samples, and
// length_ becomes 4455000/44100 - 1 = 100 ms.
const char *Blip_Buffer::set_sample_rate(int32_t rate, int msec) {
    if (buffer_size_ == silent_size) return "Internal (tried to resize Silent_Blip_Buffer)";
    if (rate < 1) return "Invalid sample rate";
    int32_t size = blip_max_length;
    if (msec) {
        const int64_t s = int64_t(rate) * (msec + 1) + 999;
        if (s < int64_t(blip_max_length) * 1000) size = int32_t(s / 1000);
    }
    if (size != buffer_size_) {
        // The allocation includes the blip_buffer_extra_ overhang. If realloc fails, the old block
        // and every field stay as they were.
        void *p = std::realloc(buffer_, (size_t(size) + blip_buffer_extra_) * sizeof *buffer_);
        if (!p) return "Out of memory";
        buffer_ = static_cast<int32_t *>(p);
    }
    buffer_size_ = size;
    sample_rate_ = rate;
    length_ = int32_t(int64_t(size) * 1000 / rate) - 1;
    // The clock factor and the bass shift both depend on sample_rate_, so both are recomputed
    // before the buffer is cleared.
    if (clock_rate_) clock_rate(clock_rate_);
    bass_freq(bass_freq_);
    clear();
    return nullptr;
}

// Gives the sample-per-clock ratio in fixed point with blip_accuracy fraction bits, rounded to
// nearest. A ratio of 0.5 yields half of 1 << blip_accuracy.
int32_t Blip_Buffer::clock_rate_factor(int32_t clocks) const {
    const double ratio = double(sample_rate_) / clocks;
    return int32_t(std::floor(ratio * (1 << blip_accuracy) + 0.5));
}

void Blip_Buffer::bass_freq(int freq) {
    bass_freq_ = freq;
    int shift = 31;
    if (freq > 0 && sample_rate_ > 0) {
        // One shift per octave: the one-pole corner sits near freq.
        shift = 13;
        int32_t f = int32_t((int64_t(freq) << 16) / sample_rate_);
        // Each halving of f takes one off the shift, stopping at 0. For example, 90 Hz at 44100 Hz
        // gives f = 133, which halves seven times to 1 before reaching 0, so the shift is 6. With
        // no frequency or rate the shift stays 31, which leaves almost no high-pass.
        while ((f >>= 1) && --shift) {
        }
    }
    bass_shift_ = shift;
}

// A partial clear zeroes only the overhang. Either way, the offset and the reader's accumulator
// restart at zero.
void Blip_Buffer::clear(bool entire) {
    modified_ = nullptr;
    reader_accum_ = 0;
    offset_ = 0;
    if (buffer_)
        std::memset(buffer_, 0,
                    size_t(entire ? buffer_size_ + blip_buffer_extra_ : blip_buffer_extra_) *
                        sizeof *buffer_);
}

// Returns the clocks needed to reach n samples, rounded up by the added factor_ - 1. It returns 0
// while no clock rate has set factor_.
int32_t Blip_Buffer::count_clocks(int32_t n) const {
    if (!factor_) return 0;
    if (n > buffer_size_) n = buffer_size_;
    const int64_t time = int64_t(n) << blip_accuracy;
    return int32_t((time - offset_ - 1 + factor_) / factor_);
}

// Raw samples are stored as differences so that read_samples' integration rebuilds them. For
// example, input 100, 100 becomes +100, 0, and a closing -100 that returns the stream to zero.
// They start half an impulse in, where synthesized steps are centred.
void Blip_Buffer::mix_samples(const int16_t *in, int32_t count) {
    if (!buffer_ || buffer_size_ == silent_size) return;
    const int32_t start = samples_avail() + blip_widest_impulse_ / 2;
    // The stream and its closing step must stay inside the buffer and its overhang.
    const int32_t room = buffer_size_ + blip_buffer_extra_ - 1 - start;
    if (count > room) count = room;
    if (count <= 0) return;
    int32_t *out = buffer_ + start;
    constexpr int sample_shift = blip_sample_bits - 16;
    int32_t prev = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = int32_t(uint32_t(int32_t(in[i])) << sample_shift);
        // Unsigned arithmetic keeps the wraparound defined.
        out[i] = int32_t(uint32_t(out[i]) + uint32_t(s) - uint32_t(prev));
        prev = s;
    }
    out[count] = int32_t(uint32_t(out[count]) - uint32_t(prev));
}

void Blip_Buffer::remove_samples(int32_t n) {
    if (!n) return;
    // offset_ holds the sample position with blip_accuracy fraction bits. The unread samples and
    // the overhang move down, and the freed tail is zeroed.
    offset_ -= uint32_t(n) << blip_accuracy;
    const int32_t remain = samples_avail() + blip_buffer_extra_;
    std::memmove(buffer_, buffer_ + n, size_t(remain) * sizeof *buffer_);
    std::memset(buffer_ + remain, 0, size_t(n) * sizeof *buffer_);
}

// Integrates the stored differences into a running accumulator, which carries over between calls.
// Each sample is written before the current difference is added. In stereo, only every second slot
// is written.
int32_t Blip_Buffer::read_samples(int16_t *out, int32_t max, bool stereo) {
    int32_t n = samples_avail();
    if (n > max) n = max;
    if (n <= 0) return 0;
    const int shift = bass_shift_ < 31 ? bass_shift_ : 31;
    const int step = stereo ? 2 : 1;
    int32_t a = reader_accum_;
    for (int32_t i = 0; i < n; ++i) {
        out[i * step] = blip_clamp(a);
        // Subtracting a >> shift leaks the accumulator toward zero, which is the one-pole
        // high-pass set by bass_freq.
        a = int32_t(uint32_t(a) + uint32_t(buffer_[i]) - uint32_t(a >> shift));
    }
    reader_accum_ = a;
    remove_samples(n);
    return n;
}

void Blip_Buffer::save_state(blip_buffer_state_t *out) const {
    out->offset_ = offset_;
    out->reader_accum_ = reader_accum_;
    // Saves the pending contents after the readable samples, together with the offset and the
    // accumulator.
    std::memcpy(out->buf, buffer_ + samples_avail(), sizeof out->buf);
}

void Blip_Buffer::load_state(const blip_buffer_state_t &in) {
    clear(false);
    offset_ = in.offset_;
    reader_accum_ = in.reader_accum_;
    std::memcpy(buffer_, in.buf, sizeof in.buf);
}

// ---- Kernels ----

void blip_eq_t::generate(float *out, int count) const {
    const double half_rate = sample_rate * 0.5;
    // Without a cut-off the kernel is stretched so that its length covers a fixed share of the sinc.
    const double oversample = cutoff_freq ? half_rate / cutoff_freq : blip_res * 2.25 / count + 0.85;
    double cutoff = rolloff_freq * oversample / half_rate;
    if (cutoff > 0.999) cutoff = 0.999;
    double tr = treble;
    if (tr < -300.0) tr = -300.0;
    if (tr > 5.0) tr = 5.0;

    // A closed-form sum of a cosine series whose high harmonics fall off by `rolloff` per step above the
    // cut-off: a sinc with a shelved treble response.
    constexpr double maxh = 4096.0;
    const double rolloff = std::pow(10.0, 1.0 / (maxh * 20.0) * tr / (1.0 - cutoff));
    const double pow_a_n = std::pow(rolloff, maxh - maxh * cutoff);
    const double to_angle = 3.141592653589793 / 2 / maxh / blip_res / oversample;
    for (int i = 0; i < count; ++i) {
        const double angle = ((i - count) * 2 + 1) * to_angle;
        const double ca = std::cos(angle);
        const double cn = std::cos(maxh * cutoff * angle);
        const double cn1 = std::cos((maxh * cutoff - 1.0) * angle);
        const double c = (rolloff * std::cos((maxh - 1.0) * angle) - std::cos(maxh * angle)) * pow_a_n -
                         rolloff * cn1 + cn;
        const double d = 1.0 + rolloff * (rolloff - 2.0 * ca);
        const double b = 2.0 - 2.0 * ca;
        const double a = 1.0 - ca - cn + cn1;
        out[i] = float((a * d + c * b) / (b * d));
    }
    // Half a Hamming window: the array holds the kernel's first half, ending at its centre.
    for (int i = count - 1; i >= 0; --i)
        out[i] *= 0.54f - 0.46f * float(std::cos(i * 3.141592653589793 / (count - 1)));
}

void Blip_Synth_::adjust_impulse() {
    // Each phase's taps must sum to exactly kernel_unit, or every step would leave a DC error behind.
    const int size = impulses_size();
    // Each phase p is paired with its mirror blip_res-2-p, and the leftover error goes into the
    // last tap. At p = blip_res/2 - 1 the pair is one phase counted twice, so the error is halved.
    for (int p = blip_res; p-- >= blip_res / 2;) {
        const int p2 = blip_res - 2 - p;
        int32_t error = kernel_unit;
        for (int i = 1; i < size; i += blip_res) {
            error -= impulses[i + p];
            error -= impulses[i + p2];
        }
        if (p == p2) error /= 2;
        impulses[size - blip_res + p] = int16_t(impulses[size - blip_res + p] + error);
    }
}

void Blip_Synth_::treble_eq(const blip_eq_t &eq) {
    // The layout is blip_res zeros, then the half kernel, then blip_res mirrored values past the
    // centre. This lets the lookahead at i + blip_res stay in range.
    float fimpulse[blip_res / 2 * (blip_widest_impulse_ - 1) + blip_res * 2];
    const int half_size = blip_res / 2 * (width - 1);
    eq.generate(&fimpulse[blip_res], half_size);
    for (int i = blip_res; i--;)
        fimpulse[blip_res + half_size + i] = fimpulse[blip_res + half_size - 1 - i];
    for (int i = 0; i < blip_res; ++i)
        fimpulse[i] = 0.0f;

    double total = 0.0;
    for (int i = 0; i < half_size; ++i)
        total += fimpulse[blip_res + i];
    constexpr int32_t base_unit = 32768;
    // The half kernel is scaled to base_unit/2, so the full kernel sums to base_unit.
    const double rescale = base_unit / 2 / total;
    kernel_unit = base_unit;

    // Integrate and take differences, so every phase's taps add up to a step rather than an impulse.
    double sum = 0.0, next = 0.0;
    const int size = impulses_size();
    for (int i = 0; i < size; ++i) {
        impulses[i] = int16_t(std::floor((next - sum) * rescale + 0.5));
        sum += fimpulse[i];
        next += fimpulse[i + blip_res];
    }
    adjust_impulse();

    // Setting kernel_unit reset the kernel's scale, so any earlier volume is reapplied.
    // volume_unit_ is cleared first so the early return in volume_unit does not skip it.
    if (volume_unit_ != 0.0) {
        const double vol = volume_unit_;
        volume_unit_ = 0.0;
        volume_unit(vol);
    }
}

void Blip_Synth_::volume_unit(double unit) {
    if (unit == volume_unit_) return;
    // If no kernel exists yet, one is built with a treble of -8 before scaling.
    if (!kernel_unit) treble_eq(blip_eq_t{-8.0});
    volume_unit_ = unit;
    double factor = unit * (1 << blip_sample_bits) / kernel_unit;
    if (factor > 0.0 && factor < 2.0) {
        // A tiny volume would round delta_factor to almost nothing: scale the kernel down instead.
        int shift = 0;
        // For example, a factor of 0.5 doubles twice to 2.0, giving a shift of 2 and a kernel
        // reduced by a factor of four.
        while (factor < 2.0) {
            ++shift;
            factor *= 2.0;
        }
        kernel_unit >>= shift;
        // Adding 0x8000 makes every tap non-negative, and adding half a unit rounds the shift to
        // nearest. Subtracting 0x8000 >> shift restores the sign, so each tap becomes its value
        // divided by 2^shift, rounded.
        const int32_t bias = 0x8000 + (1 << (shift - 1));
        const int32_t bias2 = 0x8000 >> shift;
        for (int i = impulses_size(); i--;)
            impulses[i] = int16_t(((impulses[i] + bias) >> shift) - bias2);
        adjust_impulse();
    }
    delta_factor = int32_t(std::floor(factor + 0.5));
}
