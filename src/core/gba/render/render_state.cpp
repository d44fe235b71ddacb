// GBA renderer state: line buffers, window masks, affine reference reloads and the composer choice.
#include "core/gba/render/render.h"
#include "core/gba/render/drawers.h"
#include "core/gba/gba.h"
#include "core/core_options.h"

u32 g_line0[240], g_line1[240], g_line2[240], g_line3[240];
u32 g_lineOBJ[240], g_lineOBJWin[240], g_lineMix[240];
u8 gfxInWin0[240], gfxInWin1[240];
int32_t gfxBG2X, gfxBG2Y, gfxBG3X, gfxBG3Y;
bool winYActive0, winYActive1, fxOn, windowOn;
int32_t lineOBJpixleft[128];
int32_t customBackdropColor = -1;

namespace {
// [mode][0 plain, 1 effects only, 2 windows and effects]
using Composer = void (*)();
constexpr Composer kComposers[6][3] = {
    {mode0RenderLine, mode0RenderLineNoWindow, mode0RenderLineAll},
    {mode1RenderLine, mode1RenderLineNoWindow, mode1RenderLineAll},
    {mode2RenderLine, mode2RenderLineNoWindow, mode2RenderLineAll},
    {mode3RenderLine, mode3RenderLineNoWindow, mode3RenderLineAll},
    {mode4RenderLine, mode4RenderLineNoWindow, mode4RenderLineAll},
    {mode5RenderLine, mode5RenderLineNoWindow, mode5RenderLineAll},
};

void fillLine(u32 *line, u32 value) {
    for (int x = 0; x < 240; x++)
        line[x] = value;
}

void buildWindowMask(u16 winH, u8 *mask) {
    const unsigned right = winH & 0xFF, left = winH >> 8;
    for (unsigned x = 0; x < 240; x++) {
        // A right edge left of the left edge wraps the window around the screen's right side.
        const bool inside = right < left ? (x >= left || x < right) : (x >= left && x < right);
        mask[x] = inside ? 1 : 0;
    }
}
} // namespace

// Blend and brightness weights saturate at 16/16: register values 17-31 act as 16.
const int32_t g_coeff[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                             16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

void (*renderLine)() = mode0RenderLine;

void CPUUpdateRender() {
    const unsigned mode = dispcntMode(DISPCNT);
    // Modes 6 and 7 do not exist; the picture keeps being drawn as the last valid mode drew it.
    if (mode > 5) return;
    const bool anyWindow = windowOn || (coreOptions.activeLayerMask & 0x8000);
    int variant;
    if (coreOptions.plainRenderer || (!fxOn && !anyWindow))
        variant = 0;
    else if (!anyWindow)
        variant = 1;
    else
        variant = 2;
    renderLine = kComposers[mode][variant];
}

void CPUUpdateRenderBuffers(bool force) {
    u32 *const lines[4] = {g_line0, g_line1, g_line2, g_line3};
    for (int n = 0; n < 4; n++) {
        if (force || !(coreOptions.activeLayerMask & (0x100 << n))) fillLine(lines[n], kLineTransparent);
    }
}

void CPUUpdateWindow0() {
    buildWindowMask(WIN0H, gfxInWin0);
}
void CPUUpdateWindow1() {
    buildWindowMask(WIN1H, gfxInWin1);
}

void gfxUpdateBG2X() {
    gfxBG2X = gfxReferencePoint(BG2X_L, BG2X_H);
}
void gfxUpdateBG2Y() {
    gfxBG2Y = gfxReferencePoint(BG2Y_L, BG2Y_H);
}
void gfxUpdateBG3X() {
    gfxBG3X = gfxReferencePoint(BG3X_L, BG3X_H);
}
void gfxUpdateBG3Y() {
    gfxBG3Y = gfxReferencePoint(BG3Y_L, BG3Y_H);
}

void gfxNewFrame() {
    gfxUpdateBG2X();
    gfxUpdateBG2Y();
    gfxUpdateBG3X();
    gfxUpdateBG3Y();
}
