// The interframe region manager: per-region blending history with a locked set-up.
#include "core/filters/interframe_manager.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include "core/filters/interframe_internal.h"
#include "core/system.h"

namespace {

// Bytes per pixel for a depth in bits. Any other depth gives 0, which the apply calls treat as
// nothing to blend.
int bytesPerPixel(int depth) {
    switch (depth) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

} // namespace

// Frees a history buffer with std::free. The unique_ptr members call it whenever their region is
// destroyed.
void InterframeManager::FreeDeleter::operator()(u8 *p) const {
    std::free(p);
}

InterframeManager &InterframeManager::Instance() {
    static InterframeManager manager;
    return manager;
}

void InterframeManager::Init(int newWidth, int newHeight, int newPitch, int regionCount) {
    std::lock_guard<std::mutex> lock(mutex);
    // The same geometry and region count keep every buffer and its history. Anything else tears
    // down first, so a refused or failed set-up leaves the manager uninitialised with no regions.
    if (initialised && newWidth == width && newHeight == height && newPitch == pitch && regionCount >= 0 &&
        static_cast<size_t>(regionCount) == regions.size())
        return;
    CleanupInternal();
    // The size of a buffer is the product of two caller values; it must be positive and fit 32 bits.
    const int64_t size = static_cast<int64_t>(newPitch) * newHeight;
    // Example: pitch 640 and height 240 give 153600 bytes per buffer. A zero pitch or height, a
    // negative count, or a size over INT32_MAX is refused, which keeps bufferSize within its
    // int32_t.
    if (newPitch <= 0 || newHeight <= 0 || regionCount < 0 || size > INT32_MAX) {
        log("Interframe regions: refused %d regions of pitch %d and height %d\n", regionCount, newPitch,
            newHeight);
        return;
    }
    std::vector<RegionState> fresh;
    try {
        // resize may throw bad_alloc. Clearing then leaves the size short of the count, and the
        // check below reads that as failure. A count of zero passes, and every apply call then
        // returns early.
        fresh.resize(static_cast<size_t>(regionCount));
    } catch (const std::bad_alloc &) {
        fresh.clear();
    }
    bool allocated = fresh.size() == static_cast<size_t>(regionCount);
    for (RegionState &r : fresh) {
        if (!allocated) break;
        // Once one allocation returns null, the remaining buffers of that region are still tried
        // but later regions are not. On failure, fresh is destroyed and frees whatever it holds.
        for (auto *h : {&r.history1, &r.history2, &r.history3}) {
            h->reset(static_cast<u8 *>(interframeAllocate(static_cast<size_t>(size))));
            allocated = allocated && *h;
        }
    }
    if (!allocated) {
        log("Interframe regions: no memory for %d regions of %lld bytes\n", regionCount,
            static_cast<long long>(size));
        return;
    }
    regions = std::move(fresh);
    width = newWidth;
    height = newHeight;
    pitch = newPitch;
    bufferSize = static_cast<int32_t>(size);
    initialised = true;
}

void InterframeManager::Cleanup() {
    std::lock_guard<std::mutex> lock(mutex);
    CleanupInternal();
}

// Takes no lock, since Init and Cleanup call it with the mutex held. Popping each region frees its
// three buffers.
void InterframeManager::CleanupInternal() {
    while (!regions.empty())
        regions.pop_back();
    initialised = false;
    width = height = pitch = bufferSize = 0;
}

void InterframeManager::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!initialised) return;
    for (RegionState &r : regions)
        for (auto *h : {&r.history1, &r.history2, &r.history3})
            std::memset(h->get(), 0, static_cast<size_t>(bufferSize));
}

// Only a call with the set-up's pitch and an index in range is accepted, because the buffers are
// addressed like the frame at that pitch.
InterframeManager::RegionState *InterframeManager::region(unsigned int callPitch, int regionIndex) {
    if (regionIndex < 0 || !initialised || static_cast<size_t>(regionIndex) >= regions.size() ||
        callPitch != static_cast<unsigned int>(pitch))
        return nullptr;
    return &regions[static_cast<size_t>(regionIndex)];
}

void InterframeManager::ApplySmartIBRegion(unsigned char *frame, unsigned int callPitch, int, int firstRow,
                                           int rows, int depth, int regionIndex) {
    RegionState *r = region(callPitch, regionIndex);
    if (!r) return;
    if (const int size = bytesPerPixel(depth))
        smartBlendBand(size, frame, callPitch, firstRow, rows, r->history1.get(), r->history2.get(),
                       r->history3.get(), static_cast<size_t>(bufferSize));
    // The roles move on even when no pixel was blended, as for the frame filters.
    std::swap(r->history1, r->history3); // 1 <- old 3, 3 <- old 1
    std::swap(r->history2, r->history3); // 2 <- old 1, 3 <- old 2
}

void InterframeManager::ApplyMotionBlurRegion(unsigned char *frame, unsigned int callPitch, int, int firstRow,
                                              int rows, int depth, int regionIndex) {
    RegionState *r = region(callPitch, regionIndex);
    if (!r) return;
    // history1 is the running picture here, so nothing rotates.
    if (const int size = bytesPerPixel(depth))
        motionBlurBand(size, frame, callPitch, firstRow, rows, r->history1.get(),
                       static_cast<size_t>(bufferSize));
}
