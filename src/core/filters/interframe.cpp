// Interframe blending: LCD persistence imitated by mixing each finished frame with the ones before it.
#include "core/filters/interframe.h"
#include <cstdlib>
#include <cstring>
#include "core/filters/interframe_internal.h"
#include "core/filters/interframe_manager.h"
#include "core/system.h"

void *(*interframeAllocate)(size_t bytes) = [](size_t bytes) { return std::calloc(bytes, 1); };

namespace {

// ---------------------------------------------------------------------------------------------------------
// Pixel rules. Two pixels are close when every channel differs by at most the tolerance; the average halves
// each channel (dropping its lowest bit) before adding, so it never carries into the next channel.

constexpr u32 channelDistance(u32 a, u32 b, int shift, u32 mask) {
    const u32 x = (a >> shift) & mask, y = (b >> shift) & mask;
    return x > y ? x - y : y - x;
}

// RGB332. Expanded to 5-bit channels the levels are 4 or 8 apart, so with a tolerance of 2 only equal
// pixels are close.
struct Pixel8 {
    static constexpr int size = 1;
    static u32 load(const u8 *p) { return *p; }
    static void store(u8 *p, u32 v) { *p = static_cast<u8>(v); }
    static bool close(u32 a, u32 b) { return a == b; }
    static u32 average(u32 a, u32 b) {
        const u32 r = (expandRed(a) >> 1) + (expandRed(b) >> 1);
        const u32 g = (expandGreen(a) >> 1) + (expandGreen(b) >> 1);
        const u32 bl = (expandBlue(a) >> 1) + (expandBlue(b) >> 1);
        return ((r >> 2) << 5) | ((g >> 2) << 2) | (bl >> 3);
    }
    // Full white expands to full 5-bit white rather than to the top of each shortened channel.
    static u32 expandRed(u32 v) { return v == 0xFF ? 31 : ((v >> 5) & 7) << 2; }
    static u32 expandGreen(u32 v) { return v == 0xFF ? 31 : ((v >> 2) & 7) << 2; }
    static u32 expandBlue(u32 v) { return v == 0xFF ? 31 : (v & 3) << 3; }
};

// RGB565; the lowest green bit takes no part in the comparison.
struct Pixel16 {
    static constexpr int size = 2;
    static u32 load(const u8 *p) {
        u16 v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static void store(u8 *p, u32 v) {
        const u16 w = static_cast<u16>(v);
        std::memcpy(p, &w, 2);
    }
    static bool close(u32 a, u32 b) {
        return a == b || (channelDistance(a, b, 11, 0x1F) <= 2 && channelDistance(a, b, 6, 0x1F) <= 2 &&
                          channelDistance(a, b, 0, 0x1F) <= 2);
    }
    static u32 average(u32 a, u32 b) { return ((a >> 1) & 0x7BEF) + ((b >> 1) & 0x7BEF); }
};

// Three 8-bit channels in 3 or 4 bytes; an averaged 32-bit pixel has its top byte cleared.
template <int Bytes> struct Pixel888 {
    static constexpr int size = Bytes;
    static u32 load(const u8 *p) {
        u32 v = 0;
        std::memcpy(&v, p, Bytes);
        return v;
    }
    static void store(u8 *p, u32 v) { std::memcpy(p, &v, Bytes); }
    static bool close(u32 a, u32 b) {
        return a == b || (channelDistance(a, b, 16, 0xFF) <= 16 && channelDistance(a, b, 8, 0xFF) <= 16 &&
                          channelDistance(a, b, 0, 0xFF) <= 16);
    }
    static u32 average(u32 a, u32 b) { return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F); }
};

// ---------------------------------------------------------------------------------------------------------
// Bands

struct Rows {
    size_t first = 0, end = 0, pixels = 0;
};

// The rows of the band that lie inside both the frame's rows and the history buffers.
Rows clipBand(int bytesPerPixel, u32 pitch, int firstRow, int height, size_t historyBytes) {
    Rows rows;
    rows.pixels = pitch / static_cast<u32>(bytesPerPixel);
    if (rows.pixels == 0 || height < 1) return rows;
    const int64_t first = firstRow < 0 ? 0 : firstRow;
    int64_t end = static_cast<int64_t>(firstRow) + height;
    const int64_t fit = static_cast<int64_t>(historyBytes / pitch);
    end = end < fit ? end : fit;
    rows.first = static_cast<size_t>(first);
    rows.end = static_cast<size_t>(end > first ? end : first);
    return rows;
}

template <class P> void smartRows(u8 *frame, u32 pitch, const Rows &rows, u8 *h1, const u8 *h2, u8 *h3) {
    constexpr size_t s = P::size;
    const size_t w = rows.pixels;
    for (size_t row = rows.first; row < rows.end; ++row) {
        const size_t base = row * pitch;
        for (size_t k = 0; k < w; ++k) {
            const size_t o = base + k * s;
            const u32 c = P::load(frame + o);
            const u32 p1 = P::load(h1 + o);
            u32 out = c;
            if (!P::close(c, p1)) {
                bool flicker = P::close(c, P::load(h2 + o)) || P::close(c, P::load(h3 + o));
                // A pixel that moved sideways by one or two columns since the older frames is flicker too.
                // h3 left of k already holds this frame, which is what the rule compares against.
                if (!flicker && k >= 2 && k + 2 < w) {
                    for (size_t d = s; d <= 2 * s && !flicker; d += s)
                        flicker = P::close(c, P::load(h2 + o - d)) || P::close(c, P::load(h2 + o + d)) ||
                                  P::close(c, P::load(h3 + o - d)) || P::close(c, P::load(h3 + o + d));
                }
                if (flicker) out = P::average(c, p1);
            }
            P::store(frame + o, out);
            P::store(h3 + o, c);
        }
    }
}

template <class P> void blurRows(u8 *frame, u32 pitch, const Rows &rows, u8 *h1) {
    constexpr size_t s = P::size;
    for (size_t row = rows.first; row < rows.end; ++row) {
        u8 *line = frame + row * pitch;
        u8 *history = h1 + row * pitch;
        for (size_t k = 0; k < rows.pixels * s; k += s) {
            const u32 out = P::average(P::load(line + k), P::load(history + k));
            P::store(line + k, out);
            P::store(history + k, out);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The frame filters' history

constexpr size_t kHistoryBytes = 322 * 242 * 4; // the largest frame with a border of one pixel, 4 bytes each
static_assert(kHistoryBytes == 311696);

u8 *frm1 = nullptr;
u8 *frm2 = nullptr;
u8 *frm3 = nullptr;
bool historyUnavailable = false; // set by a failed allocation; the filters then pass frames through

void releaseHistory() {
    std::free(frm1);
    if (frm2 != frm1) std::free(frm2);
    if (frm3 != frm1 && frm3 != frm2) std::free(frm3);
    frm1 = frm2 = frm3 = nullptr;
}

bool allocateHistory() {
    u8 *a = static_cast<u8 *>(interframeAllocate(kHistoryBytes));
    u8 *b = static_cast<u8 *>(interframeAllocate(kHistoryBytes));
    u8 *c = static_cast<u8 *>(interframeAllocate(kHistoryBytes));
    if (!a || !b || !c) {
        std::free(a);
        std::free(b);
        std::free(c);
        log("Interframe blending: no memory for the frame history; frames are shown unblended\n");
        historyUnavailable = true;
        return false;
    }
    releaseHistory();
    frm1 = a;
    frm2 = b;
    frm3 = c;
    return true;
}

// Allocates on first use. After a failure it does not try again until the history is reset, so a frame
// never waits on the allocator.
bool historyReady() {
    return frm1 || (!historyUnavailable && allocateHistory());
}

void smartFrame(int bytesPerPixel, u8 *frame, u32 pitch, int firstRow, int height) {
    if (!historyReady()) return;
    smartBlendBand(bytesPerPixel, frame, pitch, firstRow, height, frm1, frm2, frm3, kHistoryBytes);
    u8 *const previous = frm1;
    frm1 = frm3;
    frm3 = frm2;
    frm2 = previous;
}

void blurFrame(int bytesPerPixel, u8 *frame, u32 pitch, int firstRow, int height) {
    if (historyReady()) motionBlurBand(bytesPerPixel, frame, pitch, firstRow, height, frm1, kHistoryBytes);
}

} // namespace

void smartBlendBand(int bytesPerPixel, u8 *frame, u32 pitch, int firstRow, int height, u8 *h1, const u8 *h2,
                    u8 *h3, size_t historyBytes) {
    const Rows rows = clipBand(bytesPerPixel, pitch, firstRow, height, historyBytes);
    if (!frame || rows.first >= rows.end) return;
    switch (bytesPerPixel) {
    case 1: smartRows<Pixel8>(frame, pitch, rows, h1, h2, h3); break;
    case 2: smartRows<Pixel16>(frame, pitch, rows, h1, h2, h3); break;
    case 3: smartRows<Pixel888<3>>(frame, pitch, rows, h1, h2, h3); break;
    case 4: smartRows<Pixel888<4>>(frame, pitch, rows, h1, h2, h3); break;
    default: break;
    }
}

void motionBlurBand(int bytesPerPixel, u8 *frame, u32 pitch, int firstRow, int height, u8 *h1,
                    size_t historyBytes) {
    const Rows rows = clipBand(bytesPerPixel, pitch, firstRow, height, historyBytes);
    if (!frame || rows.first >= rows.end) return;
    switch (bytesPerPixel) {
    case 1: blurRows<Pixel8>(frame, pitch, rows, h1); break;
    case 2: blurRows<Pixel16>(frame, pitch, rows, h1); break;
    case 3: blurRows<Pixel888<3>>(frame, pitch, rows, h1); break;
    case 4: blurRows<Pixel888<4>>(frame, pitch, rows, h1); break;
    default: break;
    }
}

// Each public filter in its band form and its whole-frame form (the band from row 0).
#define BLEND_ENTRY_POINTS(name, run, bytesPerPixel)                                                         \
    void name(u8 *frame, u32 pitch, int, int firstRow, int height) {                                         \
        run(bytesPerPixel, frame, pitch, firstRow, height);                                                  \
    }                                                                                                        \
    void name(u8 *frame, u32 pitch, int, int height) {                                                       \
        run(bytesPerPixel, frame, pitch, 0, height);                                                         \
    }

BLEND_ENTRY_POINTS(SmartIB8, smartFrame, 1)
BLEND_ENTRY_POINTS(SmartIB, smartFrame, 2)
BLEND_ENTRY_POINTS(SmartIB24, smartFrame, 3)
BLEND_ENTRY_POINTS(SmartIB32, smartFrame, 4)
BLEND_ENTRY_POINTS(MotionBlurIB8, blurFrame, 1)
BLEND_ENTRY_POINTS(MotionBlurIB, blurFrame, 2)
BLEND_ENTRY_POINTS(MotionBlurIB24, blurFrame, 3)
BLEND_ENTRY_POINTS(MotionBlurIB32, blurFrame, 4)
#undef BLEND_ENTRY_POINTS

// Unlike a lazy first call this replaces whatever history there was; the old buffers are released.
void InterframeFilterInit() {
    historyUnavailable = false;
    allocateHistory();
}

void InterframeClear() {
    if (frm1) std::memset(frm1, 0, kHistoryBytes);
    if (frm2 && frm2 != frm1) std::memset(frm2, 0, kHistoryBytes);
    if (frm3 && frm3 != frm1 && frm3 != frm2) std::memset(frm3, 0, kHistoryBytes);
    InterframeManager::Instance().Clear();
}

void InterframeCleanup() {
    releaseHistory();
    historyUnavailable = false;
    InterframeManager::Instance().Cleanup();
}
