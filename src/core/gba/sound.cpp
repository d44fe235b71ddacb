// GBA sound: the legacy registers bridged to the sound chip, the Direct Sound FIFOs, the sound frame and
// the sound chunk of the state image; also the sound life cycle that the Game Boy shares.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/sound/gb_apu.h"
#include "core/sound/multi_buffer.h"
#include "core/sound/sound.h"
#include "core/system.h"
#include "core/util.h"

int32_t soundSampleRate = 44100;
int soundTicks = 280896;
int SOUND_CLOCK_TICKS = 280896;
int soundEnableFlag = 0x3FF;
float soundVolume = 1.0f;
float soundFiltering = 0.5f;
bool g_gbaSoundInterpolation = true;
bool soundPaused = true;
std::unique_ptr<SoundDriver> soundDriver;

namespace {

constexpr int32_t kClockRate = 16777216;
constexpr int kBlock = 2048;
constexpr u32 SOUNDCNT_L = 0x80, SOUNDCNT_H = 0x82, SOUNDCNT_X = 0x84, SOUNDBIAS = 0x88;
constexpr u32 FIFO_A = 0xA0, FIFO_B = 0xA4;
constexpr unsigned NR50 = 0xFF24, NR51 = 0xFF25, NR52 = 0xFF26;

float soundVolume_ = -1.0f;    // master volume last applied
float soundFiltering_ = -1.0f; // filter amount last applied
std::unique_ptr<Gb_Apu> gb_apu;
std::unique_ptr<Stereo_Buffer> stereo_buffer;
// Sharpest to smoothest: slowly changing samples get a lower cut-off, which hides their steps.
Blip_Synth<16> pcm_synth[3];
int16_t soundFinalWave[kBlock];
gb_apu_state_t state;

// GBA I/O offset of each legacy sound byte to its chip register (0: none).
constexpr unsigned gbRegisterOf(u32 offset) {
    switch (offset) {
    case 0x60: return 0xFF10;
    case 0x62: return 0xFF11;
    case 0x63: return 0xFF12;
    case 0x64: return 0xFF13;
    case 0x65: return 0xFF14;
    case 0x68: return 0xFF16;
    case 0x69: return 0xFF17;
    case 0x6C: return 0xFF18;
    case 0x6D: return 0xFF19;
    case 0x70: return 0xFF1A;
    case 0x72: return 0xFF1B;
    case 0x73: return 0xFF1C;
    case 0x74: return 0xFF1D;
    case 0x75: return 0xFF1E;
    case 0x78: return 0xFF20;
    case 0x79: return 0xFF21;
    case 0x7C: return 0xFF22;
    case 0x7D: return 0xFF23;
    case 0x80: return 0xFF24;
    case 0x81: return 0xFF25;
    case 0x84: return 0xFF26;
    default: return offset >= 0x90 && offset <= 0x9F ? 0xFF30 + (offset - 0x90) : 0;
    }
}
struct GbRegisterMap {
    uint16_t reg[0x40] = {};
    constexpr GbRegisterMap() {
        for (u32 o = 0; o < 0x40; ++o)
            reg[o] = uint16_t(gbRegisterOf(0x60 + o));
    }
};
constexpr GbRegisterMap gba_to_gb_sound;
static_assert(gba_to_gb_sound.reg[0x61 - 0x60] == 0 && gba_to_gb_sound.reg[0x9F - 0x60] == 0xFF3F);
unsigned gbRegister(u32 offset) {
    return offset >= 0x60 && offset < 0xA0 ? gba_to_gb_sound.reg[offset - 0x60] : 0;
}

u16 io16(u32 offset) {
    return u16(g_ioMem[offset] | g_ioMem[offset + 1] << 8);
}
void setIo16(u32 offset, u16 v) {
    g_ioMem[offset] = u8(v);
    g_ioMem[offset + 1] = u8(v >> 8);
}
bool masterOn() {
    return g_ioMem[SOUNDCNT_X] & 0x80;
}
// The legacy channels' share of the mix, SOUNDCNT_H bits 0-1.
double apuRatio() {
    static constexpr double ratio[4] = {0.25, 0.5, 1.0, 0.25};
    return ratio[io16(SOUNDCNT_H) & 3];
}

// The Direct Sound synthesizer for a sample that comes `clocksSince` after the previous one: samples
// less than 1024 clocks apart keep the sharp kernel, slower streams get smoother ones.
constexpr int pcmSynthFor(uint32_t clocksSince) {
    constexpr uint8_t filters[4] = {0, 0, 1, 2};
    const uint32_t idx = clocksSince / 512;
    return filters[idx < 3 ? idx : 3];
}
static_assert(pcmSynthFor(600) == 0 && pcmSynthFor(1023) == 0 && pcmSynthFor(1200) == 1 &&
              pcmSynthFor(1536) == 2 && pcmSynthFor(2000) == 2 && pcmSynthFor(0xFFFFF000u) == 2);

// Cut-off of synthesizer k for a filter amount 0-1, each halving the last, never above half the rate.
constexpr int32_t pcmCutoff(float filtering, int k, int32_t rate) {
    const int32_t c = int32_t(32768.0f - 16384.0f * filtering) >> k;
    return c < rate / 2 ? c : rate / 2;
}
static_assert(pcmCutoff(0.5f, 0, 32768) == 16384 && pcmCutoff(0.5f, 1, 32768) == 12288 &&
              pcmCutoff(0.5f, 2, 32768) == 6144 && pcmCutoff(0.5f, 0, 65536) == 24576);

// One Direct Sound output: a level that changes by band-limited steps.
struct Gba_Pcm {
    Blip_Buffer *output;
    int32_t last_time;
    int32_t last_amp;
    int32_t shift; // 1 for 50 % volume

    void init() { *this = {}; }
    void apply_control(int which);
    void update(int dac);
    void end_frame(int32_t t) {
        last_time -= t;
        if (last_time < -2048) last_time = -2048;
        if (output) output->set_modified();
    }
};

struct Gba_Pcm_Fifo {
    int which;
    Gba_Pcm pcm;
    int32_t readIndex;
    int32_t count;
    int32_t writeIndex;
    uint8_t fifo[32];
    int32_t dac;
    int32_t queuedWords; // whole or partial words waiting behind the one being played
    int32_t bytesLeft;   // bytes left of the word being played
    int timer;
    bool enabled;

    void clear() {
        readIndex = count = writeIndex = 0;
        std::memset(fifo, 0, sizeof fifo);
        dac = 0;
        queuedWords = bytesLeft = 0;
    }
    void write_control(int data);
    void write_fifo(int data);
    void timer_overflowed(int which_timer);
    void countersFromCount() {
        const int32_t c = count < 0 ? 0 : count > 32 ? 32 : count;
        if (c < 4) {
            bytesLeft = c;
            queuedWords = 0;
        } else {
            bytesLeft = 4;
            queuedWords = (c - 1) >> 2;
        }
    }
};
Gba_Pcm_Fifo pcm[2];

void Gba_Pcm::apply_control(int which) {
    const u16 cnt = io16(SOUNDCNT_H);
    shift = (cnt >> (2 + which)) & 1 ? 0 : 1;
    Blip_Buffer *out = nullptr;
    if (stereo_buffer && ((soundEnableFlag >> (8 + which)) & 1) && masterOn()) {
        switch ((cnt >> (8 + 4 * which)) & 3) {
        case 1: out = stereo_buffer->chan.right; break;
        case 2: out = stereo_buffer->chan.left; break;
        case 3: out = stereo_buffer->chan.center; break;
        }
    }
    if (output != out) {
        if (output) {
            output->set_modified();
            pcm_synth[0].offset(soundTicks, -last_amp, output);
        }
        last_amp = 0;
        output = out;
    }
}

void Gba_Pcm::update(int dac) {
    if (!output) return;
    const int32_t time = soundTicks;
    const int32_t amp = int8_t(dac) >> shift;
    const int32_t delta = amp - last_amp;
    if (delta) {
        last_amp = amp;
        const int filter = g_gbaSoundInterpolation ? pcmSynthFor(uint32_t(time - last_time)) : 0;
        pcm_synth[filter].offset(time, delta, output);
    }
    last_time = time;
}

void Gba_Pcm_Fifo::write_control(int data) {
    enabled = (data & 0x0300) != 0;
    timer = (data & 0x0400) ? 1 : 0;
    if (data & 0x0800) clear();
    pcm.apply_control(which);
    pcm.update(dac);
}

void Gba_Pcm_Fifo::write_fifo(int data) {
    fifo[writeIndex & 31] = u8(data);
    fifo[(writeIndex + 1) & 31] = u8(data >> 8);
    writeIndex = (writeIndex + 2) & 31;
    count += 2;
    const int32_t q = count - bytesLeft;
    if (q <= 0) {
        queuedWords = 0;
    } else if (q + 3 < 32) {
        queuedWords = (q + 3) >> 2;
    } else {
        // Written past its capacity, the FIFO empties itself; the byte playing stays.
        readIndex = count = writeIndex = 0;
        std::memset(fifo, 0, sizeof fifo);
        bytesLeft = 0;
        queuedWords = 0;
    }
}

void Gba_Pcm_Fifo::timer_overflowed(int which_timer) {
    if (which_timer != timer || !masterOn()) return;
    if (queuedWords <= 3) {
        CPUCheckDMA(3, which ? 4 : 2);
        if (queuedWords == 0 && bytesLeft == 0) {
            // No DMA answered: play silence. The fifteenth halfword overflows and empties the FIFO, so
            // it ends with one zero halfword queued.
            // The halfwords are the ones the data registers would pass on: written straight in.
            for (int i = 0; i < 16; ++i)
                write_fifo(0);
            const u32 reg = which ? FIFO_B : FIFO_A;
            setIo16(reg, 0);
            setIo16(reg + 2, 0);
        }
    }
    if (bytesLeft == 0) {
        if (queuedWords <= 0) return;
        --queuedWords;
        bytesLeft = 4;
    }
    --count;
    dac = fifo[readIndex & 31];
    --bytesLeft;
    readIndex = (readIndex + 1) & 31;
    if (enabled) pcm.update(dac);
}

void applyFiltering() {
    const int32_t rate = stereo_buffer->sample_rate_;
    for (int i = 0; i < 3; ++i)
        pcm_synth[i].treble_eq(blip_eq_t{0.0, 0, rate, pcmCutoff(soundFiltering, i, rate)});
}

void applyVolume(bool apuOnly) {
    if (gb_apu) gb_apu->volume(soundVolume_ * apuRatio());
    if (!apuOnly)
        for (Blip_Synth<16> &s : pcm_synth)
            s.volume_unit(soundVolume_ * 0.002578125); // a signed 8-bit sample spans about 0.66 of full scale
}

void apply_muting() {
    if (!stereo_buffer || !g_ioMem) return;
    pcm[0].pcm.apply_control(0);
    pcm[1].pcm.apply_control(1);
    if (!gb_apu) return;
    const channel_t ch = stereo_buffer->chan;
    for (int i = 0; i < 4; ++i) {
        if ((soundEnableFlag >> i) & 1)
            gb_apu->set_output(ch.center, ch.left, ch.right, i);
        else
            gb_apu->set_output(nullptr, nullptr, nullptr, i);
    }
}

void refreshStatus() {
    const int nr52 = gb_apu->read_register(soundTicks, NR52);
    g_ioMem[SOUNDCNT_X] = u8((g_ioMem[SOUNDCNT_X] & 0x80) | (nr52 & 0x0F));
}

// The FIFOs' routing and volume from SOUNDCNT_H, without resetting them.
void applyFifoControl() {
    setIo16(SOUNDCNT_H, io16(SOUNDCNT_H) & 0x770F);
    const u16 cnt = io16(SOUNDCNT_H);
    for (Gba_Pcm_Fifo &f : pcm) {
        const int bits = cnt >> (4 * f.which);
        f.timer = (bits & 0x0400) ? 1 : 0;
        f.enabled = (bits & 0x0300) != 0;
        f.pcm.apply_control(f.which);
        f.pcm.update(f.dac);
    }
}

void dropSound(const char *what) {
    log("Sound: %s could not be created; running without sound\n", what);
    stereo_buffer.reset();
    gb_apu.reset();
}

// Rebuilds the output buffer and brings a chip in line with the GBA's sound registers.
void remake_stereo_buffer() {
    if (!g_ioMem) return;
    pcm[0].pcm.init();
    pcm[1].pcm.init();
    if (!gb_apu) {
        gb_apu.reset(new (std::nothrow) Gb_Apu());
        if (!gb_apu) return dropSound("the sound chip");
        gb_apu->reset(Gb_Apu::mode_agb, true);
        if (stereo_buffer) stereo_buffer->clear();
        soundTicks = 0;
    }
    gb_apu->save_state(&state);

    stereo_buffer.reset(new (std::nothrow) Stereo_Buffer());
    if (!stereo_buffer) return dropSound("the output buffer");
    if (const char *err = stereo_buffer->set_sample_rate(soundSampleRate, 250)) return dropSound(err);
    stereo_buffer->clock_rate(kClockRate);

    // The chip is always powered on after a remake.
    for (u32 o = 0x60; o <= SOUNDCNT_X; ++o) {
        const unsigned r = gbRegister(o);
        if (!r) continue;
        if (o == SOUNDCNT_X) g_ioMem[o] |= 0x80;
        state.regs[r - Gb_Apu::start_addr] = g_ioMem[o];
    }
    std::memcpy(&state.regs[0x20], &g_ioMem[0x90], 16);
    std::memcpy(&state.regs[0x30], &g_ioMem[0x90], 16);

    pcm[0].which = 0;
    pcm[1].which = 1;
    soundFiltering_ = soundFiltering;
    applyFiltering();
    gb_apu->load_state(state);
    applyFifoControl();

    applyVolume(true);
    apply_muting();
    soundVolume_ = soundVolume;
    applyVolume(false);
}

void soundTick() {
    if (gb_apu && stereo_buffer && g_ioMem) {
        refreshStatus();
        pcm[0].pcm.end_frame(soundTicks);
        pcm[1].pcm.end_frame(soundTicks);
        gb_apu->end_frame(soundTicks);
        stereo_buffer->end_frame(soundTicks);
        flush_samples(stereo_buffer.get());
        if (soundFiltering_ != soundFiltering) {
            soundFiltering_ = soundFiltering;
            applyFiltering();
        }
        if (soundVolume_ != soundVolume) {
            soundVolume_ = soundVolume;
            applyVolume(false);
        }
    }
    soundTicks = 0;
}

} // namespace

void (*psoundTickfn)() = soundTick;

// ---- Register bridge ----

void soundEvent8(u32 addr, u8 data) {
    const unsigned gb_addr = gbRegister(addr);
    if (!gb_addr || !g_ioMem) return;
    if (addr != SOUNDCNT_X) {
        g_ioMem[addr] = data;
        if (gb_apu) gb_apu->write_register(soundTicks, gb_addr, data);
        return;
    }
    if (!(data & 0x80) && masterOn()) {
        // Master disable empties both FIFOs and clears the legacy volume and routing.
        pcm[0].clear();
        pcm[1].clear();
        setIo16(SOUNDCNT_L, 0);
        if (gb_apu) {
            gb_apu->write_register(soundTicks, NR50, 0);
            gb_apu->write_register(soundTicks, NR51, 0);
        }
    }
    g_ioMem[SOUNDCNT_X] = data;
    if (gb_apu) gb_apu->write_register(soundTicks, NR52, data);
    pcm[0].pcm.apply_control(0);
    pcm[1].pcm.apply_control(1);
    if (gb_apu) refreshStatus();
}

void soundEvent16(u32 addr, u16 data) {
    if (!g_ioMem) {
        // The machine always has its I/O memory when it writes a register.
        std::fputs("CHECK failed at src/core/gba/gbaSound:432: g_ioMem\n", stderr);
        std::abort();
    }
    switch (addr) {
    case SOUNDCNT_H:
        setIo16(SOUNDCNT_H, data & 0x770F);
        pcm[0].write_control(data);
        pcm[1].write_control(data >> 4);
        if (gb_apu) gb_apu->volume(apuRatio() * soundVolume_);
        break;
    case SOUNDBIAS: setIo16(SOUNDBIAS, data & 0xC3FF); break;
    case FIFO_A:
    case FIFO_A + 2:
        pcm[0].write_fifo(data);
        setIo16(addr, data);
        break;
    case FIFO_B:
    case FIFO_B + 2:
        pcm[1].write_fifo(data);
        setIo16(addr, data);
        break;
    default:
        soundEvent8(addr & ~1u, u8(data));
        soundEvent8(addr | 1, u8(data >> 8));
        break;
    }
}

u8 soundReadNR52() {
    if (!g_ioMem) return 0;
    if (gb_apu) refreshStatus();
    return g_ioMem[SOUNDCNT_X];
}

void soundTimerOverflow(int timer) {
    pcm[0].timer_overflowed(timer);
    pcm[1].timer_overflowed(timer);
}

void interp_rate() {}

void flush_samples(Multi_Buffer *buffer) {
    int32_t n = buffer->samples_avail();
    if (n <= kBlock) {
        n = buffer->read_samples(soundFinalWave, n);
        if (soundDriver) soundDriver->write(reinterpret_cast<u16 *>(soundFinalWave), n);
        systemOnWriteDataToSoundBuffer(reinterpret_cast<const u16 *>(soundFinalWave), n);
        return;
    }
    while (n > 0) {
        const int32_t got = buffer->read_samples(soundFinalWave, n > kBlock ? kBlock : n);
        if (got <= 0) break;
        if (soundDriver) soundDriver->write(reinterpret_cast<u16 *>(soundFinalWave), got);
        n -= got;
    }
}

// ---- Life cycle ----

bool soundInit() {
    soundDriver.reset(systemSoundInit());
    if (!soundDriver) return false;
    if (!soundDriver->init(soundSampleRate)) {
        soundDriver.reset(new (std::nothrow) NullSoundDriver());
        if (!soundDriver || !soundDriver->init(soundSampleRate)) {
            soundDriver.reset();
            return false;
        }
    }
    if (!stereo_buffer) remake_stereo_buffer();
    soundPaused = true;
    return true;
}

void soundShutdown() {
    soundDriver.reset();
    systemOnSoundShutdown();
    stereo_buffer.reset();
    gb_apu.reset();
}

bool soundChangeRate(long rate) {
    if (soundSampleRate == rate) return false;
    if (systemCanChangeSoundQuality()) {
        soundShutdown();
        soundSampleRate = int32_t(rate);
        soundInit();
    } else {
        soundSampleRate = int32_t(rate);
    }
    return true;
}

void soundSetSampleRate(long rate) {
    if (soundChangeRate(rate)) remake_stereo_buffer();
}

void soundSetEnable(int mask) {
    soundEnableFlag = mask;
    pcm[0].countersFromCount();
    pcm[1].countersFromCount();
    apply_muting();
}

int soundGetEnable() {
    return soundEnableFlag & 0x30F;
}
float soundGetVolume() {
    return soundVolume;
}
void soundSetVolume(float volume) {
    soundVolume = volume;
}
void soundSetThrottle(u16 percent) {
    if (soundDriver) soundDriver->setThrottle(percent);
}
long soundGetSampleRate() {
    return soundSampleRate;
}

void soundReset() {
    if (!soundDriver) return;
    soundDriver->pause();
    soundDriver->reset();
    if (gb_apu) {
        gb_apu->end_frame(soundTicks);
        gb_apu->reset(Gb_Apu::mode_agb, true);
        if (stereo_buffer) stereo_buffer->clear();
        soundTicks = 0;
    }
    remake_stereo_buffer();
    soundPaused = true;
    soundTicks = 0;
    if (!g_ioMem) return;
    g_ioMem[SOUNDCNT_X] = 0x80;
    if (gb_apu) gb_apu->write_register(0, NR52, 0x80);
    pcm[0].pcm.apply_control(0);
    pcm[1].pcm.apply_control(1);
    if (gb_apu) refreshStatus();
}

void soundPause() {
    soundPaused = true;
    if (soundDriver) soundDriver->pause();
}

void soundResume() {
    soundPaused = false;
    if (soundDriver) soundDriver->resume();
}

// ---- State chunk ----

namespace {

// The 440-byte chunk, host order. Its zero blocks carry what an exact replay needs beyond the chip
// and the FIFO bytes: the FIFOs' word counters, the output levels and the output buffer's carried
// state. A chunk without the marker leaves them zero, and they are rebuilt instead.
struct SoundChunk {
    struct Fifo {
        int32_t readIndex, count, writeIndex;
        uint8_t fifo[32];
        int32_t dac;
        int32_t queuedWords, bytesLeft;
        int32_t pcmLevel; // last_amp in bits 0-7, last_time in bits 8-31
        int32_t zero;
    } fifo[2];
    uint8_t regs[0x40];
    int32_t apu[33]; // gb_apu_state_t from frame_time to env_enabled
    int32_t replayMarker;
    int32_t replay1[12];
    int32_t soundEnableFlag;
    int32_t soundTicks;
    int32_t replay2[14];
};
static_assert(sizeof(SoundChunk) == 440 && offsetof(SoundChunk, regs) == 128 &&
              offsetof(SoundChunk, replayMarker) == 324 && offsetof(SoundChunk, soundEnableFlag) == 376);
static_assert(offsetof(gb_apu_state_t, reserved) - offsetof(gb_apu_state_t, frame_time) ==
              sizeof(SoundChunk::apu));

// The output buffer's carried state, spread over the two replay blocks. All three buffers share one
// position; only the centre's overhang fits, so a side with overhang at the save point replays its
// first samples without it. 16 entries: the widest impulse, placed at the last readable sample.
struct ReplayBuffers {
    int32_t offset;
    int32_t accum[3];   // left, right, centre
    int32_t nonSilence; // last_non_silence of left, right, centre in bytes 0-2
    int32_t oscLevels;  // last_amp of the chip's four generators, one signed byte each
    int32_t centreTail[16];
    int32_t zero[4];
};
static_assert(sizeof(ReplayBuffers) == sizeof(SoundChunk::replay1) + sizeof(SoundChunk::replay2));

constexpr int32_t kReplayMarker = 0x59504C52; // "RLPY"

} // namespace

namespace {
// Puts back the levels and the buffer state of the saving run, over what the load just rebuilt, so the
// following samples are the ones that run produced.
void restoreReplay(const SoundChunk &c) {
    ReplayBuffers rb;
    std::memcpy(&rb, c.replay1, sizeof c.replay1);
    std::memcpy(reinterpret_cast<u8 *>(&rb) + sizeof c.replay1, c.replay2, sizeof c.replay2);
    for (int i = 0; i < 2; ++i) {
        Gba_Pcm &p = pcm[i].pcm;
        p.last_amp = int8_t(c.fifo[i].pcmLevel & 0xFF) >> p.shift << p.shift; // a reachable level
        const int32_t t = c.fifo[i].pcmLevel >> 8;
        p.last_time = t < -2048 ? -2048 : t > 0 ? 0 : t;
    }
    for (int i = 0; i < 4; ++i)
        gb_apu->oscs[i]->last_amp = int8_t(uint32_t(rb.oscLevels) >> (8 * i));
    for (int i = 0; i < 3; ++i) {
        blip_buffer_state_t b{};
        b.offset_ = uint32_t(rb.offset) & ((1u << blip_accuracy) - 1); // a fraction of a sample
        b.reader_accum_ = rb.accum[i];
        if (i == 2) std::memcpy(b.buf, rb.centreTail, sizeof rb.centreTail);
        Tracked_Blip_Buffer &buf = stereo_buffer->bufs[i];
        buf.load_state(b);
        const int32_t ns = (rb.nonSilence >> (8 * i)) & 0xFF;
        buf.last_non_silence = ns < blip_buffer_extra_ ? ns : blip_buffer_extra_;
    }
}
} // namespace

void soundSaveGame(u8 *&out) {
    SoundChunk c{};
    if (gb_apu) {
        gb_apu->save_state(&state);
    } else {
        // No chip (sound never started): the image still carries a chip that is powered off.
        std::memset(&state, 0, sizeof state);
    }
    for (int i = 0; i < 2; ++i) {
        const Gba_Pcm_Fifo &f = pcm[i];
        c.fifo[i].readIndex = f.readIndex;
        c.fifo[i].count = f.count;
        c.fifo[i].writeIndex = f.writeIndex;
        std::memcpy(c.fifo[i].fifo, f.fifo, sizeof f.fifo);
        c.fifo[i].dac = f.dac;
        c.fifo[i].queuedWords = f.queuedWords;
        c.fifo[i].bytesLeft = f.bytesLeft;
    }
    std::memcpy(c.regs, state.regs, sizeof c.regs);
    std::memcpy(c.apu, &state.frame_time, sizeof c.apu);
    c.replayMarker = kReplayMarker;
    ReplayBuffers rb{};
    for (int i = 0; i < 2; ++i)
        c.fifo[i].pcmLevel = int32_t(uint32_t(pcm[i].pcm.last_time) << 8 | uint8_t(pcm[i].pcm.last_amp));
    if (stereo_buffer && gb_apu) {
        blip_buffer_state_t b[3];
        for (int i = 0; i < 3; ++i) {
            stereo_buffer->bufs[i].save_state(&b[i]);
            rb.accum[i] = b[i].reader_accum_;
            rb.nonSilence |= (stereo_buffer->bufs[i].last_non_silence & 0xFF) << (8 * i);
        }
        rb.offset = int32_t(b[2].offset_);
        std::memcpy(rb.centreTail, b[2].buf, sizeof rb.centreTail);
        for (int i = 0; i < 4; ++i)
            rb.oscLevels |= int32_t(uint32_t(uint8_t(gb_apu->oscs[i]->last_amp)) << (8 * i));
    }
    std::memcpy(c.replay1, &rb, sizeof c.replay1);
    std::memcpy(c.replay2, reinterpret_cast<const u8 *>(&rb) + sizeof c.replay1, sizeof c.replay2);
    c.soundEnableFlag = soundEnableFlag;
    c.soundTicks = soundTicks;
    std::memcpy(out, &c, sizeof c);
    out += sizeof c;
}

void soundSaveSideTails(int32_t tails[kSoundSideTailWords]) {
    std::memset(tails, 0, sizeof(int32_t) * kSoundSideTailWords);
    if (!stereo_buffer || !gb_apu) return;
    for (int i = 0; i < 2; ++i) {
        blip_buffer_state_t b;
        stereo_buffer->bufs[i].save_state(&b);
        std::memcpy(tails + 16 * i, b.buf, 16 * sizeof(int32_t));
    }
}

void soundLoadSideTails(const int32_t tails[kSoundSideTailWords]) {
    if (!stereo_buffer || !gb_apu) return;
    for (int i = 0; i < 2; ++i) {
        Tracked_Blip_Buffer &buf = stereo_buffer->bufs[i];
        // Position and integrator as the chunk restored them; only the overhang is added.
        blip_buffer_state_t b;
        buf.save_state(&b);
        std::memcpy(b.buf, tails + 16 * i, 16 * sizeof(int32_t));
        const int32_t ns = buf.last_non_silence;
        buf.load_state(b);
        buf.last_non_silence = ns;
    }
}

void soundReadGame(StateReader &in) {
    SoundChunk c;
    utilReadMem(&c, in, sizeof c);
    if (in.failed) return;

    if (gb_apu) gb_apu->reset(Gb_Apu::mode_agb, true);
    if (stereo_buffer) stereo_buffer->clear();
    pcm[0].pcm.init();
    pcm[1].pcm.init();
    soundTicks = 0;

    if (gb_apu) gb_apu->save_state(&state); // supplies the format the chip checks
    const bool replay = c.replayMarker == kReplayMarker;
    for (int i = 0; i < 2; ++i) {
        Gba_Pcm_Fifo &f = pcm[i];
        f.readIndex = c.fifo[i].readIndex & 31;
        // A zero feed queues 2 bytes and then plays a whole word, so a running FIFO's count can sit a
        // few bytes below 0; the bound only keeps outside values from overflowing.
        f.count = c.fifo[i].count < -32 ? -32 : c.fifo[i].count > 32 ? 32 : c.fifo[i].count;
        f.writeIndex = c.fifo[i].writeIndex & 31;
        std::memcpy(f.fifo, c.fifo[i].fifo, sizeof f.fifo);
        f.dac = c.fifo[i].dac & 0xFF;
        f.countersFromCount();
        if (replay) {
            f.queuedWords = c.fifo[i].queuedWords < 0   ? 0
                            : c.fifo[i].queuedWords > 8 ? 8
                                                        : c.fifo[i].queuedWords;
            f.bytesLeft = c.fifo[i].bytesLeft < 0 ? 0 : c.fifo[i].bytesLeft > 4 ? 4 : c.fifo[i].bytesLeft;
        }
    }
    std::memcpy(state.regs, c.regs, sizeof state.regs);
    std::memcpy(&state.frame_time, c.apu, sizeof c.apu);
    soundEnableFlag = c.soundEnableFlag;
    soundTicks = c.soundTicks < 0 ? 0 : c.soundTicks > SOUND_CLOCK_TICKS ? SOUND_CLOCK_TICKS : c.soundTicks;

    if (gb_apu) {
        if (const char *error = gb_apu->load_state(state)) {
            log("Save state refused: %s\n", error);
            in.failed = true;
            return;
        }
    }
    if (g_ioMem) {
        applyFifoControl();
        applyVolume(true);
    }
    apply_muting();
    if (replay && gb_apu && stereo_buffer) restoreReplay(c);
}
