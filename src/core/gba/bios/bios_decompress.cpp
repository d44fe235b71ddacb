// Emulated BIOS decompressors: LZ77, Huffman and run-length, and the 8- and 16-bit difference filters.
// Every loop is bounded by the header's length (at most 2^24 bytes) or by a fixed step limit.
#include "core/gba/arm/arm.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"

namespace {

// The BIOS bounds the source by the low 21 bits of the 24-bit output length.
inline u32 guardExtent(u32 length) {
    return length & 0x1FFFFF;
}

// A Huffman tree is at most 512 bytes and every step moves at least two bytes further into it,
// so a valid stream reaches a data node within 256 steps.
constexpr int kHuffMaxSteps = 256;

// The VRAM variants can only store halfwords: bytes are paired, the first in the low half.
struct HalfwordWriter {
    u32 dst;
    u32 low = 0;
    bool pending = false;

    explicit HalfwordWriter(u32 start) : dst(start) {}
    void put(u32 byte) {
        if (!pending) {
            low = byte & 0xFF;
            pending = true;
        } else {
            biosWrite16(dst, static_cast<u16>(low | ((byte & 0xFF) << 8)));
            dst += 2;
            pending = false;
        }
    }
};

struct ByteWriter {
    u32 dst;
    explicit ByteWriter(u32 start) : dst(start) {}
    void put(u32 byte) { biosWrite8(dst++, static_cast<u8>(byte)); }
};

// Reads the header at R0 and applies the source guard; false when the call must do nothing.
bool readHeader(u32 headerAddress, int32_t &length) {
    const u32 header = biosRead32(headerAddress);
    const u32 out = header >> 8;
    if (!biosSourceOk(reg[0] + 4, guardExtent(out))) return false;
    length = static_cast<int32_t>(out);
    return true;
}

template <class Writer, class CopyByte> void lz77(Writer &w, CopyByte copyByte) {
    int32_t length;
    if (!readHeader(reg[0], length)) return;
    u32 src = reg[0] + 4;
    while (length > 0) {
        const u32 flags = biosRead8(src++);
        for (int bit = 7; bit >= 0 && length > 0; --bit) {
            if ((flags & (1u << bit)) == 0) {
                w.put(biosRead8(src++));
                --length;
            } else {
                const u32 b1 = biosRead8(src++);
                const u32 b2 = biosRead8(src++);
                const int32_t count = static_cast<int32_t>(b1 >> 4) + 3;
                const u32 distance = ((b1 & 0x0F) << 8) | b2;
                // The whole block is written even past the declared length.
                for (int32_t i = 0; i < count; ++i)
                    w.put(copyByte(w, distance));
                length -= count;
            }
        }
    }
    reg[0] = src;
    reg[1] = w.dst;
    reg[3] = 0;
}

template <class Writer> void runLength(Writer &w) {
    int32_t length;
    if (!readHeader(reg[0] & ~3u, length)) return;
    u32 src = reg[0] + 4;
    while (length > 0) {
        const u32 flag = biosRead8(src++);
        if (flag & 0x80) {
            const u32 value = biosRead8(src++);
            for (int32_t n = static_cast<int32_t>(flag & 0x7F) + 3; n > 0 && length > 0; --n, --length)
                w.put(value);
        } else {
            for (int32_t n = static_cast<int32_t>(flag & 0x7F) + 1; n > 0 && length > 0; --n, --length)
                w.put(biosRead8(src++));
        }
    }
}

} // namespace

void BIOS_LZ77UnCompWram() {
    ByteWriter w(reg[1]);
    lz77(w, [](ByteWriter &out, u32 distance) { return biosRead8(out.dst - distance - 1); });
}

void BIOS_LZ77UnCompVram() {
    HalfwordWriter w(reg[1]);
    // The copy source counts the byte still waiting for its partner; that byte is not in memory yet.
    lz77(w, [](HalfwordWriter &out, u32 distance) {
        const u32 at = out.dst + (out.pending ? 1u : 0u) - distance - 1;
        if (out.pending && at == out.dst) return out.low;
        return biosRead8(at);
    });
}

void BIOS_HuffUnComp() {
    const u32 base = reg[0];
    const u32 header = biosRead32(base);
    const u32 out = header >> 8;
    if (!biosSourceOk(base + 4, guardExtent(out)) || out == 0) return;
    int32_t length = static_cast<int32_t>(out);
    const u32 unitBits = (header & 0x0F) == 8 ? 8 : 4;
    const u32 treeSize = biosRead8(base + 4);
    const u32 tree = base + 5;
    u32 stream = base + 2 * treeSize + 6;
    u32 dst = reg[1];
    const u32 root = biosRead8(tree);

    u32 bits = biosRead32(stream);
    stream += 4;
    int bitsLeft = 32;
    u32 word = 0;
    u32 shift = 0;
    while (length > 0) {
        u32 node = root;
        u32 pos = 1;
        u32 value = 0;
        bool found = false;
        for (int step = 0; step < kHuffMaxSteps && !found; ++step) {
            const bool right = (bits & 0x80000000u) != 0;
            bits <<= 1;
            if (--bitsLeft == 0) {
                bits = biosRead32(stream);
                stream += 4;
                bitsLeft = 32;
            }
            const u32 next = biosRead8(tree + pos + (right ? 1 : 0));
            if (node & (right ? 0x40u : 0x80u)) {
                value = next;
                found = true;
            } else {
                node = next;
                pos += 2 * (node & 0x3F) + 2;
            }
        }
        if (!found) return; // the tree never names a data value: give up rather than spin on the stream
        // 4-bit values are not masked: a stray high bit lands in the next nibble, as on hardware.
        word |= value << shift;
        shift += unitBits;
        if (shift >= 32) {
            biosWrite32(dst, word);
            dst += 4;
            length -= 4;
            word = 0;
            shift = 0;
        }
    }
}

void BIOS_RLUnCompWram() {
    ByteWriter w(reg[1]);
    runLength(w);
}

void BIOS_RLUnCompVram() {
    HalfwordWriter w(reg[1]);
    runLength(w);
}

void BIOS_Diff8bitUnFilterWram() {
    int32_t length;
    if (!readHeader(reg[0], length)) return;
    u32 src = reg[0] + 4;
    u32 dst = reg[1];
    // The first byte goes out even for a length of 0.
    u32 value = biosRead8(src++);
    biosWrite8(dst++, static_cast<u8>(value));
    for (--length; length > 0; --length) {
        value += biosRead8(src++);
        biosWrite8(dst++, static_cast<u8>(value));
    }
}

void BIOS_Diff8bitUnFilterVram() {
    int32_t length;
    if (!readHeader(reg[0], length) || length < 2) return;
    u32 src = reg[0] + 4;
    u32 dst = reg[1];
    u32 value = biosRead8(src++);
    for (int32_t pairs = length / 2; pairs > 0; --pairs) {
        const u32 low = value & 0xFF;
        value += biosRead8(src++);
        biosWrite16(dst, static_cast<u16>(low | ((value & 0xFF) << 8)));
        dst += 2;
        if (pairs > 1) value += biosRead8(src++);
    }
}

void BIOS_Diff16bitUnFilter() {
    int32_t length;
    if (!readHeader(reg[0], length)) return;
    u32 src = reg[0] + 4;
    u32 dst = reg[1];
    u32 value = biosRead16(src);
    src += 2;
    biosWrite16(dst, static_cast<u16>(value));
    dst += 2;
    for (int32_t left = length / 2 - 1; left > 0; --left) {
        value += biosRead16(src);
        src += 2;
        biosWrite16(dst, static_cast<u16>(value));
        dst += 2;
    }
}
