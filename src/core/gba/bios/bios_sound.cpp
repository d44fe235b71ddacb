// Emulated BIOS sound driver: work-area set-up, rate and DMA control, and the per-frame PCM mixer.
#include <cmath>
#include <cstdint>
#include "core/gba/arm/arm.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"
#include "core/gba/gba.h"

namespace {

constexpr u32 kIdentReady = 0x68736D53; // "Smsh"
constexpr u32 kIdentBusy = kIdentReady + 1;

constexpr u32 kChannels = 12;
constexpr u32 kChannelBase = 0x50;
constexpr u32 kChannelSize = 0x40;
constexpr u32 kBufferA = 0x350;
constexpr u32 kBufferBOffset = 0x630; // buffer B follows buffer A at the same frame position
constexpr u32 kBufferBytes = 1584;
constexpr u32 kAreaBytes = 0xFB0;

// I/O offsets the driver programs.
constexpr u32 kSoundCntH = 0x082, kSoundCntX = 0x084, kSoundBias = 0x088;
constexpr u32 kDma1Src = 0x0BC, kDma1Dst = 0x0C0, kDma1Cnt = 0x0C6;
constexpr u32 kDma2Src = 0x0C8, kDma2Dst = 0x0CC, kDma2Cnt = 0x0D2;
constexpr u32 kTimer0Data = 0x100, kTimer0Cnt = 0x102;
constexpr u16 kDmaFifoRepeat = 0xB600;

// Samples per frame for each rate index. The real BIOS keeps these in its own image, which is absent
// without a BIOS file; indices outside the documented 1-12 take the default rate's count so that
// nothing derived from them divides by zero.
constexpr u16 kSamplesPerFrame[16] = {224, 96,  132, 176, 224, 264, 304, 352,
                                      448, 528, 608, 672, 704, 224, 224, 224};

// One frame is 280896 cycles; 597275 / 10000 output samples per cycle-frame unit gives the rate in Hz.
constexpr u32 rateHz(u32 samples) {
    return static_cast<u32>((u64(samples) * 597275u + 5000u) / 10000u);
}
constexpr bool ratesUsable() {
    for (u16 s : kSamplesPerFrame)
        if (s == 0 || s > kBufferBytes || rateHz(s) == 0) return false;
    return true;
}
static_assert(ratesUsable(), "every rate index needs a usable sample count");
static_assert(rateHz(224) == 13379 && rateHz(704) == 42048 && rateHz(96) == 5734);

// A looping channel with a zero playback step or a tiny loop could advance its source forever; a
// frame never needs more than this many source steps per channel.
constexpr u32 kAdvanceBudget = 1u << 18;

u32 workArea() {
    if (!g_internalRAM) return 0;
    const u8 *p = g_internalRAM + 0x7FF0;
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

void setWorkArea(u32 area) {
    if (!g_internalRAM) return;
    u8 *p = g_internalRAM + 0x7FF0;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(area >> (8 * i));
}

void writeAddress(u32 offset, u32 address) {
    biosPorts->updateRegister(offset, static_cast<u16>(address));
    biosPorts->updateRegister(offset + 2, static_cast<u16>(address >> 16));
}

void setDmaControls(u16 value) {
    biosPorts->updateRegister(kDma1Cnt, value);
    biosPorts->updateRegister(kDma2Cnt, value);
}

void clearChannelStatus(u32 area) {
    for (u32 i = 0; i < kChannels; ++i)
        biosWrite8(area + kChannelBase + kChannelSize * i, 0);
}

// The BIOS clears through a zero word it stores on its stack; a stack in the BIOS area is skipped.
void clearThroughStack(u32 start, u32 bytes) {
    const u32 sp = reg[13];
    biosWrite32(sp, 0);
    if (!biosSourceOk(sp, bytes)) return;
    const u32 value = biosRead32(sp);
    for (u32 i = 0; i < bytes; i += 4)
        biosWrite32(start + i, value);
}

void driverSub1(u32 bits) {
    const u32 area = workArea();
    const u32 index = (bits >> 16) & 0xF;
    biosWrite8(area + 0x08, static_cast<u8>(index));
    const u32 samples = kSamplesPerFrame[index];
    biosWrite32(area + 0x10, samples);
    biosWrite8(area + 0x0B, static_cast<u8>(kBufferBytes / samples));
    const u32 rate = rateHz(samples);
    biosWrite32(area + 0x14, rate);
    biosWrite32(area + 0x18, (16777216u / rate + 1) >> 1);
    biosPorts->updateRegister(kTimer0Cnt, 0);
    biosPorts->updateRegister(kTimer0Data, static_cast<u16>(0u - 280896u / samples));
    setDmaControls(kDmaFifoRepeat);
    biosPorts->updateRegister(kTimer0Cnt, 0x0080);
}

// Returns the area when it carries the ready ident, after marking it busy; 0 otherwise.
u32 claimArea() {
    const u32 area = workArea();
    if (biosRead32(area) != kIdentReady) return 0;
    biosWrite32(area, kIdentBusy);
    return area;
}

struct Voice {
    u32 record, status;
    u32 a, n, f; // source address, samples remaining, fractional position
};

// Wave header: byte 3 bit 6 marks a looping sample, word 8 the loop start, word 12 the length.
void restartAtLoop(Voice &v) {
    const u32 header = biosRead32(v.record + 0x24);
    const u32 start = biosRead32(header + 0x08);
    const u32 size = biosRead32(header + 0x0C);
    v.a = header + 0x10 + start;
    v.n = start < size ? size - start : 0;
}

// Moves the source on while the position has passed a whole sample; false when the sample ended
// (or the advance budget ran out), which stops the channel.
bool advance(Voice &v, u32 p, u32 &budget) {
    while (v.f >= p) {
        while (u64(v.f) >= 4ull * p && v.n >= 5) {
            if (--budget == 0) return false;
            v.f -= 4 * p;
            v.a += 4;
            v.n -= 4;
        }
        if (u64(v.f) >= 2ull * p && v.n >= 3) {
            v.f -= 2 * p;
            v.a += 2;
            v.n -= 2;
        }
        while (v.f >= p) {
            if (--budget == 0) return false;
            if (v.n <= 1) {
                if (!(v.status & 0x10)) return false;
                restartAtLoop(v);
                if (v.n == 0) return false;
                v.f -= p;
                break; // the chunked steps apply again after a restart
            }
            --v.n;
            ++v.a;
            v.f -= p;
        }
    }
    return true;
}

u32 scaled(s32 sample, u32 volume) {
    const s32 product = s32(s16(sample)) * s32(s16(volume));
    return static_cast<u32>(product) >> 8;
}

void mixChannel(u32 record, u32 area, u32 out, u32 samples, u32 p, u32 q) {
    u32 status = biosRead8(record);
    u32 envelope = biosRead8(record + 0x09);
    bool attack = false;
    if ((status & 0xC0) == 0x80) {
        const u32 header = biosRead32(record + 0x24);
        status = 3 | ((biosRead8(header + 0x03) & 0x40) ? 0x10 : 0);
        biosWrite32(record + 0x28, header + 0x10);
        biosWrite32(record + 0x18, biosRead32(header + 0x0C));
        biosWrite32(record + 0x1C, 0);
        envelope = 0;
        attack = true;
    } else if ((status & 3) == 3) {
        attack = true;
    } else if ((status & 3) == 2) {
        const u32 e = (biosRead8(record + 0x05) * envelope) >> 8;
        const u32 sustain = biosRead8(record + 0x06);
        if (sustain >= e) {
            status -= 1;
            envelope = sustain;
        } else {
            envelope = e;
        }
    }
    if (attack) {
        envelope += biosRead8(record + 0x04);
        if (envelope >= 255) {
            status -= 1;
            envelope = 255;
        }
    }
    biosWrite8(record, static_cast<u8>(status));
    biosWrite8(record + 0x09, static_cast<u8>(envelope));
    const u32 level = ((biosRead8(area + 0x07) + 1) * envelope) >> 4;
    const u32 volumeA = ((level * biosRead8(record + 0x02)) >> 8) & 0xFF;
    const u32 volumeB = ((level * biosRead8(record + 0x03)) >> 8) & 0xFF;
    biosWrite8(record + 0x0A, static_cast<u8>(volumeA));
    biosWrite8(record + 0x0B, static_cast<u8>(volumeB));

    Voice v{record, status, biosRead32(record + 0x28), biosRead32(record + 0x18), biosRead32(record + 0x1C)};
    const u32 step = biosRead32(record + 0x20);
    u32 budget = kAdvanceBudget;
    for (u32 i = 0; i < samples; ++i, ++out) {
        if (!advance(v, p, budget)) {
            biosWrite8(record, 0);
            return;
        }
        const u32 t = 2u * q * v.f;
        const s32 b0 = static_cast<s32>(biosRead8(v.a));
        const s32 b1 = static_cast<s32>(biosRead8(v.a + 1));
        // The difference times a 24-bit fraction can pass 32 bits; the shift is arithmetic.
        const s32 x = b0 + static_cast<s32>((s64(b1 - b0) * s64(t)) >> 24);
        const u32 outB = out + kBufferBOffset;
        biosWrite8(outB, static_cast<u8>(biosRead8(outB) + scaled(x, volumeB)));
        biosWrite8(out, static_cast<u8>(biosRead8(out) + scaled(x, volumeA)));
        v.f += step;
    }
    biosWrite32(record + 0x1C, v.f);
    biosWrite32(record + 0x18, v.n);
    biosWrite32(record + 0x28, v.a);
}

void clearFrame(u32 a, u32 samples) {
    u32 b = a + kBufferBOffset;
    if (samples <= 7) {
        biosWrite32(a, 0);
        biosWrite32(b, 0);
        a += 4;
        b += 4;
        if (samples <= 1) {
            for (int i = 0; i < 2; ++i, a += 4, b += 4) {
                biosWrite32(a, 0);
                biosWrite32(b, 0);
            }
        }
    }
    const u32 blocks = samples / 16 ? samples / 16 : 1;
    for (u32 k = 0; k < blocks; ++k) {
        for (int i = 0; i < 4; ++i, a += 4)
            biosWrite32(a, 0);
        for (int i = 0; i < 4; ++i, b += 4)
            biosWrite32(b, 0);
    }
}

} // namespace

void BIOS_SndDriverInit() {
    const u32 area = reg[0];
    setDmaControls(0);
    biosPorts->updateRegister(kSoundCntX, 0x008F);
    biosPorts->updateRegister(kSoundCntH, 0xA90E);
    // The odd-address halfword read yields SOUNDBIAS's upper byte: keeps the resolution bits only.
    biosPorts->updateRegister(kSoundBias, static_cast<u16>(biosRead16(0x04000089) & 0x3F));
    writeAddress(kDma1Src, area + kBufferA);
    writeAddress(kDma1Dst, 0x040000A0);
    writeAddress(kDma2Src, area + kBufferA + kBufferBOffset);
    writeAddress(kDma2Dst, 0x040000A4);
    setWorkArea(area);
    if (area <= UINT32_MAX - kAreaBytes)
        clearThroughStack(area, kAreaBytes);
    else
        biosWrite32(reg[13], 0);
    biosWrite8(area + 0x06, 8);
    biosWrite8(area + 0x07, 15);
    biosWrite32(area + 0x38, 0x2425);
    biosWrite32(area + 0x28, 0x1709);
    biosWrite32(area + 0x2C, 0x1709);
    biosWrite32(area + 0x30, 0x1709);
    biosWrite32(area + 0x3C, 0x1709);
    biosWrite32(area + 0x34, 0x3738);
    driverSub1(0x40000);
    biosWrite32(area, kIdentReady);
}

void BIOS_SndDriverMode() {
    const u32 area = claimArea();
    if (!area) return;
    const u32 m = reg[0];
    if (m & 0xFF) biosWrite8(area + 0x05, static_cast<u8>((m >> 1) & 0x7F));
    if ((m >> 8) & 0xF) {
        biosWrite8(area + 0x06, static_cast<u8>((m >> 8) & 0xF));
        clearChannelStatus(area);
    }
    if ((m >> 12) & 0xF) biosWrite8(area + 0x07, static_cast<u8>((m >> 12) & 0xF));
    if (m & 0xB00000)
        biosWrite8(area + 0x09, static_cast<u8>((biosRead8(area + 0x09) & 0x3F) | ((m >> 14) & 0xC0)));
    if (m & 0xF0000) {
        BIOS_SndDriverVSyncOff();
        driverSub1(m & 0xF0000);
    }
    biosWrite32(area, kIdentReady);
}

void BIOS_SndDriverMain() {
    const u32 area = claimArea();
    if (!area) return;
    biosRead32(area + 0x20);
    biosRead32(area + 0x28);
    // The count is the game's to write; the buffers hold one DMA period of at most 1584 samples.
    u32 samples = biosRead32(area + 0x10);
    if (samples > kBufferBytes) samples = kBufferBytes;
    const u32 d = (biosRead8(area + 0x04) - 1) & 0xFF;
    const u32 period = biosRead8(area + 0x0B);
    const u32 out = area + kBufferA + (d == 0 ? 0 : (period - d) * samples);
    if (biosRead8(area + 0x05) == 0) clearFrame(out, samples);

    const u32 p = biosRead32(area + 0x14);
    const u32 q = biosRead32(area + 0x18);
    u32 channels = biosRead8(area + 0x06);
    if (channels > kChannels) channels = kChannels;
    for (u32 i = 0; i < channels; ++i) {
        const u32 record = area + kChannelBase + kChannelSize * i;
        if (biosRead8(record) & 0xC7) mixChannel(record, area, out, samples, p, q);
    }
    biosWrite32(area, kIdentReady);
}

void BIOS_SndDriverVSync() {
    const u32 area = workArea();
    if (biosRead32(area) != kIdentReady) return;
    const u32 c = biosRead8(area + 0x04);
    biosWrite8(area + 0x04, static_cast<u8>(c - 1));
    if (c > 1) return;
    biosWrite8(area + 0x04, static_cast<u8>(biosRead8(area + 0x0B)));
    // Stopping and restarting the DMAs sends them back to the start of their buffers.
    setDmaControls(0);
    setDmaControls(kDmaFifoRepeat);
}

void BIOS_SndChannelClear() {
    const u32 area = claimArea();
    if (!area) return;
    clearChannelStatus(area);
    reg[4] = biosRead32(area + 0x1C);
    if (reg[4] != 0) {
        for (reg[3] = 1; reg[3] <= 4; ++reg[3]) {
            reg[0] = reg[3] & 0xFF;
            reg[1] = biosRead32(area + 0x2C);
            reg[4] += 0x40;
        }
        biosWrite8(reg[4], 0);
    }
    biosWrite32(area, kIdentReady);
}

void BIOS_MidiKey2Freq() {
    const s32 base = static_cast<s32>(biosRead32(reg[0] + 4));
    const double semitones = double(180u - reg[1]) - double(reg[2]) / 256.0;
    const double value = double(base) / std::pow(2.0, semitones / 12.0);
    // A large fine adjustment makes the exponent negative and the quotient can leave the int range.
    const double clamped = std::fmax(double(INT32_MIN), std::fmin(double(INT32_MAX), value));
    reg[0] = static_cast<u32>(static_cast<s32>(clamped));
}

void BIOS_SndDriverVSyncOff() {
    const u32 area = workArea();
    const u32 ident = biosRead32(area);
    if (ident != kIdentReady && ident != kIdentBusy) return;
    biosWrite32(area, ident + 1);
    setDmaControls(0);
    biosWrite8(area + 0x04, 0);
    if (area <= UINT32_MAX - kAreaBytes)
        clearThroughStack(area + kBufferA, kAreaBytes - kBufferA);
    else
        biosWrite32(reg[13], 0);
    biosWrite32(area, biosRead32(area) - 1);
}

void BIOS_SndDriverVSyncOn() {
    setDmaControls(0x8600);
}

void BIOS_SndDriverJmpTableCopy() {
    for (u32 i = 0; i < 36; ++i)
        biosWrite32(reg[0] + 4 * i, 0x9C);
    reg[0] += 144;
}
