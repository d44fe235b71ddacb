// LCD colour correction for Game Boy Color panels: the panel table and the gbcfilter_ entry points.
#include "core/filters/filters.h"
#include "core/filters/filters_internal.h"

namespace {

// Rows: panel GBC, NSO; within each, sRGB, DCI, Rec2020. The GBC rows share the unlit GBA panel's response
// but the amount lowers their input gamma, so the same setting lightens a GBC picture. The NSO rows model a
// washed-out panel: a raised black level, per-channel gammas and a linear encoding.
// clang-format off
constexpr PanelProfile kProfiles[6] = {
    {{0.905f, 0.1f, 0.1575f, 0, 0.195f, 0.65f, 0.1425f, 0, -0.1f, 0.25f, 0.7f, 0}, {0, 0, 0}, 0.91f, {2.2f, 2.2f, 2.2f}, 2.2f, -1},
    {{0.76f, 0.125f, 0.16f, 0, 0.27f, 0.6375f, 0.18f, 0, -0.03f, 0.2375f, 0.66f, 0}, {0, 0, 0}, 0.97f, {2.2f, 2.2f, 2.2f}, 2.2f, -1},
    {{0.61f, 0.155f, 0.16f, 0, 0.345f, 0.615f, 0.1875f, 0, 0.045f, 0.23f, 0.6525f, 0}, {0, 0, 0}, 1.0f, {2.2f, 2.2f, 2.2f}, 2.2f, -1},
    {{0.84f, 0.105f, 0.15f, 0, 0.265f, 0.67f, 0.3f, 0, 0, 0.24f, 0.525f, 0}, {0.175f, 0.18f, 0.18f}, 0.85f, {1.24f, 0.8f, 0.7f}, 1.0f, 0},
    {{0.84f, 0.105f, 0.15f, 0, 0.265f, 0.67f, 0.3f, 0, 0, 0.24f, 0.525f, 0}, {0.175f, 0.18f, 0.18f}, 1.0f, {1.24f, 0.8f, 0.7f}, 1.0f, 0},
    {{0.84f, 0.105f, 0.15f, 0, 0.265f, 0.67f, 0.3f, 0, 0, 0.24f, 0.525f, 0}, {0.175f, 0.18f, 0.18f}, 1.0f, {1.24f, 0.8f, 0.7f}, 1.0f, 0},
};
// clang-format on

constinit ColorModule gbc = makeColorModule(kProfiles);

} // namespace

COLOR_MODULE_ENTRY_POINTS(gbcfilter, gbc)

bool gbcfilter_variant_has_lighten(int panel) {
    return panelUsesAmount(gbc, panel);
}
