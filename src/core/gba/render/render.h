// GBA scanline renderer: line buffers, window masks, affine reference points and the composer choice.
#pragma once
#include <cstdint>
#include "core/types.h"

// Line buffers of 240 pixel words; 0x80000000 is the transparent pixel. The low 16 bits of g_lineMix
// index the output colour maps.
extern u32 g_line0[240], g_line1[240], g_line2[240], g_line3[240];
extern u32 g_lineOBJ[240], g_lineOBJWin[240], g_lineMix[240];

extern void (*renderLine)();  // current composer; chosen by CPUUpdateRender
void mode0RenderLine();
void CPUUpdateRender();
void CPUUpdateRenderBuffers(bool force);
void CPUUpdateWindow0();
void CPUUpdateWindow1();
void gfxUpdateBG2X();
void gfxUpdateBG2Y();
void gfxUpdateBG3X();
void gfxUpdateBG3Y();
void gfxNewFrame();

extern u8 gfxInWin0[240], gfxInWin1[240]; // 1 where the column lies inside the window's range
extern int32_t gfxBG2X, gfxBG2Y, gfxBG3X, gfxBG3Y; // affine reference points (28 bits, 8 fractional)
extern bool winYActive0, winYActive1;     // current line inside window 0/1 vertically (main loop writes)
extern bool fxOn, windowOn;               // colour effect active / a window enabled (I/O writes)
