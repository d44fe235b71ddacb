// The interframe region manager: blending history kept per region of a picture.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include "core/types.h"

// Separate blending history for several regions of a picture, each with three buffers of pitch * height
// bytes. Set-up takes the lock; the apply calls do not, so they must not overlap with it.
class InterframeManager {
  public:
    static InterframeManager &Instance();

    // Keeps the history when geometry and count are unchanged, otherwise starts every region from zero.
    void Init(int width, int height, int pitch, int regionCount);
    void Cleanup();
    void CleanupInternal();
    void Clear();
    // depth is bits per pixel (8, 16, 24, 32); calls that do not fit the set-up change nothing.
    void ApplySmartIBRegion(unsigned char *frame, unsigned int pitch, int width, int firstRow, int height,
                            int depth, int regionIndex);
    void ApplyMotionBlurRegion(unsigned char *frame, unsigned int pitch, int width, int firstRow, int height,
                               int depth, int regionIndex);

    int32_t BufferSize() const { return bufferSize; }
    bool IsInitialised() const { return initialised; }

  private:
    struct FreeDeleter {
        void operator()(u8 *p) const;
    };
    struct RegionState {
        std::unique_ptr<u8[], FreeDeleter> history1, history2, history3;
    };
    InterframeManager() = default;
    RegionState *region(unsigned int pitch, int regionIndex);

    std::vector<RegionState> regions;
    std::mutex mutex;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t bufferSize = 0;
    bool initialised = false;
};
