// GBA cheat engine: one pass over the cheat list, once per frame or at the master-code instruction.
#include <algorithm>
#include "core/gba/bus.h"
#include "core/gba/cheats/cheats_internal.h"
#include "core/gba/gba.h"

namespace {

// The cheat key is the frontend's joypad bit 12, passed here shifted down by 10.
constexpr u32 kCheatKey = 1u << 2;

struct Pass {
    u32 keys;
    bool cheatKey;
    int64_t cycles;
};

// The line after `i`, or null when `i` is the last line: no header may read past the list.
const GbaCheatLine *dataLine(int32_t i) {
    return i + 1 < cheatsNumber ? &cheatsList[i + 1] : nullptr;
}

// Consumes `n` lines after `i` (condition skips and data lines), never past the end of the list.
void skip(int32_t &i, int64_t n) {
    i = int32_t(std::min<int64_t>(int64_t(i) + n, cheatsNumber));
}

void writeWidth(int width, u32 address, u32 value) {
    if (width == 0)
        CPUWriteByte(address, u8(value));
    else if (width == 1)
        CPUWriteHalfWord(address, u16(value));
    else
        CPUWriteMemory(address, value);
}
u32 readWidth(int width, u32 address) {
    return width == 0 ? CPUReadByte(address) : width == 1 ? CPUReadHalfWord(address) : CPUReadMemory(address);
}
// The line's value cut to the access width: V8, V16 or all of V.
u32 valueWidth(int width, u32 v) {
    return width == 0 ? (v & 0xFF) : width == 1 ? (v & 0xFFFF) : v;
}
// The signed view of a read: bytes and halfwords sign-extended, compared with the cut value as it stands.
int64_t signedRead(int width, u32 address) {
    const u32 r = readWidth(width, address);
    return width == 0 ? int64_t(int8_t(r)) : width == 1 ? int64_t(int16_t(r)) : int64_t(int32_t(r));
}
int64_t signedValue(int width, u32 v) {
    return width == 2 ? int64_t(int32_t(v)) : int64_t(valueWidth(width, v));
}

// First stage: runs for every enabled line whatever the condition flag; may consume the data line.
void firstStage(int32_t &i, Pass &pass) {
    GbaCheatLine &line = cheatsList[i];
    const u32 a = line.address, v = line.value;
    switch (line.kind) {
    case 3:
        if (!(line.status & 1) && CPUReadHalfWord(a) != (v & 0xFFFF)) {
            line.savedValue = CPUReadHalfWord(a);
            line.status |= 1;
            cheatsRomWrite16(a, u16(v));
        }
        break;
    case 12:
    case 13:
    case 14:
        if (const GbaCheatLine *d = dataLine(i); d && pass.cheatKey)
            writeWidth(line.kind - 12, v, d->address);
        ++i;
        break;
    case 15:
    case 100:
    case 101:
    case 102:
        if (const GbaCheatLine *d = dataLine(i)) {
            const int slot = line.kind == 15 ? 0 : line.kind - 99;
            const u32 target = ((v << 1) & 0x1FFFFFE) | 0x08000000;
            rompatch2addr[slot] = target;
            rompatch2oldval[slot] = u16(CPUReadHalfWord(target));
            rompatch2val[slot] = u16(d->addressWord);
        }
        ++i;
        break;
    case 16:
    case 17:
    case 18:
        if (const GbaCheatLine *d = dataLine(i)) {
            const u32 w = d->value, n = (w >> 16) & 0xFF, step = w >> 24;
            const int width = line.kind - 16;
            const u32 advance = width == 0   ? (w & 0xFFFF)
                                : width == 1 ? ((w & 0x7FFF) * 2)
                                             : ((w << 2) & 0x3FFFC);
            u32 x = d->addressWord, address = v;
            for (u32 k = 0; k < n; ++k) {
                writeWidth(width, address, x);
                x += step;
                address += advance;
            }
        }
        ++i;
        break;
    case 31: {
        const bool down = pass.cheatKey;
        if (!down && (line.status & 4)) line.status ^= 1;
        line.status = down ? (line.status | 4) : (line.status & ~4);
        if (line.status & 1) pass.cycles += 7 * int64_t(v & 0xFFFF);
        break;
    }
    case 112: mastercode = a; break;
    default: break;
    }
}

// Kind 36: 2 x V16 bytes from the data lines, six per line (the address, then the value's low half).
void byteString(int32_t &i, u32 address, u32 v) {
    const u32 bytes = (v & 0xFFFF) ? 2 * (v & 0xFFFF) : 0x20000;
    const int32_t first = i + 1;
    u32 k = 0;
    for (; k < bytes && first + int32_t(k / 6) < cheatsNumber; ++k) {
        const GbaCheatLine &d = cheatsList[first + k / 6];
        const u32 pos = k % 6;
        const u8 b = pos < 4 ? u8(d.address >> (24 - 8 * pos)) : u8(d.value >> (8 * (5 - pos)));
        CPUWriteByte(address + k, b);
    }
    skip(i, (bytes + 5) / 6);
}

// Kind 103: V goes to c + 1 addresses, the first the header's own value, then two per data line.
void wordToAddressList(int32_t &i, u32 count, u32 v) {
    CPUWriteMemory(v, v);
    u32 written = 1;
    int32_t next = i + 1;
    for (; written < count + 1 && next < cheatsNumber; ++next) {
        const GbaCheatLine &d = cheatsList[next];
        CPUWriteMemory(d.addressWord, v);
        if (++written < count + 1) {
            CPUWriteMemory(d.value, v);
            ++written;
        }
    }
    skip(i, count / 2);
}

// Kinds 43-60, three widths per row: skip 1 (43-51) or 2 (52-60) lines unless the read is below the value,
// above it, or shares a bit with it.
void skipUnless(int32_t &i, int32_t row, u32 a, u32 v) {
    const int width = row % 3, test = (row / 3) % 3;
    const u32 r = readWidth(width, a), c = valueWidth(width, v);
    const bool holds = test == 0 ? r < c : test == 1 ? r > c : (r & v) != 0;
    if (!holds) skip(i, row < 9 ? 1 : 2);
}
// Kinds 63-74: the signed twins of the below and above rows, skipping 1 (63-68) or 2 (69-74) lines.
void skipUnlessSigned(int32_t &i, int32_t row, u32 a, u32 v) {
    const int width = row % 3;
    const bool below = (row / 3) % 2 == 0;
    const int64_t r = signedRead(width, a), c = signedValue(width, v);
    if (!(below ? r < c : r > c)) skip(i, row < 6 ? 1 : 2);
}

// Second stage: the line's effect when the condition flag was true on entry. Returns the new flag.
bool secondStage(int32_t &i, Pass &pass, bool condition) {
    const GbaCheatLine &line = cheatsList[i];
    const u32 a = line.address, v = line.value;
    const int32_t kind = line.kind;
    if (kind >= 43 && kind <= 60) {
        skipUnless(i, kind - 43, a, v);
        return condition;
    }
    if (kind >= 63 && kind <= 74) {
        skipUnlessSigned(i, kind - 63, a, v);
        return condition;
    }
    switch (kind) {
    case 0:
    case 1:
    case 2: writeWidth(kind, a, v); break;
    case 4:
    case 5:
    case 6:
        if (pass.cheatKey) writeWidth(kind - 4, a, v);
        break;
    case 7: {
        const u32 keys = v & 0xFFFF;
        switch (a & 0xF0) {
        case 0x00:
            if ((0x3FF & ~pass.keys) == keys) skip(i, 1);
            break;
        case 0x10:
            if ((pass.keys & keys) == keys) skip(i, 1);
            break;
        case 0x20:
            if ((pass.keys & keys) == 0) skip(i, 1);
            break;
        default: break;
        }
        break;
    }
    case 8:
        if (CPUReadHalfWord(a) != v) skip(i, 1);
        break;
    case 19:
        if (CPUReadByte(a) != v) skip(i, 1);
        break;
    case 20:
        if (CPUReadMemory(a) != v) skip(i, 1);
        break;
    case 10:
        if (CPUReadHalfWord(a) == v) skip(i, 1);
        break;
    case 21:
        if (CPUReadByte(a) == v) skip(i, 1);
        break;
    case 22:
        if (CPUReadMemory(a) == v) skip(i, 1);
        break;
    case 9:
        if (const GbaCheatLine *d = dataLine(i)) {
            const u32 n = (d->address & 0xFFFF) ? (d->address & 0xFFFF) : 0x10000;
            const u32 step = d->address >> 16;
            u32 x = v & 0xFFFF, address = a;
            for (u32 k = 0; k < n; ++k) {
                CPUWriteHalfWord(address, u16(x));
                x = (x + step) & 0xFFFF;
                address += d->value;
            }
        }
        skip(i, 1);
        break;
    case 11: CPUWriteHalfWord(a, u16(CPUReadHalfWord(a) & v)); break;
    case 33: CPUWriteHalfWord(a, u16(CPUReadHalfWord(a) | v)); break;
    case 23:
        for (u32 k = 0; k <= (v >> 8); ++k)
            CPUWriteByte(a + k, u8(v));
        break;
    case 24:
        for (u32 k = 0; k <= (v >> 16); ++k)
            CPUWriteHalfWord(a + 2 * k, u16(v));
        break;
    case 25:
    case 26:
    case 27:
        if (readWidth(kind - 25, a) != v) skip(i, 2);
        break;
    case 28:
    case 29:
    case 30:
        if (readWidth(kind - 28, a) == v) skip(i, 2);
        break;
    case 32:
        if (a & 1) {
            const u32 aligned = a & 0x0FFFFFFE;
            CPUWriteMemory(aligned, CPUReadMemory(aligned) + v);
        } else {
            CPUWriteHalfWord(a, u16(CPUReadHalfWord(a) + v));
        }
        break;
    case 34:
        if (CPUReadHalfWord(a) >= v) skip(i, 1);
        break;
    case 35:
        if (CPUReadHalfWord(a) <= v) skip(i, 1);
        break;
    case 36: byteString(i, a, v); break;
    case 37:
    case 38:
    case 39: {
        const u32 p = CPUReadMemory(a);
        if ((p >= 0x02000000 && p < 0x02040000) || (p >= 0x03000000 && p < 0x03008000)) {
            if (kind == 37)
                CPUWriteByte(p + (v >> 8), u8(v));
            else if (kind == 38)
                CPUWriteHalfWord(p + 2 * (v >> 16), u16(v));
            else
                CPUWriteMemory(p, v);
        }
        break;
    }
    case 40:
    case 41:
    case 42: writeWidth(kind - 40, a, CPUReadMemory(a) + v); break;
    case 61: skip(i, 1); break;
    case 62: skip(i, 2); break;
    // I/O images written without the register side effects; KEYINPUT and VCOUNT stay the hardware's.
    // An odd address lands on the halfword below it, so the two are kept out by their aligned offset.
    case 75:
        if (a <= 0x3FF && (a & 0x3FE) != 6 && (a & 0x3FE) != 0x130) busStore16(g_ioMem + (a & 0x3FE), v);
        break;
    case 76:
        if (a <= 0x3FF) {
            const u32 p = a & 0x3FC;
            if (p != 0x130) busStore16(g_ioMem + p, v);
            if (p != 4) busStore16(g_ioMem + p + 2, v >> 16);
        }
        break;
    case 78:
    case 79:
    case 80: return readWidth(kind - 78, a) == v;
    case 81:
    case 82:
    case 83: return readWidth(kind - 81, a) != v;
    case 84:
    case 85:
    case 86: return signedRead(kind - 84, a) < signedValue(kind - 84, v);
    case 87:
    case 88:
    case 89: return signedRead(kind - 87, a) > signedValue(kind - 87, v);
    case 90:
    case 91:
    case 92: return readWidth(kind - 90, a) < valueWidth(kind - 90, v);
    case 93:
    case 94:
    case 95: return readWidth(kind - 93, a) > valueWidth(kind - 93, v);
    case 96:
    case 97:
    case 98:
    case 99: {
        const int width = kind == 99 ? 2 : kind - 96;
        return (readWidth(width, a) & v) != 0;
    }
    case 103: wordToAddressList(i, a & 0xFFFE, v); break;
    case 104:
    case 105:
        if (const GbaCheatLine *d = dataLine(i)) {
            const u32 r = CPUReadMemory(v);
            CPUWriteMemory(v, kind == 104 ? r + d->addressWord : r - d->addressWord);
        }
        skip(i, 1);
        break;
    case 106:
        if (CPUReadHalfWord(a) > v) skip(i, 1);
        break;
    case 107:
        if (CPUReadHalfWord(a) < v) skip(i, 1);
        break;
    case 108:
    case 109:
    case 110:
    case 111: {
        const u32 r = CPUReadHalfWord(a);
        const bool hit = kind == 108 ? r != v : kind == 109 ? r == v : kind == 110 ? r > v : r < v;
        if (hit) skip(i, (line.addressWord >> 16) & 0xFF);
        break;
    }
    case 114: cheatsPlainWrite(1, a, v); break;
    case 115: cheatsPlainWrite(2, a, v); break;
    default: break;
    }
    return condition;
}

} // namespace

int cheatsCheckKeys(u32 keys, u32 extended) {
    mastercode = 0;
    for (int slot = 0; slot < 4; ++slot) {
        if (!rompatch2addr[slot]) continue;
        cheatsRomWrite16(rompatch2addr[slot], rompatch2oldval[slot]);
        rompatch2addr[slot] = 0;
    }
    Pass pass{keys, (extended & kCheatKey) != 0, 0};
    bool condition = true;
    for (int32_t i = 0; i < cheatsNumber; ++i) {
        const GbaCheatLine &line = cheatsList[i];
        if (!line.enabled) {
            skip(i, cheatCodeLength(line.kind, line.value) - 1);
            continue;
        }
        const bool onEntry = condition;
        const int32_t kind = line.kind;
        firstStage(i, pass);
        // A failing condition switches off the second stage of every later line until a codes-on line.
        if (kind == 77)
            condition = true;
        else if (onEntry && i < cheatsNumber)
            condition = secondStage(i, pass, true);
        else
            condition = onEntry;
    }
    for (int slot = 0; slot < 4; ++slot)
        if (rompatch2addr[slot]) cheatsRomWrite16(rompatch2addr[slot], rompatch2val[slot]);
    // Thousands of slow-down lines could pass any sensible hold; the caller adds this to a 32-bit count.
    return int(std::min<int64_t>(pass.cycles, 0x10000000));
}
