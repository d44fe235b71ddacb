// Shared by the two colour-correction modules: panel profiles, the colour kernel and the map passes.
#pragma once
#include <cstddef>
#include <cstdint>

// One panel in one colour space. The weights are grouped by input channel (red, green, blue), each group
// giving that input's share of output red, green and blue and a fourth, unused value.
struct PanelProfile {
    float channelWeights[12];
    float blackLevel[3];
    float luminance;
    float targetGamma[3];
    float displayGamma;
    float amountSign; // +1 the amount darkens, -1 it lightens, 0 it does nothing
};
static_assert(sizeof(PanelProfile) == 21 * sizeof(float));

// What the passes apply to every colour: linearise, scale, mix, add black, encode.
struct ColorKernel {
    float inputGamma[3];
    float matrix[9]; // output-major
    float blackLevel[3];
    float luminance;
    float inverseDisplayGamma;
};
static_assert(sizeof(ColorKernel) == 17 * sizeof(float));

// One module's table and settings; colorMode and variant keep the values as passed, the kernel uses the
// clamped ones.
struct ColorModule {
    const PanelProfile *profiles; // panelCount * 3 rows, row = panel * 3 + colour mode
    uint32_t panelCount;
    int32_t colorMode;
    float amount;
    int32_t variant;
    ColorKernel kernel;
};

constexpr ColorKernel deriveKernel(const PanelProfile &row, float amount) {
    ColorKernel k{};
    for (int c = 0; c < 3; ++c) {
        k.inputGamma[c] = row.targetGamma[c] + row.amountSign * amount;
        k.blackLevel[c] = row.blackLevel[c] * row.luminance;
        for (int in = 0; in < 3; ++in)
            k.matrix[c * 3 + in] = row.channelWeights[in * 4 + c];
    }
    k.luminance = row.luminance;
    k.inverseDisplayGamma = 1.0f / row.displayGamma;
    return k;
}

// Applies the settings to the module: out-of-range modes and panels fall back to index 0 (compared
// unsigned, so negative values do too), the amount is limited to 0..1.
constexpr void setColorParams(ColorModule &m, int colorMode, float amount, int panel) {
    const uint32_t mode = static_cast<uint32_t>(colorMode) < 3 ? static_cast<uint32_t>(colorMode) : 0;
    const uint32_t p = static_cast<uint32_t>(panel) < m.panelCount ? static_cast<uint32_t>(panel) : 0;
    float a = amount > 1.0f ? 1.0f : amount;
    a = a < 0.0f ? 0.0f : a;
    m.colorMode = colorMode;
    m.variant = panel;
    m.amount = a;
    m.kernel = deriveKernel(m.profiles[p * 3 + mode], a);
}

// A module at its power-on settings (mode 0, panel 0, amount 0), built at compile time so the passes have a
// kernel before anything calls set_params.
template <size_t Rows> constexpr ColorModule makeColorModule(const PanelProfile (&profiles)[Rows]) {
    static_assert(Rows % 3 == 0, "three colour spaces per panel");
    ColorModule m{profiles, Rows / 3, 0, 0.0f, 0, {}};
    setColorParams(m, 0, 0.0f, 0);
    return m;
}

// Whether the row that set_params picks for this panel moves the gammas with the amount.
bool panelUsesAmount(const ColorModule &m, int panel);

// The five passes of one module, in the order of the public functions.
void correctPal8(const ColorKernel &k, uint8_t *map, int count);
void correctPal(const ColorKernel &k, uint16_t *map, int count);
void correctPal565(const ColorKernel &k, uint16_t *map, int count);
void correctPal32(const ColorKernel &k, uint32_t *map, int count);
void correctPal888(const ColorKernel &k, uint32_t *map, int count);

// Fills the map of systemColorDepth in the fixed layouts and, when `correct`, runs the module's pass.
void buildFixedColorMaps(const ColorKernel &k, bool correct);

// The modules' settings, read by the tests.
const ColorModule &gbafilter_module();
const ColorModule &gbcfilter_module();

// The entry points every module has, named by its prefix (gbafilter, gbcfilter), over its own state.
#define COLOR_MODULE_ENTRY_POINTS(prefix, module)                                                            \
    void prefix##_set_params(int colorMode, float colorChange, int panel) {                                  \
        setColorParams(module, colorMode, colorChange, panel);                                               \
    }                                                                                                        \
    const ColorModule &prefix##_module() {                                                                   \
        return module;                                                                                       \
    }                                                                                                        \
    void prefix##_pal8(uint8_t *map, int count) {                                                            \
        correctPal8(module.kernel, map, count);                                                              \
    }                                                                                                        \
    void prefix##_pal(uint16_t *map, int count) {                                                            \
        correctPal(module.kernel, map, count);                                                               \
    }                                                                                                        \
    void prefix##_pal_565(uint16_t *map, int count) {                                                        \
        correctPal565(module.kernel, map, count);                                                            \
    }                                                                                                        \
    void prefix##_pal32(uint32_t *map, int count) {                                                          \
        correctPal32(module.kernel, map, count);                                                             \
    }                                                                                                        \
    void prefix##_pal_888(uint32_t *map, int count) {                                                        \
        correctPal888(module.kernel, map, count);                                                            \
    }                                                                                                        \
    void prefix##_update_colors(bool correct) {                                                              \
        buildFixedColorMaps(module.kernel, correct);                                                         \
    }
