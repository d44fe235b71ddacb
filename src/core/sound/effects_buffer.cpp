// Effects output buffers: channel placement, buffer sharing, the echo ring and the effects mix.
#include "core/sound/effects_buffer.h"
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Entries per stereo pair in the echo ring, which stores each pair as left then right.
constexpr int stereo = 2;
using fixed_t = Effects_Buffer::fixed_t;
// 1.0 in fixed point, 4096; a unity side volume compares equal to it exactly.
inline fixed_t fixedOne() {
    return 1 << Effects_Buffer::fixed_shift;
}
inline int32_t iabs(int32_t v) {
    return v < 0 ? -v : v;
}
// Sums of many channels and the echo feedback can pass 32 bits in extreme settings; they wrap, and the
// output clamp bounds the result.
inline fixed_t wrapAdd(fixed_t a, int64_t b) {
    return fixed_t(uint32_t(a) + uint32_t(uint64_t(b)));
}
} // namespace

// The ring is rounded down to an even count and holds at least one block (2560 pairs, 5120
// entries); at least four buffers are allowed, one per side channel. Simple_Effects_Buffer passes
// 18432 entries and 11 buffers.
Effects_Buffer::Effects_Buffer(int max_bufs, int32_t echo_entries)
    : Multi_Buffer(stereo),
      echo_size((echo_entries & ~1) > max_read * stereo ? echo_entries & ~1 : max_read * stereo),
      bufs_max(max_bufs > extra_chans ? max_bufs : extra_chans) {
    // With no buffers and no ring yet, this only resets the positions and filter state.
    clear();
}

Effects_Buffer::~Effects_Buffer() {
    delete_bufs();
    delete[] chans;
    std::free(echo);
}

void Effects_Buffer::delete_bufs() {
    delete[] bufs;
    bufs = nullptr;
    bufs_size = 0;
}

// The ring is allocated once, zero-filled by calloc, and kept across rate changes; the read offset
// is reset first so it cannot point past the resized buffers.
const char *Effects_Buffer::set_sample_rate(int32_t rate, int msec) {
    mixer.samples_read = 0;
    if (!echo) {
        void *p = std::calloc(size_t(echo_size) + stereo, sizeof(fixed_t));
        if (!p) return "Out of memory";
        echo = static_cast<fixed_t *>(p);
    }
    return Multi_Buffer::set_sample_rate(rate, msec);
}

// Old buffers are dropped before the channel table is replaced; buffers are capped at bufs_max.
// For the Game Boy's four channels chans_size is 8, below 11, so there are 8 buffers.
const char *Effects_Buffer::set_channel_count(int count, const int *types) {
    Multi_Buffer::set_channel_count(count, types);
    delete_bufs();
    mixer.samples_read = 0;
    chan_t *newChans = new (std::nothrow) chan_t[size_t(count + extra_chans)];
    if (!newChans) return "Out of memory";
    delete[] chans;
    chans = newChans;
    chans_size = count + extra_chans;

    const int32_t n = chans_size < bufs_max ? chans_size : bufs_max;
    bufs = new (std::nothrow) buf_t[size_t(n)];
    if (!bufs) return "Out of memory";
    bufs_size = n;
    for (int32_t i = 0; i < bufs_size; ++i)
        if (const char *err = bufs[i].set_sample_rate(sample_rate_, length_)) return err;

    // Every channel starts centred at unity without surround; of the four side channels, 2 and 3
    // are the echo pair and 0 and 1 the dry pair.
    for (int32_t i = 0; i < chans_size; ++i) {
        chans[i] = {};
        chans[i].cfg = {1.0f, 0.0f, false, false};
    }
    chans[2].cfg.echo = true;
    chans[3].cfg.echo = true;

    // New buffers need the stored clock rate and bass before apply_config places the channels on
    // them.
    clock_rate(clock_rate_);
    bass_freq(bass_freq_);
    apply_config();
    clear();
    return nullptr;
}

void Effects_Buffer::clock_rate(int32_t clocks) {
    clock_rate_ = clocks;
    for (int32_t i = 0; i < bufs_size; ++i)
        bufs[i].clock_rate(clocks);
}

void Effects_Buffer::bass_freq(int hz) {
    bass_freq_ = hz;
    for (int32_t i = 0; i < bufs_size; ++i)
        bufs[i].bass_freq(hz);
}

void Effects_Buffer::clear() {
    echo_pos = 0;
    s.low_pass[0] = s.low_pass[1] = 0;
    mixer.samples_read = 0;
    for (int32_t i = 0; i < bufs_size; ++i)
        bufs[i].clear();
    clear_echo();
}

void Effects_Buffer::clear_echo() {
    if (echo) std::memset(echo, 0, (size_t(echo_size) + stereo) * sizeof *echo);
}

void Effects_Buffer::end_frame(int32_t t) {
    for (int32_t i = 0; i < bufs_size; ++i)
        bufs[i].end_frame(t);
}

// Without buffers, set_channel_count has not run and the channels do not exist yet.
void Effects_Buffer::apply_config() {
    if (!bufs_size) return;

    s.treble = to_fixed(config_.treble);
    const fixed_t old_feedback = s.feedback;
    s.feedback = to_fixed(config_.feedback);
    // When feedback turns on from zero, leftover ring contents would start to echo, so the ring is
    // cleared.
    bool echo_dirty = !old_feedback && s.feedback;

    // Every delay leaves at least one whole block between the read and the write position of the ring.
    for (int i = stereo; i--;) {
        // At 44100 Hz, 120 ms is 5292 pairs, 10584 entries. With 18432 entries the clamp keeps the
        // delay between 5120 and 13312 entries.
        int32_t delay = int32_t(int64_t(config_.delay[i]) * sample_rate_ / 1000) * stereo;
        if (delay < max_read * stereo) delay = max_read * stereo;
        if (delay > echo_size - max_read * stereo) delay = echo_size - max_read * stereo;
        if (s.delay[i] != delay) {
            s.delay[i] = delay;
            echo_dirty = true;
        }
    }

    for (int i = stereo; i--;) {
        // A side volume is halved, so a unity side channel panned hard left gives left 0.5 + 0.5 =
        // 1.0 and right 0, the one layout that still allows the bypass.
        chans[i + 2].cfg.vol = chans[i].cfg.vol = config_.side_chans[i].vol * 0.5f;
        chans[i + 2].cfg.pan = chans[i].cfg.pan = config_.side_chans[i].pan;
    }

    for (int32_t i = chans_size; i--;) {
        chan_t &ch = chans[i];
        // Pan 0.2 at volume 1 gives left 0.8 and right 1.2, that is 3276 and 4915 after
        // truncation.
        ch.vol[0] = to_fixed(ch.cfg.vol - ch.cfg.vol * ch.cfg.pan);
        ch.vol[1] = to_fixed(ch.cfg.vol + ch.cfg.vol * ch.cfg.pan);
        if (ch.cfg.surround) ch.vol[0] = -ch.vol[0];
    }

    assign_buffers();

    // One-sided output goes to the side channel with or without echo, as the producer's own channel.
    for (int32_t i = chans_size; i--;) {
        chan_t &ch = chans[i];
        const int e = ch.cfg.echo ? 2 : 0;
        ch.channel.left = chans[e].channel.center;
        ch.channel.right = chans[e + 1].channel.center;
    }

    // Echo counts as active before this call only if both flags were clear; the flags are rebuilt
    // from the producer channels below.
    const bool old_echo = !no_echo && !no_effects;
    no_effects = true;
    no_echo = true;
    for (int32_t i = chans_size; --i >= extra_chans;) {
        const chan_t &ch = chans[i];
        if (ch.cfg.echo && s.feedback) no_echo = false;
        if (ch.vol[0] != fixedOne() || ch.vol[1] != fixedOne()) no_effects = false;
    }
    if (!no_echo) no_effects = false;
    if (chans[0].vol[0] != fixedOne() || chans[0].vol[1] != 0 || chans[1].vol[0] != 0 ||
        chans[1].vol[1] != fixedOne())
        no_effects = false;
    if (!config_.enabled) no_effects = true;

    // Bypass: every channel writes to buffers 0 to 2 and the mixer reads those three directly. At
    // least four buffers exist here, because chans_size and bufs_max are both at least 4.
    if (no_effects) {
        for (int32_t i = chans_size; i--;) {
            chans[i].channel.center = &bufs[2];
            chans[i].channel.left = &bufs[0];
            chans[i].channel.right = &bufs[1];
        }
    }
    for (int i = 0; i < 3; ++i)
        mixer.bufs[i] = &bufs[i];

    // The ring is cleared when the delays change, feedback turns on, or the echo path becomes
    // active, so stale contents are not heard.
    if (echo_dirty || (!old_echo && !no_echo && !no_effects)) clear_echo();
    ++channels_changed_count_;
}

void Effects_Buffer::assign_buffers() {
    // Producer channels are placed before the echo side channels, so they get buffers of their own first.
    int32_t buf_count = 0;
    // With 8 channels the visiting order is 0, 1, 4, 5, 6, 7, 2, 3.
    for (int32_t i = 0; i < chans_size; ++i) {
        int32_t x = i;
        if (i > 1) x += 2;
        if (x >= chans_size) x -= chans_size - 2;
        chan_t &ch = chans[x];

        // A buffer is reused only at identical volumes; the echo flag matters only while feedback
        // is nonzero.
        int32_t b = 0;
        for (; b < buf_count; ++b)
            if (ch.vol[0] == bufs[b].vol[0] && ch.vol[1] == bufs[b].vol[1] &&
                (ch.cfg.echo == bufs[b].echo || !s.feedback))
                break;

        if (b >= buf_count) {
            if (buf_count < bufs_size) {
                bufs[b].vol[0] = ch.vol[0];
                bufs[b].vol[1] = ch.vol[1];
                bufs[b].echo = ch.cfg.echo;
                ++buf_count;
            } else {
                // Out of buffers: share the one that sounds closest. A negative volume marks surround.
                auto levels = [](const fixed_t *vol, int32_t &sum, int32_t &diff, bool &surround) {
                    const int32_t v0 = iabs(vol[0]), v1 = iabs(vol[1]);
                    surround = vol[0] < 0 || vol[1] < 0;
                    sum = v0 + v1;
                    diff = v0 - v1;
                };
                int32_t ch_sum, ch_diff;
                bool ch_surround;
                levels(ch.vol, ch_sum, ch_diff, ch_surround);
                b = 0;
                // Distance adds the differences of total level and of balance, plus half a unit
                // for each mismatch. Channel (4096, 4096) against buffer (3276, 4915) gives 1 +
                // 1639 = 1640. If nothing comes under eight units, buffer 0 is used.
                int32_t best_dist = fixedOne() * 8;
                for (int32_t h = buf_count; h--;) {
                    int32_t buf_sum, buf_diff;
                    bool buf_surround;
                    levels(bufs[h].vol, buf_sum, buf_diff, buf_surround);
                    int32_t dist = iabs(ch_sum - buf_sum) + iabs(ch_diff - buf_diff);
                    if (ch_surround != buf_surround) dist += fixedOne() / 2;
                    if (s.feedback && ch.cfg.echo != bufs[h].echo) dist += fixedOne() / 2;
                    if (dist < best_dist) {
                        best_dist = dist;
                        b = h;
                    }
                }
            }
        }
        ch.channel.center = &bufs[b];
    }
}

int32_t Effects_Buffer::read_samples(int16_t *out, int32_t max) {
    int32_t n = samples_avail();
    if (n > max) n = max;
    const int32_t pairs = n >> 1;
    if (!pairs) return n;

    if (no_effects) {
        mixer.read_pairs(out, pairs);
    } else {
        // Blocks are limited to max_read pairs because the echo delays leave exactly that much
        // room ahead of the write position.
        for (int32_t remain = pairs; remain;) {
            const int32_t count = remain < max_read ? remain : max_read;
            if (no_echo) {
                // Without echo the ring is only an accumulator: start it fresh each block.
                echo_pos = 0;
                std::memset(echo, 0, size_t(count) * stereo * sizeof *echo);
            }
            mix_effects(out, count);
            // count * 2 never exceeds the ring size, so a single subtraction wraps the position.
            echo_pos += count * stereo;
            if (echo_pos >= echo_size) echo_pos -= echo_size;
            out += count * stereo;
            // samples_read is the offset into every buffer at which the next block starts reading.
            mixer.samples_read += count;
            remain -= count;
        }
    }

    // Read samples are removed from the buffers only once all available samples are consumed, or
    // when immediate removal is set; otherwise the offset carries over.
    if (samples_avail() <= 0 || immediate_removal_) {
        for (int32_t i = bufs_size; i--;)
            bufs[i].remove_read(mixer.samples_read);
        mixer.samples_read = 0;
    }
    return n;
}

void Effects_Buffer::mix_effects(int16_t *out, int32_t pairs) {
    // Wraps a position that lies at most one ring length past the end.
    auto at = [this](int32_t pos) { return pos >= echo_size ? pos - echo_size : pos; };

    // Echo buffers first, so the echo pass sees their material; then the dry ones.
    for (int phase = 1; phase >= 0; --phase) {
        for (int32_t i = 0; i < bufs_size; ++i) {
            buf_t &b = bufs[i];
            if (!b.non_silent() || b.echo != (phase == 1)) continue;
            // Shifting a 32-bit value by 32 or more is undefined, so the bass shift is capped.
            const int shift = b.bass_shift_ < 31 ? b.bass_shift_ : 31;
            const int32_t *in = b.buffer_ + mixer.samples_read;
            int32_t a = b.reader_accum_;
            const fixed_t vol0 = b.vol[0], vol1 = b.vol[1];
            int32_t pos = echo_pos;
            for (int32_t k = 0; k < pairs; ++k) {
                // As in Blip_Buffer reading, the integrator is output before the step, with a -= a
                // >> shift as the bass high-pass. The 16-bit value times the fixed volume is
                // accumulated into the ring.
                const int32_t v = a >> (blip_sample_bits - 16);
                echo[pos] = wrapAdd(echo[pos], int64_t(v) * vol0);
                echo[pos + 1] = wrapAdd(echo[pos + 1], int64_t(v) * vol1);
                a = int32_t(uint32_t(a) + uint32_t(in[k]) - uint32_t(a >> shift));
                pos = at(pos + stereo);
            }
            b.reader_accum_ = a;
        }

        if (phase == 1 && !no_echo) {
            // The delays are at least one block, so echoes land ahead of the block being mixed.
            for (int side = 1; side >= 0; --side) {
                // One-pole low-pass per side: lp += ((in - lp) >> 12) * treble. With treble 0.4
                // (1638) and an input of 4096 from lp 0, lp becomes 1638. The result is scaled by
                // feedback and replaces the entry one delay ahead, where later blocks add their
                // dry mix.
                fixed_t lp = s.low_pass[side];
                int32_t in = echo_pos + side;
                int32_t dst = at(echo_pos + side + s.delay[side]);
                for (int32_t k = 0; k < pairs; ++k) {
                    lp = wrapAdd(lp, int64_t(fixed_t(uint32_t(echo[in]) - uint32_t(lp)) >> fixed_shift) *
                                         s.treble);
                    echo[dst] = fixed_t(uint32_t(int64_t(lp >> fixed_shift) * s.feedback));
                    in = at(in + stereo);
                    dst = at(dst + stereo);
                }
                s.low_pass[side] = lp;
            }
        }
    }

    // Ring entries are 16-bit samples times 12 fractional bits; shifting left by 2 gives the
    // 30-bit scale that blip_clamp takes back down by 14.
    int32_t pos = echo_pos;
    for (int32_t k = 0; k < pairs; ++k) {
        out[2 * k] = blip_clamp(int64_t(echo[pos]) << (blip_sample_bits - 16 - fixed_shift));
        out[2 * k + 1] = blip_clamp(int64_t(echo[pos + 1]) << (blip_sample_bits - 16 - fixed_shift));
        pos = at(pos + stereo);
    }
}

// The settings are written into the base configuration, which its apply_config then turns into
// channel placement. With echo 0.2, feedback is 0.14 and treble 0.54.
void Simple_Effects_Buffer::apply_config() {
    Effects_Buffer::config_t &c = Effects_Buffer::config_;
    c.enabled = config_.enabled;
    if (c.enabled) {
        c.delay[0] = 120;
        c.delay[1] = 122;
        c.feedback = config_.echo * 0.7f;
        c.treble = 0.6f - 0.3f * config_.echo;

        // With stereo 0.2 or more, the side channels are panned fully, so the dry pair can qualify
        // for the bypass.
        const float sep = config_.stereo + 0.80f < 1.0f ? config_.stereo + 0.80f : 1.0f;
        c.side_chans[0].pan = -sep;
        c.side_chans[1].pan = sep;

        // Channels alternate by type index: two panned tone channels with echo, then a centred one that
        // carries the surround; noise stays centred.
        for (int i = channel_count_; i--;) {
            chan_config_t &ch = chans[i + extra_chans].cfg;
            ch.pan = 0.0f;
            ch.surround = config_.surround;
            ch.echo = false;
            // Without a type table every channel counts as type 0: centred and with echo.
            const int type = channel_types_ ? channel_types_[i] : 0;
            if (!(type & noise_type)) {
                // Type indexes 0 to 5 map to -3 to 2. Indexes 0 to 2 become positions 0 to 2 with
                // echo and without surround; indexes 3 to 5 become the same positions without
                // echo, keeping the configured surround. Position 1 pans left, 2 right and 0 stays
                // centred.
                int index = (type & type_index_mask) % 6 - 3;
                if (index < 0) {
                    index += 3;
                    ch.surround = false;
                    ch.echo = true;
                }
                if (index >= 1) {
                    ch.pan = config_.stereo;
                    if (index == 1) ch.pan = -ch.pan;
                }
            } else if (type & 1) {
                ch.surround = false;
            }
        }
    }
    Effects_Buffer::apply_config();
}
