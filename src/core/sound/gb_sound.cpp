// Game Boy sound bridge: the Game Boy machine's own sound chip and effects buffer, its register traffic,
// sound frames, power-on register values and the sound chunk of its save state.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include "core/gb/gb.h"
#include "core/sound/effects_buffer.h"
#include "core/sound/gb_apu.h"
#include "core/sound/gb_sound.h"
#include "core/sound/sound.h"
#include "core/system.h"
#include "core/util.h"

gb_effects_config_t gb_effects_config = {false, 0.2f, 0.15f, false};

namespace {

// The machine counts 2097152 Hz units; the chip runs on the 16777216 Hz sound clock.
constexpr int32_t kTickScale = 8;
constexpr int32_t kClockRate = 16777216;
constexpr int kGbSoundFrame = 35112;

std::unique_ptr<Gb_Apu> gb_apu;
std::unique_ptr<Simple_Effects_Buffer> stereo_buffer;
bool declicking = false;
gb_effects_config_t gb_effects_config_current = {};
int32_t prevSoundEnable = -1;
float soundVolume_ = -1.0f;
gb_apu_state_t state;
// Square 1, square 2 and wave are tone channels; noise is a noise channel mixed like a tone.
const int chan_types[Gb_Apu::osc_count] = {Multi_Buffer::wave_type | 1, Multi_Buffer::wave_type | 2,
                                           Multi_Buffer::wave_type | 3, Multi_Buffer::mixed_type | 1};

// The GBA's own Game Boy mode, or click reduction, runs the AGB chip; otherwise the hardware's own chip.
Gb_Apu::mode_t chipMode() {
    if ((gbHardware & 8) || declicking) return Gb_Apu::mode_agb;
    return (gbHardware & 2) ? Gb_Apu::mode_cgb : Gb_Apu::mode_dmg;
}

// The effects record has padding, so it is compared field by field.
bool sameEffects(const gb_effects_config_t &a, const gb_effects_config_t &b) {
    return a.enabled == b.enabled && a.echo == b.echo && a.stereo == b.stereo && a.surround == b.surround;
}

void resetChip() {
    gb_apu->reset(chipMode());
    gb_apu->reduce_clicks(declicking);
    if (stereo_buffer) stereo_buffer->clear();
    soundTicks = 0;
}

void dropSound(const char *what) {
    log("Sound: the Game Boy %s could not be created; running without sound\n", what);
    stereo_buffer.reset();
    gb_apu.reset();
}

void apply_effects() {
    prevSoundEnable = soundGetEnable();
    gb_effects_config_current = gb_effects_config;
    if (!stereo_buffer || !gb_apu) return;
    stereo_buffer->config_.enabled = gb_effects_config.enabled;
    stereo_buffer->config_.echo = gb_effects_config.echo;
    stereo_buffer->config_.stereo = gb_effects_config.stereo;
    stereo_buffer->config_.surround = gb_effects_config.surround;
    stereo_buffer->apply_config();
    for (int i = 0; i < Gb_Apu::osc_count; ++i) {
        if (prevSoundEnable & (1 << i)) {
            const channel_t ch = stereo_buffer->channel(i);
            gb_apu->set_output(ch.center, ch.left, ch.right, i);
        } else {
            gb_apu->set_output(nullptr, nullptr, nullptr, i);
        }
    }
}

void gb_remake_stereo_buffer() {
    if (!gb_apu) {
        gb_apu.reset(new (std::nothrow) Gb_Apu());
        if (!gb_apu) return dropSound("sound chip");
        resetChip();
    }
    stereo_buffer.reset(new (std::nothrow) Simple_Effects_Buffer());
    if (!stereo_buffer) return dropSound("output buffer");
    if (const char *err = stereo_buffer->set_sample_rate(soundSampleRate, 250)) return dropSound(err);
    stereo_buffer->clock_rate(kClockRate);
    if (const char *err = stereo_buffer->set_channel_count(Gb_Apu::osc_count, chan_types))
        return dropSound(err);
    apply_effects();
    soundVolume_ = soundGetVolume();
    gb_apu->volume(soundVolume_);
}

// Register stores at time 0 of the frame, in the order the power-on sequence needs.
void powerOnWrite(u16 address, u8 value) {
    gbMemory[address] = value;
    if (gb_apu) gb_apu->write_register(0, address, value);
}

bool soundRegister(u16 address) {
    return address >= Gb_Apu::start_addr && address <= Gb_Apu::end_addr;
}

} // namespace

void gbSoundEvent(int ticks, u16 address, u8 data) {
    gbMemory[address] = data;
    if (gb_apu && soundRegister(address)) gb_apu->write_register(ticks * kTickScale, address, data);
}

u8 gbSoundRead(int ticks, u16 address) {
    if (gb_apu && soundRegister(address)) return u8(gb_apu->read_register(ticks * kTickScale, address));
    return gbMemory[address];
}

void gbSoundDivReset(int ticks, bool clockStep) {
    if (gb_apu) gb_apu->divider_reset(ticks * kTickScale, clockStep);
}

void gbSoundFrameSeqAlign(int ticks, int toNext, int step) {
    if (gb_apu) gb_apu->align_frame_sequencer(ticks * kTickScale, toNext * kTickScale, step);
}

void gbSoundTick(int ticks) {
    if (!gb_apu || !stereo_buffer) return;
    gb_apu->end_frame(ticks * kTickScale);
    stereo_buffer->end_frame(ticks * kTickScale);
    flush_samples(stereo_buffer.get());
    if (!sameEffects(gb_effects_config, gb_effects_config_current) || soundGetEnable() != prevSoundEnable)
        apply_effects();
    if (soundGetVolume() != soundVolume_) {
        soundVolume_ = soundGetVolume();
        gb_apu->volume(soundVolume_);
    }
}

void gbSoundForgetChip() {
    gb_apu.reset();
}

void gbSoundReset() {
    SOUND_CLOCK_TICKS = kGbSoundFrame;
    gb_remake_stereo_buffer();
    if (gb_apu) resetChip();
    soundPaused = true;
    soundTicks = 0;
    if (!gbMemory) return;

    powerOnWrite(0xFF26, (gbHardware & 4) ? 0xF0 : 0xF1);
    powerOnWrite(0xFF10, 0x80);
    powerOnWrite(0xFF11, 0xBF);
    if (inBios || (gbHardware & 4)) {
        // The boot ROM has not played its tone yet (or the Super Game Boy never plays it).
        powerOnWrite(0xFF12, 0xF3);
        powerOnWrite(0xFF13, 0xF3);
        powerOnWrite(0xFF14, 0x3F);
    } else {
        // The machine starts after the boot ROM's tone: channel 1 was triggered and still plays.
        powerOnWrite(0xFF12, 0xF8);
        powerOnWrite(0xFF13, 0xF3);
        powerOnWrite(0xFF14, 0x87);
        powerOnWrite(0xFF12, 0xF3);
    }
    static constexpr u8 kRest[][2] = {{0x16, 0x3F}, {0x17, 0x00}, {0x19, 0x3F}, {0x1A, 0x7F}, {0x1B, 0xFF},
                                      {0x1C, 0x9F}, {0x1E, 0x3F}, {0x20, 0xFF}, {0x21, 0x00}, {0x22, 0x00},
                                      {0x23, 0x3F}, {0x24, 0x77}, {0x25, 0xF3}};
    for (const auto &r : kRest)
        powerOnWrite(u16(0xFF00 | r[0]), r[1]);
    // Wave RAM as the bus shows it; the chip keeps the pattern of its own reset.
    for (int i = 0; i < 16; ++i)
        gbMemory[0xFF30 + i] = (i & 1) ? 0xFF : 0x00;
}

void gbSoundShutdown() {
    stereo_buffer.reset();
    gb_apu.reset();
}

void gbSoundSetSampleRate(long rate) {
    if (soundChangeRate(rate)) gb_remake_stereo_buffer();
}

void gbSoundSetDeclicking(bool on) {
    if (on == declicking) return;
    declicking = on;
    if (!gb_apu) return;
    // The sound carries on in the new mode: the registers survive the chip's mode switch.
    gb_apu->save_state(&state);
    resetChip();
    gb_apu->load_state(state);
}

bool gbSoundGetDeclicking() {
    return declicking;
}

void gbSoundConfigEffects(const gb_effects_config_t &config) {
    gb_effects_config = config;
}

// ---- The 316-byte chunk: version, the chip's snapshot without its first two words, soundTicks ----
namespace {
struct GbSoundChunk {
    int32_t version;
    int32_t apu[(offsetof(gb_apu_state_t, reserved) - offsetof(gb_apu_state_t, regs)) / 4];
    int32_t zero1[13];
    int32_t soundTicks;
    int32_t zero2[15];
};
static_assert(sizeof(GbSoundChunk) == kGbSoundChunkSize && offsetof(GbSoundChunk, soundTicks) == 252);
} // namespace

void gbSoundSaveGame(u8 *&out) {
    GbSoundChunk c{};
    if (gb_apu) {
        gb_apu->save_state(&state);
        std::memcpy(c.apu, state.regs, sizeof c.apu);
    }
    c.version = 1;
    c.soundTicks = soundTicks;
    std::memcpy(out, &c, sizeof c);
    out += sizeof c;
}

void gbSoundReadGame(StateReader &in) {
    GbSoundChunk c;
    utilReadMem(&c, in, sizeof c);
    if (in.failed) return;
    if (gb_apu) {
        resetChip();
        gb_apu->save_state(&state); // supplies the format the chip checks
        std::memcpy(state.regs, c.apu, sizeof c.apu);
        if (const char *error = gb_apu->load_state(state)) {
            log("Save state refused: %s\n", error);
            in.failed = true;
            return;
        }
    }
    // The value is scaled by 8 on use; an outside value beyond one frame would overflow.
    soundTicks = c.soundTicks < 0 ? 0 : c.soundTicks > SOUND_CLOCK_TICKS ? SOUND_CLOCK_TICKS : c.soundTicks;
}

// ---- The buffers' carry between frames ----
// At a frame's end every sample has been read, so a buffer holds only the fraction of its position and
// the overhang of steps added just before the end: at most a widest impulse past the last sample.
static_assert(sizeof(GbSoundCarry::Buffer::tail) / 4 == blip_widest_impulse_);

void gbSoundSaveCarry(GbSoundCarry &out) {
    out = {};
    if (!gb_apu || !stereo_buffer) return;
    out.sampleRate = stereo_buffer->sample_rate_;
    out.bufferCount = std::min(stereo_buffer->bufs_size, kGbSoundCarryBuffers);
    for (int i = 0; i < Gb_Apu::osc_count; ++i)
        out.levels[i] = gb_apu->oscs[i]->last_amp;
    for (int32_t i = 0; i < out.bufferCount; ++i) {
        const Tracked_Blip_Buffer &b = stereo_buffer->bufs[i];
        blip_buffer_state_t s;
        b.save_state(&s);
        GbSoundCarry::Buffer &c = out.buffers[i];
        c.offset = s.offset_;
        c.accum = s.reader_accum_;
        c.nonSilence = b.last_non_silence;
        std::memcpy(c.tail, s.buf, sizeof c.tail);
    }
}

void gbSoundLoadCarry(const GbSoundCarry &in) {
    if (!gb_apu || !stereo_buffer) return;
    if (in.sampleRate != stereo_buffer->sample_rate_ || in.bufferCount != stereo_buffer->bufs_size) return;
    // The chip rebuilt each level from its registers with no audible step; the recorded one is what the
    // next step starts from. Levels stay within what a generator with its bias can reach.
    for (int i = 0; i < Gb_Apu::osc_count; ++i)
        gb_apu->oscs[i]->last_amp = std::clamp(in.levels[i], -256, 256);
    for (int32_t i = 0; i < in.bufferCount; ++i) {
        const GbSoundCarry::Buffer &c = in.buffers[i];
        blip_buffer_state_t s{};
        s.offset_ = c.offset & ((1u << blip_accuracy) - 1); // a fraction: nothing left to read
        s.reader_accum_ = c.accum;
        std::memcpy(s.buf, c.tail, sizeof c.tail);
        Tracked_Blip_Buffer &b = stereo_buffer->bufs[i];
        b.load_state(s);
        b.last_non_silence = std::clamp<int32_t>(c.nonSilence, 0, blip_buffer_extra_);
    }
}
