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
    case kCheatRomPatch:
        if (!(line.status & 1) && CPUReadHalfWord(a) != (v & 0xFFFF)) {
            line.savedValue = CPUReadHalfWord(a);
            line.status |= 1;
            cheatsRomWrite16(a, u16(v));
        }
        break;
    case kCheatKeyGatedWrite8:
    case kCheatKeyGatedWrite16:
    case kCheatKeyGatedWrite32:
        if (const GbaCheatLine *d = dataLine(i); d && pass.cheatKey)
            writeWidth(line.kind - kCheatKeyGatedWrite8, v, d->address);
        ++i;
        break;
    case kCheatDeferredRomPatch0:
    case kCheatDeferredRomPatch1:
    case kCheatDeferredRomPatch2:
    case kCheatDeferredRomPatch3:
        if (const GbaCheatLine *d = dataLine(i)) {
            const int slot =
                line.kind == kCheatDeferredRomPatch0 ? 0 : line.kind - kCheatDeferredRomPatch1 + 1;
            const u32 target = ((v << 1) & 0x1FFFFFE) | 0x08000000;
            rompatch2addr[slot] = target;
            rompatch2oldval[slot] = u16(CPUReadHalfWord(target));
            rompatch2val[slot] = u16(d->addressWord);
        }
        ++i;
        break;
    case kCheatSlide8:
    case kCheatSlide16:
    case kCheatSlide32:
        if (const GbaCheatLine *d = dataLine(i)) {
            const u32 w = d->value, n = (w >> 16) & 0xFF, step = w >> 24;
            const int width = line.kind - kCheatSlide8;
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
    case kCheatSlowDown: {
        const bool down = pass.cheatKey;
        if (!down && (line.status & 4)) line.status ^= 1;
        line.status = down ? (line.status | 4) : (line.status & ~4);
        if (line.status & 1) pass.cycles += 7 * int64_t(v & 0xFFFF);
        break;
    }
    case kCheatMasterCode: mastercode = a; break;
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
    if (kind >= kCheatSkipUnlessBelow8 && kind <= kCheatSkip2UnlessAnyBit32) {
        skipUnless(i, kind - kCheatSkipUnlessBelow8, a, v);
        return condition;
    }
    if (kind >= kCheatSkipUnlessBelowSigned8 && kind <= kCheatSkip2UnlessAboveSigned32) {
        skipUnlessSigned(i, kind - kCheatSkipUnlessBelowSigned8, a, v);
        return condition;
    }
    switch (kind) {
    case kCheatWrite8:
    case kCheatWrite16:
    case kCheatWrite32: writeWidth(kind - kCheatWrite8, a, v); break;
    case kCheatKeyWrite8:
    case kCheatKeyWrite16:
    case kCheatKeyWrite32:
        if (pass.cheatKey) writeWidth(kind - kCheatKeyWrite8, a, v);
        break;
    case kCheatKeyTest: {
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
    case kCheatSkipIfNotEqual16:
        if (CPUReadHalfWord(a) != v) skip(i, 1);
        break;
    case kCheatSkipIfNotEqual8:
        if (CPUReadByte(a) != v) skip(i, 1);
        break;
    case kCheatSkipIfNotEqual32:
        if (CPUReadMemory(a) != v) skip(i, 1);
        break;
    case kCheatSkipIfEqual16:
        if (CPUReadHalfWord(a) == v) skip(i, 1);
        break;
    case kCheatSkipIfEqual8:
        if (CPUReadByte(a) == v) skip(i, 1);
        break;
    case kCheatSkipIfEqual32:
        if (CPUReadMemory(a) == v) skip(i, 1);
        break;
    case kCheatSlideCounted16:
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
    case kCheatAnd16: CPUWriteHalfWord(a, u16(CPUReadHalfWord(a) & v)); break;
    case kCheatOr16: CPUWriteHalfWord(a, u16(CPUReadHalfWord(a) | v)); break;
    case kCheatFill8:
        for (u32 k = 0; k <= (v >> 8); ++k)
            CPUWriteByte(a + k, u8(v));
        break;
    case kCheatFill16:
        for (u32 k = 0; k <= (v >> 16); ++k)
            CPUWriteHalfWord(a + 2 * k, u16(v));
        break;
    case kCheatSkip2IfNotEqual8:
    case kCheatSkip2IfNotEqual16:
    case kCheatSkip2IfNotEqual32:
        if (readWidth(kind - kCheatSkip2IfNotEqual8, a) != v) skip(i, 2);
        break;
    case kCheatSkip2IfEqual8:
    case kCheatSkip2IfEqual16:
    case kCheatSkip2IfEqual32:
        if (readWidth(kind - kCheatSkip2IfEqual8, a) == v) skip(i, 2);
        break;
    case kCheatAdd:
        if (a & 1) {
            const u32 aligned = a & 0x0FFFFFFE;
            CPUWriteMemory(aligned, CPUReadMemory(aligned) + v);
        } else {
            CPUWriteHalfWord(a, u16(CPUReadHalfWord(a) + v));
        }
        break;
    case kCheatSkipIfAtLeast16:
        if (CPUReadHalfWord(a) >= v) skip(i, 1);
        break;
    case kCheatSkipIfAtMost16:
        if (CPUReadHalfWord(a) <= v) skip(i, 1);
        break;
    case kCheatByteString: byteString(i, a, v); break;
    case kCheatPointerWrite8:
    case kCheatPointerWrite16:
    case kCheatPointerWrite32: {
        const u32 p = CPUReadMemory(a);
        if ((p >= 0x02000000 && p < 0x02040000) || (p >= 0x03000000 && p < 0x03008000)) {
            if (kind == kCheatPointerWrite8)
                CPUWriteByte(p + (v >> 8), u8(v));
            else if (kind == kCheatPointerWrite16)
                CPUWriteHalfWord(p + 2 * (v >> 16), u16(v));
            else
                CPUWriteMemory(p, v);
        }
        break;
    }
    case kCheatAddWrite8:
    case kCheatAddWrite16:
    case kCheatAddWrite32: writeWidth(kind - kCheatAddWrite8, a, CPUReadMemory(a) + v); break;
    case kCheatSkip1: skip(i, 1); break;
    case kCheatSkip2: skip(i, 2); break;
    // I/O images written without the register side effects; KEYINPUT and VCOUNT stay the hardware's.
    // An odd address lands on the halfword below it, so the two are kept out by their aligned offset.
    case kCheatIoWrite16:
        if (a <= 0x3FF && (a & 0x3FE) != 6 && (a & 0x3FE) != 0x130) busStore16(g_ioMem + (a & 0x3FE), v);
        break;
    case kCheatIoWrite32:
        if (a <= 0x3FF) {
            const u32 p = a & 0x3FC;
            if (p != 0x130) busStore16(g_ioMem + p, v);
            if (p != 4) busStore16(g_ioMem + p + 2, v >> 16);
        }
        break;
    case kCheatIfEqual8:
    case kCheatIfEqual16:
    case kCheatIfEqual32: return readWidth(kind - kCheatIfEqual8, a) == v;
    case kCheatIfNotEqual8:
    case kCheatIfNotEqual16:
    case kCheatIfNotEqual32: return readWidth(kind - kCheatIfNotEqual8, a) != v;
    case kCheatIfBelowSigned8:
    case kCheatIfBelowSigned16:
    case kCheatIfBelowSigned32:
        return signedRead(kind - kCheatIfBelowSigned8, a) < signedValue(kind - kCheatIfBelowSigned8, v);
    case kCheatIfAboveSigned8:
    case kCheatIfAboveSigned16:
    case kCheatIfAboveSigned32:
        return signedRead(kind - kCheatIfAboveSigned8, a) > signedValue(kind - kCheatIfAboveSigned8, v);
    case kCheatIfBelow8:
    case kCheatIfBelow16:
    case kCheatIfBelow32: return readWidth(kind - kCheatIfBelow8, a) < valueWidth(kind - kCheatIfBelow8, v);
    case kCheatIfAbove8:
    case kCheatIfAbove16:
    case kCheatIfAbove32: return readWidth(kind - kCheatIfAbove8, a) > valueWidth(kind - kCheatIfAbove8, v);
    case kCheatIfAnyBit8:
    case kCheatIfAnyBit16:
    case kCheatIfAnyBit32:
    case kCheatIfAnyBit32Twin: {
        const int width = kind == kCheatIfAnyBit32Twin ? 2 : kind - kCheatIfAnyBit8;
        return (readWidth(width, a) & v) != 0;
    }
    case kCheatWordToAddressList: wordToAddressList(i, a & 0xFFFE, v); break;
    case kCheatIncrementWord:
    case kCheatDecrementWord:
        if (const GbaCheatLine *d = dataLine(i)) {
            const u32 r = CPUReadMemory(v);
            CPUWriteMemory(v, kind == kCheatIncrementWord ? r + d->addressWord : r - d->addressWord);
        }
        skip(i, 1);
        break;
    case kCheatSkipIfAbove16:
        if (CPUReadHalfWord(a) > v) skip(i, 1);
        break;
    case kCheatSkipIfBelow16:
        if (CPUReadHalfWord(a) < v) skip(i, 1);
        break;
    case kCheatSkipNIfNotEqual16:
    case kCheatSkipNIfEqual16:
    case kCheatSkipNIfAbove16:
    case kCheatSkipNIfBelow16: {
        const u32 r = CPUReadHalfWord(a);
        const bool hit = kind == kCheatSkipNIfNotEqual16 ? r != v
                         : kind == kCheatSkipNIfEqual16  ? r == v
                         : kind == kCheatSkipNIfAbove16  ? r > v
                                                         : r < v;
        if (hit) skip(i, (line.addressWord >> 16) & 0xFF);
        break;
    }
    case kCheatPlainWrite16: cheatsPlainWrite(1, a, v); break;
    case kCheatPlainWrite32: cheatsPlainWrite(2, a, v); break;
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
        if (kind == kCheatCodesOn)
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
