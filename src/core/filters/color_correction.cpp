// The colour-map correction passes shared by both panel modules: each entry is linearised, mixed as the
// panel mixes its sub-pixels, and encoded back into its own layout.
#include <cmath>
#include "core/filters/filters_internal.h"
#include "core/system.h"

namespace {

// Where one channel sits in a map entry on the way in and on the way out.
struct ChannelField {
    int inShift, inBits, outShift, outBits;
};

// A layout: three channel fields (red, green, blue) and the bits of the input entry that are kept.
struct MapLayout {
    ChannelField channel[3];
    uint32_t keep;
};

constexpr uint32_t fieldMask(int bits) {
    return (1u << bits) - 1;
}

constexpr bool fits(const ChannelField &f, int entryBits) {
    return f.inShift >= 0 && f.inShift + f.inBits <= entryBits && f.outShift >= 0 &&
           f.outShift + f.outBits <= entryBits;
}

float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Every entry is corrected on its own. The input side depends on one channel value only, so it is worked
// out once per value; the result is the same as computing it per entry.
template <typename Entry>
void correctMap(const ColorKernel &k, const MapLayout &layout, Entry *map, int count) {
    constexpr int entryBits = static_cast<int>(sizeof(Entry) * 8);
    if (!map || count <= 0) return;
    for (const ChannelField &f : layout.channel)
        if (!fits(f, entryBits) || f.inBits > 8 || f.outBits > 8) return;

    float linear[3][256];
    float outMax[3];
    for (int c = 0; c < 3; ++c) {
        const uint32_t inMax = fieldMask(layout.channel[c].inBits);
        const float reciprocal = 1.0f / static_cast<float>(inMax);
        for (uint32_t v = 0; v <= inMax; ++v)
            linear[c][v] =
                clamp01(std::pow(static_cast<float>(v) * reciprocal, k.inputGamma[c]) * k.luminance);
        outMax[c] = static_cast<float>(fieldMask(layout.channel[c].outBits));
    }

    for (int i = 0; i < count; ++i) {
        const uint32_t entry = map[i];
        float in[3];
        for (int c = 0; c < 3; ++c) {
            const ChannelField &f = layout.channel[c];
            in[c] = linear[c][(entry >> f.inShift) & fieldMask(f.inBits)];
        }
        uint32_t out = entry & layout.keep;
        for (int o = 0; o < 3; ++o) {
            const float *row = &k.matrix[o * 3];
            const float mix = k.blackLevel[o] + row[0] * in[0] + row[1] * in[1] + row[2] * in[2];
            // A negative mix keeps its sign through the encoding, so it ends at 0 rather than folding up.
            const float encoded =
                clamp01(std::copysign(std::pow(std::fabs(mix), k.inverseDisplayGamma), mix));
            uint32_t q = static_cast<uint32_t>(encoded * outMax[o] + 0.5f);
            const uint32_t top = static_cast<uint32_t>(outMax[o]);
            q = q > top ? top : q;
            out |= q << layout.channel[o].outShift;
        }
        map[i] = static_cast<Entry>(out);
    }
}

// A 32-bit entry keeps its top byte only when the output has one, and never where a channel lies.
uint32_t keptTopByte(const MapLayout &layout) {
    if (systemColorDepth != 32) return 0;
    uint32_t keep = 0xFF000000u;
    for (const ChannelField &f : layout.channel)
        keep &= ~(fieldMask(f.outBits) << f.outShift);
    return keep;
}

} // namespace

bool panelUsesAmount(const ColorModule &m, int panel) {
    const uint32_t p = static_cast<uint32_t>(panel) < m.panelCount ? static_cast<uint32_t>(panel) : 0;
    return m.profiles[p * 3].amountSign != 0.0f;
}

void correctPal8(const ColorKernel &k, uint8_t *map, int count) {
    constexpr MapLayout layout = {{{5, 3, 5, 3}, {2, 3, 2, 3}, {0, 2, 0, 2}}, 0};
    correctMap(k, layout, map, count);
}

void correctPal(const ColorKernel &k, uint16_t *map, int count) {
    constexpr MapLayout layout = {{{10, 5, 10, 5}, {5, 5, 5, 5}, {0, 5, 0, 5}}, 0};
    correctMap(k, layout, map, count);
}

void correctPal565(const ColorKernel &k, uint16_t *map, int count) {
    const int r = systemRedShift, g = systemGreenShift - 1, b = systemBlueShift;
    const MapLayout layout = {{{r, 5, r, 5}, {g, 6, g, 6}, {b, 5, b, 5}}, 0};
    correctMap(k, layout, map, count);
}

// Reads only the upper five bits of each byte, as the fixed 32-bit map holds widened 5-bit colours.
void correctPal32(const ColorKernel &k, uint32_t *map, int count) {
    MapLayout layout = {{{3, 5, 0, 8}, {11, 5, 8, 8}, {19, 5, 16, 8}}, 0};
    layout.keep = keptTopByte(layout);
    correctMap(k, layout, map, count);
}

// A shift marks the upper five bits of its channel's byte, so the byte starts three below it.
void correctPal888(const ColorKernel &k, uint32_t *map, int count) {
    const int r = systemRedShift - 3, g = systemGreenShift - 3, b = systemBlueShift - 3;
    MapLayout layout = {{{r, 8, r, 8}, {g, 8, g, 8}, {b, 8, b, 8}}, 0};
    if (!fits(layout.channel[0], 32) || !fits(layout.channel[1], 32) || !fits(layout.channel[2], 32)) return;
    layout.keep = keptTopByte(layout);
    correctMap(k, layout, map, count);
}

void buildFixedColorMaps(const ColorKernel &k, bool correct) {
    switch (systemColorDepth) {
    case 8:
        for (uint32_t i = 0; i < 0x10000; ++i) {
            const uint32_t r = i & 0x1F, g = (i >> 5) & 0x1F, b = (i >> 10) & 0x1F;
            systemColorMap8[i] = static_cast<uint8_t>(((r >> 2) << 5) | ((g >> 2) << 2) | (b >> 3));
        }
        if (correct) correctPal8(k, systemColorMap8, 0x10000);
        break;
    case 16:
        for (uint32_t i = 0; i < 0x10000; ++i) {
            const uint32_t r = i & 0x1F, g = (i >> 5) & 0x1F, b = (i >> 10) & 0x1F;
            systemColorMap16[i] = static_cast<uint16_t>((r << 10) | (g << 5) | b);
        }
        if (correct) correctPal(k, systemColorMap16, 0x10000);
        break;
    case 24:
    case 32:
        for (uint32_t i = 0; i < 0x10000; ++i) {
            const uint32_t r = i & 0x1F, g = (i >> 5) & 0x1F, b = (i >> 10) & 0x1F;
            const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
            systemColorMap32[i] = widen(r) | (widen(g) << 8) | (widen(b) << 16);
        }
        if (correct) correctPal32(k, systemColorMap32, 0x10000);
        break;
    default: break;
    }
}
