// GBA cheats: the memory search, narrowing a candidate bit per byte by comparisons with a snapshot or a
// value.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include "core/gba/cheats.h"

// The search covers up to four memory regions, each with its own memory, snapshot and candidate
// bitmap.
CheatSearchRegion cheatSearchBlocks[4];
// The count stays 0 until the regions are filled in, so until then every search visits nothing.
CheatSearchData cheatSearchData = {0, cheatSearchBlocks};

namespace {

// The six comparators (==, !=, <, <=, >, >=) over unsigned values and their signed twins, from one
// definition.
template <typename T>
constexpr bool (*kCompare[6])(T, T) = {
    [](T a, T b) { return a == b; }, [](T a, T b) { return a != b; }, [](T a, T b) { return a < b; },
    [](T a, T b) { return a <= b; }, [](T a, T b) { return a > b; },  [](T a, T b) { return a >= b; },
};
constexpr auto &cheatSearchFunc = kCompare<u32>;
constexpr auto &cheatSearchSignedFunc = kCompare<int32_t>;
// Index 2 is "<". Unsigned, 1 < 0xFFFFFFFF is true, while signed 1 < -1 is false.
static_assert(cheatSearchFunc[2](1, 0xFFFFFFFF) && !cheatSearchSignedFunc[2](1, -1));

// Size code 1 means a halfword (2 bytes), 2 means a word (4 bytes), and any other code is treated
// as a single byte.
int unitBytes(int size) {
    return size == 1 ? 2 : size == 2 ? 4 : 1;
}
bool isCandidate(const u8 *bits, int p) {
    // There is one bit per region byte, taken least significant bit first, so byte p's flag is bit
    // p & 7 of bitmap byte p >> 3.
    return (bits[p >> 3] >> (p & 7)) & 1;
}
void dropCandidate(u8 *bits, int p, int unit) {
    // This clears the flags of every byte in the unit. For example, p = 4 with unit 4 clears bits
    // 4-7 of bitmap byte 0.
    for (int k = p; k < p + unit; ++k)
        bits[k >> 3] &= u8(~(1 << (k & 7)));
}

// Visits every candidate unit that lies wholly inside its region: a size that is not a multiple of the
// unit leaves its tail out rather than reading past the region.
template <typename Keep> void filter(const CheatSearchData *cs, int size, Keep keep) {
    const int unit = unitBytes(size);
    for (int r = 0; r < cs->count; ++r) {
        const CheatSearchRegion &region = cs->regions[r];
        // Only the unit's first byte decides whether it is still a candidate. With region size 10
        // and unit 4, offsets 0 and 4 are visited and bytes 8-9 are not.
        for (int p = 0; p + unit <= region.size; p += unit)
            if (isCandidate(region.bits, p) && !keep(region, p)) dropCandidate(region.bits, p, unit);
    }
}

} // namespace

u32 cheatSearchRead(const u8 *data, int offset, int size) {
    const u8 *p = data + offset;
    // Bytes are assembled little-endian, and size code 2 reads four bytes.
    if (size == 2) return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
    if (size == 1) return u32(p[0]) | (u32(p[1]) << 8);
    return p[0];
}

int32_t cheatSearchSignedRead(const u8 *data, int offset, int size) {
    const u32 v = cheatSearchRead(data, offset, size);
    // The read is sign-extended from the unit's width, so a byte 0xFF gives -1 and a halfword
    // 0x8000 gives -32768.
    if (size == 0) return int8_t(v);
    if (size == 1) return int16_t(v);
    return int32_t(v);
}

void cheatSearchStart(const CheatSearchData *cs) {
    for (int r = 0; r < cs->count; ++r) {
        const CheatSearchRegion &region = cs->regions[r];
        if (region.size <= 0) continue;
        // Every byte starts as a candidate, and the snapshot that value-less searches compare
        // against is taken here.
        std::memset(region.bits, 0xFF, size_t(region.size / 8));
        std::memcpy(region.saved, region.memory, size_t(region.size));
    }
}

namespace {
template <typename T> T readAs(const u8 *data, int offset, int size) {
    if constexpr (std::is_signed_v<T>)
        return cheatSearchSignedRead(data, offset, size);
    else
        return cheatSearchRead(data, offset, size);
}
template <typename T>
void searchAs(const CheatSearchData *cs, int comparison, int size, std::optional<T> value) {
    const auto op = kCompare<T>[comparison];
    filter(cs, size, [&](const CheatSearchRegion &g, int p) {
        // The current memory is the left operand. Comparison 2 with no value keeps units whose
        // value dropped since the snapshot, while with a value it keeps units below that value.
        return op(readAs<T>(g.memory, p, size), value ? *value : readAs<T>(g.saved, p, size));
    });
}
// Against the snapshot without a value; signed searches take the value as a signed 32-bit number.
void search(const CheatSearchData *cs, int comparison, int size, bool isSigned, std::optional<u32> value) {
    // A comparison outside 0-5 leaves the bitmaps untouched.
    if (comparison < 0 || comparison > 5) return;
    if (isSigned)
        searchAs<int32_t>(cs, comparison, size, value ? std::optional(int32_t(*value)) : std::nullopt);
    else
        searchAs<u32>(cs, comparison, size, value);
}
} // namespace

void cheatSearch(const CheatSearchData *cs, int comparison, int size, bool isSigned) {
    search(cs, comparison, size, isSigned, std::nullopt);
}

void cheatSearchValue(const CheatSearchData *cs, int comparison, int size, bool isSigned, u32 value) {
    search(cs, comparison, size, isSigned, value);
}

int cheatSearchGetCount(const CheatSearchData *cs, int size) {
    const int unit = unitBytes(size);
    int count = 0;
    for (int r = 0; r < cs->count; ++r) {
        const CheatSearchRegion &region = cs->regions[r];
        for (int p = 0; p + unit <= region.size; p += unit)
            count += isCandidate(region.bits, p);
    }
    return count;
}

// The snapshot is refreshed without touching the bitmaps, so the next value-less search compares
// against memory as it is now.
void cheatSearchUpdateValues(const CheatSearchData *cs) {
    for (int r = 0; r < cs->count; ++r)
        if (cs->regions[r].size > 0)
            std::memcpy(cs->regions[r].saved, cs->regions[r].memory, size_t(cs->regions[r].size));
}

// Only the snapshot and bitmap buffers are freed, and memory is left alone. With a count of 0,
// later searches and counts visit nothing.
void cheatSearchCleanup(CheatSearchData *cs) {
    for (int r = 0; r < cs->count; ++r) {
        std::free(cs->regions[r].saved);
        std::free(cs->regions[r].bits);
        cs->regions[r].saved = nullptr;
        cs->regions[r].bits = nullptr;
    }
    cs->count = 0;
}
