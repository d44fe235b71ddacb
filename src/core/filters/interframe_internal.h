// The per-pixel blending rules, shared by the frame filters and the region manager.
#pragma once
#include <cstddef>
#include "core/types.h"

// One smart-blending pass over a band, with h1..h3 as previous, second and third frame back; h3 receives
// the unfiltered band. The band is clipped to the history size. The caller rotates the roles.
void smartBlendBand(int bytesPerPixel, u8 *frame, u32 pitch, int firstRow, int height, u8 *h1, const u8 *h2,
                    u8 *h3, size_t historyBytes);
// One motion-blur pass over a band, with h1 as the running picture.
void motionBlurBand(int bytesPerPixel, u8 *frame, u32 pitch, int firstRow, int height, u8 *h1,
                    size_t historyBytes);

// Zeroed allocation for every history buffer; tests replace it to reach the out-of-memory paths.
extern void *(*interframeAllocate)(size_t bytes);
