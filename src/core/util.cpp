// Save-state streams: flat, untagged byte streams that both machines write and read in the same call
// order. Integers are 4 bytes, little-endian whatever the host, so an image moves between hosts.
#include "core/util.h"
#include <cstring>

void utilWriteIntMem(uint8_t *&stream, int value) {
    writeLE32(stream, static_cast<uint32_t>(value));
    stream += 4;
}

void utilWriteMem(uint8_t *&stream, const void *src, unsigned size) {
    if (size) std::memcpy(stream, src, size);
    stream += size;
}

void utilWriteDataMem(uint8_t *&stream, const variable_desc *table) {
    for (; table->address; ++table)
        if (table->size > 0) utilWriteMem(stream, table->address, static_cast<unsigned>(table->size));
}

void utilReadMem(void *dst, StateReader &stream, unsigned size) {
    if (size == 0) return;
    if (stream.remaining() < size) {
        std::memset(dst, 0, size);
        stream.cur = stream.end;
        stream.failed = true;
        return;
    }
    std::memcpy(dst, stream.cur, size);
    stream.cur += size;
}

int utilReadIntMem(StateReader &stream) {
    uint8_t bytes[4] = {};
    utilReadMem(bytes, stream, sizeof(bytes));
    return static_cast<int>(readLE32(bytes));
}

void utilReadDataMem(StateReader &stream, const variable_desc *table) {
    for (; table->address; ++table)
        if (table->size > 0) utilReadMem(table->address, stream, static_cast<unsigned>(table->size));
}

void utilPutDword(u8 *dst, unsigned value) {
    writeLE32(dst, value);
}
