// Interframe blending of finished frames in place: smart (flicker only) and motion blur, per pixel width.
#pragma once
#include <cstdint>
#include "core/types.h"

// The frame filter that the option update installs and systemDrawScreen calls: (frame, pitch, width, height).
typedef void (*IFBFilterFunc)(u8 *frame, u32 pitch, int width, int height);

void SmartIB8(u8 *frame, u32 pitch, int width, int height);
void SmartIB(u8 *frame, u32 pitch, int width, int height);
void SmartIB24(u8 *frame, u32 pitch, int width, int height);
void SmartIB32(u8 *frame, u32 pitch, int width, int height);
void MotionBlurIB8(u8 *frame, u32 pitch, int width, int height);
void MotionBlurIB(u8 *frame, u32 pitch, int width, int height);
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
