// The machine records: what the adapter does differently for the GBA, the Game Boy family and no game.
#include <libretro.h>
#include "frontend/frontend.h"
#include "frontend/colormaps.h"
#include "core/system.h"
#include "core/filters/filters.h"
#include "core/gb/gb.h"
#include "core/gb/cheats.h"
#include "core/gb/memory.h"
#include "core/gba/cheats.h"

namespace {

// The Game Boy output: with the Super Game Boy border, 256 × 224 with the 160 × 144 picture at (48, 40);
// without it, the picture alone.
struct GbLayout {
    int width, height, column, row;
    float aspect;
};
constexpr GbLayout kGbWithBorder = {256, 224, 48, 40, 8.0f / 7.0f};
constexpr GbLayout kGbPictureOnly = {160, 144, 0, 0, 10.0f / 9.0f};

void gbaMaxGeometry(retro_game_geometry &g) {
    g.max_width = 240;
    g.max_height = 160;
    g.aspect_ratio = 1.5f;
}

void gbMaxGeometry(retro_game_geometry &g) {
    // A frontend sizes its buffers by the maximum, and only a full update may raise it: room for the
    // border whenever one can appear. A Super Game Boy game may send its own on every option.
    const bool bordered = systemWidth == kGbWithBorder.width && systemHeight == kGbWithBorder.height;
    const bool borderPossible = bordered || gbBorderOn || gbSgbMode || gbBorderShown || gbSgbBorderCaptured;
    const GbLayout &room = borderPossible ? kGbWithBorder : kGbPictureOnly;
    g.max_width = static_cast<unsigned>(room.width);
    g.max_height = static_cast<unsigned>(room.height);
    g.aspect_ratio = bordered ? kGbWithBorder.aspect : kGbPictureOnly.aspect;
}

void gbaFilterParams() {
    gbafilter_set_params(color_mode, color_change, gba_panel);
}

void gbcFilterParams() {
    gbcfilter_set_params(color_mode, color_change, gbc_panel);
}

void removeGbaCheats() {
    cheatsDeleteAll(false); // memory the cheats patched keeps its values
}

constexpr MachineHooks kGbaHooks = {
    .accepts = gbaContentAcceptable,
    .load = loadGbaGame,
    .updateColors = gbafilter_update_colors_native,
    .setFilterParams = gbaFilterParams,
    .maxGeometry = gbaMaxGeometry,
    .memoryRegion = gbaMemoryRegion,
    .cheatFits = gbaCheatFits,
    .addCheat = addGbaCheat,
    .removeAllCheats = removeGbaCheats,
    .shortestCheat = 12,
    .keyCount = 10,
};

constexpr MachineHooks kGbHooks = {
    .accepts = gbContentAcceptable,
    .load = loadGbGame,
    .updateColors = gbcfilter_update_colors_native,
    .setFilterParams = gbcFilterParams,
    .maxGeometry = gbMaxGeometry,
    .applyBorderOption = applyGbBorderOption,
    .showChosenPalette = showMonochromePalette,
    .seedClock = gbSeedCartridgeClock,
    .drawShownScreen = gbDrawShownScreen,
    .memoryRegion = gbMemoryRegion,
    .cheatFits = gbCheatFits,
    .addCheat = addGbCheat,
    .removeAllCheats = gbCheatRemoveAll,
    .shortestCheat = 7,
    .keyCount = 8,
};

// Before any game the colour options go to the Game Boy Color filter and the output is the GBA's.
constexpr MachineHooks kNoMachineHooks = {
    .updateColors = gbcfilter_update_colors_native,
    .setFilterParams = gbcFilterParams,
    .maxGeometry = gbaMaxGeometry,
    .keyCount = 10,
};

} // namespace

const MachineHooks &machineHooks() {
    return machineHooksFor(type);
}

const MachineHooks &machineHooksFor(Machine machine) {
    switch (machine) {
    case Machine::Gba: return kGbaHooks;
    case Machine::Gb: return kGbHooks;
    default: return kNoMachineHooks;
    }
}

bool setGbBorderLayout(bool border) {
    const GbLayout &l = border ? kGbWithBorder : kGbPictureOnly;
    const bool resized = systemWidth != l.width || systemHeight != l.height;
    gbBorderLineSkip = l.width;
    gbBorderColumnSkip = l.column;
    gbBorderRowSkip = l.row;
    systemWidth = l.width;
    systemHeight = l.height;
    return resized;
}
