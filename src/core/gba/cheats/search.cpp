// GBA cheats: the memory search, narrowing a candidate bit per byte by comparisons with a snapshot or a
// value.
#include <cstdlib>
#include <cstring>
#include "core/gba/cheats.h"

CheatSearchRegion cheatSearchBlocks[4];
CheatSearchData cheatSearchData = {0, cheatSearchBlocks};

namespace {

bool cheatSearchEQ(u32 a, u32 b) {
    return a == b;
}
bool cheatSearchNE(u32 a, u32 b) {
    return a != b;
}
bool cheatSearchLT(u32 a, u32 b) {
    return a < b;
}
bool cheatSearchLE(u32 a, u32 b) {
    return a <= b;
}
bool cheatSearchGT(u32 a, u32 b) {
    return a > b;
}
bool cheatSearchGE(u32 a, u32 b) {
    return a >= b;
}
bool cheatSearchSignedEQ(int32_t a, int32_t b) {
    return a == b;
}
bool cheatSearchSignedNE(int32_t a, int32_t b) {
    return a != b;
}
bool cheatSearchSignedLT(int32_t a, int32_t b) {
    return a < b;
}
bool cheatSearchSignedLE(int32_t a, int32_t b) {
    return a <= b;
}
bool cheatSearchSignedGT(int32_t a, int32_t b) {
    return a > b;
}
bool cheatSearchSignedGE(int32_t a, int32_t b) {
    return a >= b;
}

bool (*const cheatSearchFunc[6])(u32, u32) = {cheatSearchEQ, cheatSearchNE, cheatSearchLT,
                                              cheatSearchLE, cheatSearchGT, cheatSearchGE};
bool (*const cheatSearchSignedFunc[6])(int32_t, int32_t) = {cheatSearchSignedEQ, cheatSearchSignedNE,
                                                            cheatSearchSignedLT, cheatSearchSignedLE,
                                                            cheatSearchSignedGT, cheatSearchSignedGE};

int unitBytes(int size) {
    return size == 1 ? 2 : size == 2 ? 4 : 1;
}
bool isCandidate(const u8 *bits, int p) {
    return (bits[p >> 3] >> (p & 7)) & 1;
}
void dropCandidate(u8 *bits, int p, int unit) {
    for (int k = p; k < p + unit; ++k)
        bits[k >> 3] &= u8(~(1 << (k & 7)));
}

// Visits every candidate unit that lies wholly inside its region: a size that is not a multiple of the
// unit leaves its tail out rather than reading past the region.
template <typename Keep> void filter(const CheatSearchData *cs, int size, Keep keep) {
    const int unit = unitBytes(size);
    for (int r = 0; r < cs->count; ++r) {
        const CheatSearchRegion &region = cs->regions[r];
        for (int p = 0; p + unit <= region.size; p += unit)
            if (isCandidate(region.bits, p) && !keep(region, p)) dropCandidate(region.bits, p, unit);
    }
}

} // namespace

u32 cheatSearchRead(const u8 *data, int offset, int size) {
    const u8 *p = data + offset;
    if (size == 2) return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
    if (size == 1) return u32(p[0]) | (u32(p[1]) << 8);
    return p[0];
}

int32_t cheatSearchSignedRead(const u8 *data, int offset, int size) {
    const u32 v = cheatSearchRead(data, offset, size);
    if (size == 0) return int8_t(v);
    if (size == 1) return int16_t(v);
    return int32_t(v);
}

void cheatSearchStart(const CheatSearchData *cs) {
    for (int r = 0; r < cs->count; ++r) {
        const CheatSearchRegion &region = cs->regions[r];
        if (region.size <= 0) continue;
        std::memset(region.bits, 0xFF, size_t(region.size / 8));
        std::memcpy(region.saved, region.memory, size_t(region.size));
    }
}

void cheatSearch(const CheatSearchData *cs, int comparison, int size, bool isSigned) {
    if (comparison < 0 || comparison > 5) return;
    if (isSigned) {
        const auto op = cheatSearchSignedFunc[comparison];
        filter(cs, size, [&](const CheatSearchRegion &g, int p) {
            return op(cheatSearchSignedRead(g.memory, p, size), cheatSearchSignedRead(g.saved, p, size));
        });
    } else {
        const auto op = cheatSearchFunc[comparison];
        filter(cs, size, [&](const CheatSearchRegion &g, int p) {
            return op(cheatSearchRead(g.memory, p, size), cheatSearchRead(g.saved, p, size));
        });
    }
}

void cheatSearchValue(const CheatSearchData *cs, int comparison, int size, bool isSigned, u32 value) {
    if (comparison < 0 || comparison > 5) return;
    if (isSigned) {
        const auto op = cheatSearchSignedFunc[comparison];
        filter(cs, size, [&](const CheatSearchRegion &g, int p) {
            return op(cheatSearchSignedRead(g.memory, p, size), int32_t(value));
        });
    } else {
        const auto op = cheatSearchFunc[comparison];
        filter(cs, size, [&](const CheatSearchRegion &g, int p) {
            return op(cheatSearchRead(g.memory, p, size), value);
        });
    }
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

void cheatSearchUpdateValues(const CheatSearchData *cs) {
    for (int r = 0; r < cs->count; ++r)
        if (cs->regions[r].size > 0)
            std::memcpy(cs->regions[r].saved, cs->regions[r].memory, size_t(cs->regions[r].size));
}

void cheatSearchCleanup(CheatSearchData *cs) {
    for (int r = 0; r < cs->count; ++r) {
        std::free(cs->regions[r].saved);
        std::free(cs->regions[r].bits);
        cs->regions[r].saved = nullptr;
        cs->regions[r].bits = nullptr;
    }
    cs->count = 0;
}
