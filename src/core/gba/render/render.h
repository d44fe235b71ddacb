// GBA scanline renderer: line buffers, window masks, affine reference points and the composer choice.
#pragma once
#include <cstdint>
#include "core/types.h"

// Line buffers of 240 pixel words; 0x80000000 is the transparent pixel. The low 16 bits of g_lineMix
// index the output colour maps.
//
// Pixel word: bits 24-31 order the layers of a column (smaller is nearer: background 2 x priority + 1,
// sprite 2 x priority, backdrop 0x30); bit 31 transparent; bits 25-26 priority; bit 24 background;
// bit 18 sprite mosaic mark (only while the sprite drawer runs); bit 16 semi-transparent sprite;
// bits 0-15 the colour as read from palette RAM or VRAM, bit 15 included.
// A pixel that went through a colour effect is its BGR555 result with green copied into bits 21-25.
// A background that is switched off keeps an all-transparent line (CPUUpdateRenderBuffers clears it when
// it goes off); the composers count on that and leave such lines unread.
extern u32 g_line0[240], g_line1[240], g_line2[240], g_line3[240]; // backgrounds; g_line2 also the bitmap
extern u32 g_lineOBJ[240];    // sprite layer; written only by the sprite drawer, every composed line
extern u32 g_lineOBJWin[240]; // OBJ window: 1 inside, 0x80000000 outside; windowed composers only
extern u32 g_lineMix[240];    // composed line; read by the main loop

constexpr u32 kLineTransparent = 0x80000000u;

extern void (*renderLine)(); // current composer; chosen by CPUUpdateRender, reset to mode0RenderLine

// The 18 composers: plain (semi-transparent sprites only), effects without windows, windows and effects.
void mode0RenderLine();
void mode1RenderLine();
void mode2RenderLine();
void mode3RenderLine();
void mode4RenderLine();
void mode5RenderLine();
void mode0RenderLineNoWindow();
void mode1RenderLineNoWindow();
void mode2RenderLineNoWindow();
void mode3RenderLineNoWindow();
void mode4RenderLineNoWindow();
void mode5RenderLineNoWindow();
void mode0RenderLineAll();
void mode1RenderLineAll();
void mode2RenderLineAll();
void mode3RenderLineAll();
void mode4RenderLineAll();
void mode5RenderLineAll();

// Register-write duties (called by the I/O writes, reset, state load, main loop and frontend options).
void CPUUpdateRender();                  // after DISPCNT/BLDMOD writes and state load
void CPUUpdateRenderBuffers(bool force); // clear disabled (or, forced, all) background buffers
void CPUUpdateWindow0();                 // after WIN0H writes, reset and state load
void CPUUpdateWindow1();                 // after WIN1H writes, reset and state load
void gfxUpdateBG2X();                    // after either half of BG2X is written
void gfxUpdateBG2Y();
void gfxUpdateBG3X();
void gfxUpdateBG3Y();
void gfxNewFrame(); // main loop, when VCOUNT wraps to 0

extern u8 gfxInWin0[240], gfxInWin1[240];          // 1 where the column lies inside the window's range
extern int32_t gfxBG2X, gfxBG2Y, gfxBG3X, gfxBG3Y; // affine reference points (28 bits, 8 fractional)
extern bool winYActive0, winYActive1; // current line inside window 0/1 vertically (main loop writes)
extern bool fxOn, windowOn;           // colour effect active / a window enabled (I/O writes)
extern int32_t lineOBJpixleft[128];   // sprite time left before each OAM entry (sprite drawer)
extern const int32_t g_coeff[32];     // effect coefficient of a 5-bit register field: min(v, 16)
extern int32_t customBackdropColor;   // -1: palette entry 0 is the backdrop; else its low 15 bits
