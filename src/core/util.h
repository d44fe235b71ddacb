// Save-state streams (util.cpp) and the file functions (defined by the frontend adapter) that both
// machines share.
#pragma once
#include <cstdint>
#include <cstdio>
#include "core/types.h"

// One block of a save-state field table; a table ends with an entry whose address is null.
struct variable_desc {
    void *address;
    int size;
};

// A 32-bit word stored little-endian at any alignment, as the integers of a state image are.
inline uint32_t readLE32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void writeLE32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Writing: the stream is a cursor into a buffer the caller sized for the whole image.
void utilWriteIntMem(uint8_t *&stream, int value);
void utilWriteMem(uint8_t *&stream, const void *src, unsigned size);
void utilWriteDataMem(uint8_t *&stream, const variable_desc *table);

// Reading is bounded: the reader knows where the image ends. A read past the end copies zeros,
// leaves the cursor at the end and sets `failed`; loaders check `failed` before they commit anything.
struct StateReader {
    const uint8_t *cur;
    const uint8_t *end;
    bool failed;
    StateReader(const uint8_t *data, size_t size) : cur(data), end(data + size), failed(false) {}
    size_t remaining() const { return static_cast<size_t>(end - cur); }
};
int utilReadIntMem(StateReader &stream);
void utilReadMem(void *dst, StateReader &stream, unsigned size);
void utilReadDataMem(StateReader &stream, const variable_desc *table);

// Whether the name ends in a Game Boy extension (.dmg .gb .gbc .cgb .sgb, any case).
bool utilIsGBImage(const char *path);
void utilPutDword(u8 *dst, unsigned value);
FILE *utilOpenFile(const char *path, const char *mode);
// Reads a whole file. With data null a buffer is allocated (power-of-two capacity, the caller frees it
// with free()); otherwise the file must fit in `size` bytes. Returns null on any failure with a log line.
// Once the file's length is known, `size` holds it, also when the file did not fit.
u8 *utilLoad(const char *path, bool (*accept)(const char *), u8 *data, int &size);
