// One hash for the byte images the system tests compare (states, sound, pictures): equal images give equal
// hashes, and a difference anywhere shows. Only compared within a test run, never stored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline uint64_t hashBytes(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    uint64_t h = 0xCBF29CE484222325ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
    }
    for (; i < size; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

inline uint64_t hashBytes(const std::vector<uint8_t> &bytes) {
    return hashBytes(bytes.data(), bytes.size());
}
