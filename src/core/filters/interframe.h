// Interframe blending of finished frames in place: smart (flicker only) and motion blur, per pixel width.
#pragma once
#include <cstdint>
#include "core/types.h"

// The frame filter that the option update installs and systemDrawScreen calls: (frame, pitch, width, height).
typedef void (*IFBFilterFunc)(u8 *frame, u32 pitch, int width, int height);

// Rows hold pitch / pixel size pixels; the width is not used. The history is three buffers of 311696 bytes
// addressed like the frame, allocated on the first call; rows beyond them are left alone.
void SmartIB8(u8 *frame, u32 pitch, int width, int height);
void SmartIB(u8 *frame, u32 pitch, int width, int height); // RGB565
void SmartIB24(u8 *frame, u32 pitch, int width, int height);
void SmartIB32(u8 *frame, u32 pitch, int width, int height);
void MotionBlurIB8(u8 *frame, u32 pitch, int width, int height);
void MotionBlurIB(u8 *frame, u32 pitch, int width, int height); // RGB565
void MotionBlurIB24(u8 *frame, u32 pitch, int width, int height);
void MotionBlurIB32(u8 *frame, u32 pitch, int width, int height);

// Band forms: rows firstRow .. firstRow + height - 1 of the frame.
void SmartIB8(u8 *frame, u32 pitch, int width, int firstRow, int height);
void SmartIB(u8 *frame, u32 pitch, int width, int firstRow, int height);
void SmartIB24(u8 *frame, u32 pitch, int width, int firstRow, int height);
void SmartIB32(u8 *frame, u32 pitch, int width, int firstRow, int height);
void MotionBlurIB8(u8 *frame, u32 pitch, int width, int firstRow, int height);
void MotionBlurIB(u8 *frame, u32 pitch, int width, int firstRow, int height);
void MotionBlurIB24(u8 *frame, u32 pitch, int width, int firstRow, int height);
void MotionBlurIB32(u8 *frame, u32 pitch, int width, int firstRow, int height);

// History of the functions above: allocate afresh (zero), zero, release. Clear and cleanup also reach the
// region manager.
void InterframeFilterInit();
void InterframeClear();
void InterframeCleanup();
