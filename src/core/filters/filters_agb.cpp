// LCD colour correction for Game Boy Advance panels: the panel table and the gbafilter_ entry points.
#include "core/filters/filters.h"
#include "core/filters/filters_internal.h"

namespace {

// Rows: panel GBA, GBASP backlit, Micro, DS, DS-Lite, NSO; within each, sRGB, DCI, Rec2020. The unlit GBA
// panel and the NSO profile take the amount as extra input gamma (darker mid-tones, black and white stay);
// the backlit and DS panels have a fixed response and ignore it.
// clang-format off
constexpr PanelProfile kProfiles[18] = {
    {{0.905f, 0.1f, 0.1575f, 0, 0.195f, 0.65f, 0.1425f, 0, -0.1f, 0.25f, 0.7f, 0}, {0, 0, 0}, 0.91f, {2.2f, 2.2f, 2.2f}, 2.2f, 1},
    {{0.76f, 0.125f, 0.16f, 0, 0.27f, 0.6375f, 0.18f, 0, -0.03f, 0.2375f, 0.66f, 0}, {0, 0, 0}, 0.97f, {2.2f, 2.2f, 2.2f}, 2.2f, 1},
    {{0.61f, 0.155f, 0.16f, 0, 0.345f, 0.615f, 0.1875f, 0, 0.045f, 0.23f, 0.6525f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, 1},
    {{0.96f, 0.0325f, 0.001f, 0, 0.11f, 0.89f, -0.03f, 0, -0.07f, 0.0775f, 1.029f, 0}, {0, 0, 0}, 0.935f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.805f, 0.0675f, 0.017f, 0, 0.24f, 0.86f, 0.02f, 0, -0.045f, 0.0725f, 0.963f, 0}, {0, 0, 0}, 0.955f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.625f, 0.1f, 0.015f, 0, 0.35f, 0.82f, 0.0325f, 0, 0.025f, 0.08f, 0.9525f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.8025f, 0.1f, 0.1225f, 0, 0.31f, 0.6875f, 0.1125f, 0, -0.1125f, 0.2125f, 0.765f, 0}, {0, 0, 0}, 0.9f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.6675f, 0.125f, 0.13f, 0, 0.3825f, 0.675f, 0.1475f, 0, -0.05f, 0.2f, 0.7225f, 0}, {0, 0, 0}, 0.96f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.525f, 0.15f, 0.13f, 0, 0.43f, 0.65f, 0.155f, 0, 0.045f, 0.2f, 0.715f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.835f, 0.1f, 0.105f, 0, 0.27f, 0.6375f, 0.175f, 0, -0.105f, 0.2625f, 0.72f, 0}, {0, 0, 0}, 0.905f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.7f, 0.125f, 0.12f, 0, 0.34f, 0.625f, 0.2f, 0, -0.04f, 0.25f, 0.68f, 0}, {0, 0, 0}, 0.96f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.555f, 0.1475f, 0.1175f, 0, 0.39f, 0.6075f, 0.2075f, 0, 0.055f, 0.245f, 0.675f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.93f, 0.025f, 0.008f, 0, 0.14f, 0.9f, -0.03f, 0, -0.07f, 0.075f, 1.022f, 0}, {0, 0, 0}, 0.935f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.76f, 0.055f, 0.0225f, 0, 0.27f, 0.875f, 0.0225f, 0, -0.03f, 0.07f, 0.955f, 0}, {0, 0, 0}, 0.97f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.585f, 0.09f, 0.0225f, 0, 0.3725f, 0.825f, 0.035f, 0, 0.0425f, 0.085f, 0.9425f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, 0},
    {{0.865f, 0.0575f, 0.0575f, 0, 0.1225f, 0.925f, 0.1225f, 0, 0.0125f, 0.0125f, 0.82f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, 1},
    {{0.72f, 0.0875f, 0.0725f, 0, 0.2675f, 0.9f, 0.185f, 0, 0.0125f, 0.0125f, 0.7425f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, 1},
    {{0.57f, 0.115f, 0.0725f, 0, 0.3825f, 0.8625f, 0.195f, 0, 0.0475f, 0.0225f, 0.7325f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, 1},
};
// clang-format on

constinit ColorModule gba = makeColorModule(kProfiles);

} // namespace

COLOR_MODULE_ENTRY_POINTS(gbafilter, gba)

bool gbafilter_variant_has_darken(int panel) {
    return panelUsesAmount(gba, panel);
}
