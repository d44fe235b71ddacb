// Stand-ins for the scanline renderer; each goes when its real code lands.
#include "core/gba/render/render.h"

u32 g_line0[240], g_line1[240], g_line2[240], g_line3[240];
u32 g_lineOBJ[240], g_lineOBJWin[240], g_lineMix[240];
u8 gfxInWin0[240], gfxInWin1[240];
int32_t gfxBG2X, gfxBG2Y, gfxBG3X, gfxBG3Y;
bool winYActive0, winYActive1, fxOn, windowOn;
void mode0RenderLine() {}                    // stands in for the mode 0 composer
void (*renderLine)() = mode0RenderLine;
void CPUUpdateRender() {}                    // stands in for the composer choice
void CPUUpdateRenderBuffers(bool) {}         // stands in for clearing disabled layers' buffers
void CPUUpdateWindow0() {}                   // stands in for the window 0 column mask
void CPUUpdateWindow1() {}                   // stands in for the window 1 column mask
void gfxUpdateBG2X() {}                      // stand in for the affine reference reloads
void gfxUpdateBG2Y() {}
void gfxUpdateBG3X() {}
void gfxUpdateBG3Y() {}
void gfxNewFrame() {}                        // stands in for the per-frame reference reload
